/*
 * Runs host commands against the emulator and writes its configuration as a text report. The first
 * call reads the two settings files, which may name the memory folder, and later calls reuse that
 * state. front_execute handles a few codes above kSpecialBase itself and passes the rest to
 * executa_comando_ecf, but only after one of those codes has set a mode. The report is built by
 * sending ordinary commands back through front_execute, so the mode must be set before a report
 * can succeed.
 */
#include "fpemu/front.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fpemu/backend.hpp"
#include "fpemu/core.hpp"
#include "fpemu/decimal.hpp"
#include "fpemu/image.hpp"
#include "fpemu/layout.hpp"
#include "fpemu/memory.hpp"
#include "fpemu/store.hpp"
#include "vorn/optfile.h"
#include "vorn/plat/fs.hpp"

namespace fpemu {
namespace {

constinit bool g_settings_read = false;
constinit bool g_started = false;
// Zero means that no mode has been chosen, and front_execute then answers kNoMode. The special
// codes set it to 1 or 2.
constinit int g_mode = 0;
constinit int g_port = 0;
constinit char g_folder[kMemoryFolderMax + 1] = {};

// A PATH_SIMULADOR= value longer than the field is ignored: cutting it
// would point the memory at another folder.
void take_token(char* token, bool own_keys) {
  if (own_keys) {
    if (const char* value = OPTFILE_compara(token, "PATH_SIMULADOR=", OPTFILE_MAIUSCULAS)) {
      const std::size_t n = std::strlen(value);
      // The copy includes the terminator, which is why the array has one byte more than the limit.
      if (n <= kMemoryFolderMax) std::memcpy(g_folder, value, n + 1);
      return;
    }
  }
  // The build gets the token first, and the back-end sees it only if the build did not take it.
  if (build.settings_token && build.settings_token(token)) return;
  impressora_tratou_argumento(token);
}

int VR_STDCALL redirec_token(char* token, intptr_t, intptr_t) {
  take_token(token, true);
  return 0;
}

int VR_STDCALL emul_token(char* token, intptr_t, intptr_t) {
  take_token(token, false);
  return 0;
}

void read_settings() {
  if (g_settings_read) return;
  // Only REDIREC.CFG can set the folder. The same key in EMUL.INI is offered to the build and the
  // back-end like any other token.
  OPTFILE_le_arquivo(OPTFILE_SO_PRIMEIRO, "REDIREC.CFG", "REM", redirec_token, 0, 0);
  OPTFILE_le_arquivo(OPTFILE_SO_PRIMEIRO, "EMUL.INI", nullptr, emul_token, 0, 0);
  g_settings_read = true;
}

void start_backend() {
  if (g_started) return;
  // Set before the call, so a call that came back here during impressora_inicia would not start it
  // again.
  g_started = true;
  impressora_inicia();
}

bool all_digits(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The data is a two-digit function number and then its parameter: "23000150" is function 23 with
// "000150". A malformed number or parameter is dropped silently, and front_execute still returns
// kDone.
void special(const char* data) {
  if (std::strlen(data) < 2 || !all_digits(data, 2)) return;
  const int nn = (data[0] - '0') * 10 + (data[1] - '0');
  const char* parameter = data + 2;
  // These functions do not pass through executa_comando_ecf, which hands the folder over on
  // ordinary commands, so it is set here first.
  set_memory_folder(g_folder);
  switch (nn) {
    case 1:
      // Only the first four characters are checked; longer text is accepted and passed on whole.
      if (std::strlen(parameter) >= 4 && all_digits(parameter, 4))
        set_ecf_number_setting(parameter);
      break;
    case 2:
      if (*parameter) set_identification_text(parameter);
      break;
    case 21:
      marker_create(kInterventionMarker);
      break;
    case 22:
      marker_delete(kInterventionMarker);
      break;
    case 23:
      // The memory is loaded first, so the new COO never lands in an image
      // that was not read.
      if (std::strlen(parameter) >= 6 && all_digits(parameter, 6)) {
        memory_check(g_folder);
        for (int i = 0; i < 3; ++i)
          image.coo[i] =
              static_cast<uint8_t>(((parameter[2 * i] - '0') << 4) | (parameter[2 * i + 1] - '0'));
        // The checksum has to be renewed before the save, or the file would hold the new COO with
        // the old checksum.
        update_checksum();
        memory_save();
      }
      break;
    default:
      break;
  }
}

// --- The configuration report ------------------------------------------------

struct Report {
  std::FILE* f;
  // The format attribute counts the hidden object pointer as argument 1, so the format string is 2
  // and the values start at 3.
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
  }
};

// The result of one command with its reply. Bytes past length stay zero because command() clears
// the whole struct first.
struct Read {
  int result;
  uint8_t bytes[kReplySize];
  int length;
};

Read command(int code, const char* data) {
  Read r{};
  r.result = front_execute(code, data, r.bytes, &r.length);
  return r;
}

// Memory bytes through 'P', as the host would read them.
Read memory(int address, int length) {
  char data[16];
  // Four digits of address and two of length: 20 bytes at 2388 are asked for as "238820".
  std::snprintf(data, sizeof data, "%04d%02d", address, length);
  return command('P', data);
}

const char* yes_no(bool v) { return v ? "sim" : "n\xE3o"; }

bool text_present(const uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return true;
  return false;
}

// Stops at the first command that fails and returns its result, leaving in the file what was
// printed so far. The commands it sends, P, Q, 0, R and S, are on the executor's read-only list,
// so a pending save does not block them.
int write_report(Report& out, int detailed) {
  out.line("\n");
  Read brand = memory(2388, 20);
  if (brand.result) return brand.result;
  Read model = memory(2408, 20);
  if (model.result) return model.result;
  if (text_present(brand.bytes, 20)) out.line("Marca               : %.20s\n", brand.bytes);
  if (text_present(model.bytes, 20)) out.line("Modelo              : %.20s\n", model.bytes);
  const Read id = command('Q', "");
  if (id.result) return id.result;
  const Read st = command('0', "");
  if (st.result) return st.result;
  const Read ecf = memory(1, 2);
  if (ecf.result) return ecf.result;
  // The numbers are BCD, so printing each byte in hexadecimal shows the decimal digits: 12 34
  // comes out as 1234.
  out.line(
      "N\xFAmero de fabrica\xE7\xE3o: %02x%02x%02x%02x\nVers\xE3o do firmware  : %02x.%02x\n"
      "N\xFAmero do ECF       : %02x%02x\n",
      id.bytes[0], id.bytes[1], id.bytes[2], id.bytes[3], st.bytes[0], st.bytes[1], ecf.bytes[0],
      ecf.bytes[1]);
  if (detailed) {
    const Read iss = memory(1172, 1);
    if (iss.result) return iss.result;
    // Some literals are split after an escape because a \x escape takes in all hexadecimal digits
    // that follow, and the next letter, such as the d here, would be one of them.
    out.line(
        "\nImpress\xE3o livre              : %s.\nSuporte a acentua\xE7\xE3o         : %s.\n"
        "Impress\xE3o de c\xF3"
        "digo de barras: %s.\nImpress\xE3o de QR Code         : %s.\n"
        "Impress\xE3o direta de cheque   : %s.\nLeitor de CMC-7              : %s.\n"
        "Bloqueio de descontos em ISS : %s.\nECF simulado                 : %s.\n",
        yes_no(st.bytes[23] & 0x04), yes_no(st.bytes[23] & 0x01), yes_no(st.bytes[17] & 0x08),
        yes_no(st.bytes[17] & 0x40), yes_no(st.bytes[17] & 0x80), yes_no(st.bytes[22] != 0),
        yes_no(iss.bytes[0] != 0), yes_no(st.bytes[17] & 0x10));
    const uint8_t* b = id.bytes;
    out.line(
        "\nN\xFAmero de rein\xED"
        "cios (CRO)   : %02x%02x\nEstabelecimentos dispon\xEDveis: "
        "%02x%02x   (Total: %02x%02x)\nN\xFAmero de dias restantes    : %02x%02x   (Total: "
        "%02x%02x)\n",
        b[4], b[5], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    out.line(
        "Contador de Redu\xE7\xF5"
        "es Z (CRZ): %02x%02x",
        b[6], b[7]);
    if (b[16] || b[17]) out.line("   (Total: %02x%02x)", b[16], b[17]);
    out.line("\n");
    out.line("\nAl\xEDquotas de ICMS (%d):\n", st.bytes[20]);
    for (int i = 0; i < st.bytes[20] && i < 14; ++i) {
      // Rates take two bytes each from address 4, so slot 3 is at 10. Bytes 18 00 print as 18.00%.
      const Read r = memory(4 + 2 * i, 2);
      if (r.result) return r.result;
      out.line("\t%2x.%02x%%\n", r.bytes[0], r.bytes[1]);
    }
    if (st.bytes[21]) {
      out.line("\nAl\xEDquotas de ISS (%d):\n", st.bytes[21]);
      for (int i = 0; i < st.bytes[21] && i < 4; ++i) {
        // Address 24 is 4 + 2 * 10, that is slot 10, where the second group of cmd_tax_rate
        // begins.
        const Read r = memory(24 + 2 * i, 2);
        if (r.result) return r.result;
        out.line("\t%2x.%02x%%\n", r.bytes[0], r.bytes[1]);
      }
    }
    bool any = false;
    for (int i = 0; i < st.bytes[15] && i < 20; ++i) {
      // An entry is 17 bytes, a sign byte and 16 of name, so the second type is read from 49.
      const Read r = memory(32 + 17 * i, 17);
      // Reading past the end of the memory ends the list normally, while other failures abort the
      // report.
      if (r.result == kBeyondEnd) break;
      if (r.result) return r.result;
      if (!valid_name(r.bytes + 1)) continue;
      // The heading waits for the first valid name, so an empty table gets just the closing
      // message.
      if (!any) out.line("\nComprovantes N\xE3o Fiscais (m\xE1ximo de %d):\n", st.bytes[15]);
      any = true;
      out.line("\t%02d: %-16.16s %s\n", i + 1, reinterpret_cast<const char*>(r.bytes + 1),
               (r.bytes[0] & 1) ? "(negativo)" : "");
    }
    if (!any) out.line("\nNenhum tipo de Comprovante N\xE3o Fiscal cadastrado.\n");
    any = false;
    for (int i = 0; i < st.bytes[16] && i < 20; ++i) {
      // 372 is 32 + 17 * 20, directly after the twenty voucher types. Entries here have no sign
      // byte.
      const Read r = memory(372 + 16 * i, 16);
      if (r.result == kBeyondEnd) break;
      if (r.result) return r.result;
      if (!valid_name(r.bytes)) continue;
      if (!any)
        out.line("\nFormas de pagamento (m\xE1ximo de %d, saldo %s):\n", st.bytes[16],
                 (st.bytes[10] & 0x02) ? "n\xE3o controlado" : "controlado");
      any = true;
      out.line("\t%02d: %-16.16s\n", i + 1, reinterpret_cast<const char*>(r.bytes));
    }
    if (!any) out.line("\nNenhuma forma de pagamento cadastrada.\n");
  }
  // One read covers two neighbouring fields, three bytes of date and then three of COO.
  const Read day = memory(1177, 6);
  if (day.result) return day.result;
  out.line("\nData do movimento: %02x/%02x/%02x\nCOO              : %02x%02x%02x\n", day.bytes[0],
           day.bytes[1], day.bytes[2], day.bytes[3], day.bytes[4], day.bytes[5]);
  const Read clock = command('R', "");
  if (clock.result) return clock.result;
  const uint8_t* c = clock.bytes;
  out.line("Rel\xF3gio do ECF   : %02x/%02x/%02x%02x %2x:%02x:%02x %s\n", c[0], c[1], c[2], c[3],
           c[4], c[5], c[6], c[7] ? "V" : "");
  const Read s = command('S', "");
  if (s.result) return s.result;
  out.line("%-17s: %s.\n", "Papel", s.bytes[1] ? "no fim" : "OK");
  out.line("%-17s: %s.\n", "Gaveta", s.bytes[0] ? "aberta" : "fechada");
  // The intervention byte is printed only when the reply is long enough to hold it.
  if (s.length >= 4) out.line("%-17s: %s.\n", "Em interven\xE7\xE3o", yes_no(s.bytes[3]));
  const Read state = memory(1176, 1);
  if (state.result) return state.result;
  out.line("\n");
  const int st_byte = state.bytes[0];
  switch (st_byte) {
    case 1:
      out.line(
          "ECF em repouso (antes do in\xED"
          "cio de dia).\n");
      break;
    case 2:
      out.line("ECF em repouso (com dia j\xE1 iniciado).\n");
      break;
    case 3:
      out.line("ECF com opera\xE7\xE3o de venda iniciada.\n");
      break;
    case 4:
      out.line("ECF com Comprovante N\xE3o Fiscal n\xE3o vinculado iniciado.\n");
      break;
    case 5:
      out.line("ECF com Comprovante N\xE3o Fiscal vinculado iniciado.\n");
      break;
    case 6:
      out.line("ECF com opera\xE7\xE3o iniciada e total j\xE1 impresso.\n");
      break;
    case 7:
      out.line("ECF com opera\xE7\xE3o iniciada e pagamento completo.\n");
      break;
    case 8:
      out.line("ECF com opera\xE7\xE3o iniciada e troco j\xE1 impresso.\n");
      break;
    case 9:
    case 10:
    case 11:
      out.line("ECF emitindo Leitura X (estado %d).\n", st_byte);
      break;
    case 12:
      out.line("ECF emitindo Redu\xE7\xE3o Z.\n");
      break;
    case 13:
      out.line("ECF emitindo cancelamento de cupom anterior.\n");
      break;
    default:
      out.line("ECF em estado n\xE3o reconhecido (%d).\n", st_byte);
      break;
  }
  out.line("[VR4M 1.2.4(*); Jan  5 2021 16:16:15]\n\n");
  return kDone;
}

}  // namespace

// Stores the new port and returns the one set before, which is 0 on the first call.
int front_set_port(int port) {
  const int previous = g_port;
  g_port = port;
  return previous;
}

int front_port() { return g_port; }

const char* front_memory_folder() { return g_folder; }

int front_execute(int code, const char* data, uint8_t* reply, int* reply_length) {
  // Cleared at once, so the special codes and the kNoMode answer report an empty reply.
  if (reply_length) *reply_length = 0;
  if (!data) data = "";
  read_settings();
  // Handled before the back-end starts and without a mode, so these functions work before any
  // other command.
  if (code == kSpecialBase + 4) {
    special(data);
    return kDone;
  }
  if (code == kSpecialBase + 2 || code == kSpecialBase + 5 || code == kSpecialBase + 3) {
    // The mode must be set before the report, whose own commands come back through this function
    // and would otherwise get kNoMode. Base + 3 selects mode 2, base + 2 and base + 5 select mode
    // 1, and the mode stays set even if the report fails.
    g_mode = code == kSpecialBase + 3 ? 2 : 1;
    return front_describe("VR4M_CONFIG.TXT", 1);
  }
  start_backend();
  if (g_mode == 0) return kNoMode;
  // The reply is collected locally and then copied, so a caller that passes no buffer still learns
  // the length. A caller's buffer needs room for up to kReplySize bytes.
  uint8_t area[kReplySize];
  int length = 0;
  const int r = executa_comando_ecf(g_folder, code, data, area, &length);
  if (length > kReplySize) length = kReplySize;
  if (reply && length > 0) std::memcpy(reply, area, static_cast<std::size_t>(length));
  if (reply_length) *reply_length = length;
  return r;
}

int front_describe(const char* file_name, int detailed) {
  read_settings();
  start_backend();
  // Opened in binary mode, so line ends stay plain "\n" on Windows too. An existing report is
  // overwritten.
  vorn::plat::fs::File f(vorn::plat::fs::open(file_name ? file_name : "VR4M_CONFIG.TXT", "wb"));
  if (!f) return kReportNotCreated;
  Report out{f.get()};
  return write_report(out, detailed);
}

}  // namespace fpemu
