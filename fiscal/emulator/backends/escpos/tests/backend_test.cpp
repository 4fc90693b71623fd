// The ESC/POS operations, linked with the core, against the interpreter on
// the simulated serial port: the bytes on the wire for each operation and
// model, the line settings, CTS and its bound, port changes and the drawer.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "escpos.hpp"
#include "fpemu/backend.hpp"
#include "fpemu/front.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/sim/escposport.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace es = fpemu::escpos;
namespace sim = vorn::sim::escpos;
using vorn::plat::testing::VirtualClock;

// Builds the string one byte at a time, so zero bytes stay in it; a string made from a plain C
// literal would end at the first zero.
std::string B(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}
const std::string ESC = "\x1b", GS = "\x1d";

// Eight bytes in all: ESC @ is two, ESC t 2 and ESC 3 n are three each. That total is where the 8
// in wire(8) comes from. The line spacing is 40 once impressora_inicia has run and 56 before it.
std::string init(bool started) {
  return ESC + "@" + ESC + "t" + B({2}) + ESC + "3" + B({started ? 40 : 56});
}
// Each text line repeats the spacing and the print mode before its text, so it costs seven bytes
// more than the text; line("", 0, false) is those seven alone and closes many of the bar codes. In
// the mode, 0x20 is double width and 0x01 is font B, so 0x21 is an expanded line in font B.
std::string line(const std::string& text, int mode, bool started) {
  return ESC + "3" + B({started ? 40 : 56}) + ESC + "!" + B({mode}) + text + "\n";
}

// Takes both NAME=value tokens and bare switches such as FW_INVERTE_GAVETA.
void setting(const std::string& token) { impressora_tratou_argumento(token.c_str()); }

// Each test maps port 3 to a simulated port and starts from the back-end's load-time state. A test
// calls printer(), runs operations and compares what wire() returns. The tests that loop over
// models repeat the teardown order themselves at the end of each pass.
class Escpos : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    setenv("VORNPLAT_COM3", "sim:escpos3", 1);
    es::reset();
    fpemu::front_set_port(3);
  }
  void TearDown() override {
    // The back-end closes its port while the simulated peer still exists; the peer goes next and
    // the clock last.
    es::reset();
    peer_.reset();
    clock_.reset();
    unsetenv("VORNPLAT_COM3");
    TempWorkDir::TearDown();
  }
  // A printer of that model on port 3; the interpreter reads the
  // self-checkout forms when the model is 2.
  void printer(int model, bool virtual_clock = true) {
    // The clock is in place before the peer and before the first output opens the port. Tests that
    // measure with steady_clock, or that depend on another thread's real sleep, pass false.
    if (virtual_clock) clock_ = std::make_unique<VirtualClock>();
    // make_unique builds the new peer before the assignment destroys the old one. A loop therefore
    // has to reset peer_ first, or two peers would briefly share the name sim:escpos3.
    peer_ = std::make_unique<sim::PortPeer>("sim:escpos3", model);
    setting("FW_MODELO_IMPRESSORA=" + std::to_string(model));
  }
  // What reached the printer, once at least `n` bytes did (5 s at most).
  std::string wire(std::size_t n = 0) {
    std::string all;
    // 2500 rounds of 2 ms give the 5 s limit.
    for (int k = 0; k < 2500; ++k) {
      // entries() is read from its start in every round, so the string is rebuilt instead of
      // appended to.
      all.clear();
      for (const auto& e : peer_->entries()) all += e.bytes;
      if (n > 0 && all.size() >= n) break;
      // With no expected length there is nothing to wait for, so the wait is 25 rounds, about 50
      // ms, and whatever came is returned. This is how a test checks that nothing was sent.
      if (n == 0 && k >= 25) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // After the time limit the partial bytes are returned, and the caller's comparison shows what
    // is absent.
    return all;
  }
  // Reads the platform clock, the one the bounds are checked against under a VirtualClock, and not
  // steady_clock.
  int64_t now() { return vorn::plat::time::mono_ms(); }

  std::unique_ptr<VirtualClock> clock_;
  std::unique_ptr<sim::PortPeer> peer_;
};

// --- Bytes of each operation ---------------------------------------------------

struct WireCase {
  const char* name;
  int model;
  std::vector<std::string> settings;
  // Runs impressora_inicia first and discards its bytes, so the case sees the font and spacing
  // used after the start.
  bool start;
  std::function<int()> act;
  // The return value alone, which does not tell whether bytes were sent: a letter in an ITF on
  // model 2 answers 1 with an empty wire, while CODABAR on model 2 answers 0 after sending its
  // command.
  int answer;
  std::string wire;  // after the initialisation
};

TEST_F(Escpos, BytesOfEachOperation) {
  // Longer than the widest line, 58 columns, so the cut has to show.
  const std::string seventy(70, 'x');
  // The last digit is the valid EAN-13 check digit: the first twelve, weighted 1 and 3 in turn,
  // add up to 135, and 5 more reach 140.
  const std::string code = "7891234567895";
  // Lengths inside the expected bytes count more than the text. A QR store command counts three
  // extra bytes: 100 characters give 103, and 1100 give 1103, sent low byte first as 79 and 4 (4 *
  // 256 + 79). The CODE128 length 5 is "{C" plus three data bytes. An ITF needs an even number of
  // digits, so 12345 goes out as 012345.
  const std::vector<WireCase> cases = {
      {"model 3 cuts a long line at 58",
       3,
       {},
       false,
       [&] { return impressora_imprime_linha(seventy.c_str(), 0); },
       0,
       line(std::string(58, 'x'), 0, false)},
      {"model 3 folds its letters",
       3,
       {},
       false,
       [] { return impressora_imprime_linha("a\xE7\xE3o  ", 0); },
       0,
       line("acao", 0, false)},
      {"model 1 sends code page 850",
       1,
       {},
       false,
       [] { return impressora_imprime_linha("a\xE7\xE3o", 0); },
       0,
       line("a\x87\xC6o", 0, false)},
      {"model 1 stops at a line feed",
       1,
       {},
       false,
       [] { return impressora_imprime_linha("AB\nCD", 0); },
       0,
       line("AB", 0, false)},
      {"expanded on model 2 in font A",
       2,
       {},
       true,
       [] { return impressora_imprime_linha("TOTAL", 1); },
       0,
       line("TOTAL", 0x20, true)},
      {"expanded on model 0 after the start in font B",
       0,
       {},
       true,
       [] { return impressora_imprime_linha("TOTAL", 1); },
       0,
       line("TOTAL", 0x21, true)},
      {"normal on model 0 after the start",
       0,
       {},
       true,
       [] { return impressora_imprime_linha("X", 0); },
       0,
       line("X", 0x01, true)},
      {"feed and cut on model 0",
       0,
       {},
       false,
       [] { return impressora_avanca_corta(0); },
       0,
       ESC + "d" + B({6}) + GS + "V" + B({1})},
      {"feed and cut on model 3",
       3,
       {},
       false,
       [] { return impressora_avanca_corta(0); },
       0,
       GS + "V" + B({1})},
      {"feed of 4 lines",
       1,
       {},
       false,
       [] { return impressora_avanca_corta(4); },
       0,
       ESC + "d" + B({4})},
      {"drawer pulse",
       1,
       {},
       false,
       [] {
         // This call gives no answer to compare, so the lambda supplies the 0. Both drawer
         // outputs, 0 and 1, are pulsed, since the drawer may be wired to either; the times count
         // in units of 2 ms, so 10 and 50 are 20 ms on and 100 ms off.
         impressora_abre_gaveta();
         return 0;
       },
       0,
       ESC + "p" + B({0, 10, 50}) + ESC + "p" + B({1, 10, 50})},
      {"EAN-13 of 13 digits on model 1",
       1,
       {},
       false,
       [&] { return impressora_imprime_barras(2, code.c_str()); },
       1,
       GS + "w" + B({3}) + GS + "h" + B({48}) + GS + "H" + B({0}) + GS + "f" + B({1}) + GS + "k" +
           B({2}) + code + B({0}) + line("", 0, false)},
      {"EAN-13 of 11 digits on model 1",
       1,
       {},
       false,
       [] { return impressora_imprime_barras(2, "78912345678"); },
       0,
       ""},
      {"CODE128 12345 on model 1",
       1,
       {},
       false,
       [] { return impressora_imprime_barras(4, "12345"); },
       1,
       GS + "w" + B({3}) + GS + "h" + B({48}) + GS + "H" + B({0}) + GS + "f" + B({1}) + GS + "k" +
           B({73, 5}) + "{C" + B({12, 34, 50}) + line("", 0, false)},
      {"ITF of odd length on model 3, centred",
       3,
       {},
       false,
       [] { return impressora_imprime_barras(6, "12345"); },
       1,
       ESC + "a" + B({1}) + GS + "w" + B({3}) + GS + "h" + B({48}) + GS + "H" + B({0}) + GS + "f" +
           B({1}) + GS + "k" + B({5}) + "012345" + B({0}) + ESC + "a" + B({0})},
      {"type 0 has no row on model 1",
       1,
       {},
       false,
       [] { return impressora_imprime_barras(0, "123"); },
       0,
       ""},
      {"empty text", 1, {}, false, [] { return impressora_imprime_barras(2, ""); }, 1, ""},
      {"EAN-13 on model 2",
       2,
       {"FW_ALTURA_CODBAR=5", "FW_LARGURA_CODBAR=3"},
       false,
       [&] { return impressora_imprime_barras(2, code.c_str()); },
       1,
       ESC + "|0" + B({5, 3}) + "0" + code + line("", 0, false)},
      {"CODE39 on model 2 prints as ITF",
       2,
       {},
       false,
       [] { return impressora_imprime_barras(3, "1234"); },
       1,
       ESC + "|1" + B({8, 4}) + "0" + "1234" + line("", 0, false)},
      {"ITF of 5 digits on model 2",
       2,
       {"FW_ALTURA_CODBAR=11", "FW_LARGURA_CODBAR=5"},
       false,
       [] { return impressora_imprime_barras(6, "12345"); },
       1,
       ESC + "|1" + B({8, 6}) + "0" + "012345" + line("", 0, false)},
      {"CODE128 through the type setting on model 2",
       2,
       {"FW_TIPO_CODBAR=4"},
       false,
       [] { return impressora_imprime_barras(0, "AB12"); },
       1,
       ESC + "(B" + B({7, 0, 6, 2, 0, 10, 0, 0}) + "C" + "AB12" + line("", 0, false)},
      {"CODABAR through the type setting on model 2",
       2,
       {"FW_TIPO_CODBAR=5"},
       false,
       [] { return impressora_imprime_barras(0, "A123B"); },
       0,
       ESC + "|1" + B({8, 5}) + "0" + "A123B"},
      {"a letter in an ITF on model 2",
       2,
       {},
       false,
       [] { return impressora_imprime_barras(6, "12a4"); },
       1,
       ""},
      {"QR code of 100 characters on model 1",
       1,
       {},
       false,
       [] { return impressora_imprime_qrcode(std::string(100, 'q').c_str()); },
       1,
       GS + "(k" + B({4, 0, 49, 65, 50, 0}) + GS + "(k" + B({3, 0, 49, 67, 4}) + GS + "(k" +
           B({3, 0, 49, 69, 48}) + ESC + "$" + B({174, 0}) + GS + "(k" + B({103, 0, 49, 80, 48}) +
           std::string(100, 'q') + GS + "(k" + B({3, 0, 49, 81, 48})},
      {"QR code of 1100 characters on model 2, centred",
       2,
       {},
       false,
       [] { return impressora_imprime_qrcode(std::string(1100, 'q').c_str()); },
       1,
       GS + "a" + B({1}) + GS + "(k" + B({4, 0, 49, 65, 50, 0}) + GS + "(k" + B({3, 0, 49, 67, 4}) +
           GS + "(k" + B({3, 0, 49, 69, 48}) + ESC + "$" + B({0, 0}) + GS + "(k" +
           B({(1103 & 0xFF), 1103 >> 8, 49, 80, 48}) + std::string(1100, 'q') + GS + "(k" +
           B({3, 0, 49, 81, 48}) + GS + "a" + B({0})},
      {"QR code with text on model 3",
       3,
       {},
       false,
       [] { return impressora_imprime_qrcode_texto("abc", "not printed"); },
       1,
       ESC + "a" + B({1}) + GS + "(k" + B({4, 0, 49, 65, 50, 0}) + GS + "(k" +
           B({3, 0, 49, 67, 4}) + GS + "(k" + B({3, 0, 49, 69, 48}) + ESC + "$" + B({174, 0}) + GS +
           "(k" + B({6, 0, 49, 80, 48}) + "abc" + GS + "(k" + B({3, 0, 49, 81, 48}) + ESC + "a" +
           B({0}) + line("", 0, false)},
      {"QR code with null data",
       1,
       {},
       false,
       [] { return impressora_imprime_qrcode_texto(nullptr, "x"); },
       15,
       ""},
      {"empty QR code", 1, {}, false, [] { return impressora_imprime_qrcode(""); }, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A closed port makes the next output open it again and send the initialisation, which the
    // expected bytes of each case not yet started rely on.
    es::reset();
    printer(c.model);
    for (const auto& s : c.settings) setting(s);
    if (c.start) {
      impressora_inicia();
      // Waiting for the eight bytes before clearing matters: bytes that arrived after the clear
      // would be counted as part of the operation.
      ASSERT_EQ(wire(8), init(true));
      peer_->clear();
    }
    EXPECT_EQ(c.act(), c.answer);
    // An empty wire means nothing at all, not even the initialisation. Otherwise a started case
    // expects its own bytes only, and any other case has init(false) in front: "AB" on model 1 is
    // 8 + 9 = 17 bytes.
    const std::string expected = c.wire.empty() ? "" : (c.start ? "" : init(false)) + c.wire;
    // Both sides are turned into hexadecimal so that control bytes are readable in a failure. An
    // empty expectation asks for 0 bytes and so takes the short quiet wait of wire().
    EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
    es::reset();
    peer_.reset();
    clock_.reset();
  }
}

// The file is changed between two calls on the same open port, so settings kept from the first bar
// code would show up in the second.
TEST_F(Escpos, BarcodeFileIsReadBeforeEveryBarcode) {
  printer(1);
  vorn::testing::write_file(path("CODBAR91.CFG"),
                            "REM ALTURA_CODBAR=99\nALTURA_CODBAR=80\nBARRA_CODBAR=7\n"
                            "fonte_codbar=0 trailing words\nPOSTXT_CODBAR=2\n");
  EXPECT_EQ(impressora_imprime_barras(3, "AB"), 1);
  // The height is 80 and not 99, so the REM line is skipped. GS H 2 comes from POSTXT_CODBAR, and
  // GS f 0 from the lower-case key in spite of the words after its value. BARRA_CODBAR=7 leaves no
  // trace: the symbol is still the CODE39 asked for by type 3.
  const std::string first = GS + "w" + B({3}) + GS + "h" + B({80}) + GS + "H" + B({2}) + GS + "f" +
                            B({0}) + GS + "k" + B({4}) + "AB" + B({0});
  const std::string expected = init(false) + first + line("", 0, false);
  EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
  // The defaults come back once the file is gone.
  peer_->clear();
  std::remove(path("CODBAR91.CFG").c_str());
  EXPECT_EQ(impressora_imprime_barras(3, "AB"), 1);
  // Height 48, no printed text and font 1 are the values used without a file.
  const std::string second = GS + "w" + B({3}) + GS + "h" + B({48}) + GS + "H" + B({0}) + GS + "f" +
                             B({1}) + GS + "k" + B({4}) + "AB" + B({0});
  // No initialisation here, because the port stayed open since the first bar code.
  const std::string again = second + line("", 0, false);
  EXPECT_EQ(sim::spaced_hex(wire(again.size())), sim::spaced_hex(again));
}

TEST_F(Escpos, LineCommandsCutAtTheirWidths) {
  printer(3);
  impressora_inicia();
  // Waits for the start's eight bytes so that the clear below removes them all.
  wire(8);
  peer_->clear();
  // The change from y to z puts the cut inside the z run: 58 columns hold 40 y and 18 z, so a line
  // taken from the wrong end would differ.
  const std::string long_text = std::string(40, 'y') + std::string(30, 'z');
  // Font B of model 3 is 64 columns: 58 is the cap, and half of it for the
  // expanded line; trailing blanks are cut and nothing is folded.
  fpemu::build.line_command('!', long_text.c_str());
  // The quote command is the expanded line, mode 0x21; the exclamation mark is the normal one,
  // mode 0x01.
  fpemu::build.line_command('"', "AB   ");
  // Through this path model 3 receives the code page 850 byte 0x87, whereas
  // impressora_imprime_linha before the start sends it a plain c.
  fpemu::build.line_command('!', "\xE7");
  const std::string expected =
      line(long_text.substr(0, 58), 0x01, true) + line("AB", 0x21, true) + line("\x87", 0x01, true);
  EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
}

// --- Fixed answers -------------------------------------------------------------------

TEST_F(Escpos, AnswersOfEachModel) {
  struct Case {
    int model;
    const char* name;
    // Columns once the port is open, columns after impressora_inicia, and the answer of
    // impressora_linhas_corte.
    int columns_before, columns_after, feed;
  };
  // Model 7 stands for an unknown number: it keeps the unidentified width of 58 and has an empty
  // name, no feed and no cutter.
  const Case cases[] = {{0, "EPSON", 40, 56, 6},
                        {1, "ESC/POS", 40, 56, 6},
                        {2, "PERTO SELFCHECKOUT", 48, 48, 6},
                        {3, "TANCA TP-650", 48, 58, 0},
                        {7, "", 58, 58, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    es::reset();
    printer(c.model);
    EXPECT_EQ(impressora_colunas(), 58) << "not identified before the port opens";
    // The empty line is there to open the port, which is when the model gets identified and the
    // width changes from 58.
    impressora_imprime_linha("", 0);
    EXPECT_EQ(impressora_colunas(), c.columns_before);
    impressora_inicia();
    EXPECT_EQ(impressora_colunas(), c.columns_after);
    EXPECT_EQ(impressora_linhas_corte(), c.feed);
    EXPECT_EQ(impressora_tem_guilhotina(), c.model <= 3 ? 1 : 0);
    // The junk shows that the call writes the buffer even for model 7, whose name must come back
    // as an empty string.
    char name[32] = "junk";
    impressora_le_modelo(name, sizeof name);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(impressora_recursos(), 0);
    EXPECT_EQ(impressora_tem_cmc7(), 0);
    EXPECT_EQ(impressora_tem_cheque(), 0);
    EXPECT_EQ(impressora_codigo(), 91);
    EXPECT_EQ(impressora_le_papel(), 0);
    EXPECT_EQ(impressora_limite_barras(2), 22);
    EXPECT_EQ(impressora_imprime_logotipo(), 0);
    EXPECT_EQ(impressora_extrato_sat(9910, ""), 2);
    EXPECT_EQ(impressora_extrato_sat(9910, "<CFe/>"), 1);
    // Expected for each model, so the set-up between two cases has to undo the preparation made in
    // the one before.
    EXPECT_EQ(impressora_autentica("x"), 1) << "not prepared";
    // The last argument selects the size of the area: 1 gives 13 lines, 0 gives 2. The call
    // publishes it in the two globals read below.
    EXPECT_EQ(impressora_prepara_autenticacao(0, 0, 0, 1), 0);
    EXPECT_EQ(colunas_autenticacao, 79);
    EXPECT_EQ(linhas_autenticacao, 13);
    impressora_prepara_autenticacao(0, 0, 0, 0);
    EXPECT_EQ(linhas_autenticacao, 2);
    EXPECT_EQ(impressora_autentica("x"), 0);
    es::reset();
    peer_.reset();
    clock_.reset();
  }
}

// --- Characters --------------------------------------------------------------------

TEST_F(Escpos, CharacterTableAgainstIconvAndUnicode) {
  const std::string accented =
      "\xC0\xC1\xC2\xC3\xC7\xC9\xCA\xCD\xD3\xD4\xD5\xDA\xE0\xE1\xE2\xE3\xE7\xE9\xEA\xED\xF3\xF4\xF5"
      "\xFA";
  ASSERT_TRUE(vorn::testing::write_file(path("letters.txt"), accented));
  const auto r = vorn::testing::run_command("iconv -f ISO-8859-1 -t CP850 " + path("letters.txt"));
  // Both encodings use one byte per character, so equal sizes let index k pair a letter with its
  // conversion. A failed iconv run also stops here, before the indexing.
  ASSERT_EQ(r.out.size(), accented.size());
  for (std::size_t k = 0; k < accented.size(); ++k)
    EXPECT_EQ(es::printer_byte(static_cast<unsigned char>(accented[k])),
              static_cast<unsigned char>(r.out[k]))
        << std::hex << (accented[k] & 0xFF);
  // Every other byte: the plain letter of its Unicode decomposition (the
  // Windows code page for 0x80-0x9F), a few signs as their ASCII look-alike,
  // else a blank.
  const auto oracle = vorn::testing::run_command(
      "/usr/bin/python3 -c \"import sys,unicodedata as u\n"
      "signs={0x98:'~',0xA6:'|',0xA8:'\\\\\\\"',0xAD:'-',0xB4:\\\"'\\\",0xD7:'x'}\n"
      "out=''\n"
      "for b in range(0x80,0x100):\n"
      "  c=bytes([b]).decode('cp1252' if b<0xA0 else 'latin-1', errors='replace')\n"
      "  base=u.normalize('NFD',c)[0]\n"
      "  out+=signs.get(b, base if base.isascii() and base.isalpha() else ' ')\n"
      "sys.stdout.write(out)\"");
  // One ASCII character for each byte from 0x80 to 0xFF, so byte b is found at b - 0x80. Bytes
  // with no character in the Windows code page decode to a replacement sign and end up as blanks.
  ASSERT_EQ(oracle.out.size(), 128u) << oracle.out;
  for (int b = 0x80; b <= 0xFF; ++b) {
    // These letters keep their accents in code page 850 and were compared above; the oracle would
    // give their plain letter.
    if (accented.find(static_cast<char>(b)) != std::string::npos) continue;
    EXPECT_EQ(es::printer_byte(static_cast<unsigned char>(b)),
              static_cast<unsigned char>(oracle.out[b - 0x80]))
        << std::hex << b;
  }
  // The same on the wire.
  printer(1);
  impressora_imprime_linha(accented.c_str(), 0);
  // 8 bytes of initialisation, 6 of spacing and mode, then 24 letters and the line feed: 39 in
  // all.
  EXPECT_EQ(sim::spaced_hex(wire(8 + 6 + 25)),
            sim::spaced_hex(init(false) + line(r.out, 0, false)));
}

// --- The line ------------------------------------------------------------------------

TEST_F(Escpos, LineSettingsAndSpeeds) {
  struct Case {
    int setting;
    speed_t baud;
    int code;
  };
  // 4800 and the meaningless 1234 both fall back to 9600, code 7.
  const Case cases[] = {{4800, B9600, 7},      {9600, B9600, 7},    {19200, B19200, 8},
                        {38400, B38400, 9},    {57600, B57600, 10}, {115200, B115200, 11},
                        {230400, B230400, 12}, {1234, B9600, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(es::speed_code(c.setting), c.code);
    es::reset();
    printer(1);
    setting("FW_VELOC_SERIAL=" + std::to_string(c.setting));
    // The line settings are applied when the port opens, and the first output opens it.
    impressora_imprime_linha("x", 0);
    const auto t = peer_->port().applied();
    // Empty as long as no settings were applied, so it is checked before being dereferenced.
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(cfgetospeed(&*t), c.baud);
    // CSIZE is a mask of several bits, so the masked value is compared instead of being tested for
    // non-zero.
    EXPECT_EQ(t->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t->c_cflag & CSTOPB);
    EXPECT_FALSE(t->c_cflag & PARENB);
    es::reset();
    peer_.reset();
    clock_.reset();
  }
}

TEST_F(Escpos, OpeningSequenceOnTheModemLines) {
  printer(1);
  impressora_imprime_linha("x", 0);
  // Once a byte is on the wire the opening sequence is over and the history can be read.
  wire(1);
  EXPECT_TRUE(peer_->port().dtr());
  EXPECT_TRUE(peer_->port().rts());
  const auto h = peer_->port().history();
  ASSERT_FALSE(h.empty());
  // DTR raised before RTS; RTS raised last, before a byte was written.
  std::size_t dtr_on = h.size(), rts_on = h.size();
  for (std::size_t k = 0; k < h.size(); ++k) {
    // Keeps the first rise of DTR, while the next line keeps the last rise of RTS.
    if (h[k].line == vorn::plat::serial::kDtr && h[k].on && dtr_on == h.size()) dtr_on = k;
    if (h[k].line == vorn::plat::serial::kRts && h[k].on) rts_on = k;
  }
  ASSERT_LT(dtr_on, h.size());
  ASSERT_LT(rts_on, h.size());
  EXPECT_LT(dtr_on, rts_on);
  EXPECT_EQ(rts_on, h.size() - 1);
}

TEST_F(Escpos, InitialisationOncePerOpening) {
  printer(1);
  impressora_imprime_linha("a", 0);
  impressora_imprime_linha("b", 0);
  const std::string expected = init(false) + line("a", 0, false) + line("b", 0, false);
  EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
}

TEST_F(Escpos, NewPortNumberOpensTheNewPort) {
  printer(1);
  // The mapping has to exist before the back-end is sent to port 4.
  setenv("VORNPLAT_COM4", "sim:escpos4", 1);
  sim::PortPeer other("sim:escpos4", 1);
  impressora_imprime_linha("a", 0);
  wire(1);
  fpemu::front_set_port(4);
  impressora_imprime_linha("b", 0);
  // A new port means a new opening, so the initialisation is sent again before "b".
  const std::string expected = init(false) + line("b", 0, false);
  std::string got;
  // wire() reads peer_ only, so the second peer is polled here in the same way, up to 5 s.
  for (int k = 0; k < 2500 && got.size() < expected.size(); ++k) {
    got.clear();
    for (const auto& e : other.entries()) got += e.bytes;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(sim::spaced_hex(got), sim::spaced_hex(expected));
  EXPECT_EQ(es::state().port, 4);
  EXPECT_FALSE(peer_->port().is_open()) << "the old port is closed";
  // Closes port 4 while its peer, a local of this test, still exists.
  es::reset();
  // TearDown removes only the COM3 mapping.
  unsetenv("VORNPLAT_COM4");
}

TEST_F(Escpos, PortReportedClosedIsOpenedAgain) {
  printer(1);
  impressora_imprime_linha("a", 0);
  wire(1);
  const int opens = peer_->port().open_count();
  // What the serial library does when the adapter is pulled.
  nSERIALfecha_serial(3);
  peer_->clear();
  impressora_imprime_linha("b", 0);
  // The initialisation comes back because the port was opened again; without it the printer would
  // lack its code page and spacing.
  const std::string expected = init(false) + line("b", 0, false);
  EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
  EXPECT_GT(peer_->port().open_count(), opens);
}

// --- CTS -------------------------------------------------------------------------------

TEST_F(Escpos, CtsHeldLowStallsTheOutput) {
  // Model 2 is left out because its output does not wait for CTS.
  for (int model : {0, 1, 3}) {
    SCOPED_TRACE(model);
    es::reset();
    printer(model);
    peer_->port().set_cts(false);
    int64_t t = now();
    // The answer is 0 although the line is dropped, so a caller cannot tell a stall from this
    // value.
    EXPECT_EQ(impressora_imprime_linha("first", 0), 0);
    EXPECT_GE(now() - t, es::kCtsBoundMs);
    // CTS is polled in steps of 99 ms, so the wait may run somewhat past 30000 ms; one second
    // allows for that.
    EXPECT_LT(now() - t, es::kCtsBoundMs + 1000);
    EXPECT_TRUE(es::state().stalled);
    t = now();
    EXPECT_EQ(impressora_imprime_linha("second", 0), 0);
    EXPECT_EQ(impressora_avanca_corta(0), 0);
    // While stalled, an output does not spend another 30 s; otherwise these two calls would take a
    // minute.
    EXPECT_LT(now() - t, 50) << "dropped at once while stalled";
    // Not even the initialisation went out, which is why it precedes "third" below.
    EXPECT_EQ(wire(), "");
    peer_->port().set_cts(true);
    impressora_imprime_linha("third", 0);
    EXPECT_FALSE(es::state().stalled);
    // Lines dropped during the stall are lost, not queued: neither "first" nor "second" appears.
    const std::string expected = init(false) + line("third", 0, false);
    EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
    es::reset();
    peer_.reset();
    clock_.reset();
  }
}

TEST_F(Escpos, SelfCheckoutPrinterIgnoresCts) {
  printer(2);
  peer_->port().set_cts(false);
  const int64_t t = now();
  impressora_imprime_linha("x", 0);
  // Far below the 30 s bound, so CTS was not waited for.
  EXPECT_LT(now() - t, 1000);
  const std::string expected = init(false) + line("x", 0, false);
  EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
}

// Real time: the peer raises CTS while the output waits.
TEST_F(Escpos, OutputWaitsForCtsToRise) {
  // Real time, because the rise comes from another thread that sleeps 400 real milliseconds.
  printer(1, false);
  peer_->port().set_cts(false);
  std::thread raise([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    peer_->port().set_cts(true);
  });
  const auto t = std::chrono::steady_clock::now();
  impressora_imprime_linha("late", 0);
  const auto waited = std::chrono::steady_clock::now() - t;
  raise.join();
  // 350 and not 400, since the thread may begin its sleep before the measurement starts.
  EXPECT_GE(waited, std::chrono::milliseconds(350));
  EXPECT_FALSE(es::state().stalled);
  const std::string expected = init(false) + line("late", 0, false);
  EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
}

// --- Drawer (real time: the status byte must arrive within 5 s) --------------------------

TEST_F(Escpos, DrawerReadByStatusByte) {
  struct Case {
    int model;
    bool invert;
    int status;
    int open;
    // Whether the model is queried at all; where it is not, the drawer reads closed and the wire
    // stays empty.
    bool asked;
  };
  // The two status bytes differ in bit 0x04 only: 0x12 has it clear and reads open, 0x16 has it
  // set and reads closed. FW_INVERTE_GAVETA swaps the two readings.
  const Case cases[] = {{1, false, 0x12, 1, true},  {1, false, 0x16, 0, true},
                        {3, true, 0x12, 0, true},   {3, true, 0x16, 1, true},
                        {0, false, 0x12, 0, false}, {2, false, 0x12, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.model << " " << c.invert << " " << c.status);
    es::reset();
    printer(c.model, false);
    if (c.invert) setting("FW_INVERTE_GAVETA");
    peer_->set_status(static_cast<unsigned char>(c.status));
    // The drawer is the lowest bit on top of a fixed 0x7C: 0x7D when open, 0x7C when closed.
    EXPECT_EQ(impressora_le_sensores(), 0x7C | c.open);
    if (c.asked) {
      // DLE EOT 1 asks for the status byte. The query itself opens the port, so the initialisation
      // comes first.
      const std::string expected = init(false) + B({0x10, 0x04, 1});
      EXPECT_EQ(sim::spaced_hex(wire(expected.size())), sim::spaced_hex(expected));
    } else {
      EXPECT_EQ(wire(), "");
    }
    es::reset();
    peer_.reset();
  }
}

TEST_F(Escpos, DrawerWithoutAnswerReadsClosedAfterFiveSeconds) {
  printer(1, false);
  impressora_imprime_linha("", 0);
  wire(1);
  // A peer that takes bytes and never answers.
  peer_.reset();
  vorn::plat::testing::SimSerialPort mute("sim:escpos3");
  // With CTS high the query goes out at once, and the time measured is the wait for the answer.
  mute.set_cts(true);
  // Drops the port opened on the former peer, so the query opens the mute one.
  es::reset();
  // Set directly, because printer() would also create a peer, and that one would answer.
  setting("FW_MODELO_IMPRESSORA=1");
  const auto t = std::chrono::steady_clock::now();
  EXPECT_EQ(impressora_le_sensores(), 0x7C);
  const auto waited = std::chrono::steady_clock::now() - t;
  // 100 ms of tolerance below the bound, and 5 s above it for a slow machine.
  EXPECT_GE(waited, std::chrono::milliseconds(es::kStatusBoundMs - 100));
  EXPECT_LT(waited, std::chrono::milliseconds(es::kStatusBoundMs + 5000));
  // Closes the port before the mute peer goes out of scope.
  es::reset();
}

}  // namespace
