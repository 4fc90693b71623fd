// Fiscal-memory readings: printed ranges, readings to the host's callbacks
// and to signed files, and the tape-memory calls this family lacks.
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fixture.hpp"
#include "vorn/plat/proc.hpp"

namespace bmtest {
namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// The host callbacks take no context argument, so whatever they receive is gathered in variables
// at namespace scope, which SetUp empties before each case.
std::string g_chars;
std::vector<std::string> g_lines;
// The 0 lets the reading go on; stopping_line below shows what another answer does.
int on_char(int c) {
  g_chars.push_back(static_cast<char>(c));
  return 0;
}
int on_line(const char* t) {
  g_lines.emplace_back(t);
  return 0;
}
// A negative value means the callback never asks to stop.
int g_stop_after = -1;
// The count is the size of g_lines, so a case must clear that vector before it sets g_stop_after.
// With 2, the first call sees size 1 and answers 0, and the second sees size 2 and answers 1.
int stopping_line(const char* t) {
  g_lines.emplace_back(t);
  return g_stop_after >= 0 && static_cast<int>(g_lines.size()) >= g_stop_after ? 1 : 0;
}

class FiscalMemory : public DriverCase {
 protected:
  // The collectors outlive a case, so what an earlier one gathered must go before the next reading
  // is compared.
  void SetUp() override {
    DriverCase::SetUp();
    g_chars.clear();
    g_lines.clear();
    g_stop_after = -1;
  }
  // The signing hook is set through a driver pointer and not through the fixture. It is cleared
  // here as well as in the cases, because a failed ASSERT leaves a case before its own reset.
  void TearDown() override {
    *ECFIF_aponta_pfunc_assina_paf() = nullptr;
    DriverCase::TearDown();
  }
  // Copies the command 8 frames out of the journal. The pause comes first so that a frame still on
  // its way to the simulated printer is counted too, which matters where a case expects none.
  std::vector<sim::Frame> of8() const {
    vorn::plat::time::sleep_ms(30);
    std::vector<sim::Frame> out;
    for (const auto& f : frames()) {
      if (f.command == 8) out.push_back(f);
    }
    return out;
  }
  // Builds the expected bytes with unix2dos, so the driver's line ends are compared with another
  // program's. It overwrites expected.txt in the working folder. The checks are EXPECT because
  // ASSERT cannot be used in a function that returns a value.
  std::string windows_form(const std::string& text) {
    const std::string f = path("expected.txt");
    EXPECT_TRUE(write_file(f, text));
    EXPECT_EQ(std::system(("unix2dos -q '" + f + "'").c_str()), 0);
    return read_file(f);
  }
};

TEST_F(FiscalMemory, PrintedReadings) {
  struct Case {
    int (*call)(const char*);
    const char* range;
    int result;
    const char* sent;  // null: nothing sent
  };
  const Case cases[] = {
      {ECFIF_mf_le_por_data, "010124310124", 0, "010124310124I"},
      {ECFIF_mf_le_simpl_por_data, "010124310124XYZ", 0, "010124310124i"},
      {ECFIF_mf_le_por_data, "01012431012", 2, nullptr},
      {ECFIF_mf_le_por_data, nullptr, 2, nullptr},
      {ECFIF_mf_le_por_reducoes, "00010020", 0, "000001000020I"},
      {ECFIF_mf_le_simpl_por_reducoes, "00010020", 0, "000001000020i"},
      {ECFIF_mf_le_por_reducoes, "0001002", 2, nullptr},
  };
  for (const auto& c : cases) {
    // Each row counts its own frames, so those of the row before must go.
    printer.clear_journal();
    EXPECT_EQ(c.call(c.range), c.result) << (c.range ? c.range : "(null)");
    const auto f = of8();
    if (c.sent) {
      ASSERT_EQ(f.size(), 1u);
      EXPECT_EQ(f[0].params, c.sent);
    } else {
      EXPECT_TRUE(f.empty());
    }
  }
  EXPECT_TRUE(LogRecorder::has("mf_le_por_reducoes(00010020)=0."));
}

TEST_F(FiscalMemory, ReadingsToTheHost) {
  // The four high bytes stand at offsets 6 to 9, right after "FIRST ", and reach the host as the
  // plain letters AOOC. Each is replaced by one letter, so the length stays the same.
  const std::string text = "FIRST \xAB\xB1\xB2\xB5 LINE\nsecond\n";
  std::string mapped = text;
  mapped.replace(6, 4, "AOOC");
  struct Case {
    int kind;
    bool by_date;
    const char* range;
    const char* sent;
  };
  // Kind 1 asks for R; the other two kinds tried, 0 and 5, both give r.
  const Case cases[] = {{1, true, "010124310124", "010124310124R"},
                        {0, true, "010124310124", "010124310124r"},
                        {1, false, "00010020", "000001000020R"},
                        {5, false, "00010020", "000001000020r"}};
  for (const auto& c : cases) {
    g_chars.clear();
    g_lines.clear();
    printer.clear_journal();
    printer.set_stream({text, 256, 0});
    const int r = c.by_date ? ECFIF_mf_em_disco_por_data(on_char, on_line, c.range, c.kind)
                            : ECFIF_mf_em_disco_por_reducao(on_char, on_line, c.range, c.kind);
    EXPECT_EQ(r, 0) << c.sent;
    const auto f = of8();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].params, c.sent);
    // The text already ends in a line feed, so the one that starts the end text leaves an empty
    // line between them.
    EXPECT_EQ(g_chars, mapped + "\nFim da leitura da MF.\n");
    // The line callback gets a counter and not the line's text: one call for each of the two
    // lines, numbered from 0.
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0], "Linhas:        0");
    EXPECT_EQ(g_lines[1], "Linhas:        1");
    EXPECT_FALSE(fpbm::st().host.active);
  }
  // The whole memory, with its own end text.
  g_chars.clear();
  printer.clear_journal();
  printer.set_stream({text, 256, 0});
  EXPECT_EQ(ECFIF_mf_em_disco(on_char, nullptr), 0);
  // The whole memory is asked for as a reduction range, 0000 to 9999, widened to six digits each.
  EXPECT_EQ(of8().at(0).params, "000000009999R");
  EXPECT_EQ(g_chars, mapped + "\nFim da leitura da MF.\n\nFim da leitura da Memoria.\n");

  // Bad calls send nothing.
  printer.clear_journal();
  // The character callback is required, while the successful call above passed a null line
  // callback.
  EXPECT_EQ(ECFIF_mf_em_disco(nullptr, nullptr), 2);
  EXPECT_EQ(ECFIF_mf_em_disco_por_data(nullptr, nullptr, "010124310124", 1), 2);
  EXPECT_EQ(ECFIF_mf_em_disco_por_data(on_char, on_line, "01012431012", 1), 2);
  // Nine digits are refused here, unlike the printed date reading, which ignores what follows its
  // range.
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(on_char, on_line, "000100200", 1), 2);
  EXPECT_EQ(ECFIF_mf_em_disco_por_reducao(on_char, on_line, nullptr, 1), 2);
  EXPECT_TRUE(of8().empty());

  // A callback's stop.
  g_lines.clear();
  // The second line answers 1, which ends the reading with 45 and must still leave the host output
  // inactive.
  g_stop_after = 2;
  printer.set_stream({sim::make_stream_text(10, 20), 512, 0});
  EXPECT_EQ(ECFIF_mf_em_disco_por_data(on_char, stopping_line, "010124310124", 1), 45);
  EXPECT_FALSE(fpbm::st().host.active);
}

// A host callback that throws what is no std::exception: the export answers
// its fallback with the envelope bracket closed, and nothing crosses it.
int throwing_char(int) { throw 7; }

TEST_F(FiscalMemory, ACallbackThatThrowsAnswersTheFallback) {
  // The counters are static so that the lambda can use them without a capture; one with captures
  // would not convert to a function pointer. They are set by assignment because a static
  // initializer would run once only, even if the case is repeated.
  static int opened, closed;
  opened = closed = 0;
  *ECFIF_aponta_pfunc_envelope() = [](int phase, int*) {
    if (phase == 0) ++opened;
    if (phase == 1) ++closed;
  };
  printer.set_stream({"FIRST LINE\nsecond\n", 256, 0});
  EXPECT_EQ(ECFIF_mf_em_disco(throwing_char, on_line), 44);
  *ECFIF_aponta_pfunc_envelope() = nullptr;
  // Without this check the next one would also pass if the envelope function were never called, as
  // 0 equals 0.
  EXPECT_GT(opened, 0);
  EXPECT_EQ(opened, closed);
  EXPECT_TRUE(g_lines.empty());
}

// What sign_hook answers: 0 accepts and 1 refuses. SetUp does not reset it, so a case sets it
// before installing the hook.
int g_sign_answer = 0;
std::vector<std::string> g_signed;
// Records the two names and touches neither file.
int sign_hook(const char* temporary, const char* final_name) {
  g_signed.emplace_back(std::string(temporary) + ">" + final_name);
  return g_sign_answer;
}

TEST_F(FiscalMemory, ReadingsToFiles) {
  const std::string text = sim::make_stream_text(60, 50, true);
  printer.set_stream({text, 700, 0});
  // An older file under the final name shows that the reading replaces it.
  ASSERT_TRUE(write_file(path("final.txt"), "old"));
  // Starts at a value other than 0, so the check below proves that the call wrote it.
  int out = 9;
  EXPECT_EQ(ECFIF_mf_em_arq_por_data("final.txt", &out, "010124310124", 1), 0);
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(file_exists(path("GER_LEIT.TXT")));
  std::string mapped = text;
  for (char& ch : mapped) {
    const auto u = static_cast<unsigned char>(ch);
    if (u == 0xAB) ch = 'A';
    if (u == 0xB1 || u == 0xB2) ch = 'O';
    if (u == 0xB5) ch = 'C';
  }
  EXPECT_EQ(read_file(path("final.txt")), windows_form(mapped + "\nFim da leitura da MF.\n"));
  EXPECT_EQ(of8().at(0).params, "010124310124R");

  // With a signing hook: it sees both names; a refusal gives 4.
  *ECFIF_aponta_pfunc_assina_paf() = sign_hook;
  for (int answer : {0, 1}) {
    g_sign_answer = answer;
    g_signed.clear();
    printer.set_stream({text, 700, 0});
    // The output pointer may be null. A refusing hook turns a reading that otherwise went well
    // into 4.
    EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("z.txt", nullptr, "00010020", 0), answer ? 4 : 0);
    ASSERT_EQ(g_signed.size(), 1u);
    EXPECT_EQ(g_signed[0], "GER_LEIT.TXT>z.txt");
  }
  *ECFIF_aponta_pfunc_assina_paf() = nullptr;

  // A bad range sends nothing and leaves no final file.
  printer.clear_journal();
  // final.txt is still there from the first reading, so its absence afterwards shows that the old
  // file is removed even when the range is refused.
  EXPECT_EQ(ECFIF_mf_em_arq_por_data("final.txt", &out, "0101", 1), 2);
  EXPECT_FALSE(file_exists(path("final.txt")));
  EXPECT_TRUE(of8().empty());
}

// A signing hook as a host writes one: the openssl program signs the
// temporary file (argument vector, no shell), which then takes the final name.
int openssl_hook(const char* temporary, const char* final_name) {
  // The signature is named after the final file, which is where the verification looks for it.
  const std::string sig = std::string(final_name) + ".sig";
  const int r = vorn::plat::proc::run_wait(
      {"openssl", "dgst", "-sha256", "-sign", "key.pem", "-out", sig, temporary}, true);
  if (r != 0) return 1;
  // The move comes after the signing because openssl reads the temporary name. Renaming changes no
  // byte, so the signature still holds under the final name.
  return std::rename(temporary, final_name) == 0 ? 0 : 1;
}

// The expected reading with plain line feeds; the cases run unix2dos on it before comparing.
std::string mapped_reading(const std::string& text) {
  std::string mapped = text;
  for (char& ch : mapped) {
    const auto u = static_cast<unsigned char>(ch);
    if (u == 0xAB) ch = 'A';
    if (u == 0xB1 || u == 0xB2) ch = 'O';
    if (u == 0xB5) ch = 'C';
  }
  return mapped + "\nFim da leitura da MF.\n";
}

TEST_F(FiscalMemory, SignedWithOpenssl) {
  using vorn::testing::run_command;
  // The key lies in the working folder, where openssl_hook finds it by its relative name.
  ASSERT_EQ(
      run_command("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>&1")
          .status,
      0);
  ASSERT_EQ(run_command("openssl pkey -in key.pem -pubout -out pub.pem 2>&1").status, 0);
  const std::string text = sim::make_stream_text(200, 48, true);
  printer.set_stream({text, 512, 0});
  ASSERT_TRUE(write_file(path("expected.txt"), mapped_reading(text)));
  ASSERT_EQ(run_command("unix2dos -q expected.txt").status, 0);
  *ECFIF_aponta_pfunc_assina_paf() = openssl_hook;
  int out = 5;
  EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("LEITURA.TXT", &out, "00010200", 1), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(of8().at(0).params, "000001000200R");
  EXPECT_FALSE(file_exists(path("GER_LEIT.TXT")));
  EXPECT_EQ(run_command("cmp LEITURA.TXT expected.txt").status, 0);
  const auto verified =
      run_command("openssl dgst -sha256 -verify pub.pem -signature LEITURA.TXT.sig LEITURA.TXT");
  EXPECT_EQ(verified.status, 0);
  EXPECT_EQ(verified.out, "Verified OK\n");
  // The signature is of these bytes: one changed byte fails the check.
  std::string changed = read_file(path("LEITURA.TXT"));
  // Flips the lowest bit of the eleventh byte, leaving the file's length as it was.
  changed[10] ^= 1;
  ASSERT_TRUE(write_file(path("LEITURA.TXT"), changed));
  EXPECT_NE(
      run_command(
          "openssl dgst -sha256 -verify pub.pem -signature LEITURA.TXT.sig LEITURA.TXT 2>/dev/null")
          .status,
      0);
}

TEST_F(FiscalMemory, AFailedSigningOrMoveKeepsTheReading) {
  using vorn::testing::run_command;
  const std::string text = sim::make_stream_text(40, 30, true);
  printer.set_stream({text, 512, 0});
  ASSERT_TRUE(write_file(path("expected.txt"), mapped_reading(text)));
  ASSERT_EQ(run_command("unix2dos -q expected.txt").status, 0);

  // The hook refuses: 4, and GER_LEIT.TXT holds the reading in Windows form.
  g_sign_answer = 1;
  *ECFIF_aponta_pfunc_assina_paf() = sign_hook;
  // sign_hook moves nothing, so the reading can only be under the temporary name.
  EXPECT_EQ(ECFIF_mf_em_arq_por_data("final.txt", nullptr, "010124310124", 0), 4);
  EXPECT_EQ(run_command("cmp GER_LEIT.TXT expected.txt").status, 0);
  EXPECT_FALSE(file_exists(path("final.txt")));
  *ECFIF_aponta_pfunc_assina_paf() = nullptr;
  g_sign_answer = 0;

  // No hook and a final name in a missing folder: 81, the reading stays.
  std::remove(path("GER_LEIT.TXT").c_str());
  // GER_LEIT.TXT was deleted just before, so the file compared next comes from this call and not
  // from the refused signing.
  EXPECT_EQ(ECFIF_mf_em_arq_por_data("missing/final.txt", nullptr, "010124310124", 1), 81);
  EXPECT_EQ(run_command("cmp GER_LEIT.TXT expected.txt").status, 0);

  // A folder under the final name is not deleted, and the move fails.
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("folder/inside.txt"), "x"));
  EXPECT_EQ(ECFIF_mf_em_arq_por_reducao("folder", nullptr, "00010020", 1), 81);
  EXPECT_TRUE(file_exists(path("folder/inside.txt")));
  EXPECT_EQ(run_command("cmp GER_LEIT.TXT expected.txt").status, 0);

  // GER_LEIT.TXT cannot be made: 81 before anything is sent.
  std::remove(path("GER_LEIT.TXT").c_str());
  // A folder under the temporary name keeps the file from being created.
  ASSERT_EQ(::mkdir(path("GER_LEIT.TXT").c_str(), 0755), 0);
  printer.clear_journal();
  EXPECT_EQ(ECFIF_mf_em_arq_por_data("final.txt", nullptr, "010124310124", 1), 81);
  EXPECT_TRUE(of8().empty());
  // The log shows the temporary name, not the final one the host passed.
  EXPECT_TRUE(LogRecorder::has("mf_em_arq_por_data(GER_LEIT.TXT,010124310124,1)=81."));
}

TEST_F(FiscalMemory, TapeMemoryIsNotProvided) {
  ASSERT_TRUE(write_file(path("mfd.txt"), "old"));
  // The old file is removed although the answer is 15.
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo("mfd.txt", nullptr, "000001000020"), 15);
  EXPECT_FALSE(file_exists(path("mfd.txt")));
  EXPECT_TRUE(LogRecorder::has("mfd_em_arq_por_coo(GER_LEIT.TXT,000001000020)=15."));
  // Ten digits answer 2 and not 15, so the range is checked before the call is declined.
  EXPECT_EQ(ECFIF_mfd_em_arq_por_data("mfd.txt", nullptr, "0101243101"), 2);
  EXPECT_EQ(ECFIF_mfd_em_arq_por_coo_com_refer("mfd.txt", nullptr, "000001000020", "x"), 15);
  EXPECT_EQ(ECFIF_mfd_em_disco_por_coo(on_char, on_line, "000001000020"), 15);
  EXPECT_EQ(ECFIF_mfd_em_disco_por_data(on_char, on_line, "010124310124"), 15);
  EXPECT_TRUE(of8().empty());
}

}  // namespace
}  // namespace bmtest
