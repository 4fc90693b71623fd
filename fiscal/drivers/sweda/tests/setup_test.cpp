// Start arguments, the persistent block, the document state, the day
// opening, SWECOOIN.TXT, the check, the drawer, the queries and the
// character forms of the readings.
#include "setup_fixture.hpp"
#include "vorn/plat/testing.hpp"

namespace swtest {
namespace setup_tests {

using SettingsCase = SetupCase;

// The steps share the live cells through c and run in order, so a later expectation can rest on
// what an earlier argument left behind.
TEST_F(SettingsCase, StartArguments) {
  fpsw::Cells& c = fpsw::cells();
  EXPECT_EQ(ECFIF_tratou_argumento("ECFSW_FLAGS2=1"), 1);
  EXPECT_EQ(ECFIF_tratou_argumento("ECFSW_FLAGS2|=128"), 1);
  // The first text replaces the cell and the second merges into it: 1, then 1 | 128 = 129 = 0x81.
  EXPECT_EQ(c.flags, 0x81u);
  // Another prefixed text is taken and changes nothing.
  const fpsw::Cells before = c;
  // The next text is a known name with one letter added. It must not match by its beginning, which
  // is why acerta_relogio is still expected to be 0.
  EXPECT_EQ(ECFIF_tratou_argumento("ECFSW_XYZ=1"), 1);
  EXPECT_EQ(ECFIF_tratou_argumento("ECFSW_ACERTA_RELOGIOX"), 1);
  // Comparing the whole structure also catches a write to a cell that this test does not name.
  EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0);
  EXPECT_EQ(c.acerta_relogio, 0);
  // Others go to fpcommon.
  *ECFIF_aponta_veloc_serial() = 0;
  // The speed cell was zeroed just before, so finding ECFIF_VELOC_9600 there shows that this call
  // set it.
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=9600"), 1);
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), ECFIF_VELOC_9600);
  // A name with neither prefix and a null argument both answer 0, which means not taken.
  EXPECT_EQ(ECFIF_tratou_argumento("OUTRA=1"), 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);

  struct Row {
    const char* argument;
    // A closure rather than a value: it reads the cell after the call has run. The 64-bit result
    // holds INT32_MAX and negative values alike.
    std::function<int64_t()> cell;
    int64_t value;
  };
  // The order of the rows matters. 258 leaves 2, its low byte (258 - 256), and the next row must
  // bring that 2 back to 0 for a text that is no number. 4096 followed by |=1 gives 4097. A number
  // too large for 32 bits stops at INT32_MAX, while -5 is kept as it is. Names match in either
  // case.
  const Row rows[] = {
      {"ECFSW_ACERTA_RELOGIO", [&] { return c.acerta_relogio; }, 1},
      {"ecfsw_espera=258", [&] { return c.deve_esperar; }, 2},
      {"ECFSW_ESPERA=x", [&] { return c.deve_esperar; }, 0},
      {"ECFSW_FLAGS=77", [&] { return c.v114_flags; }, 77},
      {"ECFSW_FLAGS2=4096", [&] { return c.flags; }, 4096},
      {"Ecfsw_Flags2|=1", [&] { return c.flags; }, 4097},
      {"ECFSW_MAXPERDA=99999999999", [&] { return c.maxperda_descr; }, INT32_MAX},
      {"ECFSW_MAXPERDA=-5", [&] { return c.maxperda_descr; }, -5},
      {"ECFSW_MINDESCR=20", [&] { return c.tammin_descr; }, 20},
      {"ECFSW_MODO_VB=1", [&] { return c.modo_vb; }, 1},
      {"ECFSW_MULTIPLIC=3", [&] { return c.modo_multiplicacao; }, 3},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ECFIF_tratou_argumento(r.argument), 1) << r.argument;
    EXPECT_EQ(r.cell(), r.value) << r.argument;
  }
}

TEST_F(SettingsCase, CellsAndTheirDefaults) {
  // Starts from a freshly constructed structure, so the values below are the initial ones and not
  // what the fixture or another test set.
  fpsw::cells() = fpsw::Cells{};
  EXPECT_EQ(*ECFSW_aponta_tammin_descr(), 16);
  EXPECT_EQ(*ECFSW_aponta_maxperda_descr(), 0);
  EXPECT_STREQ(ECFSW_aponta_txt_moeda_sing(), "REAL");
  EXPECT_STREQ(ECFSW_aponta_txt_moeda_plur(), "REAIS");
  EXPECT_EQ(*ECFSW_aponta_chq_ano_com_4(), 0);
  EXPECT_EQ(*ECFSW_aponta_coment_antes(), 0);
  EXPECT_EQ(*ECFSW_aponta_nao_vincula_qualquer(), 0);
  EXPECT_EQ(*ECFSW_aponta_versao_real(), 0u);
  const ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  // The host saves this many bytes from dados. The other tests fill the block with the same 971,
  // so a change of layout must be carried into them too.
  EXPECT_EQ(d->tamanho, 971);
  EXPECT_EQ(d->id, 2);
  EXPECT_EQ(d->dados, &fpsw::bloco());
}

TEST_F(SettingsCase, ConsumerLinesInTheBlock) {
  auto* b = reinterpret_cast<unsigned char*>(&fpsw::bloco());
  // The 'z' filler marks bytes nobody wrote. The three lines start at 547, 568 and 599, and each
  // takes its width plus a NUL: 547 + 20 = 567 and 599 + 75 = 674, so 675 is the first byte that
  // must keep its 'z'.
  std::memset(b, 'z', 971);
  const std::string long_text(90, 'L');
  struct Row {
    int type;
    const char* text;
    int at, width;
  };
  const Row rows[] = {{1, "12345678901234567890XYZ", 547, 20},
                      {2, long_text.c_str(), 568, 30},
                      {3, long_text.c_str(), 599, 75}};
  for (const Row& r : rows) {
    // Cleared before the call, so bit 0 found afterwards was set by this very call and not by the
    // row before.
    fpsw::descritor_bloco().flags = 0;
    EXPECT_EQ(ECFIF_identifica_consumidor(r.type, r.text), 0);
    EXPECT_EQ(fpsw::descritor_bloco().flags & 1, 1) << r.type;
    // The left string ends at the first NUL in the block, so equality proves both the cut and the
    // terminator. The 23 characters of the first row must come back as their first 20.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + r.at)), std::string(r.text, r.width));
  }
  EXPECT_EQ(b[675], 'z') << "nothing past the third line";
  EXPECT_EQ(b[546], 'z');
  fpsw::descritor_bloco().flags = 0;
  EXPECT_EQ(ECFIF_identifica_consumidor(4, "X"), 0);
  EXPECT_EQ(fpsw::descritor_bloco().flags & 1, 1);
  EXPECT_EQ(b[547], '1');
  EXPECT_EQ(ECFIF_identifica_consumidor(2, nullptr), 0);
  EXPECT_EQ(b[568], 0);
  EXPECT_EQ(b[547], '1');
  fpsw::descritor_bloco().flags = 0;
  // Type 0 with a null text clears the three lines together, 547 to 674, with their terminators.
  EXPECT_EQ(ECFIF_identifica_consumidor(0, nullptr), 0);
  EXPECT_EQ(fpsw::descritor_bloco().flags & 1, 1);
  for (int i = 547; i < 675; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(ECFIF_suporta_id_consumidor(), 1);
}

TEST_F(SettingsCase, StateByFirmware) {
  *ECFSW_aponta_timeout() = 2;
  struct Row {
    const char* version;
    char model;
    char day, closed;
    const char* document;
    char linked;
    int marker;
    int result, state;
  };
  // Each row is one combination of marks and the state expected from it. On 0.3 an open N.FISCAL
  // gives 5 with marker 1 but 4 with marker 7 or 0, while 1.7 gives 4 even with marker 1. A closed
  // mark 'C' hides the linked mark on 1.7 and 1.1 (state 2) but not on 1.0 (state 5). Day mark 'X'
  // is refused with 38 on 1.7 and accepted on 0.2.
  const Row rows[] = {
      {"1.7", 'H', 'S', ' ', "        ", 'N', 0, 0, 1},
      {"1.7", 'H', 'F', ' ', "        ", 'N', 0, 0, 2},
      {"1.7", 'H', 'N', ' ', "        ", 'N', 0, 0, 2},
      {"1.7", 'H', 'X', ' ', "        ", 'N', 0, 38, -1},
      {"1.7", 'H', 'F', 'C', "XXXXXXXX", 'N', 0, 0, 2},
      {"1.7", 'H', 'S', 'C', "XXXXXXXX", 'N', 0, 0, 1},
      {"1.7", 'H', 'S', ' ', "CANCELOU", 'N', 0, 0, 2},
      {"1.7", 'H', 'F', ' ', "N.FISCAL", 'N', 1, 0, 4},
      {"0.3", 'A', 'F', ' ', "N.FISCAL", 'N', 1, 0, 5},
      {"0.3", 'A', 'F', ' ', "N.FISCAL", 'N', 7, 0, 4},
      {"0.3", 'A', 'S', ' ', "N.FISCAL", 'N', 0, 0, 4},
      {"1.7", 'H', 'F', ' ', "REDUCAO ", 'N', 0, 0, 12},
      {"1.7", 'H', 'F', ' ', "LEIT. X ", 'N', 0, 0, 9},
      {"1.7", 'H', 'S', ' ', "LEIT. X ", 'N', 0, 0, 11},
      {"0.3", 'A', 'F', ' ', "LEIT. MF", 'N', 0, 0, 9},
      {"0.3", 'A', 'S', ' ', "LEIT. MF", 'N', 0, 0, 11},
      {"1.7", 'H', 'F', ' ', " VENDAS ", 'N', 0, 0, 3},
      {"1.7", 'H', 'F', ' ', "OUTRO DC", 'N', 0, 0, 13},
      {"1.7", 'H', 'F', ' ', "        ", 'S', 0, 0, 5},
      {"1.7", 'H', 'F', 'C', "        ", 'S', 0, 0, 2},
      {"1.1", 'H', 'F', 'C', "        ", 'S', 0, 0, 2},
      {"1.0", 'E', 'F', 'C', "        ", 'S', 0, 0, 5},
      {"1.5", 'E', 'S', ' ', "        ", 'S', 0, 0, 5},
      // 0.2: the day is always open and there is no linked mark.
      {"0.2", 'A', 'X', ' ', "        ", 'S', 0, 0, 2},
      {"0.2", 'A', 'S', 'C', "        ", 'N', 0, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.version << " day " << r.day << " closed " << r.closed
                                    << " [" << r.document << "] linked " << r.linked);
    personality(r.version, r.model);
    // The fiscal state is reset for each row, so marks of the previous row cannot decide this one.
    // The row's own marks go in after configured().
    printer.set_fiscal(sim::Fiscal{});
    configured();
    fiscal([&](sim::Fiscal& f) {
      f.day = r.day;
      f.closed = r.closed;
      f.document = r.document;
      f.linked = r.linked;
    });
    // The marker comes from the persistent block and not from the printer, so it has to be set
    // apart from the fiscal marks.
    fpsw::bloco().marcador = static_cast<uint8_t>(r.marker);
    // 0xEE is no expected state, so a call that returned 0 without storing a state would be
    // noticed.
    uint8_t state = 0xEE;
    EXPECT_EQ(ECFSW_le_estado_do_ecf(&state), r.result);
    // On a failing row the -1 is just a filler: neither the state nor its log line is checked.
    if (r.result == 0) {
      EXPECT_EQ(state, r.state);
      char line[32];
      std::snprintf(line, sizeof line, "Estad=%d.", r.state);
      EXPECT_TRUE(LogRecorder::has(line));
    }
    // One command 28 must be enough to decide the state, on each firmware in the table.
    EXPECT_EQ(sent(), std::vector<std::string>{"28"});
  }
  // A day mark past the end of the answer: 38, not a mark of an earlier one.
  personality("1.7", 'H');
  configured();
  // The answer is long enough to look plausible but holds blanks where the marks are expected.
  printer.set_answer(28, "+0" + std::string(100, ' '));
  uint8_t state = 0;
  EXPECT_EQ(ECFSW_le_estado_do_ecf(&state), ECFSW_R_FORMA_RESPOSTA);
  printer.set_answer(28, "");
  // A null destination is answered with 2, as in the other calls here that fill a caller's buffer.
  EXPECT_EQ(ECFSW_le_estado_do_ecf(nullptr), 2);
}

TEST_F(SettingsCase, StateReaderWaitsForThePrinter) {
  *ECFSW_aponta_timeout() = 2;
  configured();
  // The first three sendings of command 28 are dropped and the fourth gets through, hence the four
  // entries expected in the journal.
  printer.fault_command(28, sim::kDropped, 3);
  const int64_t start = vnow_ms();
  uint8_t state = 0;
  EXPECT_EQ(ECFSW_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, ECFIF_ESTADO_LIVRE);
  EXPECT_EQ(sent(), (std::vector<std::string>{"28", "28", "28", "28"}));
  // One warning for each lost attempt, then a last pair with 0 and no text once the answer has
  // come. Both the order and the number of calls are checked.
  const std::vector<std::pair<int, std::string>> warnings = {
      {3, "Lendo estado ECF"}, {3, "Lendo estado ECF"}, {3, "Lendo estado ECF"}, {0, "(null)"}};
  EXPECT_EQ(Avisos::seen, warnings);
  // Three time-outs and three 5-s pauses.
  EXPECT_GE(vnow_ms() - start, 3 * (2000 + 5000));
  EXPECT_EQ(LogRecorder::count("retardo(5s)..."), 3);
}

TEST_F(SettingsCase, DayOpeningAndTheDocumentFile) {
  struct Row {
    const char* version;
    char model;
    int coo;
    char day;
    int result;
    const char* file;
  };
  // The file gets the printer's number plus one, within the digits the firmware keeps. On 1.1 that
  // is four digits: 9999 becomes 1, and 123456 is cut to 3456 and gives 3457. On 1.7 it is six, so
  // 999999 becomes 1. Day mark 'S' answers 18, except on 0.2, and the file is written even then.
  const Row rows[] = {
      {"1.1", 'A', 1233, 'F', 0, "1234"},    {"1.1", 'A', 9999, 'F', 0, "1"},
      {"1.1", 'A', 123456, 'S', 18, "3457"}, {"1.7", 'H', 123456, 'F', 0, "123457"},
      {"1.7", 'H', 999999, 'S', 18, "1"},    {"0.3", 'A', 41, 'S', 18, "42"},
      {"0.2", 'A', 41, 'S', 0, "42"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.version << " " << r.coo);
    personality(r.version, r.model);
    fiscal([&](sim::Fiscal& f) {
      f.coo = r.coo;
      f.day = r.day;
    });
    configured();
    // Without this the file of the previous row would be found and kept, and no new number would
    // be written.
    std::remove("SWECOOIN.TXT");
    // The log is emptied for each row, so the lines looked for below cannot come from an earlier
    // opening.
    LogRecorder::lines.clear();
    EXPECT_EQ(ECFIF_abre(), r.result);
    EXPECT_EQ(coo_file(), r.file) << "digits only, no line end";
    EXPECT_TRUE(LogRecorder::has("SWECOOIN.TXT inexiste."));
    EXPECT_TRUE(LogRecorder::has(std::string("gr(SWECOOIN.TXT,") + r.file + ")."));
    // Other commands may come before it, but the opening has to end with the state reading, so the
    // last entry alone is checked.
    EXPECT_EQ(sent().back(), "28");
  }
  // An existing file is kept.
  ASSERT_TRUE(vorn::testing::write_file("SWECOOIN.TXT", "77"));
  // The printer is still the one of the last row, 0.2 with day 'S', which is why the opening
  // answers 0. With the file present, command 28 is the single command expected.
  clear_journal();
  EXPECT_EQ(ECFIF_abre(), 0);
  EXPECT_EQ(coo_file(), "77");
  EXPECT_EQ(sent(), std::vector<std::string>{"28"});

  // A folder where it cannot be written: traced, and the opening goes on.
  std::remove("SWECOOIN.TXT");
  LogRecorder::lines.clear();
  {
    // Refuses the open with EACCES while the object lives. The braces end that before the checks
    // below touch the file themselves.
    vorn::plat::testing::FailFileOp refuse(vorn::plat::testing::FileOp::kOpen, 1, EACCES, 0);
    EXPECT_EQ(ECFIF_abre(), 0);
  }
  EXPECT_FALSE(coo_file_exists());
  // 42 is the last row's number, 41 + 1. Code 82 belongs to a failed write of this file; a failed
  // read is 83, as the next test shows.
  EXPECT_TRUE(LogRecorder::has("gr(SWECOOIN.TXT,42)=82.")) << LogRecorder::all();
}

TEST_F(SettingsCase, InitialDocumentNumber) {
  struct Row {
    const char* version;
    char model;
    uint32_t flags;
    const char* file;
    int result;
    const char* text;
  };
  // 1.1 and 0.2 take the first four characters, so 123457 reads as 1234, not as its last four
  // digits. Flag 0x1000 gives "0" whether or not the file exists. Without that flag a missing file
  // is 83 and leaves an empty text.
  const Row rows[] = {
      {"1.7", 'H', 0, "123457", 0, "123457"}, {"1.1", 'A', 0, "123457", 0, "1234"},
      {"0.2", 'A', 0, "123457", 0, "1234"},   {"1.1", 'A', 0x1000, "123457", 0, "0"},
      {"1.1", 'A', 0x1000, nullptr, 0, "0"},  {"1.7", 'H', 0, nullptr, 83, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.version << " " << r.flags);
    personality(r.version, r.model);
    configured();
    // Rows with a null file need it really absent, whatever the previous row wrote.
    std::remove("SWECOOIN.TXT");
    if (r.file) {
      ASSERT_TRUE(vorn::testing::write_file("SWECOOIN.TXT", r.file));
    }
    fpsw::cells().flags = r.flags;
    char buffer[8];
    // Filled without a NUL, so the comparison below also proves that the call ended the text, even
    // when it fails with 83. Eight bytes hold six digits and the NUL.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(ECFSW_le_coo_inicial(buffer), r.result);
    EXPECT_STREQ(buffer, r.text);
    // The number comes from the file alone; nothing may be sent to the printer for it.
    EXPECT_TRUE(printer.frames().empty());
  }
  EXPECT_TRUE(LogRecorder::has("le(SWECOOIN.TXT)=83."));
  EXPECT_EQ(ECFSW_le_coo_inicial(nullptr), 2);
}

TEST_F(SettingsCase, CheckAndDrawer) {
  configured();
  // A '5' in the third status position makes the check answer 11, while zeros let it go on to the
  // pending Z.
  printer.set_status('0', '0', '5');
  EXPECT_EQ(ECFIF_verifica(), 11);
  EXPECT_EQ(sent(), std::vector<std::string>{"23"});
  printer.set_status('0', '0', '0');
  fiscal([](sim::Fiscal& f) { f.z_due = true; });
  EXPECT_EQ(ECFIF_verifica(), 16);
  fiscal([](sim::Fiscal& f) { f.z_due = false; });
  EXPECT_EQ(ECFIF_verifica(), 0);
  personality("0.3", 'A');
  configured();
  fiscal([](sim::Fiscal& f) { f.z_due = true; });
  EXPECT_EQ(ECFIF_verifica(), 16);
  // An answer that begins with '-' is a refusal by the printer, and the check turns this one into
  // result 1.
  printer.set_answer(23, "-0000E-COMANDO       ");
  EXPECT_EQ(ECFIF_verifica(), 1);
  printer.set_answer(23, "");

  struct Row {
    const char* version;
    char model;
    uint32_t flags;
    int command;
  };
  // Command 21 or 42 opens the drawer. With no flag set, model B sends 21 while A and H send 42.
  // With both low bits set, the B row still expects 21.
  const Row rows[] = {{"1.1", 'B', 0x01, 21}, {"1.1", 'A', 0x02, 42}, {"1.1", 'B', 0x03, 21},
                      {"1.1", 'B', 0, 21},    {"1.1", 'A', 0, 42},    {"1.7", 'H', 0, 42}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.model << " " << r.flags);
    personality(r.version, r.model);
    configured();
    fpsw::cells().flags = r.flags;
    EXPECT_EQ(ECFIF_abre_gaveta(), 0);
    // ASSERT and not EXPECT: front() on an empty vector is undefined, so the test has to stop here
    // if nothing was sent.
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent().front(), std::to_string(r.command));
  }
  // The configuration cannot be read: its result.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  // With the flags at zero and the configuration wiped, the driver has to ask the printer before
  // it can choose a command.
  fpsw::cells().flags = 0;
  printer.set_answer_for(27, "1", "-0000E-COMANDO       ");
  clear_journal();
  EXPECT_EQ(ECFIF_abre_gaveta(), 1);
  // The failed reading ends the call: neither 21 nor 42 may follow it.
  EXPECT_EQ(sent(), std::vector<std::string>{"27 1"});
}

TEST_F(SettingsCase, Queries) {
  struct Row {
    const char* version;
    char model;
    uint8_t multiplic;
    std::function<int()> call;
    int answer;
    const char* line;
  };
  // The number after the model is the forced multiplication mode. 0 forces nothing, and the answer
  // follows firmware and model: 2 for J and 0 for H on 1.7, -1 on 1.1. Forced 1 gives 0 and forced
  // 3 gives 2, even on 1.1. With 4 on a J the answer is the same 2 as unforced. The item limit
  // likewise depends on both firmware and model.
  const Row rows[] = {
      {"1.7", 'I', 0, [] { return ECFIF_maximo_de_itens(); }, 999, "maximo_de_itens()=999."},
      {"1.7", 'L', 0, [] { return ECFIF_maximo_de_itens(); }, 999, "maximo_de_itens()=999."},
      {"1.7", 'H', 0, [] { return ECFIF_maximo_de_itens(); }, 500, "maximo_de_itens()=500."},
      {"1.1", 'I', 0, [] { return ECFIF_maximo_de_itens(); }, 0, "maximo_de_itens()=0."},
      {"1.7", 'J', 0, [] { return ECFIF_modo_multiplicacao(); }, 2, "Multipl=2(forc=0)"},
      {"1.7", 'H', 0, [] { return ECFIF_modo_multiplicacao(); }, 0, "Multipl=0(forc=0)"},
      {"1.1", 'H', 0, [] { return ECFIF_modo_multiplicacao(); }, -1, "Multipl=-1(forc=0)"},
      {"1.1", 'H', 3, [] { return ECFIF_modo_multiplicacao(); }, 2, "Multipl=2(forc=3)"},
      {"1.7", 'J', 1, [] { return ECFIF_modo_multiplicacao(); }, 0, "Multipl=0(forc=1)"},
      {"1.7", 'J', 4, [] { return ECFIF_modo_multiplicacao(); }, 2, "Multipl=2(forc=4)"},
      {"1.7", 'H', 0, [] { return ECFIF_tem_relger(); }, 1, "tem_relger()"},
      {"1.0", 'F', 0, [] { return ECFIF_tem_relger(); }, 0, "tem_relger()"},
      {"1.1", 'H', 0, [] { return ECFIF_pode_desc_item(); }, 0, "pode_desc_item()"},
      {"1.7", 'H', 0, [] { return ECFIF_pode_acres_item(); }, 0, "pode_acres_item()"},
      {"1.0", 'F', 0, [] { return ECFIF_pode_acres_item(); }, 1, "pode_acres_item()"},
      {"1.7", 'H', 0, [] { return ECFIF_suporta_desc_item_pos(); }, 1, "suporta_desc_item_pos()"},
      {"1.1", 'H', 0, [] { return ECFIF_suporta_desc_item_pos(); }, 0, "suporta_desc_item_pos()"},
      {"1.1", 'H', 0, [] { return ECFIF_pode_reduzir(); }, 1, "pode_reduzir()"},
      {"1.7", 'H', 0, [] { return ECFIF_pode_ler_rz(); }, 1, "pode_ler_rz()"},
      {"0.3", 'H', 0, [] { return ECFIF_pode_ler_rz(); }, 0, "pode_ler_rz()"},
      {"1.1", 'H', 0, [] { return ECFIF_pode_ler_dados_antes_da_rz(); }, 1,
       "pode_ler_dados_antes_da_rz()"},
      {"1.1", 'H', 0, [] { return ECFIF_mf_dia_livre(); }, 0,
       "mf_dia_livre()=0, assume que possui dia livre."},
      {"1.1", 'H', 0, [] { return ECFIF_sensores_ok(); }, 0, "sensores_ok()"},
      {"1.1", 'H', 0, [] { return ECFIF_suporta_id_consumidor(); }, 1, "suporta_id_consumidor()"},
      {"1.1", 'H', 0, [] { return ECFIF_pode_canc_anterior(); }, 0, "pode_canc_anterior()"},
      {"1.1", 'H', 0, [] { return ECFIF_canc_desconto("5"); }, 15, "canc_desconto(5)"},
      {"1.1", 'H', 0, [] { return ECFIF_final_nao_icms(); }, 15, "final_nao_icms()"},
      {"1.1", 'H', 0, [] { return ECFIF_consiste_linha("L"); }, 0, "consiste_linha(L)"},
      {"1.1", 'H', 0, [] { return ECFIF_linha_marcacao(2); }, 0, "linha_marcacao(2)"},
      {"1.1", 'H', 0, [] { return ECFSW_linha_em_ordem(1, 2); }, 1, "linha_em_ordem()"},
      {"1.1", 'H', 0, [] { return ECFIF_pode_arredondar(); }, 0, "pode_arredondar()"},
      {"1.5", 'H', 0, [] { return ECFIF_pode_arredondar(); }, 1, "pode_arredondar()"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    personality(r.version, r.model);
    configured();
    // Set after configured() so that the row's mode is the one in force when the query runs.
    fpsw::cells().modo_multiplicacao = r.multiplic;
    EXPECT_EQ(r.call(), r.answer);
    EXPECT_TRUE(LogRecorder::has(r.line)) << LogRecorder::all();
    EXPECT_TRUE(printer.frames().empty()) << "no command";
  }
  const char text[] = "as is";
  // This compares addresses, not characters: the very pointer passed in must come back, with no
  // copy made.
  EXPECT_EQ(ECFSW_linha_ajustada(text, 3), text);
  // The authentication document by command 23.
  printer.set_status('0', '1', '0');
  // The second status position has to be '1' and the first '0' for a yes; with the first at '1'
  // the answer turns to 0.
  EXPECT_EQ(ECFIF_tem_doc_autent(), 1);
  printer.set_status('1', '1', '0');
  EXPECT_EQ(ECFIF_tem_doc_autent(), 0);
  printer.set_answer(23, "-0000E-COMANDO       ");
  // A refused command reads as no document, so the caller never sees the error code here.
  EXPECT_EQ(ECFIF_tem_doc_autent(), 0);
}

std::string g_setup_handed;
// The callback gets nothing but the character, so what it collects lives in a global that each use
// must clear first. A nonzero return at '!' asks the sender to stop.
int setup_take(int c) {
  g_setup_handed.push_back(static_cast<char>(c));
  return c == '!';
}

TEST_F(SettingsCase, ReadingCharactersByFirmware) {
  // The first four bytes are converted by firmware 1.1 and the last three by 1.7. Each firmware
  // must pass the other's group unchanged.
  const char raw[] = "\xAB\xB1\xB2\xB5\xC7\xE3\x97";
  personality("1.1", 'H');
  configured();
  std::string out;
  for (const char* p = raw; *p; ++p) {
    // The cast to unsigned char matters: where char is signed, 0xAB would reach the conversion as
    // a negative number.
    out.push_back(static_cast<char>(fpsw::converte_carac_sweda(static_cast<unsigned char>(*p))));
  }
  EXPECT_EQ(out, "AOOC\xC7\xE3\x97");
  g_setup_handed.clear();
  EXPECT_EQ(fpsw::repassa_linha_convertida(raw, setup_take), 0);
  EXPECT_EQ(g_setup_handed, "AOOC\xC7\xE3\x97");
  personality("1.7", 'H');
  configured();
  out.clear();
  for (const char* p = raw; *p; ++p) {
    out.push_back(static_cast<char>(fpsw::converte_carac_sweda(static_cast<unsigned char>(*p))));
  }
  // The expected text is split because C and a are hex digits: written together, the escape \xB5
  // would take them in as part of its number.
  EXPECT_EQ(out,
            "\xAB\xB1\xB2\xB5"
            "Ca-");
  g_setup_handed.clear();
  // A stop gives -1. The '!' itself has already been handed over, but c and d are not.
  EXPECT_EQ(fpsw::repassa_linha_convertida("ab!cd", setup_take), -1);
  EXPECT_EQ(g_setup_handed, "ab!");
  // A null callback is accepted and answers 0.
  EXPECT_EQ(fpsw::repassa_linha_convertida("ab", nullptr), 0);
}

TEST_F(SettingsCase, RestoredBlockIsReadWithinItsFields) {
  // A block restored from a file: no NUL anywhere, marker 7.
  auto* b = reinterpret_cast<unsigned char*>(&fpsw::bloco());
  std::memset(b, 'A', 971);
  fpsw::bloco().marcador = 7;
  // Marker 7 is outside what the driver accepts, and it reads as 0 rather than as 7.
  EXPECT_EQ(fpsw::marcador_documento(), 0);
  // With no NUL in the field, the length stops at the field's size and does not run on into the
  // next one.
  EXPECT_EQ(fpsw::tam_campo(fpsw::bloco().pendentes, sizeof fpsw::bloco().pendentes), 288u);
  personality("0.3", 'A');
  fiscal([](sim::Fiscal& f) {
    f.closed = ' ';
    f.document = "N.FISCAL";
  });
  configured();
  uint8_t state = 0;
  EXPECT_EQ(ECFSW_le_estado_do_ecf(&state), 0);
  // The rejected marker must not change the state: N.FISCAL on 0.3 gives the same state as with
  // marker 0.
  EXPECT_EQ(state, ECFIF_ESTADO_CNF);
  EXPECT_EQ(ECFIF_identifica_consumidor(1, "99"), 0);
  EXPECT_EQ(b[567], 0);
  EXPECT_EQ(b[568], 'A');
  // The value goes in and out through the u32 helpers, and byte 967 must keep its filler after the
  // store.
  fpsw::grava_u32(fpsw::bloco().forma_pagamento, 0x01020304);
  EXPECT_EQ(fpsw::le_u32(fpsw::bloco().forma_pagamento), 0x01020304u);
  EXPECT_EQ(b[967], 'A');
}

}  // namespace setup_tests
}  // namespace swtest
