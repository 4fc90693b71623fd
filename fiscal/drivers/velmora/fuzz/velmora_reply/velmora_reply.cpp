// The driver's decoding of printer replies: a frame is built for the
// command the first input byte chooses (its sequence is the one the reply
// must echo), the rest of the input goes to the byte-step receiver one byte
// at a time, an accepted reply is taken into the reply cells, and the
// status query's decoding then reads what the cells hold.
#include <cstdint>
#include <cstdlib>

#include "serial.hpp"
#include "vorn/fuzz.hpp"

namespace vs = velmora::serial;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool allowed(int r) { return (r >= 0 && r <= 30) || r == 31 || r == 32 || r == 34 || r == 38; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vs::reset_transport();
  velmora::Command c;
  c.command = 0x21 + data[0] % 0x59;
  unsigned char frame[vs::kFrameRoom];
  const int length = vs::build_frame(c, frame);
  check(length == 7);
  vs::Receiver rx;
  vs::rx_start(rx, frame + 2);
  int result = vs::kMore;
  std::size_t i = 1;
  for (; i < size && result < 0; ++i) {
    result = vs::rx_step(rx, data[i]);
    check(rx.count >= 0 && rx.count <= vs::kReplyRoom);
    check(result == vs::kMore || result == vs::kHeader || allowed(result));
  }
  velmora::Cells& cells = velmora::cells();
  cells.tam_retorno = 0;
  if (result == 0) {
    check(rx.bytes[0] == velmora::kEsc && rx.bytes[2] == frame[2] && rx.bytes[3] == frame[3]);
    const int code = vs::take_reply(rx);
    check(code == 34 || (code >= -30 && code <= 0xFF - '0'));
    check(cells.tam_retorno >= 0 && cells.tam_retorno <= velmora::kMaxData);
    check(rx.count == cells.tam_retorno + 6);
  }
  const int status = vs::decode_status(cells.retornado, cells.tam_retorno, frame + 2);
  check(status == 41 || status == 42 || status == 43 || status == 33 ||
        (status >= 0 && status <= 0xFF - '0'));
  return 0;
}
