// The command of a simulator: the options every simulator shares
// (--link PATH | --tty PATH | --rfc2217 PORT, --journal FILE, --paper FILE,
// --state FILE),
// the device's own, and the run until SIGTERM or SIGINT.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/sim/dev/device.hpp"
#include "vorn/sim/dev/stop.hpp"

namespace vorn::sim::dev {

class Command {
 public:
  explicit Command(std::string name);

  // The options after the link's, in the order of the usage line: the
  // device's own (with a value, or a flag) and the kit's files.
  void option(std::string name, std::string arg, std::function<void(const char*)> take);
  void flag(std::string name, std::function<void()> take);
  void journal_option();
  void paper_option();
  void state_option();

  // False (exit status 2) after a usage line on stderr. On success SIGTERM
  // and SIGINT are blocked for serve() to wait on.
  bool parse(int argc, char** argv);
  const std::string& link() const { return link_; }
  const std::string& tty() const { return tty_; }
  // The --rfc2217 port (0: a free one), -1 without the option.
  int rfc2217_port() const { return rfc2217_.empty() ? -1 : rfc2217_port_; }
  const std::string& journal() const { return journal_; }
  const std::string& paper() const { return paper_; }
  const std::string& state() const { return state_; }

  // "<name>: <what>" on stderr; exit status 1.
  int fail(const std::string& what) const;

  // Opens the journal, runs `setup` (the device's own, before its files; a
  // nonzero result ends the command with it), reads the state file, opens
  // the paper roll and the line, starts the device and prints the slave's
  // path (or the server's rfc2217://127.0.0.1:P URL); then waits for SIGTERM or SIGINT and stops it. The exit status.
  int serve(Device& device, const std::function<int()>& setup = {});

 private:
  struct Option {
    std::string name, arg;
    std::function<void(const char*)> take;  // empty for a flag
    std::function<void()> set;
  };
  void usage() const;

  std::string name_;
  std::vector<Option> options_;
  std::string link_, tty_, rfc2217_, journal_, paper_, state_;
  int rfc2217_port_ = 0;
  std::unique_ptr<TerminationSignals> signals_;
};

}  // namespace vorn::sim::dev
