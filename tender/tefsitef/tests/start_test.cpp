// The start with its parameter rewrite and the PIN-pad access values.
#include <cstdio>
#include <cstring>
#include <string>

#include "tefsitef_fixture.hpp"

namespace tefsitef_test {
namespace {

// Drives the library's start functions against a simulated client library and compares the
// parameter text that arrives there with the text the caller gave. SetUp installs two containers
// with known values; the cases then vary TEFSITEF0.CFG or a container and start again with the
// same loaded library, so a change must take effect at the next start. The sent helper recovers
// the text from the simulator's journal. Later cases check what the trace log shows and what a
// container that cannot be used leads to.
constexpr const char* kFirst = "FIRSTdummyVALUE123";  // 18 characters
// 16 + 40 + 3 = 59 characters; a value cut short would lose the END and fail the comparison.
const std::string kSecond = "SECONDdummyvalue" + std::string(40, 'q') + "END";

class Start : public Tef {
 protected:
  void SetUp() override {
    Tef::SetUp();
    // A failed ASSERT in Tef::SetUp only returns from that function, and tef() would then
    // dereference a null api_.
    if (HasFatalFailure()) return;
    write_values(kFirst, kSecond);
    tef().prepara_informacoes(&infs_, "I1", "I2", "I3");
  }

  // The two containers as a store installs them.
  void write_values(const std::string& first, const std::string& second) {
    ASSERT_EQ(container("TEFSITEFPP1.BV0", "0x5E1F7A31", 17, first), 0);
    ASSERT_EQ(container("TEFSITEFPP2.BV0", "0x3C9D04B7", 11, second), 0);
  }
  // Answers the script's exit status, 0 on success. The value stands between single quotes in a
  // shell command, so it must not contain one itself. The library accepts a container only with
  // the seed and depth that write_values uses for that file name.
  int container(const char* file, const char* seed, int depth, const std::string& value) {
    return vt::run_command(std::string("/usr/bin/python3 ") + BV0WRITE + " --seed " + seed +
                           " --depth " + std::to_string(depth) + " -o '" + path(file) + "' '" +
                           value + "'")
        .status;
  }

  // The parameter text the client received for one start.
  std::string sent(int32_t function, const char* caller) {
    // Drops earlier journal lines, so that exactly one call is expected below.
    sim().reset();
    EXPECT_EQ(tef().inicia_funcao(&info_, function, "T1", &infs_, "T2", caller), 0);
    const auto j = calls("IniciaFuncaoSiTefInterativo");
    // A failure comes back as text in angle brackets, such as "<0 calls>", so the caller's
    // comparison fails and shows the reason.
    if (j.size() != 1) return "<" + std::to_string(j.size()) + " calls>";
    const std::string head = "IniciaFuncaoSiTefInterativo(" + std::to_string(function) +
                             ", \"T1\", \"I1\", \"I2\", \"I3\", \"T2\", \"";
    if (j[0].compare(0, head.size(), head) != 0) return "<" + j[0] + ">";
    // Cuts the head and the closing quote and parenthesis: a line ending in "T2", "[k=2]") gives
    // [k=2].
    return j[0].substr(head.size(), j[0].size() - head.size() - 2);
  }
};

TEST_F(Start, Rewrite) {
  const std::string a = "ChaveColetaTelefonePinPad=" + std::string(kFirst) +
                        ";ChaveAcessoColetaTelefonePinPad=" + kSecond + ";";
  // A null cfg means that no TEFSITEF0.CFG exists; a null caller is passed on as a null pointer.
  struct Row {
    const char* name;
    const char* cfg;
    int32_t function;
    const char* caller;
    std::string expected;
  };
  // When there is something to add, only the first [...] and the first {...} of the caller's text
  // survive, each ending at its first closing mark: "[a[b]c]{d{e}f}" keeps "[a[b]" and "{d{e". The
  // additions go inside the braces, after a ";" unless the content already ends in one, so "{}"
  // becomes "{;..." and "{a;}" gets no second one. With nothing to add, the text passes unchanged,
  // outside characters included. Listed functions are runs of digits: "0310" matches 310, and "-5"
  // matches 5 but not -5.
  const Row rows[] = {
      {"listed", "CHAVEPINPAD=3,5\n", 3, "abc[k=1]{t=2}xyz", "[k=1];{t=2;" + a + "}"},
      {"no brackets", "CHAVEPINPAD=3\n", 3, "plain", "{" + a + "}"},
      {"null caller", "CHAVEPINPAD=3\n", 3, nullptr, "{" + a + "}"},
      {"port, empty braces", "PortaPinPadCB=COM7\n", 310, "x{}y", "{;PortaPinPadCB=COM7;}"},
      {"port, no braces", "PortaPinPadCB=COM7\n", 310, "", "{PortaPinPadCB=COM7;}"},
      {"port and keys", "PortaPinPadCB=COM7\nCHAVEPINPAD=310\n", 310, "{a;}",
       "{a;PortaPinPadCB=COM7;" + a + "}"},
      {"port empty", "PortaPinPadCB=\n", 310, "[p]", "[p]"},
      {"port other function", "PortaPinPadCB=COM7\n", 311, "[p]", "[p]"},
      {"leading zero", "CHAVEPINPAD=0310\n", 310, "", "{" + a + "}"},
      {"runs", "CHAVEPINPAD=1,310;-5\n", 5, "", "{" + a + "}"},
      {"minus separates", "CHAVEPINPAD=1,310;-5\n", -5, "q", "q"},
      {"key case", "chavepinpad=7\n", 7, "", "{" + a + "}"},
      {"reversed brackets", "CHAVEPINPAD=3\n", 3, "]x[", "{" + a + "}"},
      {"nested", "CHAVEPINPAD=3\n", 3, "[a[b]c]{d{e}f}", "[a[b];{d{e;" + a + "}"},
      {"only brackets", "CHAVEPINPAD=3\n", 3, "[]{}", "[];{;" + a + "}"},
      {"not listed", "CHAVEPINPAD=4\n", 3, "abc[k]", "abc[k]"},
      {"no file", nullptr, 3, "abc[k]", "abc[k]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Keeps the previous row's settings from reaching a row without a file.
    std::remove(path("TEFSITEF0.CFG").c_str());
    if (r.cfg) {
      ASSERT_TRUE(vt::write_file(path("TEFSITEF0.CFG"), r.cfg));
    }
    EXPECT_EQ(sent(r.function, r.caller), r.expected);
  }
}

TEST_F(Start, BankingCorrespondent) {
  // The port is added here without a function number to match, while the listed 1234 brings in no
  // keys.
  ASSERT_TRUE(vt::write_file(path("TEFSITEF0.CFG"), "PortaPinPadCB=COM3\nCHAVEPINPAD=1234\n"));
  tef().log_muda_opcoes(1);
  EXPECT_EQ(tef().corresp_bancario(&info_, &infs_, "T2", "[x]"), 0);
  const auto j = calls("CorrespondenteBancarioSiTefInterativo");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(
      j[0],
      R"(CorrespondenteBancarioSiTefInterativo("I1", "I2", "I3", "T2", "[x];{PortaPinPadCB=COM3;}"))");
  EXPECT_TRUE(logged("cb(\"I1\",\"I2\",\"I3\",\"T2\",\"[x];{PortaPinPadCB=COM3;}\")..."));
  EXPECT_TRUE(logged("cb()=0."));
}

TEST_F(Start, SelfServiceMakesNoRewrite) {
  ASSERT_TRUE(vt::write_file(path("TEFSITEF0.CFG"), "CHAVEPINPAD=3\n"));
  // A scripted answer other than 0 shows that the client library's result reaches the caller
  // unchanged.
  sim().script("IniciaFuncaoAASiTefInterativo", "-3");
  EXPECT_EQ(tef().inicia_auto_atend(&info_, 3, "T1", &infs_, "T2", 9, "[a]"), -3);
  const auto j = calls("IniciaFuncaoAASiTefInterativo");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0], R"(IniciaFuncaoAASiTefInterativo(3, "T1", "I1", "I2", "I3", "T2", 9, "[a]"))");
}

TEST_F(Start, TraceShowsTheCallerText) {
  ASSERT_TRUE(vt::write_file(path("TEFSITEF0.CFG"), "CHAVEPINPAD=3\n"));
  tef().log_muda_opcoes(0xFF);
  // When the access values are added, the log marks the line with (*) and prints the caller's text
  // instead of the text sent. Function 4 is not listed, so its line below has no mark.
  EXPECT_EQ(sent(3, "[k=1]"), "[k=1];{ChaveColetaTelefonePinPad=" + std::string(kFirst) +
                                  ";ChaveAcessoColetaTelefonePinPad=" + kSecond + ";}");
  EXPECT_TRUE(logged("inicia(3,\"T1\",\"I1\",\"I2\",\"I3\",\"T2\",(*)\"[k=1]\")..."));
  EXPECT_TRUE(logged("inicia()=0."));
  EXPECT_EQ(sent(4, "[k=2]"), "[k=2]");
  EXPECT_TRUE(logged("inicia(4,\"T1\",\"I1\",\"I2\",\"I3\",\"T2\",\"[k=2]\")..."));
  // Neither value in any file of the log folder, stack entries included.
  const std::string all = log_text();
  EXPECT_EQ(all.find(kFirst), std::string::npos);
  // Searching for the beginning alone also finds a value that was logged only in part.
  EXPECT_EQ(all.find("SECONDdummy"), std::string::npos);
  EXPECT_EQ(all.find("ChaveColeta"), std::string::npos);
}

TEST_F(Start, UnusableContainersGiveEmptyValues) {
  ASSERT_TRUE(vt::write_file(path("TEFSITEF0.CFG"), "CHAVEPINPAD=3\n"));
  // A rejected container leaves its key in place with nothing after the "=", the other value is
  // unaffected, and the start still answers 0.
  const std::string empty_first =
      "{ChaveColetaTelefonePinPad=;ChaveAcessoColetaTelefonePinPad=" + kSecond + ";}";
  const std::string empty_both = "{ChaveColetaTelefonePinPad=;ChaveAcessoColetaTelefonePinPad=;}";
  // The store's layout: 19 payload bytes, 379 in the container.
  ASSERT_EQ(container("TEFSITEFPP1.BV0", "0x5E1F7A31", 17, kFirst), 0);
  EXPECT_EQ(vt::read_file(path("TEFSITEFPP1.BV0")).size(), 379u);
  EXPECT_EQ(sent(3, ""), "{ChaveColetaTelefonePinPad=" + std::string(kFirst) +
                             ";ChaveAcessoColetaTelefonePinPad=" + kSecond + ";}");

  std::remove(path("TEFSITEFPP1.BV0").c_str());
  EXPECT_EQ(sent(3, ""), empty_first) << "missing";

  ASSERT_EQ(container("TEFSITEFPP1.BV0", "0x5E1F7A31", 17, kFirst), 0);
  std::string bytes = vt::read_file(path("TEFSITEFPP1.BV0"));
  // Flips one bit and leaves the length at 379, so the size alone cannot give the damage away.
  bytes[25] = static_cast<char>(bytes[25] ^ 1);
  ASSERT_TRUE(vt::write_file(path("TEFSITEFPP1.BV0"), bytes));
  EXPECT_EQ(sent(3, ""), empty_first) << "one flipped byte";

  // One character more than kFirst, 19 instead of 18, makes the payload 20 bytes instead of 19.
  ASSERT_EQ(container("TEFSITEFPP1.BV0", "0x5E1F7A31", 17, "FIRSTdummyVALUE1234"), 0);
  EXPECT_EQ(sent(3, ""), empty_first) << "a payload of 20 bytes";

  ASSERT_EQ(container("TEFSITEFPP1.BV0", "0x3C9D04B7", 17, kFirst), 0);
  EXPECT_EQ(sent(3, ""), empty_first) << "the other file's seed";

  ASSERT_EQ(container("TEFSITEFPP1.BV0", "0x5E1F7A31", 11, kFirst), 0);
  EXPECT_EQ(sent(3, ""), empty_first) << "another depth";

  std::remove(path("TEFSITEFPP1.BV0").c_str());
  // Both containers are now unusable, the first missing and the second 600 bytes long.
  ASSERT_TRUE(vt::write_file(path("TEFSITEFPP2.BV0"), std::string(600, 'x')));
  EXPECT_EQ(sent(3, ""), empty_both) << "oversized";
}

}  // namespace
}  // namespace tefsitef_test
