// The driver's reply machine against arbitrary printer bytes. The driver
// sends to the simulated port (COM5); the input's bytes come back through
// the serial library's receive cell, one at a time as the driver asks, so
// nothing depends on thread timing. Input: the kind of frame (ESC, FS, the
// X reading with its lines, a block transfer), then the printer's bytes for
// every exchange of it (a 140 recovery reads on). Once they run out the
// virtual clock jumps, so the deadlines pass at once.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdaruma.h"
#include "vorn/fuzz.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"

namespace pt = vorn::plat::testing;

namespace {

struct Printer {
  pt::SimSerialPort line{"sim:fuzzdaruma"};
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

Printer& printer() {
  static Printer* p = [] {
    if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) std::abort();
    setenv("VORNPLAT_COM5", "sim:fuzzdaruma", 1);
    pt::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
    auto* made = new Printer;
    made->line.set_dsr(true);
    made->line.set_cts(true);
    return made;
  }();
  return *p;
}

int VR_CDECL printer_byte(int) {
  Printer& p = printer();
  if (p.at >= p.size) return -1;
  return p.data[p.at++];
}

void printer_round() {
  Printer& p = printer();
  p.line.take_written(65536, 0);
  if (p.at >= p.size) pt::advance_ms(5000);
}

void log_line(const char* l) {
  if (std::strlen(l) >= 4096) std::abort();
}

int on_line(const unsigned char* line, int length) {
  if (!line || length <= 0 || length > fpdr::kReplySize) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Printer& p = printer();
  p.data = data + 1;
  p.size = size - 1;
  p.at = 0;
  *ECFIF_aponta_porta_serial() = 5;
  *FPCOMMON_aponta_pfunc_escalador() = printer_round;
  *SERIALPORT_aponta_pf_leRX() = printer_byte;
  fpdr::bind_common();
  vorn::drv::Binding b = vorn::drv::binding();
  b.log_on = [](unsigned) { return true; };
  b.log_line = log_line;
  vorn::drv::bind(b);
  fpdr::State& s = fpdr::st();
  s.remembered = 0;
  s.reading_flag = data[0] & 0x10 ? 1 : 0;
  s.line_handler = on_line;
  int r = 0;
  switch (data[0] % 5) {
    case 0:
      r = FPDARUMA_exec_argum(0, 24, nullptr);
      break;
    case 1:
      r = FPDARUMA_exec_argum('C', 200, "1");
      break;
    case 2:
      r = FPDARUMA_exec_argum('F', 235, "1");
      break;
    case 3:
      r = fpdr::executa_em_blocos('R', 201, "0071010126010126", 7, "blocks.bin", nullptr, nullptr);
      break;
    default: {
      char record[32];
      r = fpdr::le_registro(record, 2, "125", data[0] >> 4);
      break;
    }
  }
  static const std::set<int> results = {0,  1,  2,  3,  5,  6,  7,  9,  10, 11, 12,
                                        14, 15, 16, 18, 19, 22, 23, 24, 25, 26, 28,
                                        29, 30, 36, 37, 39, 40, 41, 44, 45, 46, 1177};
  if (!results.count(r)) std::abort();
  if (s.reply_count < 0 || s.reply_count > fpdr::kReplySize) std::abort();
  if (s.copy_length < 0 || s.copy_length >= fpdr::kCopySize) std::abort();
  if (s.in_recovery || s.block_number != 0 || s.progress != nullptr) std::abort();
  return 0;
}
