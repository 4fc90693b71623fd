// The persistent block the host saves and restores (2355 bytes, id 2, a
// stored format): one packed record, read and written in place. The block
// comes back from a file, so every reader of it stays within its fields and
// takes a count or a kind outside its range as none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/drv/common.hpp"

namespace fped {

#pragma pack(push, 1)
struct MessageLine {
  uint8_t set;
  char text[52];
};
static_assert(sizeof(MessageLine) == 53);

struct PaymentEntry {
  uint8_t form[4];  // i32 payment-form number
  char value[14];   // 13 characters and NUL
};
static_assert(sizeof(PaymentEntry) == 18);

struct Block {
  MessageLine publicity[8];
  MessageLine description[4];
  uint8_t unused[17];
  uint8_t payment_count;
  uint8_t linked_count;
  PaymentEntry payments[20];
  // The last item sale's arguments.
  char item_code[15];
  char item_description[234];
  char item_quantity[8];
  char item_unit[4];
  char item_price[14];
  char item_tax[4];
  // The last payment's arguments.
  uint8_t pay_form[4];
  char pay_value[14];
  char pay_text1[52];
  char pay_text2[52];
  // Consumer identification.
  char consumer_document[21];
  char consumer_name[31];
  char consumer_address[80];
  char lines[766];
  uint8_t lines_end;
  uint8_t item_position[4];
  uint8_t summer_pending[4];
  uint8_t report_argument[4];
  uint8_t cnf_kind[4];
  char value_text[14];
  uint8_t accumulated[8];  // u64, two implied decimals
  uint8_t document_kind;
  uint8_t day_state;
};
#pragma pack(pop)

static_assert(sizeof(Block) == 2355);
static_assert(offsetof(Block, description) == 424);
static_assert(offsetof(Block, unused) == 636);
static_assert(offsetof(Block, payment_count) == 653);
static_assert(offsetof(Block, linked_count) == 654);
static_assert(offsetof(Block, payments) == 655);
static_assert(offsetof(Block, item_code) == 1015);
static_assert(offsetof(Block, item_description) == 1030);
static_assert(offsetof(Block, item_quantity) == 1264);
static_assert(offsetof(Block, item_unit) == 1272);
static_assert(offsetof(Block, item_price) == 1276);
static_assert(offsetof(Block, item_tax) == 1290);
static_assert(offsetof(Block, pay_form) == 1294);
static_assert(offsetof(Block, pay_value) == 1298);
static_assert(offsetof(Block, pay_text1) == 1312);
static_assert(offsetof(Block, pay_text2) == 1364);
static_assert(offsetof(Block, consumer_document) == 1416);
static_assert(offsetof(Block, consumer_name) == 1437);
static_assert(offsetof(Block, consumer_address) == 1468);
static_assert(offsetof(Block, lines) == 1548);
static_assert(offsetof(Block, lines_end) == 2314);
static_assert(offsetof(Block, item_position) == 2315);
static_assert(offsetof(Block, summer_pending) == 2319);
static_assert(offsetof(Block, report_argument) == 2323);
static_assert(offsetof(Block, cnf_kind) == 2327);
static_assert(offsetof(Block, value_text) == 2331);
static_assert(offsetof(Block, accumulated) == 2345);
static_assert(offsetof(Block, document_kind) == 2353);
static_assert(offsetof(Block, day_state) == 2354);

// Document kinds and day sub-states.
inline constexpr uint8_t kKindNone = 0;
inline constexpr uint8_t kKindReport = 1;
inline constexpr uint8_t kKindNonFiscal = 2;
inline constexpr uint8_t kKindLinked = 4;
inline constexpr uint8_t kKindFiscal = 8;
inline constexpr uint8_t kDayOpen = 16;
inline constexpr uint8_t kDayClosed = 32;

Block& block();
// Sets the changed bit of the block's descriptor (every change does).
void mark_changed();

// The unaligned numbers of the block (a write marks it changed).
using vorn::drv::get_i32;
using vorn::drv::get_u64;
using vorn::drv::put_i32;
using vorn::drv::put_u64;

// A text field as far as its first NUL, never past the field.
template <std::size_t N>
std::string field_text(const char (&f)[N]) {
  return std::string(f, strnlen(f, N));
}

// The restored values read within their ranges (anything else is none).
inline int payment_count() { return block().payment_count > 20 ? 20 : block().payment_count; }
inline int linked_count() { return block().linked_count > 20 ? 20 : block().linked_count; }
inline uint8_t document_kind() {
  const uint8_t k = block().document_kind;
  return k == 1 || k == 2 || k == 4 || k == 8 ? k : kKindNone;
}
inline uint8_t day_state() {
  const uint8_t d = block().day_state;
  return d == kDayOpen || d == kDayClosed ? d : 0;
}
inline int32_t summer_pending() {
  const int32_t v = get_i32(block().summer_pending);
  return v >= 0 && v <= 2 ? v : 0;
}

}  // namespace fped
