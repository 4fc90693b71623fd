// Device commands and the programming of voucher types, payment forms and
// tax rates.
#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/memory.hpp"

namespace fpemu {

// Replies with four bytes of 0 or 1: sensor bits 0, 1 and 5, then the intervention flag.
// write_report in front.cpp reads byte 0 as the drawer and byte 1 as the paper, so the order must
// stay.
int cmd_sensors() {
  const uint8_t s = impressora_le_sensores();
  const uint8_t r[4] = {
      static_cast<uint8_t>(s & 0x01 ? 1 : 0), static_cast<uint8_t>(s & 0x02 ? 1 : 0),
      static_cast<uint8_t>(s & 0x20 ? 1 : 0), static_cast<uint8_t>(in_intervention() ? 1 : 0)};
  set_reply(r, sizeof r);
  return kDone;
}

int cmd_drawer() {
  impressora_abre_gaveta();
  return kDone;
}

int cmd_feed() {
  int lines = 0;
  if (read_2digits(&lines) != kDone) return kBadArgument;
  impressora_avanca_corta(static_cast<int16_t>(lines));
  return kDone;
}

// '+' or '-' and a voucher type, or 'P' and a payment form; then the name.
int cmd_program() {
  const char kind = *cursor();
  if (kind != '+' && kind != '-' && kind != 'P') return kBadArgument;
  set_cursor(cursor() + 1);
  int n = 0;
  if (read_2digits(&n) != kDone || n < 1 || n > 20) return kBadArgument;
  char name[16];
  read_fixed(name, 16);
  // A voucher type entry starts with a sign byte and its name follows, hence the + 1; a payment
  // form entry is the name alone.
  uint8_t* dst = kind == 'P' ? image.payment_names[n - 1] : image.voucher_types[n - 1] + 1;
  // Once a null is met the rest of the field becomes spaces, so a short name leaves nothing of the
  // old one.
  bool ended = false;
  for (int i = 0; i < 16; ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    if (c == 0) ended = true;
    dst[i] = (ended || c < 32 || c == 127) ? ' ' : c;
  }
  if (kind != 'P') image.voucher_types[n - 1][0] = kind == '-' ? 1 : 0;
  return kDone;
}

// Takes six digits, two for the slot and four for the rate: "051800" puts the BCD bytes 18 00 in
// slot 5.
int cmd_tax_rate() {
  const char* p = cursor();
  for (int i = 0; i < 6; ++i)
    if (p[i] < '0' || p[i] > '9') return kBadArgument;
  const int index = (p[0] - '0') * 10 + (p[1] - '0');
  if (index >= 14) return kBadArgument;
  const uint8_t rate[2] = {static_cast<uint8_t>(((p[2] - '0') << 4) | (p[3] - '0')),
                           static_cast<uint8_t>(((p[4] - '0') << 4) | (p[5] - '0'))};
  const bool nonzero = rate[0] || rate[1];
  // Slots 0-9 and 10-13 are separate groups. A nonzero rate may stand once in each group, while
  // zero may repeat.
  const int first = index < 10 ? 0 : 10;
  const int last = index < 10 ? 9 : 13;
  if (nonzero) {
    for (int i = first; i <= last; ++i)
      if (i != index && std::memcmp(image.tax_rates[i], rate, 2) == 0) return kNotAllowed;
  }
  // A slot that already holds a rate, even the same one, can be written only in intervention and
  // in state 1.
  const bool replacing = image.tax_rates[index][0] || image.tax_rates[index][1];
  if (replacing && !(in_intervention() && image.state == 1)) return kNotAllowed;
  std::memcpy(image.tax_rates[index], rate, 2);
  return kDone;
}

}  // namespace fpemu
