// The fixed-width field writer and the BCD clock arithmetic, the latter
// checked against Python's datetime over month ends, leap days and years.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"

using vorn::drv::poe_campo_formatado;
using vorn::drv::soma_segundos_bcd;
using vorn::drv::subtrai_segundos_bcd;

namespace {

// Runs the writer on a buffer full of X and returns what lies between its start and the moved
// cursor. The text is taken by length, not up to a NUL, so a stray NUL inside a field shows as a
// mismatch. The cursor itself must rest on the closing NUL.
std::string field(const char* text, int flags, int width, int group, int* advanced = nullptr) {
  char buffer[512];
  std::memset(buffer, 'X', sizeof buffer);
  char* cursor = buffer;
  poe_campo_formatado(&cursor, text, flags, width, group);
  if (advanced) *advanced = static_cast<int>(cursor - buffer);
  EXPECT_EQ(*cursor, '\0');
  return std::string(buffer, static_cast<std::size_t>(cursor - buffer));
}

TEST(FieldWriter, Table) {
  const std::string fifty(50, 'a');
  struct Case {
    const char* text;
    int flags, width, group;
    std::string expected;
  };
  // The flags work as bits. 1 fills with zeros instead of blanks, 2 aligns to the right, and 4
  // fills the whole width whatever the group. Without 4, a group rounds the field up to whole
  // groups: 50 characters in groups of 40 take 80, not 160, and an empty text takes nothing. A
  // text that is too long loses its start when aligned right (34567) and its end when aligned left
  // (12345).
  const Case cases[] = {
      {"12", 7, 5, 0, "00012"},
      {"12", 4, 5, 0, "12   "},
      {"12", 6, 5, 0, "   12"},
      {"1234567", 7, 5, 0, "34567"},
      {"1234567", 4, 5, 0, "12345"},
      {"12", 5, 5, 0, "12000"},
      {"12", 0, 5, 0, "12   "},
      {fifty.c_str(), 0, 160, 40, fifty + std::string(30, ' ')},
      {fifty.c_str(), 4, 160, 40, fifty + std::string(110, ' ')},
      {"", 0, 10, 5, ""},
      {"", 4, 3, 5, "   "},
      {nullptr, 4, 4, 0, "    "},
      {nullptr, 7, 3, 0, "000"},
      {nullptr, 3, 4, 0, ""},
      {"abc", 4, 0, 0, ""},
  };
  for (const auto& c : cases) {
    int advanced = -1;
    EXPECT_EQ(field(c.text, c.flags, c.width, c.group, &advanced), c.expected)
        << (c.text ? c.text : "(null)") << " flags " << c.flags;
    // The cursor moves by the characters written and does not count the NUL, which is what lets
    // the next field overwrite it.
    EXPECT_EQ(advanced, static_cast<int>(c.expected.size()));
  }
}

TEST(FieldWriter, FieldsFollowOneAnother) {
  char line[64];
  char* cursor = line;
  // The three fields take 3 + 6 + 4 = 13 characters. Each starts on the NUL of the one before, so
  // only the last NUL remains.
  poe_campo_formatado(&cursor, "E01", 4, 3, 0);
  poe_campo_formatado(&cursor, "42", 7, 6, 0);
  poe_campo_formatado(&cursor, "AB", 4, 4, 0);
  EXPECT_STREQ(line, "E01000042AB  ");
  EXPECT_EQ(cursor, line + 13);
  poe_campo_formatado(nullptr, "x", 4, 2, 0);  // a null cursor writes nothing
}

// DDMMYYhhmmss as six BCD bytes and back.
void pack(const std::string& text, uint8_t* clock) {
  for (int i = 0; i < 6; ++i) {
    // Two digits share a byte, the first in the high half: '3' and '1' give 0x31. The text must
    // hold twelve digits, as nothing here checks it.
    clock[i] = static_cast<uint8_t>(((text[2 * i] - '0') << 4) | (text[2 * i + 1] - '0'));
  }
}
std::string unpack(const uint8_t* clock) {
  char text[13];
  // Printing in hex gives the decimal digits back, since each half of a BCD byte is one digit. A
  // half above 9 would print as a letter and fail the comparison. The 13 bytes hold twelve digits
  // and the NUL.
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", clock[0], clock[1], clock[2],
                clock[3], clock[4], clock[5]);
  return text;
}

TEST(BcdSeconds, Vectors) {
  struct Case {
    const char* start;
    int n;
    bool add;
    const char* expected;
  };
  // The first row carries through seconds, minutes, hours, day, month and year, with 99 turning to
  // 00. March 1 goes back to February 29 in 24 but to 28 in 23. A negative n leaves the clock
  // alone. 293 seconds are 4 min 53 s, so 10:10:10 becomes 10:15:03 or 10:05:17.
  const Case cases[] = {
      {"311299235945", 30, true, "010100000015"},   {"010324000010", 30, false, "290224235940"},
      {"010323000010", 30, false, "280223235940"},  {"280224235959", 1, true, "290224000000"},
      {"280223235959", 1, true, "010323000000"},    {"010100000000", 1, false, "311299235959"},
      {"311298235959", 1, true, "010199000000"},    {"311299235959", 1, true, "010100000000"},
      {"150624101010", 0, true, "150624101010"},    {"150624101010", -5, false, "150624101010"},
      {"150624101010", 293, true, "150624101503"},  {"150624101010", 293, false, "150624100517"},
      {"150624101010", 3600, true, "150624111010"}, {"150624001010", 3600, false, "140624231010"},
  };
  for (const auto& c : cases) {
    uint8_t clock[6];
    pack(c.start, clock);
    if (c.add) {
      soma_segundos_bcd(clock, c.n);
    } else {
      subtrai_segundos_bcd(clock, c.n);
    }
    EXPECT_EQ(unpack(clock), c.expected) << c.start << (c.add ? " + " : " - ") << c.n;
  }
}

// Every month end and the day after it, leap days, midnights and a spread
// of n up to an hour, for years 00-98 read as 2000-2098.
constexpr const char* kGenerator = R"PY(
import datetime
ns = [1, 15, 59, 60, 61, 119, 293, 599, 1799, 3599, 3600]
times = [(23, 59, 59), (23, 45, 0), (0, 0, 0), (0, 10, 5), (12, 30, 30)]
for y in range(2000, 2099):
    for m in range(1, 13):
        first = datetime.date(y, m, 1)
        last = (first.replace(day=28) + datetime.timedelta(days=4))
        last = last - datetime.timedelta(days=last.day)
        for d in sorted({first, last}):
            for (hh, mi, ss) in times:
                t = datetime.datetime(d.year, d.month, d.day, hh, mi, ss)
                for n in ns:
                    for sign, r in (('+', t + datetime.timedelta(seconds=n)),
                                    ('-', t - datetime.timedelta(seconds=n))):
                        print(t.strftime('%d%m%y%H%M%S'), sign, n, r.strftime('%d%m%y%H%M%S'))
)PY";

using drvtest::DriverCase;

TEST_F(DriverCase, BcdSecondsMatchDatetime) {
  // The script is written and run by its bare name, so both steps depend on the same current
  // folder.
  vorn::testing::write_file("gen.py", kGenerator);
  const auto result = vorn::testing::run_command("/usr/bin/python3 gen.py");
  ASSERT_EQ(result.status, 0) << result.out;
  std::istringstream in(result.out);
  std::string start, sign, expected;
  int n = 0;
  int rows = 0, wrong = 0;
  // Start and expected are read as strings, because as numbers they would lose the leading zeros
  // of a value such as 010100000000.
  while (in >> start >> sign >> n >> expected) {
    uint8_t clock[6];
    pack(start, clock);
    if (sign == "+") {
      soma_segundos_bcd(clock, n);
    } else {
      subtrai_segundos_bcd(clock, n);
    }
    ++rows;
    // The count goes up on each mismatch, but only the first nine are printed, so a broken carry
    // does not flood the output. The check after the loop still reports the full number.
    if (unpack(clock) != expected && ++wrong < 10) {
      ADD_FAILURE() << start << ' ' << sign << ' ' << n << " gave " << unpack(clock) << ", not "
                    << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Guards against a script that printed little or nothing, which would leave wrong at 0 and pass.
  // The full run gives 99 years * 12 months * 2 days * 5 times * 11 values of n * 2 signs = 261360
  // rows.
  EXPECT_GT(rows, 100000);
}

}  // namespace

TEST(Bcd4, Values) {
  struct Case {
    unsigned in;
    int out;
  };
  // Each half byte is one decimal digit, so 0x1234 is 1 * 1000 + 2 * 100 + 3 * 10 + 4.
  const Case cases[] = {{0x0000, 0}, {0x1234, 1234}, {0x0977, 977}, {0x9999, 9999}, {0x0023, 23}};
  for (const auto& c : cases) EXPECT_EQ(vorn::drv::bcd4_para_binario(c.in), c.out) << c.in;
}

TEST(DescriptionText, FoldsAndStopsAtTheLimit) {
  // The limit counts characters without the NUL, hence the extra byte. The count passed along is
  // both the place to append at and the new length on return.
  char buffer[vorn::drv::kMaxDescricao + 1];
  int count = 0;
  vorn::drv::acrescenta_texto_ajustado(buffer, "P\xC3O ", &count);
  EXPECT_STREQ(buffer, "PAO ");
  EXPECT_EQ(count, 4);
  vorn::drv::acrescenta_texto_ajustado(buffer, nullptr, &count);  // nothing to append
  EXPECT_EQ(count, 4);
  // Near the limit only what fits is taken, and the buffer stays ended.
  count = vorn::drv::kMaxDescricao - 2;
  // Filling the last byte too removes any earlier NUL, so the string read from count - 2 ends
  // properly only if the call wrote its own.
  std::memset(buffer, '.', sizeof buffer);
  vorn::drv::acrescenta_texto_ajustado(buffer, "XYZW", &count);
  EXPECT_EQ(count, vorn::drv::kMaxDescricao);
  EXPECT_EQ(std::string(buffer + count - 2), "XY");
  count = vorn::drv::kMaxDescricao;
  vorn::drv::acrescenta_texto_ajustado(buffer, "Q", &count);
  EXPECT_EQ(count, vorn::drv::kMaxDescricao);
  EXPECT_EQ(buffer[count], '\0');
}

TEST(BarCodeTypes, LookupAndRanges) {
  using vorn::drv::TipoCodigoBarras;
  // The rows are not in order of type, so the lookup cannot rely on sorting.
  const TipoCodigoBarras table[] = {{5, 20, 1, 0}, {2, 13, 1, 1}, {6, 30, 1, 1}};
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(table);
  // Checks the packed layout through the second row, which starts at byte 7: type 2 in one byte,
  // the maximum 13 in four bytes with the lowest first, then two single bytes. Padding would move
  // them, and so would a host with the other byte order.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 7), 7),
            std::string("\x02\x0D\x00\x00\x00\x01\x01", 7));  // 7-byte rows
  TipoCodigoBarras row{};
  EXPECT_EQ(vorn::drv::busca_tipo_codigo_barras(&row, table, 3, 6), 1);
  // EXPECT_EQ takes its arguments by reference, and a reference cannot be bound to a packed member
  // that may be misaligned.
  const uint32_t maximum = row.maximo;  // (a packed member: read by value)
  EXPECT_EQ(maximum, 30u);
  EXPECT_EQ(row.so_digitos, 1);
  // The nines make any write visible: a miss must answer 0 and leave the caller's row as it was.
  row = {9, 9, 9, 9};
  EXPECT_EQ(vorn::drv::busca_tipo_codigo_barras(&row, table, 3, 1), 0);
  EXPECT_EQ(row.tipo, 9);                                                // untouched
  EXPECT_EQ(vorn::drv::busca_tipo_codigo_barras(&row, table, 2, 6), 0);  // past the rows given
  struct Case {
    int setting, out;
  };
  // Both ends of the range 1 to 255 are accepted. A value outside it gives the default and is not
  // clamped: 256 yields 60, not 255.
  for (const Case c : {Case{0, 60}, Case{1, 1}, Case{255, 255}, Case{256, 60}, Case{-5, 60}}) {
    int out = -1;
    vorn::drv::escolhe_valor_na_faixa(&out, 60, 1, 255, &c.setting);
    EXPECT_EQ(out, c.out) << c.setting;
  }
  int out = -1;
  // With no setting to read, the default is used.
  vorn::drv::escolhe_valor_na_faixa(&out, 2, 2, 6, nullptr);
  EXPECT_EQ(out, 2);
}

TEST(BcdBytes, FromBinaryAndByOne) {
  struct Case {
    int n;
    uint8_t bcd;
  };
  for (const Case c :
       {Case{0, 0x00}, Case{7, 0x07}, Case{10, 0x10}, Case{59, 0x59}, Case{99, 0x99}}) {
    EXPECT_EQ(vorn::drv::binario_para_bcd(c.n), c.bcd) << c.n;
  }
  // The step has to skip 0x0A to 0x0F, so 0x09 goes to 0x10 and back. At the ends the byte wraps,
  // 0x99 to 0x00 and 0x00 to 0x99, and the answer carries no sign of it.
  EXPECT_EQ(vorn::drv::incrementa_bcd(0x09), 0x10);
  EXPECT_EQ(vorn::drv::incrementa_bcd(0x99), 0x00);
  EXPECT_EQ(vorn::drv::incrementa_bcd(0x23), 0x24);
  EXPECT_EQ(vorn::drv::decrementa_bcd(0x10), 0x09);
  EXPECT_EQ(vorn::drv::decrementa_bcd(0x00), 0x99);
  EXPECT_EQ(vorn::drv::decrementa_bcd(0x01), 0x00);
}

namespace plaintexts {

TEST(PlainTexts, ExactCopyPaddingAndPrintableLines) {
  char out[64];
  // Exactly n bytes, a NUL after them, NULs inside kept.
  std::memset(out, 'X', sizeof out);
  vorn::drv::copia_n_termina(out, "AB\0CD", 5);
  EXPECT_EQ(std::string(out, 6), std::string("AB\0CD\0", 6));
  vorn::drv::copia_n_termina(out, nullptr, 5);
  EXPECT_STREQ(out, "");
  vorn::drv::copia_n_termina(out, "ABC", 0);
  EXPECT_STREQ(out, "");
  // Blank padding to the width; a longer text cut; the end mark's address.
  std::strcpy(out, "IBM");
  // IBM gets 17 blanks to reach 20 and the NUL goes at out[20], so the buffer needs one byte more
  // than the width.
  EXPECT_EQ(vorn::drv::completa_com_brancos(out, 20), out + 20);
  EXPECT_STREQ(out, "IBM                 ");
  std::strcpy(out, "A TEXT LONGER THAN TWENTY");
  vorn::drv::completa_com_brancos(out, 20);
  EXPECT_STREQ(out, "A TEXT LONGER THAN T");
  struct Case {
    const char* text;
    int n, mode;
    const char* expected;
  };
  // Mode 0 stops at the line feed, while mode 1 turns it into a blank and goes on. Leading blanks,
  // tabs and carriage returns are dropped. An escape takes the next character with it for E, F, M
  // and 0x0E, but Q stays. The literals are split after \x1b because E and F are hex digits and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"   LOJA\nRUA", 48, 0, "LOJA"},
      {"LOJA\nRUA 1\nCENTRO", 48, 1, "LOJA RUA 1 CENTRO"},
      {"\x1b"
       "ELOJA\x1b"
       "F X",
       48, 0, "LOJA X"},
      {"\x1b\x0eGRANDE\x1bMy", 48, 0, "GRANDEy"},
      {"\x1bQ\tA\rB", 48, 0, "QAB"},
      {"ABCDEFGH", 5, 0, "ABCDE"},
      {"      ", 10, 0, ""},
      {"", 10, 1, ""},
      {nullptr, 10, 0, ""},
      {"\xc1gua", 10, 0, "\xc1gua"},
  };
  for (const Case& c : cases) {
    std::memset(out, 'X', sizeof out);
    const int n = vorn::drv::copia_linha_sem_controles(out, c.text, c.n, c.mode);
    EXPECT_STREQ(out, c.expected) << (c.text ? c.text : "(null)");
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
  }
}

}  // namespace plaintexts

namespace foldtable {

TEST(FoldTable, DriverTableInPlace) {
  // A table that folds 0x80 + i to 'a' + i % 26, with one NUL entry.
  char table[128];
  for (int i = 0; i < 128; ++i) table[i] = static_cast<char>('a' + i % 26);
  // A NUL entry means there is no fold: 0x80 + 5 comes back as 0x85. Writing the NUL into a text
  // would cut it short.
  table[5] = '\0';
  struct Case {
    int c, expected;
  };
  // Characters below 0x80 never reach the table, and only the low byte counts, so 0x1FF is treated
  // as 0xFF. Its entry is 127, and 127 % 26 is 23, which gives 'x'.
  const Case cases[] = {{'A', 'A'},
                        {0x7F, 0x7F},
                        {0x80, 'a'},
                        {0x81, 'b'},
                        {0x85, 0x85},
                        {0xFF, 'a' + 127 % 26},
                        {0x1FF, 'a' + 127 % 26}};
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::drv::converte_por_tab_brascii(table, c.c), c.expected) << c.c;
  }
  EXPECT_EQ(vorn::drv::converte_por_tab_brascii(nullptr, 0x80), 0x80);
  char text[] = "x\x80y\x81\x85";
  EXPECT_EQ(vorn::drv::remove_acentos(text, table), text);
  EXPECT_STREQ(text, "xayb\x85");
  EXPECT_EQ(vorn::drv::remove_acentos(nullptr, table), nullptr);
}

TEST(FoldTable, TrailingBlanksCut) {
  const struct {
    const char* in;
    // Only blanks at the end are cut, so a tab stops the cut. A text of blanks alone becomes
    // empty, which needs the backward scan to stop at the start.
    const char* out;
  } rows[] = {{"FS700 H   ", "FS700 H"}, {"   ", ""}, {"", ""}, {" a b", " a b"}, {"x\t ", "x\t"}};
  for (const auto& r : rows) {
    char text[32];
    std::snprintf(text, sizeof text, "%s", r.in);
    EXPECT_EQ(vorn::drv::corta_brancos_finais(text), text);
    EXPECT_STREQ(text, r.out) << r.in;
  }
  EXPECT_EQ(vorn::drv::corta_brancos_finais(nullptr), nullptr);
}

TEST(BlanksReplaced, WithinTheCountAndTheText) {
  struct Case {
    const char* text;
    int n;
    const char* expected;
    int advanced;
  };
  // Work ends at n characters or at the NUL, whichever comes first, and the answer points there.
  // With n of 3 the blank before the 5 stays, and with n of 10 the text " 1" advances by 2 only.
  const Case cases[] = {{"  12 5", 6, "001205", 6},
                        {"  12 5", 3, "0012 5", 3},
                        {" 1", 10, "01", 2},
                        {"   ", 0, "   ", 0}};
  for (const Case& c : cases) {
    char text[16];
    std::strcpy(text, c.text);
    EXPECT_EQ(vorn::drv::troca_brancos(text, c.n, '0'), text + c.advanced) << c.text;
    EXPECT_STREQ(text, c.expected) << c.text << c.n;
  }
  EXPECT_EQ(vorn::drv::troca_brancos(nullptr, 3, '0'), nullptr);
}

}  // namespace foldtable

namespace letters {

using drvtest::Recorder;

TEST(PlainTexts, LettersOnly) {
  // The answer reads like an error code: 0 for letters only, 1 for anything else. Empty, null, an
  // accented letter and a trailing blank all count as failures.
  struct Case {
    const char* text;
    int answer;
  };
  const Case cases[] = {{"kg", 0}, {"UN", 0},  {"Kg", 0},        {"12", 1}, {"1A", 1},
                        {"K ", 1}, {"", 1},    {nullptr, 1},     {"M2", 1}, {"\xC7X", 1},
                        {"Z", 0},  {"a-b", 1}, {"ABCDEFGHIJ", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(vorn::drv::verifica_so_letras(c.text), c.answer) << (c.text ? c.text : "(null)");
}

TEST(PlainTexts, DescriptionLineEnds) {
  const struct {
    std::size_t length;
    int columns;
    std::size_t origin;
    // A text of up to 29 characters ends at 29. Beyond that the end is the first origin + k *
    // columns that reaches the length: 78 with origin 29 and 48 columns gives 29 + 96 = 125. With
    // columns of 0 or less, or with the origin at 30, a longer text ends at its own length.
    std::size_t end;
  } cases[] = {{0, 48, 29, 29},  {5, 48, 29, 29},   {29, 48, 29, 29},   {30, 48, 29, 77},
               {77, 48, 29, 77}, {78, 48, 29, 125}, {60, 40, 29, 69},   {40, 0, 29, 40},
               {10, 0, 29, 29},  {31, -3, 29, 31},  {233, 48, 29, 269}, {30, 1, 29, 30},
               {0, 48, 0, 29},   {29, 48, 0, 29},   {30, 48, 0, 48},    {60, 48, 0, 96},
               {96, 48, 0, 96},  {97, 48, 0, 144},  {30, 20, 0, 40},    {40, 0, 0, 40},
               {35, 48, 30, 35}};
  for (const auto& c : cases)
    EXPECT_EQ(vorn::drv::fim_linha_descricao(c.length, c.columns, c.origin), c.end)
        << c.length << " " << c.columns << " " << c.origin;
}

TEST_F(DriverCase, HeaderAndConsumerEntriesAnswerAndLog) {
  Recorder::lines.clear();
  EXPECT_EQ(ECFIF_cabecalho(), 0);
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
  // The whole list is compared, so an extra entry or another order fails too.
  EXPECT_EQ(Recorder::lines,
            (std::vector<std::string>{"cabecalho()", "suporta_id_consumidor()=1."}));
}

}  // namespace letters
