// The stand-in as the driver meets it: answers in queue order, then the
// default file, then the printer's own; refused calls; the journal's load and
// unload lines across a reload and across processes; the open port belongs
// to one loaded copy while the printer is the folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/plat/dl.hpp"

using edtest::DriverCase;

namespace {

namespace dl = vorn::plat::dl;

// The words after the outputs of the last journal line of a function.
std::string last_line(vorn::sim::VendorkitFolder& f, const std::string& function) {
  const auto lines = f.calls(function);
  return lines.empty() ? std::string() : lines.back();
}

TEST_F(DriverCase, StandInAnswersInQueueOrderThenDefaultThenTheModel) {
  connect();
  ie().queue("EPSON_Obter_Casas_Decimais", "out1=001001");
  ie().queue("EPSON_Obter_Casas_Decimais", "out1=002002");
  struct Step {
    int quantity;
    const char* source;
  };
  const Step steps[] = {{1, "src=queue"}, {2, "src=queue"}, {3, "src=model"}, {4, "src=default"}};
  for (const Step& s : steps) {
    if (s.quantity == 4) ie().set_default("EPSON_Obter_Casas_Decimais", "out1=004004");
    ASSERT_EQ(fped::le_casas_decimais(), 0);
    EXPECT_EQ(fped::st().quantity_decimals, s.quantity);
    EXPECT_NE(last_line(ie(), "EPSON_Obter_Casas_Decimais").find(s.source), std::string::npos)
        << s.source;
  }
  // A function the printer has no answer for: 0 and empty outputs.
  char out[256];
  EXPECT_EQ(fped::chama_mapeado(fped::slot::Obter_Total_Troco, out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_NE(last_line(ie(), "EPSON_Obter_Total_Troco").find("ret=0 out1=\"\" src=default"),
            std::string::npos);
}

TEST_F(DriverCase, StandInRefusesAnScuCallOnAPlainModel) {
  ie().set("model", "TM-T81 FBII");
  connect();
  ie().queue("EPSON_SCU_Obter_Dados", "out1=whatever");
  char out[256];
  EXPECT_EQ(fped::chama_mapeado(fped::slot::SCU_Obter_Dados, "15", "12", out), 15);
  EXPECT_STREQ(out, "");
  EXPECT_NE(last_line(ie(), "EPSON_SCU_Obter_Dados").find("family=plain"), std::string::npos);
  EXPECT_TRUE(ie().queued("EPSON_SCU_Obter_Dados").empty());
}

constexpr const char* kStandInChild = "VORN_EPSONDLL_STANDIN_CHILD";

// The second process's part: its own port, closed until it opens it, on the
// same printer; a reload of the library of its own.
TEST(StandInChild, MeetsThePrinterOfTheFirst) {
  const char* shared = std::getenv(kStandInChild);
  if (!shared) GTEST_SKIP() << "run by StandInAcrossProcesses only";
  vorn::testing::ScopedWorkDir work;
  setenv("VORN_VENDORKIT_DIR", shared, 1);
  vorn::sim::VendorkitFolder f("interfaceepson");
  dl::Handle h = dl::open("InterfaceEpson.dll");
  ASSERT_NE(h, nullptr);
  auto data = reinterpret_cast<int32_t (*)(char*)>(dl::symbol(h, "EPSON_Obter_Dados_Impressora"));
  char out[256];
  EXPECT_EQ(data(out), 1);
  EXPECT_NE(last_line(f, "EPSON_Obter_Dados_Impressora").find("port=closed"), std::string::npos);
  dl::close(h);
  edtest::LogRecorder::install(0);
  fped::reset_process_state();
  uint8_t record[fped::kRecordSize] = {};
  EXPECT_EQ(fped::le_dados_impressora(record), 0);
  EXPECT_EQ(fped::st().family, 6);
  ECFIF_fim_protocolo();
}

TEST_F(DriverCase, StandInAcrossProcesses) {
  setenv("VORN_VENDORKIT_DIR", (dir() + "/vendorkit").c_str(), 1);
  ie().set("model", "TM-T88 FB");
  connect();
  const auto [pid, passed] =
      edtest::run_self("StandInChild.MeetsThePrinterOfTheFirst",
                       {std::string(kStandInChild) + "=" + dir() + "/vendorkit"});
  EXPECT_TRUE(passed);
  // This process's port stayed open.
  EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), 0);
  std::vector<std::string> events;
  for (const std::string& line : ie().journal())
    if (line.find(" load #") != std::string::npos || line.find(" unload #") != std::string::npos)
      events.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
  // The child: its reload, then the driver's copy, unloaded at its end.
  const std::vector<std::string> expected = {"load #2", "unload #1", "load #3", "unload #2"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(ie().counter("loads"), 3);
  unsetenv("VORN_VENDORKIT_DIR");
}

}  // namespace
