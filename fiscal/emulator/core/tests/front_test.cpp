// The front: settings read on first use, the back-end started once, the
// command mode, the special sub-commands and the configuration report.
// Each case runs in a process of its own (the front reads its settings
// once per process).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "fpemu/front.hpp"
#include "memory_fixture.hpp"

namespace {

// Drives the emulator through front_execute, the entry that reads the settings files, starts the
// back-end and then passes commands on. Ordinary commands answer kNoMode until the mode is set
// with kSpecialBase + 2, which also writes the configuration report and so loads the memory.
// Sub-commands sent with kSpecialBase + 4 work without a mode, and changes they make before the
// load are applied when it happens.
class Front : public MemoryTest {
 protected:
  // The front has to set the length even when it refuses a command: the initial -1 would become a
  // huge size and make the string constructor throw.
  Answer front(int code, const char* data = "") {
    uint8_t reply[fpemu::kReplySize];
    int length = -1;
    const int r = fpemu::front_execute(code, data, reply, &length);
    return {r, std::string(reinterpret_cast<const char*>(reply), static_cast<std::size_t>(length))};
  }
  int special(const char* data) { return front(fpemu::kSpecialBase + 4, data).result; }
  int set_mode() { return front(fpemu::kSpecialBase + 2).result; }
  std::string memory_file(const std::string& folder, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "Q91Q%04d.XXX", n);
    return folder + "/" + name;
  }
};

TEST_F(Front, NothingRunsBeforeAMode) {
  const auto a = front('K');
  EXPECT_EQ(a.result, fpemu::kNoMode);
  EXPECT_EQ(a.reply, "");
  EXPECT_EQ(front('!', "linha").result, fpemu::kNoMode);
  EXPECT_TRUE(rec::printed().empty());
  EXPECT_EQ(fpemu::front_describe(nullptr, 1), fpemu::kNoMode);
  EXPECT_TRUE(vorn::testing::file_exists(path("VR4M_CONFIG.TXT")));
  EXPECT_EQ(rec::count(rec::Op::kInicia), 1);  // started once, at the first command
  EXPECT_EQ(set_mode(), 0);
  EXPECT_EQ(front('K').result, 0);
  EXPECT_EQ(front(fpemu::kSpecialBase + 1).result, fpemu::kUnknownCommand);
  EXPECT_EQ(front(fpemu::kSpecialBase + 3).result, 0);
  EXPECT_EQ(front(fpemu::kSpecialBase + 5).result, 0);
  EXPECT_EQ(rec::count(rec::Op::kInicia), 1);
  EXPECT_EQ(fpemu::front_describe((dir() + "/falta/R.TXT").c_str(), 0), fpemu::kReportNotCreated);
  EXPECT_EQ(fpemu::front_set_port(5), 0);
  // The setter answers the previous port, so the second call returns the 5 set by the first.
  EXPECT_EQ(fpemu::front_set_port(7), 5);
  EXPECT_EQ(fpemu::front_port(), 7);
}

TEST_F(Front, ReportOfANewMemory) {
  ASSERT_EQ(set_mode(), 0);
  const std::string report = vorn::testing::read_file(path("VR4M_CONFIG.TXT"));
  // The texts are Latin-1 bytes. One literal is split after \xF5 because the following e would
  // otherwise be read as another hex digit. Each piece is searched for by itself, so their order
  // is not checked.
  const char* expected[] = {
      "\nMarca               : VELMORA             \n",
      "Modelo              : VR4M EMULADO        \n",
      "N\xFAmero de fabrica\xE7\xE3o: ffffffff\nVers\xE3o do firmware  : 04.00\n"
      "N\xFAmero do ECF       : 0001\n",
      "Impress\xE3o livre              : sim.\nSuporte a acentua\xE7\xE3o         : sim.\n",
      "Contador de Redu\xE7\xF5"
      "es Z (CRZ): 0000   (Total: 2158)\n",
      "\nAl\xEDquotas de ICMS (10):\n\t 0.00%\n",
      "\nNenhum tipo de Comprovante N\xE3o Fiscal cadastrado.\n",
      "\nNenhuma forma de pagamento cadastrada.\n",
      "\nData do movimento: 00/00/00\nCOO              : 000000\n",
      "Rel\xF3gio do ECF   : 14/11/2023 19:13:20 \n",
      "Papel            : OK.\nGaveta           : fechada.\nEm interven\xE7\xE3o   : n\xE3o.\n",
      "\nECF em estado n\xE3o reconhecido (0).\n[VR4M 1.2.4(*); Jan  5 2021 16:16:15]\n\n",
  };
  for (const char* e : expected)
    EXPECT_NE(report.find(e), std::string::npos) << e << "\nin:\n" << report;
  EXPECT_EQ(report.find('\r'), std::string::npos);  // binary mode, LF only
}

// The first two digits pick the action: 01 sets the ECF number from four digits, 02 the
// identification text, 21 and 22 create and delete marker 3, and 23 sets the COO from six digits.
// Incomplete, non-numeric or unknown input still answers 0 but changes nothing, so the result
// alone does not tell whether a sub-command worked.
TEST_F(Front, SpecialSubCommands) {
  struct Case {
    const char* data;
  } nothing[] = {{""},       {"2"},  {"9x"},      {"xx"},       {"01"},        {"01001"},
                 {"0100x1"}, {"23"}, {"2300015"}, {"2300015x"}, {"99qualquer"}};
  for (const auto& c : nothing) EXPECT_EQ(special(c.data), 0) << c.data;
  EXPECT_FALSE(vorn::testing::file_exists(file(8)));
  EXPECT_EQ(special("010012"), 0);
  EXPECT_EQ(special("010034"), 0);  // a second one before the load wins
  EXPECT_EQ(special("21"), 0);
  EXPECT_TRUE(vorn::testing::file_exists(file(3)));
  ASSERT_EQ(set_mode(), 0);  // the report's commands load the memory
  EXPECT_EQ(fpemu::image.ecf_number[1], 0x34);
  EXPECT_EQ(special("22"), 0);
  EXPECT_FALSE(vorn::testing::file_exists(file(3)));
  EXPECT_EQ(special("02LOJA 7 CAIXA 2"), 0);
  rec::reset();
  fpemu::print_closing_lines();
  ASSERT_EQ(rec::printed().size(), 2u);
  EXPECT_EQ(rec::printed()[1], "Velmora  FPEMU  LOJA 7 CAIXA 2");
  EXPECT_EQ(special("23000150"), 0);
  EXPECT_EQ(hex(vorn::testing::read_file(file(8)).substr(1180, 3)), "000150");
  EXPECT_TRUE(fpemu::checksum_ok(fpemu::image));
}

// The new COO is written into the memory as it was on disk, never into an
// image that was not loaded yet.
TEST_F(Front, CooSetAsTheFirstCommandKeepsTheMemory) {
  ASSERT_EQ(set_mode(), 0);
  intervention(true);
  ASSERT_EQ(front('2').result, 0);
  ASSERT_EQ(front('W', "P01DINHEIRO").result, 0);
  ASSERT_EQ(front('Z', "001800").result, 0);
  const std::string before = vorn::testing::read_file(file(8));
  // Unloading and zeroing the image imitates a fresh start. If the COO were written without
  // loading first, these zeros would replace the saved day and names.
  fpemu::unload_memory();
  std::memset(&fpemu::image, 0, sizeof fpemu::image);
  EXPECT_EQ(special("23000150"), 0);
  const std::string after = vorn::testing::read_file(file(8));
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Only the three COO bytes and the two bytes at 2476 and 2477 may differ from the earlier
    // file.
    if ((i >= 1180 && i < 1183) || i == 2476 || i == 2477) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(hex(after.substr(1180, 3)), "000150");
}

TEST_F(Front, SettingsFiles) {
  ASSERT_EQ(::mkdir(path("mem").c_str(), 0755), 0);
  ASSERT_TRUE(vorn::testing::write_file(
      path("REDIREC.CFG"), "REM PATH_SIMULADOR=" + dir() + "\n" +
                               "path_simulador=mem\\ resto da linha\n" + "FW_PORTA=3\n" +
                               "PATH_SIMULADOR=" + std::string(243, 'x') + "\n"));
  ASSERT_TRUE(vorn::testing::write_file(path("EMUL.INI"), "FW_MODELO=2\nPATH_SIMULADOR=x\n"));
  ASSERT_EQ(set_mode(), 0);
  EXPECT_EQ(std::string(fpemu::front_memory_folder()), "mem\\");
  intervention(true);
  // Marker 3 has to stand in the folder that the front really uses, so it is written into mem.
  ASSERT_TRUE(vorn::testing::write_file(memory_file(path("mem"), 3), "\n"));
  EXPECT_EQ(front('2').result, 0);
  EXPECT_TRUE(vorn::testing::file_exists(memory_file(path("mem"), 8)));
  EXPECT_FALSE(vorn::testing::file_exists(file(8)));
  std::vector<std::string> tokens;
  for (const auto& c : rec::calls())
    if (c.op == rec::Op::kTratouArgumento) tokens.emplace_back(c.text);
  // REDIREC.CFG's tokens other than its own key, then every token of EMUL.INI.
  EXPECT_EQ(tokens, (std::vector<std::string>{"FW_PORTA=3", "FW_MODELO=2", "PATH_SIMULADOR=x"}));
}

}  // namespace
