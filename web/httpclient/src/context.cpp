// Contexts: creation, settings, getters and the stores a request is made of.
#include "context.hpp"

#include <string.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "url.hpp"
#include "vorn/arqbv0.h"
#include "vorn/webdigest.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace hc = vorn::httpclient;

// Gathers every form of the context's credentials into a new list on each call. The log calls
// below take that list directly, while sync_secrets passes it to publish_secrets. A newly added
// credential field needs a line here, or neither of them will know about it.
vorn::httpclient::Secrets HTTPCLIENT::secrets() const {
  hc::Secrets s;
  // Each secret also as it goes out: percent-encoded in a query or form,
  // and a user:password pair as the Base64 of Basic authentication.
  auto add = [&s](const std::string& secret) {
    // Unset fields are empty strings and add no entry.
    if (secret.empty()) return;
    s.push_back(secret);
    const std::string escaped = hc::escape(secret.c_str());
    // The escaped form is added only when it differs, so "abc" yields one entry and a value with a
    // space yields two.
    if (escaped != secret) s.push_back(escaped);
  };
  // For "ana:x1" the list gets the whole pair, the password "x1" alone and the Base64 text. The
  // user name by itself is not added.
  auto add_pair = [&](const std::string& pair) {
    if (pair.empty()) return;
    add(pair);
    const std::size_t colon = pair.find(':');
    // The first colon splits the pair, so "ana:a:b" gives the password "a:b", while "ana:" has
    // nothing after the colon and adds no password.
    if (colon != std::string::npos && colon + 1 < pair.size()) add(pair.substr(colon + 1));
    // Five bytes such as "ana:1" encode to eight characters ending in one '='. The loop strips
    // that padding, so the entry also matches text that carries the value without it.
    std::string b64 = vorn::web::base64(pair);
    while (!b64.empty() && b64.back() == '=') b64.pop_back();
    add(b64);
  };
  add_pair(authentication);
  if (const char* proxy = hc::setting(this, "autorizacao_proxy")) add_pair(proxy);
  add(pass_phrase);
  if (has_session) add(session);
  for (const auto& held : held_secrets) add(held);
  if (const char* ftp = hc::setting(this, "ftp_senha")) add(ftp);
  if (const char* ftp = hc::setting(this, "ftp_userpwd")) add_pair(ftp);
  return s;
}

namespace vorn::httpclient {

// A null context or one without a settings store reads like a key that is not set, so callers need
// only one null test.
const char* setting(const HTTPCLIENT* c, const char* key) {
  return c && c->settings ? KEYVALUE_recupera(c->settings, key) : nullptr;
}

// What gets published is a snapshot, so this has to run again after each change to a credential or
// to the settings. The loaders and the credential setters below do so as their last step before
// logging or returning.
void sync_secrets(HTTPCLIENT* c) { publish_secrets(&c->published, c->secrets()); }

void wipe(std::string* s) {
  // explicit_bzero is not optimised away the way a plain memset before a release can be. It must
  // come before clear(), which sets the size to 0 and would leave nothing to overwrite.
  if (!s->empty()) explicit_bzero(s->data(), s->size());
  s->clear();
}

// Leaves timeout at 3 or more and connect_timeout between 2 and timeout - 1. The total is raised
// first because the connect limit is derived from it: 0 and 0 become 3 and 2, while 10 and 10
// become 10 and 9.
void normalise_timeouts(HTTPCLIENT* c) {
  if (c->timeout < 3) c->timeout = 3;
  if (c->connect_timeout <= 0 || c->connect_timeout >= c->timeout)
    c->connect_timeout = c->timeout - 1;
  // Catches a connect timeout of 1, which passes the test above. It cannot reach the total, which
  // is at least 3 by now.
  if (c->connect_timeout < 2) c->connect_timeout = 2;
}

// Brings the derived fields in line with the settings. It runs after each load and also from
// HTTPCLIENT_muda_ssl, and running it again changes nothing further. A command set by
// HTTPCLIENT_guarda_comando_http is overridden here when flag 0x20 or 0x80 is on.
void normalise(HTTPCLIENT* c) {
  // "//a/b" becomes "a/b" and a path of slashes alone becomes empty. has_path is left as it was,
  // so such a path still counts as set.
  std::size_t slashes = 0;
  while (slashes < c->path.size() && c->path[slashes] == '/') ++slashes;
  c->path.erase(0, slashes);
  normalise_timeouts(c);
  if (c->flags & 0x20) c->command = 1;
  // Tested second, so 0x80 wins when both bits are on: flags 0xA0 end with command 2.
  if (c->flags & 0x80) c->command = 2;
  // secure_setting keeps the number as given and secure_mode reduces it to 0 or 1, so a setting of
  // 3 gives mode 1.
  c->secure_mode = c->secure_setting != 0 ? 1 : 0;
}

// Commands 0 and 1 have their own slot and every other value, negative ones included, shares slot
// 2. The index therefore stays within 0 to 2 whatever command was stored.
int separator_slot(int32_t command) { return command == 0 || command == 1 ? command : 2; }

}  // namespace vorn::httpclient

namespace {

int32_t number(const char* text) { return vorn::plat::strtol32(text); }

// Plain key replaces, _or sets bits, _and clears them.
void bits(HTTPCLIENT* c, const char* key, int32_t* field) {
  // The order matters: replace, then set, then clear. With plain key 8, _or 3 and _and 1 the field
  // goes 8, 11, 10, and a bit named in both _or and _and ends up cleared. Without the plain key,
  // the changes apply to the value the field already had.
  const std::string k(key);
  if (const char* v = hc::setting(c, key)) *field = number(v);
  if (const char* v = hc::setting(c, (k + "_or").c_str())) *field |= number(v);
  if (const char* v = hc::setting(c, (k + "_and").c_str())) *field &= ~number(v);
}

// Copies settings into the context's fields. A key that is not set leaves its field alone, so
// earlier values survive a later load. Nothing is range-checked here, which is why the callers run
// normalise right after.
void derive(HTTPCLIENT* c, uint32_t load_flags) {
  // The default address goes in only when the files gave none, so a loaded endereco wins.
  if ((load_flags & 2u) && !hc::setting(c, "endereco"))
    KEYVALUE_guarda(c->settings, "endereco", "127.0.0.1:9090");
  // path_forcado takes precedence over path. path_forced is worked out again on each load, but
  // has_path is only ever turned on here, so a load with neither key keeps the earlier path.
  if (const char* forced = hc::setting(c, "path_forcado")) {
    c->path = forced;
    c->has_path = true;
    c->path_forced = 1;
  } else {
    c->path_forced = 0;
    if (const char* p = hc::setting(c, "path")) {
      c->path = p;
      c->has_path = true;
    }
  }
  if (const char* v = hc::setting(c, "ssl")) c->secure_setting = number(v);
  if (const char* v = hc::setting(c, "timeout")) c->timeout = number(v);
  if (const char* v = hc::setting(c, "conexao_timeout")) c->connect_timeout = number(v);
  bits(c, "opcoes", &c->log_options);
  bits(c, "flags", &c->flags);
  bits(c, "depurando", &c->debug_flags);
}

// Passing a null pointer to %s is undefined behaviour, so a visible text takes its place.
const char* or_null(const char* s) { return s ? s : "(null)"; }

// The "+" before the path marks a forced one, and the two times are total and connect, as in
// "+[api]30s/10s". The callers log it after normalise, so it shows the values in force rather than
// those written in the files.
void summary(HTTPCLIENT* c) {
  hc::log_line(c->secrets(), "s%d[%s][%s]%s[%s]%lds/%lds;log=%ld;f=%d;cmd=%d;depu=%d.",
               c->secure_setting, or_null(hc::setting(c, "endereco")),
               or_null(hc::setting(c, "proxy")), c->path_forced ? "+" : "",
               c->has_path ? c->path.c_str() : "(null)", static_cast<long>(c->timeout),
               static_cast<long>(c->connect_timeout), static_cast<long>(c->log_options), c->flags,
               c->command, c->debug_flags);
}

// HTTPCLIENT_cria also calls this for a context whose stores could not all be made, so new cleanup
// steps must cope with a half-built context.
void destroy(HTTPCLIENT* c) {
  if (!c) return;
  // Replaces the published list with an empty one before the fields it was built from go away.
  hc::publish_secrets(&c->published, {});
  KEYVALUE_destroi(c->query);
  KEYVALUE_destroi(c->form);
  KEYVALUE_destroi(c->settings);
  curl_slist_free_all(c->headers);
  mem::release(c->url);
  mem::release(c->default_url);
  // A std::string frees its memory without clearing it, so the wipes must come before the
  // destructor call below.
  hc::wipe(&c->pass_phrase);
  hc::wipe(&c->authentication);
  hc::wipe(&c->session);
  hc::wipe(&c->body);
  for (auto& held : c->held_secrets) hc::wipe(&held);
  // The object was built by placement new in memory from mem::alloc, so it is destroyed and
  // released in two steps. A plain delete would not match that allocation.
  c->~HTTPCLIENT();
  mem::release(c);
}

// Only commands 0 and 1 have a parameter store; the rest get nullptr.
KEYVALUE* parameter_set(HTTPCLIENT* c, int32_t command) {
  return command == 0 ? c->query : (command == 1 ? c->form : nullptr);
}

int store_parameter(HTTPCLIENT* c, int32_t command, const char* name, const char* text) {
  KEYVALUE* set = parameter_set(c, command);
  // Without a store nothing is saved and the result follows from the command: 2 gives 1 and 3
  // gives 2.
  if (!set) return command - 1;
  return KEYVALUE_guarda(set, name, text) != nullptr ? 1 : 0;
}

}  // namespace

// ---- Contexts ---------------------------------------------------------

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_cria(HTTPCLIENT** contexto, int32_t flags) {
  // Results are 0 for success, 1 for no holder or no memory, 2 for a failed query or form store
  // and 3 for a failed settings store. The holder is cleared first and filled last, so on each of
  // these failures the caller finds null in it.
  return guarded(1, [&] {
    if (!contexto) return 1;
    *contexto = nullptr;
    void* place = mem::alloc(sizeof(HTTPCLIENT));
    if (!place) return 1;
    // The constructor has to run before any failure path, because destroy wipes string members and
    // calls the destructor.
    auto* c = new (place) HTTPCLIENT;
    c->query = KEYVALUE_constroi();
    c->form = KEYVALUE_constroi();
    if (!c->query || !c->form) {
      destroy(c);
      return 2;
    }
    c->settings = KEYVALUE_constroi();
    if (!c->settings) {
      destroy(c);
      return 3;
    }
    KEYVALUE_muda_opcoes(c->settings, KEYVALUE_OPT_SEM_CAIXA | KEYVALUE_OPT_APAGA);
    // Bit 0 set, as in flags 1 or 3, skips this step.
    if (!(flags & 1)) hc::apply_library_state(c);
    *contexto = c;
    return 0;
  });
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENT_destroi(HTTPCLIENT* contexto) {
  guarded_void([&] { destroy(contexto); });
}

// Clearing the caller's pointer makes a second call with the same holder harmless. The holder
// itself is returned, even when null.
HTTPCLIENT_API HTTPCLIENT** VR_STDCALL HTTPCLIENT_ptr_destroi(HTTPCLIENT** holder) {
  if (holder && *holder) {
    HTTPCLIENT_destroi(*holder);
    *holder = nullptr;
  }
  return holder;
}

// ---- Settings ---------------------------------------------------------

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_C_carrega_configs(HTTPCLIENT* c, const char* prefixo,
                                                           const char* sufixo, int32_t a, int32_t b,
                                                           int32_t cc, const char* infixo,
                                                           uint32_t flags_carga) {
  return guarded(5, [&] {
    if (!c) return 1;
    // Only bit 0 of flags_carga goes to the file reader. Bit 1 is handled by derive, so a value of
    // 3 asks for both.
    KEYVALUE_le_arquivos_3cfg(c->settings, prefixo, sufixo, a, b, cc, infixo, flags_carga & 1u);
    derive(c, flags_carga);
    hc::normalise(c);
    hc::sync_secrets(c);
    // Tested after the load because opcoes may just have changed: a file that turns tracing on
    // already gets its own load logged.
    if (c->log_options & hc::kLogTrace) {
      if (infixo)
        hc::log_line(c->secrets(), "====CFG(\"%s\",\"%s\",%d,%d,%d,\"%s\",%u).", or_null(prefixo),
                     or_null(sufixo), a, b, cc, infixo, flags_carga);
      else
        hc::log_line(c->secrets(), "====CFG(\"%s\",\"%s\",%d,%d,%d,%u).", or_null(prefixo),
                     or_null(sufixo), a, b, cc, flags_carga);
      summary(c);
    }
    return 0;
  });
}

// Passes load flags 0, so a missing endereco stays missing instead of getting the local default.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_carrega_configs(HTTPCLIENT* c, const char* prefixo,
                                                         const char* sufixo, int32_t a, int32_t b,
                                                         int32_t cc) {
  return HTTPCLIENT_C_carrega_configs(c, prefixo, sufixo, a, b, cc, nullptr, 0);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_B_carrega_configs(HTTPCLIENT* c, const char* prefixo,
                                                           const char* sufixo, int32_t a, int32_t b,
                                                           int32_t cc, const char* infixo) {
  return HTTPCLIENT_C_carrega_configs(c, prefixo, sufixo, a, b, cc, infixo, 0);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_carrega_uma_config(HTTPCLIENT* c, const char* arquivo) {
  return guarded(5, [&] {
    if (!c) return 1;
    KEYVALUE_le_de_arquivo(c->settings, arquivo);
    // With load flags 0 no default address is filled in. From here the steps and their order match
    // HTTPCLIENT_C_carrega_configs.
    derive(c, 0);
    hc::normalise(c);
    hc::sync_secrets(c);
    if (c->log_options & hc::kLogTrace) {
      hc::log_line(c->secrets(), "====CFG(\"%s\").", or_null(arquivo));
      summary(c);
    }
    return 0;
  });
}

HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_cfg_le_token(HTTPCLIENT* c, const char* chave) {
  return guarded<const char*>(nullptr, [&] { return chave ? hc::setting(c, chave) : nullptr; });
}

HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_le_endereco(HTTPCLIENT* c) {
  return HTTPCLIENT_cfg_le_token(c, "endereco");
}

// Returns "" rather than null when there is nothing to give. default_url stands in only while no
// path was set; a path of "/" was reduced to "" and is returned as such. The pointer is good only
// until the path or default URL changes.
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_pega_path(HTTPCLIENT* c) {
  if (!c) return "";
  if (c->has_path) return c->path.c_str();
  return c->default_url ? c->default_url : "";
}

// A null context reads as 0, the same as a field that holds 0. HTTPCLIENT_pega_modo_seguro returns
// the raw secure_setting, not the 0 or 1 of secure_mode.
#define VORN_HTTPCLIENT_GETTER(name, field) \
  HTTPCLIENT_API int VR_STDCALL name(HTTPCLIENT* c) { return c ? c->field : 0; }
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_usando_path_forcado, path_forced)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_flags_gerais, flags)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_flags_depuracao, debug_flags)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_opcoes_de_log, log_options)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_timeout_em_segundos, timeout)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_cnx_timeout_em_segundos, connect_timeout)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_pega_modo_seguro, secure_setting)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_pega_comando_http, command)
VORN_HTTPCLIENT_GETTER(HTTPCLIENT_pega_response_code, last_status)
#undef VORN_HTTPCLIENT_GETTER

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_opcoes_de_log(HTTPCLIENT* c)
    VR_ALIAS(HTTPCLIENT_opcoes_de_log);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_timeout(HTTPCLIENT* c)
    VR_ALIAS(HTTPCLIENT_timeout_em_segundos);
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_cnx_timeout(HTTPCLIENT* c)
    VR_ALIAS(HTTPCLIENT_cnx_timeout_em_segundos);

// The text belongs to the context, and the next HTTPCLIENT_guarda_url or the context's destruction
// frees it.
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_pega_url(HTTPCLIENT* c) {
  return c ? c->url : nullptr;
}

HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_pega_default_url(HTTPCLIENT* c) {
  return c ? c->default_url : nullptr;
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_descartando_sessao_SaaS(HTTPCLIENT* c) {
  return c && (c->flags & 0x04) ? 1 : 0;
}

// Replaces the whole mask, unlike the _or and _and settings, and returns the new value.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_opcoes_de_log(HTTPCLIENT* c, int32_t bits) {
  if (!c) return 0;
  return c->log_options = bits;
}

// A shorter total can pull the connect timeout down with it: from 30 and 20, a new total of 10
// leaves 10 and 9. Raising the total again does not bring the 20 back.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_timeout(HTTPCLIENT* c, int32_t segundos) {
  if (!c) return 1;
  c->timeout = segundos;
  hc::normalise_timeouts(c);
  return 0;
}

// Set the total first. With a total of 10, asking for 20 here gives 9, and a later, longer total
// leaves it at 9.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_cnx_timeout(HTTPCLIENT* c, int32_t segundos) {
  if (!c) return 1;
  c->connect_timeout = segundos;
  hc::normalise_timeouts(c);
  return 0;
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_ssl(HTTPCLIENT* c, int32_t valor) {
  return guarded(1, [&] {
    if (!c) return 1;
    c->secure_setting = valor;
    // secure_mode changes only through normalise, so without this call
    // HTTPCLIENT_prefixo_protocolo would keep returning the old scheme.
    hc::normalise(c);
    return 0;
  });
}

// ---- Request composition -----------------------------------------------

HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_guarda_url(HTTPCLIENT* c, const char* url) {
  if (!c) return nullptr;
  mem::release(c->url);
  c->url = mem::copy_text(url);
  return c->url;
}

HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_guarda_default_url(HTTPCLIENT* c,
                                                                    const char* url) {
  if (!c) return nullptr;
  mem::release(c->default_url);
  c->default_url = mem::copy_text(url);
  return c->default_url;
}

// Any number is accepted. It then selects the store for parameters added without an explicit
// command and the slot for separators, so call this before either.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_comando_http(HTTPCLIENT* c, int32_t comando) {
  return guarded(1, [&] {
    if (!c) return 1;
    c->command = comando;
    if (c->log_options & hc::kLogTrace) hc::log_line(c->secrets(), "cmd_http:%d.", comando);
    return 0;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_muda_separadores(HTTPCLIENT* c, char primeiro,
                                                          char proximo) {
  if (!c) return -1;
  // The pair is kept per slot of the current command, so changing the command later selects
  // another pair instead of carrying this one along.
  const int slot = hc::separator_slot(c->command);
  c->separators[slot][0] = primeiro;
  c->separators[slot][1] = proximo;
  return slot;
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_cmd_string(HTTPCLIENT* c, int32_t comando,
                                                          const char* nome, const char* texto) {
  return guarded(0, [&] {
    if (!c || !nome || !texto) return 0;
    return store_parameter(c, comando, nome, texto);
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_cmd_inteiro(HTTPCLIENT* c, int32_t comando,
                                                           const char* nome, int32_t numero) {
  // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", numero);
  return HTTPCLIENT_param_cmd_string(c, comando, nome, text);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_string(HTTPCLIENT* c, const char* nome,
                                                      const char* texto) {
  return c ? HTTPCLIENT_param_cmd_string(c, c->command, nome, texto) : 0;
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_param_inteiro(HTTPCLIENT* c, const char* nome,
                                                       int32_t numero) {
  return c ? HTTPCLIENT_param_cmd_inteiro(c, c->command, nome, numero) : 0;
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_param_string(HTTPCLIENT* c, const char* nome,
                                                               const char* texto) {
  return guarded(0, [&] {
    if (!c || !texto) return 0;
    // The stored value gets a leading apostrophe: "abc" is kept as "'abc". Integers and booleans
    // go through the two functions below without that mark.
    const std::string marked = "'" + std::string(texto);
    return HTTPCLIENT_param_string(c, nome, marked.c_str());
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_param_inteiro(HTTPCLIENT* c, const char* nome,
                                                                int32_t numero) {
  return HTTPCLIENT_param_inteiro(c, nome, numero);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_param_booleano(HTTPCLIENT* c, const char* nome,
                                                                 int32_t valor) {
  return HTTPCLIENT_param_string(c, nome, valor ? "TRUE" : "FALSE");
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_http_header(HTTPCLIENT* c, const char* linha) {
  return guarded(5, [&] {
    if (!c || !linha) return 1;
    // curl_slist_append copies the line and returns NULL on failure, leaving the old list intact.
    // Going through a separate variable keeps that list from being lost.
    curl_slist* grown = curl_slist_append(c->headers, linha);
    if (!grown) return 5;
    c->headers = grown;
    // Both debug bits must be on to suppress the line here; with just one of them the header is
    // still logged.
    const bool debug_shows = (c->log_options & (hc::kLogDebug | hc::kLogDebugInfo)) ==
                             (hc::kLogDebug | hc::kLogDebugInfo);
    if ((c->log_options & hc::kLogDetail) && !debug_shows)
      hc::log_line(c->secrets(), "http_header=[%s]", linha);
    return 0;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_http_version(HTTPCLIENT* c, const char* texto) {
  return guarded(1, [&] {
    if (!c) return 1;
    const bool detail = c->log_options & hc::kLogDetail;
    // Only the exact texts count: "1.1" gives 2, "1.0" gives 1 and the rest, null or "1" included,
    // gives 0. An unknown text is still a success for the caller.
    if (texto && std::strcmp(texto, "1.1") == 0) {
      c->http_version = 2;
      if (detail) hc::log_line(c->secrets(), "HTTP 1.1");
    } else if (texto && std::strcmp(texto, "1.0") == 0) {
      c->http_version = 1;
      if (detail) hc::log_line(c->secrets(), "HTTP 1.0");
    } else {
      c->http_version = 0;
      if (detail) hc::log_line(c->secrets(), "HTTP ?.? [%s]", or_null(texto));
    }
    return 0;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guarda_http_dados(HTTPCLIENT* c, const char* dados,
                                                           int32_t tamanho) {
  return guarded(5, [&] {
    if (!c) return 1;
    // The old body goes first, so passing null data is the way to remove it, and that returns 0.
    hc::wipe(&c->body);
    c->has_body = false;
    c->body_length = 0;
    if (!dados) return 0;
    c->body = dados;
    // Only the text is kept: a longer length would send bytes past it.
    const auto kept = static_cast<int32_t>(c->body.size());
    // For "abc", a length of -1 or 10 gives 3 and a length of 2 gives 2. A length of 0 gives an
    // empty body that still counts as present.
    c->body_length = tamanho < 0 || tamanho > kept ? kept : tamanho;
    c->has_body = true;
    const bool debug_shows = (c->log_options & (hc::kLogDebug | hc::kLogDebugData)) ==
                             (hc::kLogDebug | hc::kLogDebugData);
    if ((c->log_options & hc::kLogBodies) && !debug_shows)
      hc::log_dump(c->secrets(), "http_dados", c->body.data(), c->body_length, true);
    return 0;
  });
}

// Returns 1 when the pair was stored and 0 otherwise, the reverse of setters such as
// HTTPCLIENT_SaaS_guarda_sessao. Each refusal returns before the wipe, so an earlier pair stays in
// use.
HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_guardou_autenticacao(HTTPCLIENT* c, const char* usuario,
                                                              const char* senha) {
  return guarded(0, [&] {
    if (!c) return 0;
    const bool trace = c->log_options & hc::kLogTrace;
    if (!usuario || !*usuario) {
      if (trace) hc::log_line(c->secrets(), "Autent: sem usuario.");
      return 0;
    }
    if (!senha || !*senha) {
      if (trace) hc::log_line(c->secrets(), "Autent: sem senha.");
      return 0;
    }
    // The 2 covers the colon and a terminator: "ana" and "123" need 8. A pair that needs exactly
    // kAuthenticationSize is accepted.
    const std::size_t need = std::strlen(usuario) + std::strlen(senha) + 2;
    if (need > static_cast<std::size_t>(hc::kAuthenticationSize)) {
      if (trace)
        hc::log_line(c->secrets(), "Autent muito grande:%d>%d.", static_cast<int>(need),
                     hc::kAuthenticationSize);
      return 0;
    }
    hc::wipe(&c->authentication);
    c->authentication = std::string(usuario) + ":" + senha;
    hc::sync_secrets(c);
    if (c->log_options & hc::kLogDebugInfo) hc::log_line(c->secrets(), "autentica:%s.", usuario);
    return 1;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_certificado_local(HTTPCLIENT* c, const char* arquivo) {
  return guarded(ARQBV0_E_MEMORIA, [&] {
    if (!c) return ARQBV0_E_ABRIR;
    char* fields[4] = {};
    int rc = ARQBV0_le_campos(arquivo, fields, 4, ARQBV0_DEPTH_CERTIFICADO);
    if (rc != 0) return rc;
    rc = ARQBV0_valida_campos(fields, 4, 1);
    // Only a valid file replaces the pass phrase and certificate; on failure the earlier ones
    // remain. On success both are emptied first, so a field the file lacks does not keep its old
    // value.
    if (rc == 0) {
      hc::wipe(&c->pass_phrase);
      c->certificate.clear();
      if (fields[2]) c->pass_phrase = fields[2];
      if (fields[3]) {
        // Leading blanks are skipped, and a name made only of blanks leaves the certificate empty.
        const char* file = fields[3];
        while (*file == ' ' || *file == '\t' || *file == '\r' || *file == '\n') ++file;
        if (*file) c->certificate = file;
      }
      hc::sync_secrets(c);
    }
    // Runs whether or not validation passed, and only after the wanted texts were assigned to the
    // context.
    ARQBV0_libera_campos(fields);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_certificados_do_servidor(HTTPCLIENT* c,
                                                                  const char* arquivo) {
  return guarded(5, [&] {
    if (!c) return 1;
    c->ca_list = arquivo ? arquivo : "";
    return 0;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_SaaS_guarda_sessao(HTTPCLIENT* c, const char* sessao) {
  return guarded(5, [&] {
    if (!c) return 1;
    hc::wipe(&c->session);
    // Null and "" both end the session. secrets() looks at has_session, so the sync below also
    // takes the old session out of the published list.
    c->has_session = sessao && *sessao;
    if (c->has_session) c->session = sessao;
    hc::sync_secrets(c);
    return 0;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_SaaS_sessao_ativa(HTTPCLIENT* c) {
  return c && c->has_session ? 1 : 0;
}

// Gives the scheme and colon without slashes. It follows secure_mode, so any nonzero ssl setting
// means "https:", and a null context gives "http:".
HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENT_prefixo_protocolo(HTTPCLIENT* c) {
  return c && c->secure_mode ? "https:" : "http:";
}
