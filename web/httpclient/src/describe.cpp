// The JSON description of a prepared request (libcurl's option names).
#include <cstring>
#include <string>

#include "context.hpp"
#include "vorn/jsonparse.h"
#include "vorn/plat/boundary.hpp"

namespace hc = vorn::httpclient;

namespace {

// The parameter setters' typing: 'text, TRUE/FALSE, or a decimal number.
VJSON* typed(const char* value) {
  // The first character decides the type: '10 (with the quote) becomes the string "10", 10 becomes
  // a number, and a value starting with T or F is a boolean whatever follows.
  if (value[0] == '\'') return VJSON_cria_String(value + 1);
  if (value[0] == 'T') return VJSON_cria_um(VJSON_TRUE);
  if (value[0] == 'F') return VJSON_cria_um(VJSON_FALSE);
  return VJSON_cria_inteiro(vorn::plat::strtol32(value));
}

// Destroys the partly built tree, with the items already attached to it, on each return of
// describe().
struct Tree {
  VJSON* root = nullptr;
  ~Tree() { VJSON_destroi(root); }
};

// Builds the description in a private tree and sets *out only after the final copy succeeds, so a
// failure leaves the caller's pointer alone. Returns 3 when the body does not parse, 4 when the
// header array cannot be created or added, and 2 for the other node failures.
int describe(HTTPCLIENT* c, VJSON** out) {
  hc::normalise(c);
  const hc::Secrets secrets = c->secrets();
  const bool bodies = c->log_options & hc::kLogBodies;
  Tree work;
  work.root = VJSON_cria_um(VJSON_OBJECT);
  if (!work.root) {
    hc::log_line(secrets, "Erro ao inicializar ponteiro jvcurl");
    return 2;
  }
  hc::log_line(secrets, "Inicializou");
  if (c->headers) {
    VJSON* list = VJSON_cria_um(VJSON_ARRAY);
    if (!list || !VJSON_adiciona_item(work.root, "CURLOPT_HTTPHEADER", list)) {
      // The array is not part of work.root yet, so the Tree destructor would miss it.
      VJSON_destroi(list);
      hc::log_line(secrets, "Erro ao montar HEADER %d", 4);
      return 4;
    }
    for (curl_slist* h = c->headers; h; h = h->next)
      if (!VJSON_adiciona_a_array(list, VJSON_cria_String(h->data))) return 2;
  } else if (!VJSON_adiciona_item(work.root, "CURLOPT_HTTPHEADER", VJSON_cria_String(" "))) {
    return 2;
  }
  hc::log_line(secrets, "Entrou >>> vjcurl_acrescenta_parametros");
  for (KEYVALUE_IT it = KEYVALUE_inicio(c->query); it != KEYVALUE_fim(c->query);
       KEYVALUE_IT_anda(&it)) {
    const char* key = KEYVALUE_IT_getChave(it);
    const char* value = KEYVALUE_IT_getValor(it);
    hc::log_line(secrets, "CHAVE : %s", key);
    // Values may be personal data: only with body dumps, and filtered.
    if (bodies) hc::log_line(secrets, "CONTEUDO : %s", value);
    VJSON* item = typed(value);
    if (!item || !VJSON_adiciona_item(work.root, key, item)) {
      // Same rule as for the header array: an item is destroyed by hand until the tree has taken
      // it.
      VJSON_destroi(item);
      return 2;
    }
  }
  if (c->has_body) {
    if (bodies) hc::log_line(secrets, "vjcurl_cria_string adicionou %s", c->body.c_str());
    // Blanks before the first bracket would end the parse at once.
    const char* text = c->body.c_str();
    text += std::strspn(text, " \t\r\n");
    VJSON* body = VJSON_parse_string(text);
    if (!body) {
      hc::log_line(secrets, "corpo nao e JSON");
      return 3;
    }
    // The body goes in as parsed JSON, so {"a":1} shows up as a nested object and not as quoted
    // text.
    if (!VJSON_adiciona_item(work.root, "CURLOPT_POSTFIELDS", body)) {
      VJSON_destroi(body);
      return 2;
    }
    hc::log_line(secrets, "vjcurl_cria_string sucesso ");
  }
  // work.root dies with this scope, so the caller receives a separate copy to own.
  VJSON* copy = VJSON_cria_copia(work.root);
  if (!copy) return 2;
  *out = copy;
  hc::log_line(secrets, "vjcurl_destroi");
  return 0;
}

}  // namespace

HTTPCLIENT_API int VR_STDCALL HTTPCLIENT_indireto_prepara_string(HTTPCLIENT* c, VJSON** json) {
  return vorn::plat::guarded(2, [&] {
    if (!c || !json) return 2;
    const int rc = describe(c, json);
    if (rc == 0)
      hc::log_line(c->secrets(), "Finalizou HTTPCLIENT_indireto_prepara_string com sucesso");
    return rc;
  });
}
