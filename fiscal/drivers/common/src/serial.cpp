// The serial drivers' port set-up and line flush. A member of its own, so
// only a driver that calls them needs serialport (which it links itself).
#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/serialport.h"

namespace vorn::drv {

void configura_serial(bool* configured, int* port, int stop_bits, int parity,
                      void (*trace)(int port)) {
  if (!configured || *configured) return;
  const int p = *ECFIF_aponta_porta_serial();
  if (port) *port = p;
  nSERIALconf(p, *ECFIF_aponta_veloc_serial(), stop_bits, parity, 8, 0);
  n_ativaSERIAL(p);
  nSERIALreset(p);
  nSERIALativaDTR(p);
  nSERIALmodoRTS(p, 0);
  nSERIALativaRTS(p);
  nSERIALiniciaTX(p);
  nSERIALiniciaRX(p);
  *configured = true;
  if (trace) trace(p);
}

void esvazia_serial(int port) {
  nSERIALiniciaTX(port);
  nSERIALiniciaRX(port);
  // Bounded: a line that keeps talking never holds the driver here.
  for (int i = 0; i < 1 << 20 && nSERIALleRX(port) != -1; ++i) {}
}

}  // namespace vorn::drv
