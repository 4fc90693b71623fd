// The driver's decoding of printer replies. A frame is built and "sent" to
// a port nobody opened (sending stops at its first byte, the receiver is
// armed all the same); the input's bytes go to the reply state machine one
// by one; a complete reply is then copied as the command the first input
// byte chooses (a record layout, a handler, no layout or a plain copy), and
// every field is read with an exact and a short buffer. The ACK of a reply
// goes to the closed port and is ignored.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fuzz.hpp"

namespace {

constexpr int kCommands[] = {0x0001, 0x0402, 0x0502, 0x0507, 0x050D, 0x0511, 0x0585,
                             0x0586, 0x080A, 0x0810, 0x0901, 0x0902, 0x0906, 0x0907,
                             0x0908, 0x090A, 0x090B, 0x0A03, 0x0A05, 0x0A0A, 0x0E1A,
                             0x0542, 0x0940, 0x0942, 0x090E, 0x0910, 0x090D};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    *ECFIF_aponta_porta_serial() = 16;  // never opened
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int command = kCommands[data[0] % (sizeof kCommands / sizeof kCommands[0])];
  if (fpep::inicia_comando(command, 0) != 0) return 0;
  fpep::SendMessage();
  for (size_t i = 1; i < size && fpep::LinkStatus() == fpep::kPending; ++i)
    fpep::ReceiveByte(data[i]);
  if (fpep::LinkStatus() != fpep::kComplete) return 0;
  if (!fpep::garante_buffer_resposta(fpep::reply_capacity(command))) return 0;
  fpep::cells().last_command = command;
  fpep::cells().used = 0;
  if (fpep::copia_resposta() == 0) fpep::converte_erro();
  const int count = fpep::CountFields();
  std::vector<unsigned char> buf;
  for (int n = 0; n <= count + 1; ++n) {
    int length = 0;
    buf.assign(fpep::kAreaSize, 0);
    if (fpep::GetField(n, buf.data(), fpep::kAreaSize, &length) != 0) continue;
    // Exactly the field and its NUL, then one byte short.
    std::vector<unsigned char> exact(static_cast<std::size_t>(length) + 1);
    if (fpep::GetField(n, exact.data(), length + 1, &length) != 0) __builtin_trap();
    if (std::memcmp(exact.data(), buf.data(), static_cast<std::size_t>(length)) != 0)
      __builtin_trap();
    std::vector<unsigned char> shorter(static_cast<std::size_t>(length));
    if (fpep::GetField(n, shorter.data(), length, &length) != 14) __builtin_trap();
  }
  return 0;
}
