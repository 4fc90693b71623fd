// Cheques, authentication and the CMC-7 reading against the simulated
// printer's document slot. The driver's pauses run on the virtual clock;
// the simulator stamps its frames with the same clock, so the gaps between
// frames show the pauses.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "docfixture.hpp"
#include "vorn/numwords.h"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"

using namespace bmtest;
namespace vt = vorn::plat::testing;
using vorn::testing::write_file;

namespace {

constexpr int kSlotRead = 62 * 256 + 48;
constexpr int kSlotRelease = 62 * 256 + 49;

struct Warning {
  int motivo;
  std::string text;
  int64_t mono_ms;
};

struct Warnings {
  static inline std::vector<Warning> seen;
  static int hook(int motivo, const char* text) {
    seen.push_back({motivo, text ? text : "", vorn::plat::time::mono_ms()});
    return 0;
  }
  static std::vector<int> motivos() {
    std::vector<int> v;
    for (const auto& w : seen) v.push_back(w.motivo);
    return v;
  }
};

// The host's scheduler hook. Idle rounds advance the virtual clock by 1 ms
// each without waiting; a short real sleep here keeps an answer from the
// simulator thread well inside its virtual deadline on a loaded machine.
struct Yield {
  static inline long calls = 0;
  static void hook() {
    ++calls;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
};

class Cheques : public DocCase {
 protected:
  void SetUp() override {
    DocCase::SetUp();
    *ECFIF_aponta_pfunc_aviso() = &Warnings::hook;
    *FPCOMMON_aponta_pfunc_escalador() = &Yield::hook;
    Warnings::seen.clear();
  }
  void TearDown() override {
    *ECFIF_aponta_pfunc_aviso() = nullptr;
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    NUMWORDS_moeda("REAL", "REAIS");
    DocCase::TearDown();
  }
  // The model as the driver finds it: the configuration record read from
  // the printer (features, CMC-7 reader), then a clean journal.
  void model(int m) {
    use_model(m);
    printer.set_slot(false);
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    ASSERT_EQ(ECFIF_pega_configuracao(), 0) << m;
    ASSERT_EQ(*ECFBMTC_aponta_modelo_ecf(), m);
    printer.clear_journal();
    Warnings::seen.clear();
  }
  static bool waits(int m) { return m == 7 || m == 10; }
  static bool slot_model(int m) { return m == 7 || m == 9 || m == 10 || m == 14; }
  // A slot that lets one cheque through at once: clear before printing,
  // taken out in the first round, a document placed for the last wait.
  void quick_slot(int m) {
    printer.set_slot(false);
    if (waits(m)) {
      printer.script_slot(sim::SlotMove::kPlace, 2);
    } else if (!slot_model(m)) {
      printer.set_slot(true);
    }
  }
  int cheque(const char* bank = "001", const char* date = "24122024", const char* t1 = nullptr,
             const char* t2 = nullptr, const char* amount = "12345") {
    return ECFCHQ_imprime_cheque("FULANO DE TAL", "SAO PAULO", date, bank, amount, t1, t2, "0");
  }
  // Frames the printer took (a frame NAKed and sent again counts once).
  std::vector<sim::Frame> of(int wire) const {
    std::vector<sim::Frame> v;
    for (const auto& f : printer.frames()) {
      if (f.command == wire && !f.rejected) v.push_back(f);
    }
    return v;
  }
  std::vector<int> commands() const {
    std::vector<int> v;
    for (const auto& f : printer.frames()) {
      if (f.command != 35 && !f.rejected) v.push_back(f.command);
    }
    return v;
  }
  // The layout values of the last cheque (after date, before the texts).
  std::string layout(std::size_t n) const { return last(57).substr(94, n); }
  // Canned answers, zero data of the printer's length with the status.
  void answer(int wire, std::string data, uint8_t st1 = 0, uint8_t st2 = 0) {
    const int n = sim::answer_length(wire, "");
    if (n > 0 && static_cast<int>(data.size()) < n) data.resize(static_cast<std::size_t>(n), '\0');
    printer.set_answer(wire, {data, st1, st2, 0});
  }
  void answer_fail(int wire) { answer(wire, "", 0x04, 0x01); }  // 15
  static int given(const char* t) { return t && *t ? 1 : 0; }
  static std::string vals(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
  }
};

const std::string kBmtDefault =
    "\x33\x0A\x01\x06\x12\x32\x36\x47\x02\x05\x08\x0A\x0C";  // 51 10 01 06 18 50 54 71 02 05 08 10 12
const std::string kFdDefault =
    "\x33\x0A\x01\x06\x12\x32\x36\x41\x02\x05\x08\x0A\x0C";  // ... 65 ...
const std::string kI4610Default =
    "\x46\x0A\x02\x02\x24\x3C\x42\x52\x03\x05\x07\x08\x0A";  // 70 10 02 02 36 60 66 82 03 05 07 08 10

// --- Bank layouts ---------------------------------------------------------

struct BankCase {
  int model;
  const char* file;
  std::string fallback;
};
const BankCase kBankCases[] = {
    {4, "BMTBANCO.CFG", kBmtDefault},    {3, "BMTBANCO.CFG", kBmtDefault},
    {6, "BTMFDBAN.CFG", kFdDefault},     {8, "BTMFDBAN.CFG", kFdDefault},
    {7, "I4610BAN.CFG", kI4610Default},  {9, "I4610BAN.CFG", kI4610Default},
    {10, "I4610BAN.CFG", kI4610Default}, {14, "I4610BAN.CFG", kI4610Default},
};

void PrintTo(const BankCase& c, std::ostream* os) { *os << "model " << c.model << ", " << c.file; }

class BankFile : public Cheques, public ::testing::WithParamInterface<BankCase> {};

TEST_P(BankFile, ByModelAndItsDefault) {
  vt::VirtualClock clock;
  const BankCase& c = GetParam();
  const char* files[] = {"BMTBANCO.CFG", "BTMFDBAN.CFG", "I4610BAN.CFG"};
  model(c.model);
  for (const char* f : files) std::remove(path(f).c_str());
  // No file: the file's default line, whatever the bank.
  quick_slot(c.model);
  ASSERT_EQ(cheque("237"), 0);
  EXPECT_EQ(layout(13), c.fallback);
  // The model's own file: blanks and '|' ignored, CR LF lines, bank "1"
  // is 001; the other files are not read.
  for (const char* f : files) {
    write_file(path(f), std::string(f) == c.file
                            ? "237 | 01 02 03\r\n 0 0 1|11 22|33 44 \r\n341 09 09\r\n"
                            : "001 99 99 99\n");
  }
  printer.clear_journal();
  quick_slot(c.model);
  ASSERT_EQ(cheque("1"), 0);
  EXPECT_EQ(layout(4), vals({11, 22, 33, 44}));
  EXPECT_EQ(last(57).substr(98), std::string(120, ' '));
  // The last 3 characters of a longer bank argument.
  printer.clear_journal();
  quick_slot(c.model);
  ASSERT_EQ(cheque("0000341"), 0);
  EXPECT_EQ(layout(2), vals({9, 9}));
  // A bank without its line: the default again.
  printer.clear_journal();
  quick_slot(c.model);
  ASSERT_EQ(cheque("409"), 0);
  EXPECT_EQ(layout(13), c.fallback);
}

INSTANTIATE_TEST_SUITE_P(Models, BankFile, ::testing::ValuesIn(kBankCases), [](const auto& info) {
  return "Model" + std::to_string(info.param.model);
});

TEST_F(Cheques, BankLinesKeep234Characters) {
  vt::VirtualClock clock;
  model(4);
  // 120 pairs: the line is cut at 234 characters (the code and 115 pairs);
  // the rest of the long line is not read as a line of its own.
  std::string line = "001";
  for (int i = 0; i < 120; ++i) line += (i % 2) ? "07" : "42";
  write_file(path("BMTBANCO.CFG"), line + "\n");
  printer.set_slot(true);
  ASSERT_EQ(cheque("1"), 0);
  const std::string p = last(57);
  ASSERT_EQ(p.size(), 235u);
  std::string expected;
  for (int i = 0; i < 115; ++i) expected.push_back(static_cast<char>((i % 2) ? 7 : 42));
  EXPECT_EQ(p.substr(94, 115), expected);
  // Blanks after the layout stop at the command's 235 characters.
  EXPECT_EQ(p.substr(209), std::string(26, ' '));
}

// --- Currency words and the parameters of command 57 -----------------------

TEST_F(Cheques, CurrencyWordsOfNumwords) {
  vt::VirtualClock clock;
  model(4);
  printer.set_slot(true);
  ASSERT_EQ(cheque(), 0);
  EXPECT_EQ(last(58), padr("REAL", 19));
  EXPECT_EQ(last(59), padr(" REAIS", 22));
  NUMWORDS_moeda("DOLAR", "DOLARES");
  ASSERT_EQ(cheque(), 0);
  EXPECT_EQ(last(58), padr("DOLAR", 19));
  EXPECT_EQ(last(59), padr(" DOLARES", 22));
  const std::vector<int> order = {58, 59, 57, kSlotRead, kSlotRelease};
  const auto cmds = commands();
  ASSERT_GE(cmds.size(), 5u);
  EXPECT_EQ(std::vector<int>(cmds.end() - 5, cmds.end()), order);
  // A refused word is returned and nothing is printed.
  for (int refused : {58, 59}) {
    printer.clear_journal();
    answer_fail(refused);
    EXPECT_EQ(cheque(), 15) << refused;
    EXPECT_EQ(last(57), "<none>");
    printer.clear_answers();
  }
}

TEST_F(Cheques, ExactParametersOfCommand57) {
  vt::VirtualClock clock;
  model(6);
  struct Case {
    const char* amount;
    const char* name;
    const char* city;
    const char* date;
    const char* t1;
    const char* t2;
    std::string head;  // amount, name, city, date
    std::string tail;  // after the layout
  };
  const std::string name45 = padr("FULANO DE TAL", 45);
  const std::string long_name(50, 'N'), long_city(30, 'C');
  const std::string city27 = std::string(18, ' ') + "SAO PAULO";
  const Case cases[] = {
      {"12345", "FULANO DE TAL", "SAO PAULO", "24122024", nullptr, nullptr,
       "00000000012345" + name45 + city27 + "24122024", std::string(120, ' ')},
      // A 6-character date: two-digit year 24 is 2024.
      {"1", "FULANO DE TAL", "SAO PAULO", "241224", "PAGAR A", nullptr,
       "00000000000001" + name45 + city27 + "24122024", padr("PAGAR A", 120)},
      // 7 characters: also characters 5-6.
      {"100", "FULANO DE TAL", "SAO PAULO", "0103259", "A", "B",
       "00000000000100" + name45 + city27 + "01032025", padr("AB", 120)},
      // Longer fields keep their sizes (the amount its rightmost digits).
      {"123456789012345", long_name.c_str(), long_city.c_str(), "31121999", nullptr, "",
       "23456789012345" + std::string(45, 'N') + std::string(27, 'C') + "31121999",
       std::string(120, ' ')},
  };
  for (const auto& c : cases) {
    printer.clear_journal();
    printer.set_slot(true);
    ASSERT_EQ(ECFCHQ_imprime_cheque(c.name, c.city, c.date, "001", c.amount, c.t1, c.t2, nullptr),
              0)
        << c.date;
    const std::string p = last(57);
    EXPECT_EQ(p.substr(0, 94), c.head) << c.date;
    EXPECT_EQ(p.substr(94, 13), kFdDefault) << c.date;
    EXPECT_EQ(p.substr(107), c.tail) << c.date;
    // The 3 retained bytes: text 1 given, text 2 given, 0.
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 3);
    const unsigned char* r = ECFIF_aponta_retornado();
    EXPECT_EQ(r[0], given(c.t1));
    EXPECT_EQ(r[1], given(c.t2));
    EXPECT_EQ(r[2], 0);
  }
  // Texts beyond the command's limit are cut at 235 characters.
  printer.clear_journal();
  printer.set_slot(true);
  const std::string long1(100, 'X'), long2(100, 'Y');
  ASSERT_EQ(cheque("001", "24122024", long1.c_str(), long2.c_str()), 0);
  EXPECT_EQ(last(57).size(), 235u);
  EXPECT_EQ(last(57).substr(107), long1 + std::string(28, 'Y'));
  // Under log bit 0x01 the frames are dumped in clear, names included.
  EXPECT_TRUE(std::any_of(
      LogRecorder::lines.begin(), LogRecorder::lines.end(),
      [](const std::string& l) { return l.find("FULANO DE TAL") != std::string::npos; }));
  // The simulator printed the cheque onto the paper roll.
  EXPECT_TRUE(paper_has("[cheque]"));
  EXPECT_TRUE(paper_has("nome FULANO DE TAL"));
  EXPECT_TRUE(paper_has("cidade SAO PAULO"));
  EXPECT_TRUE(paper_has("valor 00000000012345 REAL/REAIS"));
}

TEST_F(Cheques, MissingArgumentsAndModelsWithoutCheques) {
  vt::VirtualClock clock;
  model(4);
  const char* ok = "X";
  using Args = std::tuple<const char*, const char*, const char*, const char*, const char*>;
  const Args bad[] = {
      {nullptr, ok, "241224", "001", "1"},
      {ok, nullptr, "241224", "001", "1"},
      {ok, ok, nullptr, "001", "1"},
      {ok, ok, "241224", nullptr, "1"},
      {ok, ok, "241224", "001", nullptr},
      {ok, ok, "24122", "001", "1"},
      {ok, ok, "", "001", "1"},
  };
  for (const auto& [name, city, date, bank, amount] : bad) {
    EXPECT_EQ(ECFCHQ_imprime_cheque(name, city, date, bank, amount, nullptr, nullptr, nullptr), 2);
  }
  EXPECT_TRUE(frames().empty());
  EXPECT_TRUE(LogRecorder::has("ECFCHQ_imprime_cheque(X,X,(null),001,1,(null),(null),(null))"));
  // Cheques are not among the features of models 1, 2, 5, 11, 12, 13.
  for (int m : {1, 2, 5, 11, 12, 13}) {
    model(m);
    EXPECT_EQ(cheque(), 61) << m;
    EXPECT_TRUE(frames().empty()) << m;
  }
  // The configuration cannot be read.
  model(4);
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  ECFIF_libera_memoria();
  *ECFIF_aponta_versao_firmware() = 0;
  printer.set_parameter(14, {std::string(2, '\0'), 0x04, 0x01, 0});
  EXPECT_EQ(cheque(), 61);
  EXPECT_TRUE(of(57).empty());
  EXPECT_TRUE(of(58).empty());
}

// --- The slot loop after printing -----------------------------------------

// One test per model: each one runs its long pauses on its own virtual clock.
class SlotLoop : public Cheques, public ::testing::WithParamInterface<int> {};

TEST_P(SlotLoop, ByModel) {
  vt::VirtualClock clock;
  const int m = GetParam();
  // The document stays in place: 40 rounds, then a 5-s pause on the slot
  // models; the others end at the first poll that shows it placed.
  model(m);
  if (waits(m)) {
    printer.script_slot(sim::SlotMove::kPlace, 1);  // clear for the first wait
  } else {
    printer.set_slot(true);
  }
  ASSERT_EQ(cheque(), 0);
  auto polls = of(kSlotRead);
  const auto release = of(kSlotRelease);
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(commands().back(), kSlotRelease);
  if (slot_model(m)) {
    ASSERT_EQ(polls.size(), waits(m) ? 42u : 40u);
    // Each round pauses 1 s before its poll.
    const std::size_t first = waits(m) ? 1 : 0;
    for (std::size_t i = first + 1; i < first + 40; ++i) {
      EXPECT_GE(polls[i].mono_ms - polls[i - 1].mono_ms, 1000) << i;
    }
    // Then 5 s before the next exchange (the last wait or the release).
    const int64_t next = waits(m) ? polls[first + 40].mono_ms : release[0].mono_ms;
    EXPECT_GE(next - polls[first + 39].mono_ms, 5000);
  } else {
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_LT(release[0].mono_ms - polls[0].mono_ms, 1000);
  }

  // Taken out after k polls: the slot models pause 13 s and end; the
  // others keep polling for a placed document.
  model(m);
  if (waits(m)) {
    printer.script_slot(sim::SlotMove::kPlace, 1);
    printer.script_slot(sim::SlotMove::kRemove, 2);
    printer.script_slot(sim::SlotMove::kPlace, 0);
  } else if (slot_model(m)) {
    printer.set_slot(true);
    printer.script_slot(sim::SlotMove::kRemove, 3);
  } else {
    printer.script_slot(sim::SlotMove::kPlace, 3);
  }
  ASSERT_EQ(cheque(), 0);
  polls = of(kSlotRead);
  const std::size_t first = waits(m) ? 1 : 0;
  ASSERT_EQ(polls.size(), first + 4 + (waits(m) ? 1 : 0));
  const int64_t after = (waits(m) ? polls[first + 4].mono_ms : of(kSlotRelease)[0].mono_ms) -
                        polls[first + 3].mono_ms;
  if (slot_model(m)) {
    EXPECT_GE(after, 13000);
  } else {
    EXPECT_LT(after, 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, SlotLoop, ::testing::Values(7, 9, 10, 14, 4, 6, 8, 3),
                         [](const auto& info) { return "Model" + std::to_string(info.param); });

TEST_F(Cheques, FailedPrintingStillAnswers0) {
  vt::VirtualClock clock;
  for (int m : {4, 7}) {
    SCOPED_TRACE(m);
    model(m);
    quick_slot(m);
    answer_fail(57);
    ASSERT_EQ(cheque(), 0);
    EXPECT_TRUE(LogRecorder::has("imprime_cheque()=15."));
    // Warning 3 for 5 s, cleared; the release follows at once.
    auto it = std::find_if(Warnings::seen.begin(), Warnings::seen.end(),
                           [](const Warning& w) { return w.motivo == 3; });
    ASSERT_NE(it, Warnings::seen.end());
    EXPECT_EQ(it->text, "ImpressoraFalhou");
    ASSERT_NE(it + 1, Warnings::seen.end());
    EXPECT_EQ((it + 1)->motivo, 0);
    EXPECT_GE((it + 1)->mono_ms - it->mono_ms, 5000);
    const auto cmds = commands();
    const auto at57 = std::find(cmds.begin(), cmds.end(), 57);
    ASSERT_NE(at57, cmds.end());
    EXPECT_EQ(*(at57 + 1), kSlotRelease);
    // The slot loop and the final release still run.
    EXPECT_EQ(cmds.back(), kSlotRelease);
    EXPECT_EQ(of(kSlotRelease).size(), 2u);
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 3);
    printer.clear_answers();
  }
}

TEST_F(Cheques, WaitsOnModels7And10ShowTheMotivos) {
  vt::VirtualClock clock;
  for (int m : {7, 10}) {
    SCOPED_TRACE(m);
    model(m);
    // A document in the slot, removed after 2 polls; the printing fails; the
    // cheque is taken out at once; a document placed after 2 polls.
    printer.set_slot(true);
    printer.script_slot(sim::SlotMove::kRemove, 2);
    printer.script_slot(sim::SlotMove::kPlace, 3);
    answer_fail(57);
    ASSERT_EQ(cheque(), 0);
    EXPECT_EQ(Warnings::motivos(), std::vector<int>({2, 2, 0, 3, 0, 1, 1, 0}));
    // Each wait ends with the warning cleared and a 1-s pause.
    const auto polls = of(kSlotRead);
    ASSERT_EQ(polls.size(), 7u);
    const auto f57 = of(57);
    ASSERT_EQ(f57.size(), 1u);
    EXPECT_GE(f57[0].mono_ms - polls[2].mono_ms, 1000);
    EXPECT_GE(of(kSlotRelease).back().mono_ms - polls[6].mono_ms, 1000);
    printer.clear_answers();

    // Authentication: the slot is cleared, the document awaited after the
    // printing.
    model(m);
    printer.set_slot(true);
    printer.script_slot(sim::SlotMove::kRemove, 1);
    printer.script_slot(sim::SlotMove::kPlace, 1);
    EXPECT_EQ(ECFIF_autenticacao("AUT"), 0);
    EXPECT_EQ(Warnings::motivos(), std::vector<int>({2, 0, 1, 0}));
    EXPECT_EQ(commands(), std::vector<int>({kSlotRead, kSlotRead, 16, kSlotRead, kSlotRead}));
    // Every try waits for a clear slot; a failing try shows 3 and releases.
    model(m);
    answer(16, "", 0x00, 0x01);
    EXPECT_EQ(ECFIF_autenticacao("AUT"), 0);
    EXPECT_EQ(Warnings::motivos(), std::vector<int>({0, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0}));
    EXPECT_EQ(commands(),
              std::vector<int>({kSlotRead, 16, kSlotRelease, kSlotRead, 16, kSlotRelease, kSlotRead,
                                16, kSlotRelease, kSlotRead, 16, kSlotRelease}));
    printer.clear_answers();

    // CMC-7: the same waits around the reading.
    model(m);
    printer.set_slot(true);
    printer.script_slot(sim::SlotMove::kRemove, 1);
    printer.script_slot(sim::SlotMove::kPlace, 1);
    char code[64];
    EXPECT_EQ(ECFIF_le_cmc7(code, sizeof code), 0);
    EXPECT_EQ(Warnings::motivos(), std::vector<int>({2, 0, 1, 0}));
  }
}

// --- Authentication -------------------------------------------------------

TEST_F(Cheques, AuthenticationParametersAndPause) {
  vt::VirtualClock clock;
  model(4);
  const std::string long_text(60, 'T');
  struct Case {
    int number;
    const char* text;
    int result;
    std::string params;  // "<none>": nothing sent
  };
  const Case cases[] = {
      {7, "AUTENTICADO", 0, "07" + padr("AUTENTICADO", 48)},
      {0, nullptr, 0, "00"},
      {99, long_text.c_str(), 0, "99" + std::string(48, 'T')},
      {100, "X", 2, "<none>"},
      {-1, "X", 2, "<none>"},
  };
  for (const auto& c : cases) {
    printer.clear_journal();
    EXPECT_EQ(ECFBMTC_autenticacao(c.number, c.text), c.result) << c.number;
    EXPECT_EQ(last(16), c.params) << c.number;
  }
  EXPECT_TRUE(LogRecorder::has("autenticacao(7,AUTENTICADO)"));
  EXPECT_TRUE(LogRecorder::has("autenticacao(0,(null))"));
  // A success pauses 5 s, calling the host's scheduler hook; no slot wait
  // outside models 7 and 10.
  printer.clear_journal();
  const int64_t t0 = vorn::plat::time::mono_ms();
  Yield::calls = 0;
  EXPECT_EQ(ECFIF_autenticacao("X"), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 5000);
  EXPECT_GE(Yield::calls, 5000);
  EXPECT_EQ(commands(), std::vector<int>({16}));
  EXPECT_EQ(last(16), "00" + padr("X", 48));
  EXPECT_TRUE(paper_has("[autenticacao 00] X"));
}

TEST_F(Cheques, AuthenticationFailures) {
  vt::VirtualClock clock;
  model(4);
  // 34 every time: 4 tries, each with the warning and the release, then 0.
  answer(16, "", 0x00, 0x01);
  EXPECT_EQ(ECFIF_autenticacao("X"), 0);
  EXPECT_EQ(commands(), std::vector<int>({16, kSlotRelease, 16, kSlotRelease, 16, kSlotRelease, 16,
                                          kSlotRelease}));
  EXPECT_EQ(Warnings::motivos(), std::vector<int>({3, 0, 3, 0, 3, 0, 3, 0}));
  EXPECT_TRUE(LogRecorder::has("autenticacao()=34, tratado como OK."));
  EXPECT_EQ(LogRecorder::count("ECFCHQ_cancela_cheque()"), 4);
  // The number of tries is the driver's cell.
  printer.clear_journal();
  *ECFBMTC_aponta_num_tetativas_autenticacao() = 2;
  EXPECT_EQ(ECFIF_autenticacao("X"), 0);
  EXPECT_EQ(of(16).size(), 2u);
  *ECFBMTC_aponta_num_tetativas_autenticacao() = 4;
  // Another failure is returned after one try, its warning and the release.
  printer.clear_journal();
  Warnings::seen.clear();
  answer(16, "", 0x04, 0x01);
  EXPECT_EQ(ECFIF_autenticacao("X"), 15);
  EXPECT_EQ(commands(), std::vector<int>({16, kSlotRelease}));
  EXPECT_EQ(Warnings::motivos(), std::vector<int>({3, 0}));
  EXPECT_EQ(Warnings::seen[0].text, "ImpressoraFalhou");
  EXPECT_GE(Warnings::seen[1].mono_ms - Warnings::seen[0].mono_ms, 5000);
}

TEST_F(Cheques, AuthenticationNotOfferedOrUnreadable) {
  vt::VirtualClock clock;
  // Models without the feature answer 0 and send nothing.
  for (int m : {5, 11, 12, 13}) {
    model(m);
    EXPECT_EQ(ECFIF_autenticacao("X"), 0) << m;
    EXPECT_TRUE(frames().empty()) << m;
  }
  // The configuration cannot be read: tolerated.
  model(4);
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  printer.set_parameter(14, {std::string(2, '\0'), 0x04, 0x01, 0});
  EXPECT_EQ(ECFIF_autenticacao("X"), 0);
  EXPECT_TRUE(LogRecorder::has("autenticacao()=15, tratado como OK."));
  EXPECT_TRUE(of(16).empty());
}

TEST_F(Cheques, AuthenticationOnTheOldSet) {
  vt::VirtualClock clock;
  for (int m : {1, 3}) {
    SCOPED_TRACE(m);
    // Without flag bit 0 nothing is sent.
    model(m);
    EXPECT_EQ(ECFIF_autenticacao("X"), 0);
    EXPECT_TRUE(frames().empty());
    // With it: command 16 without parameters, a pause of 5 s.
    fpbm::st().flags_word = 1;
    const int64_t t0 = vorn::plat::time::mono_ms();
    EXPECT_EQ(ECFBMTC_autenticacao(150, "X"), 0);
    EXPECT_GE(vorn::plat::time::mono_ms() - t0, 5000);
    EXPECT_EQ(commands(), std::vector<int>({16}));
    EXPECT_EQ(last(16), "");
    // A failure shows the warning and still answers 0, without a release.
    printer.clear_journal();
    answer(16, "", 0x04, 0x01);
    EXPECT_EQ(ECFIF_autenticacao("X"), 0);
    EXPECT_EQ(commands(), std::vector<int>({16}));
    EXPECT_EQ(Warnings::motivos(), std::vector<int>({3, 0}));
    EXPECT_TRUE(LogRecorder::has("autenticacao()=15, tratado como OK."));
    printer.clear_answers();
    fpbm::st().flags_word = 0;
  }
}

// --- CMC-7 ----------------------------------------------------------------

TEST_F(Cheques, Cmc7Reading) {
  vt::VirtualClock clock;
  struct Case {
    int model;
    std::string params;  // of command 76
  };
  for (const Case& c : {Case{9, ""}, Case{6, ""}, Case{14, ""}, Case{7, "1"}, Case{10, "1"}}) {
    SCOPED_TRACE(c.model);
    model(c.model);
    if (waits(c.model)) printer.script_slot(sim::SlotMove::kPlace, 1);
    printer.set_cmc7("=2371 2345=018 0002015^1234567 89012/");
    char code[38];
    std::memset(code, 'Z', sizeof code);
    ASSERT_EQ(ECFIF_le_cmc7(code, sizeof code), 0);
    EXPECT_STREQ(code, "<23712345<0180002015>123456789012:");
    EXPECT_EQ(last(76), c.params);
    // The release follows the reading; models 7 and 10 wait around it.
    const std::vector<int> expected = waits(c.model)
                                          ? std::vector<int>{kSlotRead, 76, kSlotRelease, kSlotRead}
                                          : std::vector<int>{76, kSlotRelease};
    EXPECT_EQ(commands(), expected);
  }
  EXPECT_TRUE(LogRecorder::has("le_cmc7()"));
}

TEST_F(Cheques, Cmc7Answers) {
  vt::VirtualClock clock;
  model(9);
  // Too small a buffer: 2 after the reading and the release, untouched.
  char small[20];
  std::memset(small, 'Z', sizeof small);
  EXPECT_EQ(ECFIF_le_cmc7(small, sizeof small), 2);
  EXPECT_EQ(commands(), std::vector<int>({76, kSlotRelease}));
  EXPECT_EQ(small[0], 'Z');
  // Null buffer, no size: 2 and nothing sent.
  printer.clear_journal();
  char buf[64];
  EXPECT_EQ(ECFIF_le_cmc7(nullptr, 64), 2);
  EXPECT_EQ(ECFIF_le_cmc7(buf, 0), 2);
  EXPECT_EQ(ECFIF_le_cmc7(buf, -1), 2);
  EXPECT_TRUE(frames().empty());
  // A refused reading hands over no code: its failure, after the release.
  std::memset(buf, 'Z', sizeof buf);
  answer_fail(76);
  EXPECT_EQ(ECFIF_le_cmc7(buf, sizeof buf), 15);
  EXPECT_EQ(buf[0], 'Z');
  EXPECT_EQ(commands(), std::vector<int>({76, kSlotRelease}));
  printer.clear_answers();
  // No reader (configuration byte 24 zero): 69, nothing sent.
  for (int m : {4, 12, 1}) {
    model(m);
    EXPECT_EQ(ECFIF_le_cmc7(buf, sizeof buf), 69) << m;
    EXPECT_TRUE(frames().empty()) << m;
  }
  // The configuration cannot be read: 69.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  printer.set_parameter(14, {std::string(2, '\0'), 0x04, 0x01, 0});
  EXPECT_EQ(ECFIF_le_cmc7(buf, sizeof buf), 69);
}

// --- Release and the back of the cheque -----------------------------------

TEST_F(Cheques, ReleaseAndBackOfTheCheque) {
  model(7);
  EXPECT_EQ(ECFCHQ_cancela_cheque(), 0);
  EXPECT_EQ(commands(), std::vector<int>({kSlotRelease}));
  EXPECT_EQ(printer.slot().releases, 1);
  EXPECT_TRUE(LogRecorder::has("ECFCHQ_cancela_cheque()"));
  printer.queue_fault(sim::status_fault(0x04, 0x01));
  EXPECT_EQ(ECFCHQ_cancela_cheque(), 15);
  EXPECT_EQ(ECFCHQ_usa_verso_cheque("A", nullptr), 61);
  EXPECT_EQ(ECFCHQ_imprime_verso_cheque(nullptr, "B", "C"), 61);
  EXPECT_TRUE(LogRecorder::has("ECFCHQ_usa_verso_cheque(A,(null))"));
  EXPECT_TRUE(LogRecorder::has("ECFCHQ_imprime_verso_cheque((null),B,C)"));
}

}  // namespace
