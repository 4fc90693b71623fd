// The Ato COTEPE 17/04 records against the simulated printer: the context's
// work area, the lines of every record type from known parameter answers,
// their widths checked by awk, and the failures (unknown type, old command
// set, a refused read, a file that cannot be written).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "session_fixture.hpp"

namespace bmtest {
namespace {

using vorn::testing::command_output;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

std::string b(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string z(int n) { return std::string(static_cast<std::size_t>(n), '0'); }
std::string padded(std::string s, std::size_t n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

// The simulator's identity on model 7: serial "SIM40" and the model name of
// parameter 60.
const std::string kSerial = "SIM40" + b(15);
const std::string kModel = "MP-7000 TH FI" + b(7);
std::string common(const char* type) { return type + kSerial + " " + kModel; }

// The width of every record type's line before its line feed.
int width_of(const std::string& type) {
  if (type == "E06") return 76;
  if (type == "E07") return 62;
  if (type == "E08") return 78;
  if (type == "E10") return 84;
  if (type == "E11") return 136;
  return 80;  // E17, E18
}

class AtoCotepe : public SessionCase {
 protected:
  void SetUp() override {
    SessionCase::SetUp();
    LogRecorder::install(0x10);
    ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 0), 0);
  }
  void TearDown() override {
    ECFIF_atocotepe_termina(&ctx);
    SessionCase::TearDown();
  }
  // Known answers for every parameter the records read.
  void identity() {
    param(40, "SIM40" + b(15));
    param(9, bcd_bytes("0123"));
    param(10, bcd_bytes("0004"));
    param(6, bcd_bytes("004567"));
    param(7, bcd_bytes("000089"));
    param(55, bcd_bytes("000111"));
    param(31, bcd_bytes("000222"));
    param(54, bcd_bytes("000333"));
    param(56, bcd_bytes("000444"));
    param(3, bcd_bytes("000000000001234567"));
    param(42, "12.345.678/0001-90  ");
    param(58, "  123 456" + b(11));
    param(41, bcd_bytes("010001"));
    param(16, "R$");
    param(11, bcd_bytes("0003"));
    param(60, padded("BEMATECH", 15) + kModel + "ECF-IF ");
    param(23, bcd_bytes("150624134530"));
    // Parameter 50: 30 names of 19 bytes, then 30 values of 7 BCD bytes.
    std::string p50 = padded("SANGRIA", 19) + "SUPRIMENTO DE CAIXA";
    p50.resize(30 * 19, '\0');
    p50 += bcd_bytes("91234567890123") + bcd_bytes("00000000012345");
    param(50, p50);
    // Parameter 49: 20 names of 16 bytes, 20 values from data byte 320, and
    // what follows them, which no record uses.
    std::string p49 = padded("DINHEIRO", 16);
    p49.resize(19 * 16, '\0');
    p49 += "CARTAO CREDITO X";
    p49 += bcd_bytes("00000000150000");
    p49.resize(320 + 19 * 7, '\0');
    p49 += bcd_bytes("00000000000099");
    p49.resize(620, '\x99');
    param(49, p49);
  }
  std::string file() const { return path("cotepe.txt"); }
  // The file's lines without their line feeds.
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Each line's length as awk counts it (bytes, line feed excluded).
  std::vector<int> awk_lengths() const {
    std::vector<int> out;
    std::istringstream in(command_output("LC_ALL=C awk '{ print length($0) }' '" + file() + "'"));
    for (int n; in >> n;) out.push_back(n);
    return out;
  }
  void expect_widths(const std::string& type, std::size_t count) {
    const auto lengths = awk_lengths();
    EXPECT_EQ(lengths.size(), count) << type;
    for (int n : lengths) EXPECT_EQ(n, width_of(type)) << type;
  }

  ECFIF_atocotepe ctx{};
};

TEST_F(AtoCotepe, RecordLines) {
  identity();
  const std::string reg = "12345678000190";
  std::vector<std::string> e17(30, common("E17") + "03" + "000124" + b(15) + z(13));
  e17[0] = common("E17") + "03" + "000124" + "SANGRIA" + b(8) + "1234567890123";
  e17[1] = common("E17") + "03" + "000124" + "SUPRIMENTO DE C" + "0000000012345";
  std::vector<std::string> e18(20, common("E18") + "03" + "000124" + b(15) + z(13));
  e18[0] = common("E18") + "03" + "000124" + "DINHEIRO" + b(7) + "0000000150000";
  e18[19] = common("E18") + "03" + "000124" + "CARTAO CREDITO " + "0000000000099";
  struct Case {
    const char* type;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"E06", {common("E06") + reg + b(8) + b(6) + "R$" + b(2)}},
      {"E07", {common("E07") + "01.00.01" + b(2) + b(8)}},
      {"E08", {common("E08") + reg + "123" + b(17)}},
      {"E10", {common("E10") + "000444" + b(8) + z(6) + z(6) + reg}},
      {"E11",
       {common("E11") + "000123" + "000004" + "004567" + "000089" + "000111" + z(6) + "000222" +
        "000333" + z(6) + "000444" + "000000000001234567" + "20240615134530"}},
      {"E17", e17},
      {"E18", e18},
  };
  // An older file under the same name goes first.
  ASSERT_TRUE(write_file(file(), "E99 old line\n"));
  for (const auto& c : cases) {
    LogRecorder::lines.clear();
    ASSERT_EQ(ECFIF_atocotepe_gera(&ctx, c.type, file().c_str(), 7), 0) << c.type;
    const std::string text = read_file(file());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);  // line feeds alone
    EXPECT_EQ(lines_of(text), c.lines) << c.type;
    expect_widths(c.type, c.lines.size());
    EXPECT_TRUE(LogRecorder::has("AtoCOTEPE gera(" + std::string(c.type) + "," + file() + ",7)."));
    EXPECT_TRUE(LogRecorder::has("AtoCotepe[" + c.lines.back() + "]."));
    EXPECT_EQ(LogRecorder::lines.size(), c.lines.size() + 1);
  }
  // The identification and the brand were read once for the context; the
  // clock and the tables for their own records.
  EXPECT_EQ(parameter_reads(40), 1);
  EXPECT_EQ(parameter_reads(60), 1);
  EXPECT_EQ(parameter_reads(11), 1);
  EXPECT_EQ(parameter_reads(23), 1);
  EXPECT_EQ(parameter_reads(50), 1);
  EXPECT_EQ(parameter_reads(49), 1);
  EXPECT_EQ(ctx.tamanho, 1589);
  const auto* area = static_cast<const unsigned char*>(ctx.area);
  EXPECT_EQ(area[0], 0x03);
}

TEST_F(AtoCotepe, IdentificationOncePerContext) {
  identity();
  // Leading blanks of the serial number go; an inner blank ends it.
  param(40, "  AB 12" + b(13));
  // The Z count plus one wraps to 1.
  param(9, bcd_bytes("9999"));
  param(11, bcd_bytes("1234"));
  ASSERT_EQ(ECFIF_atocotepe_gera(&ctx, "E17", file().c_str(), 0), 0);
  const auto lines = lines_of(read_file(file()));
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[2], "E17" + padded("AB", 20) + " " + kModel + "34" + "000001" + b(15) + z(13));

  // The same context keeps what it read; a new one reads afresh.
  param(40, "OTHER" + b(15));
  ASSERT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", file().c_str(), 0), 0);
  EXPECT_EQ(read_file(file()), "E07" + padded("AB", 20) + " " + kModel + "01.00.01" + b(10) + "\n");
  ECFIF_atocotepe other{};  // zeroed: the work area is made on the first call
  ASSERT_EQ(ECFIF_atocotepe_gera(&other, "E07", file().c_str(), 0), 0);
  EXPECT_EQ(other.tamanho, 1589);
  EXPECT_EQ(read_file(file()),
            "E07" + padded("OTHER", 20) + " " + kModel + "01.00.01" + b(10) + "\n");
  EXPECT_EQ(ECFIF_atocotepe_termina(&other), 0);
  EXPECT_EQ(other.area, nullptr);
}

TEST_F(AtoCotepe, SimulatorAnswersGiveLinesOfTheirWidths) {
  // Whatever the printer holds, every line has its type's width.
  for (const char* type : {"E06", "E07", "E08", "E10", "E11", "E17", "E18"}) {
    ASSERT_EQ(ECFIF_atocotepe_gera(&ctx, type, file().c_str(), 0), 0) << type;
    const std::string t = type;
    expect_widths(t, t == "E17" ? 30u : t == "E18" ? 20u : 1u);
    EXPECT_EQ(read_file(file()).substr(0, 44), common(type)) << type;
  }
}

TEST_F(AtoCotepe, UnknownTypesAndTheOldSet) {
  identity();
  for (const char* type : {"E03", "e06", "E6", "", static_cast<const char*>(nullptr)}) {
    ASSERT_TRUE(write_file(file(), "old\n"));
    printer.clear_journal();
    EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, type, file().c_str(), 0), 15) << (type ? type : "(null)");
    EXPECT_FALSE(file_exists(file()));
    EXPECT_EQ(parameter_reads(40), 0);
  }
  // The old command set cannot give the identification.
  printer.clear_answers();
  printer.set_model(1);
  reset();
  for (const char* type : {"E06", "E07", "E08", "E10", "E11", "E17", "E18"}) {
    ECFIF_atocotepe old{};
    ASSERT_TRUE(write_file(file(), "old\n"));
    EXPECT_EQ(ECFIF_atocotepe_gera(&old, type, file().c_str(), 0), 15) << type;
    EXPECT_FALSE(file_exists(file()));
    ECFIF_atocotepe_termina(&old);
  }
  EXPECT_EQ(parameter_reads(60), 0);
  EXPECT_EQ(parameter_reads(40), 0);
}

TEST_F(AtoCotepe, RefusedReads) {
  identity();
  // A refused identification read: 15, nothing written, read again next time.
  for (int p : {40, 9, 3, 42, 58, 41, 16, 11, 60}) {
    param_fail(p);
    EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E06", file().c_str(), 0), 15) << p;
    EXPECT_FALSE(file_exists(file()));
    identity();
  }
  // Refused record reads after the identification.
  ASSERT_EQ(ECFIF_atocotepe_gera(&ctx, "E06", file().c_str(), 0), 0);
  const struct {
    int parameter;
    const char* type;
  } record_reads[] = {{23, "E11"}, {50, "E17"}, {49, "E18"}};
  for (const auto& c : record_reads) {
    param_fail(c.parameter);
    EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, c.type, file().c_str(), 0), 15) << c.type;
    EXPECT_FALSE(file_exists(file()));
    identity();
  }
}

TEST_F(AtoCotepe, UnwritableFiles) {
  identity();
  // A missing folder, and a folder of that name (which stays).
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E06", path("missing/cotepe.txt").c_str(), 0), 81);
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E06", path("folder").c_str(), 0), 81);
  struct stat sb {};
  EXPECT_EQ(::stat(path("folder").c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));

  // A line that cannot be written whole stops the record: with room for two
  // and a half lines, two are written and logged.
  LogRecorder::lines.clear();
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int r = ECFIF_atocotepe_gera(&ctx, "E17", file().c_str(), 0);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(r, 81);
  int logged = 0;
  for (const auto& l : LogRecorder::lines) logged += l.rfind("AtoCotepe[", 0) == 0;
  EXPECT_EQ(logged, 2);
  EXPECT_EQ(read_file(file()).substr(0, 160).find('\n'), 80u);
}

TEST_F(AtoCotepe, WorkArea) {
  ECFIF_atocotepe_termina(&ctx);
  LogRecorder::install(0x10);
  ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 3), 0);
  EXPECT_EQ(ctx.tamanho, 1589);
  ASSERT_NE(ctx.area, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(ctx.area);
  for (int i = 0; i < 1589; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_TRUE(LogRecorder::has("AtoCOTEPE inicia(3)."));
  EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);
  EXPECT_EQ(ctx.area, nullptr);
  EXPECT_TRUE(LogRecorder::has("AtoCOTEPE termina."));
  EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);  // twice is harmless

  {
    vorn::plat::testing::FailAllocation fail(1);
    ECFIF_atocotepe refused{};
    EXPECT_EQ(ECFIF_atocotepe_inicia(&refused, 0), 42);
    EXPECT_EQ(refused.area, nullptr);
    EXPECT_EQ(refused.tamanho, 1589);
  }
  {
    // The area made by the first record call is refused too.
    vorn::plat::testing::FailAllocation fail(1);
    ECFIF_atocotepe refused{};
    EXPECT_EQ(ECFIF_atocotepe_gera(&refused, "E06", file().c_str(), 0), 42);
    EXPECT_EQ(refused.area, nullptr);
  }
  EXPECT_EQ(ECFIF_atocotepe_inicia(nullptr, 0), 2);
  EXPECT_EQ(ECFIF_atocotepe_termina(nullptr), 0);
  EXPECT_EQ(ECFIF_atocotepe_gera(nullptr, "E06", file().c_str(), 0), 2);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E06", nullptr, 0), 2);
  // An area smaller than the layout is not written into.
  unsigned char small[16] = {};
  ECFIF_atocotepe host_made{small, 16};
  EXPECT_EQ(ECFIF_atocotepe_gera(&host_made, "E06", file().c_str(), 0), 2);
  for (unsigned char c : small) EXPECT_EQ(c, 0);
}

// The readings, fiscal-memory and fiscal-file entries are exported by the
// built driver, and the optional reading entries it does not offer are not.
TEST(ReadingExports, ListedAndNothingOptional) {
  const std::string lib = vorn::testing::build_dir() + "/lib/libfpbematech.so";
  ASSERT_TRUE(file_exists(lib)) << lib;
  std::istringstream in(command_output("nm -D --defined-only '" + lib + "'"));
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.rfind(' ');
    names.push_back(line.substr(at + 1));
  }
  auto exported = [&names](const std::string& n) {
    for (const auto& x : names) {
      if (x == n || x.rfind(n + "@", 0) == 0) return true;
    }
    return false;
  };
  for (const char* n : {"ECFIF_leitura_x",
                        "ECFIF_leit_x_troca1",
                        "ECFIF_leit_x_troca2",
                        "ECFIF_leitura_x_com_relat",
                        "ECFIF_reducao_z",
                        "ECFIF_rz_sem_esperar",
                        "ECFIF_reducao_z_com_relat",
                        "ECFIF_espera_terminar_reducao",
                        "ECFIF_pode_reduzir",
                        "ECFIF_pode_ler_dados_antes_da_rz",
                        "ECFIF_pode_ler_rz",
                        "ECFIF_le_rz",
                        "ECFIF_entra_verao",
                        "ECFIF_sai_verao",
                        "ECFIF_mf_le_por_data",
                        "ECFIF_mf_le_simpl_por_data",
                        "ECFIF_mf_le_por_reducoes",
                        "ECFIF_mf_le_simpl_por_reducoes",
                        "ECFIF_mf_em_disco",
                        "ECFIF_mf_em_disco_por_data",
                        "ECFIF_mf_em_disco_por_reducao",
                        "ECFIF_mf_em_arq_por_data",
                        "ECFIF_mf_em_arq_por_reducao",
                        "ECFIF_mfd_em_arq_por_coo",
                        "ECFIF_mfd_em_arq_por_data",
                        "ECFIF_mfd_em_arq_por_coo_com_refer",
                        "ECFIF_mfd_em_disco_por_coo",
                        "ECFIF_mfd_em_disco_por_data",
                        "ECFIF_mf_aborta_leitura",
                        "ECFIF_assina_paf",
                        "ECFIF_atocotepe_inicia",
                        "ECFIF_atocotepe_gera",
                        "ECFIF_atocotepe_termina"}) {
    EXPECT_TRUE(exported(n)) << n;
  }
  for (const char* n :
       {"ECFIF_corrige_relogio", "ECFIF_mf_em_planilha", "ECFIF_mf_em_disco_0",
        "ECFIF_c85_mfd_em_disco", "ECFIF_c85_mfd_le_por_coo", "ECFIF_c85_mfd_le_por_data",
        "ECFIF_binMF_em_arq", "ECFIF_binMF_por_crz", "ECFIF_binMF_por_data", "ECFIF_binMFD_por_coo",
        "ECFIF_binMFD_por_data", "ECFIF_AC1704_por_coo", "ECFIF_AC1704_por_data",
        "ECFIF_gera_arquivo_NFP", "ECFIF_le_dados"}) {
    EXPECT_FALSE(exported(n)) << n;
  }
}

}  // namespace
}  // namespace bmtest
