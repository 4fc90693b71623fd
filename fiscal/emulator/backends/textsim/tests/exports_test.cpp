// fpemu_textsim through its seven exports, loaded by its Windows name as
// the redirector loads it (fpemu_harness). Each case is a process of its
// own: the build reads its settings once per load.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::Row;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

constexpr int kBase = fpemu::testing::kSpecialBase;

// 2023-11-14 19:13:20 in S\xE3o Paulo.
constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;

class Exports : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
    ASSERT_TRUE(h.load()) << h.error();
  }
  void TearDown() override {
    h.unload();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  void provision(const fpemu::testing::Provisioning& p = {}) { ASSERT_EQ(h.provision(p), 0); }
  std::string report(int detailed) {
    EXPECT_EQ(h.describe("R.TXT", detailed), 0);
    return read_file(path("R.TXT"));
  }
  // The report against its golden (Latin-1 bytes, compared with cmp) and
  // the golden's UTF-8 rendering against iconv's. VORN_UPDATE_GOLDEN=1
  // writes both instead.
  void golden(const std::string& file, const std::string& name) {
    const std::string g = vorn::testing::source_dir() + "/fiscal/emulator/tests/golden/" + name;
    if (const char* u = std::getenv("VORN_UPDATE_GOLDEN"); u && std::string(u) == "1") {
      ASSERT_TRUE(write_file(g + ".txt", read_file(file)));
      ASSERT_EQ(vorn::testing::run_command("iconv -f ISO-8859-1 -t UTF-8 " + g + ".txt > " + g +
                                           ".utf8.txt")
                    .status,
                0);
    }
    EXPECT_EQ(vorn::testing::run_command("cmp " + file + " " + g + ".txt").status, 0)
        << name << ":\n"
        << read_file(file);
    const auto utf8 = vorn::testing::run_command("iconv -f ISO-8859-1 -t UTF-8 " + g + ".txt");
    EXPECT_EQ(utf8.out, read_file(g + ".utf8.txt")) << name;
    EXPECT_EQ(read_file(file).find('\r'), std::string::npos) << name;
  }

  Harness h{"FPEMU_TEXTSIM.DLL"};
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

TEST_F(Exports, VersionsBaseAndPort) {
  EXPECT_STREQ(h.version_internal(), "VR4M 1.2.4");
  EXPECT_STREQ(h.version_library(), "FPEMU 1.2.4");
  EXPECT_STREQ(h.version_data(), "FPEMU 1.2.4");
  EXPECT_EQ(h.special_base(), 32752);
  EXPECT_EQ(h.set_port(3), 0);
  EXPECT_EQ(h.set_port(8), 3);
  EXPECT_EQ(h.set_port(0), 8);
  EXPECT_EQ(h.symbol("impressora_inicia"), nullptr);
  EXPECT_EQ(h.symbol("executa_comando_ecf"), nullptr);
  // A reload starts from the load-time state.
  h.set_port(5);
  ASSERT_TRUE(h.reload());
  EXPECT_EQ(h.set_port(1), 0);
}

TEST_F(Exports, ModesAndCodes) {
  // Before a mode: 39 and no reply bytes, nothing printed, nothing saved.
  h.run_rows({{'K', "", 39},
              {'0', "", 39},
              {'P', "000102", 39},
              {'!', "LINHA", 39},
              {'"', "LINHA", 39},
              {'S', "", 39},
              {kBase + 1, "", 39}});
  EXPECT_FALSE(file_exists(h.memory_file(1)));
  EXPECT_FALSE(file_exists(h.memory_file(8)));
  EXPECT_EQ(h.describe(nullptr, 1), 39);
  EXPECT_EQ(read_file(path("VR4M_CONFIG.TXT")), "\n");
  // Without the printer marker the mode's report stops at its first read.
  for (int offset : {2, 3, 5}) {
    std::remove(path("VR4M_CONFIG.TXT").c_str());
    EXPECT_EQ(h.set_mode(offset), 39) << offset;
    EXPECT_TRUE(file_exists(path("VR4M_CONFIG.TXT"))) << offset;
  }
  h.create(9);
  EXPECT_EQ(h.result(kBase + 1), 15);
  EXPECT_EQ(h.result(kBase + 6), 15);
  EXPECT_EQ(h.result(kBase), 15);
  EXPECT_EQ(h.describe((dir() + "/falta/R.TXT").c_str(), 1), 81);
  EXPECT_EQ(h.describe(dir().c_str(), 1), 81);  // a folder
  // The reply area is never overrun, whatever the command.
  h.run_rows({{'P', "238840", 0, {}, true}, {'Q', "", 0, {}, true}, {'0', "", 0, {}, true}});
}

TEST_F(Exports, PrinterMarker) {
  h.set_mode();
  h.run_rows({{'!', "LINHA", 39}, {'"', "LARGA", 39}, {'U', "02", 39}, {'T', "", 39}});
  EXPECT_FALSE(file_exists(h.memory_file(1)));
  EXPECT_FALSE(file_exists(h.memory_file(5)));
  EXPECT_EQ(h.result('D'), 1);  // not in intervention
  EXPECT_FALSE(file_exists(h.memory_file(9)));
  EXPECT_EQ(h.special("21"), 0);
  EXPECT_EQ(h.result('D'), 0);
  EXPECT_EQ(read_file(h.memory_file(9)), "\n");
  EXPECT_EQ(read_file(h.memory_file(2)), "\n");
  h.remove(9);
  h.remove(2);
  EXPECT_EQ(h.result('D'), 6);
  EXPECT_FALSE(file_exists(h.memory_file(9)));
  EXPECT_FALSE(file_exists(h.memory_file(2)));
  h.create(9);
  EXPECT_EQ(h.result('!', "LINHA"), 0);
  EXPECT_EQ(h.paper_lines(), std::vector<std::string>{"LINHA"});
}

TEST_F(Exports, SpecialSubCommands) {
  provision();
  const auto ecf = [&] { return h.run('P', "000102").reply; };
  EXPECT_EQ(ecf(), std::string("\x00\x01", 2));
  // Malformed ones do nothing and answer 0.
  for (const char* d : {"", "2", "9x", "xx", "01", "01001", "0100x1", "02", "23", "2300015",
                        "23x00150", "99qualquer"}) {
    EXPECT_EQ(h.special(d), 0) << d;
  }
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(ecf(), std::string("\x00\x01", 2));
  // 01 counts at the next load, and a second one before it wins.
  ASSERT_TRUE(h.reload());
  EXPECT_EQ(h.special("010012"), 0);
  EXPECT_EQ(h.special("010034"), 0);
  h.set_mode();
  EXPECT_EQ(ecf(), std::string("\x00\x34", 2));
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(ecf(), std::string("\x00\x01", 2));  // for one load only: ECF= again
  // 21 and 22 enter and leave intervention ('S' byte 3).
  EXPECT_EQ(h.special("21"), 0);
  EXPECT_TRUE(file_exists(h.memory_file(3)));
  EXPECT_EQ(h.run('S').reply[3], 1);
  EXPECT_EQ(h.special("22"), 0);
  EXPECT_FALSE(file_exists(h.memory_file(3)));
  EXPECT_EQ(h.run('S').reply[3], 0);
  EXPECT_EQ(h.special("02LOJA 7 CAIXA 2"), 0);
  // 23 sets the COO.
  EXPECT_EQ(h.special("23000150"), 0);
  EXPECT_EQ(h.run('P', "118003").reply, std::string("\x00\x01\x50", 3));
}

// Sent as the first command after a load, 23 changes the COO (and the
// checksum) and keeps every other byte of the memory.
TEST_F(Exports, CooAsTheFirstCommandKeepsTheMemory) {
  provision();
  ASSERT_TRUE(h.reload());
  h.set_mode();
  const std::string before = h.readable_memory();
  ASSERT_TRUE(h.reload());
  EXPECT_EQ(h.special("23000150"), 0);
  ASSERT_TRUE(h.reload());
  h.set_mode();
  const std::string after = h.readable_memory();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    if ((i >= 1180 && i < 1183) || i == 2476 || i == 2477) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(after.substr(1180, 3), std::string("\x00\x01\x50", 3));
}

TEST_F(Exports, ReloadKeepsTheMemory) {
  provision();
  ASSERT_EQ(h.result('Z', "031700"), 0);
  const std::string before = h.readable_memory();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(h.reload());
    h.set_mode();
    EXPECT_EQ(h.readable_memory(), before) << i;
  }
}

TEST_F(Exports, SettingsFiles) {
  ASSERT_EQ(::mkdir(path("mem").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("REDIREC.CFG"),
                         "REM PATH_SIMULADOR=" + dir() + "\n" + "path_simulador=mem\\ resto\n"));
  h.set_mode();
  h.special("21");
  EXPECT_EQ(h.result('D'), 0);
  EXPECT_TRUE(file_exists(path("mem/Q91Q0006.XXX")));
  EXPECT_TRUE(file_exists(path("mem/Q91Q0009.XXX")));
  EXPECT_FALSE(file_exists(path("Q91Q0006.XXX")));
  // A changed file counts from the next load on.
  ASSERT_TRUE(write_file(path("REDIREC.CFG"), "PATH_SIMULADOR=" + std::string(300, 'x') + "\n"));
  h.create(9);
  EXPECT_EQ(h.result('!', "MEM"), 0);
  EXPECT_TRUE(file_exists(path("mem/Q91Q0001.XXX")));
  // A value longer than the folder field is ignored: the working folder.
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(h.result('!', "AQUI"), 0);
  EXPECT_EQ(h.paper_lines(), std::vector<std::string>{"AQUI"});
  // No settings files: the defaults.
  std::remove(path("REDIREC.CFG").c_str());
  ASSERT_TRUE(h.reload());
  h.set_mode();
  EXPECT_EQ(h.result('!', "DE NOVO"), 0);
  EXPECT_EQ(h.paper_lines(), (std::vector<std::string>{"AQUI", "DE NOVO"}));
}

TEST_F(Exports, DevicesAndProgramming) {
  provision();
  const auto sensors = [&] { return h.run('S').reply; };
  EXPECT_EQ(sensors(), std::string("\0\0\1\0", 4));
  h.run_rows({{'T', "", 0}, {'U', "03", 0}, {'U', "00", 0}, {'U', "x1", 2}, {'U', "5", 2}});
  EXPECT_EQ(sensors()[0], 1);  // drawer open
  h.remove(5);
  EXPECT_EQ(sensors()[0], 0);
  std::string feeds;
  for (int i = 0; i < 9; ++i) feeds += " \r\n";
  EXPECT_EQ(h.paper(), feeds);
  h.remove(2);
  EXPECT_EQ(sensors()[1], 1);  // paper end
  EXPECT_EQ(h.result('5'), 11);
  h.create(2);
  EXPECT_EQ(h.result('5'), 0);
  h.run_rows({
      {'Z', "031700", 0},
      {'Z', "041700", 1},  // the rate is programmed already in its group
      {'Z', "041800", 1},
      {'Z', "110500", 1},
      {'Z', "110600", 0},
      {'Z', "140100", 2},
      {'Z', "990100", 2},
      {'Z', "0418", 2},
      {'Z', "04180x", 2},
      {'Z', "001900", 1},  // replacing a rate outside intervention
      {'Z', "041500resto", 0},
      {'W', "+03TROCO", 0},
      {'W', "-04ESTORNO\x01X", 0},
      {'W', "P03CHEQUE", 0},
      {'W', "P00CHEQUE", 2},
      {'W', "+21CHEQUE", 2},
      {'W', "*01CHEQUE", 2},
      {'W', "P2", 2},
  });
  const std::string r = report(1);
  for (const char* want :
       {"\t17.00%\n\t15.00%\n", "\nAl\xEDquotas de ISS (2):\n\t 5.00%\n\t 6.00%\n",
        "\t03: TROCO            \n", "\t04: ESTORNO X        (negativo)\n",
        "\t03: CHEQUE          \n"}) {
    EXPECT_NE(r.find(want), std::string::npos) << want << "\nin:\n" << r;
  }
}

TEST_F(Exports, ReportGoldens) {
  fpemu::testing::Provisioning p;
  p.summer_time = true;
  provision(p);
  EXPECT_EQ(h.set_mode(5), 0);  // the mode command writes the detailed report
  golden(path("VR4M_CONFIG.TXT"), "report_detailed");
  report(1);
  golden(path("R.TXT"), "report_detailed");
  report(0);
  golden(path("R.TXT"), "report_short");
}

TEST_F(Exports, ReportOfAnUnprovisionedMemory) {
  h.create(9);
  EXPECT_EQ(h.set_mode(), 0);
  golden(path("VR4M_CONFIG.TXT"), "report_new_memory");
  h.remove(9);
  EXPECT_EQ(h.describe("R.TXT", 1), 39);
  EXPECT_EQ(read_file(path("R.TXT")), "\n");
}

}  // namespace
