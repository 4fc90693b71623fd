// A program run in a real terminal: a detached tmux session on a private
// socket; keys go in with send-keys and the screen comes back with
// capture-pane.
#pragma once
#include <string>
#include <vector>

namespace vorn::testing {

// Runs a program (no shell) under LANG=C.UTF-8; its exit status (-1 when it
// could not run or did not exit normally) and, when asked, its output.
int run_program(const std::vector<std::string>& args, std::string* out = nullptr);

class TmuxSession {
 public:
  static bool available();  // tmux is installed

  // Starts `argv` in an 80x25 session `name` whose socket lies in `dir`;
  // the pane stays after the program ends.
  TmuxSession(const std::string& dir, std::string name, const std::vector<std::string>& argv);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  int command(std::vector<std::string> args, std::string* out = nullptr);
  void send_keys(const std::vector<std::string>& keys);
  std::string capture();
  // Line n (from 0) of the screen.
  std::string line(int n);
  bool wait_for(const std::string& text, int timeout_ms = 10000);
  bool wait_line(int n, const std::string& prefix, int timeout_ms = 10000);
  bool pane_dead();

 private:
  std::string sock_;
  std::string name_;
  bool started_ = false;
};

}  // namespace vorn::testing
