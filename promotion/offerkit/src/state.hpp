// The sale state and what the engine's sources share. OFFERKIT_FULL
// selects the build: 1 for every type (offerkitb), 0 for the coupon
// promotions alone (offerkitk).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/offerkit.h"

#ifndef OFFERKIT_FULL
#error "OFFERKIT_FULL must be 0 or 1"
#endif

namespace vorn::offerkit {

inline constexpr bool kFull = OFFERKIT_FULL != 0;
inline constexpr std::size_t kTextSize = kFull ? OFFERKIT_TAM_TEXTO_B : OFFERKIT_TAM_TEXTO_K;
inline constexpr std::size_t kIdSize = 30;  // 29 characters and a NUL
inline constexpr int32_t kMaxDistinct = 500;
inline constexpr uint64_t kEveryItem = 9999999999999999ull;

inline bool is_coupon(int32_t type) { return type >= 10 && type <= 19; }
inline bool supported(int32_t type) {
  return is_coupon(type) || (kFull && (type == 1 || type == 3));
}

// An item list: an open file of 8-byte little-endian codes.
struct ItemList {
  int fd;
  int32_t count;
  bool open;
};

enum ListRole { kListP = 0, kListE = 1, kListM = 2 };

struct State {
  int32_t type;
  char client[kIdSize];
  char user[kIdSize];
  int32_t sale_type;
  int32_t lines;
  char text[kTextSize];
  int32_t log_flag;
  int32_t result;
  char specific[OFFERKIT_TAM_ESPECIFICO];
  char movement[OFFERKIT_TAM_REGMOV];
  ItemList lists[3];
  uint8_t every_item[8];
  int32_t special;
#if OFFERKIT_FULL
  uint64_t* distinct;
  int32_t distinct_count;
  int32_t distinct_capacity;
#endif
};

// Lists (lists.cpp). Opens the file in the working folder; a file shorter
// than 8 bytes counts as absent.
bool open_list(ItemList& list, const char* name);
void close_list(ItemList& list);
bool list_contains(const ItemList& list, uint64_t code, const uint8_t every_item[8]);

// Wrapping (offerkit.cpp): the line count of text wrapped to width.
int32_t wrap_text(char* text, int32_t width);

// Coupon promotions (coupon.cpp): the application at the end of the sale.
int32_t apply_coupon(State& s, int32_t a, int32_t b, int32_t c, const char* items,
                     const void* total);

// Writes text into the text area, cut to its size.
void set_text(State& s, const char* text);

}  // namespace vorn::offerkit
