// The model detection and capability block, the status reads, the
// information reads and the next-document-number file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "fixture.hpp"
#include "vorn/fpdarumadll.h"

using ddtest::DarumaCase;
using ddtest::Hooks;
using ddtest::LogRecorder;

namespace modeltest {

const struct {
  const char* name;
  int type;
  uint8_t flags;
} kRows[] = {{"FS2100T", 1, 3}, {"FS600", 2, 0},   {"FS600 USB", 3, 0}, {"FS700 L", 4, 0},
             {"FS700 M", 5, 0}, {"FS700 H", 6, 0}, {"MACH 1", 7, 0},    {"MACH 2", 8, 0},
             {"MACH 3", 9, 0},  {"FS800i", 10, 0}};

TEST_F(DarumaCase, EveryModelRowGivesItsTypeColumnsBlockAndZSettings) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    // The version is found once per process; the state and the firmware word must both be cleared
    // for the next row to be detected afresh.
    fpdd::reset_process_state();
    *ECFIF_aponta_versao_firmware() = 0;
    fw().set("model", std::string(row.name) + "   ");  // trailing blanks match
    fw().set("firmware", "010300");
    fw().clear_journal();
    ASSERT_EQ(ECFIF_versao(), 0);
    EXPECT_EQ(fpdd::st().tipo_modelo, row.type);
    EXPECT_EQ(*FPDARUMADLL_aponta_colunas_ecf(), 48);
    ASSERT_EQ(*ECFIF_aponta_tam_retorno(), 24);
    const uint8_t* b = ECFIF_aponta_retornado();
    // Bit 1 of the flags also decides bytes 18 and 19: FS2100T with flags 3 has 1 and the
    // character '0' there, while the other models have two zeros.
    const bool bit1 = row.flags & 2;
    const uint8_t expected[24] = {0x01,
                                  0x00,
                                  'o',
                                  48,
                                  6,
                                  1,
                                  '-',
                                  2,
                                  row.flags,
                                  0,
                                  1,
                                  0,
                                  0,
                                  4,
                                  2,
                                  20,
                                  20,
                                  1,
                                  static_cast<uint8_t>(bit1 ? 1 : 0),
                                  static_cast<uint8_t>(bit1 ? '0' : 0),
                                  10,
                                  6,
                                  0,
                                  0};
    for (int k = 0; k < 24; ++k) EXPECT_EQ(b[k], expected[k]) << "byte " << k;
    std::vector<std::string> keys;
    for (const auto& l : fw().calls(ddtest::kSet))
      if (l.find("REDUCAOZ") != std::string::npos || l.find("Aguardar") != std::string::npos)
        keys.push_back(l.substr(l.find('('), l.find(" ret=") - l.find('(')));
    // Type 10 gets a single timeout of 120; the other types get two wait switches first and then
    // 7200.
    if (row.type == 10) {
      EXPECT_EQ(keys,
                std::vector<std::string>{"(\"ECF\\\\REDUCAOZ\\\\TimeOutReducaoZ\", \"120\")"});
    } else {
      EXPECT_EQ(keys,
                (std::vector<std::string>{"(\"ECF\\\\AguardarBitmapRZ\", \"1\")",
                                          "(\"ECF\\\\AguardarImpressao\", \"1\")",
                                          "(\"ECF\\\\REDUCAOZ\\\\TimeOutReducaoZ\", \"7200\")"}));
    }
  }
}

TEST_F(DarumaCase, AnUnknownModelIs39AndLeavesTheTypeAsItWas) {
  // Gives the type a known value, 6, so that the later failure can be seen to leave it alone.
  fw().set("model", "FS700 H");
  ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
  fw().set("model", "FS9999");
  EXPECT_EQ(ECFIF_versao(), 39);
  EXPECT_EQ(fpdd::st().tipo_modelo, 6);
  EXPECT_EQ(fpdd::st().registro_repete, 33);
  // A failed read of the name ends as 39 as well, and not as the 7 that the same answer gives in
  // other calls.
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  EXPECT_EQ(fpdd::identifica_modelo(nullptr), 39) << "a failed read";
}

TEST_F(DarumaCase, TheItemsOfTheDetection) {
  fw().set("model", "MACH 1");
  // 110 switches the one-line item mode off unless it is '1'.
  const struct {
    const char* value;
    int32_t on;
  } one_line[] = {{"1", 1}, {"0", 0}, {"x", 0}};
  for (const auto& r : one_line) {
    // Switched on before each row, so a 0 afterwards is the detection's doing.
    fpdd::settings().regitem_1linha = 1;
    fw().set("info.110", r.value);
    ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
    EXPECT_EQ(fpdd::settings().regitem_1linha, r.on) << r.value;
  }
  // 113: the cutter; a failed read leaves it.
  const struct {
    const char* value;
    // Here 2 counts as having a cutter, unlike item 110 above, where "x" counts as off.
    int32_t cutter;
  } cutter[] = {{"1", 1}, {"0", 0}, {"2", 1}};
  for (const auto& r : cutter) {
    fw().set("info.113", r.value);
    ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
    EXPECT_EQ(fpdd::st().tem_guilhotina, r.cutter) << r.value;
  }
  // Drops leftover answers before a new sequence is queued: the settings calls succeed, then the
  // reads take the model name, item 110 and a failing 113. The cutter stays at the 1 that the last
  // row left.
  fw().clear_scripts();
  for (int k = 0; k < 4; ++k) fw().queue(ddtest::kSet, "1");
  fw().queue(ddtest::kInfo, "out=MACH 1");
  fw().queue(ddtest::kInfo, "out=0");
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
  EXPECT_EQ(fpdd::st().tem_guilhotina, 1);
  // 133 once per process: 04 gives 5; once set it is not read again.
  EXPECT_EQ(fpdd::st().forma_vinculavel, 5);
  fw().clear_journal();
  ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
  for (const auto& l : fw().calls(ddtest::kInfo)) EXPECT_EQ(l.find("\"133\""), std::string::npos);
  // Zero means not yet read, so the next detection asks for item 133 again.
  fpdd::st().forma_vinculavel = 0;
  fw().set("info.133", "");
  // Four reads in order: model name, 110, 113 and then 133, which fails and leaves the default of
  // 2.
  fw().queue(ddtest::kInfo, "out=MACH 1");
  fw().queue(ddtest::kInfo, "out=1");
  fw().queue(ddtest::kInfo, "out=1");
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  ASSERT_EQ(fpdd::identifica_modelo(nullptr), 0);
  EXPECT_EQ(fpdd::st().forma_vinculavel, 2) << "a failed read";
  EXPECT_TRUE(LogRecorder::has("fpag_vinc=2."));
}

TEST_F(DarumaCase, TheVersionOnceAndTheFirmwareWord) {
  const struct {
    const char* firmware;
    // The word takes the first and third pairs of digits and skips the middle one: "020105" gives
    // 02 and 05, so 0x0205. Its high byte comes first in the returned block.
    int word;
  } rows[] = {{"010300", 0x0100}, {"020105", 0x0205}};
  for (const auto& r : rows) {
    *ECFIF_aponta_versao_firmware() = 0;
    fw().set("firmware", r.firmware);
    ASSERT_EQ(ECFIF_versao(), 0);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), r.word) << r.firmware;
    EXPECT_EQ(ECFIF_aponta_retornado()[0], r.word >> 8);
    EXPECT_EQ(ECFIF_aponta_retornado()[1], r.word & 0xFF);
  }
  // With the version already known, a further call must neither reach the framework nor log a
  // line.
  fw().clear_journal();
  LogRecorder::lines.clear();
  EXPECT_EQ(ECFIF_versao(), 0);
  EXPECT_TRUE(fw().journal().empty());
  EXPECT_TRUE(LogRecorder::lines.empty());
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  EXPECT_TRUE(fw().journal().empty());
}

// ---- Status --------------------------------------------------------------

TEST_F(DarumaCase, ThePaperCheckInBothModes) {
  configured();
  const struct {
    // Mode 0 only warns about low paper and fails with 11 when it is out; mode 1 fails with 11 for
    // either and sends no warning.
    int mode;
    const char* low;
    const char* out;
    int result;
    int warning;  // -1 none
  } rows[] = {{0, "1", "0", 0, 3},  {0, "0", "0", 0, 0},   {0, "0", "1", 11, 0},
              {0, "1", "1", 11, 3}, {1, "1", "0", 11, -1}, {1, "0", "1", 11, -1},
              {1, "0", "0", 0, -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.mode) + r.low + r.out);
    Hooks::warnings.clear();
    fw().set("paper_low", r.low);
    fw().set("paper_out", r.out);
    EXPECT_EQ(fpdd::verifica_papel(r.mode), r.result);
    if (r.warning < 0) {
      EXPECT_TRUE(Hooks::warnings.empty());
    } else {
      ASSERT_EQ(Hooks::warnings.size(), 1u);
      EXPECT_EQ(Hooks::warnings[0].first, r.warning);
      // Mode 0 sends a warning on every row. Number 0 with a null text, which the hook records as
      // "(null)", goes out when paper is not low.
      EXPECT_EQ(Hooks::warnings[0].second, r.warning ? "Pouco papel" : "(null)");
    }
  }
}

TEST_F(DarumaCase, ThePrinterCheckInItsOrder) {
  const struct {
    // Counting characters from 0, the order of precedence is 7 (11), 16 (71), 10 (12), 5 (16). The
    // second row has both 7 and 16 set and gives 11; the fourth has 10 and 16 and gives 71. A text
    // of only seven characters gives 0, its absent positions counting as not set.
    const char* status;
    // The character at position 6 counts only when this setting is on: the same status gives 0
    // without it and 11 with it.
    int papel;
    int result;
  } rows[] = {
      {"000000000000000000", 0, 0},  {"000000010000000010", 0, 11},
      {"000000000000000010", 0, 71}, {"000000000010000010", 0, 71},
      {"000000000010000000", 0, 12}, {"000001000010000000", 0, 12},
      {"000001000000000000", 0, 16}, {"000000100000000000", 0, 0},
      {"000000100000000000", 1, 11}, {"0000000", 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.status);
    fw().set("status", r.status);
    fpdd::settings().papel = r.papel;
    EXPECT_EQ(ECFIF_verifica(), r.result);
    EXPECT_TRUE(LogRecorder::has("verifica()=" + std::to_string(r.result) + "."));
  }
  fw().queue(ddtest::kStatusFn, "ret=1;err=12");
  EXPECT_EQ(ECFIF_verifica(), 7);
}

TEST_F(DarumaCase, TheDocumentWaitsEndOnTheStation) {
  configured();
  // The station changes to 1 after three reads. Reads one to three find no document, each is
  // followed by a warning 2 and a wait of at least a second, and the fourth read ends the loop
  // with warning 0.
  fw().set("station_script", "3:1");
  const int64_t before = now();
  fpdd::espera_documento_inserido();
  EXPECT_EQ(calls(ddtest::kStatusFn), 4);
  EXPECT_GE(now() - before, 3000);
  ASSERT_EQ(Hooks::warnings.size(), 4u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Hooks::warnings[k].first, 2);
  EXPECT_EQ(Hooks::warnings.back().first, 0);

  fw().set("station", "1");
  fw().set("station_script", "7:0");  // the reads go on from 4
  Hooks::warnings.clear();
  fw().queue(ddtest::kStatusFn, "ret=1;err=12");  // unreadable once
  fpdd::espera_documento_retirado();
  // The unreadable status gives warning 3 with its text. A 0 withdraws it before warning 1 asks
  // for the document to be taken out, and a final 0 closes the wait.
  ASSERT_GE(Hooks::warnings.size(), 3u);
  EXPECT_EQ(Hooks::warnings[0], (std::pair<int, std::string>{3, "ImpressoraFalhou"}));
  EXPECT_EQ(Hooks::warnings[1].first, 0);
  EXPECT_EQ(Hooks::warnings[2].first, 1);
  EXPECT_EQ(Hooks::warnings.back().first, 0);
}

// ---- Information ---------------------------------------------------------

TEST_F(DarumaCase, InformationIsReadWithinItsField) {
  configured();
  char out[8];
  // The answer is longer than the six characters asked for, so the driver itself must put the NUL
  // after the F.
  fw().queue(ddtest::kInfo, "out=ABCDEFGHIJ;full");  // the whole width, no NUL
  EXPECT_EQ(fpdd::le_informacao(81, out, 6), 0);
  EXPECT_STREQ(out, "ABCDEF");
  // The buffer still holds ABCDEF from the read above, so the check of out[5] proves that the rest
  // of the field is cleared.
  fw().queue(ddtest::kInfo, "out=AB");
  EXPECT_EQ(fpdd::le_informacao(81, out, 6), 0);
  EXPECT_STREQ(out, "AB");
  EXPECT_EQ(out[5], '\0') << "a slice beyond the answer's end reads as empty";
  EXPECT_TRUE(LogRecorder::has("rRetornarInformacao_ECF_Daruma(81,AB)=0."));
  // The log mode byte set for the call and restored after a failure.
  *FPLOG_aponta_modo() = 0x11;
  fw().queue(ddtest::kInfo, "ret=0");
  // A return of 0 from the framework function comes out as 41, while ret=1 with err=12 gives 7 in
  // other reads.
  EXPECT_EQ(fpdd::le_informacao_modo(out, 7, 81, 127), 41);
  EXPECT_EQ(*FPLOG_aponta_modo(), 0x11);
}

TEST_F(DarumaCase, RepeatedReadsUntilStable) {
  configured();
  const struct {
    int changes;  // the stand-in's knob
    // How many equal readings in a row are wanted. A value that changes three times needs 3 + 2 =
    // 5 readings for a count of 2, and 3 + 5 = 8 for a count of 5.
    int count;
    int readings;
    // A value that never settles is given up after eight times the count plus one readings: 17 for
    // 2 and 41 for 5. The call still returns 0 and only the log tells.
    bool too_many;
  } rows[] = {{0, 2, 2, false}, {0, 5, 5, false},  {3, 2, 5, false},
              {3, 5, 8, false}, {-1, 2, 17, true}, {-1, 5, 41, true}};
  int index = 20;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.changes) + " " + std::to_string(r.count));
    // Each row uses an item number of its own, from 21 on, so the change counter of an earlier row
    // cannot disturb it.
    ++index;
    fw().set("changing." + std::to_string(index), std::to_string(r.changes));
    fw().set("info." + std::to_string(index), "12345");
    fw().clear_journal();
    LogRecorder::lines.clear();
    char out[16];
    const int64_t before = now();
    EXPECT_EQ(fpdd::le_info_com_repeticao(out, 6, index, 127, r.count, 110), 0);
    EXPECT_EQ(calls(ddtest::kInfo), r.readings);
    // The pause falls between readings, so there is one fewer than readings: five readings take at
    // least 440 ms.
    EXPECT_GE(now() - before, 110 * (r.readings - 1));
    EXPECT_EQ(LogRecorder::has("le_info_com_repeticao:muitas leituras(" +
                               std::to_string(r.readings) + ")."),
              r.too_many);
    if (!r.too_many) {
      EXPECT_STREQ(out, "12345");
    }
  }
  // Growing sizes across calls: each call's reference has its own size.
  for (const int size : {2, 8, 64, 600}) {
    std::vector<char> out(static_cast<std::size_t>(size));
    // Longer than the largest buffer, so each call must cut the text to size - 1 characters, such
    // as 599 for 600. Item 21 can be used again because its row above set no changes.
    fw().set("info.21", std::string(700, 'x'));
    EXPECT_EQ(fpdd::le_info_com_repeticao(out.data(), size, 21, -1, 2, 0), 0);
    EXPECT_EQ(std::strlen(out.data()), static_cast<std::size_t>(size - 1));
  }
}

TEST_F(DarumaCase, ARepeatedReadWithoutMemoryIs44) {
  configured();
  char out[8];
  {
    // Allocation fails only inside these braces. The reference copy is allocated before any
    // reading, hence the journal without calls, and the same read succeeds afterwards.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(fpdd::le_info_com_repeticao(out, 8, 21, -1, 2, 110), 44);
  }
  EXPECT_EQ(calls(ddtest::kInfo), 0);
  EXPECT_EQ(fpdd::le_info_com_repeticao(out, 8, 21, -1, 2, 110), 0);
}

TEST_F(DarumaCase, TheItemCountWaitsTenSecondsBetweenTries) {
  configured();
  for (int k = 0; k < 3; ++k) fw().queue(ddtest::kInfo, "ret=1;err=12");
  fw().queue(ddtest::kInfo, "out=007");
  int item = 0;
  const int64_t before = now();
  EXPECT_EQ(fpdd::le_numero_de_itens(&item), 0);
  EXPECT_EQ(item, 7);
  // Three failed tries with ten seconds of virtual time after each; the fourth answer, 007, is
  // read as 7.
  EXPECT_GE(now() - before, 30000);
  ASSERT_EQ(Hooks::warnings.size(), 4u);
  EXPECT_EQ(Hooks::warnings[0], (std::pair<int, std::string>{3, "Lendo num. itens"}));
  // The last warning, number 0, takes the message away once the count has been read.
  EXPECT_EQ(Hooks::warnings[3].first, 0);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[3/15]=7."));
}

TEST_F(DarumaCase, TheSmallItems) {
  configured();
  const struct {
    int index;
    const char* value;
    int (*read)();
    int expected;
  } rows[] = {{56, "2", fpdd::documento_e_cupom, 0},
              {56, "1", fpdd::documento_e_cupom, 1},
              {147, "1", fpdd::cheque_habilitado, 1},
              {147, "0", fpdd::cheque_habilitado, 0}};
  for (const auto& r : rows) {
    fw().set("info." + std::to_string(r.index), r.value);
    EXPECT_EQ(r.read(), r.expected) << r.index << " " << r.value;
  }
  // A bare number in the queue is the function's own return value, so this is a failed call; the
  // document is then taken to be a coupon.
  fw().queue(ddtest::kInfo, "0");
  EXPECT_EQ(fpdd::documento_e_cupom(), 1) << "unreadable";
  // The two digits are stored separately: the first as modo_valor, the second as casas_valor.
  fw().set("info.139", "23");
  fpdd::le_casas_valor();
  EXPECT_EQ(fpdd::st().modo_valor, 2);
  EXPECT_EQ(fpdd::st().casas_valor, 3);
}

TEST_F(DarumaCase, TheTextFilter) {
  // Latin-1 letters folded as iconv's CP1252 transliteration folds them.
  std::string latin;
  // The comparison is one character for one, so codes such as 0xC6, which iconv spells as AE, are
  // left out. 53 letters remain.
  for (int c = 0xC0; c <= 0xFF; ++c)
    if (c != 0xC6 && c != 0xD0 && c != 0xD7 && c != 0xD8 && c != 0xDE && c != 0xDF && c != 0xE6 &&
        c != 0xF0 && c != 0xF7 && c != 0xF8 && c != 0xFE)
      latin += static_cast<char>(c);
  std::ofstream(path("latin.txt"), std::ios::binary) << latin;
  std::string iconv;
  // The expected text comes from the system's own iconv program; if it cannot run, the text stays
  // empty and the size check stops the test.
  if (FILE* p = popen(("iconv -f CP1252 -t ASCII//TRANSLIT " + path("latin.txt")).c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) iconv += buf;
    pclose(p);
  }
  ASSERT_EQ(iconv.size(), latin.size()) << iconv;
  // Only the value 1 folds the letters; 0 and 2 must leave them as they are.
  for (const int filtra : {0, 1, 2}) {
    fpdd::settings().filtra_caracter = filtra;
    std::vector<char> out(latin.size() + 8);
    // The three blanks lie within the given length, yet the expected text lacks them: trailing
    // blanks are cut off.
    fpdd::filtra_texto(out.data(), (latin + "   ").c_str(), static_cast<int>(latin.size() + 3));
    EXPECT_EQ(std::string(out.data()), filtra == 1 ? iconv : latin) << filtra;
  }
  // At most n characters, or up to a shorter input's end.
  char out[8];
  fpdd::filtra_texto(out, "ab", 6);
  EXPECT_STREQ(out, "ab");
  fpdd::filtra_texto(out, "abcdefghij", 6);
  EXPECT_STREQ(out, "abcdef");
}

// ---- DRMCOOIN.TXT --------------------------------------------------------

std::string read_all(const std::string& file) {
  // A file that cannot be opened reads as an empty text, so it fails a comparison with a number.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(DarumaCase, TheNextDocumentNumberFile) {
  configured();
  const struct {
    const char* coo;
    // The file gets the counter plus n without leading zeros. Past 999999 it goes on from 1, not
    // 0: 999999 + 1 gives 1 and 999999 + 2 gives 2.
    int n;
    const char* file;
  } rows[] = {{"000123", 2, "125"}, {"999999", 2, "2"}, {"999999", 1, "1"}, {"000000", 1, "1"}};
  for (const auto& r : rows) {
    fw().set("coo", r.coo);
    EXPECT_EQ(fpdd::grava_arquivo_cooin(r.n), 0);
    EXPECT_EQ(read_all(fpdd::kCooInFile), r.file) << r.coo << " + " << r.n;
  }
  // A present file is never rewritten.
  fw().set("coo", "000500");
  // The counter is now 500, so a rewrite would leave 501; the 1 from the last row shows the file
  // was not touched.
  fpdd::cria_arquivo_cooin();
  EXPECT_EQ(read_all(fpdd::kCooInFile), "1");
  std::remove(fpdd::kCooInFile);
  fpdd::cria_arquivo_cooin();
  EXPECT_EQ(read_all(fpdd::kCooInFile), "501");
  EXPECT_TRUE(LogRecorder::has("DRMCOOIN.TXT nao existe."));
  // A failed read writes nothing.
  std::remove(fpdd::kCooInFile);
  fw().queue(ddtest::kInfo, "ret=1;err=12");
  EXPECT_EQ(fpdd::grava_arquivo_cooin(1), 7);
  EXPECT_NE(::access(fpdd::kCooInFile, F_OK), 0);
  // An access failure other than a missing file is only traced.
  ASSERT_EQ(::symlink(fpdd::kCooInFile, fpdd::kCooInFile), 0);  // a loop: ELOOP
  fw().clear_journal();
  // The looping link makes access() fail with ELOOP, not with the missing-file error that leads to
  // a new file, so the counter is not even read.
  fpdd::cria_arquivo_cooin();
  EXPECT_TRUE(fw().calls(ddtest::kInfo).empty());
  EXPECT_TRUE(LogRecorder::has("access(DRMCOOIN.TXT):errno=" + std::to_string(ELOOP) + "."));
  // This removes the link itself and frees the name for the next one.
  std::remove(fpdd::kCooInFile);
  // A name that cannot be written.
  ASSERT_EQ(::symlink("/dev/full", fpdd::kCooInFile), 0);
  // /dev/full can be opened but refuses each write for lack of space, so the 82 comes from the
  // writing and not from the opening.
  EXPECT_EQ(fpdd::grava_arquivo_cooin(1), 82);
}

}  // namespace modeltest
