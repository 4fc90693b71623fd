// The persistent block the host saves and restores (3967 bytes, a stored
// format): one packed record, read and written in place. The block comes
// back from a file, so every reader of it stays within its fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"

namespace fpbd {

#pragma pack(push, 1)
struct PaymentEntry {
  uint8_t form_index[4];  // 32-bit, as the host gave it (1-based)
  char name[17];
  char amount[15];
  char coo[10];
};
static_assert(sizeof(PaymentEntry) == 46);

struct Block {
  char publicity[8][50];
  char description[4][50];
  char payment_name[17];
  uint8_t payment_sum[8];  // unsigned 64-bit, little-endian
  uint8_t payment_count;
  PaymentEntry payments[50];
  // Saved arguments of the last item registration.
  char item_code[18];
  char item_description[201];
  char item_quantity[8];
  char item_unit[4];
  char item_price[15];
  char item_tax[4];
  // Saved arguments of the last payment.
  uint8_t pay_form_index[4];
  char pay_amount[15];
  char pay_text1[49];
  char pay_text2[49];
  // Consumer identification.
  char consumer_document[21];
  char consumer_name[31];
  char consumer_address[80];
  char pending_lines[513];
  uint8_t item_position[4];
  uint8_t report_index[4];
  uint8_t cnf_index[4];
  char value_text[15];
  uint8_t document_kind;
  uint8_t day_mark;
};
#pragma pack(pop)

static_assert(sizeof(Block) == 3967);
static_assert(offsetof(Block, description) == 400);
static_assert(offsetof(Block, payment_name) == 600);
static_assert(offsetof(Block, payment_sum) == 617);
static_assert(offsetof(Block, payment_count) == 625);
static_assert(offsetof(Block, payments) == 626);
static_assert(offsetof(Block, item_code) == 2926);
static_assert(offsetof(Block, pay_form_index) == 3176);
static_assert(offsetof(Block, consumer_document) == 3293);
static_assert(offsetof(Block, pending_lines) == 3425);
static_assert(offsetof(Block, item_position) == 3938);
static_assert(offsetof(Block, report_index) == 3942);
static_assert(offsetof(Block, cnf_index) == 3946);
static_assert(offsetof(Block, value_text) == 3950);
static_assert(offsetof(Block, document_kind) == 3965);
static_assert(offsetof(Block, day_mark) == 3966);

// Document kinds and day marks.
inline constexpr uint8_t kKindNone = 0;
inline constexpr uint8_t kKindReport = 1;
inline constexpr uint8_t kKindNonFiscal = 2;
inline constexpr uint8_t kKindLinked = 4;
inline constexpr uint8_t kKindFiscal = 8;
inline constexpr uint8_t kDayInUse = 16;
inline constexpr uint8_t kDayClosed = 32;

Block& block();
// Sets the changed bit of the block's descriptor (every change does).
void mark_changed();

// The unaligned numbers of the block (a write marks it changed).
using vorn::drv::get_i32;
using vorn::drv::get_u64;
using vorn::drv::put_i32;
using vorn::drv::put_u64;
// A restored count above the table's 50 reads as 50.
inline int payment_count() { return block().payment_count > 50 ? 50 : block().payment_count; }

}  // namespace fpbd
