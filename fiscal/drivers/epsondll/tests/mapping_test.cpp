// The result mapping, the connection and the binding against the stand-in:
// every return code of the result table forced through a vendor call, the
// edges of the code text, the status call, opening and closing the
// connection, the vendor's own log, and the old, missing and unmakeable
// library.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.hpp"

using edtest::DriverCase;
using edtest::LogRecorder;

namespace {

// The result table as the printer's manual lists it: each result with its
// codes, a range a-b standing for every code from a to b.
struct ByResult {
  int result;
  // Four-digit hexadecimal codes separated by blanks; both ends of a range belong to it.
  const char* codes;
};
// Written out by hand and not derived from fped::kReturns, so that the driver's own table is
// checked against a second source.
const ByResult kByResult[] = {
    {0, "0000"},
    {1,
     "0101 0102 0106 0107 0108 0212 0801 0802 080B 080C 080F 0A01 0A02 0A08 0A0C 0A0F 0A11 "
     "0A12 0A17 0A18 0A19 0A1F 0A25 0A29 0A2A 0A2B 0E03 0E07 0E08 0E09 0E10 0E11 0E13 0E18 "
     "0E19 0E1A 3003 3004 3005 3006 3007"},
    {2,
     "0201 0203-0211 0213 0214 0215 0502 0503 0504 050F 0510 0513-0517 0701-0704 0901 0902 "
     "0907 0909 0910 0912-0915 0A03 0A05 0A06 0A07 0A0B 0A0E 0A13 0A14 0A16 0A1A-0A1E "
     "0A20-0A24 0E02 0E04 0E05 0E06 0E12 0E1B 0E1E"},
    {4, "0109 0509 0E17"},
    {5, "0601 0803"},
    {6, "0607"},
    {9, "0401 0402 0606"},
    {10, "051F 0520 0609 0E15 0E16 0E1C 0E1D"},
    {11, "0304 0305"},
    {12, "0001 0002 0003 0301 0302 0303 0306-030C 030E 030F"},
    {15, "0202 0217"},
    {16, "051E 0804 080D"},
    {19, "050C 050D 0806 0903-0906 090F 0911 0E14"},
    {20, "0501 0505 0508 0518-051D 0521 0605 0608"},
    {21, "3001 3002"},
    {24, "0A27 0E01 0E0C-0E0F"},
    {26, "0A04"},
    {27, "3008 3009"},
    {28, "050E 0805 0908 090C 0E0B"},
};

// Flattens the table into one pair of code and result per code. The ranges count in hexadecimal:
// "0203-0211" gives 15 codes, among them 020A to 020F.
std::vector<std::pair<std::string, int>> expanded_codes() {
  std::vector<std::pair<std::string, int>> out;
  for (const ByResult& r : kByResult) {
    std::istringstream in(r.codes);
    std::string word;
    while (in >> word) {
      const std::size_t dash = word.find('-');
      // Without a dash the position is npos, and substr then takes the whole word.
      const unsigned a = static_cast<unsigned>(std::stoul(word.substr(0, dash), nullptr, 16));
      const unsigned b =
          dash == std::string::npos
              ? a
              : static_cast<unsigned>(std::stoul(word.substr(dash + 1), nullptr, 16));
      for (unsigned c = a; c <= b; ++c) {
        char code[8];
        // Upper case with leading zeros, the form in which the driver's table is compared below.
        std::snprintf(code, sizeof code, "%04X", c);
        out.emplace_back(code, r.result);
      }
    }
  }
  return out;
}

TEST(MappingTable, HoldsTheListedCodesInAscendingOrderOnce) {
  const auto codes = expanded_codes();
  // Guards the list itself: a code lost or a range mistyped here would otherwise only shrink what
  // the tests cover.
  ASSERT_EQ(codes.size(), 186u);
  std::set<std::string> seen;
  for (const auto& [code, result] : codes) {
    // The insertion fails on a code seen before, which catches one code listed under two results.
    EXPECT_TRUE(seen.insert(code).second) << code;
    EXPECT_EQ(fped::resultado_do_codigo(code.c_str()), result) << code;
  }
  // Strictly less between neighbours proves both the order and the absence of duplicates.
  // Comparing as text gives the numeric order because the codes have equal length and digits sort
  // before upper-case letters.
  for (int k = 1; k < fped::kReturnCount; ++k)
    EXPECT_LT(std::string(fped::kReturns[k - 1].code), std::string(fped::kReturns[k].code));
}

TEST_F(DriverCase, EveryReturnCodeForcedGivesItsResult) {
  connect();
  for (const auto& [code, result] : expanded_codes()) {
    SCOPED_TRACE(code);
    // The return value 1 only says that the call failed; the result has to come from the code that
    // the status call fetches afterwards. Even "0000" takes this path and ends as 0.
    ie().queue("EPSON_Impressora_Abrir_Gaveta", "ret=1;last=" + code);
    EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), result);
    EXPECT_EQ(*FPEPSONDLL_aponta_ultima_falha(), result);
  }
  // One status call for each of the 186 failing calls.
  EXPECT_EQ(calls("Obter_Estado_ImpressoraEX"), 186);
}

TEST_F(DriverCase, TheEdgesOfTheCodeTextAndTheStatusCall) {
  struct Case {
    const char* answer;  // of the failing call
    const char* status;  // of the status call ("" for the stand-in's)
    const char* code_case;
    int result;
    // Expected in the last-failure cell, which can differ from the returned value: an unlisted
    // code returns 1177 but leaves 177 in the cell.
    int cell;
    int status_calls;
  };
  // Three outcomes are kept apart. A listed code gives its result in either letter case; an
  // unlisted, short or empty code gives 1177; a status call that itself fails gives 34. The
  // success row expects 177 in the cell, not the 15 of the row before it, so a success rewrites
  // the cell as well.
  const Case cases[] = {
      {"ret=1;last=0a27", "", "upper", 24, 24, 1},
      {"ret=1;last=0A27", "", "lower", 24, 24, 1},  // the stand-in reports "0a27"
      {"ret=1;last=0000", "", "upper", 0, 0, 1},
      {"ret=1;last=ABCD", "", "upper", 1177, 177, 1},
      {"ret=1;last=0A2", "", "upper", 1177, 177, 1},
      {"ret=1;last=0A2 ", "", "upper", 1177, 177, 1},
      {"ret=1;last=0a27x", "", "upper", 24, 24, 1},  // the first four characters count
      {"ret=1", "ret=5", "upper", 34, 34, 1},
      {"ret=-1;last=0202", "", "upper", 15, 15, 1},
      {"ret=0;last=0202", "", "upper", 0, 177, 0},  // success: no status call
      {"ret=1", "out3=", "upper", 1177, 177, 1},
  };
  connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The journal is emptied for each row because status_calls counts that row alone.
    ie().clear_journal();
    ie().set("code_case", c.code_case);
    if (*c.status) ie().queue("EPSON_Obter_Estado_ImpressoraEX", c.status);
    ie().queue("EPSON_Impressora_Abrir_Gaveta", c.answer);
    EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), c.result);
    EXPECT_EQ(*FPEPSONDLL_aponta_ultima_falha(), c.cell);
    EXPECT_EQ(calls("Obter_Estado_ImpressoraEX"), c.status_calls);
    // Removes any scripted answer the row did not use, which would otherwise be given to a later
    // row.
    ie().clear_scripts();
  }
}

TEST_F(DriverCase, TheMappingTracesTheReturnAndTheResult) {
  connect();
  // Code 0304 maps to 11, so "err=7:11" below shows the raw return value beside the mapped result.
  ie().queue("EPSON_Impressora_Abrir_Gaveta", "ret=7;last=0304");
  EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), 11);
  EXPECT_TRUE(LogRecorder::has("EPSON_Impressora_Abrir_Gaveta()=7."));
  EXPECT_TRUE(LogRecorder::has("EPSON_Impressora_Abrir_Gaveta()=7(*)."));
  EXPECT_TRUE(LogRecorder::has("err=7:11"));
  EXPECT_TRUE(LogRecorder::starts("EPSON_Obter_Estado_ImpressoraEX(0000000000000000,"));
}

TEST_F(DriverCase, TheConnectionOpensOnceAndClosesOnce) {
  EXPECT_EQ(fped::conecta_impressora(), 0);
  EXPECT_EQ(fped::conecta_impressora(), 0);
  // The second call found the connection open and did not reach the vendor again. Closing works
  // the same way: two calls, one vendor close.
  EXPECT_EQ(calls("Serial_Abrir_PortaEX"), 1);
  EXPECT_EQ(calls("Sys_Log"), 0);
  EXPECT_TRUE(LogRecorder::has("EPSON_Serial_Abrir_PortaEX()=0(*)."));
  ECFIF_fim_protocolo();
  ECFIF_fim_protocolo();
  EXPECT_EQ(calls("Serial_Fechar_Porta"), 1);
  // Closed, the stand-in refuses what is not the opening.
  ie().clear_journal();
  fped::st().connected = 1;
  EXPECT_NE(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), 0);
  EXPECT_NE(ie().calls("EPSON_Impressora_Abrir_Gaveta").at(0).find("port=closed"),
            std::string::npos);
  // Has to be undone, or the next conecta_impressora would take the port for open and skip the
  // opening that is counted below.
  fped::st().connected = 0;
  // The next operation opens it again.
  EXPECT_EQ(fped::conecta_impressora(), 0);
  EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), 0);
  EXPECT_EQ(calls("Serial_Abrir_PortaEX"), 1);
}

TEST_F(DriverCase, ARefusedConnectionAnswers40WithoutClosing) {
  // Both refusals, 3 here and 1 further down, become 40; the vendor's own number does not reach
  // the caller.
  ie().queue("EPSON_Serial_Abrir_PortaEX", "ret=3");
  EXPECT_EQ(fped::conecta_impressora(), 40);
  EXPECT_EQ(fped::st().connected, 0);
  EXPECT_EQ(calls("Serial_Fechar_Porta"), 0);
  ie().queue("EPSON_Serial_Abrir_PortaEX", "ret=1");
  EXPECT_EQ(ECFIF_versao(), 40);
  EXPECT_EQ(fped::registro_repete(), 33);
  // A refusal is not remembered: each attempt asks the vendor again. The version stops there,
  // before any printer data is read.
  EXPECT_EQ(calls("Serial_Abrir_PortaEX"), 2);
  EXPECT_EQ(calls("Serial_Fechar_Porta"), 0);
  EXPECT_EQ(calls("Obter_Dados_Impressora"), 0);
}

TEST_F(DriverCase, TheVendorLogIsAskedForWhenTheKeyIsGiven) {
  // The argument has to be handled before connecting, since the log is requested while the
  // connection is made. Without it no Sys_Log call happens, as the test of the connection shows.
  ASSERT_EQ(ECFIF_tratou_argumento("FPEPSON_ATIVA_LOG"), 1);
  ie().queue("EPSON_Sys_Log", "ret=9");  // its failure changes nothing
  EXPECT_EQ(fped::conecta_impressora(), 0);
  const auto lines = ie().calls("EPSON_Sys_Log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("EPSON_Sys_Log(\"InterfaceEpson\", 1) ret=9"), std::string::npos);
  EXPECT_TRUE(LogRecorder::has("EPSON_Sys_Log(InterfaceEpson,1)=9(*)."));
  EXPECT_EQ(fped::st().connected, 1);
  // The failing log call is not mapped, so no status call follows it.
  EXPECT_EQ(calls("Obter_Estado_ImpressoraEX"), 0);
}

TEST_F(DriverCase, TheOldLibraryFailsOnlyTheScuFunctions) {
  vorn::testing::in_fresh_process([this] {
    // Set before anything is bound, because the library is chosen at binding. The separate process
    // keeps the setting and the loaded library away from the other tests.
    setenv("VORNPLAT_LIB_INTERFACEEPSON_DLL", "libinterfaceepson_noscu.so", 1);
    fped::reset_process_state();
    LogRecorder::install(0xFF);
    // This model accepts SCU calls, so the failures below come from the missing exports and not
    // from the printer.
    ie().set("model", "TM-T900F");
    EXPECT_EQ(fped::conecta_impressora(), 0);
    EXPECT_EQ(fped::chama_mapeado(fped::slot::Impressora_Abrir_Gaveta), 0);
    char probe[256] = {};
    EXPECT_EQ(fped::chama_mapeado(fped::slot::SCU_Obter_Dados, "15", "12", probe), 20904);
    // The first attempt reports the failed lookup, 20904; later ones report the remembered
    // failure, 20917. The memory is kept per function, as the plain call at the end still
    // succeeds.
    EXPECT_EQ(fped::chama_mapeado(fped::slot::SCU_Obter_Dados, "15", "12", probe), 20917);
    EXPECT_TRUE(LogRecorder::has(
        "pega_funcao(,,120,EPS1,InterfaceEpson.dll,84,EPSON_SCU_Obter_Dados)=20904."));
    EXPECT_EQ(fped::chama_mapeado(fped::slot::Obter_Casas_Decimais, probe), 0);
  });
}

TEST_F(DriverCase, NoLibraryAnswers20903ThenTheRememberedFailure) {
  vorn::testing::in_fresh_process([] {
    setenv("VORNPLAT_LIB_INTERFACEEPSON_DLL", "libnointerfaceepson.so", 1);
    fped::reset_process_state();
    LogRecorder::install(0xFF);
    // A binding failure passes through unchanged and is not turned into the 40 of a refused port.
    // The repeat runs the version again and meets the remembered failure of the same function.
    EXPECT_EQ(ECFIF_versao(), 20903);
    EXPECT_EQ(fped::registro_repete(), 33);
    EXPECT_EQ(ECFIF_repete(), 20917);
    EXPECT_TRUE(LogRecorder::has(
        "pega_funcao(,,120,EPS1,InterfaceEpson.dll,0,EPSON_Serial_Abrir_PortaEX)=20903."));
  });
}

TEST_F(DriverCase, ARegistryThatCannotBeMadeAnswers20900UnderTheBindingBit) {
  vorn::testing::in_fresh_process([] {
    fped::reset_process_state();
    // With only the binding bit set, the recorder holds binding lines alone, which makes the exact
    // count of one line below possible.
    LogRecorder::install(0x02);
    {
      // The block ends the forced failure before the second attempt. Unlike a missing library,
      // this failure is not remembered, so that attempt succeeds.
      vorn::plat::testing::FailAllocation fail(1);
      EXPECT_EQ(fped::conecta_impressora(), 20900);
    }
    ASSERT_EQ(LogRecorder::lines.size(), 1u);
    EXPECT_EQ(LogRecorder::lines[0],
              "pega_funcao(,,120,EPS1,InterfaceEpson.dll,0,EPSON_Serial_Abrir_PortaEX)=20900.");
    EXPECT_EQ(fped::conecta_impressora(), 0);  // made on the next bind
    ECFIF_fim_protocolo();
  });
}

}  // namespace
