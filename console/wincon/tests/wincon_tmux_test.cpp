// Keys from a real terminal: the driver runs in a tmux pane, `send-keys`
// types, and `capture-pane` shows the codes getch returned.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vorn/testing/support.hpp"
#include "vorn/testing/tmux.hpp"

namespace {

// Runs the driver in a tmux pane for each test and reads its answers off the screen. SetUp starts
// the session and waits until the driver is ready; code_of then sends one key and looks for the
// numbered line the driver prints for it.
class Tmux : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The skip leaves SetUp before term_ is made; TearDown copes with that, since resetting an
    // empty pointer does nothing.
    if (!vorn::testing::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string driver = vorn::testing::build_dir() + "/tests/wincon_driver";
    term_ = std::make_unique<vorn::testing::TmuxSession>(dir(), "k",
                                                         std::vector<std::string>{driver, "keys"});
    ASSERT_TRUE(term_->started());
    // Keys go out only once the driver has announced itself.
    ASSERT_TRUE(term_->wait_for("ready")) << term_->capture();
  }
  void TearDown() override {
    // The session was started with dir(), so it ends before the base class tears the folder down.
    term_.reset();
    TempWorkDir::TearDown();
  }

  // Sends one key and answers the code the driver printed for it.
  int code_of(const std::vector<std::string>& keys) {
    // Has to keep step with the driver's own numbering, so a call must send exactly one key.
    ++n_;
    term_->send_keys(keys);
    // The leading line break keeps "1:" from matching inside "11:". The same break is put before
    // the captured screen so that its first line can match too.
    const std::string mark = "\n" + std::to_string(n_) + ":";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      const std::string screen = "\n" + term_->capture();
      const auto at = screen.find(mark);
      if (at != std::string::npos) {
        const auto eol = screen.find('\n', at + 1);
        const std::string line = screen.substr(at + mark.size(), eol - at - mark.size());
        // The number may be on the screen before its code; an empty rest means looking again.
        if (!line.empty()) return std::stoi(line);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No code came within ten seconds. The value lies outside the codes tested, so the comparison
    // fails.
    return -9999;
  }

  std::unique_ptr<vorn::testing::TmuxSession> term_;
  int n_ = 0;
};

TEST_F(Tmux, KeysGiveTheirCodes) {
  struct Case {
    std::vector<std::string> keys;
    int code;
  };
  // S-, M- and C- are tmux's prefixes for Shift, Alt and Ctrl. The codes are those of the memory
  // console tests. With -l the two UTF-8 bytes are typed literally and arrive as one character,
  // 0xE7, which getch returns as -25.
  const Case cases[] = {
      {{"F1"}, 187},
      {{"S-F1"}, 212},
      {{"M-F1"}, 232},
      {{"C-F1"}, 222},
      {{"F4"}, 190},
      {{"F5"}, 191},
      {{"S-F5"}, 216},
      {{"F10"}, 196},
      {{"F11"}, 197},
      {{"S-F11"}, 180},
      {{"C-F11"}, 182},
      {{"F12"}, 198},
      {{"M-F12"}, 179},
      {{"S-F12"}, 181},
      {{"IC"}, 210},
      {{"DC"}, 211},
      {{"Home"}, 199},
      {{"End"}, 207},
      {{"PPage"}, 201},
      {{"NPage"}, 209},
      {{"Up"}, 200},
      {{"Down"}, 208},
      {{"Right"}, 205},
      {{"Left"}, 203},
      {{"C-Left"}, 243},
      {{"M-Up"}, 137},
      {{"C-Home"}, 247},
      {{"S-IC"}, 210},
      {{"M-a"}, 158},
      {{"M-A"}, 158},
      {{"M-z"}, 172},
      {{"BSpace"}, 8},
      {{"Enter"}, 13},
      {{"x"}, 'x'},
      {{"-l", "\xc3\xa7"}, -25},
      {{"Escape"}, 27},
      {{"C-a"}, 1},
      {{"Tab"}, 9},
  };
  for (const Case& c : cases) {
    // The last element names the key, since the first may be the -l option.
    SCOPED_TRACE(c.keys.back());
    EXPECT_EQ(code_of(c.keys), c.code) << term_->capture();
  }
}

TEST_F(Tmux, ALoneEscapeAfterTheQuietTimeThenAnAltKey) {
  EXPECT_EQ(code_of({"Escape"}), 27);
  // Escape and a letter sent apart are two keys; together they are Alt.
  EXPECT_EQ(code_of({"Escape"}), 27);
  // code_of returned only after the Escape had been reported, so this letter cannot join it as an
  // Alt key.
  EXPECT_EQ(code_of({"b"}), 'b');
  EXPECT_EQ(code_of({"M-b"}), 176);
  EXPECT_EQ(code_of({"q"}), 'q');
  // 'q' ends the driver.
  bool dead = false;
  // Waits up to 200 times 20 ms, about four seconds, for the driver to exit.
  for (int i = 0; i < 200 && !dead; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dead = term_->pane_dead();
  }
  EXPECT_TRUE(dead);
}

}  // namespace
