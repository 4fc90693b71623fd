/*
 * Turns the command line into one choice of line plus optional files, then runs a device on them
 * until a termination signal. Options are registered first, since parse() matches arguments
 * against that list and usage() prints it. serve() then uses what parse() stored and gives up at
 * the first step that fails, before the device is started.
 */
#include "vorn/sim/dev/command.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorn/plat/boundary.hpp"

namespace vorn::sim::dev {

Command::Command(std::string name) : name_(std::move(name)) {}

void Command::option(std::string name, std::string arg, std::function<void(const char*)> take) {
  options_.push_back({std::move(name), std::move(arg), std::move(take), {}});
}

void Command::flag(std::string name, std::function<void()> take) {
  options_.push_back({std::move(name), {}, {}, std::move(take)});
}

void Command::journal_option() {
  option("--journal", "FILE", [this](const char* v) { journal_ = v; });
}

void Command::paper_option() {
  option("--paper", "FILE", [this](const char* v) { paper_ = v; });
}

void Command::state_option() {
  option("--state", "FILE", [this](const char* v) { state_ = v; });
}

void Command::usage() const {
  std::string line = "usage: " + name_ + " (--link PATH | --tty PATH | --rfc2217 PORT)";
  for (const auto& o : options_) line += " [" + o.name + (o.take ? " " + o.arg : "") + "]";
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool Command::parse(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--link" && more) {
      link_ = argv[++i];
      continue;
    }
    if (a == "--tty" && more) {
      tty_ = argv[++i];
      continue;
    }
    if (a == "--rfc2217" && more) {
      rfc2217_ = argv[++i];
      continue;
    }
    const Option* found = nullptr;
    for (const auto& o : options_) {
      // An option that takes a value but stands last does not match, and so ends in the usage
      // line. The search goes on after a match: of two options with the same name, the later one
      // wins.
      if (o.name == a && (!o.take || more)) found = &o;
    }
    if (!found) {
      usage();
      return false;
    }
    if (found->take) {
      found->take(argv[++i]);
    } else {
      found->set();
    }
  }
  // Counts values, not options: an empty path is the same as none, and a repeated option counts
  // once, with its last value.
  const int lines = !link_.empty() + !tty_.empty() + !rfc2217_.empty();
  if (lines != 1) {
    std::fprintf(stderr, "%s: give one of --link, --tty and --rfc2217\n", name_.c_str());
    return false;
  }
  if (!rfc2217_.empty()) {
    int32_t p = 0;
    // The first character must be a digit, so a sign or a leading space is refused before the
    // number is parsed.
    if (rfc2217_[0] < '0' || rfc2217_[0] > '9' ||
        !vorn::plat::parse_i32(rfc2217_.c_str(), 0, 65535, &p)) {
      std::fprintf(stderr, "%s: --rfc2217 takes a port number 0-65535\n", name_.c_str());
      return false;
    }
    rfc2217_port_ = p;
  }
  signals_ = std::make_unique<TerminationSignals>();
  return true;
}

int Command::fail(const std::string& what) const {
  std::fprintf(stderr, "%s: %s\n", name_.c_str(), what.c_str());
  return 1;
}

int Command::serve(Device& device, const std::function<int()>& setup) {
  // For a caller that skipped parse(). The signals must be blocked before start() makes the
  // worker, which inherits the mask.
  if (!signals_) signals_ = std::make_unique<TerminationSignals>();
  if (!journal_.empty() && !device.set_journal_file(journal_))
    return fail("cannot write " + journal_);
  if (setup) {
    if (const int r = setup(); r != 0) return r;
  }
  if (!state_.empty() && !device.set_state_file(state_)) {
    return fail("cannot use the state file " + state_);
  }
  if (!paper_.empty() && !device.set_paper_file(paper_)) return fail("cannot write " + paper_);
  const bool ok = !rfc2217_.empty() ? device.listen_rfc2217(rfc2217_port_)
                  : link_.empty()   ? device.open_tty(tty_)
                                    : device.open_pty(link_);
  if (!ok) return fail(std::string("cannot open the line: ") + std::strerror(errno));
  device.start();
  std::printf("%s\n", device.slave_path().c_str());
  // Stdout to a pipe is buffered, and wait() blocks next: without the flush, a program waiting for
  // the path would not get it.
  std::fflush(stdout);
  signals_->wait();
  device.stop();
  return 0;
}

}  // namespace vorn::sim::dev
