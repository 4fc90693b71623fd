// The cells and the ECFARQ_ calls, the version texts, memory and clock
// reads, and the configuration record over every personality.
#include <sys/stat.h>

#include <cstring>

#include "fixture.hpp"
#include "vorn/sim/dev/clock.hpp"

namespace vmtest {
namespace {

namespace cdev = vorn::sim::dev;

using Config = VelmoraCase;

TEST_F(Config, CellsAndDescriptor) {
  EXPECT_EQ(*ECFIF_aponta_redir_local(), 0);
  EXPECT_EQ(*ECFIF_aponta_redir_ativo1(), 0);
  EXPECT_EQ(*ECFIF_aponta_redir_ativo2(), 1);
  EXPECT_EQ(*ECFIF_aponta_argum_x30(), 'A');
  EXPECT_EQ(*ECFIF_aponta_id_protocolo(), 0);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 0);
  EXPECT_EQ(*ECFARQ_aponta_retardo_inexist(), 0);
  const ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  EXPECT_EQ(d->dados, nullptr);
  EXPECT_EQ(d->tamanho, 0);
  EXPECT_EQ(d->id, 2);
  EXPECT_EQ(d->flags, 0);
  EXPECT_STREQ(ECFIF_versao_da_biblioteca(), "ECFVR 1.13.15");
  // Compares addresses, not text: the call must hand out the exported data item itself.
  EXPECT_EQ(ECFIF_versao_da_biblioteca(), _ECFIF_texto_id_versao);
  EXPECT_EQ(ECFIF_envelope_suportado(), 1);
  *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_9600;
  // The speed was set to 9600 first, so an argument wrongly taken up would show as 19200 below.
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"), 0);
  EXPECT_EQ(ECFIF_tratou_argumento("FPVELMORA_X=1"), 0);
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), SERIALPORT_VELOC_9600);
  // The last command's byte.
  EXPECT_EQ(ECFIF_exec(0x35), 0);
  EXPECT_EQ(*ECFIF_aponta_ultimo_comando(), 0x35);
}

TEST_F(Config, FilesAndPauses) {
  ASSERT_TRUE(vorn::testing::write_file(path("A.TXT"), "x"));
  ASSERT_EQ(::mkdir(path("PASTA").c_str(), 0700), 0);
  const struct {
    std::string name;
    int exists;
  } rows[] = {{path("A.TXT"), 1},
              {path("PASTA"), 1},
              {path("NADA.TXT"), 0},
              {path("A.TXT") + "/B", 0},
              {"", 0}};
  for (const auto& r : rows) EXPECT_EQ(ECFARQ_arquivo_existe(r.name.c_str()), r.exists) << r.name;
  EXPECT_EQ(ECFARQ_arquivo_existe(nullptr), 0);
  // The hook is a plain function pointer, so its lambda can capture nothing and counts in a
  // static; the reset keeps a repeated run of the test correct.
  static int hooks = 0;
  hooks = 0;
  *FPCOMMON_aponta_pfunc_escalador() = [] { ++hooks; };
  // On the virtual clock the elapsed time can be compared exactly: 5 pauses must take 5 ms, and 0
  // or -3 none at all.
  vt::VirtualClock clock;
  const struct {
    int n;
    int64_t ms;
  } pauses[] = {{5, 5}, {0, 0}, {-3, 0}};
  for (const auto& p : pauses) {
    const int64_t start = vorn::plat::time::mono_ms();
    ECFARQ_executa_retardo(p.n);
    EXPECT_EQ(vorn::plat::time::mono_ms() - start, p.ms) << p.n;
  }
  // The pauses must not call the host's hook.
  EXPECT_EQ(hooks, 0);
}

TEST_F(Config, MemoryAndClockReads) {
  // Negative fields send nothing; large ones keep their last digits.
  EXPECT_EQ(ECFIF_le_dados(-1, 2), 2);
  EXPECT_EQ(ECFIF_le_dados(1, -2), 2);
  EXPECT_EQ(ECFIF_configura_avulso(1, 0, -1, 0), 2);
  EXPECT_EQ(ECFIF_configura_avulso(-1, 0, 0, 0), 2);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(ECFIF_le_dados(12345, 102), 0);
  EXPECT_EQ(ECFIF_configura_avulso(11, 12345, 2, 3), 0);
  EXPECT_EQ(ECFIF_le_dados(1, 2), 0);
  EXPECT_EQ(reply(), printer.memory(1, 2));
  const auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  // Four digits of address, then two of count: 12345 keeps "2345" and 102 keeps "02".
  EXPECT_EQ(f[0].data, "234502");
  EXPECT_EQ(f[1].command, 0x60);
  // The fields go out in the order b, c, d, a: "2345", "0002", "0003", then the last digit of 11.
  EXPECT_EQ(f[1].data, "2345000200031");
  // The clock: 8 bytes, or 30 for the 6-byte form; null asks nothing.
  EXPECT_EQ(ECFIF_le_datalida(nullptr), 2);
  ECFIF_datalida d;
  // The 0x55 fill shows which bytes the call wrote; the short form further down must leave it in
  // place.
  std::memset(&d, 0x55, sizeof d);
  EXPECT_EQ(ECFIF_le_datalida(&d), 0);
  const std::string c = printer.clock_block();
  ASSERT_EQ(c.size(), 8u);
  // The same instant, a second or two apart (a day may turn between them).
  auto seconds = [](const uint8_t* b) {
    // The clock bytes are packed decimal, one digit in each half: 0x59 is 5 * 10 + 9 = 59. The
    // year takes two bytes, so 0x20 0x24 is 2024.
    auto v = [](uint8_t x) { return (x >> 4) * 10 + (x & 15); };
    const int64_t days = cdev::civil_days(v(b[2]) * 100 + v(b[3]), v(b[1]), v(b[0]));
    return days * 86400 + v(b[4]) * 3600 + v(b[5]) * 60 + v(b[6]);
  };
  const int64_t apart =
      seconds(reinterpret_cast<const uint8_t*>(c.data())) - seconds(reinterpret_cast<uint8_t*>(&d));
  // The printer's block was fetched after the driver's read, so the difference can't be negative.
  EXPECT_GE(apart, 0);
  EXPECT_LE(apart, 2);
  EXPECT_EQ(d.verao, 0);
  sim::Model m = printer.model();
  m.clock_short = true;
  printer.set_model(m);
  std::memset(&d, 0x55, sizeof d);
  EXPECT_EQ(ECFIF_le_datalida(&d), 30);
  EXPECT_EQ(d.dia, 0x55);
  // Three frames from the calls above and one for each clock read; the null call added none.
  EXPECT_EQ(frames().size(), 5u);
}

// One printer set-up and what the configuration read must give for it. The byte fields are the
// values expected at those offsets of the 100-byte record, and page_queries is the number of 0x60
// commands sent.
struct Personality {
  const char* firmware;
  int type;
  uint8_t features8, features23;
  bool page_one_byte;
  int result;
  int byte6, b20, b21, b22, b23;
  int page_queries;
};

// The record typed from the printer's blocks and the firmware's addresses.
std::string expected_record(const sim::Printer& p, const Personality& row) {
  const sim::Personality* per = sim::personality(row.firmware);
  // Starts as zeros, so each byte not filled below is also expected to be zero, such as 73 and 94
  // between the brand texts and what follows them.
  std::string r(100, '\0');
  r[0] = static_cast<char>(per->word >> 8);
  r[1] = static_cast<char>(per->word & 0xFF);
  r.replace(2, 24, p.version_block());
  // Bytes 6 and 20 to 23 lie inside the version block just copied to 2 to 25, so these values must
  // be set after it.
  r[6] = static_cast<char>(row.byte6);
  r[20] = static_cast<char>(row.b20);
  r[21] = static_cast<char>(row.b21);
  r[22] = static_cast<char>(row.b22);
  r[23] = static_cast<char>(row.b23);
  r.replace(26, 18, p.fabrication_block());
  // The six counters overwrite bytes 30 to 41, inside the fabrication block at 26 to 43, so they
  // too must come after it. The addresses are in record order, not ascending: 579 fills 30 and 31,
  // 233 fills 32 and 33.
  if (per->two_byte_counters) {
    const int at[] = {579, 233, 571, 573, 575, 577};
    for (int i = 0; i < 6; ++i)
      r.replace(static_cast<std::size_t>(30 + 2 * i), 2, p.memory(at[i], 2));
  }
  r.replace(44, 2, p.memory(1, 2));
  r.replace(46, 7, p.memory(per->state_address, 7));
  if (per->brand_address) {
    r.replace(53, 20, p.memory(per->brand_address, 20));
    r.replace(74, 20, p.memory(per->brand_address + 20, 20));
  }
  // Byte 95 marks that the four bytes after it are present; they end the record at byte 99.
  if (per->block_1172) {
    r[95] = 1;
    r.replace(96, 4, p.memory(1172, 4));
  }
  return r;
}

TEST_F(Config, RecordOverThePersonalities) {
  const Personality rows[] = {
      {"1.20", 6, 0, 0, false, 0, 9, 1, 0, 10, 0, 0},
      {"1.40", 6, 2, 0, true, 30, 8, 1, 0, 0, 0, 5},
      {"1.40", 6, 2, 0, false, 0, 8, 24, 48, 10, 0, 1},
      {"1.50", 6, 0, 0, false, 0, 8, 1, 0, 10, 4, 0},
      {"1.60", 6, 0, 0, false, 0, 9, 1, 0, 10, 4, 0},
      {"1.61", 7, 0, 0, false, 0, 9, 1, 0, 10, 4, 0},
      {"1.70", 6, 2, 0, false, 0, 8, 24, 48, 10, 4, 1},
      {"2.00", 6, 0, 0, false, 0, 7, 1, 0, 10, 4, 0},
      {"2.00", 6, 2, 0, false, 0, 7, 1, 48, 10, 4, 0},
      {"2.00", 7, 2, 0, false, 0, 9, 1, 33, 10, 4, 0},
      {"3.00", 6, 2, 0, false, 0, 7, 0, 0, 0, 0, 0},
      {"3.00", 7, 0, 0, false, 0, 9, 0, 0, 0, 0, 0},
      {"3.50", 6, 0, 0, false, 0, 8, 0, 0, 0, 0, 0},
      {"4.00", 6, 0, 1, false, 0, 8, 0, 0, 0, 0, 0},
      {"4.10", 7, 0, 0, false, 0, 8, 0, 0, 0, 0, 0},
  };
  for (const auto& row : rows) {
    const std::string name = std::string(row.firmware) + " type " + std::to_string(row.type);
    sim::Model m;
    m.firmware = row.firmware;
    m.type = row.type;
    m.features8 = row.features8;
    m.features23 = row.features23;
    m.page_one_byte = row.page_one_byte;
    printer.set_model(m);
    printer.clear_journal();
    *ECFIF_aponta_usando_8_bits() = 0;
    *ECFIF_aponta_sem_converter_brascii() = 0;
    ECFIF_cfg cfg;
    // A non-zero fill, so that a byte the driver fails to clear differs from the zero expected
    // there.
    std::memset(&cfg, 0x77, sizeof cfg);
    EXPECT_EQ(ECFIF_le_configuracao(&cfg), row.result) << name;
    int pages = 0;
    for (const auto& f : frames()) pages += f.command == 0x60;
    EXPECT_EQ(pages, row.page_queries) << name;
    // A row that fails is checked only for its result and its page queries, since no full record
    // is expected from it.
    if (row.result != 0) continue;
    const std::string want = expected_record(printer, row);
    const std::string got(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(static_cast<unsigned char>(got[i]), static_cast<unsigned char>(want[i]))
          << name << " byte " << i;
    }
    const sim::Personality* per = sim::personality(row.firmware);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), per->word) << name;
    // The read itself switches the 8-bit cell on from firmware word 0x0350, which is why both
    // cells are put back to 0 before each row.
    EXPECT_EQ(*ECFIF_aponta_usando_8_bits(), per->word >= 0x0350 ? 1 : 0) << name;
    EXPECT_EQ(*ECFIF_aponta_sem_converter_brascii(), row.features23 & 1) << name;
  }
  // From 3.50 on, 203 data characters pass.
  const std::string data(203, 'q');
  // This relies on the last row, firmware 4.10, having left the 8-bit cell at 1; with 0 the limit
  // would be 75 and the result 32.
  EXPECT_EQ(ECFIF_exec_argum(0x41, data.c_str()), 0);
}

TEST_F(Config, FailuresAndTheSharedRecord) {
  sim::Model m;
  m.firmware = "1.50";
  printer.set_model(m);
  // A memory read failing midway: what was read so far stays.
  printer.queue_fault(cdev::device_fault(sim::kCode, {9, 0x50}), 100);
  ECFIF_cfg cfg;
  EXPECT_EQ(ECFIF_le_configuracao(&cfg), 9);
  const auto* b = reinterpret_cast<const uint8_t*>(&cfg);
  // Firmware "1.50" is the word 0x0150, high byte first.
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x50);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 26), 18), printer.fabrication_block());
  // cfg was not initialised here, so zeros from byte 44 on show that the driver clears the record
  // before it reads.
  for (int i = 44; i < 100; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
  printer.clear_faults();
  // A silent printer: the shared record keeps the fallback bytes.
  {
    vt::VirtualClock clock;
    printer.queue_fault(cdev::fault(cdev::FaultKind::kSilence));
    // The fill must be gone afterwards. versao[0] is zeroed so that the call asks the printer
    // instead of keeping the record it finds.
    std::memset(ECFIF_aponta_cfg(), 0x33, sizeof(ECFIF_cfg));
    ECFIF_aponta_cfg()->descritor.versao[0] = 0;
    EXPECT_EQ(ECFIF_pega_configuracao(), 37);
  }
  const auto* s = reinterpret_cast<const uint8_t*>(ECFIF_aponta_cfg());
  for (int i = 0; i < 100; ++i) {
    // The record after a failure: 45, 6, 1 and 45 in bytes 5 to 8 and zeros elsewhere, with
    // nothing left of the 0x33 fill.
    const int want = i == 5 ? 45 : i == 6 ? 6 : i == 7 ? 1 : i == 8 ? 45 : 0;
    EXPECT_EQ(s[i], want) << i;
  }
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_EQ(s[2], 0x01);
  // Once a read has succeeded the shared record is kept: the second call returns 0 without sending
  // a frame.
  const std::size_t sent = frames().size();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_EQ(frames().size(), sent);
}

// After the first exchanges nothing more is allocated.
TEST_F(Config, CommandsAllocateNothing) {
  // The first exchanges set the port up and may allocate, so they run before the count starts.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ECFIF_exec(0x35), 0);
  vt::fail_allocation(0);
  // With 80 sequence numbers, 10000 commands go round the sequence 125 times, so its wrap is
  // covered as well.
  for (int i = 0; i < 10000; ++i) {
    if (ECFIF_exec_argum(0x41, "abc") != 0) FAIL() << i;
  }
  EXPECT_EQ(vt::allocation_count(), 0);
}

}  // namespace
}  // namespace vmtest
