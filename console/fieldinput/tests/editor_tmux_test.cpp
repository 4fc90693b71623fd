// End to end with real keys: the demo host runs in a tmux pane, send-keys
// types, capture-pane shows the window's cells and the result.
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

class DemoInTmux : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The skip returns from SetUp with term_ still null, and the reset in TearDown accepts that.
    if (!vorn::testing::TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    const std::string demo = vorn::testing::build_dir() + "/tests/fieldinput_demo";
    term_ =
        std::make_unique<vorn::testing::TmuxSession>(dir(), "f", std::vector<std::string>{demo});
    ASSERT_TRUE(term_->started());
  }
  void TearDown() override {
    term_.reset();
    TempWorkDir::TearDown();
  }
  std::string line(int n) { return term_->line(n); }
  bool wait_line(int n, const std::string& text) { return term_->wait_line(n, text); }

  std::unique_ptr<vorn::testing::TmuxSession> term_;
};

TEST_F(DemoInTmux, TypingTwoFiveAndEnterInAVintWindow) {
  ASSERT_TRUE(wait_line(0, "Qtd")) << line(0);
  term_->send_keys({"2"});
  ASSERT_TRUE(wait_line(0, "Qtd    2")) << "[" << line(0) << "]";
  term_->send_keys({"5"});
  ASSERT_TRUE(wait_line(0, "Qtd   25")) << "[" << line(0) << "]";
  term_->send_keys({"Enter"});
  ASSERT_TRUE(wait_line(2, "result=25 end=13")) << "[" << line(2) << "]";
  EXPECT_EQ(line(0).substr(0, 8), "Qtd   25");
  term_->send_keys({"q"});
  bool dead = false;
  // Polls for up to 200 * 20 ms = 4 s for the program to leave.
  for (int i = 0; i < 200 && !dead; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dead = term_->pane_dead();
  }
  EXPECT_TRUE(dead);
}

}  // namespace
