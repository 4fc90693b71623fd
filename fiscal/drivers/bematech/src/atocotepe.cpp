// The Ato COTEPE 17/04 records: the work area that caches the printer's
// identification lives in the host's context; each call writes one record
// type's lines into a fresh file.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "session.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/locale.hpp"

namespace fpbm {
namespace {

// Size in bytes of the area that ctx->area points to. The fields below lie end to end by fixed
// offset, so widening one means moving all that follow: the 30 names of 19 bytes at 189 end at
// 759, where their 30 values of 7 bytes start and run to 969.
constexpr int kWorkArea = 1589;

// Work-area layout.
constexpr int kFlags = 0;
// One bit per cached group, each set only after its whole group was read. If the brand read fails,
// the next call repeats that read but not the identification.
constexpr unsigned char kIdentityRead = 0x01, kBrandRead = 0x02;
constexpr int kSerial = 1;     // 20
constexpr int kZCount = 21;    // 4 digits
constexpr int kRestarts = 25;  // 4 digits
constexpr int kCoo = 29;       // 6 digits each from here
constexpr int kNonFiscal = 35;
constexpr int kP55 = 41, kP31 = 47, kP54 = 53, kP56 = 59;
constexpr int kGrandTotal = 65;    // 18 digits
constexpr int kRegistration = 83;  // 20
constexpr int kP58 = 103;          // 20
constexpr int kFirmware = 123;     // 6 digits
constexpr int kP16 = 129;          // 2
constexpr int kUser = 131;         // 4 digits
constexpr int kBrand = 135;        // 42: brand 15, model 20, type 7
constexpr int kModel = 150;
constexpr int kClock = 177;  // 12 digits DDMMYYhhmmss
constexpr int kP50Names = 189, kP50Values = 759, kP50Count = 30, kP50Name = 19;
constexpr int kP49Names = 969, kP49Values = 1289, kP49Count = 20, kP49Name = 16;
// The 20 names of 16 bytes come first in the answer: 20 * 16 = 320.
constexpr int kP49ValuesAt = 320;  // data offset of the values in the answer
static_assert(kP49Values + 7 * kP49Count <= kWorkArea);

// The record being written is the type's; a failed line stops it.
struct Failed {
  // Becomes the result of gera: a throw from any helper below ends in its catch.
  int code;
};

// A parameter read: any failure of the printer counts as 15.
void read_param(int p) {
  if (le_parametro(p) != 0) throw Failed{15};
}

// The first count data bytes of the last answer; a shorter one is a wrong
// answer.
const unsigned char* data_of(int count) {
  const unsigned char* d = reply_data(count);
  if (!d) throw Failed{kShortReply};
  return d;
}

// BCD data bytes of the last answer as digit characters.
void put_digits(unsigned char* area, int at, int bytes) {
  // Each byte gives two characters, high half first, so the field must be 2 * bytes wide: 0x12
  // 0x34 becomes "1234". No zero byte is added; readers pass the field's width to area_text.
  const unsigned char* d = data_of(bytes);
  for (int i = 0; i < bytes; ++i) {
    area[at + 2 * i] = static_cast<unsigned char>('0' + (d[i] >> 4));
    area[at + 2 * i + 1] = static_cast<unsigned char>('0' + (d[i] & 0x0F));
  }
}

void digits_of(unsigned char* area, int p, int at, int bytes) {
  read_param(p);
  put_digits(area, at, bytes);
}

// A 20-character parameter. With skip_blanks the leading blanks go and
// every other blank is left as a zero byte, so the text ends there.
void text_of(unsigned char* area, int p, int at, bool skip_blanks) {
  read_param(p);
  const int n = reply_data_length();
  // A longer text would run into the next field of the work area, so it is refused before anything
  // is copied.
  if (n > 20) throw Failed{12};
  const unsigned char* d = data_of(n);
  std::memset(area + at, 0, 20);
  int i = 0;
  if (skip_blanks) {
    while (i < n && d[i] == ' ') ++i;
  }
  // j advances over a skipped blank too, which leaves the zero from the memset in its place. With
  // skip_blanks, "  AB 12" is stored as "AB", a zero byte, "12", and area_text then returns "AB".
  // A text of the full 20 characters has no zero after it.
  for (int j = 0; i < n; ++i, ++j) {
    if (!(skip_blanks && d[i] == ' ')) area[at + j] = d[i];
  }
}

void read_identity(unsigned char* area) {
  const bool ext = ext_commands();
  if (ext) {
    text_of(area, 40, kSerial, true);
  } else {
    read_param(0);
    std::memset(area + kSerial, 0, 20);
    // Unlike text_of, the old command set's answer is cut to 20 bytes when longer, not refused.
    const int n = reply_data_length() < 20 ? reply_data_length() : 20;
    const unsigned char* d = data_of(n);
    int i = 0;
    while (i < n && d[i] == ' ') ++i;
    for (int j = 0; i < n; ++i, ++j) {
      if (d[i] != ' ') area[kSerial + j] = d[i];
    }
  }
  digits_of(area, 9, kZCount, 2);
  digits_of(area, 10, kRestarts, 2);
  digits_of(area, 6, kCoo, 3);
  digits_of(area, 7, kNonFiscal, 3);
  // The rest has no old-set counterpart.
  if (!ext) throw Failed{15};
  digits_of(area, 55, kP55, 3);
  digits_of(area, 31, kP31, 3);
  digits_of(area, 54, kP54, 3);
  digits_of(area, 56, kP56, 3);
  digits_of(area, 3, kGrandTotal, 9);
  text_of(area, 42, kRegistration, false);
  text_of(area, 58, kP58, true);
  digits_of(area, 41, kFirmware, 3);
  read_param(16);
  std::memcpy(area + kP16, data_of(2), 2);
  digits_of(area, 11, kUser, 2);
  // Set last, so a failure anywhere above leaves the bit clear and the next call reads the whole
  // identification again.
  area[kFlags] |= kIdentityRead;
}

void read_brand(unsigned char* area) {
  read_param(60);
  if (reply_data_length() != 42) throw Failed{12};
  std::memcpy(area + kBrand, data_of(42), 42);
  area[kFlags] |= kBrandRead;
}

// Names and values of a table parameter.
void read_table(unsigned char* area, int p, int names_at, int count, int name_bytes, int values_at,
                int values_from) {
  read_param(p);
  const int names = count * name_bytes;
  // One check covers both copies, whichever range ends later. Parameter 50 needs 570 + 7 * 30 =
  // 780 data bytes, parameter 49 needs 320 + 7 * 20 = 460.
  const unsigned char* d = data_of(std::max(names, values_from + 7 * count));
  std::memcpy(area + names_at, d, static_cast<std::size_t>(names));
  std::memcpy(area + values_at, d + values_from, static_cast<std::size_t>(7 * count));
}

// A work-area text: up to its first zero byte within n bytes.
std::string area_text(const unsigned char* area, int at, int n) {
  std::string s;
  for (int i = 0; i < n && area[at + i] != 0; ++i) s.push_back(static_cast<char>(area[at + i]));
  return s;
}

// The registration without its punctuation, at most 14 characters: "12.345.678/0001-95" gives
// "12345678000195". The field was stored with its blanks kept, so they are dropped here.
std::string registration(const unsigned char* area) {
  std::string s;
  for (int i = 0; i < 20 && s.size() < 14; ++i) {
    const char c = static_cast<char>(area[kRegistration + i]);
    if (c == '\0') break;
    if (c != ' ' && c != '.' && c != '/' && c != '-') s.push_back(c);
  }
  return s;
}

// One record line, built field by field.
class Line {
 public:
  // Puts the head shared by all record types: type, serial number, a blank and model, 3 + 20 + 1 +
  // 20 columns. Serial and model come from the work area, so read_identity and read_brand must
  // have succeeded first. The area is only pointed to and must outlive the line.
  explicit Line(const char* type, const unsigned char* area) : area_(area) {
    text(type, 3);
    text(area_text(area, kSerial, 20).c_str(), 20);
    blanks(1);
    text(area_text(area, kModel, 20).c_str(), 20);
  }
  void text(const char* t, int width) { put(t, 4, width); }
  void digits(const char* t, int width) { put(t, 7, width); }
  void digits(const std::string& t, int width) { put(t.c_str(), 7, width); }
  void area_digits(int at, int n) { digits(area_text(area_, at, n), n); }
  void blanks(int width) { put(nullptr, 4, width); }
  void zeros(int width) { put(nullptr, 7, width); }
  // Call once per line, since each call adds another newline.
  const std::string& finish() {
    line_.push_back('\n');
    return line_;
  }

 private:
  void put(const char* t, int flags, int width) {
    // Holds one field at a time, so a width must stay well under 64; the widest used here is 20.
    // The formatter moves the cursor, and the distance it moved is the length appended.
    char field[64];
    char* cursor = field;
    vorn::drv::poe_campo_formatado(&cursor, t, flags, width, 0);
    line_.append(field, static_cast<std::size_t>(cursor - field));
  }
  const unsigned char* area_;
  std::string line_;
};

void write_line(const char* file, const std::string& line) {
  // Lines are appended one at a time, so when a later one fails with 81 the earlier ones stay in
  // the file.
  if (vorn::drv::anexa_texto_a_arquivo(file, line.c_str()) != 0) throw Failed{81};
  // The size less one keeps the closing newline out of the log.
  log(kLogCotepe, "AtoCotepe[%.*s].", static_cast<int>(line.size() - 1), line.c_str());
}

std::string decimal(int v) {
  vorn::plat::CLocaleScope c;
  char t[16];
  std::snprintf(t, sizeof t, "%d", v);
  return t;
}

// Lines of one entry of parameter 50 (E17) or 49 (E18).
void write_table(const char* type, const char* file, const unsigned char* area, int names_at,
                 int count, int name_bytes, int values_at) {
  const std::string user = area_text(area, kUser, 4);
  int z = 0;
  for (char c : area_text(area, kZCount, 4)) z = z * 10 + (c - '0');
  // The number written is the one after the stored count, within four digits and never 0: 0041
  // gives 42, and 9999 wraps to 0 and becomes 1.
  z = (z + 1) % 10000;
  if (z == 0) z = 1;
  const std::string next_z = decimal(z);
  for (int i = 0; i < count; ++i) {
    Line l(type, area);
    // The user number is stored as four digits but its field takes the last two: "0012" gives
    // "12".
    l.digits(user.size() > 2 ? user.substr(user.size() - 2) : user, 2);
    l.digits(next_z, 6);
    l.text(area_text(area, names_at + name_bytes * i, name_bytes).c_str(), 15);
    std::string value;
    for (int k = 0; k < 7; ++k) {
      const unsigned char b = area[values_at + 7 * i + k];
      value.push_back(static_cast<char>('0' + (b >> 4)));
      value.push_back(static_cast<char>('0' + (b & 0x0F)));
    }
    // Seven BCD bytes make 14 digits and the field has 13, so the leading digit is dropped: 00 00
    // 00 00 01 23 45 gives "0000000012345".
    l.digits(value.substr(1), 13);
    write_line(file, l.finish());
  }
}

// The order must match kNames in record_of, which casts the index of the name found to this type.
// A new record needs its place in both and a higher loop bound.
enum class Record { kE06, kE07, kE08, kE10, kE11, kE17, kE18, kUnknown };

Record record_of(const char* type) {
  static const char* const kNames[] = {"E06", "E07", "E08", "E10", "E11", "E17", "E18"};
  for (int i = 0; i < 7; ++i) {
    if (type && std::strcmp(type, kNames[i]) == 0) return static_cast<Record>(i);
  }
  return Record::kUnknown;
}

int gera(ECFIF_atocotepe* ctx, const char* type, const char* file, int n) {
  if (!ctx || !file) return 2;
  // A context with a null area gets one here, so gera also works without a call to inicia. The
  // zeroed flag byte makes the reads below take place.
  if (!ctx->area) {
    if (MEMCAP_alocou(&ctx->area, kWorkArea) == 0) return 42;
    std::memset(ctx->area, 0, kWorkArea);
    ctx->tamanho = kWorkArea;
  }
  // A context whose area is smaller than the layout would be overrun.
  if (ctx->tamanho < kWorkArea) return 2;
  auto* area = static_cast<unsigned char*>(ctx->area);
  // The appends open the file a case-insensitive match finds: delete that
  // one. unlink, as on Windows, never takes a folder of that name.
  if (const std::string old = vorn::plat::fs::find_existing(file); !old.empty())
    ::unlink(old.c_str());
  // n goes only to this log line and has no effect on the record.
  log(kLogCotepe, "AtoCOTEPE gera(%s,%s,%d).", type ? type : "(null)", file, n);
  const Record rec = record_of(type);
  // The old file has been deleted by now, so an unknown or null type, like a printer failure
  // further down, leaves no earlier file behind.
  if (rec == Record::kUnknown) return 15;
  try {
    if (ensure_version() != 0) return 15;
    // Read once per work area: later calls with the same context reuse the cached identification,
    // counters and totals included, until the area is cleared or released.
    if (!(area[kFlags] & kIdentityRead)) read_identity(area);
    if (!(area[kFlags] & kBrandRead)) read_brand(area);
    const std::string reg = registration(area);
    Line l(type, area);
    switch (rec) {
      case Record::kE06:
        l.digits(reg, 14);
        l.blanks(8);
        l.blanks(6);
        l.text(area_text(area, kP16, 2).c_str(), 2);
        l.blanks(2);
        break;
      case Record::kE07: {
        const std::string v = area_text(area, kFirmware, 6);
        // The six firmware digits in pairs: "010203" gives "01.02.03". digits_of always fills all
        // six, so substr stays in range.
        std::string dotted = v.substr(0, 2) + "." + v.substr(2, 2) + "." + v.substr(4, 2);
        l.text(dotted.c_str(), 8);
        l.blanks(2);
        l.blanks(8);
        break;
      }
      case Record::kE08:
        l.digits(reg, 14);
        l.text(area_text(area, kP58, 20).c_str(), 20);
        break;
      case Record::kE10:
        l.area_digits(kP56, 6);
        l.blanks(8);
        l.zeros(6);
        l.zeros(6);
        l.digits(reg, 14);
        break;
      case Record::kE11: {
        // The clock is read again for every E11, while the counters and the grand total come from
        // the cached identification.
        read_param(23);
        put_digits(area, kClock, 6);
        l.digits("00" + area_text(area, kZCount, 4), 6);
        l.digits("00" + area_text(area, kRestarts, 4), 6);
        l.area_digits(kCoo, 6);
        l.area_digits(kNonFiscal, 6);
        l.area_digits(kP55, 6);
        l.zeros(6);
        l.area_digits(kP31, 6);
        l.area_digits(kP54, 6);
        l.zeros(6);
        l.area_digits(kP56, 6);
        l.area_digits(kGrandTotal, 18);
        const std::string c = area_text(area, kClock, 12);  // DDMMYYhhmmss
        // Turned into year, month, day and time with the century fixed at 20: "250324143005" gives
        // "20240325143005".
        l.digits("20" + c.substr(4, 2) + c.substr(2, 2) + c.substr(0, 2) + c.substr(6, 6), 14);
        break;
      }
      case Record::kE17:
        read_table(area, 50, kP50Names, kP50Count, kP50Name, kP50Values, kP50Count * kP50Name);
        write_table(type, file, area, kP50Names, kP50Count, kP50Name, kP50Values);
        // write_table has already built and written a line per entry, so the table records return
        // here and skip the single write after the switch.
        return 0;
      case Record::kE18:
        read_table(area, 49, kP49Names, kP49Count, kP49Name, kP49Values, kP49ValuesAt);
        write_table(type, file, area, kP49Names, kP49Count, kP49Name, kP49Values);
        return 0;
      case Record::kUnknown:
        return 15;
    }
    write_line(file, l.finish());
    return 0;
  } catch (const Failed& f) {
    return f.code;
  }
}

}  // namespace
}  // namespace fpbm

using namespace fpbm;

ECFIF_API int VR_STDCALL ECFIF_atocotepe_inicia(ECFIF_atocotepe* ctx, int n) {
  log(kLogCotepe, "AtoCOTEPE inicia(%d).", n);
  if (!ctx) return 2;
  ctx->tamanho = kWorkArea;
  if (MEMCAP_alocou(&ctx->area, kWorkArea) == 0) return 42;
  // Clearing the area also clears the flag byte, so the next gera reads the identification and the
  // brand from the printer again.
  std::memset(ctx->area, 0, kWorkArea);
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_gera(ECFIF_atocotepe* ctx, const char* tipo_registro,
                                              const char* arquivo, int n) {
  return guarded(15, [&] { return gera(ctx, tipo_registro, arquivo, n); });
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_termina(ECFIF_atocotepe* ctx) {
  log(kLogCotepe, "AtoCOTEPE termina.");
  // Releases what inicia or gera allocated. The helper's outcome does not change the answer, which
  // is 0.
  vorn::drv::libera_contexto_atocotepe(ctx);
  return 0;
}
