// offerkit: the plug-in interface, the sale state and the handle cells.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unordered_set>

#include "state.hpp"
#include "vorn/moneyval2.h"
#include "vorn/pincode.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

namespace vorn::offerkit {

namespace {

namespace mem = vorn::plat::mem;

// The states this library allocated. A pointer outside the set is never
// read, written or freed, whatever a host left in its cell.
static_assert(std::is_trivially_destructible_v<std::mutex>);
// Runs a promotion's sale state for a host that holds it through a cell of pointer and size.
// initialise allocates or reuses the state, zeroes it and opens the item lists of the type; items
// are then checked one by one, a coupon is applied, and texts and result are read back from the
// same state. The entry points that read or fill the state reach it through state_of, which looks
// the pointer up in the live set. live_lock guards that set alone; nothing here locks a state's
// fields.
std::mutex live_lock;
std::unordered_set<const void*>& live() {
  static auto* set = new std::unordered_set<const void*>;  // deliberately leaked
  return *set;
}

bool is_live(const void* p) {
  if (!p) return false;
  std::lock_guard<std::mutex> g(live_lock);
  return live().count(p) != 0;
}

// The cell's state when this library made it with this size; else null.
State* state_of(const OFFERKIT_CELULA* cell) {
  // The size is compared before the cast, because a state of another size would have its fields at
  // other offsets.
  if (!cell || cell->tamanho != static_cast<int32_t>(sizeof(State))) return nullptr;
  return is_live(cell->estado) ? static_cast<State*>(cell->estado) : nullptr;
}

// What a state holds outside itself: the list files and the distinct items.
void release_contents(State& s) {
  for (auto& l : s.lists) close_list(l);
#if OFFERKIT_FULL
  mem::release(s.distinct);
  s.distinct = nullptr;
#endif
}

void destroy(OFFERKIT_CELULA* cell) {
  void* p = cell->estado;
  // Null is never in the set, and the cell is cleared below, so a second destroy of the same cell
  // does nothing.
  if (!is_live(p)) return;
  auto* s = static_cast<State*>(p);
  // A size other than this build's is still our state: its lists are
  // closed as any other's.
  release_contents(*s);
  {
    // The address leaves the set before its memory is released. The other way round, another
    // thread could be given the same address and insert it, and this erase would then remove a
    // state in use.
    std::lock_guard<std::mutex> g(live_lock);
    live().erase(p);
  }
  mem::release(p);
  cell->estado = nullptr;
  cell->tamanho = 0;
}

// Keeps at most 29 characters and always ends with a NUL; a null text is stored as an empty one.
void copy_id(char* dest, const char* text) { std::snprintf(dest, kIdSize, "%s", text ? text : ""); }

void list_name(char* out, std::size_t n, int32_t type, const char* role) {
  // Type 12 with role "E" gives PINCV02E.CFG.
  std::snprintf(out, n, "PINCV%02d%s%s", type - 10, role, ".CFG");
}

int32_t initialise(OFFERKIT_CELULA* cell, int32_t type) {
  if (!cell) return 0;
  if (!supported(type)) {
    destroy(cell);
    return 0;
  }
  State* s = state_of(cell);
  if (!s && is_live(cell->estado)) destroy(cell);  // ours, of another size
  if (!s) {
    s = static_cast<State*>(mem::alloc(sizeof(State)));
    if (!s) return 0;
    {
      std::lock_guard<std::mutex> g(live_lock);
      live().insert(s);
    }
    // Fresh memory must be zeroed before release_contents runs on it, or a stray open flag would
    // close some unrelated descriptor.
    std::memset(s, 0, sizeof *s);
    cell->estado = s;
    cell->tamanho = static_cast<int32_t>(sizeof(State));
  }
  // A reused state still holds the files of its last sale. They are closed before the memset,
  // which would otherwise wipe the descriptors and leave the files open.
  release_contents(*s);
  std::memset(s, 0, sizeof *s);
  s->type = type;
  pincode::store_le64(kEveryItem, s->every_item);
  if (type == 1) return open_list(s->lists[kListP], "BROVIAPR.CFG") ? 1 : 0;
#if OFFERKIT_FULL
  if (type == 3) {
    s->distinct = static_cast<uint64_t*>(mem::alloc(kMaxDistinct * sizeof(uint64_t)));
    // The failed state stays in the cell and in the live set, here and when a list does not open,
    // so the cell still has to be destroyed.
    if (!s->distinct) return 0;
    s->distinct_capacity = kMaxDistinct;
    return open_list(s->lists[kListP], "RECEIT0P.CFG") ? 1 : 0;
  }
#endif
  char name[32];
  list_name(name, sizeof name, type, "P");
  if (!open_list(s->lists[kListP], name)) return 0;
  list_name(name, sizeof name, type, "E");
  // The E and M lists are optional, so their results are ignored. A list that did not open
  // contains nothing: no item is excluded, or none counts as special.
  open_list(s->lists[kListE], name);
  list_name(name, sizeof name, type, "M");
  open_list(s->lists[kListM], name);
  return 1;
}

int32_t item_entry(State& s, const char* code_text) {
  if (!supported(s.type)) return 0;
  uint8_t b[8];
  _ato8(b, code_text ? code_text : "");
  const uint64_t code = pincode::load_le64(b);
#if OFFERKIT_FULL
  if (s.type == 3 && s.distinct) {
    uint64_t* end = s.distinct + s.distinct_count;
    // Codes are recorded before the list checks, so items outside the P list are kept too. Once
    // 500 different codes are held a new one is dropped, but the item itself is still checked.
    if (std::find(s.distinct, end, code) == end && s.distinct_count < s.distinct_capacity) {
      s.distinct[s.distinct_count++] = code;
    }
  }
#endif
  // P admits, E overrides P, and M merely counts. Types 1 and 3 open P alone, so for them P
  // decides. An item entered three times adds three to special.
  if (!list_contains(s.lists[kListP], code, s.every_item)) return 0;
  if (list_contains(s.lists[kListE], code, s.every_item)) return 0;
  if (list_contains(s.lists[kListM], code, s.every_item)) ++s.special;
  return 1;
}

}  // namespace

void set_text(State& s, const char* text) { std::snprintf(s.text, sizeof s.text, "%s", text); }

// An LF ends a line; a character at a distance of width or more from the
// line's start breaks the line at the last blank after the start (which
// becomes an LF) or, with none, starts a new line at that character.
int32_t wrap_text(char* text, int32_t width) {
  if (width < 1) width = 1;  // no character would ever fit, and the scan would stall
  int32_t lines = 0;
  std::size_t start = 0, i = 0;
  for (; text[i]; ++i) {
    if (text[i] == '\n') {
      ++lines;
      start = i + 1;
      continue;
    }
    // With width 4, "ab cd" reaches its limit at 'd': the blank at index 2 becomes an LF, the next
    // line starts at 'c', and the count ends at 2.
    if (i - start < static_cast<std::size_t>(width)) continue;
    std::size_t blank = i;
    while (blank > start + 1 && text[blank - 1] != ' ') --blank;
    ++lines;
    if (blank > start + 1) {
      text[blank - 1] = '\n';
      start = blank;
    } else {
      // No LF is inserted for a word without a blank, so the returned count can be higher than the
      // LFs in the text suggest.
      start = i;
    }
  }
  // Counts the unfinished last line. Text ending in an LF gains no extra line, and an empty text
  // has 0 lines.
  if (i > start) ++lines;
  return lines;
}

}  // namespace vorn::offerkit

namespace ok = vorn::offerkit;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

extern "C" {

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_tipo_suportado(int32_t tipo) {
  return ok::supported(tipo) ? 1 : 0;
}

OFFERKIT_API void VR_STDCALL OFFERKIT_cria(OFFERKIT_CELULA* celula) {
  if (!celula) return;
  // The old contents are overwritten unread, since a new cell may hold anything. A cell that owns
  // a state must go through OFFERKIT_destroi first, or that state is no longer reachable from it.
  celula->estado = nullptr;
  celula->tamanho = 0;
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_inicializou(OFFERKIT_CELULA* celula, int32_t tipo) {
  return guarded(0, [&] { return ok::initialise(celula, tipo); });
}

OFFERKIT_API void VR_STDCALL OFFERKIT_destroi(OFFERKIT_CELULA* celula) {
  if (celula) guarded_void([&] { ok::destroy(celula); });
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_item_entra(OFFERKIT_CELULA* celula, const void*,
                                                    const void*, const void*, const char* codigo,
                                                    const void*) {
  ok::State* s = ok::state_of(celula);
  return s ? guarded(0, [&] { return ok::item_entry(*s, codigo); }) : 0;
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_aplicou(OFFERKIT_CELULA* celula, int32_t a, int32_t b,
                                                 int32_t c, const char* itens, const void* total) {
  ok::State* s = ok::state_of(celula);
  if (!s || !ok::is_coupon(s->type)) return 0;  // types 1 and 3 apply in a later release
  return guarded(0, [&] { return ok::apply_coupon(*s, a, b, c, itens, total); });
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_tem_sugestao(OFFERKIT_CELULA* celula, const char* itens,
                                                      const void* total) {
  return OFFERKIT_col_tem_sugestao(celula, 40, itens, total);
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_col_tem_sugestao(OFFERKIT_CELULA*, int32_t, const char*,
                                                          const void*) {
  return 0;  // suggestions come with the receipt texts
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_pega_parametro(OFFERKIT_CELULA* celula, int32_t n) {
  const ok::State* s = ok::state_of(celula);
  if (!s) return 0;
  if (n == 1) return 1;
  if (n == 2) return ok::is_coupon(s->type) ? 1 : 0;
  return 0;
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_ajusta_texto(OFFERKIT_CELULA* celula, int32_t largura) {
  ok::State* s = ok::state_of(celula);
  if (!s) return 0;
  // Wraps in place, so a pointer from OFFERKIT_aponta_texto sees the new breaks. LFs from an
  // earlier call stay, and a wider second wrap does not join those lines again.
  s->lines = ok::wrap_text(s->text, largura);
  return s->lines;
}

OFFERKIT_API char* VR_STDCALL OFFERKIT_aponta_texto(OFFERKIT_CELULA* celula) {
  ok::State* s = ok::state_of(celula);
  // Points into the state itself: the host must not use it after OFFERKIT_destroi, and the next
  // OFFERKIT_inicializou blanks the text behind it.
  return s ? s->text : nullptr;
}

OFFERKIT_API char* VR_STDCALL OFFERKIT_aponta_especifico(OFFERKIT_CELULA* celula) {
  ok::State* s = ok::state_of(celula);
  return s ? s->specific : nullptr;
}

OFFERKIT_API char* VR_STDCALL OFFERKIT_aponta_regmov(OFFERKIT_CELULA* celula) {
  ok::State* s = ok::state_of(celula);
  return s ? s->movement : nullptr;
}

OFFERKIT_API void VR_STDCALL OFFERKIT_guarda_cliente(OFFERKIT_CELULA* celula, const char* texto) {
  if (ok::State* s = ok::state_of(celula)) ok::copy_id(s->client, texto);
}

OFFERKIT_API void VR_STDCALL OFFERKIT_guarda_usuario(OFFERKIT_CELULA* celula, const char* texto) {
  if (ok::State* s = ok::state_of(celula)) ok::copy_id(s->user, texto);
}

OFFERKIT_API void VR_STDCALL OFFERKIT_tipo_venda(OFFERKIT_CELULA* celula, int32_t tipo) {
  if (ok::State* s = ok::state_of(celula)) s->sale_type = tipo < 0 ? 0 : tipo;
}

OFFERKIT_API int32_t VR_STDCALL OFFERKIT_pega_resultado(OFFERKIT_CELULA* celula) {
  const ok::State* s = ok::state_of(celula);
  return s ? s->result : 0;
}

OFFERKIT_API void VR_STDCALL OFFERKIT_pega_linha_a_logar(OFFERKIT_CELULA* celula, char* buffer,
                                                         int32_t tamanho) {
  if (!buffer) return;
  // Written before the size is looked at, so even a size of 0 or less needs a buffer of one byte.
  buffer[0] = '\0';
  const ok::State* s = ok::state_of(celula);
  if (!s || !s->log_flag || tamanho < 1) return;
  // tamanho counts characters without the NUL, so the buffer needs tamanho + 1 bytes: a size of 5
  // can write six. The check above keeps a negative size from turning into a huge unsigned one.
  const std::size_t n = ::strnlen(s->text, std::min<std::size_t>(tamanho, sizeof s->text - 1));
  std::memcpy(buffer, s->text, n);
  buffer[n] = '\0';
}

}  // extern "C"
