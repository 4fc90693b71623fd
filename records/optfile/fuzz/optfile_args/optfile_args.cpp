// The argument parsers on arbitrary arguments and names. Input: a flags
// byte, a size byte, the option name up to a NUL, then the argument.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vorn/fuzz.hpp"
#include "vorn/optfile.h"

// Takes OPTFILE_compara's answer as the reference for the converting parsers and aborts when they
// disagree. The integer parsers must succeed exactly when the name matches; the string and binary
// ones may also refuse for size, so only their successes are checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const int32_t flags = in.byte() & 3;
  const int size_byte = in.byte();
  const std::string name = in.until('\0');
  const std::string arg = in.rest();
  const auto a = vorn::fuzz::exact_copy(arg);
  const auto n = vorn::fuzz::exact_copy(name);

  const char* value = OPTFILE_compara(a.get(), n.get(), flags);
  if (value && (value < a.get() || value > a.get() + std::strlen(a.get()))) std::abort();

  // Room runs from 0 to 39; 0 must be refused, and still gets a one-byte buffer.
  const int32_t room = size_byte % 40;
  auto dest = std::make_unique<char[]>(room ? room : 1);
  const int copied = OPTFILE_pegou_string(dest.get(), room, a.get(), n.get(), flags);
  if (copied && (!value || std::strcmp(dest.get(), value) != 0)) std::abort();

  int32_t v = 0;
  if (OPTFILE_pegou_int(&v, a.get(), n.get(), flags) != (value ? 1 : 0)) std::abort();
  if (OPTFILE_pegou_long(&v, a.get(), n.get(), flags) != (value ? 1 : 0)) std::abort();

  // Widths 0 and 9 lie outside the accepted 1 to 8.
  const int32_t bytes = size_byte % 10;
  auto bin = std::make_unique<unsigned char[]>(bytes > 0 ? bytes : 1);
  if (OPTFILE_pegou_binario(bin.get(), bytes, a.get(), n.get(), flags) && !value) std::abort();
  return 0;
}
