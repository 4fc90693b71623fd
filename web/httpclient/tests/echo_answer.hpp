// What the echo peer saw of a request, read from its JSON answer.
#pragma once
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "vorn/jsonparse.h"

namespace httpclient_test {

struct EchoAnswer {
  bool parsed = false;
  std::string method, path, query, version, body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "<none>";
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& [k, v] : headers) n += strcasecmp(k.c_str(), name.c_str()) == 0;
    return n;
  }
};

inline std::string text_of(VJSON* o, const char* name) {
  const char* s = VJSON_conteudo_pstring(VJSON_pega_item_de_objeto(o, name));
  return s ? s : "";
}

inline EchoAnswer parse_echo(const std::string& raw) {
  EchoAnswer s;
  VJSON* o = VJSON_parse_string(raw.c_str());
  if (!o) return s;
  s.parsed = true;
  s.method = text_of(o, "method");
  s.path = text_of(o, "path");
  s.query = text_of(o, "query");
  s.version = text_of(o, "version");
  s.body = text_of(o, "body");
  VJSON* h = VJSON_pega_item_de_objeto(o, "headers");
  for (int i = 0; i < VJSON_quantos_filhos(h); ++i) {
    VJSON* pair = VJSON_pega_item_de_array(h, i);
    const char* k = VJSON_conteudo_pstring(VJSON_pega_item_de_array(pair, 0));
    const char* v = VJSON_conteudo_pstring(VJSON_pega_item_de_array(pair, 1));
    s.headers.emplace_back(k ? k : "", v ? v : "");
  }
  VJSON_destroi(o);
  return s;
}

}  // namespace httpclient_test
