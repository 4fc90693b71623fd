// The input window of the entry calls (moneyval2's and the field types'):
// window w of fieldinput's table, and the window's initial text.
#pragma once
#include <cstdint>
#include <cstring>

#include "vorn/fieldinput.h"

namespace vorn::money {

// Entry w of the table as a non-negative remainder, the rule fieldinput
// itself uses; null without a table.
inline VJANELA* entry_window(int32_t w) {
  VJANELA* t = *FIELDINPUT_aponta_JAN();
  const int32_t n = *FIELDINPUT_aponta_maxjan();
  if (!t || n < 1) return nullptr;
  int32_t i = w % n;
  if (i < 0) i += n;
  return &t[i];
}

// A digit limit of the window (a byte), clamped.
inline uint8_t limit_byte(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// What an entry sets in its window before the editor runs.
inline void set_entry(VJANELA& j, const char* prompt, FIELDINPUT_FORMATA format,
                      const unsigned char* end_keys, int32_t before, int32_t after) {
  j.prompt = prompt;
  j.formata = format;
  j.tec_fim = end_keys;
  j.lim_antes = limit_byte(before);
  j.lim_depois = limit_byte(after);
}

// The last 40 characters of a text as the window's initial text.
inline void set_initial(VJANELA& j, const char* text) {
  constexpr std::size_t kMax = FIELDINPUT_TAM_INICIAL - 1;
  if (!text) text = "";
  const std::size_t n = std::strlen(text);
  const std::size_t from = n > kMax ? n - kMax : 0;
  std::memcpy(j.inicial, text + from, n - from);
  j.inicial[n - from] = '\0';
}

}  // namespace vorn::money
