// The driver binding, the log helper, pauses, unit fields, the BCD reader
// and message lines.
#include <cstdarg>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/time.hpp"

namespace vorn::drv {

namespace {
// Shared by every routine of this file that logs, yields, flags a block, falls back to the unit
// cell or reads the reply. The hooks and pointers taken from it here are tested for null before
// use.
Binding g_binding;
}

// The struct is copied, but the cells its pointers name stay the driver's and must outlive the
// binding. A second call replaces the whole binding.
void bind(const Binding& b) { g_binding = b; }
const Binding& binding() { return g_binding; }

bool log_on(unsigned bit) {
  // Bit 0 answers false before the driver's own test is asked. log relies on the log_line check
  // here and calls it untested.
  return bit != 0 && g_binding.log_on && g_binding.log_line && g_binding.log_on(bit);
}

void log(unsigned bit, const char* format, ...) {
  if (!log_on(bit)) return;
  char line[1024];
  va_list ap;
  va_start(ap, format);
  // Formatting happens only once the bit is on; a line beyond 1023 characters is cut.
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g_binding.log_line(line);
}

void mark_block_changed() {
  if (g_binding.block_flags) *g_binding.block_flags |= 0x01;
}

void limpa_linhas_mensagem(void* lines, int count) {
  // A null block or a count below 1 clears nothing, yet the block is still marked as changed.
  if (lines && count > 0) std::memset(lines, 0, static_cast<std::size_t>(count) * kMessageLine);
  mark_block_changed();
}

void guarda_linha_mensagem(void* lines, int count, int columns, int index, const char* text) {
  if (!lines || columns <= 0 || index < 0 || index >= count) return;
  // An empty text clears the whole block only at index 0; at a later index it stores an empty line
  // whose first byte is 1.
  if (index == 0 && (!text || !*text)) {
    limpa_linhas_mensagem(lines, count);
    return;
  }
  // The record holds 48 characters and its end mark whatever the columns.
  const std::size_t most = static_cast<std::size_t>(columns < 48 ? columns : 48);
  auto* line = static_cast<unsigned char*>(lines) + static_cast<std::size_t>(index) * kMessageLine;
  std::memset(line, 0, kMessageLine);
  line[0] = 1;
  // The text starts at byte 1 and the zeroed bytes after it end it. With columns 60 at most 48
  // characters are copied, to bytes 1-48.
  if (text) std::memcpy(line + 1, text, strnlen(text, most));
  mark_block_changed();
}

int tem_carac_nao_alfanum(const char* text) {
  if (!text || !*text) return 1;
  for (; *text; ++text) {
    const char c = *text;
    // Accented letters lie outside these ranges and answer 1, whether char is signed or not.
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 1;
  }
  return 0;
}

int guarda_linha_consumidor(const LinhasConsumidor& record, int type, const char* text) {
  auto clear = [&](int k) {
    if (record.lines[k] && record.widths[k] >= 0) {
      // The extra byte is the end mark, so a line of width 0 still has one byte cleared.
      std::memset(record.lines[k], 0, static_cast<std::size_t>(record.widths[k]) + 1);
    }
  };
  bool changed = true;
  if (type == 0) {
    for (int k = 0; k < 3; ++k) clear(k);
  } else if (type >= 1 && type <= 3) {
    const int k = type - 1;
    clear(k);
    if (text && record.lines[k] && record.widths[k] > 0) {
      // At most width characters are copied, so the last byte cleared above stays as the end mark.
      std::memcpy(record.lines[k], text, strnlen(text, static_cast<std::size_t>(record.widths[k])));
    }
  } else {
    changed = false;
  }
  // A type outside 0-3 changes no line, but a record with mark_always set still flags the block.
  if (changed || record.mark_always) mark_block_changed();
  return 0;
}

void limpa_linhas_texto_40(void* lines, int count) {
  if (lines && count > 0) std::memset(lines, 0, static_cast<std::size_t>(count) * kTextLine40);
  mark_block_changed();
}

void poe_linha_texto_40(void* lines, int count, int index, const char* text) {
  if (!lines || index < 0 || index >= count) return;
  if (index == 0 && (!text || !*text)) {
    limpa_linhas_texto_40(lines, count);
    return;
  }
  auto* line = static_cast<unsigned char*>(lines) + static_cast<std::size_t>(index) * kTextLine40;
  std::memset(line + 1, 0, kTextLine40 - 1);
  // Two bytes of the line are kept back: the leading mark and the final NUL left by the memset.
  if (text) std::memcpy(line + 1, text, strnlen(text, kTextLine40 - 2));
  line[0] = 1;
  mark_block_changed();
}

uint32_t round_mark() { return plat::serial::serial_activity(); }

void idle_wait(uint32_t mark, int64_t limit_ms) {
  const int64_t now = plat::time::mono_ms();
  // The wait ends at the caller's limit or after one round, whichever comes first, so the caller
  // gets to run its hooks again at least once a round.
  const int64_t end = limit_ms - now < kRoundMs ? limit_ms : now + kRoundMs;
  plat::serial::wait_for_serial_activity(mark, end);
}

void retardo(int seconds) {
  log(pause_bit(), "retardo(%ds)...", seconds);
  // Whole seconds are compared, so the pause is longer than asked by up to one second: retardo(2)
  // begun at 10.9 s ends at 13.0 s, and end_ms is 13000.
  const int64_t start = plat::time::mono_ms() / 1000;
  // The first millisecond past the pause: no round outlasts it.
  const int64_t end_ms = (start + seconds + 1) * 1000;
  for (;;) {
    // The mark is taken before the hooks run, so the wait below is measured from before their work
    // and not after it.
    const uint32_t mark = round_mark();
    if (g_binding.serial_yield) g_binding.serial_yield();
    FPCOMMON_escalador();
    if (plat::time::mono_ms() / 1000 > start + seconds) break;
    idle_wait(mark, end_ms);
  }
  log(pause_bit(), "retardo().");
}

namespace {
// A non-empty text of letters and digits within n bytes.
bool valid_unit(const char* u, std::size_t n) {
  if (!u || u[0] == '\0') return false;
  // The bound lets the three-byte unit cell be tested even when it holds no NUL.
  for (std::size_t i = 0; i < n && u[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(u[i]);
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}
}  // namespace

int formata_unidade(char* destination, const char* unit) {
  if (!destination) return 2;
  const char* from = unit;
  std::size_t limit = 2;
  // The whole unit is tested although two characters are kept, so "KG-" is refused and the cell's
  // unit is used instead. The empty string only keeps strlen off a null pointer.
  if (!valid_unit(unit, std::strlen(unit ? unit : ""))) {
    char* cell = g_binding.unit_cell;
    // The bad cell itself is overwritten, so later calls find "UN" there; it must hold three
    // bytes.
    if (cell && !valid_unit(cell, 3)) std::memcpy(cell, "UN", 3);
    from = cell ? cell : "UN";
  }
  std::size_t i = 0;
  for (; i < limit && from[i] != '\0'; ++i) destination[i] = from[i];
  // A one-letter unit is filled up: "L" becomes "L ".
  for (; i < 2; ++i) destination[i] = ' ';
  destination[2] = '\0';
  return 2;
}

int bcd4_para_binario(unsigned value) {
  // 0x1234 gives 1000 + 200 + 30 + 4 = 1234. Nibbles above 9 are not refused: 0x000A gives 10.
  return static_cast<int>(((value >> 12) & 0x0F) * 1000 + ((value >> 8) & 0x0F) * 100 +
                          ((value >> 4) & 0x0F) * 10 + (value & 0x0F));
}

int le_bcd2(int position) {
  if (!g_binding.reply || !*g_binding.reply || !g_binding.reply_len) return 0;
  // Both bytes must lie inside the reply. The 0 given otherwise looks the same as a field of
  // zeros.
  if (position < 0 || position + 1 >= *g_binding.reply_len) return 0;
  const unsigned char* r = *g_binding.reply;
  // The result stays BCD: the characters '4' and '7' give 0x47, not 47.
  return ((r[position] & 0x0F) << 4) | (r[position + 1] & 0x0F);
}

}  // namespace vorn::drv
