// SOAP 1.1 calls over a context: the envelope, the SOAPAction and content
// headers, the request path from the caller's settings family, and the
// SaaS session carried in a SOAP header.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "context.hpp"
#include "vorn/dynstr.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace hc = vorn::httpclient;

struct HTTPCLIENTSOAPCLI {
  HTTPCLIENT* context = nullptr;
  DYNSTR* response = nullptr;
  std::vector<std::string> headers_set;  // the lines the last submit added
};

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

const char* or_empty(const char* s) { return s ? s : ""; }

// "&", "<" and ">" as references: a session or path from outside cannot
// change the envelope, and ordinary ones come out unchanged.
std::string escaped(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else out += ch;
  }
  return out;
}

bool ends_with(const char* s, const char* tail) {
  const std::size_t n = std::strlen(s), t = std::strlen(tail);
  return n >= t && std::strcmp(s + n - t, tail) == 0;
}

// The text of the first element whose local name is "return".
std::string return_text(const char* reply) {
  const std::string_view r(reply);
  for (std::size_t lt = r.find('<'); lt != std::string_view::npos; lt = r.find('<', lt + 1)) {
    std::size_t name = lt + 1;
    const std::size_t colon = r.find_first_of(":<>/ \t\r\n", name);
    if (colon != std::string_view::npos && r[colon] == ':') name = colon + 1;
    if (r.compare(name, 6, "return") != 0 || name + 6 >= r.size()) continue;
    const char after = r[name + 6];
    if (after != '>' && after != ' ' && after != '\t' && after != '\r' && after != '\n') continue;
    const std::size_t gt = r.find('>', name);
    if (gt == std::string_view::npos || r[gt - 1] == '/') return {};
    const std::size_t end = r.find('<', gt + 1);
    return std::string(r.substr(gt + 1, end == std::string_view::npos ? end : end - gt - 1));
  }
  return {};
}

// Drops from the context's list the lines the previous submit added (one
// occurrence each), keeping every other line in its order.
int drop_previous_headers(HTTPCLIENTSOAPCLI* h) {
  HTTPCLIENT* c = h->context;
  if (h->headers_set.empty()) return 0;
  std::vector<std::string> ours = h->headers_set;
  curl_slist* kept = nullptr;
  for (curl_slist* l = c->headers; l; l = l->next) {
    bool mine = false;
    for (auto it = ours.begin(); it != ours.end(); ++it)
      if (*it == l->data) {
        ours.erase(it);
        mine = true;
        break;
      }
    if (mine) continue;
    curl_slist* grown = curl_slist_append(kept, l->data);
    if (!grown) {
      curl_slist_free_all(kept);
      return 5;
    }
    kept = grown;
  }
  curl_slist_free_all(c->headers);
  c->headers = kept;
  h->headers_set.clear();
  return 0;
}

int add_header(HTTPCLIENTSOAPCLI* h, const std::string& line) {
  const int rc = HTTPCLIENT_guarda_http_header(h->context, line.c_str());
  if (rc == 0) h->headers_set.push_back(line);
  return rc;
}

// The request path, or 35 when none can be formed.
int request_path(HTTPCLIENT* c, const char* port_path, const char* port_name, std::string* out) {
  if (c->path_forced) {
    *out = "/" + c->path;
    return 0;
  }
  if (port_path) {
    const char* base = hc::setting(c, "path_base");
    if (!base) {
      *out = port_path;
      return 0;
    }
    while (*base == '/') ++base;
    const char* rest = port_path;
    while (*rest == '/') ++rest;
    const char* second = std::strchr(rest, '/');
    *out = std::string("/") + base + (second ? second : port_path);
    return 0;
  }
  if (!c->has_path) return 35;
  *out = "/" + c->path + or_empty(port_name);
  return 0;
}

int submit(HTTPCLIENTSOAPCLI* h, const char* action, const char* ns, const char* port_path,
           const char* port_name, const char* body) {
  HTTPCLIENT* c = h->context;
  const int32_t log = c->log_options;
  if (!h->response) return 10;
  if (!action) action = "";
  hc::normalise(c);
  std::string path;
  int rc = request_path(c, port_path, port_name, &path);
  const char* address = hc::setting(c, "endereco");
  if (rc == 0 && !address) rc = 34;
  if (rc == 0) {
    HTTPCLIENT_guarda_http_version(c, (c->flags & 0x01) ? "1.0" : "1.1");
    rc = drop_previous_headers(h);
  }
  if (rc == 0) {
    std::string soap_action = "SOAPAction: \"urn:";
    if (action[0] == '#') soap_action += or_empty(ns);
    soap_action += action;
    soap_action += '"';
    rc = add_header(h, soap_action);
    if (rc == 0) rc = add_header(h, "Content-Type: text/xml; charset=utf-8");
    if (rc == 0 && (c->debug_flags & 0x01)) {
      rc = add_header(h, "Accept: text/xml");
      if (rc == 0) rc = add_header(h, "Accept-Encoding:");
    }
    if (rc == 0) rc = add_header(h, "Connection: close");
  }
  if (rc == 0) {
    const std::string url = std::string(HTTPCLIENT_prefixo_protocolo(c)) + "//" + address + path;
    if (!HTTPCLIENT_guarda_default_url(c, url.c_str())) rc = 5;
  }
  if (rc == 0) {
    std::string env = std::string("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"") + kEnvelopeNs +
                      "\" xmlns:SOAP-ENC=\"" + kEncodingNs +
                      "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:" +
                      or_empty(ns) + "\">";
    if (c->has_session)
      env += "<SOAP-ENV:Header><ns:AuthenticationInfo><service_sessao_saas>" + escaped(c->session) +
             "</service_sessao_saas><saas_service>" + escaped(path) +
             "</saas_service></ns:AuthenticationInfo></SOAP-ENV:Header>";
    env += std::string("<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"") + kEncodingNs + "\">" +
           or_empty(body) + "</SOAP-ENV:Body></SOAP-ENV:Envelope>\r\n";
    rc = HTTPCLIENT_guarda_http_dados(c, env.c_str(), static_cast<int32_t>(env.size()));
    const bool dumps = (log & hc::kLogBodies) && !(log & hc::kLogDebug);
    if (rc == 0 && dumps) hc::log_dump(c->secrets(), "Req", c->body.data(), c->body_length, true);
    // The login reply carries the new session: logged by its length only.
    const bool login = ends_with(action, "#autenticarUsuario");
    c->secret_reply = login;
    const uint32_t before = rc == 0 ? DYNSTR_tam(h->response) : 0;
    if (rc == 0) rc = HTTPCLIENT_exec_string(c, h->response);
    c->secret_reply = false;
    if (rc == 0) {
      // This call's reply: the bytes the response grew by.
      const std::size_t added = DYNSTR_tam(h->response) - before;
      const char* all = DYNSTR_str(h->response);
      const std::size_t total = std::strlen(all);
      const char* reply = added <= total ? all + (total - added) : all;
      if (login) {
        std::string session = return_text(reply);
        if (!session.empty()) {
          c->held_secrets.push_back(session);
          hc::sync_secrets(c);
          hc::wipe(&session);
        }
      }
      if (dumps) {
        if (login) hc::log_line(c->secrets(), "Resp:%ldb.", static_cast<long>(std::strlen(reply)));
        else hc::log_dump(c->secrets(), "Resp", reply, static_cast<int>(std::strlen(reply)), true);
      }
    }
  }
  if (rc == 31 && c->has_session && c->last_status == 500) {
    rc = 32;
    if (log & hc::kLogTrace) hc::log_line(c->secrets(), "SaaS:falha %d==>%d.", 31, 32);
  }
  if (log & hc::kLogTrace) hc::log_line(c->secrets(), "submete(\"%s\")=%d.", action, rc);
  return rc;
}

void destroy(HTTPCLIENTSOAPCLI* h) {
  if (!h) return;
  DYNSTR_destroi(h->response);
  HTTPCLIENT_destroi(h->context);
  h->~HTTPCLIENTSOAPCLI();
  mem::release(h);
}

}  // namespace

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_C_cria(HTTPCLIENTSOAPCLI** handle, int32_t timeout,
                                                       int32_t opcoes_de_log, const char* prefixo,
                                                       const char* sufixo, int32_t a, int32_t b,
                                                       int32_t cc, const char* infixo,
                                                       uint32_t flags_carga) {
  return guarded(9, [&] {
    if (!handle) return 9;
    *handle = nullptr;
    void* place = mem::alloc(sizeof(HTTPCLIENTSOAPCLI));
    if (!place) return 9;
    auto* h = new (place) HTTPCLIENTSOAPCLI;
    if (HTTPCLIENT_cria(&h->context, 1) != 0) {
      destroy(h);
      return 9;
    }
    HTTPCLIENT_muda_timeout(h->context, timeout);
    HTTPCLIENT_muda_opcoes_de_log(h->context, opcoes_de_log);
    if (DYNSTR_cria(&h->response) != DYNSTR_OK) h->response = nullptr;
    *handle = h;
    if (!prefixo) return 0;
    HTTPCLIENT_C_carrega_configs(h->context, prefixo, sufixo, a, b, cc, infixo, flags_carga);
    return HTTPCLIENT_le_endereco(h->context) ? 0 : 34;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_cria(HTTPCLIENTSOAPCLI** handle, int32_t timeout,
                                                     int32_t opcoes_de_log, const char* prefixo,
                                                     const char* sufixo, int32_t a, int32_t b,
                                                     int32_t cc) {
  return HTTPCLIENTSOAPCLI_C_cria(handle, timeout, opcoes_de_log, prefixo, sufixo, a, b, cc,
                                  nullptr, 0);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_B_cria(HTTPCLIENTSOAPCLI** handle, int32_t timeout,
                                                       int32_t opcoes_de_log, const char* prefixo,
                                                       const char* sufixo, int32_t a, int32_t b,
                                                       int32_t cc, const char* infixo) {
  return HTTPCLIENTSOAPCLI_C_cria(handle, timeout, opcoes_de_log, prefixo, sufixo, a, b, cc, infixo,
                                  0);
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENTSOAPCLI_destroi(HTTPCLIENTSOAPCLI* handle) {
  guarded_void([&] { destroy(handle); });
}

HTTPCLIENT_API const char* VR_STDCALL HTTPCLIENTSOAPCLI_pega_resposta(HTTPCLIENTSOAPCLI* handle) {
  if (!handle || !handle->response) return "";
  const char* s = DYNSTR_str(handle->response);
  return s ? s : "";
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_submete(HTTPCLIENTSOAPCLI* handle, const char* acao,
                                                        const char* namespc, const char* path_porta,
                                                        const char* nome_porta, const char* corpo) {
  return guarded(5, [&] {
    if (!handle || !handle->context) return 9;
    return submit(handle, acao, namespc, path_porta, nome_porta, corpo);
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_C_SaaS_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, uint32_t flags_carga,
    const char* acao, const char* namespc, const char* path_porta, const char* nome_porta,
    const char* corpo, const char* sessao) {
  return guarded(5, [&] {
    if (opcoes) *opcoes = opcoes_de_log;
    char* copy = nullptr;
    HTTPCLIENTSOAPCLI* h = nullptr;
    int rc = HTTPCLIENTSOAPCLI_C_cria(&h, timeout, opcoes_de_log, prefixo, sufixo, a, b, cc, infixo,
                                      flags_carga);
    if (rc == 0) {
      HTTPCLIENT* c = h->context;
      if (sessao && *sessao) {
        // A secret of this call even when the settings keep it out of the
        // header: callers also send it in body elements.
        c->held_secrets.emplace_back(sessao);
        if (!HTTPCLIENT_descartando_sessao_SaaS(c)) HTTPCLIENT_SaaS_guarda_sessao(c, sessao);
        else hc::sync_secrets(c);
      }
      if (opcoes) *opcoes = c->log_options;
      rc = submit(h, acao, namespc, path_porta, nome_porta, corpo);
      if (rc == 0) {
        copy = mem::copy_text(HTTPCLIENTSOAPCLI_pega_resposta(h));
        if (!copy) rc = 5;
      }
    }
    destroy(h);
    if (resposta) *resposta = copy;
    else mem::release(copy);
    return rc;
  });
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* acao, const char* namespc,
    const char* path_porta, const char* nome_porta, const char* corpo) {
  return HTTPCLIENTSOAPCLI_C_SaaS_acessa(resposta, opcoes, timeout, opcoes_de_log, prefixo, sufixo,
                                         a, b, cc, nullptr, 0, acao, namespc, path_porta,
                                         nome_porta, corpo, nullptr);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_B_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, const char* acao,
    const char* namespc, const char* path_porta, const char* nome_porta, const char* corpo) {
  return HTTPCLIENTSOAPCLI_C_SaaS_acessa(resposta, opcoes, timeout, opcoes_de_log, prefixo, sufixo,
                                         a, b, cc, infixo, 0, acao, namespc, path_porta, nome_porta,
                                         corpo, nullptr);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_C_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, uint32_t flags_carga,
    const char* acao, const char* namespc, const char* path_porta, const char* nome_porta,
    const char* corpo) {
  return HTTPCLIENTSOAPCLI_C_SaaS_acessa(resposta, opcoes, timeout, opcoes_de_log, prefixo, sufixo,
                                         a, b, cc, infixo, flags_carga, acao, namespc, path_porta,
                                         nome_porta, corpo, nullptr);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_SaaS_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* acao, const char* namespc,
    const char* path_porta, const char* nome_porta, const char* corpo, const char* sessao) {
  return HTTPCLIENTSOAPCLI_C_SaaS_acessa(resposta, opcoes, timeout, opcoes_de_log, prefixo, sufixo,
                                         a, b, cc, nullptr, 0, acao, namespc, path_porta,
                                         nome_porta, corpo, sessao);
}

HTTPCLIENT_API int VR_STDCALL HTTPCLIENTSOAPCLI_B_SaaS_acessa(
    char** resposta, int32_t* opcoes, int32_t timeout, int32_t opcoes_de_log, const char* prefixo,
    const char* sufixo, int32_t a, int32_t b, int32_t cc, const char* infixo, const char* acao,
    const char* namespc, const char* path_porta, const char* nome_porta, const char* corpo,
    const char* sessao) {
  return HTTPCLIENTSOAPCLI_C_SaaS_acessa(resposta, opcoes, timeout, opcoes_de_log, prefixo, sufixo,
                                         a, b, cc, infixo, 0, acao, namespc, path_porta, nome_porta,
                                         corpo, sessao);
}

namespace {

// A handle of the family (time-out 5, log options 0) and a copy of what
// `pick` reads from its context; null when the handle cannot be made.
template <typename Pick>
char* read_from_family(const char* prefixo, const char* sufixo, int32_t a, int32_t b, int32_t cc,
                       const char* infixo, uint32_t flags_carga, Pick pick) {
  HTTPCLIENTSOAPCLI* h = nullptr;
  HTTPCLIENTSOAPCLI_C_cria(&h, 5, 0, prefixo, sufixo, a, b, cc, infixo, flags_carga);
  if (!h) return nullptr;
  char* copy = mem::copy_text(pick(h->context));
  destroy(h);
  return copy;
}

}  // namespace

HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(const char* prefixo,
                                                                    const char* sufixo, int32_t a,
                                                                    int32_t b, int32_t cc,
                                                                    const char* infixo,
                                                                    uint32_t flags_carga) {
  return guarded<char*>(nullptr, [&] {
    return read_from_family(prefixo, sufixo, a, b, cc, infixo, flags_carga,
                            [](HTTPCLIENT* c) { return HTTPCLIENT_le_endereco(c); });
  });
}

HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_le_endereco_de_cfg(const char* prefixo,
                                                                     const char* sufixo, int32_t a,
                                                                     int32_t b, int32_t cc) {
  return HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(prefixo, sufixo, a, b, cc, nullptr, 0);
}

HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_B_le_ender_de_cfg(const char* prefixo,
                                                                    const char* sufixo, int32_t a,
                                                                    int32_t b, int32_t cc,
                                                                    const char* infixo) {
  return HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(prefixo, sufixo, a, b, cc, infixo, 0);
}

HTTPCLIENT_API char* VR_STDCALL HTTPCLIENTSOAPCLI_C_le_path_de_cfg(const char* prefixo,
                                                                   const char* sufixo, int32_t a,
                                                                   int32_t b, int32_t cc,
                                                                   const char* infixo,
                                                                   uint32_t flags_carga) {
  return guarded<char*>(nullptr, [&] {
    return read_from_family(prefixo, sufixo, a, b, cc, infixo, flags_carga,
                            [](HTTPCLIENT* c) { return HTTPCLIENT_pega_path(c); });
  });
}

HTTPCLIENT_API void VR_STDCALL HTTPCLIENTSOAPCLI_libera_memoria(char* texto) {
  mem::release(texto);
}
