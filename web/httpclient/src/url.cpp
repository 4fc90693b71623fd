#include "url.hpp"

#include <cstring>

#include "vorn/dynstr.h"
#include "vorn/plat/boundary.hpp"

namespace vorn::httpclient {

namespace {

constexpr const char* kSaasPath = "manager_saas/saas_redirect.php5";

const char* scheme(const HTTPCLIENT* c) { return c->secure_mode ? "https:" : "http:"; }

// The path part after "//": from the first "/" after it; the text after
// "//" when it holds none; the whole URL without "//".
std::string service_path(const std::string& url) {
  const std::size_t slashes = url.find("//");
  if (slashes == std::string::npos) return url;
  const std::size_t rest = slashes + 2;
  const std::size_t slash = url.find('/', rest);
  return slash == std::string::npos ? url.substr(rest) : url.substr(slash);
}

void add_parameter(const HTTPCLIENT* c, std::string* url, int* count, const char* name,
                   const char* value) {
  const int slot = separator_slot(c->command);
  const char sep = c->separators[slot][*count == 0 ? 0 : 1];
  if (sep) *url += sep;
  *url += name;
  *url += '=';
  *url += escape(value);
  ++*count;
}

}  // namespace

std::string escape(const char* text) {
  if (!text || !*text) return {};
  char* e = curl_easy_escape(nullptr, text, static_cast<int>(std::strlen(text)));
  if (!e) throw std::bad_alloc();
  std::string out(e);
  curl_free(e);
  return out;
}

int service_url(HTTPCLIENT* c, std::string* out) {
  const char* given = c->url ? c->url : c->default_url;
  if (given) {
    *out = given;
    c->secure_mode = vorn::plat::starts_with_nocase(given, "https:") ? 1 : 0;
    return 0;
  }
  const char* address = setting(c, "endereco");
  if (!address) return 4;
  c->secure_mode = c->secure_setting != 0 ? 1 : 0;
  *out = std::string(scheme(c)) + "//" + address + "/";
  if (c->has_path) *out += c->path;
  return 0;
}

int base_url(HTTPCLIENT* c, std::string* out) {
  if (!c->has_session) return service_url(c, out);
  const char* ssl = setting(c, "saas_ssl");
  c->secure_mode = ssl && vorn::plat::strtol32(ssl) != 0 ? 1 : 0;
  const char* host = setting(c, "saas_endereco");
  const char* path = setting(c, "saas_path");
  *out = std::string(scheme(c)) + "//" + (host ? host : HTTPCLIENT_SAAS_ENDERECO) + "/" +
         (path ? path : kSaasPath);
  return 0;
}

int append_query(HTTPCLIENT* c, std::string* url) {
  int count = 0;
  if (c->has_session) {
    const char* indic = setting(c, "saas_indic");
    if (!indic) indic = "1";
    if (*indic && *indic != ' ') add_parameter(c, url, &count, "sou_pdv", indic);
    if (!c->has_body) {
      // The service URL sets the secure mode the TLS step then uses.
      std::string service;
      if (const int rc = service_url(c, &service)) return rc;
      add_parameter(c, url, &count, "service_sessao_saas", c->session.c_str());
      add_parameter(c, url, &count, "saas_service", service_path(service).c_str());
    }
  }
  for (KEYVALUE_IT it = KEYVALUE_inicio(c->query); it != KEYVALUE_fim(c->query);
       KEYVALUE_IT_anda(&it))
    add_parameter(c, url, &count, KEYVALUE_IT_getChave(it), KEYVALUE_IT_getValor(it));
  return 0;
}

void build_form_body(HTTPCLIENT* c) {
  if (c->has_body) return;
  std::string body;
  const char next = c->separators[separator_slot(c->command)][1];
  for (KEYVALUE_IT it = KEYVALUE_inicio(c->form); it != KEYVALUE_fim(c->form);
       KEYVALUE_IT_anda(&it)) {
    if (!body.empty() && next) body += next;
    body += KEYVALUE_IT_getChave(it);
    body += '=';
    body += escape(KEYVALUE_IT_getValor(it));
  }
  if (body.empty()) return;
  HTTPCLIENT_guarda_http_dados(c, body.c_str(), static_cast<int32_t>(body.size()));
}

}  // namespace vorn::httpclient

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_pega_efet_url(HTTPCLIENT* c, DYNSTR* saida) {
  return vorn::plat::guarded(5, [&] {
    if (!c) return 4;
    vorn::httpclient::normalise(c);
    std::string url;
    if (const int rc = vorn::httpclient::base_url(c, &url)) return rc;
    if (!saida) return 5;
    return DYNSTR_puts(saida, url.c_str()) == DYNSTR_OK ? 0 : 5;
  });
}
