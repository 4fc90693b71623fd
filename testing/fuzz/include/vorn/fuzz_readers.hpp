// What the fuzz targets of drivers with the Daruma information table share:
// the index an argument byte picks, and the checks of what a reader wrote
// into the host's buffers. Header only: the target links the driver whose
// ECFIF_* entries it calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vorn/ecfif.h"

namespace vorn::fuzz {

// A text a driver wrote into a host buffer of room bytes ends inside it.
inline void check_ended(const char* text, std::size_t room) {
  if (::strnlen(text, room) >= room) std::abort();
}

// The index of ECFIF_le_info_modo an argument byte picks: the indices of
// the information table and their neighbours (0-37), then the tax-slot
// totals of 200-229 (38-67) and of 250-279.
inline int info_index(int arg) {
  static const int kIndexes[] = {1,  2,  3,  20, 21, 22, 30,  31,  32,  33,  34,  40, 41,
                                 42, 45, 46, 47, 48, 49, 51,  52,  53,  54,  55,  56, 57,
                                 58, 59, 62, 63, 64, 70, 100, 110, 120, 300, 330, 360};
  arg &= 0xFF;
  return arg < 38 ? kIndexes[arg] : arg < 68 ? 200 + (arg - 38) : 250 + (arg % 30);
}

// One information item by argument byte into text (room bytes); the text
// ends inside check_room when the reader answers 0.
inline int read_info(int arg, int mode, char* text, std::size_t check_room) {
  const int r = ECFIF_le_info_modo(text, info_index(arg), mode);
  if (r == 0) check_ended(text, check_room);
  return r;
}

// A payment-form or non-fiscal totaliser name (index 0-20, 20 beyond the
// table): the name (after the kind byte of ECFIF_le_cnf) ends inside room.
inline int read_name(bool cnf, int arg, char* text, std::size_t room) {
  const int index = arg % 21;
  const int r = cnf ? ECFIF_le_cnf(index, text) : ECFIF_le_forma_de_pagamento(index, text);
  if (r == 0) check_ended(cnf ? text + 1 : text, room);
  return r;
}

// A contract state a reader answered with 0: 1 to 9.
inline void check_state(int result, uint8_t state) {
  if (result == 0 && (state < 1 || state > 9)) std::abort();
}

// The configuration record's maker and model texts end at their fields.
inline void check_configuration(const ECFIF_cfg& c) {
  if (c.marca[20] != '\0' || c.modelo[20] != '\0') std::abort();
}

}  // namespace vorn::fuzz
