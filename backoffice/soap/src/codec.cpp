/*
 * Turns bytes into base64 text and back. One 64-character alphabet serves both ways: the encoder
 * indexes it, and a reverse table built from it at compile time drives the decoder. Both build a
 * local string and swap it in last, so input and output may be the same object.
 */
#include "vorn/soaprt/soaprt.hpp"

namespace vorn::soaprt {
namespace {
constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Tabela {
  signed char valor[256];
  constexpr Tabela() : valor() {
    for (auto& v : valor) v = -1;
    for (int i = 0; i < 64; ++i)
      valor[static_cast<unsigned char>(kAlfabeto[i])] = static_cast<signed char>(i);
  }
};
constexpr Tabela kTabela;
}  // namespace

void CCodecBase64::codifica(std::string& saida, const std::string& entrada) {
  std::string out;
  out.reserve((entrada.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(entrada.data());
  std::size_t n = entrada.size(), i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += kAlfabeto[v >> 18];
    out += kAlfabeto[(v >> 12) & 63];
    out += kAlfabeto[(v >> 6) & 63];
    out += kAlfabeto[v & 63];
  }
  // One byte left, such as "M" (0x4D), gives v = 0x4D0000, then indices 19 and 16: "TQ==".
  if (n - i == 1) {
    const unsigned v = p[i] << 16;
    out += kAlfabeto[v >> 18];
    out += kAlfabeto[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += kAlfabeto[v >> 18];
    out += kAlfabeto[(v >> 12) & 63];
    out += kAlfabeto[(v >> 6) & 63];
    out += '=';
  }
  saida.swap(out);
}

void CCodecBase64::decodifica(std::string& saida, const std::string& entrada) {
  std::string out;
  out.reserve(entrada.size() / 4 * 3 + 2);
  unsigned grupo = 0;
  int quantos = 0;
  for (const char ch : entrada) {
    const int v = kTabela.valor[static_cast<unsigned char>(ch)];
    // Line breaks, '=' and other characters outside the alphabet are skipped, so padding does not
    // end the input.
    if (v < 0) continue;
    grupo = (grupo << 6) | static_cast<unsigned>(v);
    if (++quantos == 4) {
      out += static_cast<char>(grupo >> 16);
      out += static_cast<char>((grupo >> 8) & 0xFF);
      out += static_cast<char>(grupo & 0xFF);
      grupo = 0;
      quantos = 0;
    }
  }
  // Three leftover digits hold 18 bits: the low 2 are dropped and 2 bytes remain. A single
  // leftover digit yields nothing.
  if (quantos == 3) {
    out += static_cast<char>(grupo >> 10);
    out += static_cast<char>((grupo >> 2) & 0xFF);
  } else if (quantos == 2) {
    out += static_cast<char>(grupo >> 4);
  }
  saida.swap(out);
}

}  // namespace vorn::soaprt
