// Settings against the simulator: model detection, the configuration
// record, the start arguments, the opening of the day with its summer time
// and COO-in file, the day check, the persistent block and the fold table.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "vorn/drv/texts.hpp"

namespace drsettings {

using namespace drtest;
namespace vt = vorn::plat::testing;

using Settings = DriverCase;

// The bytes are read straight from the driver's return area, so callers check its length first. As
// integers they print as numbers when a comparison fails.
std::vector<int> copy_bytes(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(ECFIF_aponta_retornado()[i]);
  return v;
}

int count_label(const std::vector<sim::Frame>& f, const std::string& label) {
  int n = 0;
  for (const auto& x : f) n += x.label == label;
  return n;
}

// Detection fills the model code, columns, firmware word and 24 capability bytes from two register
// reads. The model tells in which bytes the result differs.
TEST_F(Settings, DetectionOfTheSevenModels) {
  struct Case {
    const char* name;
    int code, flags;
  };
  // Only the FS2100T has capability flags; its bit 0x02 switches on the pair 1 and 80 further
  // down.
  const Case cases[] = {{"FS600", 1, 0},   {"FS2100T", 2, 0x0B}, {"FS700 H", 3, 0},
                        {"FS700 M", 4, 0}, {"MACH 1", 5, 0},     {"MACH 2", 6, 0},
                        {"MACH 3", 7, 0}};
  printer.set_firmware("010500");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    printer.set_model(c.name);
    *ECFIF_aponta_versao_firmware() = 0;
    *FPDARUMA_aponta_colunas_ecf() = 0;
    // A zero firmware cell is what makes the driver detect again, so it is cleared for each model.
    ASSERT_EQ(ECFIF_versao(), 0);
    EXPECT_EQ(*FPDARUMA_aponta_modelo_ecf(), c.code);
    EXPECT_EQ(*FPDARUMA_aponta_colunas_ecf(), 48);
    // The word keeps the first and last pairs of digits and drops the middle one: "010500" gives
    // 01 and 00, hence 0x0100.
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0100);
    // This has to stop the test when it fails, because the next comparison reads 24 bytes from the
    // same area.
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 24);
    const bool wide = (c.flags & 0x02) != 0;
    const std::vector<int> want = {1,
                                   0,
                                   111,
                                   48,
                                   8,
                                   1,
                                   45,
                                   0,
                                   c.flags,
                                   0,
                                   1,
                                   0,
                                   0,
                                   4,
                                   1,
                                   20,
                                   20,
                                   1,
                                   wide ? 1 : 0,
                                   wide ? 80 : 0,
                                   12,
                                   4,
                                   c.code == 2 ? 1 : 0,
                                   0};
    EXPECT_EQ(copy_bytes(24), want);
  }
  // Detected once: a set firmware cell sends nothing.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  EXPECT_TRUE(frames().empty());
}

TEST_F(Settings, DetectionFailures) {
  struct Case {
    std::string r83, r81;
    int result;
  };
  // Both registers need their exact length. "01050" is one digit short and the last name has 19
  // characters instead of 20, so both give 30. A blank name gives 29 and a well-formed but unknown
  // one 39.
  const Case cases[] = {
      {"010500", "FS700 H             ", 0},  {"010500", "FS9000              ", 39},
      {"010500", "                    ", 29}, {"01050", "FS600               ", 30},
      {"010500", "FS600              ", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r81);
    printer.set_register(83, c.r83);
    printer.set_register(81, c.r81);
    *ECFIF_aponta_versao_firmware() = 0;
    EXPECT_EQ(ECFIF_versao(), c.result);
  }
  // Unreadable registers: 39.
  printer.queue_raw_answer(bytes({':', '0', '0', '8', '3', 0x0D, 0x00}));
  *ECFIF_aponta_versao_firmware() = 0;
  EXPECT_EQ(ECFIF_versao(), 39);
}

TEST_F(Settings, FirmwareLimitAndCutter) {
  struct Case {
    const char* firmware;
    int word, flag;
    const char* r133;
    int limit;
    const char* r113;
    int cutter;
  };
  // The limit is register 133 plus one: "05" gives 6 and "12" gives 13. The single "5" is not a
  // valid two-digit value and falls back to 2. The cutter is 1 for '1' and '2', and 0 for '0' and
  // '3'.
  const Case cases[] = {
      {"010203", 0x0103, 0, "05", 6, "1", 1},
      {"010500", 0x0100, 1, "00", 1, "2", 1},
      {"020110", 0x0210, 1, "12", 13, "0", 0},
      {"010200", 0x0100, 0, "5", 2, "3", 0},
  };
  printer.set_model("FS600");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    printer.set_firmware(c.firmware);
    printer.set_register(133, c.r133);
    printer.set_register(113, c.r113);
    *ECFIF_aponta_versao_firmware() = 0;
    // Zero means the limit is unknown, which makes the driver read register 133.
    fpdr::cfg().limite_vinculo = 0;
    // A 7 is no possible outcome, so finding 0 or 1 afterwards proves that the cell was written.
    fpdr::cfg().guilhotina = 7;
    ASSERT_EQ(ECFIF_versao(), 0);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), c.word);
    EXPECT_EQ(fpdr::cfg().firmware_flag, c.flag);
    EXPECT_EQ(fpdr::cfg().limite_vinculo, c.limit);
    EXPECT_EQ(fpdr::cfg().guilhotina, c.cutter);
  }
  // A limit already known is not read again; an unreadable 133 gives 2.
  printer.clear_journal();
  *ECFIF_aponta_versao_firmware() = 0;
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(count_label(frames(), "R200 133"), 0);
  printer.set_firmware("010500");
  // Queued answers are handed out in order, so they must follow the driver's reads of 083, 081 and
  // 133. The handmade third one contains "05" but is not accepted, and the limit becomes 2 and not
  // 6.
  printer.queue_raw_answer(sim::Printer::register_reply("083", "010500"));
  printer.queue_raw_answer(sim::Printer::register_reply("081", "FS600               "));
  printer.queue_raw_answer(bytes({':', '0', '1', '3', '3', '0', '5', 0x0D, 0x00}));
  *ECFIF_aponta_versao_firmware() = 0;
  fpdr::cfg().limite_vinculo = 0;
  ASSERT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(fpdr::cfg().limite_vinculo, 2);
}

// The digits differ from place to place, so a byte that lands in the wrong field of the record is
// noticed.
void set_identity(sim::Printer& p) {
  p.set_model("FS2100T");
  p.set_firmware("010500");
  p.set_register(20, "12345678901");
  p.set_register(78, "ABCDEFGHIJKL87654321");
  p.set_register(107, "042");
  p.set_register(70, "16122026");
  p.set_register(26, "123456");
  p.set_register(56, "4");
}

// The record is compared byte by byte, which fixes the layout that hosts depend on: all 100 bytes,
// unused ones included.
TEST_F(Settings, TheConfigurationRecord) {
  set_identity(printer);
  ECFIF_cfg c;
  // The record starts full of 0xAB, so a byte the driver forgets to write does not pass as zero.
  std::memset(&c, 0xAB, sizeof c);
  ASSERT_EQ(ECFIF_le_configuracao(&c), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&c);
  std::vector<int> want(100, 0);
  want[0] = 0x01;
  want[1] = 0x00;
  // The 24 capability bytes from detection, in the FS2100T variant, start at offset 2.
  const int caps[24] = {1, 0, 111, 48, 8,  1, 45, 0,  0x0B, 0, 1, 0,
                        0, 4, 1,   20, 20, 1, 1,  80, 12,   4, 1, 0};
  for (int i = 0; i < 24; ++i) want[static_cast<std::size_t>(2 + i)] = caps[i];
  // Digits are packed two to a byte. The first four bytes are the last eight characters of
  // register 078. Register 020 gets a leading zero and is split: 01 23 45 67 comes next, and 89 01
  // follows after four other bytes.
  const int fab[18] = {0x87, 0x65, 0x43, 0x21, 0x01, 0x23, 0x45, 0x67, 0x00,
                       0x49, 0x00, 0x50, 0x89, 0x01, 0x00, 0x50, 0x00, 0x50};
  for (int i = 0; i < 18; ++i) want[static_cast<std::size_t>(26 + i)] = fab[i];
  want[44] = 0x00;
  want[45] = 0x42;
  want[46] = 9;
  // The date 16122026 is stored as day, month and a two-digit year, so the century is lost.
  want[47] = 0x16;
  want[48] = 0x12;
  want[49] = 0x26;
  want[50] = 0x12;
  want[51] = 0x34;
  want[52] = 0x56;
  const std::string brand = "Daruma              ";
  const std::string model = "ECF-IF FS2100T      ";
  // Both names are padded to 20 characters. Offsets 73 and 94 stay zero and end the strings, which
  // the two text comparisons below rely on.
  for (int i = 0; i < 20; ++i) {
    want[static_cast<std::size_t>(53 + i)] =
        static_cast<unsigned char>(brand[static_cast<std::size_t>(i)]);
    want[static_cast<std::size_t>(74 + i)] =
        static_cast<unsigned char>(model[static_cast<std::size_t>(i)]);
  }
  std::vector<int> got(b, b + 100);
  EXPECT_EQ(got, want);
  EXPECT_STREQ(c.marca, brand.c_str());
  EXPECT_STREQ(c.modelo, model.c_str());
  // The first failure is returned; the rest is still read.
  printer.set_model("FS9000");
  // Two digits are too short for this register, so a second failure follows the model's. The
  // result remains 39, from the first.
  printer.set_register(107, "04");
  ASSERT_EQ(ECFIF_le_configuracao(&c), 39);
  EXPECT_EQ(c.fabricacao[0], 0x87);
  EXPECT_EQ(c.coo[2], 0x56);
  EXPECT_EQ(c.num_ecf[1], 0);
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
}

TEST_F(Settings, TheSharedConfiguration) {
  set_identity(printer);
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_EQ(ECFIF_aponta_cfg()->descritor.letra, 111);
  // Kept while filled: nothing sent.
  printer.clear_journal();
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_TRUE(frames().empty());
  // After a failure only the defaults stay.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  // An empty model name makes detection fail with 29, after the shared record was cleared to force
  // a new reading.
  printer.set_model("");
  EXPECT_EQ(ECFIF_pega_configuracao(), 29);
  const auto* b = reinterpret_cast<const uint8_t*>(ECFIF_aponta_cfg());
  for (int i = 0; i < 100; ++i) {
    // The defaults are capability bytes 3 to 6, which lie at offsets 5 to 8 because the
    // capabilities begin at offset 2.
    const int want = i == 5 ? 48 : i == 6 ? 8 : i == 7 ? 1 : i == 8 ? 45 : 0;
    EXPECT_EQ(b[i], want) << i;
  }
}

TEST_F(Settings, StartArguments) {
  struct Case {
    const char* arg;
    int taken;
  };
  // Keys are matched without regard to case. An unknown key with the FPDARUMA_ prefix is still
  // reported as taken, while an argument without a known prefix is left for others.
  const Case cases[] = {
      {"FPDARUMA_FILTRA_CARACTER=1", 1},
      {"fpdaruma_gaveta_fechada", 1},
      {"FpDaRuMa_VB", 1},
      {"FPDARUMA_UNIDADE=KGS", 1},
      {"FPDARUMA_PAPEL=1", 1},
      {"FPDARUMA_MULTIPLIC=3", 1},
      {"FPDARUMA_MODO_VB=1", 1},
      {"FPDARUMA_ACERTA_RELOGIO", 1},
      {"FPDARUMA_DESCONHECIDA=9", 1},
      {"ECF_VELOC=19200", 1},
      {"OUTRO_ARGUMENTO", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ECFIF_tratou_argumento(c.arg), c.taken) << c.arg;
  // This is a reference to the live settings, so the checks after each later reset see the current
  // values.
  const fpdr::Settings& s = fpdr::cfg();
  EXPECT_EQ(s.filtra, 1);
  EXPECT_TRUE(s.gaveta_invertida);
  EXPECT_TRUE(s.vb_soma);
  EXPECT_STREQ(FPDARUMA_aponta_unidade_do_item(), "KGS");
  EXPECT_EQ(s.papel, 1);
  EXPECT_EQ(s.multiplic, 3);
  EXPECT_EQ(s.modo_vb, 1);
  EXPECT_TRUE(s.acerta_relogio);
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), ECFIF_VELOC_19200);
  *ECFIF_aponta_veloc_serial() = ECFIF_VELOC_9600;
  // Values as written, only 0 and 1 for the folding, at most 3 unit
  // characters; the on/off keys must be whole.
  struct Value {
    const char* arg;
    int filtra;
    const char* unit;
    bool drawer, vb, clock;
  };
  // A folding value of 2 is ignored and the 0 stays. The unit is cut to three characters without
  // changing case, and an empty one is accepted as empty. An on/off key with anything after it
  // changes nothing.
  const Value values[] = {
      {"FPDARUMA_FILTRA_CARACTER=2", 0, "UND", false, false, false},
      {"FPDARUMA_FILTRA_CARACTER=1", 1, "UND", false, false, false},
      {"FPDARUMA_UNIDADE=kilos", 0, "kil", false, false, false},
      {"FPDARUMA_UNIDADE=", 0, "", false, false, false},
      {"FPDARUMA_GAVETA_FECHADAS", 0, "UND", false, false, false},
      {"FPDARUMA_VBX", 0, "UND", false, false, false},
      {"FPDARUMA_ACERTA_RELOGIO=1", 0, "UND", false, false, false},
      {"FPDARUMA_vb", 0, "UND", false, true, false},
  };
  for (const Value& v : values) {
    SCOPED_TRACE(v.arg);
    // Assigning fresh defaults in place keeps one row from influencing the next and leaves the
    // reference above valid.
    fpdr::cfg() = fpdr::Settings{};
    EXPECT_EQ(ECFIF_tratou_argumento(v.arg), 1);
    EXPECT_EQ(s.filtra, v.filtra);
    EXPECT_STREQ(s.unidade, v.unit);
    EXPECT_EQ(s.gaveta_invertida, v.drawer);
    EXPECT_EQ(s.vb_soma, v.vb);
    EXPECT_EQ(s.acerta_relogio, v.clock);
  }
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
}

TEST_F(Settings, SummerTimeTakesTwoCalls) {
  printer.set_summer_time(false);
  // The first call only marks the change as pending and returns 0. The switch goes out at the next
  // opening or on a second call.
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_EQ(count_label(frames(), "C200"), 0);
  EXPECT_EQ(fpdr::block().verao_pendente, 1);
  EXPECT_TRUE(ECFIF_aponta_nvmem()->flags & 1);
  printer.clear_journal();
  ASSERT_EQ(ECFIF_abre(), 0);
  bool sent = false;
  // The frame is checked whole: 0xC8 is 200, 0x31 is the '1', and the last byte is the XOR of the
  // four before it: 1C^43=5F, 5F^C8=97, 97^31=A6.
  for (const auto& f : frames()) sent = sent || f.raw == bytes({0x1C, 0x43, 0xC8, 0x31, 0xA6});
  EXPECT_TRUE(sent);
  EXPECT_EQ(fpdr::block().verao_pendente, 0);
  EXPECT_EQ(printer.register_data(108), "1");
  // Entering again when the printer is already in it sends nothing.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  EXPECT_EQ(count_label(frames(), "C200"), 0);
  // The pending mark is dropped even though nothing was sent, or the next opening would try the
  // switch again.
  EXPECT_EQ(fpdr::block().verao_pendente, 0);
  // Leaving sends "0" only while 108 says '1'.
  EXPECT_EQ(ECFIF_sai_verao(), 0);
  // Leaving works in two steps as well, so the first of the two calls sends nothing.
  EXPECT_EQ(count_label(frames(), "C200"), 0);
  EXPECT_EQ(ECFIF_sai_verao(), 0);
  ASSERT_EQ(count_label(frames(), "C200"), 1);
  EXPECT_EQ(printer.register_data(108), "0");
  printer.clear_journal();
  EXPECT_EQ(ECFIF_sai_verao(), 0);
  EXPECT_EQ(ECFIF_sai_verao(), 0);
  EXPECT_EQ(count_label(frames(), "C200"), 0);
  // A refused switch stays pending.
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  printer.force_code(12);
  // The printer's code 12 comes back as 7, and the mark stays set so that the switch can be tried
  // again.
  EXPECT_EQ(ECFIF_entra_verao(), 7);
  EXPECT_EQ(fpdr::block().verao_pendente, 1);
}

TEST_F(Settings, TheCooInFileAtTheOpening) {
  struct Case {
    const char* r26;
    const char* file;
  };
  // The file holds the next receipt number without leading zeros: 000123 gives 124, and 999999
  // wraps round to 1.
  for (const Case& c : {Case{"000123", "124"}, Case{"999999", "1"}, Case{"000000", "1"}}) {
    SCOPED_TRACE(c.r26);
    // The opening writes this file only when it is missing, so it is removed before each row.
    std::remove("DRMCOOIN.TXT");
    printer.set_register(26, c.r26);
    ASSERT_EQ(ECFIF_abre(), 0);
    EXPECT_EQ(vorn::testing::read_file(path("DRMCOOIN.TXT")), c.file);
  }
  // No line end, as od shows.
  const auto od = vorn::testing::run_command("od -c " + path("DRMCOOIN.TXT"));
  EXPECT_EQ(od.out, "0000000   1\n0000001\n");
  // An existing file is left as it is.
  ASSERT_TRUE(vorn::testing::write_file(path("DRMCOOIN.TXT"), "777\r\n"));
  printer.clear_journal();
  ASSERT_EQ(ECFIF_abre(), 0);
  EXPECT_EQ(vorn::testing::read_file(path("DRMCOOIN.TXT")), "777\r\n");
  // With the file present there is no number to work out, and register 026 is not read.
  EXPECT_EQ(count_label(frames(), "R200 026"), 0);
  // A folder of that name is only logged.
  std::remove("DRMCOOIN.TXT");
  ASSERT_EQ(::mkdir("DRMCOOIN.TXT", 0700), 0);
  LogRecorder::install(0x01);
  // Trouble with this file must not keep the day from opening, so the result is still 0.
  EXPECT_EQ(ECFIF_abre(), 0);
  EXPECT_TRUE(LogRecorder::starts("access(DRMCOOIN.TXT):errno="));
  ::rmdir("DRMCOOIN.TXT");
  // The day is opened, once.
  EXPECT_TRUE(fpdr::day_opened());
}

TEST_F(Settings, TheOpeningWithAnXReading) {
  *ECFIF_aponta_inicio_dia_com_lx() = 1;
  LogRecorder::install(0x01);
  EXPECT_EQ(ECFIF_abre(), 0);
  // With the option on, the opening prints one X reading, and the check below makes it the last
  // command sent.
  EXPECT_EQ(count_label(frames(), "F235"), 1);
  EXPECT_EQ(frames().back().args, "0");
  EXPECT_TRUE(fpdr::day_opened());
  EXPECT_TRUE(LogRecorder::has("Estado(0;2) dia mudou!"));
  // A refused X: its result, the day not opened.
  fpdr::block().estado_dia = 0;
  printer.force_code(60);
  // The day must stay closed when the reading is refused, so that the next opening tries again.
  EXPECT_EQ(ECFIF_abre(), 16);
  EXPECT_FALSE(fpdr::day_opened());
  *ECFIF_aponta_inicio_dia_com_lx() = 0;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_abre(), 0);
  EXPECT_EQ(count_label(frames(), "F235"), 0);
  EXPECT_TRUE(fpdr::day_opened());
}

TEST_F(Settings, TheDrawer) {
  ASSERT_EQ(ECFIF_abre_gaveta(), 0);
  // Exactly one frame: the drawer is opened without asking for any state beforehand.
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(frames()[0].label, "ESCp/0");
  EXPECT_EQ(frames()[0].args, "000");
}

TEST_F(Settings, TheDayCheck) {
  printer.set_clock("17122026103000");
  struct Case {
    const char* moved;
    const char* status;
    int papel;
    int result;
  };
  // The clock says 17122026, so a last movement on the 16th calls for a Z and gives 16. The date
  // 01012000 is exempt, and a third status digit of 1 lets the older date pass. A fourth digit of
  // 2 gives 11 only with the paper option on, and a date of four digits cannot be read and gives
  // 30.
  const Case cases[] = {
      {"16122026", "000000040", 0, 16}, {"17122026", "000000040", 0, 0},
      {"01012000", "000000040", 0, 0},  {"17122026", "000100040", 0, 11},
      {"17122026", "000200040", 1, 11}, {"17122026", "000200040", 0, 0},
      {"16122026", "001000040", 0, 0},  {"17122026", "003400040", 0, 16},
      {"16122026", "001800040", 0, 0},  {"1612", "000000040", 0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.moved) + " " + c.status);
    printer.set_register(70, c.moved);
    printer.set_status(c.status);
    fpdr::cfg().papel = c.papel;
    EXPECT_EQ(ECFIF_verifica(), c.result);
  }
  // The simulator's own clock: today's date never asks for a Z.
  printer.set_clock("");
  printer.set_status("000000040");
  ASSERT_EQ(FPDARUMA_exec_argum('R', 200, "066"), 0);
  // The answer starts with five characters, the ':' and the register number, and the eight digits
  // of the date follow.
  const std::string today = reply().substr(5, 8);
  printer.set_register(70, today);
  const int r = ECFIF_verifica();
  // At midnight the date may have turned between the two reads.
  if (r != 0) {
    ASSERT_EQ(FPDARUMA_exec_argum('R', 200, "066"), 0);
    EXPECT_NE(reply().substr(5, 8), today);
  }
}

TEST_F(Settings, ThePersistentBlock) {
  ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  EXPECT_EQ(d->tamanho, 2232);
  EXPECT_EQ(d->id, 2);
  EXPECT_EQ(d->dados, &fpdr::block());
  // The changed bit after each change.
  d->flags = 0;
  // A setter marks the block when the value really changes. Repeating the same state leaves the
  // bit clear, which avoids needless saves.
  fpdr::set_day_state(2);
  EXPECT_EQ(d->flags & 1, 1);
  d->flags = 0;
  fpdr::set_day_state(2);
  EXPECT_EQ(d->flags & 1, 0);
  fpdr::set_doc_state(1);
  EXPECT_EQ(d->flags & 1, 1);
  d->flags = 0;
  fpdr::set_verao_pendente(2);
  EXPECT_EQ(d->flags & 1, 1);
  // A restored block of anything at all is read within its fields.
  auto* raw = static_cast<unsigned char*>(d->dados);
  std::memset(raw, 0xEE, 2232);
  // Byte 600 is the queue's count. A value above 30 is read as 30, so loops over the queue stay
  // inside its array.
  raw[600] = 200;
  EXPECT_EQ(fpdr::linked_count(), 30);
  // States the driver does not know read as no document and day not opened, while the document
  // kind below is passed on unchanged.
  EXPECT_EQ(fpdr::doc_state(), 0);
  EXPECT_FALSE(fpdr::day_opened());
  EXPECT_EQ(static_cast<uint32_t>(fpdr::tipo_cnf()), 0xEEEEEEEEu);
  // The readers that look at the block.
  printer.set_register(56, "1");
  printer.set_register(57, "0");
  uint8_t state = 0;
  ASSERT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, 1);
  char text[80];
  ASSERT_EQ(ECFIF_le_info(text, 51), 0);
  // The pointer leads to the driver's own block and not to a copy, so the filler is wiped before
  // anything else uses it.
  std::memset(raw, 0, 2232);
}

TEST_F(Settings, ColumnsAtMost48) {
  for (int cells : {0, 40, 48, 57, 1000, -3}) {
    *FPDARUMA_aponta_colunas_ecf() = cells;
    // The cell is open to the host and may hold anything: -3 is read as 0, and 57 and 1000 as 48.
    // The cell itself is not what this checks.
    EXPECT_EQ(fpdr::colunas(), cells < 0 ? 0 : cells > 48 ? 48 : cells) << cells;
  }
  EXPECT_EQ(*FPDARUMA_aponta_tipo_relger(), 1);
  EXPECT_STREQ(FPDARUMA_aponta_unidade_do_item(), "UND");
}

// The table covers the 128 bytes from 0x80 up, one replacement each, and iconv's own
// transliteration serves as the independent reference.
TEST_F(Settings, TheFoldTableAgainstIconv) {
  const char* table = fpdr::fold_table();
  for (int c = 0x80; c <= 0xFF; ++c) {
    const char entry = table[c - 0x80];
    // A zero entry would end the text at that character.
    ASSERT_NE(entry, '\0');
    // Blank entries have no counterpart to compare, and 0xF9 is checked by itself below because
    // the driver's choice is its own.
    if (entry == ' ' || c == 0xF9) continue;
    char cmd[128];
    // The byte is passed to the shell's printf in octal, so 0x80 is written as \200.
    std::snprintf(cmd, sizeof cmd,
                  "printf '\\%03o' | LC_ALL=C.UTF-8 iconv -f CP850 -t ASCII//TRANSLIT", c);
    EXPECT_EQ(vorn::testing::command_output(cmd), std::string(1, entry)) << std::hex << c;
  }
  EXPECT_EQ(table[0xF9 - 0x80], '"');
  // The driver's folding of a text, through common's routine.
  char text[] =
      "\x80"
      "a\x87\xa4\xf9 ";
  // The text is changed in place, one character for another, which is why it is a writable array.
  // The \x80 has its own literal because the 'a' after it would count as a hex digit.
  vorn::drv::remove_acentos(text, table);
  EXPECT_STREQ(text, "Cacn\" ");
}

}  // namespace drsettings
