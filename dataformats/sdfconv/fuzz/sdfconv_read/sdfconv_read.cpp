// Lines from outside read by a table of every op (and undefined ones),
// the record then written back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/sdfconv.h"

namespace {

// Entries point into tmpl and the strings of the same object, so a copy would still carry the
// addresses of the original: build it in place and leave the strings unchanged.
struct Layout {
  alignas(8) unsigned char tmpl[4096] = {};
  std::vector<SDFINSTR> table;
  std::string constant = std::string(40, 'C');
  std::string long_constant = std::string(1100, 'L');
  Layout() {
    struct Row {
      int op, w;
    };
    static const Row kRows[] = {
        {2, 3},   {3, 3},   {4, 6},   {5, 5},   {6, 11},  {7, 10},  {10, 20}, {11, 0},
        {14, 12}, {15, 14}, {16, 3},  {19, 10}, {22, 17}, {23, 20}, {24, 2},  {25, 2},
        {26, 3},  {27, 4},  {27, 6},  {27, 8},  {27, 10}, {28, 4},  {28, 6},  {28, 8},
        {28, 3},  {29, 4},  {29, 6},  {29, 5},  {30, 4},  {30, 6},  {31, 38}, {38, 21},
        {39, 19}, {43, 3},  {57, 20}, {46, 21}, {55, 42}, {56, 10}, {58, 8},  {59, 8},
        {60, 8},  {61, 50}, {62, 60}, {1, 3},   {8, 2},   {63, 4},  {-1, 2},  {11, 0}};
    size_t offset = 0;
    int constants = 0;
    for (const Row& r : kRows) {
      SDFINSTR e{};
      e.op = static_cast<int8_t>(r.op);
      e.largura = static_cast<uint8_t>(r.w);
      if (r.op == 11 || r.op == 26) {
        e.endereco = (constants++ == 0 ? constant : long_constant).c_str();
        if (r.op == 26) e.endereco = constant.c_str();
      } else {
        e.endereco = tmpl + offset;
        // A slot is wider than w because op 56 stores 3 bytes per unit of width and op 10 a NUL
        // after its w characters; at width 10 a slot is 38 bytes. The slots of this table take
        // 1953 bytes, within the 4096 of tmpl and of the record.
        offset += 3 * static_cast<size_t>(r.w) + 8;
      }
      table.push_back(e);
    }
    table.push_back(SDFINSTR{0, 1, {0, 0}, nullptr});
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Layout layout;
  auto line = vorn::fuzz::exact_copy(std::string(reinterpret_cast<const char*>(data), size));
  alignas(8) unsigned char rec[4096] = {};
  SDFCONV_le(rec, line.get(), layout.table.data(), layout.tmpl);
  std::vector<char> out(4096);
  SDFCONV_escreve(rec, out.data(), static_cast<int32_t>(out.size()), layout.table.data(),
                  layout.tmpl);
  // At most 63 bytes here, so the line is cut within its first eight fields; with size 0 the call
  // answers 1 and leaves the buffer alone.
  SDFCONV_escreve(rec, out.data(), static_cast<int32_t>(size % 64), layout.table.data(),
                  layout.tmpl);
  return 0;
}
