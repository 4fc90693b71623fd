// Exchanges the activation code back and forth on the default context:
// `satcore_exchange A B N` goes from A to B and back, N exchanges in all
// (0: until it is killed). Ends with 1 at the first failure.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/satcore.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string codes[2] = {argv[1], argv[2]};
  const long n = std::strtol(argv[3], nullptr, 10);
  if (SATCORE_inicializa() != 0) return 1;
  for (long k = 0; n == 0 || k < n; ++k) {
    const char* next = codes[(k + 1) % 2].c_str();
    DYNSTR* reply = nullptr;
    const int rc =
        SATCORE_x_TrocarCodigoDeAtivacao(&reply, nullptr, SATCORE_pega_nSessao(), 1, next, next);
    DYNSTR_destroi(reply);
    if (rc != 0) {
      std::printf("%d\n", rc);
      return 1;
    }
  }
  SATCORE_finaliza();
  return 0;
}
