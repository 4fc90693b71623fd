// The command executor: the message builders, the reply buffer, the reply
// copy into fixed-width records, the LMFC handling, the return codes, the
// repeat and the exec family of exports.
#include <cstdio>
#include <cstdlib>

#include "driver.hpp"
#include "tables.hpp"
#include "vorn/fplog.h"
#include "vorn/memcap.h"
#include "vorn/serialport.h"

namespace fpep {

namespace {

// The reference given by cells() and the pointers exported at the end of the file refer to this
// one static object, so a pointer taken by the host stays usable while its contents change.
Cells g_cells;
// Indexed by the value itself, 1 to 9; slot 0 is never filled because register_repeatable refuses
// it.
RepeatFn g_repeatable[10] = {};

// Work area for one reply field, as large as the reply itself.
unsigned char g_field[kAreaSize];

// The LMFC handling keeps the host's reply and message here.
struct LmfcSave {
  // Bytes rather than a string: the length in used says how much of it counts.
  unsigned char reply[kAreaSize];
  int used;
  int last_command;
  char fiscal_status[3];
  SerialMessage message;
};
LmfcSave g_lmfc;

// The host gets the address of returned_bound and can store any number there, so it is forced into
// 0 to 300 at each use: -5 counts as 0 and 1000 as 300.
int clamp_bound() {
  const int b = g_cells.returned_bound;
  return b < 0 ? 0 : b > 300 ? 300 : b;
}

// Drops the reply by its length alone; the bytes stay in the buffer, so readers must check used
// first.
void fail_reply() { g_cells.used = 0; }

// Nothing is written when the bytes do not fit: with capacity 50 and 45 used, 4 more are accepted
// and 5 are refused.
bool append(const unsigned char* bytes, int n) {
  Cells& c = g_cells;
  if (n < 0 || c.used + n >= c.capacity) return false;  // room for the NUL kept too
  if (n > 0) std::memcpy(c.buffer + c.used, bytes, static_cast<std::size_t>(n));
  c.used += n;
  c.buffer[c.used] = 0;
  return true;
}

// A value padded or cut to the width of its column.
bool formata_campo_resposta(const unsigned char* value, int length, char kind, int width) {
  Cells& c = g_cells;
  if (width <= 0) return true;
  if (c.used + width >= c.capacity) return false;
  unsigned char* out = c.buffer + c.used;
  // A value that is too long keeps its left part. A short 'T' value is padded on the right, an 'N'
  // value with zeros on the left and other kinds with blanks on the left: "57" as 'N' in 4 becomes
  // "0057".
  if (length >= width) {
    std::memcpy(out, value, static_cast<std::size_t>(width));
  } else if (kind == 'T') {
    std::memcpy(out, value, static_cast<std::size_t>(length));
    std::memset(out + length, ' ', static_cast<std::size_t>(width - length));
  } else {
    const int pad = width - length;
    std::memset(out, kind == 'N' ? '0' : ' ', static_cast<std::size_t>(pad));
    std::memcpy(out + pad, value, static_cast<std::size_t>(length));
  }
  c.used += width;
  c.buffer[c.used] = 0;
  return true;
}

// Each call overwrites g_field, so a value must be used before the next field is read. Fields
// count from 1, and the data fields start at 6.
bool read_field(int n, int* length) { return GetF(g_field, sizeof g_field, length, n) == 0; }

// Accepts whole rows of three fields, up to 18 rows. A row becomes 2 + 4 + 13 = 19 bytes, so 54
// fields give 342 bytes that can be indexed by row.
bool handler_0542(int m) {
  if (m < 1 || m > 54 || m % 3 != 0) return false;
  static constexpr Column kTriple[] = {{2, 'T'}, {4, 'N'}, {13, 'N'}};
  for (int k = 0; k < m; ++k) {
    int length = 0;
    if (!read_field(6 + k, &length)) return false;
    const Column& col = kTriple[k % 3];
    if (!formata_campo_resposta(g_field, length, col.kind, col.width)) return false;
  }
  return true;
}

// Writes one byte, a four-digit count and then the counted bytes: a count of "12" gives 1 + 4 + 12
// = 17 bytes after the status.
bool handler_block(int m) {
  if (m != 3) return false;
  int length = 0;
  if (!read_field(6, &length) || length != 1 || !append(g_field, 1)) return false;
  if (!read_field(7, &length)) return false;
  char digits[16];
  // The count needs its own NUL-terminated copy for parsing, so at most 15 characters are taken.
  if (length >= static_cast<int>(sizeof digits)) return false;
  int32_t n = 0;
  std::memcpy(digits, g_field, static_cast<std::size_t>(length));
  digits[length] = 0;
  if (!vorn::plat::parse_i32(digits, 0, kAreaSize, &n)) return false;
  // The count has to be written before field 8 is read, because that read replaces g_field.
  if (!formata_campo_resposta(g_field, length, 'N', 4)) return false;
  if (g_cells.used + n > g_cells.capacity) return false;
  if (!read_field(8, &length)) return false;
  // The block is exactly the announced count, so no stale bytes follow it.
  if (length != n) return false;
  return append(g_field, length) || (length == 0);
}

// The capped allocator records the variable that holds each block, so the
// reply buffer lives in one of two fixed variables: a larger buffer is
// allocated into the free one before the old one goes.
void* g_blocks[2] = {nullptr, nullptr};
// Index of the variable in use; 1 - g_current is the free one.
int g_current = 0;

}  // namespace

// Grows the reply buffer and never shrinks it. Any growth moves the reply to another block, so a
// pointer into the old one must be taken again from c.buffer.
bool garante_buffer_resposta(int size) {
  Cells& c = g_cells;
  if (size < 50) size = 50;
  if (c.buffer && c.capacity >= size) return true;
  // The new buffer first: a failure keeps the old one and its reply.
  void*& fresh = g_blocks[1 - g_current];
  // Whatever the free variable still holds is released first, or the allocation would overwrite
  // the pointer to it.
  if (fresh) MEMCAP_libera(&fresh);
  if (!MEMCAP_alocou(&fresh, static_cast<uint32_t>(size)) || !fresh) return false;
  if (c.buffer && c.used > 0) std::memcpy(fresh, c.buffer, static_cast<std::size_t>(c.used));
  if (g_blocks[g_current]) MEMCAP_libera(&g_blocks[g_current]);
  g_current = 1 - g_current;
  // c.buffer is only a view of the current variable; releasing goes through g_blocks, where the
  // allocator knows the block.
  c.buffer = static_cast<unsigned char*>(g_blocks[g_current]);
  c.capacity = size;
  return true;
}

namespace {

// A reply above the bound is not cut but left out entirely. returned_length then keeps its value,
// which envia set to 0 before the exchange.
void copia_retornado() {
  Cells& c = g_cells;
  if (!c.buffer || c.used > clamp_bound()) return;
  std::memcpy(c.returned, c.buffer, static_cast<std::size_t>(c.used));
  c.returned[c.used] = 0;
  c.returned_length = c.used;
}

// One full exchange: send or resend, receive and copy the reply, then turn the printer's code into
// a result. The first failing stage ends it, so converte_erro only sees a reply that was accepted.
int envia(bool resend) {
  Cells& c = g_cells;
  if (!c.buffer) {
    log(kLogExec, "Mem:r=%d.", 44);
    return 44;
  }
  configura_serial();
  // Both lengths are cleared before sending, so a failed exchange does not leave the previous
  // reply looking current.
  c.returned_length = 0;
  c.used = 0;
  nSERIALiniciaRX(serial_port());
  int r;
  if (resend) {
    log(kLogExec, "executa_comando(%d)...", c.last_command);
    r = ResendSerialMessage();
  } else {
    r = SendSerialMessage();
  }
  // Send results 2 and 3 become 37 and 39; other failures become 36, the code also used for a
  // malformed reply.
  r = r == 0 ? 0 : r == 2 ? 37 : r == 3 ? 39 : 36;
  log(kLogExec, "%s()=%d[x%04x].", resend ? "ReenviaComando" : "EnviaComando", r,
      static_cast<unsigned>(c.ultima_falha));
  if (r != 0) return r;
  r = recebe_resposta();
  if (r != 0) return r;
  return converte_erro();
}

}  // namespace

Cells& cells() { return g_cells; }

// Sizes the buffer from the table and, where there is a layout, from the padded record. A data
// size of 100 gives 111, but a 200-byte record raises that to 6 + 200 + 1 = 207.
int reply_capacity(int command) {
  const int data = table_data_size(command);
  int size = (data < 0 ? 0 : data) + 11;
  // A record must fit after the status bytes, with its NUL.
  if (const Layout* l = find_layout(command)) {
    const int need = 6 + record_bytes(*l) + 1;
    if (need > size) size = need;
  }
  return size < 50 ? 50 : size;
}

// Releases both variables, whichever is current. The copy in returned survives, and the next
// command allocates again.
void libera_buffer_resposta() {
  Cells& c = g_cells;
  for (void*& b : g_blocks) {
    if (b) MEMCAP_libera(&b);
  }
  c.buffer = nullptr;
  c.capacity = 0;
  c.used = 0;
}

// A null pointer makes an empty field whatever the length says. Every AddField failure is reported
// as 2, the real code going to the log.
int AddF(const void* bytes, int length) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  if (!b) length = 0;
  const int r = AddField(b, length);
  if (r != 0) {
    log(kLogData, "AddF()=%d", r);
    dump(kLogData, "AddF", b, length);
    return 2;
  }
  if (length > 0) {
    dump(kLogTrace, ">", b, length);
  } else {
    log(kLogTrace, ">.");
  }
  return 0;
}

// Must come before any data field, since it clears the message. Command and extension go out as
// two bytes each, high byte first: 0x0A03 becomes 0A 03.
int inicia_comando(int command, int extension) {
  ClearMessage();
  log(kLogCommands, "#%04X-%04X", command & 0xFFFF, extension & 0xFFFF);
  const unsigned char c[2] = {static_cast<unsigned char>((command >> 8) & 0xFF),
                              static_cast<unsigned char>(command & 0xFF)};
  const unsigned char e[2] = {static_cast<unsigned char>((extension >> 8) & 0xFF),
                              static_cast<unsigned char>(extension & 0xFF)};
  if (AddF(c, 2) != 0 || AddF(e, 2) != 0) return 2;
  return 0;
}

// Keeps the last two digits and drops the sign: 123 gives "23" and -7 gives "07".
int adiciona_campo_2dig(int n) {
  char d[3];
  n %= 100;
  // Negating after the remainder cannot overflow, even for the lowest int.
  if (n < 0) n = -n;
  std::snprintf(d, sizeof d, "%02d", n);
  return AddF(d, 2);
}

int adiciona_campo_3dig(int n) {
  char d[4];
  n %= 1000;
  if (n < 0) n = -n;
  std::snprintf(d, sizeof d, "%03d", n);
  return AddF(d, 3);
}

int adiciona_campo_carac(int c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return AddF(&b, 1);
}

int adiciona_campo_vazio() { return AddF(nullptr, 0); }

// Right-aligned digits of fixed width. Leading zeros go first, and blanks inside become zeros:
// "0012 5" in width 6 gives "001205". A null text gives all zeros, and a width of 0 or less an
// empty field.
int adiciona_campo_numero(const char* text, int width) {
  if (width > 40) width = 40;
  if (width <= 0) return AddF(nullptr, 0);
  char out[41];
  std::memset(out, '0', static_cast<std::size_t>(width));
  if (text) {
    while (*text == '0') ++text;
    const int n = static_cast<int>(std::strlen(text));
    const int take = n < width ? n : width;
    // Takes the rightmost characters when the text is too long: "12345" in width 3 gives "345".
    std::memcpy(out + width - take, text + n - take, static_cast<std::size_t>(take));
    for (int i = 0; i < width; ++i) {
      if (out[i] == ' ') out[i] = '0';
    }
  }
  return AddF(out, width);
}

// A leading '!' is replaced by two control bytes that count towards the width: "!ab" in width 6
// becomes the two bytes, "ab" and two blanks. The result is the length before filtering.
int formata_texto_campo(char* out, const char* text, int width, int filter) {
  int prefix = 0;
  if (text && text[0] == '!') {
    out[0] = static_cast<char>(kEsc);
    out[1] = 0x05;
    prefix = 2;
    ++text;
    width -= 2;
  }
  if (width < 0) width = 0;
  char* p = out + prefix;
  int i = 0;
  for (; i < width && text && text[i]; ++i)
    p[i] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[i])));
  for (; i < width; ++i) p[i] = ' ';
  p[width] = 0;
  // The filter starts after the control bytes, so they are neither counted nor moved.
  if (filter) filtra_linha(p);
  return prefix + width;
}

// Here a leading '!' is just dropped: no control bytes are written and the full count stays
// available for text.
int formata_texto_simples(char* out, const char* text, int count, int filter) {
  if (text && text[0] == '!') ++text;
  if (count < 0) count = 0;
  int i = 0;
  for (; i < count && text && text[i]; ++i)
    out[i] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[i])));
  for (; i < count; ++i) out[i] = ' ';
  out[count] = 0;
  if (filter) filtra_linha(out);
  return count;
}

// Any failure is reported as 1, unlike the 2 of AddF.
int adiciona_campo_texto(char* work, const char* text, int width, int filter) {
  if (!text || !*text) return adiciona_campo_vazio() == 0 ? 0 : 1;
  const int n = formata_texto_campo(work, text, width, filter);
  const int prefix = n - width > 0 ? 2 : 0;
  // Measured again because the filter edits the line in place.
  const int length = prefix + static_cast<int>(std::strlen(work + prefix));
  return AddF(work, length) == 0 ? 0 : 1;
}

int consulta_status() { return FPEPSON_exec_argum(0x0001, 0); }

// Looks at the last reply and sends nothing, so a command must have run before. The papel cell
// widens the mask: a byte of 0x04 counts only when it is set.
bool teste_papel() {
  const Cells& c = g_cells;
  if (!c.buffer || c.used < 2) return false;
  return (c.buffer[1] & (c.papel ? 0x0F : 0x0A)) != 0;
}

// last_command is set before sending because copia_resposta chooses the record layout by it. If
// the buffer cannot be had, it keeps the earlier command.
int executa_comando_interno(int command) {
  const int size = reply_capacity(command);
  if (!garante_buffer_resposta(size)) {
    log(kLogExec, "Mem:r%d.", 44);
    return 44;
  }
  g_cells.last_command = command;
  return EnviaComando();
}

int EnviaComando() { return envia(false); }
int ReenviaComando() { return envia(true); }

int recebe_resposta() {
  const int r = aguarda_resposta();
  if (r != 0) return r;
  return copia_resposta();
}

// Builds the reply as joined status fields followed by data. Five status fields are required, each
// empty or two bytes long; data fields are padded to columns, passed to a handler or joined as
// they come. Any mismatch empties the reply and gives 36.
int copia_resposta() {
  Cells& c = g_cells;
  trace_fields();
  const int count = CountFields();
  if (count < 5) return 36;
  int length = 0;
  if (GetF(g_field, sizeof g_field, &length, 2) == 0 && length >= 2) {
    c.fiscal_status[0] = static_cast<char>(g_field[0]);
    c.fiscal_status[1] = static_cast<char>(g_field[1]);
  } else {
    c.fiscal_status[0] = c.fiscal_status[1] = '0';
  }
  c.fiscal_status[2] = 0;
  c.used = 0;
  for (int n = 1; n <= 5; ++n) {
    if (!read_field(n, &length) || (length != 0 && length != 2) || !append(g_field, length)) {
      fail_reply();
      return 36;
    }
  }
  const int command = c.last_command;
  // Commands marked as without layout keep only the status bytes in the buffer.
  if (!without_layout(command) && count > 5) {
    const int m = count - 5;
    bool ok = true;
    if (has_handler(command)) {
      // Every handler command other than 0x0542 is taken as a counted block.
      ok = command == 0x0542 ? handler_0542(m) : handler_block(m);
    } else if (const Layout* l = find_layout(command)) {
      if (m < l->min_fields) {
        ok = false;
      } else {
        // Fields beyond the layout are ignored, and a short reply fills only its own columns: 3
        // fields against 5 columns with a minimum of 2 writes 3.
        const int fields = m < l->count ? m : l->count;
        for (int k = 0; ok && k < fields; ++k) {
          ok = read_field(6 + k, &length) &&
               formata_campo_resposta(g_field, length, l->columns[k].kind, l->columns[k].width);
        }
      }
    } else {
      // Without a layout the fields are joined unpadded, so their borders are lost in the buffer.
      for (int k = 0; ok && k < m; ++k) ok = read_field(6 + k, &length) && append(g_field, length);
    }
    if (!ok) {
      fail_reply();
      return 36;
    }
  } else if (!without_layout(command)) {
    // No data fields: a layout that needs some is not met.
    const Layout* l = find_layout(command);
    if ((l && l->min_fields > 0) || has_handler(command)) {
      fail_reply();
      return 36;
    }
  }
  return trata_lmfc_automatica();
}

// Runs after each accepted reply and returns 0 on every path, so a failure of the extra commands
// never changes the host's result. They use the same buffer and cells, hence the save and restore
// around them.
int trata_lmfc_automatica() {
  Cells& c = g_cells;
  copia_retornado();
  if (!c.lmfc || c.inside_lmfc) return 0;
  log(kLogExec, "Tratamento LMFC automatica: inicia...");
  if (static_cast<unsigned char>(c.fiscal_status[1]) & 0x80) return 0;
  // The extra commands come back through copia_resposta to this function; the flag stops them from
  // starting the handling again.
  c.inside_lmfc = true;
  g_lmfc.used = c.used < kAreaSize ? c.used : kAreaSize;
  std::memcpy(g_lmfc.reply, c.buffer, static_cast<std::size_t>(g_lmfc.used));
  g_lmfc.last_command = c.last_command;
  std::memcpy(g_lmfc.fiscal_status, c.fiscal_status, sizeof c.fiscal_status);
  g_lmfc.message = ps().saved;
  if (inicia_comando(0x0511, 0) == 0 && executa_comando_interno(0x0511) == 0 && c.buffer &&
      c.used > 6 && c.buffer[6] == 'S') {
    if (inicia_comando(0x090E, 2) == 0 && AddF("000000", 6) == 0) {
      // The result is not looked at: extension 0 is sent whether or not extension 2 succeeded.
      executa_comando_interno(0x090E);
      if (inicia_comando(0x090E, 0) == 0 && AddF("000000", 6) == 0) executa_comando_interno(0x090E);
    }
  }
  c.last_command = g_lmfc.last_command;
  std::memcpy(c.fiscal_status, g_lmfc.fiscal_status, sizeof c.fiscal_status);
  // The host's message returns too, so a later resend repeats the host's command and not 0x090E.
  ps().saved = g_lmfc.message;
  // The buffer only grows, so the saved reply fits whatever happened.
  if (c.buffer && g_lmfc.used < c.capacity) {
    std::memcpy(c.buffer, g_lmfc.reply, static_cast<std::size_t>(g_lmfc.used));
    c.used = g_lmfc.used;
    c.buffer[c.used] = 0;
    // The extra replies also passed through copia_retornado, so the host's reply is copied out a
    // second time.
    copia_retornado();
  }
  c.inside_lmfc = false;
  log(kLogExec, "Tratamento LMFC automatica: encerra.");
  return 0;
}

// Reads the code from bytes 4 and 5, high byte first: 03 02 is 3 * 256 + 2 = 0x0302. Success
// leaves ultima_falha alone, so it keeps the last failing code.
int converte_erro() {
  Cells& c = g_cells;
  // Fewer than six status bytes carry no return code.
  if (!c.buffer || c.used < 6) return 36;
  const int code = c.buffer[4] * 256 + c.buffer[5];
  if (code == 0) return 0;
  c.ultima_falha = static_cast<uint32_t>(code);
  // This code alone does not give the cause, so the status bits decide. Their order matters: bit
  // 0x20 wins over paper, and paper over bit 0x40.
  if (code == 0x0302) {
    int r;
    if (c.buffer[0] & 0x20) {
      r = 71;
    } else if (teste_papel()) {
      r = 11;
    } else if (c.buffer[0] & 0x40) {
      r = 12;
    } else {
      r = 71;
    }
    log(kLogData, "0x%04X=>%d!", code, r);
    return r;
  }
  int r = code_result(code);
  // A code not in the table becomes the general result 34.
  if (r < 0) r = 34;
  log(kLogData, "0x%04X=>%d.", code, r);
  return r;
}

// Values outside 1 to 9 are ignored, and a second registration replaces the first.
void register_repeatable(int value, RepeatFn fn) {
  if (value >= 1 && value <= 9) g_repeatable[value] = fn;
}

// Takes any value: ECFIF_repete checks the range and falls back to a plain resend.
void set_repeat(int value) { g_cells.repeat_op = value; }

// The guarded call sits between the two envelope calls, so the envelope is closed whatever result
// comes back.
int exec_(int command) {
  // The message is framed in place: without new fields it is the old frame.
  if (!has_new_fields()) return 2;
  ECFIF_envelope_inicia();
  const int r = guarded(kNoBuffers, [&] { return executa_comando_interno(command); });
  ECFIF_envelope_termina();
  return r;
}

}  // namespace fpep

using namespace fpep;

extern "C" {

FPEPSON_API int VR_STDCALL FPEPSON_exec_(int comando) {
  return guarded(kNoBuffers, [&] { return exec_(comando); });
}

// The second argument has no effect.
FPEPSON_API int VR_STDCALL FPEPSON_exec_aux_(int comando, int /*ignorado*/) {
  return FPEPSON_exec_(comando);
}

FPEPSON_API int VR_STDCALL FPEPSON_exec(int comando) {
  return guarded(kNoBuffers, [&] {
    const int r = exec_(comando);
    log(kLogData, "%04X#=%d.", comando & 0xFFFF, r);
    return r;
  });
}

// Runs a command that has no data fields. Commands with data call inicia_comando, add their fields
// and then use one of the exec exports.
FPEPSON_API int VR_STDCALL FPEPSON_exec_argum(int comando, int extensao) {
  return guarded(kNoBuffers, [&] {
    int r = inicia_comando(comando, extensao);
    if (r == 0) r = exec_(comando);
    if (extensao == 0) {
      log(kLogData, "%04X#=%d.", comando & 0xFFFF, r);
    } else {
      log(kLogData, "%04X-%04X#=%d.", comando & 0xFFFF, extensao & 0xFFFF, r);
    }
    return r;
  });
}
FPEPSON_API int VR_STDCALL FPEPSON_exec_argum_(int comando, int extensao)
    VR_ALIAS(FPEPSON_exec_argum);

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return guarded(kNoBuffers, [] {
    const int op = g_cells.repeat_op;
    // A registered function replaces the resend and gets no envelope from here.
    if (op >= 1 && op <= 9 && g_repeatable[op]) return g_repeatable[op]();
    ECFIF_envelope_inicia();
    const int r = guarded(kNoBuffers, [] { return ReenviaComando(); });
    ECFIF_envelope_termina();
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) {
  libera_buffer_resposta();
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  // The port stays open: it is configured once per process.
  libera_buffer_resposta();
  return 0;
}

ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return g_cells.returned; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &g_cells.returned_length; }
// Writable by the host: clamp_bound limits it when the next reply is copied.
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &g_cells.returned_bound; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &g_cells.last_command; }
// Gives the address of the pointer because growth moves the buffer; the host must read it again
// after each command, and finds null after a release.
ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) { return &g_cells.buffer; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &g_cells.used; }
// Holds the code of the last failing reply; a later success does not clear it.
FPEPSON_API uint32_t* VR_STDCALL FPEPSON_aponta_ultima_falha(void) { return &g_cells.ultima_falha; }

}  // extern "C"
