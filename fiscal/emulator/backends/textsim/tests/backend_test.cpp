// The text-file printer's operations, linked with the core: what reaches
// file 1, the marker files, the bar and QR code texts, the slip station's
// handshake on the virtual clock, and the build's own rules (line
// commands, the printer marker, formatting, the settings tokens).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "fpemu/image.hpp"
#include "fpemu/memory.hpp"
#include "fpemu/store.hpp"
#include "textsim.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;
namespace ts = fpemu::textsim;

// Runs each test in its own work folder on a virtual clock. Tests either call the impressora_
// exports directly or go through run(), which adds the executor's checks. Both paths work on the
// same numbered files, so a test sets a condition by creating or removing a file and reads the
// outcome back from the files.
class TextSim : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    // The clock counts microseconds, hence seconds times 1,000,000. The slip test relies on it:
    // its waits of 24 seconds pass without real time going by.
    clock_ =
        std::make_unique<vorn::plat::testing::VirtualClock>(int64_t{1'700'000'000} * 1'000'000);
    // The image and the loaded memory are globals of the process, so what an earlier test left
    // there is cleared before this test's folder is set.
    std::memset(&fpemu::image, 0, sizeof fpemu::image);
    fpemu::unload_memory();
    fpemu::set_memory_folder(dir().c_str());
  }
  // Undoes SetUp backwards: the memory is unloaded while the virtual clock and the work folder are
  // still in place.
  void TearDown() override {
    fpemu::unload_memory();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  // The number is padded to four digits, so file(7) is Q91Q0007.XXX: twelve characters and the
  // terminator, within the 16 bytes of name.
  std::string file(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "Q91Q%04d.XXX", n);
    return path(name);
  }
  // A failed ASSERT here leaves only this helper. The test that called it is marked failed but
  // runs on.
  void create(int n) { ASSERT_TRUE(write_file(file(n), "\n")); }
  // The result is ignored on purpose: removing a file that does not exist is normal in these
  // tests.
  void remove(int n) { std::remove(file(n).c_str()); }
  std::string paper() { return read_file(file(1)); }
  std::vector<std::string> lines() { return vorn::testing::crlf_lines(paper()); }
  // Unlike a direct export call, this one is refused with 39 while file 9 is missing, so tests
  // that print through it must create that marker first.
  int run(int code, const char* data = "") {
    return fpemu::executa_comando_ecf(dir().c_str(), code, data, nullptr, nullptr);
  }
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

// The cut at 56 columns comes after expansion: 30 letters become 60 characters, of which 28 pairs
// remain. A newline ends the text and the rest is dropped, while a carriage return is kept, so
// "fim\r" ends in two of them. Bytes above 0x7F pass unchanged.
TEST_F(TextSim, LinesAppendedInTextMode) {
  const std::string seventy(70, 'x');
  struct Case {
    std::string text;
    int expanded;
    std::string bytes;
  } cases[] = {
      {"TOTAL", 1, " T O T A L\r\n"},
      {seventy, 0, std::string(56, 'x') + "\r\n"},
      {std::string(30, 'y'), 1,
       [] {
         std::string s;
         for (int i = 0; i < 28; ++i) s += " y";
         return s + "\r\n";
       }()},
      {"antes\ndepois", 0, "antes\r\n"},
      {"", 0, "\r\n"},
      {"PRE\xC7O \xC0 VISTA", 0, "PRE\xC7O \xC0 VISTA\r\n"},
      {"fim\r", 0, "fim\r\r\n"},
  };
  for (const auto& c : cases) {
    // Printing appends, so without this the paper would still hold the lines of the earlier cases.
    remove(1);
    EXPECT_EQ(impressora_imprime_linha(c.text.c_str(), c.expanded), 0) << c.text;
    EXPECT_EQ(paper(), c.bytes) << c.text;
  }
  remove(1);
  EXPECT_EQ(impressora_imprime_linha(nullptr, 0), 0);
  EXPECT_EQ(paper(), "\r\n");
}

// A count of 0 stands for the full feed of six lines, and a negative count feeds nothing, down to
// the lowest int16_t. Each fed line is a single blank, not an empty line.
TEST_F(TextSim, FeedsAppendedInBinaryMode) {
  struct Case {
    int16_t lines;
    int count;
  } cases[] = {{0, 6}, {-1, 0}, {1, 1}, {3, 3}, {-32768, 0}};
  for (const auto& c : cases) {
    remove(1);
    EXPECT_EQ(impressora_avanca_corta(c.lines), 0);
    std::string want;
    for (int i = 0; i < c.count; ++i) want += " \r\n";
    EXPECT_EQ(paper(), want) << c.lines;
  }
  // Lines and feeds mixed: dos2unix counts every one as a CR LF line.
  remove(1);
  impressora_imprime_linha("UM", 0);
  impressora_avanca_corta(0);
  impressora_imprime_linha("DOIS", 1);
  // With --info=d the output starts with the number of CR LF line breaks, so atoi stops before the
  // file name. The expected 8 is one line, six feeds and one more line. The dos2unix tool must be
  // installed.
  const auto info = vorn::testing::run_command("dos2unix --info=d " + file(1));
  ASSERT_EQ(info.status, 0);
  EXPECT_EQ(std::atoi(info.out.c_str()), 8) << info.out;
  EXPECT_EQ(paper(), "UM\r\n \r\n \r\n \r\n \r\n \r\n \r\n D O I S\r\n");
}

// On top of 0x7C, bit 0 is set while file 5 exists and bit 1 while file 2 is missing. With no
// paper and an open drawer that gives 0x7C + 2 + 1 = 0x7F.
TEST_F(TextSim, MarkersStandForPaperAndDrawer) {
  struct Case {
    bool paper;
    bool drawer;
    int16_t le_papel;
    uint8_t sensors;
  } cases[] = {{true, false, 0, 0x7C},
               {true, true, 0, 0x7D},
               {false, true, 1, 0x7F},
               {false, false, 1, 0x7E}};
  for (const auto& c : cases) {
    if (c.paper) {
      create(2);
    } else {
      remove(2);
    }
    if (c.drawer) {
      create(5);
    } else {
      remove(5);
    }
    EXPECT_EQ(impressora_le_papel(), c.le_papel);
    EXPECT_EQ(impressora_le_sensores(), c.sensors);
  }
  remove(5);
  impressora_abre_gaveta();
  EXPECT_EQ(read_file(file(5)), "\n");
  // The content differs from the newline that opening the drawer writes, so a rewrite would show.
  ASSERT_TRUE(write_file(file(5), "aberta"));
  impressora_abre_gaveta();  // an open drawer stays as it is
  EXPECT_EQ(read_file(file(5)), "aberta");
}

TEST_F(TextSim, FixedAnswers) {
  EXPECT_EQ(impressora_colunas(), 56);
  EXPECT_EQ(impressora_codigo(), 91);
  EXPECT_EQ(impressora_recursos(), 3);
  EXPECT_EQ(impressora_linhas_corte(), 8);
  EXPECT_EQ(impressora_tem_guilhotina(), 0);
  EXPECT_EQ(impressora_tem_cmc7(), 0);
  EXPECT_EQ(impressora_tem_cheque(), 0);
  EXPECT_EQ(impressora_tratou_argumento("FW_PAPEL=2"), 1);
  for (int type : {0, 1, 5, 99}) {
    EXPECT_EQ(impressora_limite_barras(type), 22);
  }
  // Filled beforehand, so the empty string proves that the call wrote its answer. The cmc7 buffer
  // below works the same way.
  char model[8] = "xxxxxxx";
  impressora_le_modelo(model, sizeof model);
  EXPECT_STREQ(model, "");
  // The size comes back in two globals. Only the last argument differs between the two calls, and
  // it changes the rows from 13 to 2.
  EXPECT_EQ(impressora_prepara_autenticacao(1, 2, 3, 1), 0);
  EXPECT_EQ(colunas_autenticacao, 79);
  EXPECT_EQ(linhas_autenticacao, 13);
  EXPECT_EQ(impressora_prepara_autenticacao(1, 2, 3, 0), 0);
  EXPECT_EQ(linhas_autenticacao, 2);
  EXPECT_EQ(impressora_imprime_logotipo(), 0);
  EXPECT_EQ(impressora_extrato_sat(0, ""), 2);
  EXPECT_EQ(impressora_extrato_sat(0, nullptr), 2);
  EXPECT_EQ(impressora_extrato_sat(1, "<CFe/>"), 1);
  char cmc7[256] = "x";
  EXPECT_EQ(impressora_le_cmc7(cmc7), 0);
  EXPECT_STREQ(cmc7, "");
  impressora_escala();
  EXPECT_FALSE(file_exists(file(1)));  // none of them prints
}

TEST_F(TextSim, BarAndQrCodesAsText) {
  const std::string rule(40, '-');
  EXPECT_EQ(impressora_imprime_barras(5, "A1234567B"), 1);
  // The literals are split after \xF3 because the following "d" is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(lines(), (std::vector<std::string>{"",
                                               "---- C\xF3"
                                               "digo de barras05 --------------",
                                               "A1234567B", rule, ""}));
  remove(1);
  // Bar code data is cut at 56 columns: of 60 digits the last four are lost. QR data further down
  // is wrapped instead, 120 characters giving lines of 56, 56 and 8.
  EXPECT_EQ(impressora_imprime_barras(12, std::string(60, '7').c_str()), 1);
  EXPECT_EQ(lines()[1],
            "---- C\xF3"
            "digo de barras12 --------------");
  EXPECT_EQ(lines()[2], std::string(56, '7'));

  remove(1);
  const std::string data = std::string(56, 'a') + std::string(56, 'b') + std::string(8, 'c');
  EXPECT_EQ(impressora_imprime_qrcode_texto(data.c_str(), "ABC"), 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "", "---- QR Code com texto------------------", std::string(56, 'a'),
                         std::string(56, 'b'), std::string(8, 'c'),
                         "---- Texto -----------------------------", "ABC", rule, ""}));
  remove(1);
  EXPECT_EQ(impressora_imprime_qrcode("https://example.com/q"), 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{"", "---- QR Code ---------------------------",
                                               "https://example.com/q", rule, ""}));
  remove(1);
  // A null text still prints the Texto heading, with no line under it. Only when the data is null
  // too does the call answer 0 and leave the paper alone.
  EXPECT_EQ(impressora_imprime_qrcode_texto("DADOS", nullptr), 1);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"", "---- QR Code com texto------------------", "DADOS",
                                      "---- Texto -----------------------------", rule, ""}));
  remove(1);
  EXPECT_EQ(impressora_imprime_qrcode_texto(nullptr, nullptr), 0);  // the probe
  EXPECT_FALSE(file_exists(file(1)));
}

// The slip station's handshake, on the virtual clock.
TEST_F(TextSim, SlipStationHandshake) {
  const char text[] =
      "AUT\xEC"
      "TOTAL\xED 10,00\nLINHA 2\xEE"
      "X\xEF";
  // The blanks belong to the characters between a start and an end code, so TOTAL and X are
  // widened and the rest is not. The newline reaches the file as CR LF.
  const std::string doc = "AUT T O T A L 10,00\r\nLINHA 2 X";
  const auto now = [] { return vorn::plat::time::mono_ms(); };

  // No station: the document stays in file 7 and the answer comes at once.
  int64_t t0 = now();
  EXPECT_EQ(impressora_autentica(text), 0);
  EXPECT_EQ(now() - t0, 0);
  EXPECT_EQ(read_file(file(7)), doc);

  // With file 12 present, only a refusal in file 15 gives 1; file 14 and no verdict at all both
  // give 0. The verdict is created before the call and still counts after the polls.
  struct Case {
    int verdict;  // file present before the call: 14, 15 or none
    bool stale13;
    int16_t answer;
  } cases[] = {{0, false, 0}, {15, false, 1}, {14, true, 0}};
  for (const auto& c : cases) {
    remove(7);
    // Each call leaves a file 13 behind, so it is cleared here and only the stale13 case starts
    // with an old one.
    remove(13);
    ASSERT_TRUE(write_file(file(12), "estacao\n"));
    if (c.stale13) {
      ASSERT_TRUE(write_file(file(13), "antigo\n"));
    }
    if (c.verdict) {
      create(c.verdict);
    }
    t0 = now();
    EXPECT_EQ(impressora_autentica(text), c.answer) << c.verdict;
    // Nobody brought file 12 back: twelve polls two seconds apart.
    EXPECT_EQ(now() - t0, 24000) << c.verdict;
    EXPECT_EQ(read_file(file(7)), doc);
    EXPECT_FALSE(file_exists(file(12)));
    // The text written to file 12 turns up in file 13, which shows that the station's own file
    // content is carried over.
    EXPECT_EQ(read_file(file(13)), "estacao\n");  // a stale 13 is replaced
    EXPECT_FALSE(file_exists(file(14)));
    EXPECT_FALSE(file_exists(file(15)));
  }

  // The codes alone switch expanded writing and are never written.
  EXPECT_EQ(impressora_autentica("\xEE\xEF\xEC\xED"), 0);
  EXPECT_EQ(read_file(file(7)), "");
  std::string built;
  ASSERT_TRUE(
      ts::build_document("\xEC"
                         "AB\nC\xED"
                         "D",
                         &built));
  // Expanded writing carries on across a newline, but the newline itself gets no blank. Built
  // directly, the document keeps the bare newline that file 7 shows as CR LF.
  EXPECT_EQ(built, " A B\n CD");
}

// Through the executor: the printer marker, formatting, the line commands.
TEST_F(TextSim, PrinterMarkerAndFormatting) {
  for (int code : {'!', '"', 'K', '0', 'S', 'U'}) {
    EXPECT_EQ(run(code, "00"), 39) << code;
  }
  EXPECT_FALSE(file_exists(file(1)));
  EXPECT_EQ(run('D'), fpemu::kNotAllowed);  // not in intervention
  EXPECT_FALSE(file_exists(file(9)));
  EXPECT_FALSE(file_exists(file(2)));
  // File 3 puts the build in intervention, which 'D' requires. 'D' itself runs without the printer
  // marker and creates it, together with the paper marker.
  create(3);
  EXPECT_EQ(run('D'), 0);
  EXPECT_EQ(read_file(file(9)), "\n");
  EXPECT_EQ(read_file(file(2)), "\n");
  // Both markers are taken away so that a refused second 'D' would be caught if it wrote them
  // again.
  remove(9);
  remove(2);
  EXPECT_EQ(run('D'), fpemu::kAlreadyFormatted);
  EXPECT_FALSE(file_exists(file(9)));
  EXPECT_FALSE(file_exists(file(2)));
  create(9);
  EXPECT_EQ(run('!', std::string(70, 'L').c_str()), 0);
  EXPECT_EQ(run('"', std::string(40, 'E').c_str()), 0);
  std::string expanded;
  for (int i = 0; i < 28; ++i) expanded += " E";
  EXPECT_EQ(lines(), (std::vector<std::string>{std::string(56, 'L'), expanded}));
  // A line that cannot be appended is a printer error, never "busy".
  remove(1);
  // A directory in the place of file 1 makes the append fail even for root, which file permissions
  // would not.
  ASSERT_EQ(::mkdir(file(1).c_str(), 0755), 0);
  EXPECT_EQ(run('!', "PERDIDA"), fpemu::kPrinterError);
  EXPECT_EQ(impressora_imprime_linha("PERDIDA", 0), fpemu::kPrinterError);
}

// Every settings token goes to the serial library before the back-end.
TEST_F(TextSim, SerialLibrarySeesTheTokensFirst) {
  *SERIALPORT_aponta_flags_select() = 0;
  ASSERT_TRUE(write_file(path("REDIREC.CFG"), "SERIALPORT_FLAGS=5\nFW_PAPEL=2\n"));
  // The value 9 must win over the 5 of REDIREC.CFG, which also shows that a lower-case key and
  // text after the number are accepted.
  ASSERT_TRUE(write_file(path("EMUL.INI"), "serialport_flags=9 resto\n"));
  // The command is refused with kNoMode, yet the settings files have been read by then, which is
  // all this call is for.
  EXPECT_EQ(fpemu::front_execute('K', "", nullptr, nullptr), fpemu::kNoMode);
  EXPECT_EQ(*SERIALPORT_aponta_flags_select(), 9);
  EXPECT_EQ(fpemu::build.settings_token("SERIALPORT_FLAGS=3"), 1);
  EXPECT_EQ(*SERIALPORT_aponta_flags_select(), 3);
  // The 0 says that the serial library did not take the token, where SERIALPORT_FLAGS above gave
  // 1.
  EXPECT_EQ(fpemu::build.settings_token("FW_PAPEL=2"), 0);
}

}  // namespace
