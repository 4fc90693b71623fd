// What fpsweda's fuzz targets share: the driver bound to a simulated COM3 on
// the virtual clock, its log taken and dropped, and the printer's replies
// served from the input.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"

// A broken invariant: its line on stderr, then the trap the fuzzer sees.
#define EXPECT_HOLDS(cond)                                            \
  do {                                                                \
    if (!(cond)) {                                                    \
      std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      __builtin_trap();                                               \
    }                                                                 \
  } while (0)

namespace sweda_fuzz {

// COM3 on the simulated port `name`, the driver bound to it and `next` as
// the serial library's receive cell.
inline vorn::plat::testing::SimSerialPort* open_port(const char* name, int(VR_CDECL* next)(int)) {
  vorn::plat::testing::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
  auto* port = new vorn::plat::testing::SimSerialPort(name);
  port->set_dsr(true);
  setenv("VORNPLAT_COM3", name, 1);
  *ECFIF_aponta_porta_serial() = 3;
  fpsw::bind_common();
  vorn::drv::Binding b = vorn::drv::binding();
  b.log_on = [](unsigned) { return true; };
  b.log_line = [](const char*) {};
  vorn::drv::bind(b);
  fpsw::configura_serial();
  *SERIALPORT_aponta_pf_leRX() = next;
  return port;
}

// A folder of its own for what a good reading writes (SWECOOIN.TXT), not
// the caller's.
inline void enter_own_folder(char* name_template) {
  if (!mkdtemp(name_template) || chdir(name_template) != 0) __builtin_trap();
}

// The input as a list of replies, each a length of `LengthBytes` bytes (high
// byte first) and that many bytes. A frame the driver wrote since the last
// reply starts the next one; an input that runs out leaves the printer
// silent.
template <int LengthBytes>
struct Replies {
  static inline vorn::plat::testing::SimSerialPort* port = nullptr;
  static inline const uint8_t* data = nullptr;
  static inline size_t size = 0, at = 0, end = 0;

  static void start(const uint8_t* d, size_t n) {
    data = d;
    size = n;
    at = end = 0;
  }
  static int VR_CDECL next_byte(int) {
    if (port->wait_written(1, 0)) {
      while (port->wait_written(1, 0)) port->take_written(4096, 0);
      at = end;
      if (at + LengthBytes > size) return -1;
      size_t n = 0;
      for (int i = 0; i < LengthBytes; ++i) n = n << 8 | data[at++];
      end = at + n < size ? at + n : size;
    }
    return at < end ? data[at++] : -1;
  }
};

}  // namespace sweda_fuzz
