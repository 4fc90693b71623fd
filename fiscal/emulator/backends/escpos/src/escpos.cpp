// A receipt printer on a serial port, driven with ESC/POS bytes written
// here: no maker's library. The model is chosen by a setting, never asked
// from the printer, and every line goes out at once. Serial failures are
// not reported: the sale goes on whatever reached the printer.
#include "escpos.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/front.hpp"
#include "fpemu/kit.hpp"
#include "fpemu/printer.hpp"
#include "vorn/latin1.h"
#include "vorn/optfile.h"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpemu::escpos {
namespace {

namespace kit = fpemu::kit;
namespace time = vorn::plat::time;
namespace serial = vorn::plat::serial;

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr int kSelfCheckout = 2;
constexpr int kTanca = 3;
constexpr int kMaxColumns = 58;

struct ModelRow {
  int code;
  const char* name;
  uint8_t font_a;
  uint8_t font_b;
  uint8_t cutter;
  uint8_t feed_lines;
  uint8_t cmc7;
  uint8_t capabilities;
};
constexpr ModelRow kModels[] = {
    {0, "EPSON", 40, 56, 1, 6, 0, 0},
    {1, "ESC/POS", 40, 56, 1, 6, 0, 0},
    {2, "PERTO SELFCHECKOUT", 48, 57, 1, 6, 0, 0},
    {3, "TANCA TP-650", 48, 64, 1, 0, 0, 0},
};

// The kit's model with the columns of the two fonts.
struct Model : kit::Model {
  uint8_t font_a;
  uint8_t font_b;
};

struct EscposBarcode {
  int type;
  int m;
  int minimum;
  int maximum;
  bool digits;
};
constexpr EscposBarcode kBarcodes[] = {
    {1, 3, 7, 8, true},    {2, 2, 12, 13, true}, {3, 4, 1, 28, false},
    {4, 73, 2, 50, false}, {5, 6, 1, 28, false}, {6, 5, 2, 30, true},
};
// The self-checkout printer's types: whether digits only.
constexpr bool kSelfCheckoutDigits[] = {false, true, true, false, false, false, true};

struct Settings {
  int32_t invert_drawer;
  int32_t model;
  int32_t speed;
  int32_t barcode_type;
  int32_t barcode_height;
  int32_t barcode_width;
};
constexpr Settings kDefaults = {0, 0, 9600, 0, 0, 2};

struct BarcodeFile {
  int32_t height;
  int32_t bar;
  int32_t font;
  int32_t position;
};
constexpr BarcodeFile kBarcodeDefaults = {48, 3, 1, 0};

constinit bool port_open = false;
constinit int open_port_number = -1;
constinit bool identified = false;
constinit bool started = false;
constinit bool initialised = false;
constinit bool stalled = false;
constinit bool auth_prepared = false;
constinit int model_code = 0;
constinit Model model{};
constinit Settings settings = kDefaults;
constinit BarcodeFile barcode_file = kBarcodeDefaults;
// When the bytes queued so far are on the wire at the line's speed (real
// monotonic time), for the close at unload.
constinit std::chrono::steady_clock::time_point drained_at{};

const kit::Setting kSettings[] = {
    {"INVERTE_GAVETA", kit::SettingKind::kFlag, &settings.invert_drawer},
    {"MODELO_IMPRESSORA=", kit::SettingKind::kInteger, &settings.model},
    {"VELOC_SERIAL=", kit::SettingKind::kInteger, &settings.speed},
    {"TIPO_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_type},
    {"ALTURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_height},
    {"LARGURA_CODBAR=", kit::SettingKind::kInteger, &settings.barcode_width},
};

bool font_a() { return model_code == kSelfCheckout || !started; }

int used_columns() {
  const int c = font_a() ? model.font_a : model.font_b;
  return c < kMaxColumns ? c : kMaxColumns;
}

// Waits for serial activity at most until `deadline`, in rounds of 10 ms.
void idle_wait(uint32_t mark, int64_t deadline) {
  const int64_t now = time::mono_ms();
  serial::wait_for_serial_activity(mark, now + 10 < deadline ? now + 10 : deadline);
}

void close_port() {
  if (port_open) nSERIALfecha_serial(open_port_number);
  port_open = false;
  initialised = false;
}

// Opens the front's port when it is not open on it. A port the serial
// library reports closed (a USB adapter pulled) is opened again.
void open_port() {
  const int port = fpemu::front_port();
  if (port_open && (port != open_port_number || nSERIALiniciaTX(port) != 0)) close_port();
  if (port_open) return;
  nSERIALconf(port, speed_code(settings.speed), 3, 0, 8, 0);
  n_ativaSERIAL(port);
  nSERIALreset(port);
  nSERIALativaDTR(port);
  nSERIALmodoRTS(port, 0);
  nSERIALativaRTS(port);
  nSERIALiniciaTX(port);
  nSERIALiniciaRX(port);
  open_port_number = port;
  port_open = true;
  initialised = false;
}

bool is_identified() {
  if (identified) return true;
  if (!port_open) return false;
  for (const auto& r : kModels) {
    if (r.code != settings.model) continue;
    model = Model{};
    std::snprintf(model.name, sizeof model.name, "%s", r.name);
    model.font_a = r.font_a;
    model.font_b = r.font_b;
    model.cutter = r.cutter;
    model.feed_lines = r.feed_lines;
    model.cmc7 = r.cmc7;
    model.capabilities = r.capabilities;
    model_code = r.code;
    identified = true;
  }
  return identified;
}

// The port open and the model taken, before anything that depends on it.
void ready() {
  open_port();
  is_identified();
}

// Every model but the self-checkout printer holds the line with CTS. The
// wait is bounded: a printer that never raises CTS would otherwise hold
// the host inside the command. Once the bound ran out the port counts as
// stalled, and each output looks at CTS once until it is seen active.
bool clear_to_send() {
  if (model_code == kSelfCheckout) return true;
  const int port = open_port_number;
  if (nSERIAL_CTSativo(port)) {
    stalled = false;
    return true;
  }
  if (stalled) return false;
  const int64_t start = time::mono_ms();
  for (;;) {
    fpemu::delay(kCtsPollMs);
    if (nSERIAL_CTSativo(port)) return true;
    if (time::mono_ms() - start >= kCtsBoundMs) {
      stalled = true;
      return false;
    }
  }
}

void note_queued(int bytes) {
  if (bytes <= 0) return;
  int speed = settings.speed;
  if (speed_code(speed) == SERIALPORT_VELOC_9600) speed = 9600;
  const auto now = std::chrono::steady_clock::now();
  if (drained_at < now) drained_at = now;
  drained_at += std::chrono::microseconds(int64_t{bytes} * 10 * 1'000'000 / speed);
}

// Queues the bytes; bounded by the time the queue makes no room.
void queue(std::string_view bytes) {
  auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
  int count = static_cast<int>(bytes.size());
  int64_t progress = time::mono_ms();
  while (count > 0) {
    const uint32_t mark = serial::serial_activity();
    SERIALPORT_escalador();
    const int before = count;
    if (nSERIALbloco(open_port_number, &p, &count) == 2) {
      // Closed under us: the next output opens it again.
      port_open = false;
      initialised = false;
      return;
    }
    note_queued(before - count);
    if (count == 0) return;
    const int64_t now = time::mono_ms();
    if (count < before) {
      progress = now;
    } else if (now - progress >= kSendBoundMs) {
      return;
    }
    idle_wait(mark, progress + kSendBoundMs);
  }
}

std::string initialisation() {
  return {ESC, '@', ESC, 't', 2, ESC, '3', static_cast<char>(started ? 40 : 56)};
}

// Every output goes through here.
void send(std::string_view bytes) {
  ready();
  if (!clear_to_send()) return;
  if (!initialised) {
    initialised = true;
    queue(initialisation());
  }
  if (port_open) queue(bytes);
}

// The line writer: spacing, print mode and the characters up to LF or NUL.
void write_line(const char* text, bool expanded) {
  char block[6 + kMaxColumns + 1];
  std::size_t n = 0;
  block[n++] = ESC;
  block[n++] = '3';
  block[n++] = static_cast<char>(started ? 40 : 56);
  block[n++] = ESC;
  block[n++] = '!';
  const bool b = !font_a();
  block[n++] = static_cast<char>((expanded ? 0x20 : 0x00) | (b ? 0x01 : 0x00));
  for (const char* p = text; *p && *p != '\n' && n < sizeof block - 1; ++p)
    block[n++] = static_cast<char>(printer_byte(static_cast<unsigned char>(*p)));
  block[n++] = '\n';
  send(std::string_view(block, n));
}

// At most `limit` characters of `text` up to its NUL, trailing blanks cut.
std::size_t copy_line(const char* text, std::size_t limit, char* out) {
  std::size_t n = 0;
  for (; text && n < limit && text[n]; ++n) out[n] = text[n];
  while (n > 0 && out[n - 1] == ' ') --n;
  out[n] = '\0';
  return n;
}

int print_line(const char* text, bool expanded) {
  ready();
  char line[kMaxColumns + 1];
  std::size_t n = 0;
  for (; text && n < kMaxColumns && text[n]; ++n) line[n] = text[n];
  line[n] = '\0';
  if (model_code == kTanca)
    for (std::size_t k = 0; k < n; ++k)
      line[k] = static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(line[k])));
  while (n > 0 && line[n - 1] == ' ') line[--n] = '\0';
  write_line(line, expanded);
  return 0;
}

int line_command(int code, const char* data) {
  ready();
  const bool expanded = code == '"';
  int limit = impressora_colunas();
  if (expanded) limit /= 2;
  const int cap = expanded ? kMaxColumns / 2 : kMaxColumns;
  if (limit > cap) limit = cap;
  if (limit < 0) limit = 0;
  char line[kMaxColumns + 1];
  copy_line(data, static_cast<std::size_t>(limit), line);
  write_line(line, expanded);
  return fpemu::kDone;
}

int read_drawer() {
  ready();
  if (model_code != 1 && model_code != kTanca) return 0;
  nSERIALiniciaRX(open_port_number);
  send({std::string{DLE, EOT, 1}});
  const int64_t deadline = time::mono_ms() + kStatusBoundMs;
  for (;;) {
    const uint32_t mark = serial::serial_activity();
    const int b = nSERIALleRX(open_port_number);
    if (b >= 0) {
      const bool open = (b & 0x04) == 0;
      return open != (settings.invert_drawer != 0) ? 1 : 0;
    }
    if (time::mono_ms() >= deadline) return 0;
    idle_wait(mark, deadline);
  }
}

int bounded(int v, int low, int high, int otherwise) {
  return v >= low && v <= high ? v : otherwise;
}

int VR_STDCALL barcode_token(char* token, intptr_t, intptr_t) {
  struct Key {
    const char* name;
    int32_t* value;
    int low, high;
  };
  const Key keys[] = {
      {"ALTURA_CODBAR=", &barcode_file.height, 1, 255},
      {"BARRA_CODBAR=", &barcode_file.bar, 2, 6},
      {"FONTE_CODBAR=", &barcode_file.font, 0, 1},
      {"POSTXT_CODBAR=", &barcode_file.position, 0, 3},
  };
  for (const auto& k : keys) {
    int32_t v = 0;
    if (!OPTFILE_compara(token, k.name, OPTFILE_MAIUSCULAS)) continue;
    if (OPTFILE_pegou_int(&v, token, k.name, OPTFILE_MAIUSCULAS) && v >= k.low && v <= k.high)
      *k.value = v;
    break;
  }
  return 0;
}

void read_barcode_file() {
  barcode_file = kBarcodeDefaults;
  OPTFILE_le_arquivo(OPTFILE_SO_PRIMEIRO, "CODBAR91.CFG", "REM", barcode_token, 0, 0);
}

int barcode_self_checkout(int type, const char* text) {
  if (type == 1 || type == 3 || type == 4 || type == 5) type = 6;
  if (type == 0) type = settings.barcode_type;
  if (type < 1 || type > 6) return 0;
  const std::size_t length = std::strlen(text);
  if (kSelfCheckoutDigits[type] && !kit::all_digits(text, length)) return 1;
  const char height = static_cast<char>(bounded(settings.barcode_height, 1, 10, 8));
  const char width = static_cast<char>(bounded(settings.barcode_width, 2, 4, 2));
  const std::size_t columns =
      static_cast<std::size_t>(identified ? used_columns() : kUnidentifiedColumns);
  std::string copy(text, length < columns ? length : columns);
  std::string b;
  switch (type) {
    case 2:
      b = {ESC, '|', '0', height, width, '0'};
      b += copy;
      break;
    case 4: {
      const std::size_t n = copy.size() + 3;
      b = {ESC, '(', 'B', static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), 6, 2, 0, 10,
           0,   0,   'C'};
      b += copy;
      break;
    }
    case 6: {
      if (copy.size() > 30) copy.resize(30);
      const bool odd = copy.size() % 2 == 1;
      b = {ESC, '|', '1', height, static_cast<char>(copy.size() + (odd ? 1 : 0)), '0'};
      if (odd) b += '0';
      b += copy;
      break;
    }
    default:
      if (copy.size() > 30) copy.resize(30);
      b = {ESC, '|', '1', height, static_cast<char>(copy.size()), '0'};
      b += copy;
      send(b);
      return 0;
  }
  send(b);
  write_line("", false);
  return 1;
}

int barcode_escpos(int type, const char* text) {
  const EscposBarcode* row = nullptr;
  for (const auto& r : kBarcodes)
    if (r.type == type) row = &r;
  const std::size_t length = std::strlen(text);
  if (!row || length < static_cast<std::size_t>(row->minimum) ||
      length > static_cast<std::size_t>(row->maximum))
    return 0;
  if (row->digits && !kit::all_digits(text, length)) return 0;
  if (model_code == kTanca) send({std::string{ESC, 'a', 1}});
  read_barcode_file();
  send(kit::escpos_barcode(row->m, barcode_file.height, barcode_file.bar,
                           std::string_view(text, length), type == 6, barcode_file.position,
                           barcode_file.font));
  if (model_code == kTanca) send({std::string{ESC, 'a', 0}});
  else write_line("", false);
  return 1;
}

int print_barcode(int type, const char* text) {
  if (!text || !*text) return 1;
  ready();
  if (model_code == kSelfCheckout && identified) return barcode_self_checkout(type, text);
  return barcode_escpos(type, text);
}

int print_qrcode(const char* data) {
  if (!data || !*data) return 1;
  const std::string_view d(data);
  std::string store;
  try {
    if (!kit::escpos_qr_store(d, &store)) return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  ready();
  if (model_code == kSelfCheckout) send({std::string{GS, 'a', 1}});
  if (model_code == kTanca) send({std::string{ESC, 'a', 1}});
  send(kit::escpos_qr_model());
  send(kit::escpos_qr_size(4));
  send(kit::escpos_qr_level(48));
  send(kit::escpos_qr_at(d.size()));
  send(store);
  send(kit::escpos_qr_print());
  if (model_code == kSelfCheckout) send({std::string{GS, 'a', 0}});
  if (model_code == kTanca) {
    send({std::string{ESC, 'a', 0}});
    write_line("", false);
  }
  return 1;
}

// The port's reader and writer threads belong to the serial library, which
// goes with this build when it was loaded only for it: close the port
// (which joins both) before the library can be unmapped.
// Closing purges what was not sent yet: the bytes queued last are first
// given their time on the wire (and a margin for the writer), 2 s at most.
__attribute__((destructor)) void close_at_unload() {
  if (port_open) {
    const auto now = std::chrono::steady_clock::now();
    const auto until = std::min(drained_at + std::chrono::milliseconds(100),
                                now + std::chrono::milliseconds(2000));
    if (until > now) std::this_thread::sleep_until(until);
  }
  close_port();
}

}  // namespace

unsigned char printer_byte(unsigned char c) {
  if (c < 0x80) return c;
  switch (c) {
    // The letters code page 850 has, at its own codes.
    case 0xC0:
      return 0xB7;
    case 0xC1:
      return 0xB5;
    case 0xC2:
      return 0xB6;
    case 0xC3:
      return 0xC7;
    case 0xC7:
      return 0x80;
    case 0xC9:
      return 0x90;
    case 0xCA:
      return 0xD2;
    case 0xCD:
      return 0xD6;
    case 0xD3:
      return 0xE0;
    case 0xD4:
      return 0xE2;
    case 0xD5:
      return 0xE5;
    case 0xDA:
      return 0xE9;
    case 0xE0:
      return 0x85;
    case 0xE1:
      return 0xA0;
    case 0xE2:
      return 0x83;
    case 0xE3:
      return 0xC6;
    case 0xE7:
      return 0x87;
    case 0xE9:
      return 0x82;
    case 0xEA:
      return 0x88;
    case 0xED:
      return 0xA1;
    case 0xF3:
      return 0xA2;
    case 0xF4:
      return 0x93;
    case 0xF5:
      return 0xE4;
    case 0xFA:
      return 0xA3;
    // The other accented letters as their plain letter.
    case 0xC4:
    case 0xC5:
      return 'A';
    case 0xC8:
    case 0xCB:
      return 'E';
    case 0xCC:
    case 0xCE:
    case 0xCF:
      return 'I';
    case 0xD1:
      return 'N';
    case 0xD2:
    case 0xD6:
      return 'O';
    case 0xD9:
    case 0xDB:
    case 0xDC:
      return 'U';
    case 0xDD:
      return 'Y';
    case 0xE4:
    case 0xE5:
      return 'a';
    case 0xE8:
    case 0xEB:
      return 'e';
    case 0xEC:
    case 0xEE:
    case 0xEF:
      return 'i';
    case 0xF1:
      return 'n';
    case 0xF2:
    case 0xF6:
      return 'o';
    case 0xF9:
    case 0xFB:
    case 0xFC:
      return 'u';
    case 0xFD:
    case 0xFF:
      return 'y';
    // Signs of the Windows code page that have an ASCII look-alike.
    case 0x8A:
      return 0x53;
    case 0x8E:
      return 0x5A;
    case 0x9A:
      return 0x73;
    case 0x9E:
      return 0x7A;
    case 0x9F:
      return 0x59;
    case 0x98:
      return 0x7E;
    case 0xA6:
      return 0x7C;
    case 0xA8:
      return 0x22;
    case 0xAD:
      return 0x2D;
    case 0xB4:
      return 0x27;
    case 0xD7:
      return 0x78;
    default:
      return ' ';
  }
}

int speed_code(int speed) {
  switch (speed) {
    case 19200:
      return SERIALPORT_VELOC_19200;
    case 38400:
      return SERIALPORT_VELOC_38400;
    case 57600:
      return SERIALPORT_VELOC_57600;
    case 115200:
      return SERIALPORT_VELOC_115200;
    case 230400:
      return SERIALPORT_VELOC_230400;
    default:
      return SERIALPORT_VELOC_9600;
  }
}

State state() {
  return {port_open, open_port_number, identified, started, initialised, stalled, model_code};
}

void reset() {
  close_port();
  open_port_number = -1;
  identified = false;
  started = false;
  stalled = false;
  auth_prepared = false;
  model_code = 0;
  model = Model{};
  settings = kDefaults;
  barcode_file = kBarcodeDefaults;
}

}  // namespace fpemu::escpos

using namespace fpemu::escpos;  // NOLINT

namespace {

// The start: the printer gets its initialisation between two pauses, and
// what is still pending on the transmit side is given 30 s to go out.
void start() {
  started = true;
  open_port();
  fpemu::delay(1200);
  initialised = true;
  send(initialisation());
  fpemu::delay(1200);
  const int64_t begin = time::mono_ms();
  bool pending = false;
  while (port_open && nSERIALstatusTX(open_port_number) != 0) {
    pending = true;
    if (time::mono_ms() - begin >= 30000) {
      close_port();
      break;
    }
    time::sleep_ms(1);
    SERIALPORT_escalador();
  }
  if (pending) fpemu::delay(10);
  if (port_open) nSERIALiniciaRX(open_port_number);
  fpemu::refresh(1);
}

void open_drawer() {
  send({std::string{ESC, 'p', 0, 10, 50, ESC, 'p', 1, 10, 50}});
  fpemu::delay(100);
}

int feed_cut(int16_t lines) {
  ready();
  const int count = lines > 0 ? lines : impressora_linhas_corte();
  if (count > 0) send({std::string{ESC, 'd', static_cast<char>(count)}});
  if (lines <= 0) send({std::string{GS, 'V', 1}});
  return 0;
}

void idle() { SERIALPORT_escalador(); }

int columns() { return is_identified() ? used_columns() : kUnidentifiedColumns; }

const kit::Model* identified_model() { return is_identified() ? &model : nullptr; }

int prepare_authentication(int flag) {
  colunas_autenticacao = 79;
  linhas_autenticacao = static_cast<int16_t>(flag ? 13 : 2);
  auth_prepared = true;
  return 0;
}

int16_t authenticate(const char*) { return auth_prepared ? 0 : 1; }

constexpr kit::Printer kPrinter = {
    .build_number = kBuildNumber,
    .plain = {.columns = kUnidentifiedColumns, .feed_lines = 0},
    .model = identified_model,
    .settings = kSettings,
    .setting_count = std::size(kSettings),
    .no_cmc7 = 0,
    .print_line = print_line,
    .drawer = read_drawer,
    .open_drawer = open_drawer,
    .columns = columns,
    .barcode = print_barcode,
    .qrcode = print_qrcode,
    .start = start,
    .feed_cut = feed_cut,
    .idle = idle,
    .prepare_authentication = prepare_authentication,
    .authenticate = authenticate,
};

}  // namespace

constinit const fpemu::kit::Printer fpemu::kit::printer = kPrinter;

namespace fpemu {
const Build build = {line_command, nullptr, nullptr, nullptr};
}
