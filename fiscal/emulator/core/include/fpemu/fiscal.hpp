// The fiscal memory (file 6): 524288 bytes, 0xFF when new, only appended
// to. Counters are unary bit strings; reduction records are stored with
// every bit inverted.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace fpemu {

inline constexpr std::size_t kFiscalMemorySize = 524288;
inline constexpr std::size_t kHeaderOffset = 1024;
inline constexpr std::size_t kHeaderSize = 96;
inline constexpr std::size_t kParameterOffset = 1152;
inline constexpr std::size_t kOwnerOffset = 3712;
inline constexpr std::size_t kOwnerStride = 240;
inline constexpr std::size_t kOwnerRecordSize = 227;
inline constexpr int kOwnerSlots = 10;
inline constexpr std::size_t kCroOffset = 6112;
inline constexpr std::size_t kCrzOffset = 7376;
inline constexpr std::size_t kCounterBytes = 1250;
inline constexpr int kCounterMax = 9999;
inline constexpr std::size_t kEventOffset = 8640;
inline constexpr std::size_t kEventSize = 12;
inline constexpr int kEventCount = 7000;
inline constexpr std::size_t kReductionOffset = 92640;
inline constexpr std::size_t kReductionSize = 200;
inline constexpr int kReductionCount = 2158;

static_assert(kEventOffset + kEventSize * kEventCount == kReductionOffset);
static_assert(kReductionOffset + kReductionSize * kReductionCount <= kFiscalMemorySize);
static_assert(kOwnerOffset + kOwnerStride * kOwnerSlots <= kCroOffset);
static_assert(kCroOffset + kCounterBytes <= kCrzOffset &&
              kCrzOffset + kCounterBytes <= kEventOffset);

// The 23 little-endian words that describe the layout.
inline constexpr std::array<uint16_t, 23> kGeometryWords = {
    32768, 64,   8,   72, 160,  16,   10,   232, 150, 15,   10, 382,
    79,    9999, 461, 79, 9999, 5790, 2158, 200, 540, 7000, 12};
inline constexpr uint8_t kFormatMark[4] = {0x3A, 0x56, 0x65, 0xC3};

// The 96 header bytes: serial number (0xFF until recorded), the mark, one
// 0xFF byte, the descriptor, 41 further 0xFF bytes.
std::array<uint8_t, kHeaderSize> fiscal_header(const uint8_t* serial);

// Reads n bytes; 0, or 10 on a failed read.
int fiscal_read(std::size_t offset, void* bytes, std::size_t n);
// Writes n bytes and reads them back; 0, or 10 when either fails or they
// differ.
int fiscal_write(std::size_t offset, const void* bytes, std::size_t n);

// 0 not formatted (no file, wrong mark or descriptor), 2 formatted without
// serial number, 3 formatted with one.
int header_check();

enum class Counter { kCro, kCrz };
// The number of leading zero bits; 0, or 10 when the area cannot be read.
int counter_read(Counter c, int* count);
// Clears the first set bit; 5 at the maximum, 10 on a failure.
int counter_increment(Counter c);

// Event kinds.
inline constexpr uint8_t kEventRestart = 216;
inline constexpr uint8_t kEventOwner = 232;
inline constexpr uint8_t kEventCleared = 240;
// A reduction: 200 + the decimals of its amounts.
inline constexpr uint8_t kEventReductionFirst = 200;
inline constexpr uint8_t kEventReductionLast = 207;

// Fills a 12-byte event from a clock record (century, year, month, day,
// hour, minute, second, 0, summer flag), the counters (binary counts, kept
// as 4 BCD digits) and the kind.
void make_event(const uint8_t* clock, int cro, int crz, uint8_t kind, uint8_t* event);
// Writes the event into the first free record, searching from record
// CRZ - 1 (0 when that one is free); 0, 5 when all are used, 10 on a
// failure. `index`, when given, receives the record written.
int event_append(const uint8_t* event, int crz, int* index = nullptr);

}  // namespace fpemu
