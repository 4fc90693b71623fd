// The Ato COTEPE 17/04 records: the host's context holds a work area laid
// out like the head of the information scratch block, so each printer
// record is read once per context; each call writes one record type's lines
// into a fresh file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"

namespace fpep {
namespace {

constexpr int kArea = 1102;

// Any failure while building a record answers 15.
struct Failed {};

struct Record {
  uint8_t flag;
  int offset;
  int (*read)(void*);
};
constexpr Record kIdentification{0x01, 1, le_bloco_versao};   // 0x0402, 129
constexpr Record kCounters{0x02, 130, le_bloco_contadores};   // 0x0907, 74
constexpr Record kTotals{0x04, 546, le_bloco_totais};         // 0x0906, 279
constexpr Record kRegistration{0x10, 825, le_bloco_usuario};  // 0x0507, 277
static_assert(825 + 277 <= kArea);

const unsigned char* garante(unsigned char* area, const Record& r) {
  if ((area[0] & r.flag) == 0) {
    if (r.read(area + r.offset) != 0) throw Failed{};
    area[0] = static_cast<uint8_t>(area[0] | r.flag);
  }
  return area + r.offset;
}
const unsigned char* garante_identificacao(unsigned char* a) { return garante(a, kIdentification); }
const unsigned char* garante_contadores(unsigned char* a) { return garante(a, kCounters); }
const unsigned char* garante_totalizadores(unsigned char* a) { return garante(a, kTotals); }
const unsigned char* garante_cadastro(unsigned char* a) { return garante(a, kRegistration); }

// A record field as a text: its bytes up to the first zero byte.
std::string bytes(const unsigned char* at, int count) {
  std::string s;
  for (int i = 0; i < count && at[i] != 0; ++i) s.push_back(static_cast<char>(at[i]));
  return s;
}

// The digits of the owner's tax number, its punctuation and blanks dropped.
std::string tax_number(unsigned char* area) {
  const unsigned char* reg = garante_cadastro(area);
  std::string s;
  for (int i = 0; i < 20 && reg[200 + i] != 0 && s.size() < 14; ++i) {
    const char c = static_cast<char>(reg[200 + i]);
    if (c != ' ' && c != '.' && c != '/' && c != '-') s.push_back(c);
  }
  return s;
}

// The reduction counter the next Z will carry, the stored record untouched.
std::string next_reduction(unsigned char* area) {
  const unsigned char* cnt = garante_contadores(area);
  long n = 0;
  for (int i = 0; i < 6 && cnt[6 + i] >= '0' && cnt[6 + i] <= '9'; ++i)
    n = n * 10 + (cnt[6 + i] - '0');
  n = (n + 1) % 1000000;
  if (n == 0) n = 1;
  char t[8];
  std::snprintf(t, sizeof t, "%06ld", n);
  return t;
}

// One record line, built field by field in a fixed area (two bytes spare
// for the line end).
class Line {
 public:
  Line(const char* type, unsigned char* area) : type_(type) {
    const unsigned char* id = garante_identificacao(area);
    text(type, 3);
    text(bytes(id, 20), 20);
    text(" ", 1);
    text(bytes(id + 60, 20), 20);
  }
  void text(const std::string& t, int width) { put(t.c_str(), 4, width); }
  void blanks(int width) { put("", 4, width); }
  void zeros(int width) { put("0", 7, width); }
  void write(const char* file) {
    if (vorn::drv::grava_registro_atocotepe(kLogCommands, type_, file, line_, cursor_) != 0)
      throw Failed{};
  }

 private:
  void put(const char* t, int flags, int width) {
    if (cursor_ - line_ + width + 2 > static_cast<long>(sizeof line_)) throw Failed{};
    vorn::drv::poe_campo_formatado(&cursor_, t, flags, width, 0);
  }
  const char* type_;
  char line_[256] = {};
  char* cursor_ = line_;
};

// The data of the last reply from offset 6, count bytes or a failure.
const unsigned char* reply_data(int count) {
  const Cells& c = cells();
  if (!c.buffer || c.used < 6 + count) throw Failed{};
  return c.buffer + 6;
}

void exec(int command, int extension) {
  if (FPEPSON_exec_argum(command, extension) != 0) throw Failed{};
}

// The entry lines of the non-fiscal totalizers (extension 1, E17) or the
// payment forms (0, E18), each from its 0x0902 record.
void entries(const char* type, const char* file, unsigned char* area, int extension) {
  exec(0x0901, extension);
  const int n = vorn::drv::bcd4_para_binario(static_cast<unsigned>(vorn::drv::le_bcd2(6)));
  for (int i = 1; i <= n; ++i) {
    Line l(type, area);
    const unsigned char* reg = garante_cadastro(area);
    const std::string next = next_reduction(area);
    if (inicia_comando(0x0902, extension) != 0 || adiciona_campo_2dig(i) != 0) throw Failed{};
    if (FPEPSON_exec(0x0902) != 0) throw Failed{};
    const unsigned char* d = reply_data(28);
    l.text(bytes(reg + 275, 2), 2);
    l.text(next, 6);
    l.text(bytes(d, 15), 15);
    l.text(bytes(d + 15, 13), 13);
    l.write(file);
  }
}

void build(const char* type, const char* file, unsigned char* area) {
  if (std::strcmp(type, "E17") == 0) return entries(type, file, area, 1);
  if (std::strcmp(type, "E18") == 0) {
    entries(type, file, area, 0);
    Line l(type, area);
    const unsigned char* reg = garante_cadastro(area);
    const std::string next = next_reduction(area);
    const unsigned char* tot = garante_totalizadores(area);
    l.text(bytes(reg + 275, 2), 2);
    l.text(next, 6);
    l.text("TROCO", 15);
    l.text(bytes(tot + 188, 13), 13);
    return l.write(file);
  }
  Line l(type, area);
  if (std::strcmp(type, "E05") == 0 || std::strcmp(type, "E06") == 0) {
    const bool e05 = type[2] == '5';
    l.text(tax_number(area), 14);
    l.blanks(8);
    l.blanks(6);
    const int count = e05 ? 10 : 4;
    exec(e05 ? 0x0561 : 0x0581, 0);
    l.text(bytes(reply_data(count), count), count);
  } else if (std::strcmp(type, "E07") == 0) {
    const unsigned char* id = garante_identificacao(area);
    l.text(bytes(id + 107, 8), 8);  // the last 8 of the firmware text
    l.blanks(2);
    l.text(bytes(id + 125, 4), 4);  // DDMMYYYY
    l.text(bytes(id + 123, 2), 2);
    l.text(bytes(id + 121, 2), 2);
  } else if (std::strcmp(type, "E08") == 0) {
    l.text(tax_number(area), 14);
    l.text(bytes(garante_identificacao(area) + 20, 20), 20);
  } else if (std::strcmp(type, "E10") == 0) {
    const unsigned char* cnt = garante_contadores(area);
    l.text(bytes(cnt + 48, 6), 6);
    l.blanks(8);
    l.zeros(6);
    l.zeros(6);
    l.text(tax_number(area), 14);
  } else if (std::strcmp(type, "E11") == 0) {
    const unsigned char* cnt = garante_contadores(area);
    const unsigned char* tot = garante_totalizadores(area);
    for (int field : {2, 3, 1, 4, 8}) l.text(bytes(cnt + 6 * (field - 1), 6), 6);
    l.zeros(6);
    l.zeros(6);
    l.text(bytes(cnt + 32, 6), 6);  // field 7
    l.zeros(6);
    l.text(bytes(cnt + 48, 6), 6);  // field 10
    l.text("0", 1);
    l.text(bytes(tot, 17), 17);
    exec(0x0502, 0);
    const unsigned char* c = reply_data(14);  // DDMMYYYY hhmmss
    l.text(bytes(c + 4, 4), 4);
    l.text(bytes(c + 2, 2), 2);
    l.text(bytes(c, 2), 2);
    l.text(bytes(c + 8, 6), 6);
  } else {
    throw Failed{};
  }
  l.write(file);
}

int gera(ECFIF_atocotepe* ctx, const char* type, const char* file, int option) {
  if (!ctx || !file) return 15;
  if (!ctx->area) {
    if (MEMCAP_alocou(&ctx->area, kArea) == 0) return 15;
    std::memset(ctx->area, 0, kArea);
    ctx->tamanho = kArea;
  }
  // An area smaller than the layout is not this driver's to grow.
  if (ctx->tamanho < kArea) return 15;
  // The appends open the file a case-insensitive match finds: delete that
  // one (unlink never takes a folder of that name).
  if (const std::string old = vorn::plat::fs::find_existing(file); !old.empty())
    ::unlink(old.c_str());
  log(kLogCommands, "atocotepe_gera(%s,%s,opc=%d).", vorn::drv::or_null(type), file, option);
  if (!type) return 15;
  try {
    build(type, file, static_cast<unsigned char*>(ctx->area));
    return 0;
  } catch (const Failed&) {
    return 15;
  }
}

}  // namespace
}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_atocotepe_inicia(ECFIF_atocotepe* ctx, int n) {
  return guarded(42, [&] {
    log(kLogCommands, "atocotepe_inicia(%d).", n);
    if (!ctx) return 2;
    ctx->tamanho = kArea;
    if (MEMCAP_alocou(&ctx->area, kArea) == 0) return 42;
    std::memset(ctx->area, 0, kArea);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_gera(ECFIF_atocotepe* ctx, const char* tipo_registro,
                                              const char* arquivo, int n) {
  return guarded(15, [&] { return gera(ctx, tipo_registro, arquivo, n); });
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_termina(ECFIF_atocotepe* ctx) {
  vorn::drv::libera_contexto_atocotepe(ctx);
  return 0;
}

}  // extern "C"
