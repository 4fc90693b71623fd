// Filter definitions and the record lines they rewrite. Input: a capacity
// byte, the definition, the reference line and then record lines, each
// ended by a NUL.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/textfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const int32_t capacity = in.byte();
  const auto definition = vorn::fuzz::exact_copy(in.until('\0'));
  const auto reference = vorn::fuzz::exact_copy(in.until('\0'));

  TEXTFILTERCOND cond;
  TEXTFILTERCOND_cria(&cond);
  TEXTFILTERCOND_pega_definicao(&cond, definition.get());
  TEXTFILTERCOND_destroi(&cond);

  TEXTFILTER4 f;
  TEXTFILTER4_pegou_definicao(&f, definition.get());
  while (in.size()) {
    const std::string record = in.until('\0');
    const auto test = vorn::fuzz::exact_copy(record);
    auto line = std::make_unique<char[]>(capacity + 1);
    const std::size_t n = std::min(record.size(), static_cast<std::size_t>(capacity));
    std::memcpy(line.get(), record.data(), n);
    line[n] = '\0';
    TEXTFILTER4_processa(&f, line.get(), test.get(), capacity, reference.get());
    // The rewritten line still ends inside its buffer.
    if (!std::memchr(line.get(), '\0', capacity + 1)) std::abort();
    TEXTFILTERCOND_verdadeira(&f.condicao[0], test.get(), nullptr);
    TEXTFILTERCPO_compara(&f.alteracao[0], test.get(), reference.get(), 1);
  }
  TEXTFILTER4_destroi(&f);
  return 0;
}
