// Fiscal-memory and tape readings against the simulator's model: printed,
// streamed to the host's callbacks, written to files and signed, downloaded
// by the stand-in of the maker's program, the host's download loop and the
// last Z's gross sales; on model 9 and on model 2 with the older firmware.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "readings.hpp"
#include "receipt_fixture.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/proc.hpp"

using namespace eptest;
using vorn::testing::command_output;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

namespace {

using Fields = std::vector<std::string>;

// What the host's callbacks got, and when they stop the reading.
std::string g_chars;
std::vector<std::string> g_progress;
int g_chars_stop_at = -1;     // refuse the character at this position
int g_progress_stop_at = -1;  // refuse this call (0 the first)
// A nonzero return refuses the character, and a refused one is not stored, so the size of g_chars
// is also the position of the next character. With the limit at -1 nothing is refused.
int chars(int c) {
  if (g_chars_stop_at >= 0 && static_cast<int>(g_chars.size()) >= g_chars_stop_at) return 1;
  g_chars.push_back(static_cast<char>(c));
  return 0;
}
// Counts only the calls it accepted: with the limit at 1 the first text is kept and the second
// call is refused.
int progress(const char* text) {
  if (g_progress_stop_at >= 0 && static_cast<int>(g_progress.size()) >= g_progress_stop_at)
    return 1;
  g_progress.emplace_back(text);
  return 0;
}

// The format must take exactly one long. "Linhas:%9ld" with 12 gives "Linhas:", seven spaces and
// "12"; longer results are cut at 31 characters.
std::string counted(const char* format, long n) {
  char b[32];
  std::snprintf(b, sizeof b, format, n);
  return b;
}

// The lines as the host gets them: folded, each with its line feed.
std::string folded(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) {
    // Read as unsigned char, or the accented bytes from 0x80 up could reach the folding function
    // as negative numbers.
    for (unsigned char c : l) t.push_back(static_cast<char>(vorn::drv::troca_acento_por_ascii(c)));
    t.push_back('\n');
  }
  return t;
}

// Two upper-case digits for each byte, high half first: 0x1B gives "1B". The unsigned type keeps
// the shift of 0xFF at 15, inside the digit table.
std::string hex_of(const std::string& bytes) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Bytes rich in control characters, 0x1B, 0x1C and 0xFF.
std::string tape_blob(std::size_t n) {
  std::string s;
  for (std::size_t k = 0; k < n; ++k) {
    static constexpr unsigned char kPick[] = {0x00, 0x1B, 0x1C, 0xFF, 0x02, 0x03, 0x41, 0x0A};
    // Every third byte comes from kPick, the others are (k * 7) % 32 and so below 0x20: k = 1
    // gives 7, k = 2 gives 14, k = 3 gives kPick[1], 0x1B. The same n gives the same bytes each
    // time, so a result can be compared with a second call.
    s.push_back(static_cast<char>(k % 3 == 0 ? kPick[(k / 3) % 8] : (k * 7) % 32));
  }
  return s;
}

// The callbacks are plain function pointers with no context argument, so what they collect sits in
// globals. SetUp must clear these, or one test would see the characters and stop limits of the one
// before.
class Readings : public ReceiptCase {
 protected:
  void SetUp() override {
    ReceiptCase::SetUp();
    g_chars.clear();
    g_progress.clear();
    g_chars_stop_at = g_progress_stop_at = -1;
  }
  void TearDown() override {
    *ECFIF_aponta_pfunc_assina_paf() = nullptr;
    // The environment belongs to the whole process: a program path set by a Download test would
    // otherwise still hold in the tests that follow.
    unsetenv("VORNPLAT_PROG_EPSONLEMFD");
    vorn::drv::fecha_arquivo_destino();
    ReceiptCase::TearDown();
  }
  std::string roll() const {
    std::string t;
    for (const auto& l : printer.paper_roll()) t += l + "\n";
    return t;
  }
  // The extension numbers of the frames of one command sent since the mark, in order. They tell a
  // first block from a following one, so the tests use them to see how a transfer was split and
  // whether it was started twice.
  std::vector<int> extensions(int command, std::size_t from) {
    std::vector<int> out;
    for (const auto& f : of(command, from)) out.push_back(f.extension);
    return out;
  }
  // Sets how the simulator cuts a reading into blocks: at 4 lines each, 9 lines take 3 blocks.
  // Call it before the reading it is meant for.
  void blocks_of(int lines_per_block, int blocks) {
    printer.update_model([&](sim::Model& m) {
      m.mf_lines_per_block = lines_per_block;
      m.mf_min_blocks = blocks;
    });
  }
  // The expected lines come from the printer's current model, so a test that changes the model
  // must ask for them after the change.
  std::vector<std::string> reading(bool by_date, const std::string& first, const std::string& last,
                                   bool simplified) {
    return sim::mf_reading(printer.model(), by_date, first, last, simplified);
  }
};

// Model 2 with the older firmware: the tape through the protocol, the gross
// sales through a reading.
class OlderReadings : public Readings {
 protected:
  // Set in the constructor because the test framework runs it before SetUp, so the model and
  // firmware are in place when the base fixture starts.
  OlderReadings() {
    model.model = 2;
    model.firmware = "01.02.00";
  }
};

TEST_F(Readings, PrintedReadingsAndTheirRanges) {
  struct Case {
    int (*fn)(const char*);
    const char* text;
    int extension;
    // The texts are split and completed before sending: "00000010" goes out as 0001 and 0010, so a
    // first reduction of 0000 becomes 0001, and the date 011226 becomes 01122026. Reductions fill
    // the first two fields, dates the last two.
    Fields params;
    const char* shows;
  } cases[] = {
      {ECFIF_mf_le_por_reducoes, "00000010", 0, {"0001", "0010", "", ""}, "COMPLETA"},
      {ECFIF_mf_le_simpl_por_reducoes, "00410042", 2, {"0041", "0042", "", ""}, "SIMPLIFICADA"},
      {ECFIF_mf_le_por_data, "011226171226", 1, {"", "", "01122026", "17122026"}, "COMPLETA"},
      {ECFIF_mf_le_simpl_por_data,
       "161226161226",
       3,
       {"", "", "16122026", "16122026"},
       "SIMPLIFICADA"},
  };
  for (const auto& c : cases) {
    printer.update_model([](sim::Model& m) { m.mf_min_blocks = 0; });
    // The roll keeps the output of the earlier rows, so its length here is the index of the first
    // line that this reading prints.
    const std::size_t lines = printer.paper_roll().size();
    const auto m0 = mark();
    // The printer answers with intermediate replies while it prints.
    EXPECT_EQ(c.fn(c.text), 0) << c.text;
    const auto sent = of(0x0910, m0);
    ASSERT_EQ(sent.size(), 1u) << c.text;
    // For printed readings bit 0 of the extension means by date and bit 1 simplified: 0, 1, 2 and
    // 3 cover the four functions.
    EXPECT_EQ(sent[0].extension, c.extension);
    EXPECT_EQ(sent[0].params(), c.params);
    const auto r = printer.paper_roll();
    ASSERT_GT(r.size(), lines);
    EXPECT_EQ(r[lines], std::string("LEITURA DA MEM\xD3RIA FISCAL ") + c.shows);
  }
  // The paper keeps the accented bytes. The callbacks get the same line folded, as "Reducao Z:
  // 0041" in FiscalMemoryToTheCallbacks.
  EXPECT_NE(roll().find("Redu\xE7\xE3o Z: 0041  COO: 000120"), std::string::npos) << roll();
  // Wrong lengths and null texts: nothing sent.
  const auto m1 = mark();
  EXPECT_EQ(ECFIF_mf_le_por_reducoes(nullptr), 2);
  // Reductions take exactly 8 characters and dates 12; these texts have 7, 9 and 11.
  EXPECT_EQ(ECFIF_mf_le_por_reducoes("0000001"), 2);
  EXPECT_EQ(ECFIF_mf_le_simpl_por_reducoes("000000100"), 2);
  EXPECT_EQ(ECFIF_mf_le_por_data("01122617122"), 2);
  EXPECT_EQ(ECFIF_mf_le_simpl_por_data(nullptr), 2);
  EXPECT_EQ(FPEPSON_leitura_mf("00000010", 1), 2);
  EXPECT_TRUE(since(m1).empty());
  EXPECT_EQ(ECFIF_mf_aborta_leitura(), 15);
}

TEST_F(Readings, StatusCheckBeforeATransfer) {
  // Printer-status byte 0 is the word's high byte.
  struct Case {
    uint16_t stp;
    int result;
  } cases[] = {{0x0010, 71}, {0x0020, 71}, {0x0040, 71}, {0x0080, 71}, {0x0100, 71},
               {0x2000, 71}, {0x0001, 11}, {0x0008, 11}, {0x4000, 12}, {0x0200, 0}};
  // Each row sets one status bit. The transfer queries the status once with 0x0001 and asks for
  // the first block only if no blocking bit is set.
  for (const auto& c : cases) {
    printer.set_status(c.stp, 0);
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(chars, nullptr, "00410041", 1), c.result)
        << std::hex << c.stp;
    EXPECT_EQ(of(0x0001, m0).size(), 1u);
    // Only 0x0200 lets the reading go on, and the single reduction 0041 then fits in one block.
    EXPECT_EQ(of(0x0910, m0).size(), c.result == 0 ? 1u : 0u);
    EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(chars, nullptr, "000001000010"), c.result);
  }
  // ECFIF_mf_em_disco looks at fewer bits first, then the transfer's check.
  struct Short {
    uint16_t stp;
    int result;
    // One query means that the function's own first check refused. Two mean that this check let
    // the bit pass and the transfer's fuller check caught it, as with 0x0100 and 0x0010.
    std::size_t queries;
  } shorts[] = {
      {0x2000, 71, 1}, {0x0001, 11, 1}, {0x4000, 12, 1}, {0x0100, 71, 2}, {0x0010, 71, 2}};
  for (const auto& c : shorts) {
    printer.set_status(c.stp, 0);
    const auto m0 = mark();
    EXPECT_EQ(ECFIF_mf_em_disco(chars, nullptr), c.result) << std::hex << c.stp;
    EXPECT_EQ(of(0x0001, m0).size(), c.queries) << std::hex << c.stp;
  }
  printer.set_status(0, 0);
}

TEST_F(Readings, FiscalMemoryToTheCallbacks) {
  blocks_of(4, 3);
  const auto lines = reading(false, "0001", "0099", false);
  // More than 8 lines at 4 a block means at least 3 blocks, so the following-block request is
  // repeated and not just sent once.
  ASSERT_GT(lines.size(), 8u);
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_mf_em_disco_por_reducao(chars, progress, "00010099", 1), 0);
  EXPECT_EQ(g_chars, folded(lines));
  for (unsigned char c : g_chars) EXPECT_LT(c, 0x80);
  EXPECT_NE(g_chars.find("Reducao Z: 0041"), std::string::npos);
  const auto ext = extensions(0x0910, m0);
  // The line count divided by 4 and rounded up: 9 lines give 12 / 4 = 3 requests. One more would
  // mean asking again after the last block.
  ASSERT_EQ(ext.size(), (lines.size() + 3) / 4);
  EXPECT_EQ(ext[0], 8);
  for (std::size_t k = 1; k < ext.size(); ++k) EXPECT_EQ(ext[k], 12);
  ASSERT_EQ(g_progress.size(), ext.size());
  // The progress text is given once per block and carries the lines delivered so far, so the last
  // one shows the whole count.
  EXPECT_EQ(g_progress[0], "Linhas:        4");
  EXPECT_EQ(g_progress.back(), counted("Linhas:%9ld", static_cast<long>(lines.size())));
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 0);

  // Modes: complete or simplified, by date and by reductions.
  struct Mode {
    bool by_date;
    int mode;
    // Transfers add 8 to the extension of the printed reading, and each block after the first adds
    // 4 more: simplified by date is 3, so 11 and then 15.
    int first, next;
  } modes[] = {{true, 1, 9, 13}, {true, 0, 11, 15}, {false, 1, 8, 12}, {false, 2, 10, 14}};
  // The minimum of two blocks matters here: without a second request there would be no following
  // extension to check.
  blocks_of(5, 2);
  for (const auto& c : modes) {
    g_chars.clear();
    const auto m1 = mark();
    const int r = c.by_date ? ECFIF_mf_em_disco_por_data(chars, nullptr, "011226171226", c.mode)
                            : ECFIF_mf_em_disco_por_reducao(chars, nullptr, "00410042", c.mode);
    ASSERT_EQ(r, 0);
    const auto ext = extensions(0x0910, m1);
    ASSERT_GE(ext.size(), 2u);
    EXPECT_EQ(ext[0], c.first);
    EXPECT_EQ(ext[1], c.next);
    // Mode 1 is the complete reading. Both 0 and 2 give the simplified one, and the table tries
    // each of them.
    const bool simplified = c.mode != 1;
    EXPECT_EQ(g_chars, folded(c.by_date ? reading(true, "01122026", "17122026", simplified)
                                        : reading(false, "0041", "0042", simplified)));
  }

  // With only a progress callback a reading of 3 blocks ends, started once.
  blocks_of(4, 3);
  const auto m2 = mark();
  g_progress.clear();
  ASSERT_EQ(ECFIF_mf_em_disco(nullptr, progress), 0);
  const auto ext2 = extensions(0x0910, m2);
  ASSERT_GE(ext2.size(), 3u);
  // Extension 8 starts a reading from the beginning, so a second 8 would mean that the transfer
  // had begun again instead of going on.
  EXPECT_EQ(std::count(ext2.begin(), ext2.end(), 8), 1);
  // The function without a range asks for all reductions, 0001 to 9999.
  EXPECT_EQ(of(0x0910, m2)[0].params(), (Fields{"0001", "9999", "", ""}));
  // The count covers lines handed to the character callback, so without one it stays at 0 although
  // blocks arrive.
  EXPECT_EQ(g_progress.back(), "Linhas:        0");

  // Both callbacks null: nothing sent.
  const auto m3 = mark();
  EXPECT_EQ(ECFIF_mf_em_disco(nullptr, nullptr), 2);
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(nullptr, nullptr, "00010099", 1), 2);
  // Here a callback is present and the range is at fault: 10 characters where dates need 12, and
  // below 6 where reductions need 8.
  EXPECT_EQ(ECFIF_mf_em_disco_por_data(chars, nullptr, "0112261712", 1), 2);
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(chars, nullptr, "000100", 1), 2);
  EXPECT_TRUE(since(m3).empty());
}

TEST_F(Readings, FiscalMemoryStopsAndShortReplies) {
  blocks_of(4, 3);
  // Position 0 refuses the very first character, before anything is stored. A refusal by either
  // callback comes back as 36.
  g_chars_stop_at = 0;
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(chars, progress, "00010099", 1), 36);
  g_chars_stop_at = -1;
  g_progress_stop_at = 1;
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(chars, progress, "00010099", 1), 36);
  EXPECT_EQ(g_progress.size(), 1u);
  g_progress_stop_at = -1;

  // Accented letters and the dash as plain ASCII, each line with its feed.
  printer.set_answer(0x0910, -1, {{"Emiss\xE3o", "a\xE7\xE3o", "\x97\x97", "N"}});
  g_chars.clear();
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(chars, nullptr, "00010099", 1), 0);
  EXPECT_EQ(g_chars, "Emissao\nacao\n--\n");
  // A reply without data fields.
  LogRecorder::install(0x20);
  printer.set_answer(0x0910, -1, {{}});
  // The result is 42, not the 36 of a refusing callback, so the host can tell a malformed reply
  // from its own stop.
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(chars, nullptr, "00010099", 1), 42);
  EXPECT_TRUE(LogRecorder::has("MF:poucos campos(5)."));
  // Scripted answers would hide the model, so they are removed before the fault is tried.
  printer.clear_answers();
  // A refusal of a block is returned.
  printer.queue_fault(sim::code_fault(0x0101), 2);
  EXPECT_NE(ECFIF_mf_em_disco_por_reducao(chars, nullptr, "00010099", 1), 0);
}

TEST_F(Readings, TapeToTheCallbacks) {
  // The length is given because the first byte is zero, and a plain literal would end there as an
  // empty string.
  printer.update_model([](sim::Model& m) { m.tape = std::string("\x00\x1B\xFF", 3); });
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_mfd_em_disco_por_coo(chars, progress, "000001000010"), 0);
  // The tape reaches the callback as hexadecimal text, two characters a byte, so 3 bytes arrive as
  // 6 characters.
  EXPECT_EQ(g_chars, "001BFF");
  EXPECT_EQ(g_progress, (Fields{"Blocos:        1"}));
  ASSERT_EQ(of(0x0940, m0).size(), 1u);
  EXPECT_EQ(of(0x0940, m0)[0].params(), (Fields{"000001", "000010"}));

  // Three blocks, as basenc writes the same bytes.
  const std::string blob = tape_blob(4500);
  ASSERT_TRUE(write_file(path("tape.bin"), blob));
  printer.update_model([&](sim::Model& m) { m.tape = blob; });
  g_chars.clear();
  g_progress.clear();
  const auto m1 = mark();
  ASSERT_EQ(ECFIF_mfd_em_disco_por_data(chars, progress, "011226171226"), 0);
  // The option -w0 stops basenc from breaking its output into lines. Comparing with an outside
  // tool also checks hex_of, which the later tests rely on alone.
  EXPECT_EQ(g_chars, command_output("basenc --base16 -w0 " + path("tape.bin")));
  EXPECT_EQ(g_chars, hex_of(blob));
  // The first block is asked for with 1 and each following one with 3. The host's own loop in
  // HostDownloadLoop goes on with 2 instead.
  EXPECT_EQ(extensions(0x0942, m1), (std::vector<int>{1, 3, 3}));
  EXPECT_EQ(of(0x0942, m1)[0].params(), (Fields{"01122026", "17122026"}));
  EXPECT_EQ(g_progress.back(), "Blocos:        3");
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), 0);

  // A block whose count does not match its bytes.
  printer.queue_fault(sim::fault(sim::FaultKind::kBlockCount, 1), 2);
  EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(chars, nullptr, "000001000010"), 36);
  // Stops, a short reply.
  g_chars.clear();
  // Position 3 is the second digit of the second byte, so the stop falls in the middle of a byte.
  g_chars_stop_at = 3;
  EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(chars, nullptr, "000001000010"), 36);
  g_chars_stop_at = -1;
  g_progress_stop_at = 0;
  EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(nullptr, progress, "000001000010"), 36);
  g_progress_stop_at = -1;
  LogRecorder::install(0x20);
  // (the executor already refuses a tape block without its fields)
  printer.set_answer(0x0940, -1, {{}});
  // The same empty reply gives 42 in a fiscal-memory reading, but 36 here.
  EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(chars, nullptr, "000001000010"), 36);
  printer.clear_answers();
  const auto m2 = mark();
  EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(chars, nullptr, "00000100001"), 2);
  EXPECT_EQ(ECFIF_mfd_em_disco_por_data(nullptr, nullptr, "011226171226"), 2);
  EXPECT_TRUE(since(m2).empty());

  // The work buffer cannot be had: the reply buffer is large enough
  // already, every other slot of the allocator is taken.
  ASSERT_EQ(ECFIF_c85_mfd_le_por_coo("000001000010"), 0);
  std::vector<void*> slots(1000, nullptr);
  std::size_t taken = 0;
  while (taken < slots.size() && MEMCAP_alocou(&slots[taken], 8) == 1) ++taken;
  // If the table ran out before the allocator did, memory would still be free and the next call
  // would prove nothing.
  ASSERT_LT(taken, slots.size());
  // The result is kept and checked only after the slots are given back, so the allocator is usable
  // again by then.
  const int refused = ECFIF_mfd_em_disco_por_coo(chars, nullptr, "000001000010");
  for (auto& s : slots) {
    // Slots that were never filled are still null from the vector's constructor and are skipped.
    if (s) MEMCAP_libera(&s);
  }
  EXPECT_EQ(refused, 36);
}

// The host's signing hook: openssl signs the temporary file, which then
// becomes the final one.
int g_signed = 0;
// Any value but 0 makes the hook refuse before it touches a file.
int g_sign_result = 0;
// The hook must return 0 and leave the reading under the final name; the driver hands over only
// the temporary file. The key is named relative to the current directory, so the test must have
// put key.pem there first.
int sign_with_openssl(const char* temporario, const char* final_name) {
  ++g_signed;
  if (g_sign_result != 0) return g_sign_result;
  const int r = vorn::plat::proc::run_wait({"openssl", "dgst", "-sha256", "-sign", "key.pem",
                                            "-out", std::string(final_name) + ".sig", temporario},
                                           true);
  if (r != 0) return r;
  // The rename comes last, so a failed signature leaves no final file. It does not change the
  // bytes, so the signature made over the temporary file also fits the final one.
  return std::rename(temporario, final_name) == 0 ? 0 : 1;
}

TEST_F(Readings, FiscalMemoryToASignedFile) {
  blocks_of(4, 3);
  const auto lines = reading(false, "0001", "0099", false);
  // Without a hook the reading is moved to the target, CR LF lines.
  ASSERT_TRUE(write_file(path("MF.TXT"), "old"));
  // A value the driver does not set here, so that the 0 checked below must have been written by
  // the call.
  int out = 7;
  ASSERT_EQ(ECFIF_mf_em_arq_por_reducao("MF.TXT", &out, "00010099", 1), 0);
  EXPECT_EQ(out, 0);
  // GER_LEIT.TXT is the temporary file of the reading; once moved to the target it must be gone.
  EXPECT_FALSE(file_exists(path("GER_LEIT.TXT")));
  ASSERT_TRUE(write_file(path("stream.txt"), folded(lines)));
  // unix2dos turns each line feed into CR LF in place, which gives the expected file without using
  // the driver's own conversion.
  ASSERT_EQ(std::system(("unix2dos -q " + path("stream.txt")).c_str()), 0);
  EXPECT_EQ(std::system(("cmp -s " + path("stream.txt") + " " + path("MF.TXT")).c_str()), 0);

  // Signed by the host's hook, and the signature verifies.
  ASSERT_EQ(std::system(("cd " + path("") +
                         " && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                         "-out key.pem 2>/dev/null && openssl pkey -in key.pem -pubout -out "
                         "pub.pem 2>/dev/null")
                            .c_str()),
            0);
  *ECFIF_aponta_pfunc_assina_paf() = sign_with_openssl;
  g_signed = 0;
  g_sign_result = 0;
  out = 7;
  ASSERT_EQ(ECFIF_mf_em_arq_por_data("MFDATA.TXT", &out, "011226171226", 1), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(g_signed, 1);
  // Checked on the final file with the public key: it passes only if the bytes that were signed
  // are the bytes now under that name.
  EXPECT_EQ(command_output("cd " + path("") +
                           " && openssl dgst -sha256 -verify pub.pem -signature MFDATA.TXT.sig "
                           "MFDATA.TXT"),
            "Verified OK\n");
  std::string want;
  for (char c : folded(reading(true, "01122026", "17122026", false))) {
    if (c == '\n') want += '\r';
    want += c;
  }
  EXPECT_EQ(read_file(path("MFDATA.TXT")), want);
  // A hook that refuses.
  g_sign_result = 1;
  // The hook's own 1 is not passed through; the caller gets 4.
  EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("MF2.TXT", &out, "00010099", 0), 4);
  *ECFIF_aponta_pfunc_assina_paf() = nullptr;

  // A target that cannot be made keeps the reading.
  EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("no/such/MF.TXT", &out, "00010099", 1), 81);
  EXPECT_TRUE(file_exists(path("GER_LEIT.TXT")));
  // A full disk: the reading fails and nothing is signed.
  ASSERT_EQ(::unlink(path("GER_LEIT.TXT").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/full", path("GER_LEIT.TXT").c_str()), 0);
  *ECFIF_aponta_pfunc_assina_paf() = sign_with_openssl;
  g_signed = 0;
  g_sign_result = 0;
  // The temporary name is now a link to /dev/full, which can be opened but fails writes with "no
  // space left". A buffered writer may notice this only when it flushes or closes.
  EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("FULL.TXT", &out, "00010099", 1), 36);
  EXPECT_EQ(g_signed, 0);
  EXPECT_FALSE(file_exists(path("FULL.TXT")));
  // The link must go, or the next reading would also write into /dev/full.
  ASSERT_EQ(::unlink(path("GER_LEIT.TXT").c_str()), 0);
  // The target goes first, whatever the reading gives.
  ASSERT_TRUE(write_file(path("OLD.TXT"), "old"));
  printer.set_status(0x0010, 0);
  out = 7;
  // The lower-case name still removes OLD.TXT, so names are put in upper case first. The status
  // refuses the reading with 71, yet the old target is already gone and out is set to 0.
  EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("old.txt", &out, "00010099", 1), 71);
  printer.set_status(0, 0);
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(file_exists(path("OLD.TXT")));
  EXPECT_EQ(g_signed, 0);
}

TEST_F(OlderReadings, TapeThroughTheProtocolIntoTheTarget) {
  ASSERT_EQ(FPEPSON_versao_sup_120(), 0);
  const std::string blob = tape_blob(2500);
  printer.update_model([&](sim::Model& m) { m.tape = blob; });
  *ECFIF_aponta_pfunc_assina_paf() = sign_with_openssl;
  g_signed = 0;
  int out = 7;
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000001000010"), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(read_file(path("FITA.TXT")), hex_of(blob));
  // The hook is set but must not run: on this path the tape goes straight into the target without
  // a temporary file to sign.
  EXPECT_EQ(g_signed, 0);
  // 2500 bytes take two requests, one first and one following.
  EXPECT_EQ(extensions(0x0940, m0), (std::vector<int>{1, 3}));
  ASSERT_EQ(ECFIF_mfd_em_arq_por_data("FITA2.TXT", &out, "011226171226"), 0);
  EXPECT_EQ(read_file(path("FITA2.TXT")), hex_of(blob));
  EXPECT_FALSE(file_exists(path("epsonlemfd.journal")));
}

// The newer printers download through the maker's program: here its
// stand-in from the build's sim/.
class Download : public Readings {
 protected:
  void SetUp() override {
    Readings::SetUp();
    setenv("VORNPLAT_PROG_EPSONLEMFD", VORN_EPSONLEMFD, 1);
    // A first command opens the serial port, so the tests can see whether a download releases it
    // or leaves it alone.
    ASSERT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
    ASSERT_EQ(FPEPSON_versao_sup_120(), 1);
  }
  void control(const std::string& text) { ASSERT_TRUE(write_file(path("epsonlemfd.ctl"), text)); }
  std::string journal() const { return read_file(path("epsonlemfd.journal")); }
  // The whole journal of one run. The parent must be this process, so nothing stands between the
  // driver and the program, and the empty list after "fds:" means that no descriptors were passed
  // on to it.
  std::string started_as(const std::string& args) const {
    return "argv: " + args + "\nppid: " + std::to_string(::getpid()) + "\nfds:\n";
  }
};

TEST_F(Download, ByCooAndByDate) {
  // The length 9 keeps the leading zero byte. Zero, control and CR LF bytes show that the file is
  // carried over unchanged.
  ASSERT_TRUE(write_file(path("tape.bin"), std::string("\x00\x01 fita\r\n", 9)));
  control("content tape.bin\n");
  int out = 7;
  ASSERT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020"), 0);
  EXPECT_EQ(out, 0);
  // The third argument is 2 for a range of COO numbers and 0 for dates. The journal is compared
  // whole, so it is deleted before each further run.
  EXPECT_EQ(journal(), started_as("000010 000020 2 EpsonMFD"));
  EXPECT_EQ(read_file(path("FITA.TXT")),
            std::string("EpsonLeMFD 000010 000020 2\n\x00\x01 fita\r\n", 36));
  EXPECT_FALSE(file_exists(path("EpsonMFD_ESP.txt")));
  ::unlink(path("epsonlemfd.journal").c_str());
  // By date, signed by the hook.
  *ECFIF_aponta_pfunc_assina_paf() = [](const char* t, const char* f) {
    ++g_signed;
    return std::rename(t, f) == 0 ? 0 : 1;
  };
  g_signed = 0;
  ASSERT_EQ(ECFIF_mfd_em_arq_por_data("FITA2.TXT", &out, "011226171226"), 0);
  // Unlike the tape read through the protocol, a download by the program does go through the
  // signing hook.
  EXPECT_EQ(g_signed, 1);
  EXPECT_EQ(journal(), started_as("01122026 17122026 0 EpsonMFD"));
  ::unlink(path("epsonlemfd.journal").c_str());
  // The reference is not used.
  ASSERT_EQ(ECFIF_mfd_em_arq_por_coo_com_refer("FITA3.TXT", &out, "000001000002", "ref"), 0);
  EXPECT_EQ(journal(), started_as("000001 000002 2 EpsonMFD"));
  out = 7;
  EXPECT_EQ(ECFIF_binMFD_por_coo("X.BIN", &out, progress, 0, "000001", "000002"), 15);
  // The call answers 15 but still clears out; the call below shows that a null out is accepted
  // too.
  EXPECT_EQ(out, 0);
  EXPECT_EQ(ECFIF_binMFD_por_coo("X.BIN", nullptr, nullptr, 0, nullptr, nullptr), 15);
}

TEST_F(Download, BadRangesStartNothing) {
  // The first three texts have the right 12 characters but not only digits; the next two have 11
  // and 13. Length and digits must therefore both be checked.
  for (const char* range : {"0101;id>x123", "000010 00020", "-00010000020", "00001000002",
                            "0000100000200", static_cast<const char*>(nullptr)}) {
    int out = 7;
    EXPECT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, range), 2) << range;
    EXPECT_EQ(ECFIF_mfd_em_arq_por_data("FITA.TXT", &out, range), 2) << range;
    // Unlike a failed reading, a bad range leaves out untouched and the port open, so it is
    // refused before anything else is done.
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(fpep::serial_configured());
  }
  EXPECT_FALSE(file_exists(path("epsonlemfd.journal")));
  // A shell given the first range would have created this file through its redirection.
  EXPECT_FALSE(file_exists(path("x123")));
}

TEST_F(Download, ProgramStatuses) {
  int out = 0;
  control("exit 3\n");
  // A nonzero exit and a death by signal both give 83. A program that cannot be started, or that
  // leaves no reading, gives 81.
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020"), 83);
  control("signal 9\n");
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020"), 83);
  EXPECT_FALSE(file_exists(path("FITA.TXT")));
  setenv("VORNPLAT_PROG_EPSONLEMFD", path("no-such-program").c_str(), 1);
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020"), 81);
  setenv("VORNPLAT_PROG_EPSONLEMFD", VORN_EPSONLEMFD, 1);
  // A stale reading of an earlier run is never taken for this one.
  ASSERT_TRUE(write_file(path("EpsonMFD_ESP.txt"), "stale"));
  control("nowrite\n");
  // The old EpsonMFD_ESP.txt must be deleted before the program starts; otherwise this run, which
  // writes nothing, would hand the stale text over as FITA.TXT.
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020"), 81);
  EXPECT_FALSE(file_exists(path("FITA.TXT")));
}

TEST_F(Download, ThePortIsFreeForTheProgram) {
  control("port " + path("COM5") + "\n");
  // Events from the fixture's own opening of the port are skipped by starting at this index.
  const auto events = printer.line_events().size();
  const auto m0 = mark();
  int out = 0;
  ASSERT_EQ(ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020"), 0);
  EXPECT_NE(journal().find("port: ok\n"), std::string::npos) << journal();
  // The driver does not open the port again after the program ends; it waits for the next command.
  EXPECT_FALSE(fpep::serial_configured());
  // The program's own status query reached the printer.
  const auto between = since(m0);
  ASSERT_EQ(between.size(), 1u);
  EXPECT_EQ(between[0].command, 0x0001);
  EXPECT_EQ(between[0].sequence, 0x81);
  // The next command opens the port again.
  ASSERT_EQ(FPEPSON_exec_argum(0x0001, 0), 0);
  EXPECT_TRUE(fpep::serial_configured());
  const auto e = printer.line_events();
  std::vector<std::string> seen;
  for (std::size_t k = events; k < e.size(); ++k) seen.push_back(e[k].what);
  ASSERT_FALSE(seen.empty());
  // Only the two ends are checked, since the program's own use of the port may add events between
  // them: the driver lets go first and opens again last.
  EXPECT_EQ(seen.front(), "hangup");
  EXPECT_EQ(seen.back(), "reopen");
}

// strace shows the one program started, and no shell.
TEST_F(Download, NoShellIsStarted) {
  // Attaches to this very process. With -f the children are followed too, which is needed because
  // the execve happens in the forked child.
  const int strace = vorn::plat::proc::start({"strace", "-f", "-qq", "-e", "trace=execve", "-o",
                                              path("trace.txt"), "-p", std::to_string(::getpid())},
                                             true);
  if (strace < 0) GTEST_SKIP() << "no strace";
  ::prctl(PR_SET_PTRACER, strace, 0, 0, 0);
  // LeakSanitizer cannot run in a traced program.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Copied at once, since the pointer from getenv may no longer be valid after setenv changes the
  // variable.
  const std::string saved = asan ? asan : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("detect_leaks=0").c_str(), 1);
  // Attached once this process shows its tracer.
  bool traced = false;
  // At most 1000 waits of 10 ms, about 10 seconds, for the tracer to attach. Downloading earlier
  // could miss the execve.
  for (int k = 0; k < 1000 && !traced; ++k) {
    const std::string st = read_file("/proc/self/status");
    const std::size_t at = st.find("TracerPid:");
    // "TracerPid:" has 10 characters, so the number starts after them; atoi skips the tab in
    // between.
    traced = at != std::string::npos && std::atoi(st.c_str() + at + 10) == strace;
    if (!traced) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int out = 0;
  // Kept and checked only after the tracer is gone and the environment restored, because a failed
  // ASSERT leaves the test at once.
  const int r = ECFIF_mfd_em_arq_por_coo("FITA.TXT", &out, "000010000020");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(strace, SIGINT);
  // Waiting for strace to end makes sure that the trace file is complete before it is read.
  vorn::plat::proc::wait(strace);
  if (asan) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
  ASSERT_EQ(r, 0);
  const std::string trace = read_file(path("trace.txt"));
  if (!traced || trace.find("execve(") == std::string::npos)
    GTEST_SKIP() << "ptrace not allowed here: " << trace;
  int execs = 0;
  for (std::size_t at = trace.find("execve("); at != std::string::npos;
       at = trace.find("execve(", at + 1))
    ++execs;
  // A call that strace splits in two is resumed as "execve resumed", without the bracket, so it is
  // not counted twice.
  EXPECT_EQ(execs, 1) << trace;
  EXPECT_NE(trace.find(std::string("execve(\"") + VORN_EPSONLEMFD), std::string::npos) << trace;
  EXPECT_EQ(trace.find("/bin/sh"), std::string::npos) << trace;
}

std::string g_written;
int g_writer_stop_at = -1;
// Takes the raw bytes of the host's loop, kept apart from g_chars, which gets hexadecimal text in
// the tape tests.
int writer(int c) {
  if (g_writer_stop_at >= 0 && static_cast<int>(g_written.size()) >= g_writer_stop_at) return 1;
  g_written.push_back(static_cast<char>(c));
  return 0;
}

TEST_F(Readings, HostDownloadLoop) {
  const std::string blob = tape_blob(4500);
  const std::string closing = "\nFim da leitura da Memoria Fita-Detalhe.\n";
  printer.update_model([&](sim::Model& m) { m.tape = blob; });
  g_written.clear();
  g_writer_stop_at = -1;
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_c85_mfd_em_disco(writer, progress), 0);
  // This loop passes the bytes as they are, not as hexadecimal, and adds the closing text after
  // the last block.
  EXPECT_EQ(g_written, blob + closing);
  EXPECT_EQ(extensions(0x0940, m0), (std::vector<int>{1, 2, 2}));
  // The loop has no range argument: every request repeats the whole range, 000001 to 999999.
  for (const auto& f : of(0x0940, m0)) EXPECT_EQ(f.params(), (Fields{"000001", "999999"}));
  // Three blocks give two calls counted from 0, so the last block is not reported. The transfers
  // in TapeToTheCallbacks count from 1 and report each block.
  EXPECT_EQ(g_progress, (Fields{"Blocos:        0", "Blocos:        1"}));
  // A first block that is the last.
  printer.update_model([&](sim::Model& m) { m.tape = "abc"; });
  g_written.clear();
  ASSERT_EQ(ECFIF_c85_mfd_em_disco(writer, nullptr), 0);
  EXPECT_EQ(g_written, "abc" + closing);
  // Refusals of the writer and of the progress callback.
  printer.update_model([&](sim::Model& m) { m.tape = blob; });
  g_written.clear();
  g_writer_stop_at = 10;
  // A refusal by the writer or the progress callback ends this loop with -1, where the other
  // transfers give 36.
  EXPECT_EQ(ECFIF_c85_mfd_em_disco(writer, progress), -1);
  g_writer_stop_at = -1;
  g_progress_stop_at = 0;
  g_progress.clear();
  EXPECT_EQ(ECFIF_c85_mfd_em_disco(nullptr, progress), -1);
  g_progress_stop_at = -1;
  // A failure of the first block is returned.
  printer.queue_fault(sim::code_fault(0x0101));
  const int first = ECFIF_c85_mfd_em_disco(writer, progress);
  printer.queue_fault(sim::code_fault(0x0101));
  // The same first request sent directly under the same fault must give the same code, which shows
  // that the loop returns the failure unchanged instead of its own -1.
  EXPECT_EQ(FPEPSON_lmfd_por_coo("000001999999", 1), first);
  EXPECT_NE(first, 0);

  // Single requests.
  const auto m1 = mark();
  EXPECT_EQ(ECFIF_c85_mfd_le_por_coo("000001000010"), 0);
  EXPECT_EQ(ECFIF_c85_mfd_le_por_data("011226171226"), 0);
  // The second argument goes out as the extension: 1 asks for the first block, 2 for a following
  // one. The functions without it send 0.
  EXPECT_EQ(FPEPSON_lmfd_por_data("011226171226", 1), 0);
  EXPECT_EQ(FPEPSON_lmfd_por_data("011226171226", 2), 0);
  const auto coo = of(0x0940, m1);
  ASSERT_EQ(coo.size(), 1u);
  EXPECT_EQ(coo[0].extension, 0);
  EXPECT_EQ(coo[0].params(), (Fields{"000001", "000010"}));
  const auto dates = of(0x0942, m1);
  ASSERT_EQ(dates.size(), 3u);
  EXPECT_EQ(dates[0].extension, 0);
  EXPECT_EQ(dates[1].extension, 1);
  EXPECT_EQ(dates[2].extension, 2);
  for (const auto& f : dates) EXPECT_EQ(f.params(), (Fields{"01122026", "17122026"}));
  EXPECT_EQ(data().substr(0, 5), "S2000");
  const auto m2 = mark();
  // The lengths are checked before sending: 11 and 13 characters where COO ranges need 12, a null
  // text, and 10 for the dates.
  EXPECT_EQ(ECFIF_c85_mfd_le_por_coo("00000100001"), 2);
  EXPECT_EQ(ECFIF_c85_mfd_le_por_data(nullptr), 2);
  EXPECT_EQ(FPEPSON_lmfd_por_coo("0000010000100", 0), 2);
  EXPECT_EQ(FPEPSON_lmfd_por_data("0112261712", 0), 2);
  EXPECT_TRUE(since(m2).empty());
}

TEST_F(Readings, LastGrossSales) {
  printer.update_model([](sim::Model& m) {
    // Reduction, COO, date and gross sales in cents: 123456 is printed as 1.234,56. The two
    // entries show that the last one is taken, not the first.
    m.z_history = {{40, 100, "15122026", 555}, {41, 120, "16122026", 123456}};
  });
  char text[61] = "x";
  const auto m0 = mark();
  ASSERT_EQ(FPEPSON_le_ultRZ_vb(text), 0);
  EXPECT_STREQ(text, "123456");
  const auto sent = of(0x0910, m0);
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(sent[0].extension, 8);
  // The range is the last reduction alone, 0041 to 0041, so the file holds only one Z and the
  // first label found is the right one.
  EXPECT_EQ(sent[0].params(), (Fields{"0041", "0041", "", ""}));
  const std::string file = read_file(path("LEIT_VB.TXT"));
  EXPECT_NE(file.find("Venda Bruta(R$)      1.234,56\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("555"), std::string::npos);

  struct Case {
    // The label must match exactly, and then only digits are kept: "R$ 12,00 " gives 1200.
    // "VVenda" is not found for the reason shown in SearchRestartsAfterTheMismatch.
    std::vector<std::string> lines;
    int result;
    const char* text;
  } cases[] = {
      {{"Venda Bruta(R$)      1.234,56", "N"}, 0, "123456"},
      {{"x", "Venda Bruta(R$)     R$ 12,00 ", "N"}, 0, "1200"},
      {{"Venda Liquida(R$)    1.234,56", "N"}, 3, ""},
      {{"VVenda Bruta(R$)     1.234,56", "N"}, 3, ""},
      {{"Venda Bruta(R$) 1", "N"}, 0, ""},
  };
  for (const auto& c : cases) {
    printer.set_answer(0x0910, -1, {c.lines});
    // Puts a known text back, so that the amount of the row before cannot pass for this one's.
    std::strcpy(text, "x");
    EXPECT_EQ(FPEPSON_le_ultRZ_vb(text), c.result) << c.lines[0];
    if (c.result == 0) {
      EXPECT_STREQ(text, c.text) << c.lines[0];
    }
  }
  printer.clear_answers();
  EXPECT_EQ(FPEPSON_le_ultRZ_vb(nullptr), 2);
  // A failed counters read is returned.
  printer.queue_fault(sim::code_fault(0x0101));
  // The last reduction's number must be known before the reading can be asked for, so a failure
  // there ends the call.
  EXPECT_NE(FPEPSON_le_ultRZ_vb(text), 0);
}

TEST_F(OlderReadings, InformationSeventyThroughTheReading) {
  printer.update_model([](sim::Model& m) { m.z_history = {{41, 120, "16122026", 987654}}; });
  char text[81] = {};
  const auto m0 = mark();
  ASSERT_EQ(ECFIF_le_info(text, 70), 0);
  EXPECT_STREQ(text, "987654");
  EXPECT_FALSE(of(0x0910, m0).empty());
  // For this model, information 70 comes from the fiscal-memory reading 0x0910, and command 0x090C
  // must not be sent.
  EXPECT_TRUE(of(0x090C, m0).empty());
}

// The file steps of the gross-sales reading on their own.
TEST(GrossSalesFile, SearchRestartsAfterTheMismatch) {
  struct Case {
    const char* text;
    // 0 means found and 2 not found. The position is that of the label's first byte: 3 after
    // "abc", 2 after a CR LF.
    int found;
    long at;
  } cases[] = {{"abcVenda Bruta(R$) 1", 0, 3},
               {"VVenda Bruta(R$)", 2, 0},
               {"Venda Brut", 2, 0},
               {"", 2, 0},
               {"\r\nVenda Bruta(R$)", 0, 2}};
  // In "VVenda" the first V matches, the second fails against "e" and is used up, so the search
  // goes on at "enda" and finds nothing.
  for (const auto& c : cases) {
    // The terminator is counted in the size, so the empty text gives 1 and not 0, which fmemopen
    // may refuse. The const_cast does no harm because the stream is opened for reading only.
    std::FILE* f = fmemopen(const_cast<char*>(c.text), std::strlen(c.text) + 1, "r");
    ASSERT_NE(f, nullptr);
    long at = -1;
    EXPECT_EQ(fpep::busca_texto_no_arquivo(f, "Venda Bruta(R$)", &at), c.found) << c.text;
    if (c.found == 0) {
      EXPECT_EQ(at, c.at);
    }
    std::fclose(f);
  }
}

}  // namespace
