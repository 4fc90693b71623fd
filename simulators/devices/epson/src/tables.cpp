// The simulator's transcription of the printer's reply tables: the data
// size of each reply with a size of its own, the record layout of the
// replies the host reads by offset, and the return codes the printer sends.
// What each row stands for is in NOTES.md.
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/sim/epson.hpp"

namespace vorn::sim::epson {

namespace {

struct Size {
  int command, bytes;
};
const Size kSizes[] = {
    {0x0402, 129},  {0x0507, 277},  {0x0513, 1},    {0x0542, 342},  {0x0561, 10},   {0x0581, 4},
    {0x0724, 80},   {0x080A, 67},   {0x0906, 279},  {0x0907, 74},   {0x090A, 26},   {0x090B, 165},
    {0x090D, 2000}, {0x090E, 2007}, {0x0910, 2000}, {0x0940, 2005}, {0x0942, 2005},
};

// Widths and kinds of the data fields, as "width kind" words.
struct Record {
  int command;
  const char* columns;
};
const Record kRecords[] = {
    {0x0402, "20T 20T 20T 20T 20T 15J 3N 3N 8N"},
    {0x0502, "8N 6N"},
    {0x0507, "40T 40T 40T 40T 40T 20T 20T 20T 3N 4T 8N 2N"},
    {0x050D, "15T 1N"},
    {0x0511, "1T"},
    {0x0585, "1N 1N"},
    {0x0586, "1N 1N"},
    {0x080A, "8N 6N 8N 6N 6N 6N 6N 6N 6N 6N 1T 1T 1T"},
    {0x0810, "1N"},
    {0x0901, "2N"},
    {0x0902, "15T 13N 13N 1N"},
    {0x0906, "18N 14N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N 13N"},
    {0x0907, "6N 6N 6N 6N 4N 4N 6N 6N 4N 6N 4N 4N 6N 6N"},
    {0x0908, "2N 10N 10N 13N"},
    {0x090A, "3N 3N 1T 1T 1T 1T 1T 1T 1T 3N 3N 1T 1T 1T 1T 3N"},
    {0x090B, "10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 10N 1T 4N"},
    {0x0A03, "14N"},
    {0x0A05, "13N 13N"},
    {0x0A0A, "6N 14N 13N 3N 3N 3N 2N 2N 2N 2N 2N"},
    {0x0E1A, "13N 13N"},
};

// Return codes, as first-last ranges.
const int kCodes[][2] = {
    {0x0000, 0x0000}, {0x0001, 0x0003}, {0x0101, 0x0102}, {0x0106, 0x0108}, {0x0201, 0x0217},
    {0x0301, 0x0307}, {0x0501, 0x0503}, {0x0505, 0x0505}, {0x0508, 0x0509}, {0x050C, 0x0510},
    {0x0513, 0x0514}, {0x0516, 0x0522}, {0x0601, 0x0609}, {0x0701, 0x0704}, {0x0801, 0x0805},
    {0x0808, 0x0808}, {0x080A, 0x080F}, {0x0901, 0x0917}, {0x0A01, 0x0A09}, {0x0A0A, 0x0A0A},
    {0x0A0B, 0x0A0C}, {0x0A0E, 0x0A29}, {0x0A2A, 0x0A2B}, {0x0E01, 0x0E1E}, {0x3001, 0x3007},
    {0xFFFF, 0xFFFF},
};

struct Column {
  int width;
  char kind;
};

std::vector<Column> columns(int command) {
  std::vector<Column> out;
  for (const auto& r : kRecords) {
    if (r.command != command) continue;
    const char* p = r.columns;
    while (*p) {
      char* end = nullptr;
      const long w = std::strtol(p, &end, 10);
      out.push_back({static_cast<int>(w), *end});
      p = end + 1;
      while (*p == ' ') ++p;
    }
  }
  return out;
}

}  // namespace

int reply_data_size(int command) {
  for (const auto& s : kSizes) {
    if (s.command == command) return s.bytes;
  }
  return -1;
}

std::vector<int> layout_widths(int command) {
  std::vector<int> out;
  for (const auto& c : columns(command)) out.push_back(c.width);
  return out;
}

std::vector<std::string> default_data(int command) {
  std::vector<std::string> out;
  if (command == 0x0542) {
    // Three rates: code, rate, total.
    for (int k = 0; k < 3; ++k) {
      out.push_back("T" + std::to_string(k + 1));
      out.push_back(std::to_string(1200 + 500 * k));
      out.push_back(std::to_string(1000 * (k + 1)));
    }
    return out;
  }
  if (command == 0x0940 || command == 0x0942) return {"1", "5", "ABCDE"};
  int k = 0;
  for (const auto& c : columns(command)) {
    std::string v;
    // Shorter than the record where the kind pads, so padding shows.
    const int n = c.width > 1 ? c.width - 1 : c.width;
    for (int i = 0; i < n; ++i)
      v.push_back(c.kind == 'N' ? static_cast<char>('1' + (k + i) % 9)
                                : static_cast<char>('A' + (k + i) % 26));
    out.push_back(v);
    ++k;
  }
  return out;
}

std::vector<int> return_codes() {
  std::vector<int> out;
  for (const auto& r : kCodes) {
    for (int c = r[0]; c <= r[1]; ++c) out.push_back(c);
  }
  return out;
}

}  // namespace vorn::sim::epson
