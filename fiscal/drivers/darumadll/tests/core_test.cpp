// The binding, the configuration, the result mapping and the framework's
// unload, against the stand-in on the virtual clock.
#include <dlfcn.h>
#include <fcntl.h>

#include <fstream>
#include <set>
#include <sstream>

#include "fixture.hpp"
#include "vorn/fpdarumadll.h"
#include "vorn/sim/daruma_table.hpp"

using ddtest::DarumaCase;
using ddtest::LogRecorder;
using vorn::sim::VendorkitFolder;

namespace coretest {

// The result table as the contract gives it, by result (a-b: a range).
const struct {
  int result;
  const char* errors;
} kByResult[] = {
    {0, "0, 87, 189"},
    {1, "17, 18, 60, 96, 98, 114-116, 119, 120, 135, 136, 139, 154"},
    {2,
     "21-23, 25-31, 40, 41, 51, 56-59, 61-67, 74-77, 91-93, 95, 99-106, 111, 117, 138, 146, "
     "168, 177, 178, 184, 185, 194-196, 304"},
    {3, "158-160, 162, 163"},
    {4, "42-50"},
    {5, "4, 70, 165"},
    {6, "9, 11"},
    {7, "12, 13, 141, 142"},
    {9, "7, 8, 73"},
    {10, "157, 170, 190"},
    {11, "72"},
    {12, "1, 15"},
    {13, "10, 16, 191"},
    {14, "2, 3, 5, 6"},
    {15, "14"},
    {16, "88"},
    {18, "19, 20, 89, 143, 149"},
    {19, "32-39, 52-55, 137, 150-153, 155, 156"},
    {20, "68, 90, 118, 129, 130, 161, 164, 198, 199"},
    {21, "171, 173-175, 188"},
    {22, "147, 148, 172, 176"},
    {23, "69, 140"},
    {25, "97"},
    {27, "121"},
    {29, "71"},
    {39, "144"},
    {40, "24, 186"},
};

std::vector<std::pair<int, int>> expanded() {
  std::vector<std::pair<int, int>> out;
  for (const auto& g : kByResult) {
    std::stringstream in(g.errors);
    std::string part;
    while (std::getline(in, part, ',')) {
      int a = 0, b = 0;
      if (std::sscanf(part.c_str(), " %d-%d", &a, &b) == 2) {
        for (int e = a; e <= b; ++e) out.emplace_back(e, g.result);
      } else {
        out.emplace_back(std::atoi(part.c_str()), g.result);
      }
    }
  }
  return out;
}

TEST_F(DarumaCase, EveryErrorNumberAfterASuccessMapsToItsResult) {
  configured();
  const auto rows = expanded();
  ASSERT_EQ(rows.size(), 161u);
  for (const auto& [error, result] : rows) {
    SCOPED_TRACE(error);
    fpdd::st().configurado = 1;  // a row of 40 clears it
    fw().queue("iLeituraX_ECF_Daruma", "ret=1;err=" + std::to_string(error));
    EXPECT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), result);
    EXPECT_EQ(*FPDARUMADLL_aponta_ultima_falha(), result);
    EXPECT_EQ(fpdd::st().ultimo_erro, error);
    EXPECT_EQ(fpdd::st().configurado, result == 40 ? 0 : 1);
  }
}

TEST_F(DarumaCase, NumbersOutsideTheTableAndFailuresThatWouldReadAsSuccess) {
  configured();
  const struct {
    const char* answer;
    int result;
    int cell;
  } rows[] = {
      {"ret=1;err=78", 1177, 177}, {"ret=1;err=87", 0, 0},      {"ret=1;err=189", 0, 0},
      {"ret=-2;err=0", 1177, 177}, {"ret=2;err=87", 1177, 177}, {"ret=-2;err=12", 7, 7},
      {"ret=1;err=-3", 1177, 177},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.answer);
    fw().queue("iLeituraX_ECF_Daruma", r.answer);
    EXPECT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), r.result);
    EXPECT_EQ(*FPDARUMADLL_aponta_ultima_falha(), r.cell);
  }
  fw().queue("iLeituraX_ECF_Daruma", "ret=1;err=12");
  fw().queue(ddtest::kLast, "ret=0");
  EXPECT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), 34);
  EXPECT_TRUE(LogRecorder::has("err=1:34"));
}

TEST_F(DarumaCase, CommunicationFailuresWaitOnlyWhenConfiguredAndClearTheFlag) {
  const struct {
    int ret;
    int result;
  } rows[] = {{0, 41}, {-1, 43}, {-5, 40}, {-90, 40}, {-107, 40}, {-118, 40}, {-28, 37}};
  for (const bool ready : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::to_string(r.ret) + (ready ? " configured" : " not configured"));
      configured();
      fpdd::st().configurado = ready ? 1 : 0;
      fw().queue("iLeituraX_ECF_Daruma", std::to_string(r.ret));
      const int64_t before = now();
      EXPECT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), r.result);
      const int64_t waited = now() - before;
      if (ready) {
        EXPECT_GE(waited, 5000);
      } else {
        EXPECT_LT(waited, 1000);
      }
      EXPECT_EQ(fpdd::st().configurado, 0);
      EXPECT_EQ(calls(ddtest::kLast), 0) << "no status read after a line failure";
      EXPECT_EQ(LogRecorder::has("retardo(5s)..."), ready);
      // The next operation configures again.
      fw().clear_journal();
      ASSERT_EQ(fpdd::configura_framework(), 0);
      EXPECT_EQ(calls(ddtest::kSearch), 1);
    }
  }
}

TEST_F(DarumaCase, TheFirstCallConfiguresInOrderAndTheSecondDoesNot) {
  fw().clear_journal();
  const int64_t before = now();
  ASSERT_EQ(fpdd::configura_framework(), 0);
  EXPECT_GE(now() - before, 5000);
  EXPECT_EQ(fw().called(),
            (std::vector<std::string>{ddtest::kSearch, ddtest::kSet, ddtest::kLast, ddtest::kSet,
                                      ddtest::kLast, "eDefinirProduto_Daruma", ddtest::kLast,
                                      ddtest::kSet, ddtest::kLast}));
  const auto sets = fw().calls(ddtest::kSet);
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_NE(sets[0].find("(\"START\\\\LocalArquivos\", \".\\\\\")"), std::string::npos) << sets[0];
  EXPECT_NE(sets[1].find("(\"START\\\\LocalArquivosRelatorios\", \".\\\\\")"), std::string::npos);
  EXPECT_NE(sets[2].find("(\"ECF\\\\ControleAutomatico\", \"1\")"), std::string::npos);
  EXPECT_NE(fw().calls("eDefinirProduto_Daruma")[0].find("(\"ECF\")"), std::string::npos);
  fw().clear_journal();
  EXPECT_EQ(fpdd::configura_framework(), 0);
  EXPECT_TRUE(fw().journal().empty());
}

TEST_F(DarumaCase, ConfigurationFailures) {
  // The port search: anything but 1 is 40, with no status read.
  for (const char* answer : {"0", "2", "-1"}) {
    SCOPED_TRACE(answer);
    fpdd::st().configurado = 0;
    fw().clear_journal();
    fw().queue(ddtest::kSearch, answer);
    EXPECT_EQ(fpdd::configura_framework(), 40);
    EXPECT_EQ(fw().called(), std::vector<std::string>{ddtest::kSearch});
  }
  // Each refusal of the folders and the product is 33.
  const struct {
    const char* function;
    int skip;  // calls of the function before the refused one
  } refusals[] = {{ddtest::kSet, 0}, {ddtest::kSet, 1}, {"eDefinirProduto_Daruma", 0}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.function) + " " + std::to_string(r.skip));
    fpdd::st().configurado = 0;
    fw().clear_scripts();
    for (int k = 0; k < r.skip; ++k) fw().queue(r.function, "1");
    fw().queue(r.function, "ret=1;err=12");
    EXPECT_EQ(fpdd::configura_framework(), 33);
    EXPECT_EQ(fpdd::st().configurado, 0);
  }
  // A refused automatic control alone is traced and the configuration ends.
  fpdd::st().configurado = 0;
  fw().clear_scripts();
  for (int k = 0; k < 2; ++k) fw().queue(ddtest::kSet, "1");
  fw().queue(ddtest::kSet, "ret=1;err=12");
  LogRecorder::lines.clear();
  EXPECT_EQ(fpdd::configura_framework(), 0);
  EXPECT_EQ(fpdd::st().configurado, 1);
  EXPECT_TRUE(LogRecorder::has("regAlterarValor_Daruma(ECF\\ControleAutomatico,1), falhou."));
}

TEST_F(DarumaCase, MinusSixUnloadsTheFrameworkWhenConfigured) {
  configured();
  const long loads = fw().counter("loads");
  fw().queue("iLeituraX_ECF_Daruma", "-6");
  const int64_t before = now();
  EXPECT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), 39);
  EXPECT_GE(now() - before, 5000);
  EXPECT_EQ(fw().counter("unloads"), loads);
  EXPECT_TRUE(LogRecorder::has("termina()..."));
  EXPECT_TRUE(LogRecorder::has("termina()."));
  fw().set("model", "FS700 H");
  // The next call loads it again and configures; the folder survived.
  EXPECT_EQ(fpdd::configura_framework(), 0);
  EXPECT_EQ(fw().counter("loads"), loads + 1);
  const auto journal = fw().journal();
  ASSERT_GE(journal.size(), 3u);
  EXPECT_NE(journal[0].find("iLeituraX_ECF_Daruma() ret=-6"), std::string::npos) << journal[0];
  EXPECT_NE(journal[1].find(" unload #"), std::string::npos) << journal[1];
  EXPECT_NE(journal[2].find(" load #"), std::string::npos) << journal[2];
  EXPECT_GE(VendorkitFolder::moment(journal[2]) - VendorkitFolder::moment(journal[1]), 5000);
  EXPECT_EQ(fw().setting("model"), "FS700 H");

  // From a configuration step (not configured) the table stays.
  fpdd::st().configurado = 0;
  fw().queue(ddtest::kSet, "-6");
  EXPECT_EQ(fpdd::configura_framework(), 33);
  EXPECT_EQ(fw().counter("unloads"), loads);
}

int mappings_of(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::set<std::string> starts;
  std::string line;
  int n = 0;
  while (std::getline(maps, line))
    if (line.size() >= file.size() &&
        line.compare(line.size() - file.size(), file.size(), file) == 0)
      ++n;
  return n;
}

int open_descriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}

TEST_F(DarumaCase, FiftyUnloadsLeaveNoMappingOrDescriptorBehind) {
  configured();
  const int fds = open_descriptors();
  for (int k = 0; k < 50; ++k) {
    fw().queue("iLeituraX_ECF_Daruma", "-6");
    ASSERT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), 39);
    ASSERT_EQ(fpdd::configura_framework(), 0);
  }
  fw().queue("iLeituraX_ECF_Daruma", "-6");
  ASSERT_EQ(fpdd::chama_mapeado(fpdd::slot::iLeituraX), 39);
  EXPECT_EQ(mappings_of("/libdarumaframework.so"), 0) << "unloaded";
  ASSERT_EQ(fpdd::configura_framework(), 0);
  EXPECT_GE(mappings_of("/libdarumaframework.so"), 1);
  EXPECT_LE(open_descriptors(), fds);
}

TEST_F(DarumaCase, AMissingFrameworkAnswers20903ThenForgetsNothingUntilUnloaded) {
  vorn::testing::in_fresh_process([] {
    setenv("VORNPLAT_LIB_DARUMAFRAMEWORK_DLL", "libnodarumaframework.so", 1);
    fpdd::reset_process_state();
    LogRecorder::install(0xFF);
    EXPECT_EQ(fpdd::configura_framework(), 20903);
    EXPECT_EQ(fpdd::configura_framework(), 20917);
    EXPECT_TRUE(LogRecorder::has(
        "pega_funcao(,,59,DRM1,DarumaFrameWork.dll,0,eBuscarPortaVelocidade_ECF_Daruma)=20903."));
  });
}

TEST_F(DarumaCase, TheOldFrameworkLacksOnlyTheMirror) {
  vorn::testing::in_fresh_process([this] {
    setenv("VORNPLAT_LIB_DARUMAFRAMEWORK_DLL", "libdarumaframework_old.so", 1);
    fpdd::reset_process_state();
    LogRecorder::install(0xFF);
    EXPECT_EQ(fpdd::configura_framework(), 0);
    for (const fpdd::SlotRow& row : fpdd::kSlots) {
      void* f = nullptr;
      const int expected = row.slot == fpdd::slot::rGerarEspelhoMFD ? 20904 : 0;
      EXPECT_EQ(fpdd::pega_funcao_daruma(&f, row.slot), expected) << row.name;
    }
    void* f = nullptr;
    EXPECT_EQ(fpdd::pega_funcao_daruma(&f, fpdd::slot::rGerarEspelhoMFD), 20917);
    EXPECT_EQ(fw().counter("loads"), 1);
  });
}

TEST(DarumaSlots, TheDriversTableEqualsTheStandInsNameForName) {
  const auto& theirs = darumafw::table();
  ASSERT_EQ(theirs.count, static_cast<std::size_t>(fpdd::kSlotCount));
  std::set<int> slots;
  for (int k = 0; k < fpdd::kSlotCount; ++k) {
    const fpdd::SlotRow& mine = fpdd::kSlots[k];
    SCOPED_TRACE(mine.name);
    EXPECT_STREQ(mine.name, theirs.entries[k].name);
    EXPECT_STREQ(mine.args, theirs.entries[k].args);
    EXPECT_LT(mine.slot, fpdd::kRegistrySlots);
    slots.insert(mine.slot);
    std::size_t out = 0;
    for (const char* a = mine.args; *a; ++a) {
      if (*a != 'o' && *a != 'O') continue;
      EXPECT_GE(mine.widths[out], theirs.entries[k].widths[out]);
      ++out;
    }
  }
  for (const int unbound : {8, 27, 44}) EXPECT_FALSE(slots.count(unbound)) << unbound;
  EXPECT_EQ(slots.size(), 56u);
}

}  // namespace coretest
