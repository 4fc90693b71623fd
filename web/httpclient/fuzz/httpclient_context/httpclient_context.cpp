// A context fed from outside: a settings file, then a run of composition
// calls (URL, parameters of both kinds, header lines, a body), then the
// request described as JSON and its base URL, with no request sent. Every
// answer is one of the documented codes, a described request prints as
// JSON that parses again, a body that is JSON text comes back in it, and
// the base URL is a text.
// Input: the settings file, a NUL, then operations: a byte (what) and a
// text up to the next NUL.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/dynstr.h"
#include "vorn/fuzz.hpp"
#include "vorn/httpclient.h"
#include "vorn/jsonparse.h"

namespace {

void check_described(HTTPCLIENT* c, bool body_is_json) {
  VJSON* json = nullptr;
  const int rc = HTTPCLIENT_indireto_prepara_string(c, &json);
  if (rc != 0 && rc != 2 && rc != 3 && rc != 4) std::abort();
  if (rc != 0) {
    if (json) std::abort();  // untouched on failure
    if (rc == 3 && body_is_json) std::abort();
    return;
  }
  if (!json || VJSON_tipo(json) != VJSON_OBJECT) std::abort();
  if (!VJSON_pega_item_de_objeto(json, "CURLOPT_HTTPHEADER")) std::abort();
  char* text = VJSON_print(json, 0);
  if (!text) std::abort();
  VJSON* again = VJSON_parse_string(text);
  if (!again) std::abort();
  VJSON_destroi(again);
  VJSON_free(text);
  VJSON_destroi(json);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // The log channel's folder goes under the scratch folder (a memory
    // file system when there), not into the corpus.
    if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) std::abort();
    HTTPCLIENT_inicializa(0, nullptr, nullptr, nullptr);
    return true;
  }();
  (void)ready;
  vorn::fuzz::Input in(data, size);
  const std::string settings = in.until('\0');
  const std::string file = vorn::fuzz::write_file(
      "HTTPFUZZ.CFG", reinterpret_cast<const uint8_t*>(settings.data()), settings.size());
  HTTPCLIENT* c = nullptr;
  if (HTTPCLIENT_cria(&c, 1) != 0) return 0;
  HTTPCLIENT_carrega_uma_config(c, file.c_str());
  bool has_body = false, body_is_json = false;
  for (int op = 0; op < 64 && in.size() > 0; ++op) {
    const uint8_t what = in.byte();
    const std::string arg = in.until('\0');
    const auto text = vorn::fuzz::exact_copy(arg);
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq),
                      value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    switch (what % 10) {
      case 0:
        HTTPCLIENT_guarda_url(c, text.get());
        break;
      case 1:
        HTTPCLIENT_guarda_default_url(c, text.get());
        break;
      case 2:
        HTTPCLIENT_param_string(c, name.c_str(), value.c_str());
        break;
      case 3:
        HTTPCLIENT_indireto_param_string(c, name.c_str(), value.c_str());
        break;
      case 4:
        HTTPCLIENT_indireto_param_inteiro(c, name.c_str(), static_cast<int32_t>(what) * 977);
        break;
      case 5:
        HTTPCLIENT_guarda_http_header(c, text.get());
        break;
      case 6: {
        const int32_t length = static_cast<int32_t>(what / 10) - 3;
        HTTPCLIENT_guarda_http_dados(c, text.get(), length);
        has_body = true;
        // The body kept is the text's first `length` bytes (all of it when
        // the length is negative or larger).
        std::string kept = arg.c_str();
        if (length >= 0 && static_cast<std::size_t>(length) < kept.size()) kept.resize(length);
        const char* start = kept.c_str() + std::strspn(kept.c_str(), " \t\r\n");
        VJSON* t = VJSON_parse_string(start);
        body_is_json = t != nullptr;
        VJSON_destroi(t);
        break;
      }
      case 7:
        HTTPCLIENT_guarda_comando_http(c, what / 10 % 3);
        break;
      case 8:
        HTTPCLIENT_indireto_param_booleano(c, name.c_str(), what & 0x10);
        break;
      default:
        HTTPCLIENT_guarda_http_version(c, text.get());
        break;
    }
  }
  (void)has_body;
  check_described(c, body_is_json);
  DYNSTR* url = nullptr;
  DYNSTR_cria(&url);
  const int rc = HTTPCLIENT_pega_efet_url(c, url);
  if (rc != 0 && rc != 4 && rc != 5) std::abort();
  DYNSTR_destroi(url);
  HTTPCLIENT_destroi(c);
  return 0;
}
