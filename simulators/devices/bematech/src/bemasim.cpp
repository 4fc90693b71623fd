// bemasim: the simulated Bematech printer as a command, for taps and manual
// runs. --link PATH makes a pseudo-terminal whose slave PATH names; --tty
// PATH uses an existing terminal. --fiscal turns the fiscal model on;
// --paper FILE keeps the paper roll there and --state FILE the fiscal state
// (both imply --fiscal). Runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorn/sim/bematech.hpp"

int main(int argc, char** argv) {
  std::string link, tty, journal, paper, state;
  bool fiscal = false;
  int model = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--link" && more) {
      link = argv[++i];
    } else if (a == "--tty" && more) {
      tty = argv[++i];
    } else if (a == "--model" && more) {
      model = std::atoi(argv[++i]);
    } else if (a == "--journal" && more) {
      journal = argv[++i];
    } else if (a == "--fiscal") {
      fiscal = true;
    } else if (a == "--paper" && more) {
      paper = argv[++i];
      fiscal = true;
    } else if (a == "--state" && more) {
      state = argv[++i];
      fiscal = true;
    } else {
      std::fprintf(stderr,
                   "usage: bemasim (--link PATH | --tty PATH) [--model N] [--journal FILE] [--fiscal] [--paper FILE] "
                   "[--state FILE]\n");
      return 2;
    }
  }
  if (link.empty() == tty.empty()) {
    std::fprintf(stderr, "bemasim: give one of --link and --tty\n");
    return 2;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the worker inherits the mask

  vorn::sim::bematech::Printer printer(model);
  if (!journal.empty() && !printer.set_journal_file(journal)) {
    std::fprintf(stderr, "bemasim: cannot write %s\n", journal.c_str());
    return 1;
  }
  if (fiscal) printer.set_fiscal(true);
  if (!state.empty() && !printer.set_state_file(state)) {
    std::fprintf(stderr, "bemasim: cannot use the state file %s\n", state.c_str());
    return 1;
  }
  if (!paper.empty() && !printer.set_paper_file(paper)) {
    std::fprintf(stderr, "bemasim: cannot write %s\n", paper.c_str());
    return 1;
  }
  const bool ok = link.empty() ? printer.open_tty(tty) : printer.open_pty(link);
  if (!ok) {
    std::fprintf(stderr, "bemasim: cannot open the line: %s\n", std::strerror(errno));
    return 1;
  }
  printer.start();
  std::printf("%s\n", printer.slave_path().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  printer.stop();
  return 0;
}
