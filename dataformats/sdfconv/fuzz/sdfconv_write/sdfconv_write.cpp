// A table and a record from outside written into buffers of every size,
// each the end of its own allocation; the line read back and written again.
//   byte 0: entry count (1-12), byte 1: the end entry's width, byte 2: bit 0
//   the far calls; then op and width per entry; the rest fills the record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/sdfconv.h"

namespace {

constexpr size_t kRoom = 800;  // a field's bytes: op 56 reads 3 x 255
constexpr size_t kMaxEntries = 12;
const char kConstant[] = "K1";

void check(bool ok) {
  if (!ok) std::abort();
}

struct Writer {
  std::vector<SDFINSTR> table;
  const unsigned char* tmpl;
  bool far;
  // Writes rec into a buffer of exactly `size` bytes; the text and result.
  int write(const unsigned char* rec, int32_t size, std::string* out) const {
    std::unique_ptr<char[]> buf(new char[static_cast<size_t>(size)]);
    std::memset(buf.get(), 0x7F, static_cast<size_t>(size));
    const int r = far ? sdffar_escreve(buf.get(), table.data(), size)
                      : SDFCONV_escreve(rec, buf.get(), size, table.data(), tmpl);
    if (size > 0) {
      const void* nul = std::memchr(buf.get(), 0, static_cast<size_t>(size));
      check(nul != nullptr);  // always ended within the buffer
      *out = buf.get();
    } else {
      check(r == 1);
      out->clear();
    }
    return r;
  }
  void read(unsigned char* rec, const std::string& line) const {
    auto text = vorn::fuzz::exact_copy(line);
    if (far) {
      sdffar_le(text.get(), table.data());
    } else {
      SDFCONV_le(rec, text.get(), table.data(), tmpl);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const size_t count = 1 + in.byte() % kMaxEntries;
  const uint8_t end = in.byte();
  const bool far = in.byte() & 1;
  const size_t bytes = kRoom * kMaxEntries;
  std::vector<unsigned char> tmpl(bytes), rec(bytes), rec2(bytes);
  Writer w{{}, tmpl.data(), far};
  unsigned char* base = far ? rec.data() : tmpl.data();
  for (size_t i = 0; i < count; ++i) {
    SDFINSTR e{};
    e.op = static_cast<int8_t>(in.byte() % 70 - 2);
    if (e.op == 0) e.op = 25;
    e.largura = in.byte();
    e.endereco =
        (e.op == 11 || e.op == 26) ? static_cast<const void*>(kConstant) : base + i * kRoom;
    w.table.push_back(e);
  }
  w.table.push_back(SDFINSTR{0, end, {0, 0}, nullptr});
  const std::string fill = in.rest();
  for (size_t i = 0; i < bytes && !fill.empty(); ++i)
    rec[i] = static_cast<unsigned char>(fill[i % fill.size()]);

  std::string full;
  check(w.write(rec.data(), 1 << 14, &full) == 0);
  if (end) check(full.size() >= 2 && full.compare(full.size() - 2, 2, "\r\n") == 0);
  // Sizes from 0 and around the line's length: a short buffer answers 1
  // with a prefix of the line; once the line fits it is the whole line.
  bool fitted = false;
  const int32_t top = static_cast<int32_t>(full.size()) + 6;
  // Every size up to 48 and in the last 12, a few between them.
  auto next = [top](int32_t s) {
    if (s < 48 || s + 12 >= top) return s + 1;
    return std::min(s + 1 + s / 8, top - 12);
  };
  for (int32_t s = 0; s <= top; s = next(s)) {
    std::string line;
    const int r = w.write(rec.data(), s, &line);
    check(r == 0 || r == 1);
    if (r == 0) {
      check(line == full);
      fitted = true;
    } else {
      check(!fitted);
      check(line.size() <= full.size() && full.compare(0, line.size(), line) == 0);
    }
  }
  check(fitted);
  // Each field alone, when its text is as long as what the reader takes
  // for it (undefined ops and some widths write nothing or a text of
  // another length, and the reader skips its own length): read back and
  // written again, twice, the second pass changes nothing.
  for (size_t i = 0; i < count; ++i) {
    const SDFINSTR& e = w.table[i];
    const size_t width = e.largura;
    const size_t takes = e.op == 11   ? std::strlen(kConstant)
                         : e.op == 26 ? std::strlen(kConstant) * width
                         : e.op == 56 ? 4 * width
                                      : width;
    Writer one{{e, SDFINSTR{0, 0, {0, 0}, nullptr}}, tmpl.data(), far};
    rec2 = rec;
    if (far && e.endereco != kConstant) one.table[0].endereco = rec2.data() + i * kRoom;
    std::string text, again, third;
    check(one.write(rec2.data(), 1 << 14, &text) == 0);
    if (text.size() != takes || takes > 1020) continue;
    one.read(rec2.data(), text);
    check(one.write(rec2.data(), 1 << 14, &again) == 0);
    one.read(rec2.data(), again);
    check(one.write(rec2.data(), 1 << 14, &third) == 0);
    check(third == again);
  }
  return 0;
}
