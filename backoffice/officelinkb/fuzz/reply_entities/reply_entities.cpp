// Any bytes, as a NUL-terminated copy, through the in-place pre-decoding of
// reply documents, beside a plain model written apart: indexes into a copy
// of the input and a separate output. The output is never longer than the
// input and equals the model's byte for byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/officelinkb_resposta.hpp"

namespace {

const char* const kNames[] = {"aacute", "eacute", "iacute", "oacute", "uacute", "Aacute", "Eacute",
                              "Iacute", "Oacute", "Uacute", "agrave", "egrave", "igrave", "ograve",
                              "ugrave", "Agrave", "Egrave", "Igrave", "Ograve", "Ugrave", "acirc",
                              "ecirc",  "icirc",  "ocirc",  "ucirc",  "Acirc",  "Ecirc",  "Icirc",
                              "Ocirc",  "Ucirc",  "atilde", "otilde", "Atilde", "Otilde", "ccedil",
                              "Ccedil", "auml",   "euml",   "iuml",   "ouml",   "uuml",   "Auml",
                              "Euml",   "Iuml",   "Ouml",   "Uuml",   "ntilde", "Ntilde"};

int model_value(const std::string& ref) {
  if (ref == "lt") return '<';
  if (ref == "gt") return '>';
  if (ref == "amp") return '&';
  if (ref == "quot") return '"';
  if (ref == "apos") return '\'';
  for (const char* n : kNames)
    if (ref == n) return n[0];
  if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x' || ref[1] == 'X';
    const std::string digits = ref.substr(hex ? 2 : 1);
    bool ok = !digits.empty();
    unsigned low = 0;  // only the low byte counts: arithmetic modulo 256
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) {
        ok = false;
        break;
      }
      low = (low * (hex ? 16u : 10u) + static_cast<unsigned>(d)) & 0xFFu;
    }
    if (ok) return static_cast<int>(low);
  }
  return ' ';
}

std::string model(const std::string& in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '&') {
      out += in[i++];
      continue;
    }
    size_t semi = std::string::npos;
    for (size_t k = 1; k <= 15 && i + k < in.size(); ++k) {
      if (in[i + k] == ';') {
        semi = i + k;
        break;
      }
    }
    if (semi == std::string::npos) {
      out += in[i++];
      continue;
    }
    const int v = model_value(in.substr(i + 1, semi - i - 1));
    if (v == '"' || v == '&' || v == '<' || v == '>' || v == 0) {
      out += in[i++];
      continue;
    }
    out += static_cast<char>(v);
    i = semi + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Up to the first NUL, as the library sees a C text.
  const std::string input(reinterpret_cast<const char*>(data),
                          strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<char> copy(input.begin(), input.end());
  copy.push_back('\0');
  char* result = officelinkb::decodifica_entidades_resposta(copy.data());
  if (result != copy.data()) std::abort();
  const size_t n = std::strlen(result);
  if (n > input.size()) std::abort();
  if (std::string(result, n) != model(input)) std::abort();
  return 0;
}
