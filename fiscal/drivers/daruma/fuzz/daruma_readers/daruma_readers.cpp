// The readers, the detection and the receipt's reads against arbitrary printer bytes and an
// arbitrary persistent block (the host restores it from a file). The input:
// a selector byte (the reader, whether the block is filled from the input),
// an argument byte (the index), then the printer's bytes for every exchange.
// Once they run out the line answers each frame as a plain printer would
// (register 056 included, so the state reader's wait ends), and the virtual
// clock jumps so the deadlines pass.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdaruma.h"
#include "vorn/fuzz.hpp"
#include "vorn/fuzz_readers.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/serialport.h"

namespace pt = vorn::plat::testing;

namespace {

// Plays the printer for one driver call per input, through two hooks: line_byte supplies the bytes
// the driver reads, and line_round takes what it wrote. Input bytes are served first; after them
// each frame gets a made-up answer, and a round without a frame moves the virtual clock. The Line
// lives for the whole process, so LLVMFuzzerTestOneInput rewinds it and sets the driver's settings
// and block again before each call. A result or state outside the expected bounds aborts, which
// the fuzzer reports as a crash.
struct Line {
  pt::SimSerialPort port{"sim:fuzzdrreaders"};
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  std::string fallback;
  std::size_t fallback_at = 0;
};

Line& line() {
  // Made once and never deleted. The working folder, the COM5 mapping and the virtual clock are
  // set before the simulated port is constructed.
  static Line* l = [] {
    if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) std::abort();
    setenv("VORNPLAT_COM5", "sim:fuzzdrreaders", 1);
    pt::use_virtual_clock(1'700'000'000'000'000, 1'000'000);
    auto* made = new Line;
    made->port.set_dsr(true);
    made->port.set_cts(true);
    return made;
  }();
  return *l;
}

// Covers the leading colon and the carriage return too: for ":0000000" plus 0x0D, 0x3A and seven
// 0x30 give 0x0A, and 0x0D turns that into 0x07.
unsigned char xor_of(const std::string& s) {
  unsigned char x = 0;
  for (unsigned char c : s) x ^= c;
  return x;
}

// What a printer answers to a frame once the input is spent.
std::string plain_answer(const std::string& frame) {
  std::string r;
  // A register read carries its three digits at offsets 3 to 5, and the answer echoes them:
  // register 056 gets ":00561". The length test keeps those offsets inside the frame.
  if (frame.size() >= 7 && static_cast<unsigned char>(frame[0]) == 0x1C && frame[1] == 'R') {
    r = ":0" + frame.substr(3, 3) + "1";
  } else if (!frame.empty() && static_cast<unsigned char>(frame[0]) == 0x1D) {
    r = ":000000040";
  } else {
    r = ":0000000";
  }
  r.push_back(0x0D);
  // Frames that begin with 0x1B are answered without the check byte.
  if (frame.empty() || static_cast<unsigned char>(frame[0]) != 0x1B)
    r.push_back(static_cast<char>(xor_of(r)));
  return r;
}

// The port number is ignored, as there is one line. -1 means no byte is waiting.
int VR_CDECL line_byte(int) {
  Line& l = line();
  if (l.at < l.size) return l.data[l.at++];
  if (l.fallback_at < l.fallback.size())
    return static_cast<unsigned char>(l.fallback[l.fallback_at++]);
  return -1;
}

void line_round() {
  Line& l = line();
  const std::string frame = l.port.take_written(65536, 0);
  // While input remains, the frame is dropped, because the input itself stands for the answer.
  if (l.at >= l.size) {
    if (!frame.empty()) {
      // A new frame replaces whatever was left unread of the previous answer.
      l.fallback = plain_answer(frame);
      l.fallback_at = 0;
    } else {
      // With nothing written and no input left, five virtual seconds pass per round, so a waiting
      // driver reaches its deadline without real delay.
      pt::advance_ms(5000);
    }
  }
}

void log_line(const char* text) {
  if (std::strlen(text) >= 4096) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The selector and argument bytes are required; the printer's part may be empty.
  if (size < 2) return 0;
  Line& l = line();
  l.data = data + 2;
  l.size = size - 2;
  l.at = 0;
  l.fallback.clear();
  l.fallback_at = 0;
  *ECFIF_aponta_porta_serial() = 5;
  *FPCOMMON_aponta_pfunc_escalador() = line_round;
  *SERIALPORT_aponta_pf_leRX() = line_byte;
  fpdr::bind_common();
  // Starts from the binding that bind_common has just made and replaces only the log, so every log
  // bit is on and line formatting runs as well.
  vorn::drv::Binding b = vorn::drv::binding();
  b.log_on = [](unsigned) { return true; };
  b.log_line = log_line;
  vorn::drv::bind(b);
  fpdr::State& s = fpdr::st();
  s.remembered = 0;
  fpdr::cfg() = fpdr::Settings{};
  fpdr::cfg().filtra = data[0] & 0x20 ? 1 : 0;
  fpdr::cfg().modo_vb = data[0] & 0x40 ? 1 : 0;
  fpdr::Block& block = fpdr::block();
  std::memset(&block, 0, sizeof block);
  if (data[0] & 0x80) {
    auto* raw = reinterpret_cast<unsigned char*>(&block);
    // The whole input is repeated over the block, selector and argument included: with three
    // bytes, raw[3] is data[0] again.
    for (std::size_t i = 0; i < sizeof block; ++i) raw[i] = data[i % size];
  }
  *ECFIF_aponta_versao_firmware() = 0;
  const int arg = data[1];
  int r = 0;
  char text[96];
  std::memset(text, 0x5A, sizeof text);
  // Keeps the buffer terminated even when a reader writes nothing into it.
  text[95] = '\0';
  // Keeps the model within 1 to 7: an argument of 9 gives 3.
  fpdr::cfg().modelo = static_cast<uint8_t>(1 + arg % 7);
  fpdr::cfg().colunas = 48;
  fpdr::cfg().limite_vinculo = 2;
  fpdr::cfg().multiplic = arg & 3;
  // The selector's high bits also set the options above, so the two are linked: 0x80 fills the
  // block and, as 128 % 18 is 2, picks case 2.
  switch (data[0] % 18) {
    case 0: {
      uint8_t state = 0;
      r = FPDARUMA_le_estado_do_ecf(&state);
      vorn::fuzz::check_state(r, state);
      break;
    }
    case 1:
      r = vorn::fuzz::read_info(arg, arg & 1, text, 70);
      break;
    case 2:
      r = ECFIF_le_selec_sensores(arg);
      if (r == 0 && s.copy_length != 5) std::abort();
      break;
    case 3:
      r = ECFIF_le_fabricacao();
      break;
    case 4: {
      ECFIF_datalida d;
      r = ECFIF_le_datalida(&d);
      break;
    }
    case 5: {
      ECFIF_tributacao t;
      r = ECFIF_le_tributacao(arg % 20, &t);
      if (r == 0) {
        vorn::fuzz::check_ended(t.codigo, 3);
        vorn::fuzz::check_ended(t.aliquota, 6);
      }
      break;
    }
    case 6:
      r = vorn::fuzz::read_name(false, arg, text, 17);
      break;
    case 7:
      r = vorn::fuzz::read_name(true, arg, text, 17);
      break;
    case 8: {
      ECFIF_rz rz;
      r = ECFIF_le_rz(&rz, arg);
      break;
    }
    case 9:
      r = ECFIF_versao();
      if (r == 0 && (s.copy_length != 24 || *FPDARUMA_aponta_colunas_ecf() != 48)) std::abort();
      break;
    case 10: {
      ECFIF_cfg c;
      r = ECFIF_le_configuracao(&c);
      vorn::fuzz::check_configuration(c);
      break;
    }
    case 11:
      r = ECFIF_verifica();
      break;
    case 12:
      r = arg & 1 ? ECFIF_entra_verao() : ECFIF_sai_verao();
      break;
    case 13:
      r = ECFIF_abre();
      break;
    case 14:
      r = FPDARUMA_pagamento(1 + arg % 20, "1250", "CARTAO", nullptr);
      break;
    case 15:
      r = arg & 1 ? ECFIF_desc_item_pos(-1, "100") : FPDARUMA_canc_item(1 + arg);
      break;
    case 16:
      r = FPDARUMA_registra_item("1", "ARROZ", "1", "UN", "100", "1");
      break;
    // Reached only by 17, the last remainder.
    default:
      r = arg & 1 ? ECFIF_fim_venda() : FPDARUMA_desc_subtot("100");
      break;
  }
  // A closed list: a driver entry that starts to answer another code aborts here until the code is
  // added.
  static const std::set<int> results = {0,  1,  2,  3,  5,  6,  7,  9,  10, 11, 12,
                                        14, 15, 16, 18, 19, 22, 23, 24, 25, 26, 28,
                                        29, 30, 36, 37, 39, 40, 41, 44, 45, 46, 1177};
  if (!results.count(r)) std::abort();
  // The reply may fill its buffer exactly, while the copy must stay at least one short of its
  // size.
  if (s.reply_count < 0 || s.reply_count > fpdr::kReplySize) std::abort();
  if (s.copy_length < 0 || s.copy_length >= fpdr::kCopySize) std::abort();
  if (fpdr::linked_count() > 30 || fpdr::doc_state() > 1) std::abort();
  // Recovery must be over when the call returns, whatever it answered.
  if (s.in_recovery) std::abort();
  return 0;
}
