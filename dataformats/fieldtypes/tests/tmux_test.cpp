// The fill tried in a real terminal: the demo host runs in a tmux pane,
// send-keys types, capture-pane shows the window and the stored value.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"
#include "vorn/testing/tmux.hpp"

namespace {

class FillInTmux : public vorn::testing::TempWorkDir {};

TEST_F(FillInTmux, TypingTwelveAndAHalf) {
  ASSERT_TRUE(vorn::testing::TmuxSession::available()) << "tmux is not installed";
  const std::string demo = vorn::testing::build_dir() + "/tests/fieldtypes_demo";
  vorn::testing::TmuxSession term(dir(), "ft", {demo});
  ASSERT_TRUE(term.started());
  ASSERT_TRUE(term.wait_line(0, "Valor       0.00")) << "[" << term.line(0) << "]";
  term.send_keys({"1", "2", ".", "5"});
  ASSERT_TRUE(term.wait_line(0, "Valor       12.5")) << "[" << term.line(0) << "]";
  term.send_keys({"Enter"});
  ASSERT_TRUE(term.wait_line(2, "stored=1250 result=1")) << "[" << term.line(2) << "]";
  term.send_keys({"q"});
}

}  // namespace
