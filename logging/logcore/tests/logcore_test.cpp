// Line formats of logcore: prefixes, compact characters, the entry cut,
// CR before LF, the mask, event lines, levels, dumps, and the C clock as
// date source.
#include <dirent.h>
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "clock_seam.hpp"
#include "support.hpp"
#include "vorn/plat/proc.hpp"

namespace logcore_test {
namespace {

using vorn::testing::read_file;
using vorn::testing::write_file;

// Gives an empty string for a log without lines, so that a comparison fails cleanly instead of
// calling back() on an empty vector.
std::string last_line(const std::string& content) {
  const auto l = lines(content);
  return l.empty() ? std::string() : l.back();
}

// Descriptors of this process open on `file`.
int open_descriptors(const std::string& file) {
  int n = 0;
  // Each entry of /proc/self/fd is a link to what the descriptor has open. The links hold absolute
  // paths, so `file` must be absolute as well.
  DIR* d = ::opendir("/proc/self/fd");
  // -1 cannot be mistaken for "no descriptor open", which the callers expect as 0.
  if (!d) return -1;
  while (const dirent* e = ::readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t len = ::readlink(link.c_str(), target, sizeof target - 1);
    // readlink() does not end its result with a NUL, so the string is built from the returned
    // length. Entries that are not links, such as "." and "..", give -1 and are skipped.
    if (len > 0 && std::string(target, static_cast<std::size_t>(len)) == file) ++n;
  }
  ::closedir(d);
  return n;
}

using LogPrefix = LogTest;

// The mode is a set of bits, as the rows show: 1 adds separators, 2 seconds, 4 the day, 8 the
// month, 16 the year, 32 makes the year four digits, 64 uses compact characters, and 128 puts the
// tag in place of the blank before the thread id. So 84 = 64 + 16 + 4 gives day 1, year O (24),
// hour E (14) and minute 5. Mode 32 alone has an empty date but still writes the blank after it.
TEST_F(LogPrefix, ModesSeparatorsYearAndTag) {
  struct Case {
    uint8_t mode;
    const char* tag;
    std::string want;  // before the thread id
  } cases[] = {
      {66, nullptr, "E5b "},
      {191, nullptr, "01/03/2024 14:05:37"},
      {191, "TG", "01/03/2024 14:05:37<TG>"},
      {0, nullptr, "1405 "},
      {1, nullptr, "14:05 "},
      {2, nullptr, "140537 "},
      {3, nullptr, "14:05:37 "},
      {29, nullptr, "01/03/24 14:05 "},
      {63, nullptr, "01/03/2024 14:05:37 "},
      {127, nullptr, "1/3/OE:5:b "},
      {84, nullptr, "1OE5 "},
      {24, nullptr, "0324 1405 "},
      {25, nullptr, "03/24 14:05 "},
      {21, nullptr, "0124 14:05 "},
      {48, nullptr, "2024 1405 "},
      {32, nullptr, " 1405 "},
      {128, "X", "1405<X>"},
      {194, "TG", "E5b<TG>"},
      {255, "TG", "1/3/OE:5:b<TG>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    // Mode 191 occurs with and without a tag, so the tag is part of the file name to keep the two
    // apart.
    LOGCORE_LOG& log = make("LGP", path("p" + std::to_string(c.mode) + (c.tag ? "t" : "") + ".LOG"),
                            c.mode, LOGCORE_OPC_APPEND);
    log.tag = c.tag ? keep(c.tag) : nullptr;
    _LOGCORE_printf(&log, "x");
    EXPECT_EQ(last_line(read_file(log.arquivo)), c.want + T() + " x");
  }
}

// One character stands for 0 to 61: digits, then A to Z from 10, then a to z from 36; other values
// give '?'. The BCD form reads the two hex digits as a decimal number first, so 0x37 is 37 and
// becomes 'b', and 0x62 is the first value past the end.
TEST(LogCompact, Characters) {
  const struct {
    int value;
    char want;
  } bytes[] = {{0, '0'},  {9, '9'},  {10, 'A'},  {35, 'Z'}, {36, 'a'},
               {61, 'z'}, {62, '?'}, {255, '?'}, {-1, '?'}};
  for (const auto& c : bytes) EXPECT_EQ(LOGCORE_byte_compactado(c.value), c.want) << c.value;
  const struct {
    int bcd;
    char want;
  } bcds[] = {{0x00, '0'}, {0x09, '9'}, {0x10, 'A'}, {0x14, 'E'}, {0x37, 'b'},
              {0x59, 'x'}, {0x61, 'z'}, {0x62, '?'}, {0x99, '?'}};
  for (const auto& c : bcds) EXPECT_EQ(LOGCORE_bcd_compactado(c.bcd), c.want) << c.bcd;
}

using LogEntry = LogTest;

TEST_F(LogEntry, CutAt499AndCrBeforeEveryLf) {
  LOGCORE_LOG& log = make("LGE", path("e.LOG"), 66, LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
  LOGCORE_instala(&log, 0);
  const std::string head = read_file(log.arquivo);
  // 600 characters are cut to 499; the CR LF that ends the entry comes on top of that.
  _LOGCORE_printf(&log, "%s", std::string(600, 'a').c_str());
  // The LF that comes from the argument is treated like the one in the format. It does not replace
  // the end of the entry, so an empty line follows.
  _LOGCORE_printf(&log, "a\nb%c", '\n');
  // The CR is added without looking at what precedes the LF, so a text that already has CR LF ends
  // up with two CRs.
  _LOGCORE_printf(&log, "cr kept\r\n");
  LOGCORE_puts(&log, "puts\nline");
  _LOGCORE_printf(&log, "%d %.2f %s", 42, 1.5, "fim");
  _LOGCORE_printf(&log, nullptr);  // writes nothing
  EXPECT_EQ(read_file(log.arquivo).substr(head.size()),
            p66() + std::string(499, 'a') + "\r\n" + p66() + "a\r\nb\r\n\r\n" + p66() +
                "cr kept\r\r\n\r\n" + p66() + "puts\r\nline\r\n" + p66() + "42 1.50 fim\r\n");
}

// LOGCORE_OPC_SEM_EVENTO silences the opened and uninstalled events, but not the created event,
// the closed event or the text given to LOGCORE_fech_com_texto. Both runs make the same calls, and
// the `if (!quiet)` parts of the expected text are the whole difference.
TEST_F(LogEntry, EventLinesWithAndWithoutOptionBit5) {
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    const uint8_t opts = LOGCORE_OPC_APPEND | (quiet ? LOGCORE_OPC_SEM_EVENTO : 0);
    LOGCORE_LOG& log = make("LGEV", path(quiet ? "q.LOG" : "v.LOG"), 66, opts);
    LOGCORE_instala(&log, 0);
    _LOGCORE_printf(&log, "um");
    LOGCORE_fecha(&log);
    EXPECT_EQ(log.aberto, 0);
    // An entry on a closed log opens the file again by itself, and no opened event is written for
    // that; the event belongs to installation.
    _LOGCORE_printf(&log, "dois");
    LOGCORE_fech_com_texto(&log, "parado");
    LOGCORE_fech_com_texto(&log, "nada");  // closed: no event
    LOGCORE_desinstala(&log);
    EXPECT_EQ(log.estado, nullptr);
    LOGCORE_instala(&log, 0);  // installed again: the opened event again
    // The header repeats the settings of the record, among them name, mode, options, mask, limit
    // and fill byte. The created event is dated in full (mode 191) even though the log itself uses
    // mode 66.
    std::string want = "~$|LGEV|66|0|" + std::to_string(opts) + "|0|0|26|0|0|\r\n" +
                       ev(p191(), "LGEV", "criado(win)");
    if (!quiet) want += "\r\n" + ev(p66(), "LGEV", "aberto(win)");
    want += p66() + "um\r\n" + ev(p66(), "LGEV", "fechado") + p66() + "dois\r\n" +
            ev(p66(), "LGEV", "parado");
    if (!quiet)
      want += ev(p66(), "LGEV", "desinstalado") + "\r\n" + ev(p66(), "LGEV", "aberto(win)");
    EXPECT_EQ(no_up(read_file(log.arquivo)), want);
  }
}

TEST_F(LogEntry, UpStampIsTheBootClockInSeconds) {
  LOGCORE_LOG& log = make("LGUP", path("up.LOG"), 66, LOGCORE_OPC_APPEND);
  LOGCORE_instala(&log, 0);
  const std::string content = read_file(log.arquivo);
  const std::size_t at = content.find("[up=");
  ASSERT_NE(at, std::string::npos);
  // The offset 4 skips "[up="; stod() then reads the number and stops at the first character that
  // cannot belong to it.
  const double up = std::stod(content.substr(at + 4));
  const double boot = std::stod(read_file("/proc/uptime"));  // CLOCK_BOOTTIME, as the tick count
  EXPECT_NEAR(up, static_cast<double>(static_cast<uint32_t>(boot * 1000) / 1000), 2.0);
}

// Each way of writing is followed by its own check, because any one of them could leave the file
// open. The second log, without the option, must show 1, which also proves that open_descriptors()
// can find an open log file.
TEST_F(LogEntry, OptionBit2LeavesNoDescriptorOpen) {
  LOGCORE_LOG& log = make("LGC", path("c.LOG"), 66, LOGCORE_OPC_APPEND | LOGCORE_OPC_FECHA);
  const std::string file = log.arquivo;
  LOGCORE_instala(&log, 0);
  EXPECT_EQ(open_descriptors(file), 0);
  _LOGCORE_printf(&log, "um");
  EXPECT_EQ(open_descriptors(file), 0);
  LOGCORE_dump(&log, "d", "", "abc", 3);
  EXPECT_EQ(open_descriptors(file), 0);
  LOGCORE_puts(&log, "dois");
  EXPECT_EQ(open_descriptors(file), 0);
  LOGCORE_inicio_dia(&log);
  EXPECT_EQ(open_descriptors(file), 0);
  EXPECT_EQ(log.aberto, 0);
  // Without the option the file stays open between entries.
  LOGCORE_LOG& open_log = make("LGO", path("o.LOG"), 66, LOGCORE_OPC_APPEND);
  _LOGCORE_printf(&open_log, "um");
  EXPECT_EQ(open_descriptors(open_log.arquivo), 1);
  EXPECT_EQ(open_log.aberto, 1);
}

// The header stays readable and the unused rest of a fixed-size file keeps its plain fill byte;
// what lies between them is masked. The 90 in the header is the mask 0x5A in decimal.
TEST_F(LogEntry, MaskXorsEverythingButHeaderAndFill) {
  LOGCORE_LOG& log = make("LGM", path("m.LOG"), 66, LOGCORE_OPC_MASCARA, 700, 26);
  log.mascara = 0x5A;
  LOGCORE_instala(&log, 0);
  _LOGCORE_printf(&log, "texto %d", 7);
  const std::string header = "~$|LGM|66|0|2|90|700|26|0|0|\r\n";
  const std::string file = read_file(log.arquivo);
  ASSERT_EQ(file.size(), 700u);
  ASSERT_EQ(file.substr(0, header.size()), header);
  // The first fill byte marks the end of the text. For this to work no masked byte may equal 0x1A,
  // and 0x1A ^ 0x5A is 0x40, so the logged text must not contain '@'.
  const std::size_t fill_at = file.find('\x1a');
  ASSERT_NE(fill_at, std::string::npos);
  EXPECT_EQ(file.substr(fill_at), std::string(700 - fill_at, '\x1a'));
  std::string plain = file.substr(header.size(), fill_at - header.size());
  for (char& c : plain) c = static_cast<char>(c ^ 0x5A);
  EXPECT_EQ(no_up(plain), ev(p191(), "LGM", "criado(win)") + "\r\n" +
                              ev(p66(), "LGM", "aberto(win)") + p66() + "texto 7\r\n");
}

// The functions under test take a va_list, which can only be made inside a variadic function.
// After the call `ap` may be used up, so it is ended here and not read again.
void print_via(void (*fn)(LOGCORE_LOG*, const char*, va_list), LOGCORE_LOG* log, const char* fmt,
               ...) {
  va_list ap;
  va_start(ap, fmt);
  fn(log, fmt, ap);
  va_end(ap);
}
void pprint_via(void (*fn)(LOGCORE_LOG*, const char*, va_list*), LOGCORE_LOG* log, const char* fmt,
                ...) {
  va_list ap;
  va_start(ap, fmt);
  // `ap` is a local variable here, so &ap is a true va_list*. Where va_list is an array type, the
  // address of a va_list parameter would have another type.
  fn(log, fmt, &ap);
  va_end(ap);
}

// A set bit in `nivel` silences a level: bit 0 for the plain calls and those ending in 0, bit 1
// for those ending in 1, bit 2 for those ending in 2. In each round exactly one bit is set, and
// the calls of that level must be the ones missing. Calls with level -1 are written in every
// round.
TEST_F(LogEntry, LevelMaskSilencesItsCalls) {
  // Each call writes "<name>" as its entry (dumps: as their first text).
  struct Call {
    const char* name;
    int level;  // -1: no level
    void (*run)(LOGCORE_LOG*, const char*);
  };
  const Call calls[] = {
      {"formata", -1,
       [](LOGCORE_LOG* l, const char* t) { print_via(LOGCORE_formata, l, "%s", t); }},
      {"p_formata", -1,
       [](LOGCORE_LOG* l, const char* t) { pprint_via(LOGCORE_p_formata, l, "%s", t); }},
      {"print", 0, [](LOGCORE_LOG* l, const char* t) { print_via(LOGCORE_print, l, "%s", t); }},
      {"print1", 1, [](LOGCORE_LOG* l, const char* t) { print_via(LOGCORE_print1, l, "%s", t); }},
      {"print2", 2, [](LOGCORE_LOG* l, const char* t) { print_via(LOGCORE_print2, l, "%s", t); }},
      {"p_print", 0,
       [](LOGCORE_LOG* l, const char* t) { pprint_via(LOGCORE_p_print, l, "%s", t); }},
      {"p_print1", 1,
       [](LOGCORE_LOG* l, const char* t) { pprint_via(LOGCORE_p_print1, l, "%s", t); }},
      {"p_print2", 2,
       [](LOGCORE_LOG* l, const char* t) { pprint_via(LOGCORE_p_print2, l, "%s", t); }},
      {"printf", 0, [](LOGCORE_LOG* l, const char* t) { _LOGCORE_printf(l, "%s", t); }},
      {"dump", -1, [](LOGCORE_LOG* l, const char* t) { LOGCORE_dump(l, t, "", nullptr, 0); }},
      {"dump0", 0, [](LOGCORE_LOG* l, const char* t) { LOGCORE_dump0(l, t, "", nullptr, 0); }},
      {"dump1", 1, [](LOGCORE_LOG* l, const char* t) { LOGCORE_dump1(l, t, "", nullptr, 0); }},
      {"dump2", 2, [](LOGCORE_LOG* l, const char* t) { LOGCORE_dump2(l, t, "", nullptr, 0); }},
      {"opc_dump", -1,
       [](LOGCORE_LOG* l, const char* t) { LOGCORE_opc_dump(l, t, "", nullptr, 0, 1); }},
      {"opc_dump0", 0,
       [](LOGCORE_LOG* l, const char* t) { LOGCORE_opc_dump0(l, t, "", nullptr, 0, 1); }},
      {"opc_dump1", 1,
       [](LOGCORE_LOG* l, const char* t) { LOGCORE_opc_dump1(l, t, "", nullptr, 0, 1); }},
      {"opc_dump2", 2,
       [](LOGCORE_LOG* l, const char* t) { LOGCORE_opc_dump2(l, t, "", nullptr, 0, 1); }},
  };
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(level);
    LOGCORE_LOG& log = make("LGL", path("l" + std::to_string(level) + ".LOG"), 66,
                            LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
    log.nivel = static_cast<uint8_t>(1u << level);
    LOGCORE_instala(&log, 0);
    const std::size_t head = read_file(log.arquivo).size();
    std::string want;
    for (const Call& c : calls) {
      c.run(&log, c.name);
      // A dump without bytes still writes a line, its texts followed by "[t=0].", so the dump
      // calls need that suffix in the expected text.
      if (c.level != level)
        want += p66() + c.name +
                (std::string(c.name).find("dump") != std::string::npos ? "[t=0]." : "") + "\r\n";
    }
    EXPECT_EQ(read_file(log.arquivo).substr(head), want);
  }
}

// With a null record the calls return without effect, except that LOGCORE_monta_path still empties
// the destination and returns it. Null texts in a valid record count as empty ones.
TEST_F(LogEntry, NullRecordAndNullTexts) {
  char dest[256] = "junk";
  EXPECT_EQ(LOGCORE_monta_path(nullptr, dest), dest);
  EXPECT_STREQ(dest, "");
  LOGCORE_instala(nullptr, 1);
  _LOGCORE_printf(nullptr, "x");
  LOGCORE_puts(nullptr, "x");
  LOGCORE_dump(nullptr, "a", "b", "c", 1);
  LOGCORE_fecha(nullptr);
  LOGCORE_desinstala(nullptr);
  EXPECT_EQ(LOGCORE_zipa(nullptr, 0), 0);

  LOGCORE_LOG& log = make("", path("n.LOG"), 194, LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
  log.nome = nullptr;
  log.tag = nullptr;
  LOGCORE_instala(&log, 0);
  // A null text gives an entry with just the prefix, unlike a null format in _LOGCORE_printf,
  // which writes no entry.
  LOGCORE_puts(&log, nullptr);
  LOGCORE_fech_com_texto(&log, nullptr);
  // The null tag leaves out the angle brackets too, so the time and the thread id touch. In the
  // last line both the name and the closing text are empty, which leaves two blanks before "[up=".
  EXPECT_EQ(no_up(read_file(log.arquivo)),
            "~$||194|0|33|0|0|26|0|0|\r\n" +
                ev("01/03/2024 14:05:37" + T() + " ", "", "criado(win)") + "E5b" + T() + " \r\n" +
                "E5b" + T() + "  [up=Ns]" + kStamp + ".\r\n");
}

using LogDump = LogTest;

// A hex line holds 24 bytes in groups of 8 with a dash between them, then a blank and the text,
// where unprintable bytes become dots. With option 1 the dump is text: CR and LF are named, other
// unprintable bytes appear in hex, and a new line starts after an LF or after 120 bytes if more
// bytes follow. When it takes several lines, they stand between a "*i" and a "*f" line.
TEST_F(LogDump, HexAndTextForms) {
  std::string letters;
  for (char c = 'A'; c < 'A' + 25; ++c) letters += c;
  std::string big(2400, '\0');
  for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<char>(k);
  struct Case {
    const char* what;
    const char* t1;
    const char* t2;
    std::string bytes;
    int length;  // -100: the size of bytes
    int options;
    bool null_bytes;
    std::vector<std::string> want;  // lines after the prefix; empty: check only marks
  };
  const std::string pad(48, ' ');
  // A full hex column is 24 * 2 digits and 2 dashes, 50 characters. The last line of the 25-byte
  // dump has 2 digits, so 48 blanks bring its text under the one above; a dump of a single line
  // gets no such padding.
  const Case cases[] = {
      {"25-byte hex",
       "T1",
       "T2",
       letters,
       -100,
       0,
       false,
       {"T1T2[25;1/2]4142434445464748-494A4B4C4D4E4F50-5152535455565758 ABCDEFGHIJKLMNOPQRSTUVWX",
        "T1T2[25;2/2]59" + pad + " Y"}},
      {"single hex line, not padded",
       "T1",
       "T2",
       std::string("\x00\xffz", 3),
       -100,
       0,
       false,
       {"T1T2[3]00FF7A ..z"}},
      {"24 bytes are one line",
       "",
       "",
       std::string(24, 'x'),
       -100,
       0,
       false,
       {"[24]7878787878787878-7878787878787878-7878787878787878 " + std::string(24, 'x')}},
      {"length 0", "T1", "T2", "abc", 0, 0, false, {"T1T2[t=0]."}},
      {"negative length", "T1", "T2", "abc", -3, 1, false, {"T1T2[t=-3]."}},
      {"null bytes", "T1", "T2", "", 5, 0, true, {"T1T2[t=5]."}},
      {"null texts", nullptr, nullptr, "A", -100, 0, false, {"[1]41 A"}},
      {"text dump of A B CR LF C",
       "T1",
       "T2",
       "AB\r\nC",
       -100,
       1,
       false,
       {"T1T2[5*i]", "AB[CR][LF]", "C", "T1T2[5*f]"}},
      {"text dump in one line",
       "T1",
       "",
       std::string("a\x01\x80z\r", 5),
       -100,
       1,
       false,
       {"T1[5]a[01][80]z[CR]"}},
      {"text dump ending in LF is one line", "", "", "ab\n", -100, 1, false, {"[3]ab[LF]"}},
      {"120 bytes are one text line",
       "",
       "",
       std::string(120, 'a'),
       -100,
       1,
       false,
       {"[120]" + std::string(120, 'a')}},
      {"text lines hold 120 bytes",
       "",
       "",
       std::string(250, 'a'),
       -100,
       1,
       false,
       {"[250*i]", std::string(120, 'a'), std::string(120, 'a'), std::string(10, 'a'), "[250*f]"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LOGCORE_LOG& log = make("LGD", path("d" + std::to_string(n++) + ".LOG"), 66,
                            LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
    LOGCORE_instala(&log, 0);
    const std::size_t head = read_file(log.arquivo).size();
    // -100 means the size of `bytes`. Small negative numbers are not free for this, since -3 is
    // itself a length under test.
    const int length = c.length == -100 ? static_cast<int>(c.bytes.size()) : c.length;
    // A null pointer with length 5 must not be read: the dump reports "[t=5]." as it does for
    // lengths of 0 and below.
    LOGCORE_opc_dump(&log, c.t1, c.t2, c.null_bytes ? nullptr : c.bytes.data(), length, c.options);
    std::string want;
    for (const std::string& l : c.want) want += p66() + l + "\r\n";
    EXPECT_EQ(read_file(log.arquivo).substr(head), want);
  }
  // Page marks: ";%d/%d" up to 9 lines, ";%2d/%d" up to 99, ";%3d/%d" from 100.
  const struct {
    // The page number is padded to the width of the page count, so that the lines of one dump stay
    // aligned. All four lengths are multiples of 24: 216 bytes are 9 lines and 240 are 10, where
    // the width changes.
    int length;
    std::vector<std::string> marks;  // of the first and the last line
  } marks[] = {{48, {"[48;1/2]", "[48;2/2]"}},
               {216, {"[216;1/9]", "[216;9/9]"}},
               {240, {"[240; 1/10]", "[240;10/10]"}},
               {2400, {"[2400;  1/100]", "[2400;100/100]"}}};
  for (const auto& m : marks) {
    SCOPED_TRACE(m.length);
    LOGCORE_LOG& log = make("LGD", path("m" + std::to_string(m.length) + ".LOG"), 66,
                            LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
    LOGCORE_instala(&log, 0);
    const std::size_t head = read_file(log.arquivo).size();
    LOGCORE_dump(&log, "", "", big.data(), m.length);
    const auto got = lines(read_file(log.arquivo).substr(head));
    // Adding 23 before the division rounds up to whole lines of 24 bytes.
    ASSERT_EQ(got.size(), static_cast<std::size_t>((m.length + 23) / 24));
    EXPECT_EQ(got.front().substr(0, p66().size() + m.marks[0].size()), p66() + m.marks[0]);
    EXPECT_EQ(got.back().substr(0, p66().size() + m.marks[1].size()), p66() + m.marks[1]);
    // Full last lines need no padding: every line is as long as the first.
    EXPECT_EQ(got.back().size(), got.front().size());
  }
}

using LogClock = LogTest;

// A reading is tried up to six times. Five failures are made good by the sixth attempt, while six
// use up all attempts and bring back the last good time. A negative count makes each attempt fail
// until another call changes it.
TEST_F(LogClock, CClockRetriesThenKeepsTheLastGoodReading) {
  LOGCORE_LOG& log = make("LGK", path("k.LOG"), 191, LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO);
  log.nivel = LOGCORE_NIVEL_RELOGIO_C;
  LOGCORE_instala(&log, 0);
  fail_local_time(5);  // the sixth attempt succeeds
  _LOGCORE_printf(&log, "seis");
  EXPECT_EQ(last_line(read_file(log.arquivo)), "01/03/2024 14:05:37" + T() + " seis");
  // The clock moves on but cannot be read: the last good reading stands.
  vt::set_wall_us((kSeconds + 86400 + 3600) * 1'000'000);
  fail_local_time(6);
  _LOGCORE_printf(&log, "ultima");
  EXPECT_EQ(last_line(read_file(log.arquivo)), "01/03/2024 14:05:37" + T() + " ultima");
  fail_local_time(-1);
  _LOGCORE_printf(&log, "sempre");
  EXPECT_EQ(last_line(read_file(log.arquivo)), "01/03/2024 14:05:37" + T() + " sempre");
  // With failures lifted the new time appears at once, so the kept reading is not used longer than
  // needed.
  fail_local_time(0);
  _LOGCORE_printf(&log, "volta");
  EXPECT_EQ(last_line(read_file(log.arquivo)), "02/03/2024 15:05:37" + T() + " volta");
  // Level bit 7 clear: the clock library, which the seam also reaches
  // but which does not fall back on logcore's last reading.
  log.nivel = 0;
  _LOGCORE_printf(&log, "clocklib");
  EXPECT_EQ(last_line(read_file(log.arquivo)), "02/03/2024 15:05:37" + T() + " clocklib");
}

TEST_F(LogClock, NeverAGoodReadingGivesZero) {
  // A fresh process: no reading ever succeeded there.
  const std::string probe = vorn::testing::build_dir() + "/tests/logcore_probe";
  ASSERT_EQ(vorn::plat::proc::run_wait({probe, "clock-never", path("z.LOG")}), 0);
  const auto got = lines(read_file(path("z.LOG")));
  ASSERT_FALSE(got.empty());
  // The thread id in the middle belongs to the probe and is not known here. The check therefore
  // takes the 19 characters of date and time at the start and the 5 of " zero" at the end.
  EXPECT_EQ(got.back().substr(0, 19), "00/00/0000 00:00:00");
  EXPECT_EQ(got.back().substr(got.back().size() - 5), " zero");
}

}  // namespace
}  // namespace logcore_test
