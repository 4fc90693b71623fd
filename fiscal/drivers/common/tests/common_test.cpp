// Start arguments, constant entries, unit fields, the BCD reader, message lines, pauses and
// the signing of fiscal files.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "helpers.hpp"
#include "vorn/drv/args.hpp"
#include "vorn/ecfif.h"

using drvtest::DriverCase;
using drvtest::Recorder;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

namespace {

// Each of these entries has a fixed answer whatever its argument, and writes exactly one trace
// line. A null text must appear as "(null)" in that line.
TEST_F(DriverCase, ConstantEntriesAnswerAndLog) {
  struct Case {
    std::function<int()> call;
    int answer;
    const char* line;
  };
  const Case cases[] = {
      {[] { return ECFIF_canc_desconto("10"); }, 15, "canc_desconto(10)"},
      {[] { return ECFIF_canc_desconto(nullptr); }, 15, "canc_desconto((null))"},
      {[] { return ECFIF_final_nao_icms(); }, 15, "final_nao_icms()"},
      {[] { return ECFIF_mf_aborta_leitura(); }, 15, "mf_aborta_leitura()"},
      {[] { return ECFIF_consiste_linha("abc"); }, 0, "consiste_linha(abc)"},
      {[] { return ECFIF_consiste_linha(nullptr); }, 0, "consiste_linha((null))"},
      {[] { return ECFIF_guarda_subtotal("123"); }, 0, "guarda_subtotal(123)"},
      {[] { return ECFIF_sensores_ok(); }, 0, "sensores_ok()"},
  };
  for (const auto& c : cases) {
    // Emptied for each call, so the size check below counts this call's lines alone.
    Recorder::lines.clear();
    EXPECT_EQ(c.call(), c.answer) << c.line;
    ASSERT_EQ(Recorder::lines.size(), 1u);
    EXPECT_EQ(Recorder::lines[0], c.line);
  }
  // The trace bit off: nothing is written.
  Recorder::mode = 0x01;
  Recorder::lines.clear();
  EXPECT_EQ(ECFIF_sensores_ok(), 0);
  EXPECT_TRUE(Recorder::lines.empty());
}

// The field is always two characters, cut ("LITRO" gives "LI") or padded ("M" gives "M "). A unit
// that is null, empty or holds a character such as '-' falls back to the cell. If the cell is
// unusable too ("?" or empty), both the field and the cell become "UN". A usable short cell is
// padded only in the field: "L" stays "L" in the cell.
TEST_F(DriverCase, UnitField) {
  struct Case {
    const char* unit;
    const char* cell;
    const char* field;
    const char* cell_after;
  };
  const Case cases[] = {
      {"KG", "UN", "KG", "UN"},    {"", "UN", "UN", "UN"},  {"K-", "UN", "UN", "UN"},
      {"LITRO", "UN", "LI", "UN"}, {"M", "UN", "M ", "UN"}, {nullptr, "PC", "PC", "PC"},
      {"", "?", "UN", "UN"},       {"", "", "UN", "UN"},    {"", "L", "L ", "L"},
  };
  for (const auto& c : cases) {
    // Zeroing all 3 bytes first terminates the shorter cells, since memcpy copies no NUL.
    std::memset(Recorder::unit, 0, 3);
    std::memcpy(Recorder::unit, c.cell, std::strlen(c.cell));
    // Filled with 'x' so that the terminator at field[2] can only come from the call.
    char field[3] = {'x', 'x', 'x'};
    EXPECT_EQ(vorn::drv::formata_unidade(field, c.unit), 2);
    EXPECT_STREQ(field, c.field) << (c.unit ? c.unit : "(null)");
    EXPECT_STREQ(Recorder::unit, c.cell_after);
  }
  // A cell without a NUL is read within its 3 bytes.
  std::memcpy(Recorder::unit, "KGS", 3);
  char field[3];
  vorn::drv::formata_unidade(field, "");
  EXPECT_STREQ(field, "KG");
}

// Two neighbouring ASCII digits of the reply make one BCD byte: '1' and '2' at index 1 give 0x12.
// An index without a full pair inside the reply gives 0, as does a null reply.
TEST_F(DriverCase, BcdReaderStaysInsideTheReply) {
  unsigned char reply[] = {0x06, '1', '2', '9', '0'};
  Recorder::reply = reply;
  Recorder::reply_len = 5;
  EXPECT_EQ(vorn::drv::le_bcd2(1), 0x12);
  EXPECT_EQ(vorn::drv::le_bcd2(3), 0x90);
  EXPECT_EQ(vorn::drv::le_bcd2(4), 0);  // the last byte has no partner
  EXPECT_EQ(vorn::drv::le_bcd2(5), 0);
  EXPECT_EQ(vorn::drv::le_bcd2(-1), 0);
  Recorder::reply = nullptr;
  EXPECT_EQ(vorn::drv::le_bcd2(1), 0);
}

// Four records of 50 bytes make 200. The extra byte keeps its 0xAA only if the clearing stops at
// the end of the table.
TEST_F(DriverCase, MessageLinesAreZeroedAndMarked) {
  unsigned char lines[4 * 50 + 1];
  std::memset(lines, 0xAA, sizeof lines);
  vorn::drv::limpa_linhas_mensagem(lines, 4);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(lines[i], 0) << i;
  EXPECT_EQ(lines[200], 0xAA);
  // Bit 0 of the flags is the mark that these calls set for a changed record.
  EXPECT_EQ(Recorder::flags & 1, 1);
}

// A stored record is a 1 in byte 0, the text from byte 1 and a NUL in byte 49, which leaves room
// for 48 characters whatever the column count. Empty or null text at index 0 clears the whole
// table, while empty text at index 2 changes that record alone. A refused index or column count
// changes nothing and sets no mark.
TEST_F(DriverCase, MessageLineStore) {
  // Table of 4 records (one guard record after it); each case starts from a
  // table whose records are all set to "X".
  struct Case {
    const char* name;
    int columns, index;
    const char* text;
    bool marked;
    int line;            // the record that changed, -1 none, 9 all cleared
    const char* stored;  // its text
  };
  // Longer than both the 57 columns asked for and the 48 a record holds, so the result shows that
  // the record's limit wins.
  const std::string sixty(60, 'M');
  const std::string forty_eight(48, 'M');
  const Case cases[] = {
      {"stored", 40, 2, "PROMO", true, 2, "PROMO"},
      {"cut to the columns", 3, 1, "ABCDEF", true, 1, "ABC"},
      {"57 columns keep 48", 57, 3, sixty.c_str(), true, 3, forty_eight.c_str()},
      {"index 0 empty clears all", 48, 0, "", true, 9, ""},
      {"index 0 null clears all", 48, 0, nullptr, true, 9, ""},
      {"index 0 stored", 48, 0, "TOPO", true, 0, "TOPO"},
      {"empty text at 2", 48, 2, "", true, 2, ""},
      {"index equal to the count", 48, 4, "NO", false, -1, ""},
      {"negative index", 48, -1, "NO", false, -1, ""},
      {"columns 0", 0, 1, "NO", false, -1, ""},
  };
  for (const Case& c : cases) {
    unsigned char lines[5 * 50];
    std::memset(lines, 0, sizeof lines);
    for (int k = 0; k < 5; ++k) {
      lines[k * 50] = 1;
      lines[k * 50 + 1] = 'X';
    }
    // Reset for each case, so a mark left by the previous one can't satisfy the check.
    Recorder::flags = 0;
    vorn::drv::guarda_linha_mensagem(lines, 4, c.columns, c.index, c.text);
    EXPECT_EQ((Recorder::flags & 1) != 0, c.marked) << c.name;
    for (int k = 0; k < 5; ++k) {
      const unsigned char* r = lines + k * 50;
      const char* text = reinterpret_cast<const char*>(r + 1);
      // The guard record, k = 4, is left out here and falls to the last branch, where it must
      // still hold "X" after a clear of all 4 records.
      if (c.line == 9 && k < 4) {
        for (int b = 0; b < 50; ++b) ASSERT_EQ(r[b], 0) << c.name << " " << k;
      } else if (k == c.line) {
        EXPECT_EQ(r[0], 1) << c.name;
        EXPECT_EQ(std::string(text), c.stored) << c.name;
        EXPECT_EQ(r[49], 0) << c.name;
      } else {
        EXPECT_EQ(r[0], 1) << c.name << " " << k;
        EXPECT_STREQ(text, "X") << c.name << " " << k;
      }
    }
  }
}

// The answer is 0 only for a text that has characters and where all of them are ASCII letters or
// digits. Null and empty text answer 1, the same as a space, a hyphen or an accented byte.
TEST_F(DriverCase, LettersAndDigitsOnly) {
  struct Case {
    const char* text;
    int answer;
  };
  const Case cases[] = {{nullptr, 1}, {"", 1},    {"AB12", 0}, {"AB 12", 1},
                        {"ab9Z", 0},  {"A-1", 1}, {"\xC1", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(vorn::drv::tem_carac_nao_alfanum(c.text), c.answer) << vorn::drv::or_null(c.text);
  }
}

// Types 1 to 3 pick the document, name or address line and cut the text to its width; null text
// empties the line. Type 0 empties all three. Another type changes no line, and then the mark
// depends on mark_always; a stored line is marked even when mark_always is false.
TEST_F(DriverCase, ConsumerLineStore) {
  char doc[21], name[31], address[76];
  // Fills each line to its full width, so an untouched line shows up as length 20, 30 or 75.
  auto fill = [&] {
    std::memset(doc, 'd', sizeof doc);
    std::memset(name, 'n', sizeof name);
    std::memset(address, 'a', sizeof address);
    // The arrays are one byte longer than the widths 20, 30 and 75, and that last byte holds the
    // terminator.
    doc[20] = name[30] = address[75] = 0;
  };
  const std::string long_text(100, 'T');
  struct Case {
    int type;
    const char* text;
    bool mark_always;
    std::size_t doc, name, address;  // lengths after the call
    bool marked;
  };
  const Case cases[] = {
      {0, "x", true, 0, 0, 0, true},
      {1, long_text.c_str(), true, 20, 30, 75, true},
      {2, long_text.c_str(), true, 20, 30, 75, true},
      {3, long_text.c_str(), true, 20, 30, 75, true},
      {2, "JOSE", true, 20, 4, 75, true},
      {2, nullptr, true, 20, 0, 75, true},
      {4, "x", true, 20, 30, 75, true},
      {4, "x", false, 20, 30, 75, false},
      {-1, "x", false, 20, 30, 75, false},
      {3, "RUA", false, 20, 30, 3, true},
  };
  for (const Case& c : cases) {
    fill();
    Recorder::flags = 0;
    vorn::drv::LinhasConsumidor record;
    // The record points at the test's own arrays, so the results are read back from doc, name and
    // address.
    record.lines[0] = doc;
    record.lines[1] = name;
    record.lines[2] = address;
    record.widths[0] = 20;
    record.widths[1] = 30;
    record.widths[2] = 75;
    record.mark_always = c.mark_always;
    EXPECT_EQ(vorn::drv::guarda_linha_consumidor(record, c.type, c.text), 0);
    EXPECT_EQ(std::strlen(doc), c.doc) << c.type;
    EXPECT_EQ(std::strlen(name), c.name) << c.type;
    EXPECT_EQ(std::strlen(address), c.address) << c.type;
    EXPECT_EQ((Recorder::flags & 1) != 0, c.marked) << c.type;
  }
  fill();
  vorn::drv::LinhasConsumidor record;  // lines the driver does not keep
  record.lines[1] = name;
  record.widths[1] = 30;
  // Type 1 selects a line that was given no storage: the call must still answer 0 and write
  // nowhere.
  EXPECT_EQ(vorn::drv::guarda_linha_consumidor(record, 1, "x"), 0);
  // Type 0 has to skip the two missing lines and still empty the name.
  EXPECT_EQ(vorn::drv::guarda_linha_consumidor(record, 0, nullptr), 0);
  EXPECT_STREQ(name, "");
}

// Six records of 42 bytes make 252, and the byte after them must keep its 0xAA.
TEST_F(DriverCase, TextLinesOf40AreZeroedAndMarked) {
  unsigned char lines[6 * 42 + 1];
  std::memset(lines, 0xAA, sizeof lines);
  Recorder::flags = 0;
  vorn::drv::limpa_linhas_texto_40(lines, 6);
  for (int i = 0; i < 252; ++i) ASSERT_EQ(lines[i], 0) << i;
  EXPECT_EQ(lines[252], 0xAA);
  EXPECT_EQ(Recorder::flags & 1, 1);
  Recorder::flags = 0;
  vorn::drv::limpa_linhas_texto_40(nullptr, 6);  // nothing to clear, still marked
  EXPECT_EQ(Recorder::flags & 1, 1);
}

// Kept at namespace scope because the hook is a plain function pointer without arguments, so it
// can't carry a counter of its own.
int g_host_yields = 0;
void host_yield() { ++g_host_yields; }

// A pause of 1 may last up to 2 seconds but never less than 1. While it waits it must keep calling
// the host's hook and use little processor time.
TEST_F(DriverCase, PauseLastsWholeSecondsAndYields) {
  g_host_yields = 0;
  *FPCOMMON_aponta_pfunc_escalador() = host_yield;
  rusage before{}, after{};
  // RUSAGE_THREAD counts the calling thread only, so work in other threads does not spoil the
  // processor time measured.
  getrusage(RUSAGE_THREAD, &before);
  // A steady clock is not moved by changes to the system time during the pause.
  const auto t0 = std::chrono::steady_clock::now();
  vorn::drv::retardo(1);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  getrusage(RUSAGE_THREAD, &after);
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  EXPECT_GE(ms, 1000);
  EXPECT_LE(ms, 2300);  // 2 s at most, plus a loaded machine's last round
  // Rounds of 10 ms at most: about 100 yields a second, never a spin nor one
  // long sleep (a loaded machine wakes late and makes fewer rounds).
  EXPECT_GE(g_host_yields, 50);
  EXPECT_LE(g_host_yields, 1100);
  // Each round yields once to the host and once to the serial side, so the two counts must agree.
  EXPECT_EQ(g_host_yields, Recorder::serial_yields);
  // User plus system time, with the microseconds turned into seconds.
  const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                     (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                     (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                     (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
  // The limit grows with the time elapsed: 0.2 s of processor time for a pause of 1000 ms, 0.35 s
  // for 2000 ms. A busy wait would use about the whole pause and fail.
  EXPECT_LT(cpu, 0.3 * static_cast<double>(ms) / 2000.0 + 0.05);
  EXPECT_TRUE(Recorder::logged("retardo(1s)..."));
  EXPECT_TRUE(Recorder::logged("retardo()."));
}

// The hook's arguments in call order, so a test can check how often it ran and with which names.
std::vector<std::pair<std::string, std::string>> g_signed;
int g_sign_answer = 0;
// Stands in for the host's signing function: it creates and moves no file, and answers what the
// test put in g_sign_answer.
int signer(const char* t, const char* f) {
  g_signed.emplace_back(t, f);
  return g_sign_answer;
}

// With no hook set, the temporary takes the place of the final file, replacing one that already
// exists, and is gone afterwards.
TEST_F(DriverCase, SigningWithoutHookMovesTheFile) {
  *ECFIF_aponta_pfunc_assina_paf() = nullptr;
  ASSERT_TRUE(write_file(path("tmp.txt"), "reading\r\n"));
  ASSERT_TRUE(write_file(path("final.txt"), "old"));
  EXPECT_EQ(ECFIF_assina_paf("tmp.txt", "final.txt"), 0);
  EXPECT_EQ(read_file(path("final.txt")), "reading\r\n");
  EXPECT_FALSE(file_exists(path("tmp.txt")));

  // A missing target folder: 81, logged, and the temporary stays.
  ASSERT_TRUE(write_file(path("tmp.txt"), "again"));
  EXPECT_EQ(ECFIF_assina_paf("tmp.txt", "missing/final.txt"), 81);
  EXPECT_EQ(read_file(path("tmp.txt")), "again");
  EXPECT_TRUE(Recorder::logged("assina_paf(): falhou ao renomear arquivo."));
}

// A rename can't cross filesystems, so here the content has to be copied and the temporary removed
// for the same result as a plain move.
TEST_F(DriverCase, SigningAcrossFilesystemsCopies) {
  struct stat shm {
  }, here{};
  // Equal device numbers mean one filesystem, where a rename would work and the copy would go
  // untested. The test is also skipped if either folder can't be examined.
  if (stat("/dev/shm", &shm) != 0 || stat(dir().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "/dev/shm is on the working folder's filesystem";
  }
  *ECFIF_aponta_pfunc_assina_paf() = nullptr;
  // The process id keeps test runs going on at the same time from sharing this file, as /dev/shm
  // is common to them all.
  const std::string tmp = "/dev/shm/fpdrvcommon_" + std::to_string(getpid()) + ".tmp";
  // The size and content are compared after the copy, so a copy cut short would be noticed.
  ASSERT_TRUE(write_file(tmp, std::string(100000, 'x')));
  EXPECT_EQ(ECFIF_assina_paf(tmp.c_str(), "final.txt"), 0);
  EXPECT_EQ(read_file(path("final.txt")), std::string(100000, 'x'));
  EXPECT_FALSE(file_exists(tmp));
}

// With a hook set, the signing is left to it, and both names reach it unchanged. No file is
// created here, so the answer depends on the hook alone.
TEST_F(DriverCase, SigningThroughTheHook) {
  *ECFIF_aponta_pfunc_assina_paf() = signer;
  for (int answer : {0, 5}) {
    g_signed.clear();
    g_sign_answer = answer;
    Recorder::lines.clear();
    // A hook answer of 5 comes back as 4, while the log line keeps the 5.
    EXPECT_EQ(ECFIF_assina_paf("a.tmp", "b.txt"), answer ? 4 : 0);
    ASSERT_EQ(g_signed.size(), 1u);
    EXPECT_EQ(g_signed[0].first, "a.tmp");
    EXPECT_EQ(g_signed[0].second, "b.txt");
    EXPECT_TRUE(Recorder::logged("gera_assinatura(b.txt)=" + std::to_string(answer) + "."));
  }
  *ECFIF_aponta_pfunc_assina_paf() = nullptr;
}

// The start-argument walk: the first key of the table that matches takes it.
std::string g_argument_taken;

// A key ending in '=' hands its handler the text after the sign. A key without one must match the
// whole argument, and its handler gets null: "ATIVA?" would show that a value was passed by
// mistake.
const vorn::drv::ChaveArgumento kArgumentKeys[] = {
    {"ATIVA", [](const char* v) { g_argument_taken = v ? "ATIVA?" : "ATIVA"; }},
    {"VALOR=", [](const char* v) { g_argument_taken = std::string("VALOR:") + v; }},
    {"VALOR|=", [](const char* v) { g_argument_taken = std::string("OU:") + v; }},
    {"VAL", [](const char*) { g_argument_taken = "VAL"; }},
};

// The prefix is matched without regard to case and alone decides the answer: 1 marks the argument
// as the driver's even if no key takes it.
TEST(StartArguments, PrefixThenKeysInOrder) {
  struct Row {
    const char* argument;
    int answer;
    const char* taken;
  } const rows[] = {
      {"DRV_ATIVA", 1, "ATIVA"},
      {"drv_ativa", 1, "ATIVA"},
      {"DRV_ATIVAX", 1, ""},  // a whole-word key is not a prefix
      {"DRV_VALOR=12", 1, "VALOR:12"},
      {"Drv_valor=", 1, "VALOR:"},
      {"DRV_VALOR|=3", 1, "OU:3"},
      {"DRV_VAL", 1, "VAL"},
      {"DRV_OUTRA=1", 1, ""},  // prefixed: the driver's even when unknown
      {"DRV_", 1, ""},
  };
  for (const auto& r : rows) {
    // Cleared before each row, so an empty string afterwards proves that no handler ran.
    g_argument_taken.clear();
    EXPECT_EQ(vorn::drv::trata_argumento_com_chaves(r.argument, "DRV_", kArgumentKeys), r.answer)
        << r.argument;
    EXPECT_EQ(g_argument_taken, r.taken) << r.argument;
  }
  g_argument_taken.clear();
  EXPECT_EQ(vorn::drv::trata_argumento_com_chaves(nullptr, "DRV_", kArgumentKeys), 0);
  // Without the prefix the argument is fpcommon's, answered as it answers.
  for (const char* other : {"ECF_VELOC=9600", "OUTRA=1", "DRVATIVA"}) {
    // Compared with the direct call instead of a fixed number, so the test holds whatever the
    // common code answers. "DRVATIVA" lacks the underscore and so does not carry the prefix.
    EXPECT_EQ(vorn::drv::trata_argumento_com_chaves(other, "DRV_", kArgumentKeys),
              FPCOMMON_tratou_argumento(other))
        << other;
  }
  // Neither the null argument nor the ones without the prefix may reach a handler.
  EXPECT_EQ(g_argument_taken, "");
}

}  // namespace
