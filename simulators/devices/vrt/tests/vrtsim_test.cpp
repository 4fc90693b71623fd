// The simulated printer on a real pseudo-terminal: frames written by the
// test's own writer, the count check, refused frames, the argument parser,
// the model's answers, the faults and the command with its journal.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

#include "vorn/sim/vrt.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace sim = vorn::sim::vrt;
namespace dev = vorn::sim::dev;

// The host's frame, written apart from the driver's.
std::string host_frame(int seq, const std::string& name, const std::string& args) {
  // The count covers the bytes from '{' up to the last argument character and leaves out the ';'
  // before the count itself. "{100;AbreGaveta;" is 16 bytes, so the frame ends in ";0016}".
  // Sequences stay three digits wide, which keeps the result number at offset 5 of the reply.
  char head[16];
  std::snprintf(head, sizeof head, "{%03d;", seq);
  std::string h = head + name + ";" + args;
  char count[8];
  std::snprintf(count, sizeof count, ";%04zu}", h.size());
  return h + count;
}

// Joins the two ends of one pseudo-terminal: the printer serves the slave and the test talks on
// the master. The pair is declared before the printer, so the printer is destroyed first, while
// its terminal still exists.
class SimCase : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_TRUE(printer.open_tty(pair.slave_path()));
    printer.start();
  }
  // The printer stops before the base class's teardown, so it is no longer serving when the
  // fixture's directory is given up.
  void TearDown() override {
    printer.stop();
    TempWorkDir::TearDown();
  }
  // Sends one frame and returns what came back. Callers pass the exact length of the answer they
  // want; a test for silence passes 1 and compares with "", so a single stray byte makes it fail.
  std::string ask(const std::string& frame, std::size_t expect = 4096, int timeout = 1000) {
    EXPECT_TRUE(pair.write_master(frame));
    return pair.read_master(expect, timeout, 100);
  }
  vorn::testing::PtyPair pair;
  sim::Printer printer;
};

// Each setter fills one named value, which a row then reads back over the line.
TEST_F(SimCase, AcceptsTheVectorsAndAnswersFromItsModel) {
  printer.set_integer("CRZ", 12);
  // Money is held here in ten-thousandths: 12345600 is answered as "1.234,5600".
  printer.set_money("GT", 12345600);
  printer.set_text("Marca", "DARUMA");
  printer.set_date("Data", 1, 2, 2026);
  printer.set_time("Hora", 23, 59, 58);
  printer.set_indicator("SemPapel", false);
  struct Row {
    std::string frame;
    std::string answer;
  };
  // Sent in order on one printer. Row 109 stores 5 in "X", and row 110 must be refused for its
  // trailing 'x' without touching that value, which the check after the loop confirms. An unknown
  // name and an unknown command share the number 11006.
  const Row rows[] = {
      {"{100;AbreGaveta;;0016}", "{100;0;;0007}"},
      {host_frame(101, "LeInteiro", "NomeInteiro=\"CRZ\""), "{101;0;ValorInteiro=12;0022}"},
      {host_frame(102, "LeMoeda", "NomeDadoMonetario=\"GT\""),
       "{102;0;ValorMoeda=1.234,5600;0028}"},
      {host_frame(103, "LeTexto", "NomeTexto=\"Marca\""), "{103;0;ValorTexto=\"DARUMA\";0026}"},
      {host_frame(104, "LeData", "NomeData=\"Data\""), "{104;0;ValorData=#01/02/2026#;0029}"},
      {host_frame(105, "LeHora", "NomeHora=\"Hora\""), "{105;0;ValorHora=#23:59:58#;0027}"},
      {host_frame(106, "LeIndicador", "NomeIndicador=\"SemPapel\""),
       "{106;0;" + std::string(sim::indicator_prefix()) + "0;0054}"},
      {host_frame(107, "LeInteiro", "NomeInteiro=\"Nada\""), "{107;11006;;0011}"},
      {host_frame(108, "Desconhecido", ""), "{108;11006;;0011}"},
      {host_frame(109, "EscreveInteiro", "NomeInteiro=\"X\" ValorInteiro=5"), "{109;0;;0007}"},
      {host_frame(110, "EscreveInteiro", "NomeInteiro=\"X\" ValorInteiro=5x"), "{110;11002;;0011}"},
  };
  for (const Row& row : rows) EXPECT_EQ(ask(row.frame, row.answer.size()), row.answer) << row.frame;
  EXPECT_EQ(printer.integer("X"), 5);
  EXPECT_EQ(printer.drawer_openings(), 1);
  EXPECT_EQ(sim::indicator_prefix().size(), 46u);
  const auto f = printer.frames();
  // One entry per row, the refused commands included, so f[1] is the row with sequence 101.
  ASSERT_EQ(f.size(), 11u);
  EXPECT_EQ(f[1].name, "LeInteiro");
  EXPECT_EQ(f[1].sequence, "101");
  EXPECT_EQ(f[1].param("NomeInteiro"), "CRZ");
}

// The correct count is 16; 17 and 15 try one too many and one too few. A badly framed request gets
// no answer at all, unlike a well-framed unknown command, which is answered with 11006.
TEST_F(SimCase, RefusesBadCountsLongAndIncompleteFrames) {
  EXPECT_EQ(ask("{100;AbreGaveta;;0017}", 1, 300), "");
  EXPECT_EQ(ask("{100;AbreGaveta;;0015}", 1, 300), "");
  EXPECT_EQ(ask("{100;Abre", 1, 1500), "");
  // The wait also keeps the steps apart: bytes sent while "{100;Abre" is still pending would be
  // taken as its continuation.
  ASSERT_TRUE(printer.wait_frames(3, 5000));  // refused after 1 s of real time
  // The arguments come to 1108 bytes and the count is correct, so length is the one reason left
  // for refusing this frame.
  const std::string long_args = "Texto=\"" + std::string(1100, 'a') + "\"";
  EXPECT_EQ(ask(host_frame(101, "X", long_args), 1, 1500), "");
  ASSERT_TRUE(printer.wait_frames(4, 5000));
  // A quoted ';' or '}' is data; noise before the '{' is dropped.
  EXPECT_EQ(ask("xx" + host_frame(102, "X", "T=\"a;b}c\""), 17), "{102;11006;;0011}");
  const auto f = printer.frames();
  // Lower bounds, so the test still holds if the refused bytes are recorded as more than four
  // entries. The good frame was sent last and therefore must be the last entry.
  ASSERT_GE(f.size(), 5u);
  int rejected = 0;
  for (const auto& x : f) rejected += x.rejected ? 1 : 0;
  EXPECT_GE(rejected, 4);
  EXPECT_FALSE(f.back().rejected);
  EXPECT_EQ(f.back().param("T"), "a;b}c");
  bool journaled_bad = false;
  for (const auto& x : printer.exchanges()) journaled_bad = journaled_bad || x.label == "BAD";
  EXPECT_TRUE(journaled_bad);
}

TEST_F(SimCase, DayTablesAndModel) {
  ASSERT_TRUE(printer.set_paper_file(path("roll.txt")));
  EXPECT_TRUE(printer.set_model(14));
  // A refused code leaves the model alone: the first two rows below still read the names of code
  // 14.
  EXPECT_FALSE(printer.set_model(17));
  printer.set_payment_form(10, "CARTAO");
  printer.set_non_fiscal(2, "SANGRIA");
  // Index 9 is asked for as "009" but numbered "10" in the reply, because rate_data adds one. That
  // second digit moves the closing quote from 66 to 67.
  printer.set_rate(9, false, "5,00", "ISS");
  printer.set_integer("COO", 41);
  const std::string pay = sim::payment_form_data(10, "CARTAO");
  const std::string cnf = sim::non_fiscal_data(2, "SANGRIA");
  const std::string rate = sim::rate_data(9, false, "ISS", "5,00");
  // Where the readers look: the quotes and names, one place on for two digits.
  EXPECT_EQ(pay[58 - 7], '"');
  EXPECT_EQ(pay.substr(58 - 7 + 21, 6), "CARTAO");
  // Index 2 has one digit, so this quote stays at its unshifted place, 42. Subtracting 7 turns an
  // offset in the whole reply into one in the data field.
  EXPECT_EQ(cnf[42 - 7], '"');
  EXPECT_EQ(cnf.substr(42 - 7 + 17, 7), "SANGRIA");
  EXPECT_EQ(rate[20 - 7], 'N');
  EXPECT_EQ(rate[67 - 7], '"');
  EXPECT_EQ(rate.substr(67 - 7 + 21), "5,00");
  struct Row {
    std::string frame;
    std::string answer;
  };
  // The order matters: the indicator rows read what the command before them changed.
  // "HorarioVerao" reads 1 after EntradaHV=1, and "DiaAberto" reads 1 after the X reading. Indexes
  // are sent zero-padded, and an entry that was not set, such as form 3, answers 8004.
  const Row rows[] = {
      {host_frame(100, "LeTexto", "NomeTexto=\"Marca\""),
       sim::reply_frame("100", "0", "ValorTexto=\"VRT\"")},
      {host_frame(101, "LeTexto", "NomeTexto=\"Modelo\""),
       sim::reply_frame("101", "0", "ValorTexto=\"VRT-130\"")},
      {host_frame(102, "LeMeioPagamento", "CodMeioPagamentoProgram=10"),
       sim::reply_frame("102", "0", pay)},
      {host_frame(103, "LeMeioPagamento", "CodMeioPagamentoProgram=03"),
       sim::reply_frame("103", "8004", "")},
      {host_frame(104, "LeNaoFiscal", "CodNaoFiscal=02"), sim::reply_frame("104", "0", cnf)},
      {host_frame(105, "LeAliquota", "AliquotaICMS=0 CodAliquotaProgramavel=009"),
       sim::reply_frame("105", "0", rate)},
      {host_frame(106, "LeAliquota", "AliquotaICMS=0 CodAliquotaProgramavel=001"),
       sim::reply_frame("106", "8004", "")},
      {host_frame(107, "AcertaHorarioVerao", "EntradaHV=1"), sim::reply_frame("107", "0", "")},
      {host_frame(108, "LeIndicador", "NomeIndicador=\"HorarioVerao\""),
       sim::reply_frame("108", "0", std::string(sim::indicator_prefix()) + "1")},
      {host_frame(109, "AcertaHorarioVerao", "EntradaHV=7"), sim::reply_frame("109", "11002", "")},
      {host_frame(110, "EmiteLeituraX", "Destino=\"I\""), sim::reply_frame("110", "0", "")},
      {host_frame(111, "LeIndicador", "NomeIndicador=\"DiaAberto\""),
       sim::reply_frame("111", "0", std::string(sim::indicator_prefix()) + "1")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ask(row.frame, row.answer.size()), row.answer) << row.frame;
  }
  EXPECT_EQ(printer.x_readings(), 1);
  EXPECT_EQ(vorn::testing::read_file(path("roll.txt")), "LEITURA X\nCOO: 41\n");
  // A reading scripted for two answers, then the model's own.
  printer.set_integer("EstadoFiscal", 2);
  // The value comes first and the number of answers second: k = 0 and 1 read 3, then k = 2 reads
  // the 2 set above.
  printer.script_integer("EstadoFiscal", 3, 2);
  for (int k = 0; k < 3; ++k) {
    const std::string seq = std::to_string(120 + k);
    EXPECT_EQ(ask(host_frame(120 + k, "LeInteiro", "NomeInteiro=\"EstadoFiscal\"")),
              sim::reply_frame(seq, "0", k < 2 ? "ValorInteiro=3" : "ValorInteiro=2"));
  }
}

TEST(VrtParams, PairsOfEveryKind) {
  struct Row {
    const char* text;
    bool good;
    std::vector<std::pair<sim::Param::Kind, std::string>> params;
  };
  using K = sim::Param;
  // Values are compared after normalising: a year of 26 becomes 2026, escapes are resolved and
  // leading blanks go, while signs and zeros stay. Two decimals make money and three a quantity;
  // nine digits before the comma pass and ten do not. A bad pair is still listed as kBad, and "C=
  // D=1" shows that parsing goes on to the next pair.
  const Row rows[] = {
      {"", true, {}},
      {"A=\"x y\" B=12 C=-3", true, {{K::kText, "x y"}, {K::kInteger, "12"}, {K::kInteger, "-3"}}},
      {"D=#01/02/26# E=#01/02/2026# F=#12:30:00#",
       true,
       {{K::kDate, "01/02/2026"}, {K::kDate, "01/02/2026"}, {K::kTime, "12:30:00"}}},
      {"M=123456789,12 Q=1234,567",
       true,
       {{K::kMoney, "123456789,12"}, {K::kQuantity, "1234,567"}}},
      {"T=\"a\\\\b\\x41\"", true, {{K::kText, "a\\bA"}}},
      {"M=1234567890,12", false, {{K::kBad, "1234567890,12"}}},
      {"D=#32/13#", false, {{K::kBad, "#32/13#"}}},
      {"semvalor", false, {{K::kBad, ""}}},
      {"T=\"aberto", false, {{K::kBad, "aberto"}}},
      // Right-aligned fields, signed money and rate codes.
      {"C=  F D=0", true, {{K::kCode, "F"}, {K::kInteger, "0"}}},
      {"V=-000000001,00 W= 000000000,25",
       true,
       {{K::kMoney, "-000000001,00"}, {K::kMoney, "000000000,25"}}},
      {"C= T18", true, {{K::kCode, "T18"}}},
      {"C=T;1", false, {{K::kBad, "T;1"}}},
      {"C= D=1", false, {{K::kBad, ""}, {K::kInteger, "1"}}},
  };
  for (const Row& row : rows) {
    std::vector<sim::Param> out;
    EXPECT_EQ(sim::parse_params(row.text, &out), row.good) << row.text;
    // Stops the test on a length mismatch, since the loop below indexes row.params by the size of
    // out.
    ASSERT_EQ(out.size(), row.params.size()) << row.text;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].kind, row.params[i].first) << row.text;
      EXPECT_EQ(out[i].value, row.params[i].second) << row.text;
    }
  }
}

TEST_F(SimCase, FaultsShapeTheReply) {
  struct Row {
    dev::Fault fault;
    std::string answer;
  };
  // Apart from kCountOff, the framed faults carry a count that fits the altered text: "{100;0
  // ;" is 11 bytes, hence 0011. kSplit must deliver the same bytes as a plain reply. A fault is
  // spent on one reply, or it would spoil the next row.
  const Row rows[] = {
      {sim::device_fault(sim::kCountOff, {1}), "{100;0;;0008}"},
      {sim::device_fault(sim::kResultText, {}, "0    "), "{100;0    ;;0011}"},
      {sim::device_fault(sim::kResult, {8089}), "{100;8089;;0010}"},
      {sim::device_fault(sim::kShortSequence), "{10;0;;0006}"},
      {sim::device_fault(sim::kRaw, {}, "RAW"), "RAW"},
      {sim::device_fault(sim::kData, {}, "D=1"), "{100;0;D=1;0010}"},
      {sim::device_fault(sim::kSplit, {4, 40}), "{100;0;;0007}"},
      {dev::fault(dev::FaultKind::kNoise, 0, "zz"), "zz{100;0;;0007}"},
  };
  for (const Row& row : rows) {
    printer.queue_fault(row.fault);
    EXPECT_EQ(ask("{100;AbreGaveta;;0016}", row.answer.size(), 1000), row.answer) << row.answer;
  }
  printer.queue_fault(sim::device_fault(sim::kOversize, {5000}));
  // 5000 bytes of data plus 13 of frame: 7 for "{100;0;" and 6 for the closing ";", four-digit
  // count and "}".
  EXPECT_EQ(ask("{100;AbreGaveta;;0016}", 5013, 2000).size(), 5013u);
}

// The receipt model: each stage's "EstadoFiscal", the totals and the roll.
TEST_F(SimCase, TheReceiptMovesThroughItsStages) {
  ASSERT_TRUE(printer.set_model(5));
  struct Step {
    std::string name, args;
    int result;
    int64_t state;
  };
  // A refused step must leave the state as it was. Stages run 1, 2, 4, 8, 16 and back to 1: the
  // first payment, 20,00 of 26,88, leaves the receipt at 8, and the second reaches 30,00 and moves
  // it to 16.
  const Step steps[] = {
      {"VendeItem", "CodAliquota= T1", 8000, 1},
      {"AbreCupomFiscal", " NomeConsumidor=\"ANA\"", 0, 2},
      {"AbreCupomFiscal", "", 8000, 2},
      {"VendeItem",
       "CodAliquota= T1 CodProduto=\"1\" NomeProduto=\"ARROZ\" PrecoUnitario=000000012,50 "
       "Quantidade=0002,000 Unidade=\"KG\"",
       0, 2},
      {"VendeItem",
       "CodAliquota=  F CodProduto=\"2\" NomeProduto=\"SAL\" PrecoUnitario=000000001,99 "
       "Quantidade=0001,500 Unidade=\"UN\"",
       0, 2},
      {"AcresceItemFiscal", "Cancelar=0 NumItem=002 ValorAcrescimo=-000000000,10", 0, 2},
      {"CancelaItemFiscal", "NumItem=003", 11002, 2},
      {"EncerraDocumento", "", 8000, 2},
      {"AcresceSubtotal", "Cancelar=0 ValorAcrescimo=-000000001,00", 0, 4},
      {"PagaCupom", "CodMeioPagamento=00 TextoAdicional=\"\" Valor=000000020,00", 0, 8},
      {"PagaCupom", "CodMeioPagamento=01 TextoAdicional=\"CARTAO\" Valor=000000010,00", 0, 16},
      {"EncerraDocumento", "TextoPromocional=\"VOLTE SEMPRE\"", 0, 1},
  };
  int seq = 100;
  for (const Step& st : steps) {
    const std::string want = sim::reply_frame(std::to_string(seq), std::to_string(st.result), "");
    EXPECT_EQ(ask(host_frame(seq, st.name, st.args), want.size(), 1000), want) << st.name;
    ++seq;
    // Read from the printer object directly, so the check adds no frame to the exchange.
    EXPECT_EQ(printer.integer("EstadoFiscal"), st.state) << st.name;
  }
  const auto r = printer.receipt();
  EXPECT_FALSE(r.open);
  // In cents: 12,50 x 2,000 is 2500, and 1,99 x 1,500 is 2,985, cut to 298 and not rounded up.
  // Then 10 comes off item 2 and 100 off the subtotal, giving 2688. The closed receipt keeps its
  // figures.
  EXPECT_EQ(r.total(), 2500 + 298 - 10 - 100);
  EXPECT_EQ(r.paid(), 3000);
  EXPECT_EQ(printer.grand_total(), 2688);
  EXPECT_EQ(printer.rate_total("T1"), 2500);
  // 298 less the item's own 10. The subtotal discount is not spread over the rates, so they add up
  // to 2788 against a grand total of 2688.
  EXPECT_EQ(printer.rate_total("F"), 288);
  // The form is credited with the full amount handed over; the change of 3,12 is not taken off.
  EXPECT_EQ(printer.form_total(1), 1000);
  EXPECT_EQ(printer.integer("COO"), 1);
  EXPECT_EQ(printer.integer("CCF"), 1);
  bool change = false;
  for (const auto& line : printer.roll()) {
    EXPECT_LE(line.size(), 57u);
    change = change || line == "TROCO 3,12";
  }
  EXPECT_TRUE(change);
  // A document in the slot: the printer error while the sensor reads '1'.
  ask(host_frame(seq, "AbreCupomFiscal", ""), sim::reply_frame("100", "0", "").size(), 1000);
  ++seq;
  printer.put_document_in_slot(2);
  // The receipt just opened has no payment, so closing it would otherwise answer 8000; the slot
  // error comes first. Offset 5 is where the result starts, after "{nnn;".
  EXPECT_EQ(ask(host_frame(seq++, "EncerraDocumento", ""), 17, 1000).substr(5, 5), "15018");
  const std::string sensor =
      host_frame(seq++, "LeIndicador", "NomeIndicador=\"SensorAutenticacao\"");
  EXPECT_NE(ask(sensor, 60, 1000).find("1;"), std::string::npos);
  EXPECT_NE(ask(host_frame(seq++, "LeIndicador", "NomeIndicador=\"SensorAutenticacao\""), 60, 1000)
                .find("0;"),
            std::string::npos);
  // Acts, then refuses once.
  printer.act_then_refuse("CancelaCupom", 8000);
  EXPECT_EQ(ask(host_frame(seq++, "CancelaCupom", ""), 16, 1000).substr(5, 4), "8000");
  // State 1 proves the receipt was cancelled although the reply said 8000, the case a host must
  // detect by reading the state again.
  EXPECT_EQ(printer.integer("EstadoFiscal"), 1);
}

TEST_F(SimCase, ModelDefaultsAndTheStateFileCarryTheDayOver) {
  ASSERT_TRUE(printer.set_model(4));
  EXPECT_EQ(printer.integer("ECF"), 1);
  EXPECT_EQ(printer.integer("CRO"), 1);
  EXPECT_EQ(printer.integer("CRZRestantes"), 3650);
  for (const char* n : {"COO", "CRZ", "CFD", "GNF", "CCF", "GRG"}) EXPECT_EQ(printer.integer(n), 0);
  printer.set_integer("CRZ", 7);
  ASSERT_TRUE(printer.set_model(4));
  EXPECT_EQ(printer.integer("CRZ"), 7);  // a value set is kept
  const std::string answer =
      ask(host_frame(100, "LeTexto", "NomeTexto=\"NumeroSerieECF\""), 40, 1000);
  EXPECT_NE(answer.find("\"VR010000004\""), std::string::npos) << answer;
  const std::string total =
      ask(host_frame(101, "LeMoeda", "NomeDadoMonetario=\"TotalDiaMeioPagamento[14]\""), 30, 1000);
  EXPECT_NE(total.find("ValorMoeda=0,0000"), std::string::npos) << total;
  // A receipt's grand total lives on in the state file.
  const std::string state = path("vrt.state");
  // "CRZ" was set to 7 before the file was attached, yet it has to be in the file too, as the
  // second printer shows.
  ASSERT_TRUE(printer.set_state_file(state));
  ask(host_frame(102, "AbreCupomFiscal", ""), 16, 1000);
  ask(host_frame(103, "VendeItem",
                 "CodAliquota=T1 CodProduto=\"1\" NomeProduto=\"A\" PrecoUnitario=000000001,00 "
                 "Quantidade=0001,000 Unidade=\"UN\""),
      16, 1000);
  ask(host_frame(104, "PagaCupom", "CodMeioPagamento=02 TextoAdicional=\"\" Valor=000000001,00"),
      16, 1000);
  ask(host_frame(105, "EncerraDocumento", ""), 16, 1000);
  // Ends the first printer before another one loads the same file. TearDown stops it again, so
  // stop() has to accept a second call.
  printer.stop();
  // Gets no model and no terminal, so the values checked below come from the state file.
  sim::Printer again;
  ASSERT_TRUE(again.set_state_file(state));
  EXPECT_EQ(again.grand_total(), 100);
  EXPECT_EQ(again.form_total(2), 100);
  EXPECT_EQ(again.integer("COO"), 1);
  EXPECT_EQ(again.integer("CRZ"), 7);
  EXPECT_EQ(again.integer("EstadoFiscal"), 1);
}

TEST(VrtCommand, JournalsEachFrameUntilSigterm) {
  vorn::testing::ScopedWorkDir work;
  const std::string link = work.dir() + "/COM1";
  const std::string journal = work.dir() + "/journal.txt";
  // The timeout command bounds a hung run to 60 seconds. It passes SIGTERM on to the simulator and
  // returns its exit status, so the 0 expected below is the simulator's own.
  vorn::testing::PeerProcess proc(
      {"/usr/bin/timeout", "60", VORN_VRTSIM, "--link", link, "--journal", journal}, true);
  // The first output line signals that the simulator is up; opening the link sooner could find
  // nothing there.
  const std::string slave = proc.read_line(10000);
  ASSERT_FALSE(slave.empty());
  {
    // Mode "r+" does not create a file, so a missing link fails here instead of leaving a plain
    // file in its place.
    FILE* f = std::fopen(link.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    std::fputs("{100;AbreGaveta;;0016}", f);
    std::fflush(f);
    // Polls for up to 100 x 20 ms, about two seconds, so that the terminal is not closed nor the
    // process ended before the frame is handled.
    for (int i = 0;
         i < 100 && vorn::testing::read_file(journal).find("AbreGaveta") == std::string::npos;
         ++i) {
      usleep(20000);
    }
    std::fclose(f);
  }
  ::kill(proc.pid(), SIGTERM);
  EXPECT_EQ(proc.wait_exit(5000), 0);
  const std::string text = vorn::testing::read_file(journal);
  // One line holds the request in hex, " > " and the reply in hex: 7B is '{' and 7D is '}'.
  EXPECT_NE(text.find(" AbreGaveta 7B3130303B416272654761766574613B3B303031367D > "
                      "7B3130303B303B3B303030377D"),
            std::string::npos)
      << text;
}

}  // namespace
