// Host values from outside converted into record fields: one instruction
// through CNVDELPH_converte_um and the same value through the readers. Each
// record and field is an allocation of its own size; bytes outside the
// field must stay as they were.
//   op, size, argument (4 bytes), offset, record size, type; the rest is
//   the value (text, number bytes, or a BCD object's bytes).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/recbridge.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int8_t kOps[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                           14, 20, 21, 22, 23, 24, 25, 26, 27, 40, 15, 30, -1};
constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 90, 6, -1};

// The bytes an instruction may change.
int64_t width_of(const HOSTINSTR& in) {
  switch (in.op) {
    case 1:
      return in.size + 1;
    case 3:
      return (6 * in.size + 7) / 8;
    case 6:
    case 13:
      return 6;
    case 27:
      return 3;
    default:
      return in.size;
  }
}

struct Value {
  alignas(8) unsigned char holder[24] = {};
  std::unique_ptr<char[]> text;
  std::unique_ptr<unsigned char[]> bcd;
  int32_t type = 0;
  const void* arg() const { return type == 90 ? static_cast<const void*>(text.get()) : holder; }
};

Value make_value(int32_t type, const std::string& bytes) {
  Value v;
  v.type = type;
  v.text = vorn::fuzz::exact_copy(bytes);
  switch (type) {
    case 0:
    case 4: {
      const char* p = bytes.empty() ? nullptr : v.text.get();  // empty input: a null text
      std::memcpy(v.holder + 8, &p, sizeof p);
      break;
    }
    case 5: {
      // One pointer (the class), precision, sign and places, 32 digit bytes.
      v.bcd.reset(new unsigned char[sizeof(void*) + 2 + 32]());
      std::memcpy(v.bcd.get() + sizeof(void*), bytes.data(),
                  std::min<size_t>(bytes.size(), 2 + 32));
      const unsigned char* p = bytes.empty() ? nullptr : v.bcd.get();
      std::memcpy(v.holder + 8, &p, sizeof p);
      break;
    }
    default:
      std::memcpy(v.holder + 8, bytes.data(), std::min<size_t>(bytes.size(), 16));
      break;
  }
  return v;
}

// A field of exactly n bytes (at least one allocation), filled with 0xEE.
struct Field {
  std::unique_ptr<unsigned char[]> p;
  size_t n;
  explicit Field(size_t size) : p(new unsigned char[size ? size : 1]), n(size) {
    std::memset(p.get(), 0xEE, size ? size : 1);
  }
  unsigned char* get() { return p.get(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  HOSTINSTR instr{};
  instr.op = kOps[in.byte() % sizeof kOps];
  instr.size = in.byte();
  const std::string a = in.take(4);
  for (size_t i = 0; i < a.size(); ++i)
    instr.argument |= static_cast<uint32_t>(static_cast<uint8_t>(a[i])) << (8 * i);
  instr.offset = static_cast<int8_t>(in.byte());
  const int32_t record_size = 1 + in.byte();
  const int32_t type = kTypes[in.byte() % (sizeof kTypes / sizeof kTypes[0])];
  const std::string bytes = in.rest();
  const Value v = make_value(type, bytes);

  Field rec(static_cast<size_t>(record_size));
  const int r = CNVDELPH_converte_um(&instr, v.arg(), type, rec.get(), record_size);
  check(r == 0 || r == 1);
  const int64_t lo = instr.offset, hi = lo + width_of(instr);
  for (int64_t i = 0; i < record_size; ++i) {
    if (i < lo || i >= hi) check(rec.get()[i] == 0xEE);
  }
  if (lo < 0 || hi > record_size) {
    for (int64_t i = 0; i < record_size; ++i) check(rec.get()[i] == 0xEE);
  }
  // The same value through a table of one entry.
  const HOSTTAB tab{7, instr};
  Field rec2(static_cast<size_t>(record_size));
  check(CNVDELPH_trata_tabela(&tab, 1, instr.argument & 1, 7, v.arg(), type, rec2.get(),
                              record_size) == r);
  check(std::memcmp(rec.get(), rec2.get(), static_cast<size_t>(record_size)) == 0);

  // The readers into fields of exactly their size.
  const int32_t n = instr.size;
  const int32_t arg = static_cast<int32_t>(instr.argument);
  {
    Field f(static_cast<size_t>(n));
    RECBRIDGE_pegou_binario(f.get(), n, arg % 64, v.arg(), type);
    Field g(static_cast<size_t>(n) + 1), h(static_cast<size_t>(n));
    RECBRIDGE_pegou_string(reinterpret_cast<char*>(g.get()), n, 0, v.arg(), type);
    RECBRIDGE_pegou_string(reinterpret_cast<char*>(h.get()), n, 1, v.arg(), type);
    Field c(static_cast<size_t>((6 * n + 7) / 8));
    RECBRIDGE_pegou_compacto(c.get(), n, v.arg(), type);
    Field b(static_cast<size_t>(n));
    RECBRIDGE_pegou_sequencia_de_bits(b.get(), n, arg & 0xFFFF, (arg >> 16) & 0xFF, v.arg(), type);
    Field k(static_cast<size_t>(n));
    RECBRIDGE_pegou_codalfa(k.get(), n, arg, v.arg(), type);
    Field s(static_cast<size_t>(n));
    RECBRIDGE_pegou_base64(s.get(), n, v.arg(), type);
  }
  MONEYVAL m;
  MONEYVAL4 m4;
  RECBRIDGE_pegou_valor(&m, v.arg(), type);
  RECBRIDGE_pegou_val4casas(&m4, v.arg(), type);
  int d = 0, mo = 0, y = 0;
  RECBRIDGE_pegou_data(&d, &mo, &y, v.arg(), type);
  RECBRIDGE_pegou_horario(&d, &mo, &y, v.arg(), type);
  RECBRIDGE_transferiu_binario(rec.get(), record_size,
                               reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<int32_t>(bytes.size()));
  return 0;
}
