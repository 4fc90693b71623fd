// The slip station against the simulator's model: authentication by model,
// endorsement, cheques with their bank layouts, the CMC-7 reader and the
// waits' warnings. The waits run on the virtual clock: a round between
// exchanges moves it on 200 ms, a round of an exchange sleeps a real
// millisecond so the printer's thread answers well within its deadline.
#include <cstdlib>
#include <optional>

#include "receipt_fixture.hpp"
#include "slip.hpp"
#include "vorn/numwords.h"

using namespace eptest;
using vorn::testing::command_output;
using vorn::testing::write_file;

namespace {

using Fields = std::vector<std::string>;
using Warnings = std::vector<std::pair<int, std::string>>;

void slip_round() {
  if (fpep::ps().link_status == fpep::kPending) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    vt::advance_ms(200);
  }
}

class Slip : public ReceiptCase {
 protected:
  Slip() {
    model.model = 7;
    model.authentication = model.cheque = model.back_printing = model.cmc7 = true;
  }
  void SetUp() override {
    ReceiptCase::SetUp();
    forget_configuration();
    g_warnings.clear();
    *ECFIF_aponta_pfunc_aviso() = record_warning;
    *FPCOMMON_aponta_pfunc_escalador() = slip_round;
    // Only now: the identification above ran on the real clock.
    clock_.emplace();
  }
  void TearDown() override {
    clock_.reset();
    *FPCOMMON_aponta_pfunc_escalador() = nullptr;
    forget_configuration();
    ReceiptCase::TearDown();
  }
  static void forget_configuration() { std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg)); }
  // Commands of the slip station and status polls since `from`.
  std::vector<int> station(std::size_t from, bool polls = false) {
    std::vector<int> out;
    for (const auto& f : since(from)) {
      if ((f.command & 0xFF00) == 0xEE00 || (f.command & 0xFF00) == 0x0700 ||
          (polls && f.command == 0x0001))
        out.push_back(f.command);
    }
    return out;
  }
  std::vector<int> motives() const {
    std::vector<int> out;
    for (const auto& w : g_warnings) out.push_back(w.first);
    return out;
  }
  std::optional<vt::VirtualClock> clock_;
};

TEST_F(Slip, AuthenticationByModel) {
  struct Case {
    int model;
    bool por_cima;
    int result;
    std::vector<int> sent;  // slip-station commands
  } cases[] = {
      {0, false, 61, {}},
      {10, false, 61, {}},
      {1, false, 0, {}},
      {2, false, 0, {}},
      {6, false, 0, {}},
      {8, false, 0, {}},
      {9, false, 0, {}},
      {3, false, 0, {0xEE11, 0xEE12}},
      {4, false, 0, {0xEE01, 0xEE02, 0xEE06, 0xEE12}},
      {5, true, 0, {0xEE11, 0xEE12}},
      {7, true, 0, {0xEE11, 0xEE12}},
      {5, false, 0, {0xEE01, 0xEE02, 0xEE06, 0xEE12}},
      {7, false, 0, {0xEE01, 0xEE02, 0xEE06, 0xEE12}},
  };
  for (const auto& c : cases) {
    fpep::driver_cells().modelo_ecf = static_cast<uint8_t>(c.model);
    fpep::settings().autent_por_cima = c.por_cima ? 1 : 0;
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_autenticacao("AUT 1"), c.result) << c.model;
    EXPECT_EQ(station(m0), c.sent) << c.model << " " << c.por_cima;
  }
  // Model 3: a refused authentication is followed by the endorsement; a
  // printer that refuses both still answers 0.
  LogRecorder::install(0x02);
  fpep::driver_cells().modelo_ecf = 3;
  printer.update_model([](sim::Model& m) { m.authentication = false; });
  for (int command : {0xEE08, 0xEE01}) printer.set_answer(command, -1, {{}, 0x0201});
  const auto m1 = mark();
  EXPECT_EQ(ECFIF_autenticacao("AUT 2"), 0);
  const auto sent = station(m1);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], 0xEE11);
  EXPECT_NE(std::find(sent.begin(), sent.end(), 0xEE08), sent.end());
  EXPECT_TRUE(LogRecorder::starts("autenticacao()=")) << LogRecorder::lines.size();
  bool treated = false;
  for (const auto& l : LogRecorder::lines)
    treated = treated || l.find(", tratado como OK.") != std::string::npos;
  EXPECT_TRUE(treated);
  // "ImpressoraFalhou" for 5 s after each refusal.
  EXPECT_NE(std::find(g_warnings.begin(), g_warnings.end(),
                      std::pair<int, std::string>{3, "ImpressoraFalhou"}),
            g_warnings.end());
  EXPECT_EQ(ECFIF_tem_doc_autent(), 0);
}

TEST_F(Slip, OneAuthentication) {
  // A form left in the station goes first.
  printer.update_model([](sim::Model& m) {
    m.slip_awaiting = true;
    m.slip_insert_polls = -1;
  });
  const auto m0 = mark();
  const std::string text = "]!Autentica\xE7\xE3o de um texto mais longo que cinquenta caracteres";
  ASSERT_EQ(FPEPSON_autenticacao(text.c_str(), 0), 0);
  const auto first = since(m0);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0].command, 0x0001);
  EXPECT_EQ(first[1].command, 0xEE12);
  const auto auth = of(0xEE11, m0);
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(auth[0].extension, 0);
  std::string folded;
  for (unsigned char c : text.substr(2)) folded.push_back(static_cast<char>(ECFIF_ajusta_carac(c)));
  EXPECT_EQ(auth[0].params(), (Fields{folded.substr(0, 20), folded.substr(0, 50)}));
  // Inserted at the first poll after the command: motive 1, then 0.
  EXPECT_NE(std::find(g_warnings.begin(), g_warnings.end(),
                      std::pair<int, std::string>{ECFIF_AVISO_INSIRA, ""}),
            g_warnings.end());
  EXPECT_EQ(motives().back(), ECFIF_AVISO_LIMPA);
  bool shown = false;
  for (const auto& l : printer.paper_roll()) shown = shown || l.rfind("[autenticacao] ", 0) == 0;
  EXPECT_TRUE(shown);

  // The operator never inserts the form: about 15 s of polls 2 s apart,
  // then the form is ejected and 0 answered.
  printer.update_model([](sim::Model& m) { m.slip_insert_polls = -1; });
  const auto m1 = mark();
  const int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(FPEPSON_autenticacao("X", 0), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 14000);
  int polls = 0;
  bool after = false;
  for (const auto& f : since(m1)) {
    after = after || f.command == 0xEE11;
    if (after && f.command == 0x0001) ++polls;
    if (f.command == 0xEE12 && after) break;
  }
  EXPECT_EQ(polls, 8);
  EXPECT_FALSE(of(0xEE12, m1).empty());

  // A refused command: "ImpressoraFalhou" for 5 s, the refusal returned.
  printer.update_model([](sim::Model& m) {
    m.authentication = false;
    m.slip_awaiting = false;
    m.slip_insert_polls = 1;
  });
  g_warnings.clear();
  EXPECT_NE(FPEPSON_autenticacao("X", 1), 0);
  EXPECT_NE(std::find(g_warnings.begin(), g_warnings.end(),
                      std::pair<int, std::string>{3, "ImpressoraFalhou"}),
            g_warnings.end());
}

TEST_F(Slip, Endorsement) {
  // ECF 0001, COO 000123: the prefix "1/123 ".
  printer.update_model([](sim::Model& m) { m.counters[0] = 123; });
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  ECFIF_aponta_cfg()->num_ecf[0] = 0x00;
  ECFIF_aponta_cfg()->num_ecf[1] = 0x01;
  struct Case {
    int model;
    bool vertical;
    int prepare;
    Fields positions;
    int finish;
  } cases[] = {
      {7, false, 0xEE01, {"120", "020"}, 0xEE06},
      {7, true, 0xEE01, {"600", "480"}, 0xEE06},
      {5, false, 0xEE01, {"120", "020"}, 0xEE06},
      {4, false, 0xEE01, {"120", "020"}, 0xEE06},
      {2, false, 0xEE08, {}, 0xEE12},
      {3, true, 0xEE08, {}, 0xEE12},
  };
  for (const auto& c : cases) {
    fpep::driver_cells().modelo_ecf = static_cast<uint8_t>(c.model);
    fpep::settings().autent_vertical = c.vertical ? 1 : 0;
    const auto m0 = mark();
    ASSERT_EQ(FPEPSON_endosso("]PAGO"), 0) << c.model;
    const auto sent = station(m0);
    ASSERT_GE(sent.size(), 3u) << c.model;
    EXPECT_EQ(sent[0], c.prepare);
    EXPECT_EQ(sent[1], 0xEE02);
    EXPECT_EQ(sent[2], c.finish);
    const auto prep = of(c.prepare, m0);
    EXPECT_EQ(prep[0].params(), c.positions);
    if (c.prepare == 0xEE01) {
      EXPECT_EQ(prep[0].extension, c.vertical ? 0 : 1);
    }
    const auto line = of(0xEE02, m0);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0].params()[0], "1/123 PAGO" + std::string(49, ' '));
  }
  // The back of a cheque: both texts joined to 80 characters.
  fpep::driver_cells().modelo_ecf = 7;
  fpep::settings().autent_vertical = 0;
  const std::string a(50, 'A'), b(50, 'B');
  const auto m1 = mark();
  EXPECT_EQ(ECFCHQ_imprime_verso_cheque(nullptr, a.c_str(), b.c_str()), 0);
  const auto line = of(0xEE02, m1);
  ASSERT_EQ(line.size(), 1u);
  EXPECT_EQ(line[0].params()[0], "1/123 " + a + std::string(3, 'B'));
  forget_configuration();
  printer.update_model([](sim::Model& m) { m.back_printing = false; });
  EXPECT_EQ(ECFCHQ_imprime_verso_cheque(nullptr, "x", "y"), 61);
  EXPECT_EQ(ECFCHQ_usa_verso_cheque("x", "y"), 61);
}

// h and v of each two-digit number of a layout, by python3.
std::vector<std::string> python_hv(const std::string& layout) {
  const std::string script =
      "d='" + layout +
      "'\n"
      "n=lambda k:int(d[k:k+2])\n"
      "h=lambda k:'%03d'%(n(k)*93413//10000%1000)\n"
      "v=lambda k:'%03d'%(n(k)*253493//10000%1000)\n"
      "print(' '.join(['01',h(4),v(6),h(8),v(10),h(12),v(14),'01',h(16),v(18),h(20),v(22),"
      "d[24:26],d[26:28],d[28:30],h(30),v(32)]))\n";
  EXPECT_TRUE(write_file("hv.py", script));
  std::string out = command_output("/usr/bin/python3 hv.py");
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find_first_of(" \n", at);
    words.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return words;
}

TEST_F(Slip, Cheques) {
  const std::string kDefault = "0001220584078609861089124147635319";
  auto cheque = [](const char* bank, const char* date = "171226", const char* city = "SAO PAULO",
                   const char* extra1 = nullptr) {
    return ECFCHQ_imprime_cheque("FULANO DE TAL", city, date, bank, "12345", extra1, nullptr,
                                 nullptr);
  };
  auto layout_sent = [&](std::size_t from) {
    Fields got;
    for (int command : {0xEE18, 0xEE1A}) {
      const auto f = of(command, from);
      if (f.empty()) return Fields{};
      for (const auto& p : f.back().params()) got.push_back(p);
    }
    return got;
  };
  const auto m0 = mark();
  ASSERT_EQ(cheque("001"), 0);
  const Fields want = python_hv(kDefault);
  EXPECT_EQ(layout_sent(m0), want);
  EXPECT_EQ((Fields{want[1], want[2]}), (Fields{"205", "126"}));
  // The currency words, without their blanks.
  const auto words = of(0xEE20, m0);
  ASSERT_EQ(words.size(), 1u);
  auto strip = [](std::string s) {
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  EXPECT_EQ(words[0].params(), (Fields{strip(NUMWORDS_aponta_txt_moeda_sing()),
                                       strip(NUMWORDS_aponta_txt_moeda_plur())}));
  EXPECT_EQ(of(0xEE1A, m0)[0].extension, 1);
  // The cheque itself.
  const auto body = of(0xEE10, m0);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].params(),
            (Fields{"01", "0000000012345", "FULANO DE TAL" + std::string(27, ' '),
                    "_" + std::string(20, ' ') + "SAO PAULO", "", "", "17122026"}));
  // Waits: the cheque awaited (1), handled (2), then done (0).
  const auto mv = motives();
  ASSERT_GE(mv.size(), 3u);
  EXPECT_EQ((std::vector<int>(mv.end() - 3, mv.end())),
            (std::vector<int>{ECFIF_AVISO_INSIRA, ECFIF_AVISO_RETIRE, ECFIF_AVISO_LIMPA}));
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ECFIF_aponta_retornado()), 3),
            std::string("\0\0\0", 3));

  // A bank file with blanks, "|" and CR LF lines: the bank's line, or the
  // default for a bank it does not list; "237" is the key 0237, "12345"
  // the key 2345.
  const std::string own = "2370123456789012345678901234567890";
  ASSERT_TRUE(write_file(path("EPSBANCO.CFG"),
                         "0001 | 22 05 84 07 86 09 86 10 89 12 41 47 63 53 19\r\n"
                         "0237|" +
                             own.substr(4) + "\r\n2345 9" + own.substr(5) + "\r\n"));
  struct Bank {
    const char* bank;
    std::string layout;
  } banks[] = {{"001", kDefault},
               {"237", "0237" + own.substr(4)},
               {"12345", "23459" + own.substr(5)},
               {"999", kDefault}};
  for (const auto& b : banks) {
    const auto m = mark();
    ASSERT_EQ(cheque(b.bank), 0) << b.bank;
    EXPECT_EQ(layout_sent(m), python_hv(b.layout)) << b.bank;
  }
  ASSERT_EQ(std::system(("unix2dos -q " + path("EPSBANCO.CFG")).c_str()), 0);
  {
    const auto m = mark();
    ASSERT_EQ(cheque("237"), 0);
    EXPECT_EQ(layout_sent(m), python_hv("0237" + own.substr(4)));
  }
  // A layout with a letter.
  ASSERT_TRUE(
      write_file(path("EPSBANCO.CFG"), "0341 12 34 5X 78 90 12 34 56 78 90 12 34 56 78 90 12\n"));
  EXPECT_EQ(cheque("341"), 2);
  // The cents cell is the extension of the second layout command; the date
  // in its 8-character form; extra lines; a city of 30 characters.
  *FPEPSON_aponta_chequeprint_centavos() = 0;
  const auto m1 = mark();
  const std::string long_city(35, 'C');
  ASSERT_EQ(cheque("001", "17122026", long_city.c_str(), "LINHA EXTRA"), 0);
  *FPEPSON_aponta_chequeprint_centavos() = 1;
  EXPECT_EQ(of(0xEE1A, m1)[0].extension, 0);
  const auto p = of(0xEE10, m1)[0].params();
  EXPECT_EQ(p[3], long_city.substr(0, 30));
  EXPECT_EQ(p[4], "LINHA EXTRA" + std::string(29, ' '));
  EXPECT_EQ(p[6], "17122026");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ECFIF_aponta_retornado()), 3),
            std::string("\1\0\0", 3));
  // Missing arguments: nothing sent.
  const auto m2 = mark();
  EXPECT_EQ(cheque(nullptr), 2);
  EXPECT_EQ(cheque("001", nullptr), 2);
  EXPECT_EQ(cheque("001", "1712"), 2);
  EXPECT_EQ(ECFCHQ_imprime_cheque("F", "C", "171226", "001", nullptr, nullptr, nullptr, nullptr),
            2);
  // An amount of more than the 13 digits the printer takes.
  EXPECT_EQ(
      ECFCHQ_imprime_cheque("F", "C", "171226", "001", "12345678901234", nullptr, nullptr, nullptr),
      2);
  EXPECT_TRUE(station(m2).empty());
  // A refused cheque is ejected and its refusal returned.
  printer.set_answer(0xEE10, -1, {{}, 0x0201});
  const auto m3 = mark();
  EXPECT_NE(cheque("001"), 0);
  EXPECT_FALSE(of(0xEE12, m3).empty());
  printer.clear_answers();
  // Without the capability.
  forget_configuration();
  printer.update_model([](sim::Model& m) { m.cheque = false; });
  EXPECT_EQ(cheque("001"), 61);
  EXPECT_EQ(ECFCHQ_cancela_cheque(), 0);
}

TEST_F(Slip, Cmc7) {
  printer.update_model([](sim::Model& m) {
    m.cmc7_status = 0x01;
    m.cmc7_line = "<237 1234/5<018=0012^345>";
  });
  char buffer[64] = "x";
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_le_cmc7(buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "<2371234:5<018<0012>345>");
  EXPECT_EQ(station(m0), (std::vector<int>{0x0721, 0x0724, 0x0722}));
  EXPECT_EQ(of(0x0721, m0)[0].params(), (Fields{"1", "N", "S"}));
  // A status byte with bit 3 set.
  printer.update_model([](sim::Model& m) { m.cmc7_status = 0x09; });
  EXPECT_EQ(ECFIF_le_cmc7(buffer, sizeof buffer), 12);
  // Too small a buffer: 2, after the eject.
  printer.update_model([](sim::Model& m) { m.cmc7_status = 0x01; });
  const auto m1 = mark();
  EXPECT_EQ(ECFIF_le_cmc7(buffer, 10), 2);
  EXPECT_EQ(of(0x0722, m1).size(), 1u);
  EXPECT_EQ(ECFIF_le_cmc7(nullptr, 10), 2);
  // A failed eject is returned.
  printer.set_answer(0x0722, -1, {{}, 0x0201});
  EXPECT_NE(ECFIF_le_cmc7(buffer, sizeof buffer), 0);
  printer.clear_answers();
  // No reader.
  forget_configuration();
  printer.update_model([](sim::Model& m) { m.cmc7 = false; });
  EXPECT_EQ(ECFIF_le_cmc7(buffer, sizeof buffer), 69);
}

// A poll that fails while the cheque is awaited: "Erro Impressora" for 5 s
// ends that phase of the wait, the next phase follows.
sim::Printer* g_slip_printer = nullptr;
bool g_fail_next_poll = false;
int failing_poll_warning(int motivo, const char* texto) {
  record_warning(motivo, texto);
  if (motivo == ECFIF_AVISO_INSIRA && g_fail_next_poll) {
    g_fail_next_poll = false;
    g_slip_printer->queue_fault(sim::code_fault(0x0201));
  }
  return 0;
}

TEST_F(Slip, WaitsShowTheirMotives) {
  printer.update_model([](sim::Model& m) {
    m.slip_insert_polls = 3;
    m.slip_remove_polls = 2;
  });
  fpep::driver_cells().modelo_ecf = 2;
  ASSERT_EQ(FPEPSON_endosso("X"), 0);
  // The endorsement's wait, then the wait for a free station.
  EXPECT_EQ(motives(),
            (std::vector<int>{ECFIF_AVISO_INSIRA, ECFIF_AVISO_LIMPA, ECFIF_AVISO_LIMPA}));

  // A document taken slowly from the station after the eject: motive 2
  // each second until the printer is free, then 0.
  printer.update_model([](sim::Model& m) { m.slip_eject_polls = 2; });
  g_warnings.clear();
  char code[64];
  ASSERT_EQ(ECFIF_le_cmc7(code, sizeof code), 0);
  EXPECT_EQ(motives(), (std::vector<int>{ECFIF_AVISO_LIMPA, ECFIF_AVISO_RETIRE, ECFIF_AVISO_RETIRE,
                                         ECFIF_AVISO_LIMPA}));
  printer.update_model([](sim::Model& m) { m.slip_eject_polls = 0; });

  g_slip_printer = &printer;
  g_fail_next_poll = true;
  *ECFIF_aponta_pfunc_aviso() = failing_poll_warning;
  g_warnings.clear();
  const int64_t t0 = vorn::plat::time::mono_ms();
  ASSERT_EQ(ECFCHQ_imprime_cheque("F", "C", "171226", "001", "100", nullptr, nullptr, nullptr), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 5000);
  // (the configuration is already known from the CMC-7 read: no state read first)
  EXPECT_EQ(g_warnings, (Warnings{{ECFIF_AVISO_INSIRA, ""},
                                  {ECFIF_AVISO_TEXTO, "Erro Impressora"},
                                  {ECFIF_AVISO_RETIRE, ""},
                                  {ECFIF_AVISO_LIMPA, ""}}));
  *ECFIF_aponta_pfunc_aviso() = record_warning;
}

}  // namespace
