// Start-up: the start keys, the driver cells, the persistent block and its
// closing lines, and the next-document-number file.
#include <sys/stat.h>
#include <unistd.h>

#include "block.hpp"
#include "fixture.hpp"
#include "vorn/plat/serial.hpp"

using namespace eptest;
namespace vt = vorn::plat::testing;

namespace {

// Checks the start-up state that the driver keeps in process-wide storage: the settings and cells
// filled by the start keys, the persistent block with its closing lines, and the file holding the
// next document number. Most tests write through the same accessors that the driver reads, so
// values outlive a test unless its fixture or an explicit reset clears them. The file tests script
// the simulated printer's counters and then read back what was written to disk. The speed test
// follows a key through to the terminal settings applied on a simulated port.
TEST(StartKeys, EveryKeyInBothCases) {
  struct Case {
    const char* argument;
    int result;
    bool (*check)();
  };
  // Rows run in order on shared settings with no reset between them. A result of 1 means only that
  // the argument was taken, which also holds for unknown names with the prefix. 263 does not fit a
  // byte and leaves 263 - 256 = 7, and "x3" reads as 0 because it does not start with a digit.
  const Case cases[] = {
      {"FPEPSON_ACERTA_RELOGIO", 1, [] { return fpep::settings().acerta_relogio == 1; }},
      {"fpepson_autent_por_cima", 1, [] { return fpep::settings().autent_por_cima == 1; }},
      {"FPEPSON_AUTENT_VERTICAL", 1, [] { return fpep::settings().autent_vertical == 1; }},
      {"Fpepson_Gaveta_Fechada", 1, [] { return fpep::settings().gaveta_fechada == 1; }},
      {"FPEPSON_HABILITA_TRATAMENTO_LMFC_AUTO", 1, [] { return fpep::cells().lmfc == 1; }},
      {"fpepson_regitem_1linha", 1, [] { return fpep::settings().regitem_1linha == 1; }},
      {"FPEPSON_UNIDADE=kgs1", 1,
       [] {
         // Four characters are given and three are kept: "kgs1" must read back as "kgs".
         return std::string(*FPEPSON_aponta_unidade_do_item() ? FPEPSON_aponta_unidade_do_item()
                                                              : "") == "kgs";
       }},
      {"fpepson_gaveta=3", 1, [] { return *FPEPSON_aponta_gaveta_valores() == 3; }},
      {"FPEPSON_MULTIPLIC=7", 1, [] { return fpep::settings().multiplic == 7; }},
      {"FPEPSON_MULTIPLIC=263", 1, [] { return fpep::settings().multiplic == 7; }},  // a byte
      {"FPEPSON_PAPEL=1", 1, [] { return fpep::cells().papel == 1; }},
      {"fpepson_veloc=38400", 1, [] { return fpep::settings().veloc == 38400; }},
      {"FPEPSON_TIPO_CODBAR=4", 1, [] { return fpep::settings().tipo_codbar == 4; }},
      {"FPEPSON_ALTURA_CODBAR=80", 1, [] { return fpep::settings().altura_codbar == 80; }},
      {"FPEPSON_LARGURA_CODBAR=x3", 1, [] { return fpep::settings().largura_codbar == 0; }},
      {"FPEPSON_PROIBE_CODBAR", 1, [] { return fpep::settings().proibe_codbar == 1; }},
      // A longer name is taken and sets nothing.
      {"FPEPSON_PROIBE_CODBARX", 1, [] { return true; }},
      {"FPEPSON_NAO_EXISTE=1", 1, [] { return true; }},
      {"ECF_VELOC=19200", 1, [] { return true; }},  // fpcommon's key
      {"OUTRA_COISA", 0, [] { return true; }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ECFIF_tratou_argumento(c.argument), c.result) << c.argument;
    EXPECT_TRUE(c.check()) << c.argument;
  }
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
}

TEST(StartKeys, ExactNamesAreWholeWords) {
  // The clock key may already have been set to 1 by the table test; without this reset the check
  // for 0 would see that older value.
  fpep::settings() = fpep::Settings{};
  EXPECT_EQ(ECFIF_tratou_argumento("FPEPSON_ACERTA_RELOGIOX"), 1);
  EXPECT_EQ(fpep::settings().acerta_relogio, 0);
}

// Holds only in a process where the key table has not run, since that test changes the unit and
// the drawer in these same cells.
TEST(Cells, DefaultsAtLoadAndStableAddresses) {
  EXPECT_EQ(*FPEPSON_aponta_modelo_ecf(), 0);
  EXPECT_EQ(*FPEPSON_aponta_imprimir_info(), 1);
  EXPECT_STREQ(FPEPSON_aponta_unidade_do_item(), "UND");
  EXPECT_EQ(*FPEPSON_aponta_gaveta_valores(), 1);
  EXPECT_EQ(*FPEPSON_aponta_tipo_relger(), 2);
  EXPECT_EQ(*FPEPSON_aponta_colunas_ecf(), 0);
  EXPECT_EQ(*FPEPSON_aponta_chequeprint_centavos(), 1);
  EXPECT_EQ(*ECFIF_aponta_maxtam_resposta(), 300);
  EXPECT_EQ(FPEPSON_aponta_modelo_ecf(), FPEPSON_aponta_modelo_ecf());
  EXPECT_EQ(FPEPSON_aponta_colunas_ecf(), FPEPSON_aponta_colunas_ecf());
  const ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  // The descriptor must point at the live block, not at a copy, so that changes made by the
  // closing-line calls are what it describes.
  EXPECT_EQ(d->dados, static_cast<void*>(&fpep::block()));
  EXPECT_EQ(d->tamanho, 2264);
  EXPECT_EQ(d->id, 2);
}

class Closing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&fpep::block(), 0, sizeof(fpep::Block));
    ECFIF_aponta_nvmem()->flags = 0;
    *FPEPSON_aponta_colunas_ecf() = 10;
  }
  // Puts back 0, the load-time column count that the Cells test expects.
  void TearDown() override { *FPEPSON_aponta_colunas_ecf() = 0; }
  const fpep::LinhaTextoEcf& line(int i) { return fpep::block().publicidade[i]; }
};

TEST_F(Closing, LinesAreCutAndMarkTheBlock) {
  EXPECT_EQ(ECFIF_publicit(2, "OBRIGADO PELA PREFERENCIA"), 0);
  EXPECT_EQ(line(2).set, 1);
  // With 10 columns, the eight letters of "OBRIGADO", the blank and "P" fill the line.
  EXPECT_STREQ(line(2).text, "OBRIGADO P");
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags & 1, 1);
  EXPECT_EQ(ECFIF_publicit(5, nullptr), 0);  // a null text counts as empty
  // An empty line still counts as set, which keeps it distinct from a line never given.
  EXPECT_EQ(line(5).set, 1);
  EXPECT_STREQ(line(5).text, "");
  // Index 0 with an empty text clears all eight.
  EXPECT_EQ(ECFIF_publicit(0, ""), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(line(i).set, 0);
}

// Ignored calls also answer 0, so only the untouched line and flags show that nothing was stored.
// Valid indexes are 0 to 7, and a column count of 0 means no width to cut to yet.
TEST_F(Closing, NothingOutsideTheTableOrBeforeTheColumns) {
  ECFIF_aponta_nvmem()->flags = 0;
  EXPECT_EQ(ECFIF_publicit(8, "X"), 0);
  EXPECT_EQ(ECFIF_publicit(-1, "X"), 0);
  *FPEPSON_aponta_colunas_ecf() = 0;
  EXPECT_EQ(ECFIF_publicit(1, "X"), 0);
  EXPECT_EQ(line(1).set, 0);
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags, 0);
}

TEST_F(Closing, ARestoredBlockIsReadWithinItsBounds) {
  // Texts without NULs and a count of 200, as a host file may hold them.
  std::memset(&fpep::block(), 'Z', sizeof(fpep::Block));
  fpep::block().vinculados = 200;
  EXPECT_EQ(fpep::vinculados(), 30);
  // With no NUL in the field, the length must stop at the limit of 51 rather than run on into the
  // following bytes.
  EXPECT_EQ(fpep::field_length(fpep::block().publicidade[7].text, 51), 51u);
  EXPECT_EQ(ECFIF_publicit(7, "ABC"), 0);
  // The bytes behind the new text are still 'Z', so this passes only if the store writes its own
  // NUL.
  EXPECT_STREQ(line(7).text, "ABC");
}

std::vector<std::string> counters_with_coo(const std::string& coo) {
  std::vector<std::string> f(14, "0");
  f[0] = coo;
  return f;
}

TEST_F(DriverCase, NextDocumentNumberFile) {
  struct Case {
    const char* coo;
    int steps;
    const char* written;
  };
  // The number wraps from 999999 to 1, never to 0: 999998 with two steps passes 999999 and lands
  // on 1. Leading zeros are not written.
  const Case cases[] = {
      {"000123", 1, "124"}, {"999999", 1, "1"}, {"999998", 2, "1"}, {"000005", 2, "7"}};
  for (const auto& c : cases) {
    printer.set_answer(0x0907, -1, {counters_with_coo(c.coo), -1});
    EXPECT_EQ(fpep::grava_coo_seguinte(c.steps), 0) << c.coo;
    EXPECT_EQ(vorn::testing::read_file(path("EPSCOOIN.TXT")), c.written) << c.coo;
    // Each command makes two frames, itself and the acknowledgement, hence the factor of two.
    settle(commands().size() * 2);
  }
  // A file that cannot be written gives 82 and its line.
  ::unlink(path("EPSCOOIN.TXT").c_str());
  // /dev/full opens normally but fails on write, so this reaches the write error and not an open
  // error. The old file has to go first, because symlink refuses an existing name.
  ASSERT_EQ(::symlink("/dev/full", path("EPSCOOIN.TXT").c_str()), 0);
  LogRecorder::install(0x01);
  EXPECT_EQ(fpep::grava_coo_seguinte(1), 82);
  EXPECT_TRUE(LogRecorder::starts("gr(EPSCOOIN.TXT,"));
  ::unlink(path("EPSCOOIN.TXT").c_str());
  // Missing: created with the next number.
  settle(commands().size() * 2);
  printer.set_answer(0x0907, -1, {counters_with_coo("000041"), -1});
  LogRecorder::install(0x01);
  fpep::verifica_arquivo_coo();
  EXPECT_TRUE(LogRecorder::has("EPSCOOIN.TXT inexiste."));
  EXPECT_EQ(vorn::testing::read_file(path("EPSCOOIN.TXT")), "42");
  // Present: nothing sent.
  settle(commands().size() * 2);
  // Counted before the call, so an unchanged total shows that an existing file is enough and the
  // printer is not asked.
  const auto sent = commands().size();
  fpep::verifica_arquivo_coo();
  settle(sent * 2);
  EXPECT_EQ(commands().size(), sent);
}

TEST(Speed, Key38400ReachesThePortAnd57600LeavesTheCode) {
  struct Case {
    const char* key;
    speed_t speed;
  };
  const Case cases[] = {{"fpepson_veloc=38400", B38400}, {"FPEPSON_VELOC=57600", B19200}};
  for (const auto& c : cases) {
    vt::SimSerialPort line("sim:speed");
    setenv("VORNPLAT_COM8", "sim:speed", 1);
    *ECFIF_aponta_porta_serial() = 8;
    *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_19200;
    // Clears the 38400 left by the first row; otherwise the second row could not show that 57600
    // falls back to the 19200 set in code.
    fpep::settings() = fpep::Settings{};
    // 57600 is still answered with 1; the refusal shows only in the speed applied to the port.
    ASSERT_EQ(ECFIF_tratou_argumento(c.key), 1);
    fpep::configura_serial();
    const auto t = line.applied();
    ASSERT_TRUE(t.has_value()) << c.key;
    EXPECT_EQ(cfgetospeed(&*t), c.speed) << c.key;
    fpep::libera_serial();
    SERIALPORT_encerra_serial();
    unsetenv("VORNPLAT_COM8");
  }
}

}  // namespace
