/*
 * Keeps the fiscal memory file: a header, two counters and a list of events, at fixed offsets.
 * Blank bytes are 0xFF, and the code uses this to find the free event slots and to tell whether a
 * serial number was recorded. Reads and writes go through fiscal_read and fiscal_write, which turn
 * store failures into kFiscalMemoryError. The counters advance by clearing one bit at a time, and
 * events are placed in the first free slot found.
 */
#include "fpemu/fiscal.hpp"

#include <cstring>

#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/store.hpp"

namespace fpemu {

std::array<uint8_t, kHeaderSize> fiscal_header(const uint8_t* serial) {
  std::array<uint8_t, kHeaderSize> h;
  h.fill(0xFF);
  if (serial) std::memcpy(h.data(), serial, 4);
  std::memcpy(h.data() + 4, kFormatMark, 4);
  // The words are stored low byte first from byte 9. Byte 8 stays 0xFF and header_check does not
  // look at it.
  for (std::size_t i = 0; i < kGeometryWords.size(); ++i) {
    h[9 + 2 * i] = static_cast<uint8_t>(kGeometryWords[i]);
    h[10 + 2 * i] = static_cast<uint8_t>(kGeometryWords[i] >> 8);
  }
  return h;
}

int fiscal_read(std::size_t offset, void* bytes, std::size_t n) {
  return store.read_at(kFiscalMemoryFile, offset, bytes, n) == 0 ? kDone : kFiscalMemoryError;
}

// Reads the bytes back and compares them, so kDone means the file returned what was written. The
// buffer limits one write to kReductionSize bytes.
int fiscal_write(std::size_t offset, const void* bytes, std::size_t n) {
  uint8_t back[kReductionSize];
  if (n > sizeof back) return kFiscalMemoryError;
  if (store.write_at(kFiscalMemoryFile, offset, bytes, n) != 0) return kFiscalMemoryError;
  if (store.read_at(kFiscalMemoryFile, offset, back, n) != 0) return kFiscalMemoryError;
  return std::memcmp(back, bytes, n) == 0 ? kDone : kFiscalMemoryError;
}

// Returns 0 when the header cannot be read or does not match, 2 when it matches but the serial is
// still blank, and 3 when a serial is recorded.
int header_check() {
  uint8_t h[kHeaderSize];
  if (fiscal_read(kHeaderOffset, h, sizeof h) != kDone) return 0;
  const auto expected = fiscal_header(nullptr);
  // the mark and the descriptor; the byte between them and the rest are free
  if (std::memcmp(h + 4, expected.data() + 4, 4) != 0) return 0;
  if (std::memcmp(h + 9, expected.data() + 9, 2 * kGeometryWords.size()) != 0) return 0;
  const uint8_t blank[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return std::memcmp(h, blank, 4) == 0 ? 2 : 3;
}

namespace {
std::size_t counter_offset(Counter c) { return c == Counter::kCro ? kCroOffset : kCrzOffset; }
}  // namespace

// The count is the number of zero bits before the first set bit of the area. Bytes 00 1F give 8 +
// 3 = 11.
int counter_read(Counter c, int* count) {
  uint8_t area[kCounterBytes];
  if (fiscal_read(counter_offset(c), area, sizeof area) != kDone) return kFiscalMemoryError;
  int n = 0;
  for (uint8_t b : area) {
    if (b == 0) {
      n += 8;
      continue;
    }
    for (int bit = 7; bit >= 0 && !(b & (1u << bit)); --bit) ++n;
    break;
  }
  *count = n > kCounterMax ? kCounterMax : n;
  return kDone;
}

int counter_increment(Counter c) {
  int count = 0;
  if (const int r = counter_read(c, &count); r != kDone) return r;
  if (count >= kCounterMax) return kNoRoom;
  // Shifting right clears the top set bit. From a count of 11, byte 1 goes from 1F to 0F and the
  // count becomes 12.
  const std::size_t at = counter_offset(c) + static_cast<std::size_t>(count / 8);
  uint8_t b;
  if (fiscal_read(at, &b, 1) != kDone) return kFiscalMemoryError;
  // the byte's top set bit is the first set bit of the area
  b = static_cast<uint8_t>(b >> 1);
  return fiscal_write(at, &b, 1);
}

// The first byte must not be 0xFF, because event_append would take the stored record for an empty
// slot.
void make_event(const uint8_t* clock, int cro, int crz, uint8_t kind, uint8_t* event) {
  std::memset(event, 0, kEventSize);
  event[0] = clock[3];  // day
  event[1] = clock[2];  // month
  event[2] = clock[1];  // year
  event[3] = static_cast<uint8_t>(clock[4] | (clock[8] ? 0x40 : 0));
  event[4] = clock[5];
  bcd_store(static_cast<uint64_t>(cro), event + 5, 2);
  bcd_store(static_cast<uint64_t>(crz), event + 7, 2);
  event[9] = kind;
}

int event_append(const uint8_t* event, int crz, int* index) {
  // Starts at slot crz - 1 to skip the earlier ones: a CRZ of 5 starts at slot 4.
  int start = crz > 0 ? crz - 1 : 0;
  if (start >= kEventCount) start = kEventCount - 1;
  uint8_t first;
  if (fiscal_read(kEventOffset + kEventSize * static_cast<std::size_t>(start), &first, 1) != kDone)
    return kFiscalMemoryError;
  // If the starting slot is blank, earlier ones may be blank too, so the search begins again from
  // slot 0 to leave no gap.
  if (first == 0xFF) start = 0;
  for (int i = start; i < kEventCount; ++i) {
    uint8_t b;
    const std::size_t at = kEventOffset + kEventSize * static_cast<std::size_t>(i);
    if (fiscal_read(at, &b, 1) != kDone) return kFiscalMemoryError;
    if (b != 0xFF) continue;
    if (fiscal_write(at, event, kEventSize) != kDone) return kFiscalMemoryError;
    if (index) *index = i;
    return kDone;
  }
  return kNoRoom;
}

}  // namespace fpemu
