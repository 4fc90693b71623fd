// The driver's reading of printer replies and streamed readings. The
// driver talks to the simulated port (COM5); the input is the printer. Its
// frames go out on the line and the replies come back through the serial
// library's receive cell, byte by byte as the driver asks, so an exchange
// never depends on thread timing. Input: the operation byte, the protocol
// byte (bit 0: extended status word), an argument byte, then one reply per
// exchange, each as a two-byte little-endian length and the bytes. An
// exchange left without a reply meets silence, which the virtual clock runs
// out at once.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematech.h"
#include "vorn/fuzz.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"

namespace pt = vorn::plat::testing;

namespace {

constexpr int kPort = 5;
// Put in the driver's reply length while it reads an answer: every try of
// an exchange sets it to 0 before sending, so a new try shows.
constexpr int kReading = -7;

struct Printer {
  pt::SimSerialPort line{"sim:fuzzbema"};
  std::deque<std::string> replies;
  std::string answer;  // of the exchange being read
  std::size_t at = 0;
};

Printer& printer() {
  static Printer* p = [] {
    if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) std::abort();
    setenv("VORNPLAT_COM5", "sim:fuzzbema", 1);
    pt::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
    return new Printer;
  }();
  return *p;
}

// The serial library's receive cell: the next byte of this exchange's reply.
int VR_CDECL printer_byte(int) {
  Printer& p = printer();
  if (fpbm::reply_length() != kReading) {
    fpbm::reply_length() = kReading;
    p.answer.clear();
    p.at = 0;
    if (!p.replies.empty()) {
      p.answer = std::move(p.replies.front());
      p.replies.pop_front();
    }
  }
  if (p.at >= p.answer.size()) return -1;
  return static_cast<unsigned char>(p.answer[p.at++]);
}

// The host's yield hook: while the driver waits for bytes the reply does
// not hold, virtual time jumps.
void printer_round() {
  Printer& p = printer();
  p.line.take_written(65536, 0);  // the frames the driver sent
  if (fpbm::reply_length() == kReading && p.at >= p.answer.size()) pt::advance_ms(5000);
}

bool g_stop_chars = false;
int on_char(int c) {
  if (c == 0) std::abort();  // a line ends at its NUL
  return g_stop_chars && c == '!' ? 1 : 0;
}
int on_line(const char* t) { return std::strlen(t) > 40 ? 1 : 0; }

void log_line(const char* l) {
  if (std::strlen(l) > 100000) std::abort();
}

void reset_driver(bool extended) {
  fpbm::free_buffers();
  fpbm::clear_host_output();
  ECFIF_libera_memoria();
  *ECFIF_aponta_versao_firmware() = 0;
  *ECFIF_aponta_inicio_dia_com_lx() = 0;
  std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
  fpbm::settings() = fpbm::Settings{};
  fpbm::st().flags_word = 0;
  *ECFBMTC_aponta_modelo_ecf() = 0;
  fpbm::set_repeat(0);
  std::memset(&fpbm::block(), 0, sizeof(fpbm::Block));
  fpbm::st().protocolo = extended ? 1 : 0;
  *ECFIF_aponta_porta_serial() = kPort;
  *FPCOMMON_aponta_pfunc_escalador() = printer_round;
  *SERIALPORT_aponta_pf_leRX() = printer_byte;
  fpbm::bind_common();
  vorn::drv::Binding b = vorn::drv::binding();
  b.log_on = [](unsigned) { return true; };
  b.log_line = log_line;
  vorn::drv::bind(b);
  // The port stays open from one input to the next (opening it costs two
  // threads); every input starts with it set up.
  fpbm::configura_serial();
}

int run(uint8_t op, uint8_t arg) {
  switch (op % 12) {
    case 0:
      return ECFBMTC_exec(19);
    case 1: {
      const unsigned char param = arg;
      return ECFBMTC_exec_argum(35, reinterpret_cast<const char*>(&param), 1);
    }
    case 2:
      return ECFBMTC_exec_argum(8, "000000009999R", 13);
    case 3:
      return ECFBMTC_exec(69);
    case 4:
      g_stop_chars = arg & 1;
      fpbm::set_host_output(on_char, on_line);
      return ECFBMTC_exec_argum(8, "000000009999r", 13);
    case 5:
      return ECFBMTC_executa(arg, nullptr, 0, 0, op >> 4);
    case 6: {
      uint8_t state = 0;
      return ECFBMTC_le_estado_do_ecf(&state);
    }
    case 7: {
      ECFIF_datalida when;
      return ECFIF_le_datalida(&when);
    }
    case 8: {
      ECFIF_tributacao rate;
      return ECFIF_le_tributacao(arg % 20, &rate);
    }
    case 9:
      return ECFIF_le_sensores();
    case 10: {
      char name[17];
      return ECFIF_le_forma_de_pagamento(arg % 24, name);
    }
    default: {
      char name[18];  // byte 2, the name padded to 16, NUL
      return ECFIF_le_cnf(arg % 52, name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Printer& p = printer();
  vorn::fuzz::Input in(data, size);
  const uint8_t op = in.byte();
  const bool extended = in.byte() & 1;
  const uint8_t arg = in.byte();
  p.replies.clear();
  while (in.size() > 0 && p.replies.size() < 64) {
    const std::size_t lo = in.byte();
    p.replies.push_back(in.take(lo | (static_cast<std::size_t>(in.byte()) << 8)));
  }
  reset_driver(extended);
  run(op, arg);
  return 0;
}
