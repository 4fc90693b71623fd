// Internal helpers of the formatting sources, shared with the field editor.
#pragma once
#include <cstddef>
#include <string>

#include "vorn/fieldinput.h"

extern "C" {
extern __attribute__((visibility("hidden"))) VFORMATO VVdefform;
// Read through the GOT: a build that exports it may see a host's copy.
extern VR_DLLEXPORT VFORMATO* __ptrformato;
}

namespace vorn::fieldinput {

// The record every edit reads: the current one, the default when unset.
inline const VFORMATO& current_format() {
  const VFORMATO* f = __ptrformato;
  return f ? *f : VVdefform;
}

// Bounded work area of the double texts; the longest fixed text with 30
// decimals and the appended '.' takes 343 bytes.
constexpr std::size_t kFixedTextSize = 512;
constexpr int kMaxDecimals = 30;

inline int clamp_decimals(int d) { return d < 0 ? 0 : (d > kMaxDecimals ? kMaxDecimals : d); }

// _dv_ftoa in fixed form with the decimals clamped to 0..30.
void fixed_text(const double* v, int decimals, char (&out)[kFixedTextSize]);

// The steps of Vformdoub, in place, under the given format.
void edit_number(std::string& s, const VFORMATO& f);

// Copies text into dest of cap bytes, cut to cap - 1 characters and a NUL.
void copy_cut(char* dest, std::size_t cap, const std::string& text);

}  // namespace vorn::fieldinput
