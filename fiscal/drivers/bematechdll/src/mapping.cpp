// One vendor return value to one result of the contract: the status bit
// table, the return-code table and the extended-status table, and the
// session close after a line failure.
#include <algorithm>
#include <iterator>

#include "driver.hpp"
#include "vorn/ecfif.h"

namespace fpbd {

namespace {

// Turns the vendor's return value into one result by asking the printer's status and searching
// three tables in an order that depends on the group. mapeia_retorno_bematech runs the steps:
// clear successes and line failures are settled first, then the status call's own answer and
// acknowledgement, then the tables. The shared State receives the last result and the extended
// code, and its session is closed where the line failed. The search functions return -1 for "not
// listed", because 0 is a real result.
struct StatusBit {
  uint8_t byte;  // 1 ST1, 2 ST2
  uint8_t mask;
  uint8_t result;
};
// The first match wins, so order is priority: ST1 before ST2, high bit before low. With ST1 at
// 0x22 both 0x20 and 0x02 are set, and the result is 18, not 1.
constexpr StatusBit kStatusBits[16] = {
    {1, 0x80, 11}, {1, 0x40, 11}, {1, 0x20, 18}, {1, 0x10, 12}, {1, 0x08, 2},  {1, 0x04, 15},
    {1, 0x02, 1},  {1, 0x01, 2},  {2, 0x80, 2},  {2, 0x40, 5},  {2, 0x20, 20}, {2, 0x10, 4},
    {2, 0x08, 19}, {2, 0x04, 1},  {2, 0x02, 4},  {2, 0x01, 1},
};

struct ReturnCode {
  int32_t ret;
  int result;
};
constexpr ReturnCode kReturnCodes[8] = {{1, 0},  {0, 40},  {-1, 1},  {-2, 2},
                                        {-4, 2}, {-5, 40}, {-8, 42}, {-27, 1}};

}  // namespace

// Must stay in ascending order of code without duplicates, since extended_result searches it by
// halves. A new row also changes the count in the static_assert below.
const Extended kExtended[] = {
    {0, 0},    {1, 2},    {2, 1},    {3, 2},    {4, 2},    {5, 19},   {6, 19},   {7, 1},
    {8, 1},    {10, 12},  {11, 11},  {12, 12},  {13, 39},  {14, 4},   {15, 2},   {16, 3},
    {18, 1},   {19, 19},  {20, 28},  {21, 3},   {22, 3},   {24, 2},   {27, 0},   {31, 0},
    {33, 0},   {34, 4},   {36, 3},   {37, 2},   {40, 19},  {41, 4},   {42, 1},   {43, 9},
    {44, 14},  {45, 4},   {46, 6},   {47, 5},   {48, 1},   {49, 14},  {50, 20},  {51, 5},
    {52, 2},   {53, 2},   {54, 2},   {55, 2},   {58, 18},  {60, 17},  {61, 10},  {63, 1},
    {65, 4},   {66, 16},  {67, 4},   {69, 3},   {71, 3},   {72, 5},   {73, 10},  {74, 10},
    {75, 18},  {76, 5},   {77, 5},   {82, 1},   {83, 2},   {84, 2},   {85, 2},   {91, 3},
    {94, 1},   {95, 1},   {96, 1},   {97, 2},   {98, 2},   {100, 2},  {101, 1},  {102, 2},
    {103, 2},  {105, 2},  {106, 4},  {107, 4},  {108, 3},  {110, 7},  {112, 18}, {113, 2},
    {116, 2},  {117, 2},  {118, 3},  {119, 3},  {123, 10}, {124, 9},  {127, 21}, {128, 27},
    {129, 2},  {130, 21}, {131, 21}, {132, 21}, {133, 21}, {134, 21}, {135, 21}, {136, 21},
    {137, 21}, {138, 21}, {139, 21}, {140, 13}, {141, 2},  {144, 1},  {148, 3},  {149, 4},
    {150, 4},  {151, 4},  {156, 1},  {170, 0},  {177, 2},  {178, 2},  {179, 2},  {180, 2},
    {189, 2},  {191, 27}, {196, 40},
};
const int kExtendedCount = static_cast<int>(std::size(kExtended));
static_assert(std::size(kExtended) == 115);

int extended_result(int code) {
  const Extended* end = kExtended + kExtendedCount;
  // Finds the first row whose code is not below the one asked for. Code 9 lands on the row of 10,
  // which is not equal, and gives -1; code 5 gives 19.
  const Extended* at = std::lower_bound(
      kExtended, end, code, [](const Extended& e, int c) { return static_cast<int>(e.code) < c; });
  return at != end && at->code == code ? at->result : -1;
}

namespace {

int status_bits(int st1, int st2) {
  for (const StatusBit& b : kStatusBits)
    if (((b.byte == 1 ? st1 : st2) & b.mask) != 0) return b.result;
  return -1;
}

int return_code(int32_t ret) {
  for (const ReturnCode& r : kReturnCodes)
    if (r.ret == ret) return r.result;
  return -1;
}

// Binds and calls the status function of the group.
int status_call(int slot, int32_t* own, int32_t* ack, int32_t* st1, int32_t* st2, int32_t* st3) {
  // This call has no third status, so st3 keeps the 0 the caller gave it.
  if (slot == slot::RetornoImpressora) return chama_vendor(slot, own, ack, st1, st2);
  return chama_vendor(slot, own, ack, st1, st2, st3);
}

}  // namespace

void fecha_sessao_por_falha() {
  // The protocol is ended only for an open session, so a repeated call merely leaves the flag at
  // 0.
  if (st().session) {
    ECFIF_fim_protocolo();
    retardo(5);
  }
  st().session = 0;
}

int mapeia_retorno_bematech(int32_t ret, const char* name) {
  log(kLogVendor, "%s()=%d(*).", or_null(name), ret);
  State& s = st();
  // Set before the status call, so an early return leaves 177 as the last result. Unless something
  // changes it on the way, a case that no table knows ends as 1000 + 177 = 1177.
  s.last_result = 177;
  s.extended_now = false;
  const bool plain = plain_group();
  int result = -1;
  bool logged = false;

  // A plain group's 1 is success without asking the status. In the other groups even a 1 goes on
  // to the status call, while a 0 means a lost line.
  if (plain && ret == 1) {
    result = 0;
  } else if (!plain && ret == 0) {
    fecha_sessao_por_falha();
    result = 41;
  } else {
    const int slot = variante(Op::RetornoStatus);
    int32_t own = 0, ack = 0, st1 = 0, st2 = 0, st3 = 0;
    if (const int rc = status_call(slot, &own, &ack, &st1, &st2, &st3)) {
      log(kLogVendor, "err=%d", rc);
      return rc;
    }
    // Only the low 16 bits are compared: an ack of 0x10006 reads as 6.
    ack &= 0xFFFF;
    st1 &= 0xFFFF;
    st2 &= 0xFFFF;
    st3 &= 0xFFFF;
    if (own == -8) {
      result = 42;
    } else if (own == 0) {
      fecha_sessao_por_falha();
      result = 40;
    } else if (own != 1) {
      result = 34;
    } else if (!plain && ack == 21) {
      // 21 is the ASCII NAK: the printer answered and refused, so the session stays open. Anything
      // but that or 6, the ACK, counts as a line failure and closes it.
      result = 36;
    } else if (!plain && ack != 6) {
      fecha_sessao_por_falha();
      result = 43;
    } else {
      if (!plain) {
        // The extended status speaks first outside the plain group. A listed code is also kept in
        // the state, even when its result is 0.
        if (const int r = extended_result(st3); r >= 0) {
          s.last_extended = st3;
          s.extended_now = true;
          result = r;
          log(kLogVendor, "err=%d:%d[status:%d]", ret, result, st3);
          logged = true;
        }
      }
      if (result < 0 && plain) {
        if (const int r = status_bits(st1, st2); r >= 0) {
          result = r;
          log(kLogVendor, "err=%d:%d[status:%02X,%02X]", ret, result, st1, st2);
          logged = true;
        }
      }
      if (result < 0) {
        // The order matters: for ret -1 with ST1 at 0x40, a plain group has already taken 11 from
        // the bits, while the others, with an unlisted st3, take 1 from here and never reach the
        // bits.
        if (const int r = return_code(ret); r >= 0) {
          result = r;
          if (r == 40) fecha_sessao_por_falha();
        }
      }
      if (result < 0 && !plain) {
        if (const int r = status_bits(st1, st2); r >= 0) {
          result = r;
          log(kLogVendor, "err=%d:%d[status:%02X,%02X]", ret, result, st1, st2);
          logged = true;
        }
      }
      if (result < 0) result = 1000 + s.last_result;
    }
  }
  if (!logged) log(kLogVendor, "err=%d:%d", ret, result);
  s.last_result = result;
  return result;
}

}  // namespace fpbd
