// Firmware detection by personality, the firmware tests, the capability
// record, the configuration record, the fabrication record and the owners.
#include "setup_fixture.hpp"

namespace swtest {
namespace identity_tests {

using IdentityCase = SetupCase;

// The version text and the model letter together decide the firmware word: "1.0" is 0x114 on model
// F, 0x115 on G and 0x100 on E. Each row also fixes the queries sent, because detection stops as
// soon as the word is settled.
TEST_F(IdentityCase, DetectionByPersonality) {
  struct Row {
    const char* version;
    char model;
    int result;
    int word;
    unsigned real;
    std::vector<std::string> sent;
    const char* line;
  };
  // 0.2 is settled by the first query, others need the "G" block for the model letter, and 1.0,
  // 1.2 and 1.7 cause a third query.
  const std::vector<std::string> one = {"27 1"}, two = {"27 1", "27 G"},
                                 three = {"27 1", "27 G", "27 1"};
  // The real version keeps what the printer said while the word is normalised: 1.1 and 2.1 are
  // stored as 0x101 and 0x201 but both become 0x110. Letters count on from 9, so 1.A is 0x10A and
  // 1.X is 0x100 + 33 = 0x121. An unknown version gives 39 and leaves the word 0, though the real
  // version is still recorded.
  const Row rows[] = {
      {"0.2", 'A', 0, 0x0020, 0x20, one, "Tratando v0.2."},
      {"0.3", 'D', 0, 0x0030, 0x30, two, "Tratando v0.3."},
      {"1.1", 'C', 0, 0x0110, 0x101, two, "Tratando v1.10."},
      {"2.1", 'C', 0, 0x0110, 0x201, two, "Tratando v1.10."},
      {"1.5", 'E', 0, 0x010A, 0x105, two, "Vers1.5 do firmware fiscal."},
      {"1.6", 'E', 0, 0x010A, 0x106, two, "Vers1.6 do firmware fiscal."},
      {"1.A", 'E', 0, 0x010A, 0x10A, two, "Tratando v1.a."},
      {"1.0", 'F', 0, 0x0114, 0x100, three, "Tratando v1.14."},
      {"1.2", 'F', 0, 0x0114, 0x102, three, "Tratando v1.14."},
      {"1.7", 'F', 0, 0x0114, 0x107, three, "Tratando v1.14."},
      {"1.0", 'G', 0, 0x0115, 0x100, three, "Tratando v1.15."},
      {"1.2", 'J', 0, 0x0115, 0x102, three, "Tratando v1.15."},
      {"1.7", 'L', 0, 0x0115, 0x107, three, "Tratando v1.15."},
      {"1.0", 'E', 0, 0x0100, 0x100, three, "Tratando v1.0."},
      {"1.2", 'E', 0, 0x0100, 0x102, three, "Tratando v1.0."},
      {"3.1", 'H', 39, 0, 0x301, two, "Vers3.1 desconhecida."},
      {"1.X", 'H', 39, 0, 0x121, two, "Vers1.X desconhecida."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.version) + " " + r.model);
    personality(r.version, r.model);
    *ECFIF_aponta_versao_firmware() = 0;
    clear_journal();
    LogRecorder::lines.clear();
    EXPECT_EQ(ECFIF_apenas_versao(), r.result);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), r.word);
    EXPECT_EQ(*ECFSW_aponta_versao_real(), r.real);
    EXPECT_EQ(sent(), r.sent);
    EXPECT_TRUE(LogRecorder::has(r.line)) << LogRecorder::all();
    // Failed rows leave no version to reuse, so the check of the second call is skipped for them.
    if (r.result != 0) continue;
    // Known now: a second call asks nothing.
    clear_journal();
    EXPECT_EQ(ECFIF_versao(), 0);
    EXPECT_TRUE(printer.frames().empty());
    // The answer is made from the known version without asking the printer: 24 bytes, the firmware
    // word first with its high byte in front.
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 24);
    EXPECT_EQ(ECFIF_aponta_retornado()[0], r.word >> 8);
    EXPECT_EQ(ECFIF_aponta_retornado()[1], r.word & 0xFF);
  }
  // A block 27 "G" does not know.
  *ECFIF_aponta_versao_firmware() = 0;
  // The 'X' after "+0000" stands where the block's type is read, and the log shows it as 0x58.
  printer.set_answer_for(27, "G", "+0000X" + std::string(40, '0'));
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_apenas_versao(), 39);
  EXPECT_TRUE(LogRecorder::has("Versao nao pode ser verificada (tipo=0x58)."));
  EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
}

// The exact tests compare the firmware word, the others order it: 0x10A is below 0x110, and 0x115
// is at or above 0x114.
TEST_F(IdentityCase, FirmwareTests) {
  struct Row {
    const char* version;
    char model;
    int eh[6];  // 0.2, 0.3, 1.A, 1.10, 1.14, 1.15
    int abaixo_110, a_partir_114, arredonda;
  };
  // The last two rows share the word 0x100 but differ in rounding, so rounding can't be decided
  // from the word alone.
  const Row rows[] = {
      {"0.2", 'A', {1, 0, 0, 0, 0, 0}, 1, 0, 1},
      {"0.3", 'A', {0, 1, 0, 0, 0, 0}, 1, 0, 1},
      {"1.5", 'E', {0, 0, 1, 0, 0, 0}, 1, 0, 1},
      {"1.1", 'E', {0, 0, 0, 1, 0, 0}, 0, 0, 0},
      {"1.0", 'F', {0, 0, 0, 0, 1, 0}, 0, 1, 0},
      {"1.7", 'H', {0, 0, 0, 0, 0, 1}, 0, 1, 0},
      // 0x100: none of the equalities, below 1.10; 1.2 rounds not.
      {"1.0", 'E', {0, 0, 0, 0, 0, 0}, 1, 0, 1},
      {"1.2", 'E', {0, 0, 0, 0, 0, 0}, 1, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.version) + " " + r.model);
    personality(r.version, r.model);
    // Clearing the record makes the first test below ask the printer; otherwise the previous row's
    // firmware would answer.
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    const int eh[6] = {ECFSW_eh_versao_0_2(),  ECFSW_eh_versao_0_3(),  ECFSW_eh_versao_1_A(),
                       ECFSW_eh_versao_1_10(), ECFSW_eh_versao_1_14(), ECFSW_eh_versao_1_15()};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(eh[i], r.eh[i]) << i;
    EXPECT_EQ(ECFSW_versao_1_0(), r.abaixo_110);
    EXPECT_EQ(ECFSW_versao_a_partir_de(0x114), r.a_partir_114);
    EXPECT_EQ(ECFIF_pode_arredondar(), r.arredonda);
    // Unsigned 16-bit order: 0xFFFF is above every firmware.
    EXPECT_EQ(ECFSW_versao_a_partir_de(-1), 0);
    EXPECT_EQ(ECFSW_versao_a_partir_de(0), 1);
  }
  // Asked once: the tests then send nothing.
  clear_journal();
  EXPECT_EQ(ECFSW_eh_versao_1_15(), 0);
  EXPECT_TRUE(printer.frames().empty());

  // A configuration that cannot be read: every test 0, below 1.10 1.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  printer.set_answer_for(27, "1", "-0000E-COMANDO       ");
  for (auto f : {ECFSW_eh_versao_0_2, ECFSW_eh_versao_0_3, ECFSW_eh_versao_1_A,
                 ECFSW_eh_versao_1_10, ECFSW_eh_versao_1_14, ECFSW_eh_versao_1_15}) {
    EXPECT_EQ(f(), 0);
  }
  // Zero as the limit is met by every known firmware, as the loop above shows, so a 0 here means
  // that nothing could be read. The test for below 1.10 takes the opposite default.
  EXPECT_EQ(ECFSW_versao_a_partir_de(0), 0);
  EXPECT_EQ(ECFSW_versao_1_0(), 1);
}

// Needs no printer: the record is computed from its arguments alone. All 7 firmwares, 12 models
// and 2 flag values are combined, giving 168 records compared byte by byte.
TEST(IdentityRecord, CapabilitiesByModelFirmwareAndFlags) {
  // Per model: columns, model flags, byte 10, byte 16, CMC-7.
  struct Model {
    char model;
    int cols, flags8, b10, b16, cmc7;
  };
  const Model models[] = {
      {'A', 40, 2, 0, 10, 0}, {'B', 40, 2, 0, 10, 0}, {'C', 40, 3, 0, 10, 0},
      {'D', 40, 2, 0, 10, 0}, {'E', 40, 3, 0, 10, 0}, {'F', 40, 3, 0, 10, 0},
      {'G', 40, 3, 1, 20, 1}, {'H', 48, 0, 1, 20, 0}, {'I', 48, 0, 1, 20, 0},
      {'J', 48, 0, 1, 20, 0}, {'K', 48, 3, 1, 20, 1}, {'L', 48, 3, 1, 20, 1},
  };
  // Per firmware: byte 15 and the lines of byte 19.
  struct Firmware {
    unsigned word;
    int b15, b19;
  };
  const Firmware firmwares[] = {
      {0x20, 30, 40},  {0x30, 30, 40},  {0x110, 50, 20}, {0x114, 50, 20},
      {0x115, 50, 65}, {0x10A, 50, 15}, {0x100, 50, 15},
  };
  for (const Firmware& f : firmwares) {
    for (const Model& m : models) {
      // The tables describe the record without the flag; 0x40 changes two bytes of it.
      for (uint32_t flags : {0u, 0x40u}) {
        SCOPED_TRACE(testing::Message() << std::hex << f.word << " " << m.model << " " << flags);
        unsigned char r[24];
        fpsw::registro_capacidades(f.word, m.model, flags, r);
        // With the flag set, the column count becomes 0 and bit 0 of byte 8 is added: model A goes
        // from 2 to 3, model H from 0 to 1.
        const bool cheque = flags != 0;
        const int expected[24] = {static_cast<int>(f.word >> 8),
                                  static_cast<int>(f.word & 0xFF),
                                  'G',
                                  cheque ? 0 : m.cols,
                                  4,
                                  1,
                                  45,
                                  2,
                                  m.flags8 | (cheque ? 1 : 0),
                                  0,
                                  m.b10,
                                  0,
                                  0,
                                  5,
                                  2,
                                  f.b15,
                                  m.b16,
                                  3,
                                  1,
                                  f.b19,
                                  10,
                                  5,
                                  m.cmc7,
                                  0};
        for (int i = 0; i < 24; ++i) EXPECT_EQ(r[i], expected[i]) << "byte " << i;
      }
    }
  }
}

// Walks the 100 bytes of the record in order: firmware word at 0, capabilities at 2, fabrication
// at 26, ECF number at 44, state at 46, date at 47, COO at 50, brand at 53 and model at 74. A
// change of layout must move every offset after it.
TEST_F(IdentityCase, ConfigurationRecord) {
  personality("1.7", 'K');
  sim::Identity id = printer.identity();
  id.ecf_number = 7;
  id.serial = "SW-1234.5678";
  printer.set_identity(id);
  // Numbers are stored two decimal digits to a byte: COO 1233 becomes 00 12 33 and the date
  // "181226" becomes 18 12 26.
  fiscal([](sim::Fiscal& f) {
    f.date = "181226";
    f.coo = 1233;
    f.crz = 12;
    f.cro = 3;
    f.day = 'F';
    f.closed = 'C';
  });
  clear_journal();
  ASSERT_EQ(ECFIF_pega_configuracao(), 0);
  // Read as raw bytes on purpose, so that the positions themselves are checked and not just the
  // named fields.
  const auto* b = reinterpret_cast<const unsigned char*>(ECFIF_aponta_cfg());
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x15);
  unsigned char caps[24];
  fpsw::registro_capacidades(0x115, 'K', 0, caps);
  // 2 + 24 = 26, where the fabrication record begins; its 18 bytes end at 44.
  EXPECT_EQ(std::memcmp(b + 2, caps, 24), 0);
  // Fabrication: serial digits, CRO, CRZ, four free owner slots, fixed bytes.
  const unsigned char fab[18] = {0x12, 0x34, 0x56, 0x78, 0x00, 0x03, 0x00, 0x12, 0x00,
                                 0x04, 0x00, 0x05, 0,    0,    0,    0,    0x20, 0x45};
  EXPECT_EQ(std::memcmp(b + 26, fab, 18), 0);
  EXPECT_EQ(b[44], 0x00);
  EXPECT_EQ(b[45], 0x07);
  EXPECT_EQ(b[46], ECFIF_ESTADO_LIVRE);
  EXPECT_EQ(b[47], 0x18);
  EXPECT_EQ(b[48], 0x12);
  EXPECT_EQ(b[49], 0x26);
  EXPECT_EQ(b[50], 0x00);
  EXPECT_EQ(b[51], 0x12);
  EXPECT_EQ(b[52], 0x33);
  // The brand is padded with blanks to 20 characters and followed by a zero byte; the model has
  // the same form.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 53), 20), "SWEDA" + std::string(15, ' '));
  EXPECT_EQ(b[73], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 74), 20), "K" + std::string(19, ' '));
  EXPECT_EQ(b[94], 0);
  for (int i = 95; i < 100; ++i) EXPECT_EQ(b[i], 0) << i;
  const std::string pad(15, ' '), model_pad(19, ' ');
  EXPECT_TRUE(LogRecorder::has("le_configuracao():v01 SWEDA" + pad + " K" + model_pad +
                               " 0007 181226 COO=001233 e2."))
      << LogRecorder::all();
  const auto s = sent();
  const auto options = std::find(s.begin(), s.end(), "50 NSSN");
  // Must hold before the next check, which steps back from the found position to see that "27 3"
  // came directly before the options.
  ASSERT_NE(options, s.end());
  EXPECT_EQ(*(options - 1), "27 3");
  EXPECT_TRUE(coo_file_exists());

  // Cached: nothing is sent.
  clear_journal();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_TRUE(printer.frames().empty());
}

// The option string varies with the firmware, and so does the source of the brand. The printer is
// called "ACME!" in every row, but 0.x is never asked for it and gets the fixed "SWEDA".
TEST_F(IdentityCase, OptionsAndBrandByFirmware) {
  struct Row {
    const char* version;
    char model;
    const char* options;
    bool asks_brand;
  };
  const Row rows[] = {{"0.2", 'A', "50 NS", false},
                      {"0.3", 'A', "50 NSS", false},
                      {"1.0", 'F', "50 NSSNS", true},
                      {"1.1", 'A', "50 NSSN", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    personality(r.version, r.model);
    sim::Identity id = printer.identity();
    id.brand = "ACME!";
    printer.set_identity(id);
    // A record already filled would be answered from memory and no option command would be seen.
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    clear_journal();
    ASSERT_EQ(ECFIF_pega_configuracao(), 0);
    const auto s = sent();
    EXPECT_EQ(std::count(s.begin(), s.end(), r.options), 1);
    // 1.x: 27 "3" for the serial digits and again for the brand.
    EXPECT_EQ(std::count(s.begin(), s.end(), "27 3"), r.asks_brand ? 2 : 0);
    EXPECT_EQ(std::string(ECFIF_aponta_cfg()->marca, 5), r.asks_brand ? "ACME!" : "SWEDA");
  }
}

// After a failed read just four bytes are set, 5 to 8 with 40, 6, 1 and 45, and everything else is
// 0. Such a record mustn't count as read, so the next call asks the printer again.
TEST_F(IdentityCase, FailedReadLeavesTheMarkers) {
  printer.set_answer_for(27, "1", "-0000E-COMANDO       ");
  EXPECT_EQ(ECFIF_pega_configuracao(), 1);
  const auto* b = reinterpret_cast<const unsigned char*>(ECFIF_aponta_cfg());
  for (int i = 0; i < 100; ++i) {
    const int expected = i == 5 ? 40 : i == 6 ? 6 : i == 7 ? 1 : i == 8 ? 45 : 0;
    EXPECT_EQ(b[i], expected) << i;
  }
  EXPECT_TRUE(LogRecorder::has("pega_configuracao()=1"));
  // The next call reads again.
  printer.set_answer_for(27, "1", "");
  clear_journal();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_FALSE(printer.frames().empty());

  // A field past the end of its answer: 38, nothing filled from it.
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  *ECFIF_aponta_versao_firmware() = 0;
  // The answer is accepted as a reply but ends inside the text "SWE", so the failure comes from
  // the missing field and not from a refusal.
  printer.set_answer_for(27, "3", "+0000SWE");
  EXPECT_EQ(ECFIF_pega_configuracao(), ECFSW_R_FORMA_RESPOSTA);
}

// The automatic reading has to be sent while the firmware is still unknown. If choosing its form
// started another detection, more "27 1" queries would appear; the list allows just the original,
// its three repeats and the readings between them.
TEST_F(IdentityCase, XDemandDuringDetectionEndsWithoutANestedRead) {
  printer.demand_x(10);
  EXPECT_EQ(ECFIF_pega_configuracao(), 47);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"27 1", "13 N", "27 1", "13 N", "27 1", "13 N", "27 1"}));
  // Ten demands were set and fewer were used, so the rest are cancelled.
  printer.demand_x(0);
}

// The 18 bytes are the serial in four, CRO, CRZ, the number of free owner slots and fixed values.
// Free slots are five less the owners found: 2 owners leave 3, 5 leave 0, none leaves 5.
TEST_F(IdentityCase, FabricationByFirmware) {
  struct Row {
    const char* version;
    char model;
    std::string serial;
    int owners;
    std::vector<std::string> sent;
    unsigned char record[18];
  };
  const Row rows[] = {
      {"1.7",
       'H',
       "0001A2B3C4",
       2,
       {"29 H", "29 I", "29 J", "27 1", "27 3", "27 G"},
       {0x01, 0xA2, 0xB3, 0xC4, 0x00, 0x03, 0x00, 0x12, 0x00, 0x03, 0x00, 0x05, 0, 0, 0, 0, 0x20,
        0x45}},
      {"0.3",
       'A',
       "98765432",
       5,
       {"29 A", "29 A", "29 B", "29 B", "29 C", "27 1", "27 2", "27 9"},
       {0x98, 0x76, 0x54, 0x32, 0x00, 0x03, 0x00, 0x12, 0x00, 0x00, 0x00, 0x05, 0, 0, 0, 0, 0x20,
        0x45}},
      // 0.2 has no CRO; a short serial leaves zeros in front.
      {"0.2",
       'A',
       "x12z3",
       0,
       {"29 A", "27 1", "27 2"},
       {0x00, 0x00, 0x01, 0x23, 0x00, 0x00, 0x00, 0x12, 0x00, 0x05, 0x00, 0x05, 0, 0, 0, 0, 0x20,
        0x45}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    personality(r.version, r.model);
    sim::Identity id = printer.identity();
    id.serial = r.serial;
    printer.set_identity(id);
    fiscal([&](sim::Fiscal& f) {
      f.owners.clear();
      for (int i = 0; i < r.owners; ++i) {
        f.owners.push_back({"11.111.111/0001-1" + std::to_string(i), "IE" + std::to_string(i),
                            "0" + std::to_string(i + 1) + "0126", "1000"});
      }
    });
    configured();
    EXPECT_EQ(ECFIF_le_fabricacao(), 0);
    EXPECT_EQ(sent(), r.sent);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 18);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(ECFIF_aponta_retornado()[i], r.record[i]) << i;
  }
  EXPECT_TRUE(LogRecorder::has(
      "le_fabricacao():CGC=v0005,t0005 CRZ_t=2045 CRO=0000 CRZ=0012 FAB=00000123."))
      << LogRecorder::all();

  // A refused 27 "1": operation 7, and the repeat reads the record again.
  printer.set_answer_for(27, "1", "-0000E-COMANDO       ");
  // The last row left firmware 0.2 in place. The refusal records the operation, and ECFIF_repete
  // then runs the whole read again, starting at "29 A", instead of resending the refused frame.
  EXPECT_EQ(ECFIF_le_fabricacao(), 1);
  EXPECT_EQ(fpsw::cells().operacao, 7);
  printer.set_answer_for(27, "1", "");
  clear_journal();
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(sent(), (std::vector<std::string>{"29 A", "27 1", "27 2"}));
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 18);
}

// Both families of firmware must yield the same record from differently arranged answers.
TEST_F(IdentityCase, OwnersByFirmware) {
  const std::vector<sim::Owner> owners = {
      {"11.111.111/0001-11", "111.111.111.111", "010120", "0800"},
      {"22.222.222/0001-22", "222", "020220", "0900"},
      {"33.333.333/0001-33", "333", "030320", "1000"},
      {"44.444.444/0001-44", "444", "040420", "1100"},
      {"55.555.555/0001-55", "555", "050520", "1200"},
  };
  // The layout is 22 + 21 + 16 + 6 + 4 = 69 characters: CNPJ and IE padded with blanks, sixteen
  // zeros, date and time.
  const auto record = [](const sim::Owner& o, bool old) {
    std::string r =
        o.cnpj + std::string(22 - o.cnpj.size(), ' ') + o.ie + std::string(21 - o.ie.size(), ' ');
    r += std::string(16, '0') + o.date + o.time;
    (void)old;
    return r;
  };
  for (const char* version : {"1.7", "0.3", "0.2"}) {
    SCOPED_TRACE(version);
    personality(version, 'H');
    fiscal([&](sim::Fiscal& f) { f.owners = owners; });
    configured();
    const bool old = version[0] == '0';
    for (int n = 0; n < 5; ++n) {
      // One byte larger than the record and filled with '#', so that a write past 69, such as a
      // closing zero, is noticed.
      char buffer[70];
      std::memset(buffer, '#', sizeof buffer);
      clear_journal();
      ASSERT_EQ(ECFSW_le_proprietario(n, buffer), 0) << n;
      EXPECT_EQ(std::string(buffer, 69), record(owners[static_cast<std::size_t>(n)], old)) << n;
      EXPECT_EQ(buffer[69], '#');
      // On 0.x one letter covers two owners, so n = 3 is asked as 'B'; on 1.7 each has its own, so
      // n = 3 is 'K'.
      const std::string letter(1,
                               old ? static_cast<char>('A' + n / 2) : static_cast<char>('H' + n));
      EXPECT_EQ(sent(), std::vector<std::string>{"29 " + letter});
    }
    char buffer[69];
    // Valid indexes run from 0 to 4; the values on either side give 19.
    EXPECT_EQ(ECFSW_le_proprietario(5, buffer), 19);
    EXPECT_EQ(ECFSW_le_proprietario(-1, buffer), 19);
  }
  // An answer too short for the record: 38, the buffer untouched.
  personality("1.7", 'H');
  configured();
  // "+0" and 60 blanks make 62 characters. The length has to be checked before copying, as the
  // caller's buffer must keep its contents on failure.
  printer.set_answer_for(29, "H", "+0" + std::string(60, ' '));
  char buffer[69];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(ECFSW_le_proprietario(0, buffer), ECFSW_R_FORMA_RESPOSTA);
  EXPECT_EQ(buffer[0], '#');
}

}  // namespace identity_tests
}  // namespace swtest
