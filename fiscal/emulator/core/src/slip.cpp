// The device commands that hand work to the back-end: authentication,
// cheque, CMC-7, bar code and the long data ('y': QR codes, logo, header
// file, SAT extract), with the buffers they keep in the library.
#include <cstdio>
#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/devices.hpp"
#include "fpemu/handlers.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"

namespace fpemu {
namespace {

constexpr int kAuthenticationBit = 0x02;
// The authentication text is built here whatever width the back-end
// reports.
constexpr int kAuthenticationMax = 127;
constexpr int kBarCodeMax = 50;
constexpr int kChequeFields = 6;
constexpr int kChequeFieldMax[kChequeFields] = {4, 13, 10, 40, 30, 30};
constexpr int kCmc7Max = 256;

constinit char g_long_data[kLongDataSize + 1] = {};
constinit char g_cheque[kChequeSize + 1] = {};
constinit char g_fields[kChequeFields][41] = {};

// Copies `text` into `buffer` from `position`, never past its last
// position, and ends it there with a NUL; the text of the buffer runs to its
// first NUL.
void store_piece(char* buffer, int size, int position, const char* text) {
  int n = 0;
  while (position + n < size && text[n]) {
    buffer[position + n] = text[n];
    ++n;
  }
  buffer[position + n] = '\0';
}

int put_amount(char* out, const uint8_t* amount) {
  const uint64_t v = bcd_value(amount, 8);
  return std::snprintf(out, 32, "%llu,%02llu ", static_cast<unsigned long long>(v / 100),
                       static_cast<unsigned long long>(v % 100));
}

int digits(const uint8_t* p, int n, char* out) {
  for (int i = 0; i < n; ++i) {
    out[2 * i] = static_cast<char>('0' + (p[i] >> 4));
    out[2 * i + 1] = static_cast<char>('0' + (p[i] & 0x0F));
  }
  return 2 * n;
}

// The cheque fields of the buffer's text: its first character separates
// them; at most 133 characters after it are split into at most six fields.
// A separator at the very end starts no field. Answers the fields found.
int split_cheque(char (*fields)[41]) {
  const char sep = g_cheque[0];
  if (sep == '\0') return 0;
  const char* p = g_cheque + 1;
  const char* end = p + strnlen(p, kChequeSize - 2);
  int count = 0;
  while (p < end && count < kChequeFields) {
    const char* q = p;
    while (q < end && *q != sep) ++q;
    int n = static_cast<int>(q - p);
    if (n > kChequeFieldMax[count]) n = kChequeFieldMax[count];
    std::memcpy(fields[count], p, static_cast<std::size_t>(n));
    fields[count][n] = '\0';
    ++count;
    p = q < end ? q + 1 : q;
  }
  return count;
}

int print_cheque() {
  char fields[kChequeFields][41] = {};
  const int count = split_cheque(fields);
  // The fields are kept from one cheque to the next: a short split while
  // the sixth field still holds earlier text is refused.
  if (count < kChequeFields && g_fields[kChequeFields - 1][0] != '\0') return kBadArgument;
  std::memcpy(g_fields, fields, sizeof g_fields);
  const int r = impressora_imprime_cheque(g_fields[0], g_fields[1], g_fields[2], g_fields[3],
                                          g_fields[4], g_fields[5]);
  if (r == 0) return kDone;
  if (r == -1) return kChequeCancelled;
  if (r >= -4 && r <= -2) return kChequeRefused;
  if (r < -4) return kBadArgument;
  return kAuthenticationFailed;
}

// 9998: four digits giving the QR text's length, the QR text, the label.
int print_qrcode_with_text() {
  const int length = static_cast<int>(std::strlen(g_long_data));
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = g_long_data[i];
    if (c < '0' || c > '9') return kBadArgument;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > length - 4) return kBadArgument;
  char data[kLongDataSize + 1];
  std::memcpy(data, g_long_data + 4, static_cast<std::size_t>(n));
  data[n] = '\0';
  return impressora_imprime_qrcode_texto(data, g_long_data + 4 + n) == 0 ? kBadArgument : kDone;
}

}  // namespace

const char* long_data() { return g_long_data; }
const char* cheque_text() { return g_cheque; }
const char* cheque_field(int n) { return n >= 0 && n < kChequeFields ? g_fields[n] : ""; }

void clear_device_buffers() {
  std::memset(g_long_data, 0, sizeof g_long_data);
  std::memset(g_cheque, 0, sizeof g_cheque);
  std::memset(g_fields, 0, sizeof g_fields);
}

int cmd_authenticate() {
  if (!(impressora_recursos() & kAuthenticationBit)) return kDone;
  impressora_prepara_autenticacao(0, 0, 0, 1);
  int width = colunas_autenticacao;
  if (width > kAuthenticationMax) width = kAuthenticationMax;
  char text[kAuthenticationMax + 1];
  uint8_t clock[9];
  read_clock(clock);
  int n = 0;
  std::memcpy(text, "AUT ", 4);
  n = 4;
  n += digits(&clock[3], 1, text + n);
  text[n++] = '/';
  n += digits(&clock[2], 1, text + n);
  text[n++] = '/';
  text[n++] = '2';
  text[n++] = '0';
  n += digits(&clock[1], 1, text + n);
  text[n++] = ' ';
  n += digits(image.ecf_number, 2, text + n);
  text[n++] = ' ';
  n += digits(image.coo, 3, text + n);
  text[n++] = ' ';
  n += put_amount(text + n, image.authentication_amount);
  const char* extra = cursor();
  if (*extra == ']') {
    for (++extra; n < width && *extra && *extra != '\n' && *extra != '\r'; ++extra)
      text[n++] = *extra;
  }
  text[n] = '\0';
  if (impressora_autentica(text) != 0) return kAuthenticationFailed;
  if (image.authentications_done < 0xFF) ++image.authentications_done;
  return kDone;
}

int cmd_cheque() {
  if (!impressora_tem_cheque()) return kUnknownCommand;
  if (std::strncmp(cursor(), "9999", 4) != 0) return kBadArgument;
  set_cursor(cursor() + 4);
  int position = 0;
  if (read_4digits(&position) != kDone) return kBadArgument;
  if (position == 9999) return print_cheque();
  if (position == 0) std::memset(g_cheque, 0, sizeof g_cheque);
  if (position < kChequeSize) store_piece(g_cheque, kChequeSize, position, cursor());
  return kDone;
}

int cmd_read_cmc7() {
  if (!impressora_tem_cmc7()) return kUnknownCommand;
  // Room well beyond what the back-end is asked for; only the first 256
  // characters are taken.
  char text[4 * kCmc7Max] = {};
  impressora_le_cmc7(text);
  text[kCmc7Max] = '\0';
  set_last_cmc7(text);
  uint8_t r[3] = {};
  std::memcpy(r, last_cmc7(), strnlen(last_cmc7(), 3));
  set_reply(r, sizeof r);
  return kDone;
}

int cmd_bar_code() {
  int type = 0;
  if (read_2digits(&type) != kDone) return kBadArgument;
  char text[kBarCodeMax + 1];
  const int n = static_cast<int>(strnlen(cursor(), kBarCodeMax));
  std::memcpy(text, cursor(), static_cast<std::size_t>(n));
  text[n] = '\0';
  return impressora_imprime_barras(type, text) != 0 ? kDone : kBadArgument;
}

int cmd_long_data() {
  int s = 0;
  if (read_4digits(&s) != kDone) return kBadArgument;
  const bool empty = g_long_data[0] == '\0';
  if (s == 0) std::memset(g_long_data, 0, sizeof g_long_data);
  if (s < kLongDataSize) {
    store_piece(g_long_data, kLongDataSize, s, cursor());
    return kDone;
  }
  switch (s) {
    case 9999:
      if (empty) return kDone;
      return impressora_imprime_qrcode(g_long_data) == 0 ? kBadArgument : kDone;
    case 9998:
      if (empty) return kDone;
      return print_qrcode_with_text();
    case 9921:
      if (!empty) impressora_imprime_logotipo();
      return kDone;
    case 9920:
      if (empty) return kDone;
      if (std::strcmp(g_long_data, "#") == 0) {
        set_header_file(nullptr);
      } else if (std::strlen(g_long_data) < kHeaderFileNameLimit) {
        set_header_file(g_long_data);
      }
      return kDone;
    default:
      break;
  }
  if (s >= 9900) {
    const int r = impressora_extrato_sat(s, g_long_data);
    if (r == 1) return kBeyondEnd;
    if (r != 0) return kUnknownCommand;
  }
  return kDone;
}

}  // namespace fpemu
