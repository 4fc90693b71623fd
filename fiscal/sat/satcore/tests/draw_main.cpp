// Draws SAT session numbers in its own process and prints each one as soon
// as it is drawn: `satcore_draw N` draws N (0: until it is killed).
#include <cstdio>
#include <cstdlib>

#include "vorn/satcore.h"

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  for (long k = 0; n == 0 || k < n; ++k) {
    std::printf("%d\n", static_cast<int>(SATCORE_pega_nSessao()));
    std::fflush(stdout);
  }
  return 0;
}
