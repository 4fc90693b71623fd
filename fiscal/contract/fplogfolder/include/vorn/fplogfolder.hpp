// The folder a log gets from the host's folder text: read only within the
// text's buffer, without a drive prefix and leading separators, so a
// root-relative text such as "\LOG_ECF" lands under logcore's base folder
// and nothing is ever written at the filesystem root.
#pragma once
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace fplog {

inline void pasta_do_texto(const char* texto, std::size_t tam_buffer, char* destino) {
  std::string_view s(texto, ::strnlen(texto, tam_buffer - 1));
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    s.remove_prefix(2);
  }
  while (!s.empty() && (s.front() == '\\' || s.front() == '/')) s.remove_prefix(1);
  std::memcpy(destino, s.data(), s.size());
  destino[s.size()] = '\0';
}

}  // namespace fplog
