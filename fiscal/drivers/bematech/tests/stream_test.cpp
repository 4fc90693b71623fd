// Streamed readings: to ARQ_MF.TXT and ARQ_LX.TXT (checked against
// unix2dos of the streamed text), and to the host's callbacks.
#include <sys/stat.h>

#include <cstdlib>

#include "fixture.hpp"

using namespace bmtest;
using vorn::testing::read_file;
using vorn::testing::write_file;

namespace {

class Streams : public DriverCase {
 protected:
  // The text as the Windows build writes it: unix2dos of the stream.
  std::string windows_form(const std::string& text) {
    // unix2dos rewrites the file in place, so the same path is read back. The command must be on
    // the PATH, and the single quotes cope with spaces in the path but not with an apostrophe.
    const std::string f = path("expected.txt");
    EXPECT_TRUE(write_file(f, text));
    EXPECT_EQ(std::system(("unix2dos -q '" + f + "'").c_str()), 0);
    return read_file(f);
  }
};

TEST_F(Streams, ReadingsToFiles) {
  struct Case {
    int command;
    std::string params;
    bool fs;
    const char* file;
  };
  // The last character of the parameters selects streaming for command 8, in either case; command
  // 69 streams with no parameters at all.
  const Case cases[] = {
      {8, "000000009999R", false, "ARQ_MF.TXT"},
      {8, "000000009999r", false, "ARQ_MF.TXT"},
      {8, "000000009999R", true, "ARQ_MF.TXT"},
      {69, "", false, "ARQ_LX.TXT"},
      {69, "", true, "ARQ_LX.TXT"},
  };
  for (const auto& c : cases) {
    use_fs(c.fs);
    // Enough text for several 1925-byte blocks, written in odd pieces.
    const std::string text = sim::make_stream_text(120, 70, true);
    printer.set_stream({text, 777, 0});
    // Old content must be replaced: if the driver appended, "stale" would lead the text and the
    // comparison would fail.
    ASSERT_TRUE(write_file(path(c.file), "stale"));
    EXPECT_EQ(ECFBMTC_exec_argum(c.command, c.params.data(), static_cast<int>(c.params.size())), 0)
        << c.file;
    EXPECT_EQ(read_file(path(c.file)), windows_form(text)) << c.file << (c.fs ? " FS" : " ESC");
    // The streamed text must not stay in the reply, which keeps just three bytes.
    EXPECT_EQ(reply().size(), 3u);
  }
}

TEST_F(Streams, PrintedReadingIsNotStreamed) {
  EXPECT_EQ(ECFBMTC_exec_argum(8, "000000009999I", 13), 0);
  EXPECT_EQ(ECFBMTC_exec_argum(8, "00000000999", 11), 0);  // shorter: printed
  EXPECT_FALSE(vorn::testing::file_exists(path("ARQ_MF.TXT")));
  const auto f = frames();
  ASSERT_EQ(f.size(), 2u);
  // An ACK and two zero bytes, with no text after them.
  EXPECT_EQ(f[0].answer, bytes({0x06, 0, 0}));
}

TEST_F(Streams, UnopenableFileGives44) {
  // A directory under the file's name makes opening it for writing fail even for root, which a
  // permission bit would not. The file inside keeps a plain remove from clearing the way.
  ASSERT_EQ(::mkdir(path("ARQ_MF.TXT").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("ARQ_MF.TXT/keep"), "x"));
  printer.set_stream({"LINE\n", 512, 0});
  EXPECT_EQ(ECFBMTC_exec_argum(8, "000000009999R", 13), 44);
}

TEST_F(Streams, StreamWithNeitherFileNorHostIsDropped) {
  printer.set_stream({sim::make_stream_text(100, 60), 512, 0});
  EXPECT_EQ(ECFBMTC_executa(8, "000000009999R", 13, 1925, 0x08), 0);
  EXPECT_EQ(reply().size(), 3u);
}

std::string g_chars;
std::vector<std::string> g_lines;
// No line count equals -1, so by default on_line does not ask for a stop.
int g_stop_after = -1;
int on_char(int c) {
  g_chars.push_back(static_cast<char>(c));
  return 0;
}
int on_line(const char* t) {
  g_lines.emplace_back(t);
  // The line is stored before the count is compared, so the one that triggers the stop is recorded
  // too.
  return static_cast<int>(g_lines.size()) == g_stop_after ? 1 : 0;
}

class HostStreams : public Streams, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Streams::SetUp();
    // The callbacks write to globals, which outlive a test, so each case must start from empty
    // ones.
    g_chars.clear();
    g_lines.clear();
    g_stop_after = -1;
    fpbm::set_host_output(on_char, on_line);
  }
};

TEST_P(HostStreams, LinesReachTheCallbacks) {
  use_fs(GetParam());
  const std::string text = "FIRST \xAB\xB1\xB2\xB5 LINE\n" + std::string(3000, 'L') + "\nlast";
  printer.set_stream({text, 256, 0});
  EXPECT_EQ(ECFBMTC_exec_argum(8, "000000009999R", 13), 0);
  std::string mapped = text;
  // "FIRST " fills offsets 0 to 5, so the four high bytes sit at 6 to 9 and each becomes one plain
  // letter.
  mapped.replace(6, 4, "AOOC");
  EXPECT_EQ(g_chars, mapped + "\nFim da leitura da MF.\n");
  // The long line came in pieces of the reply buffer, each counted.
  ASSERT_GE(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0], "Linhas:        0");
  EXPECT_FALSE(vorn::testing::file_exists(path("ARQ_MF.TXT")));
}

TEST_P(HostStreams, CallbackStopGives45) {
  use_fs(GetParam());
  g_stop_after = 2;
  printer.set_stream({sim::make_stream_text(10, 20), 512, 0});
  EXPECT_EQ(ECFBMTC_exec_argum(8, "000000009999R", 13), 45);
  // Exactly two: nothing more is delivered once the callback returns 1.
  EXPECT_EQ(g_lines.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(EscAndFs, HostStreams, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Fs" : "Esc"; });

}  // namespace
