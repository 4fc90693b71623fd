// The information items over arbitrary printer replies. The first byte
// picks the firmware family (05.06 or 01.03) and the driver's document
// state; every reply the items ask for then takes the next length byte and
// that many input bytes (the reply buffer's room bounds it). Every item is
// read in mode 0, then a few again in mode 1. Invariants: the text fits the
// host's 81 bytes, NUL included, and every result is one the items give.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver.hpp"

namespace {

const uint8_t* g_data = nullptr;
std::size_t g_left = 0;

void require(bool holds) {
  if (!holds) std::abort();
}

int fake_exchange(int command, const char* argument) {
  fpdrg::Link& l = fpdrg::link();
  const uint32_t room = 7 + static_cast<uint32_t>(fpdrg::extra_reply_size(command));
  if (!fpdrg::ensure_buffers(55, 51, room < 57 ? 57 : room)) return 44;
  (void)argument;
  if (g_left == 0) return 37;  // a printer that stays silent
  std::size_t n = *g_data++;
  --g_left;
  if (n == 255) return 1 + static_cast<int>(g_left % 20);  // a refusal
  n = n * 8 > g_left ? g_left : n * 8;
  if (n > room) n = room;
  std::memcpy(l.reply, g_data, n);
  l.reply_count = static_cast<int>(n);
  g_data += n;
  g_left -= n;
  return 0;
}

// Success, an item's own answers (1, 2, 15, 19), the scripted refusals
// (1-20), silence and allocation failures.
bool known(int r) { return (r >= 0 && r <= 20) || r == 37 || r == 42 || r == 44; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool f05 = data[0] & 1;
  // The configuration as read: the firmware word and a filled record.
  *ECFIF_aponta_versao_firmware() = f05 ? 0x0506 : 0x0103;
  ECFIF_cfg* cfg = ECFIF_aponta_cfg();
  std::memset(cfg, 0, sizeof *cfg);
  auto* bytes = reinterpret_cast<uint8_t*>(cfg);
  bytes[0] = f05 ? 0x06 : 0x03;
  bytes[1] = f05 ? 0x05 : 0x01;
  bytes[2] = f05 ? 0x05 : 0x01;
  fpdrg::settings().modelo_ecf = (data[0] >> 1) % 6;
  fpdrg::Block& b = fpdrg::block();
  std::memset(&b, 0, sizeof b);
  b.document_state = static_cast<uint8_t>((data[0] >> 4) % 8);
  b.payment_count = static_cast<uint8_t>(data[0] >> 7);
  std::memcpy(b.subtotal_discount, "00000000000100", 15);
  std::memcpy(b.total_paid, "00000000000200", 15);
  g_data = data + 1;
  g_left = size - 1;
  fpdrg::set_info_exchange(fake_exchange);
  static const int kItems[] = {1,   2,   3,   20,  21,  30,  31,  33,  34,  36,  37,  38, 39, 40,
                               41,  42,  43,  44,  45,  46,  51,  52,  53,  54,  55,  61, 62, 63,
                               100, 110, 120, 200, 201, 229, 250, 279, 300, 330, 360, 999};
  char* text = static_cast<char*>(std::malloc(81));
  // A series in mode 0 after a first item in mode 1, then a few in mode 1.
  for (int pass = 0; pass < 2; ++pass) {
    int k = 0;
    for (int item : kItems) {
      const int mode = pass == 1 || k++ == 0 ? 1 : 0;
      if (pass == 1 && k++ > 8) break;
      const int r = ECFIF_le_info_modo(text, item, mode);
      require(known(r));
      require(std::memchr(text, 0, 81) != nullptr);
      if (r != 0) require(text[0] == 0);
    }
  }
  std::free(text);
  fpdrg::set_info_exchange(nullptr);
  fpdrg::free_info_cache();
  fpdrg::free_buffers();
  return 0;
}
