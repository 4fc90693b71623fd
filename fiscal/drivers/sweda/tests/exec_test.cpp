// The executor: answer classification and the printer's messages, the
// reply copy, the automatic X reading, the waits, the sequence guard and
// the repeat.
#include "fixture.hpp"

namespace swtest {
namespace {

using ExecCase = SwedaCase;

// Shared by the tests that install the hook, so each clears it before looking at the phases.
std::vector<int> envelope_phases;
void record_envelope(int fase, int*) { envelope_phases.push_back(fase); }

// Each raw answer is checked twice: for its result code and for whether it reaches the caller's
// cell. The two are independent, since "-P110" and "-P115" both give 11 but only the first is
// copied.
TEST_F(ExecCase, Classification) {
  struct Row {
    const char* answer;
    int result;
    bool accepted;
  };
  const Row rows[] = {
      {"+0", 0, true},      {"+X", 38, false},    {"*0", 41, false},    {"*C", 0, true},
      {"]", 0, true},       {"+0=", 0, true},     {"-P110", 11, true},  {"-P115", 11, false},
      {"-P006", 22, false}, {"-P203", 37, false}, {"-P003", 0, true},   {"-P550", 11, true},
      {"-P11", 38, false},  {"-P152", 37, false}, {"-P611", 12, false}, {"-P515", 11, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    printer.queue_fault(sim::answer_fault(r.answer));
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), r.result);
    EXPECT_EQ(retornado(), r.accepted ? std::string(r.answer) : std::string());
  }
  // These digits are those of "-P550", taken one by one.
  EXPECT_TRUE(LogRecorder::has("(AUT=5;SLIP=5;Stat=0)=>11."));
  // 0x58 is the 'X' of "+X", and 0x2a below is the '*' of "*0".
  EXPECT_TRUE(LogRecorder::has("esperava digito, veio 0x58."));
  EXPECT_TRUE(LogRecorder::has("indicador irreconhecivel:0x2a."));
}

TEST_F(ExecCase, EveryPrinterMessage) {
  // Results as the printer's messages mean them, in the printer's order.
  const int results[] = {1,  16, 16, 1,  1,  1,  1, 1,  1,  1,  2, 2,  1,  1,
                         1,  11, 11, 1,  24, 15, 1, 22, 47, 47, 0, 18, 18, 1,
                         14, 14, 29, 14, 1,  1,  1, 22, 13, 1,  1, 2,  1,  2};
  // The table is matched to the simulator's messages by index, so a message added or removed there
  // must stop the test before the loop reads past either list.
  ASSERT_EQ(sim::messages().size(), std::size(results));
  for (std::size_t i = 0; i < std::size(results); ++i) {
    SCOPED_TRACE(sim::messages()[i]);
    printer.queue_fault(sim::message_fault(static_cast<int>(i)));
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), results[i]);
    EXPECT_TRUE(LogRecorder::has("{" + sim::messages()[i] + "}=" + std::to_string(results[i])));
  }
  printer.queue_fault(sim::answer_fault("-0000NAO E MENSAGEM!"));
  // A text outside the table gives 1000 plus the failure number kept aside: 1000 + 177 = 1177.
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 1177);
  EXPECT_EQ(*ECFSW_aponta_ultima_falha(), 177u);
  EXPECT_TRUE(LogRecorder::has("{NAO E MENSAGEM!}"));
  // A short refusal after a long one reads none of the earlier bytes.
  printer.queue_fault(sim::answer_fault("-0000E-VER PAPEL     " + std::string(39, 'z')));
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 11);
  // With no text at all the result must be 1177 again; an 11 here would mean the "E-VER PAPEL" of
  // the previous answer was still being read.
  printer.queue_fault(sim::answer_fault("-0000"));
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 1177);
}

// Two lengths exist side by side. The full reply is 2 + 640 = 642 characters and stays readable
// through resp(), while the caller's cell holds 303 with a zero at index 303. Reading one past the
// full reply gives 0.
TEST_F(ExecCase, LongAnswerIsCut) {
  printer.queue_fault(sim::answer_fault("+0" + std::string(640, 'a')));
  EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
  EXPECT_EQ(fpsw::tam_resposta(), 642);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 303);
  EXPECT_EQ(ECFIF_aponta_retornado()[303], 0);
  EXPECT_EQ(fpsw::resp(642), 0);
  EXPECT_EQ(fpsw::resp(641), 'a');
}

TEST_F(ExecCase, AutomaticXReading) {
  // The firmware known: the reading's form is asked of ECFIF_cfg alone.
  as_configured(0x115);
  // Command 1 answers 11 without a reading.
  printer.demand_x(-1);
  EXPECT_EQ(ECFSW_exec(1), 11);
  EXPECT_EQ(commands(), (std::vector<int>{1}));
  EXPECT_TRUE(LogRecorder::has("Cmd=1:47==>11"));

  // Any other: the reading, 10 s, the command again.
  clear_journal();
  int64_t start = vnow_ms();
  EXPECT_EQ(ECFSW_exec(7), 0);
  EXPECT_EQ(commands(), (std::vector<int>{7, 13, 7}));
  EXPECT_EQ(printer.frames()[1].data, "N");
  // The 10 s pass on the virtual clock, so the test doesn't really wait that long.
  EXPECT_GE(vnow_ms() - start, 10000);
  EXPECT_TRUE(LogRecorder::has("LX auto(cmd=7)"));

  // Firmware 0.2: the reading without data.
  ECFIF_cfg* cfg = ECFIF_aponta_cfg();
  // The same version is stored in two forms: 0x00 0x20 as the firmware word and 0, 2 in the
  // descriptor. Both are set so that they agree.
  cfg->versao_firmware[0] = 0x00;
  cfg->versao_firmware[1] = 0x20;
  cfg->descritor.versao[0] = 0;
  cfg->descritor.versao[1] = 2;
  clear_journal();
  printer.demand_x(-1);
  EXPECT_EQ(ECFSW_exec(7), 0);
  ASSERT_EQ(printer.frames().size(), 3u);
  EXPECT_EQ(printer.frames()[1].data, "");

  // A printer that keeps asking: three readings, then 47.
  clear_journal();
  // Ten demands outlast the driver's limit of three readings, so command 7 goes out four times
  // before 47 is returned.
  printer.demand_x(10);
  EXPECT_EQ(ECFSW_exec(7), 47);
  EXPECT_EQ(commands(), (std::vector<int>{7, 13, 7, 13, 7, 13, 7}));

  // A reading that fails ends it with its result.
  printer.demand_x(-1);
  // The reading's own refusal becomes the result, 11 instead of 47, and command 7 isn't sent
  // again.
  printer.set_answer(13, "-0000E-VER PAPEL     ");
  clear_journal();
  EXPECT_EQ(ECFSW_exec(7), 11);
  EXPECT_EQ(commands(), (std::vector<int>{7, 13}));
}

TEST_F(ExecCase, EnvelopeBracketsEachCall) {
  as_configured(0x115);
  envelope_phases.clear();
  *ECFIF_aponta_pfunc_envelope() = record_envelope;
  printer.demand_x(-1);
  // One call puts three frames on the line (7, 13, 7), yet the hook sees a single 0 and 1: the
  // envelope surrounds the whole call, automatic reading included.
  EXPECT_EQ(ECFSW_exec_argum_(7, nullptr), 0);
  EXPECT_EQ(printer.frames().size(), 3u);
  EXPECT_EQ(envelope_phases, (std::vector<int>{0, 1}));
  *ECFIF_aponta_pfunc_envelope() = nullptr;
}

// Every row puts a known answer in the cell, runs one wait and checks three things: which commands
// were sent, how long it took on the virtual clock, and that the answer and the time-out came back
// unchanged.
TEST_F(ExecCase, Waits) {
  struct Row {
    const char* name;
    std::function<void(sim::Printer&)> setup;
    std::function<void()> call;
    std::vector<int> commands;  // after the caller's command 5
    int64_t min_ms, max_ms;
  };
  // Makes the next n commands go unanswered, so each costs a full time-out.
  const auto silent = [](int n) {
    return [n](sim::Printer& p) { p.queue_fault(dev::fault(dev::FaultKind::kSilence), n); };
  };
  const auto none = [](sim::Printer&) {};
  const auto wait = [](int kind) { return [kind] { ECFSW_trata_espera(kind); }; };
  // Ten rounds of 23 and 28, as kind 7 never stops early.
  const std::vector<int> k7 = {23, 28, 23, 28, 23, 28, 23, 28, 23, 28,
                               23, 28, 23, 28, 23, 28, 23, 28, 23, 28};
  // The lower bounds follow from time-outs and pauses: one silent command of kind 1 takes 30 s,
  // two of kind 4 take 2 x 3 = 6 s, and 50 open marks of kind 5 take 50 x 2 = 100 s. The upper
  // bounds leave room for the exchanges themselves.
  const Row rows[] = {
      {"kind 0", none, wait(0), {}, 0, 100},
      {"kind 1", none, wait(1), {23}, 0, 1000},
      {"kind 1 silent", silent(1), wait(1), {23}, 30000, 32000},
      {"kind 2", none, wait(2), {28}, 0, 1000},
      {"kind 3", none, wait(3), {23}, 0, 1000},
      {"kind 3 silent", silent(10), wait(3), std::vector<int>(10, 23), 30000, 41000},
      {"kind 4", none, wait(4), {28}, 0, 1000},
      {"kind 4 silent twice", silent(2), wait(4), {28, 28, 28}, 6000, 9000},
      {"kind 5", none, wait(5), {28}, 0, 1000},
      {"kind 5 open", [](sim::Printer& p) { p.set_mark('A'); }, wait(5), std::vector<int>(50, 28),
       100000, 151000},
      {"kind 6", none, wait(6), {28}, 1000, 2100},
      {"kind 7", none, wait(7), k7, 0, 2000},
      {"kind 8", none, wait(8), {23}, 0, 1000},
      {"kind 8 short", [](sim::Printer& p) { p.set_answer(23, "]"); }, wait(8),
       std::vector<int>(50, 23), 50000, 110000},
      {"kind 9", none, wait(9), {}, 0, 100},
      {"kind 0x84", none, wait(0x84), {28}, 0, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    printer.set_answer(5, "+0ABC");
    printer.set_answer(23, "");
    printer.set_mark('C');
    EXPECT_EQ(fpsw::executa_comando(5, nullptr), 0);
    // Command 5 only prepares the cell, so it's removed from the journal before the wait is
    // measured.
    clear_journal();
    r.setup(printer);
    *ECFSW_aponta_timeout() = 7;
    // The time-out set just before, 7, differs from the 3 and 30 used while polling, so a wait
    // that forgot to restore it would show.
    const int64_t start = vnow_ms();
    r.call();
    const int64_t took = vnow_ms() - start;
    EXPECT_EQ(commands(), r.commands);
    EXPECT_GE(took, r.min_ms);
    EXPECT_LE(took, r.max_ms);
    EXPECT_EQ(retornado(), "+0ABC");
    EXPECT_EQ(*ECFSW_aponta_timeout(), 7);
    // Faults left unused by one row would otherwise hit the next.
    printer.clear_faults();
  }
  EXPECT_TRUE(LogRecorder::has("exec_espera3():10/10"));
  EXPECT_TRUE(LogRecorder::has("exec_espera5():50/50"));
}

TEST_F(ExecCase, WaitsByFirmwareAndTheirEntries) {
  // The mark at 5 on firmware 0.2/0.3, at 8 on others.
  printer.set_firmware(0x20);
  clear_journal();
  ECFSW_trata_espera(6);
  // The printer already marks as 0.2 does, but ECFIF_cfg doesn't say so yet: the driver looks at
  // position 8, finds no closed mark and uses all ten attempts.
  EXPECT_EQ(commands(), std::vector<int>(10, 28));
  ECFIF_cfg* cfg = ECFIF_aponta_cfg();
  cfg->versao_firmware[1] = 0x20;
  cfg->descritor.versao[1] = 2;
  clear_journal();
  ECFSW_trata_espera(5);
  EXPECT_EQ(commands(), (std::vector<int>{28}));

  // An answer of 300 characters makes every wait a no-op.
  printer.set_answer(5, "+0" + std::string(298, 'q'));
  EXPECT_EQ(ECFSW_exec(5), 0);
  clear_journal();
  ECFSW_trata_espera(3);
  EXPECT_TRUE(printer.frames().empty());
  printer.set_answer(5, "+0");

  // The pause of ECFSW_exec_espera2 and ECFSW_exec_retardo_espera, then the
  // wait of the cell (2: command 28 once); bit 7 waits first.
  LogRecorder::lines.clear();
  clear_journal();
  EXPECT_EQ(ECFSW_exec_retardo_espera(5, nullptr, 3), 0);
  EXPECT_TRUE(LogRecorder::has("retardo(3s)..."));
  EXPECT_EQ(commands(), (std::vector<int>{5, 28}));
  clear_journal();
  // 0x81 is bit 7 plus kind 1: command 28 from the kind 5 wait, the command, then 23 from kind 1.
  EXPECT_EQ(ECFSW_exec_espera2(5, nullptr, 0x81, 0), 0);
  EXPECT_EQ(commands(), (std::vector<int>{28, 5, 23}));
  clear_journal();
  *ECFSW_aponta_deve_esperar() = 3;
  EXPECT_EQ(ECFSW_exec_espera(5, nullptr), 0);
  EXPECT_EQ(commands(), (std::vector<int>{5, 23}));
  // A failure is answered before any wait.
  clear_journal();
  printer.set_answer(5, "-0000E-VER PAPEL     ");
  EXPECT_EQ(ECFSW_exec_espera1(5, nullptr, 1), 11);
  EXPECT_EQ(commands(), (std::vector<int>{5}));
}

// Each row sets the counter, disturbs command 5 or 23 and compares the result with the exact
// commands sent. The first 23 reads the counter; a 23 after a 5 is either the second read or, once
// the command has been answered, the kind 1 wait.
TEST_F(ExecCase, SequenceGuard) {
  *ECFSW_aponta_timeout() = 2;
  struct Row {
    const char* name;
    int sequence;
    std::function<void(sim::Printer&)> setup;
    int repeat;
    int result;
    std::vector<int> commands;
  };
  // Four dropped attempts give four pairs of 5 and 23 after the first read. In "dropped once" the
  // last 23 is the wait, since the second 5 was answered. When the second read fails, its ten
  // attempts make 1 + 1 + 10 = 12 commands.
  const Row rows[] = {
      {"lost after execution",
       41,
       [](sim::Printer& p) { p.fault_command(5, sim::kLost); },
       1,
       0,
       {23, 5, 23}},
      {"dropped, repeated",
       41,
       [](sim::Printer& p) { p.fault_command(5, sim::kDropped, 4); },
       1,
       37,
       {23, 5, 23, 5, 23, 5, 23, 5, 23}},
      {"dropped once",
       41,
       [](sim::Printer& p) { p.fault_command(5, sim::kDropped, 1); },
       1,
       0,
       {23, 5, 23, 5, 23}},
      {"dropped, no repeat",
       41,
       [](sim::Printer& p) { p.fault_command(5, sim::kDropped, 1); },
       0,
       37,
       {23, 5, 23}},
      {"wraps", 9999, [](sim::Printer& p) { p.fault_command(5, sim::kLost); }, 1, 0, {23, 5, 23}},
      {"moved twice",
       41,
       [](sim::Printer& p) { p.fault_command(5, sim::kLostSkip); },
       1,
       37,
       {23, 5, 23}},
      {"second read fails",
       41,
       [](sim::Printer& p) {
         p.fault_command(5, sim::kDropped);
         // The first 23 passes, so the starting value is known, and the next ten are dropped,
         // which uses up every attempt of the second read.
         p.fault_command(23, sim::kDropped, 10, 1);
       },
       1,
       37,
       {23, 5, 23, 23, 23, 23, 23, 23, 23, 23, 23, 23}},
      {"refused",
       41,
       [](sim::Printer& p) { p.set_answer(5, "-0000E-VER PAPEL     "); },
       1,
       11,
       {23, 5, 23}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    clear_journal();
    printer.set_answer(5, "+0XY");
    printer.set_sequence(r.sequence);
    r.setup(printer);
    EXPECT_EQ(ECFSW_exec_validando(5, nullptr, 1, r.repeat), r.result);
    EXPECT_EQ(commands(), r.commands);
    // Executed by the counter's word: no answer is the caller's.
    if (r.result == 0 && r.commands.size() == 3) {
      EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
    }
  }
  // The counter: positions 7-10 of command 23's answer.
  int32_t seq = -1;
  printer.set_sequence(1234);
  EXPECT_EQ(ECFSW_protoc_pega_seq(&seq), 0);
  EXPECT_EQ(seq, 1234);
  EXPECT_TRUE(LogRecorder::has("pega_seq()=1234[1/10]"));
  EXPECT_EQ(ECFSW_protoc_pega_seq(nullptr), 2);
  EXPECT_EQ(ECFSW_extrai_seq("0427"), 427);
  // Ten answers too short for it.
  printer.set_answer(23, "+000000");
  clear_journal();
  EXPECT_EQ(ECFSW_protoc_pega_seq(&seq), 38);
  EXPECT_EQ(printer.frames().size(), 10u);
  EXPECT_TRUE(LogRecorder::has("pega_seq():poucos bytes[10/10]"));
  EXPECT_TRUE(LogRecorder::has("pega_seq():falha 0[11/10]"));
  // The first counter read fails, so its 38 is passed on and command 5 isn't sent.
  EXPECT_EQ(ECFSW_exec_repetindo(5, nullptr, 0), 38);
}

int g_repeated = 0;
int repeat_four() { return ++g_repeated, 123; }

TEST_F(ExecCase, Repeat) {
  printer.set_answer(27, "+0");
  // Nothing has been sent that could be repeated yet.
  EXPECT_EQ(ECFIF_repete(), 44);
  EXPECT_EQ(ECFIF_envelope_suportado(), 1);
  *ECFSW_aponta_timeout() = 2;
  printer.queue_fault(dev::fault(dev::FaultKind::kSilence));
  EXPECT_EQ(ECFSW_exec_argum(27, "1"), 37);
  envelope_phases.clear();
  *ECFIF_aponta_pfunc_envelope() = record_envelope;
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_repete(), 0);
  const auto frames = printer.frames();
  ASSERT_EQ(frames.size(), 2u);
  // The repeat sends the stored frame again byte for byte rather than building a new one, and its
  // log line starts with "tent." instead of the command.
  EXPECT_EQ(frames[1].raw, frames[0].raw);
  EXPECT_EQ(envelope_phases, (std::vector<int>{0, 1}));
  EXPECT_TRUE(LogRecorder::starts("tent."));
  EXPECT_FALSE(LogRecorder::starts("27\"1\">"));
  EXPECT_EQ(retornado(), "+0");
  *ECFIF_aponta_pfunc_envelope() = nullptr;

  // A registered operation runs instead.
  fpsw::registra_repeticao(4, repeat_four);
  fpsw::cells().operacao = 4;
  clear_journal();
  EXPECT_EQ(ECFIF_repete(), 123);
  EXPECT_EQ(g_repeated, 1);
  EXPECT_TRUE(printer.frames().empty());
  fpsw::cells().operacao = 2;
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(printer.frames().size(), 1u);
}

TEST_F(ExecCase, CharacterAdjustment) {
  EXPECT_EQ(ECFIF_ajusta_carac('a'), 'a');
  // 0xE9 is an accented e in Latin-1; it loses the accent first and is raised to 'E' only when
  // lower case is switched off.
  EXPECT_EQ(ECFIF_ajusta_carac(0xE9), 'e');
  *ECFSW_aponta_sem_minusculo() = 1;
  EXPECT_EQ(ECFIF_ajusta_carac('a'), 'A');
  EXPECT_EQ(ECFIF_ajusta_carac(0xE9), 'E');
  // '}' lies after 'z', so raising to upper case must leave it alone.
  EXPECT_EQ(ECFIF_ajusta_carac('}'), '}');
  EXPECT_STREQ(ECFIF_versao_da_biblioteca(), "ECFSW ?");
  EXPECT_STREQ(_ECFIF_texto_id_versao, "ECFSW ?");
  EXPECT_EQ(*ECFSW_aponta_deve_esperar(), 2);
}

}  // namespace
}  // namespace swtest
