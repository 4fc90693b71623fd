// Data-entry fill of binary fields: the printf-like entry point, its two
// handler slots, the parameter text and the built-in handler that runs
// fieldinput's editor on the money-entry window.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "cells.hpp"
#include "vorn/entry_window.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

// Turns a parameter text and its argument list into fill options, runs the editor on the entry
// window with them, and stores the typed decimal text in a binary field. A fill request goes to
// the format-fill handler if one is set, else to the fill handler, else to the built-in one, which
// parses into a PARPREE and repeats the editor until the typed value fits. The same parser fills
// the host's record through a second sink. The exported PARPREE calls offer the steps singly, in
// this order: prepare A once, then B, the editor and the adjustment until that returns nonzero.
struct PARPREE {
  bool zero_before = false;
  bool secret = false;
  bool auto_enter = false;
  // Zero means no key was given; the end key is then left as the editor set it.
  int32_t auto_key = 0;
  int32_t decimals = 0;
  // Bytes in the field. Outside 1 to 21 the entry still runs, but the field is neither zeroed,
  // shown nor written.
  int32_t size = 0;
  char hide = 0;
  FIELDINPUT_FORMATA format = Vformint;
  // Borrowed, not copied: it points into the parameter text (v=) or at the caller's string (v),
  // which must outlive this object.
  const char* initial = nullptr;
  // Kept for whoever asks through the accessor; the built-in entry does not use it, nor type
  // below.
  void* extra = nullptr;
  int32_t type = 0;
};

namespace {

namespace ft = vorn::fieldtypes;
namespace mem = vorn::plat::mem;
using vorn::money::entry_window;
using vorn::money::set_entry;
using vorn::money::set_initial;
using vorn::plat::guarded;
using vorn::plat::guarded_void;

// Also the width of the scratch number in fits, which converts with the BINQ21 routines; the two
// must change together.
constexpr int kLargestSize = 21;
// a and b lists inside lists: deeper ones are read past, not parsed.
constexpr int kMaxNesting = 16;

bool known_size(int32_t s) { return s >= 1 && s <= kLargestSize; }

// The arguments of the list, each read as its own type; a null list reads
// zeros.
int next_int(va_list* args) { return args ? va_arg(*args, int) : 0; }
template <class T>
T* next_pointer(va_list* args) {
  return args ? va_arg(*args, T*) : nullptr;
}
// The function type comes through va_arg as itself, so the caller must pass exactly this pointer
// type.
FIELDINPUT_FORMATA next_function(va_list* args) {
  return args ? va_arg(*args, FIELDINPUT_FORMATA) : nullptr;
}

// One parse of a parameter text into a sink that has a setter per option.
// with_auto: the parser knows e and E (the built-in object's does, the
// host's record does not).
template <class Sink>
void parse(const char* text, va_list* args, Sink& sink, bool with_auto, int depth = 0) {
  const char* p = text;
  // A null text parses as an empty one. Commas between options are optional: "zg" reads as z and
  // then g, just like "z,g".
  while (p && *p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    // Kept so that an unknown option can be rescanned from its own character, which may itself be
    // the ','.
    const char* const start = p;
    const char option = *p++;
    // Tells "s=4", whose value is in the text, from a bare "s", whose value is the next int of the
    // list. Options f, d and k take theirs from the list in either case.
    const bool inline_value = *p == '=';
    auto inline_char = [&]() -> int {
      ++p;  // the '='
      const int c = static_cast<unsigned char>(*p);
      // At the end of the text p stays on the terminator; stepping past it would let the outer
      // loop read beyond the string.
      if (c) ++p;
      return c;
    };
    auto inline_number = [&]() {
      const char* end = nullptr;
      // p still stands on the '=', so the number starts one further; afterwards p is moved to
      // where the reading of the number stopped.
      const int32_t v = vorn::plat::strtol32(p + 1, &end);
      p = end == p + 1 ? p + 1 : end;
      return v;
    };
    switch (option) {
      case 's':
        sink.size(inline_value ? inline_number() : next_int(args));
        break;
      case 'c':
        sink.decimals(inline_value ? inline_number() : next_int(args));
        break;
      case 'v':
        if (inline_value) {
          // Commas belong to the value here: "s=4,v=1,z" gives the initial text "1,z" and z is not
          // seen as an option. So v= has to come last in its text.
          sink.initial(p + 1);  // the whole rest of the text
          return;
        }
        sink.initial(next_pointer<const char>(args));
        break;
      case 'o':
        sink.hide(inline_value ? inline_char() : next_int(args));
        break;
      case 'g':
        sink.secret();
        break;
      case 'z':
        sink.zero_before();
        break;
      case 'e':
        if (!with_auto) goto other;
        // Key 0 turns the flag on and leaves a key set earlier by E in place.
        sink.auto_enter(0);
        break;
      case 'E':
        if (!with_auto) goto other;
        // Masked to one byte, so a negative char passed as int, such as -1, becomes 255.
        sink.auto_enter((inline_value ? inline_char() : next_int(args)) & 0xFF);
        break;
      case 'f':
        sink.format(next_function(args));
        break;
      case 'd':
        sink.extra(next_pointer<void>(args));
        break;
      case 'k':
        sink.type(next_int(args));
        break;
      case 'a':
      case 'b': {
        // Both pointers are taken before any test, so the outer list stays in step even when the
        // nested text is then not parsed.
        const char* inner_text = next_pointer<const char>(args);
        va_list* inner = next_pointer<va_list>(args);
        if (depth >= kMaxNesting || !inner) break;
        if (option == 'a') {
          va_list copy;
          // With a the nested parse reads a copy, so the caller's inner list keeps its position
          // and can be read again from there.
          va_copy(copy, *inner);
          parse(inner_text, &copy, sink, with_auto, depth + 1);
          va_end(copy);
        } else {
          // With b the inner list itself is advanced: what the nested text consumed is gone for
          // the next reader.
          parse(inner_text, inner, sink, with_auto, depth + 1);
        }
        break;
      }
      default:
      other:
        // Anything else is passed over up to the next ',' (a ',' itself
        // is the one skipped after it).
        p = start;
        while (*p && *p != ',') ++p;
        break;
    }
    if (*p == ',') ++p;
  }
}

// Writes options into a PARPREE. The flags are only ever turned on, so parsing a second text into
// the same object adds to the first and cannot clear them.
struct ObjectSink {
  PARPREE& o;
  void size(int32_t v) { o.size = v; }
  void decimals(int32_t v) { o.decimals = v; }
  void initial(const char* v) { o.initial = v; }
  // A hiding character implies secrecy, and secrecy implies zeroing the field first, so "o=*" has
  // the effect of "g" and "z" as well.
  void hide(int v) {
    o.hide = static_cast<char>(v);
    o.secret = o.zero_before = true;
  }
  void secret() { o.secret = o.zero_before = true; }
  void zero_before() { o.zero_before = true; }
  void auto_enter(int key) {
    o.auto_enter = true;
    if (key) o.auto_key = key;
  }
  void format(FIELDINPUT_FORMATA f) { o.format = f; }
  void extra(void* v) { o.extra = v; }
  void type(int32_t v) { o.type = v; }
};

// The same rules for the host's record, with 1 in place of true. It needs auto_enter only because
// the parser is compiled against it; with_auto is false for this sink, so it is not reached.
struct RecordSink {
  FIELDTYPES_PARAMETROS& r;
  void size(int32_t v) { r.tamanho_na_memoria = v; }
  void decimals(int32_t v) { r.casas_decimais = v; }
  void initial(const char* v) { r.valor_inicial = v; }
  void hide(int v) {
    r.caracter_para_ocultar = static_cast<char>(v);
    r.sigilo = r.zerar_antes = 1;
  }
  void secret() { r.sigilo = r.zerar_antes = 1; }
  void zero_before() { r.zerar_antes = 1; }
  void auto_enter(int) {}
  void format(FIELDINPUT_FORMATA f) { r.funcao_de_formatacao = f; }
  void extra(void* v) { r.dados_adicionais = v; }
  void type(int32_t v) { r.tipo_de_campo = v; }
};

// The memory comes from mem::alloc, not operator new, so the object must be ended by
// PARPREE_destroi and not by delete.
PARPREE* new_object() {
  void* p = mem::alloc(sizeof(PARPREE));
  return p ? new (p) PARPREE : nullptr;
}

// The largest value of each size, as decimal digits.
std::string largest_of(int32_t size) {
  if (size <= 8) {
    // Size 1 gives (1 << 8) - 1 = 255. Size 8 is apart because shifting a 64-bit value by 64 is
    // undefined.
    const uint64_t v = size == 8 ? UINT64_MAX : (uint64_t{1} << (8 * size)) - 1;
    return std::to_string(v);
  }
  // Above 8 bytes the limit is a row of nines as long as the size's digit count, not the exact
  // power of two less one.
  return std::string(std::size_t(VBINARIO_max_digitos_decimais(size)), '9');
}

// The digits of the scaled value that are not leading zeros, counted the
// way the decimal readers take the text (blanks, digits, one point, at
// most `decimals` after it, zeros appended up to them).
std::size_t significant_digits(const char* text, int32_t decimals) {
  // Null text counts as empty and so gives 0 digits.
  const char* p = text ? text : "";
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  std::size_t n = 0, after = 0;
  const std::size_t d = decimals < 0 ? 0 : std::size_t(decimals);
  bool point = false;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      // Decimals past the limit end the count: "1.239" with 2 decimals is counted as 1, 2, 3.
      if (point && after >= d) break;
      // Zeros count only once a nonzero digit has been met, but after still advances for them:
      // "0.05" with 2 decimals gives 1 digit, the scaled 5.
      if (n > 0 || *p != '0') ++n;
      if (point) ++after;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Adds the zeros that scaling appends: "1.5" with 2 decimals is 150, so 2 digits plus 1 make 3.
  // A value of zero stays at 0 digits.
  return n ? n + (d - after) : 0;
}

// A typed value fits when it is at most the field's largest value.
bool fits(int32_t size, const char* text, int32_t decimals) {
  // Must come before the conversion: 21 bytes hold up to about 3.7 * 10^50, so 50 digits fit in
  // wide whatever they are, while 51 might not.
  if (significant_digits(text, decimals) > 50) return false;
  unsigned char wide[kLargestSize] = {};
  BINQ21_atob_fixo(wide, text, decimals);
  char digits[64];
  BINQ21_btoa(digits, wide);
  const std::string value = digits, largest = largest_of(size);
  // Compares the numbers as text, which works because a shorter one is smaller and equal lengths
  // order digit by digit. Typed "2.56" with 2 decimals is "256", above the "255" of a 1-byte
  // field, so it is refused; "2.55" is taken. Leading zeros or padding in either text would break
  // this.
  return value.size() < largest.size() || (value.size() == largest.size() && value <= largest);
}

// Returns 0 only when the value is too large, with the field untouched. An unusable field or size
// gives 1, since no retyping could cure it and run_entry would otherwise ask forever.
int store_typed(const PARPREE& o, unsigned char* field, const char* text) {
  if (!known_size(o.size) || !field) return 1;  // nothing to store into
  if (!fits(o.size, text, o.decimals)) return 0;
  // The conversion writes to a roomy scratch buffer and just the field's own bytes are copied out,
  // so neighbours of the field are not touched.
  unsigned char work[64] = {};
  VBINARIO_atobfixo(o.size, work, text, o.decimals);
  std::memcpy(field, work, std::size_t(o.size));
  return 1;
}

// The field as text with the object's decimals, in a buffer any size's
// text fits (a 21-byte field with decimals runs past 50 characters).
std::string field_text(const PARPREE& o, const unsigned char* field) {
  if (!field || !known_size(o.size)) return {};
  // Negative decimals count as none here; a negative number turned into size_t would ask for a
  // huge buffer.
  std::string buf(std::size_t(std::max(o.decimals, 0)) + 64, '\0');
  VBINARIO_btoafixo(o.size, buf.data(), field, o.decimals);
  // Returning through c_str cuts the string at the terminator and drops the unused tail of the
  // buffer.
  return buf.c_str();
}

// Just the bits that depend on the options; run_entry adds the prompt, start and edit bits itself.
int bits_of(const PARPREE& o) {
  return (o.decimals != 0 ? FIELDINPUT_M_PONTO : 0) | (o.secret ? FIELDINPUT_M_OCULTO : 0) |
         (o.auto_enter ? FIELDINPUT_M_AUTOFIM : 0);
}

// Zeroing comes first, so the text made from the field below shows zero and not the old value. The
// zeroing is final: if nothing is typed, the field stays zero.
void prepare_a(const PARPREE& o, VJANELA& j, unsigned char* field) {
  if (o.zero_before && field && known_size(o.size)) std::memset(field, 0, std::size_t(o.size));
  // A given initial text wins even for a secret entry; without one, a secret entry starts empty so
  // that the field's content is not shown.
  if (o.initial) {
    set_initial(j, o.initial);
  } else if (o.secret) {
    set_initial(j, "");
  } else {
    set_initial(j, field_text(o, field).c_str());
  }
}

void prepare_b(const PARPREE& o, VJANELA& j, const char* prompt, int32_t digits,
               const unsigned char* end_keys) {
  // digits is the total, so the integer part gets the rest: 10 digits with 2 decimals leave 8
  // before the point.
  set_entry(j, prompt, o.format, end_keys, digits - o.decimals, o.decimals);
  if (o.hide) {
    // Comes after set_entry. The character goes into the current format if there is one, else into
    // the default form, and nothing here puts the former character back.
    VFORMATO* f = *FIELDINPUT_aponta_ptrformato();
    (f ? f : FIELDINPUT_aponta_VVdefform())->car_oculto = o.hide;
  }
}

// Works on the editor's own end-key variable through the reference, so later readers see the
// replaced key. An end key other than 255 is kept.
void fix_end_key(const PARPREE& o) {
  int32_t& end = *FIELDINPUT_aponta_tecfim();
  if (o.auto_enter && o.auto_key != 0 && end == 255) end = o.auto_key;
}

// A result of 0 asks for another round of the editor. The end key is settled first, so it is right
// even when nothing was typed.
int adjust_after(const PARPREE& o, VJANELA& j, unsigned char* field) {
  fix_end_key(o);
  if (j.nantes == 0 && j.ndepois == 0) return 1;  // nothing typed: the field stays
  return store_typed(o, field, j.digitado);
}

int run_entry(const PARPREE& o, const char* prompt, int32_t digits, unsigned char* field,
              const unsigned char* end_keys) {
  VJANELA* j = entry_window(*MONEYVAL_aponta_pree_janela());
  if (!j) return 0;
  // Outside the loop on purpose: a refused value must not zero the field or load the initial text
  // again.
  prepare_a(o, *j, field);
  do {
    // Repeated for each round, so the prompt, limits and hiding character are set afresh before
    // the editor runs again.
    prepare_b(o, *j, prompt, digits, end_keys);
    FIELDINPUT_manip_info(
        j, bits_of(o) | FIELDINPUT_M_PROMPT | FIELDINPUT_M_INICIA | FIELDINPUT_M_EDITA);
  } while (!adjust_after(o, *j, field));
  return 1;
}

// The object lives for this one call, which suits its borrowed pointers. Null parameters leave the
// defaults, with size 0, so the entry runs but nothing is stored.
int VR_CDECL builtin_handler(const char* prompt, int32_t digits, unsigned char* field,
                             const unsigned char* end_keys, const char* parameters, va_list* args) {
  PARPREE* o = PARPREE_cria_montando(parameters, args);
  if (!o) return 0;
  const int r = PARPREE_tratador_de_preenchimento(o, prompt, digits, field, end_keys);
  PARPREE_destroi(o);
  return r;
}

// The format-fill handler's call; without a list of the caller's it gets
// an empty one of this function's own.
struct FormatFill {
  FIELDTYPES_TRATADOR_PREENCHEF handler;
  const char* prompt;
  int32_t digits;
  unsigned char* field;
  const unsigned char* end_keys;
  const char* parameters;
  int call(va_list ap) const {
    // Only the low byte of the result survives, read as signed: 256 becomes 0 and 255 becomes -1.
    return static_cast<signed char>(handler(prompt, digits, field, end_keys, parameters, ap));
  }
};

// A va_list can be started only inside a variadic function, hence the "...". The record comes by
// pointer because va_start must not name a parameter of reference type. A handler that reads an
// argument from this list has undefined behaviour.
int call_with_empty_list(const FormatFill* f, ...) {
  va_list ap;
  va_start(ap, f);
  const int r = f->call(ap);
  va_end(ap);
  return r;
}

int fill(const char* prompt, int32_t digits, unsigned char* field, const unsigned char* end_keys,
         const char* parameters, va_list* args) {
  // Each slot is loaded once into a local, so another thread clearing it between the test and the
  // call cannot lead to a null call.
  if (FIELDTYPES_TRATADOR_PREENCHEF h = ft::g_format_fill_handler.load()) {
    const FormatFill f{h, prompt, digits, field, end_keys, parameters};
    return args ? f.call(*args) : call_with_empty_list(&f);
  }
  FIELDTYPES_TRATADOR h = ft::g_fill_handler.load();
  // These handlers take the list by pointer, so a null one can be passed on as it is; the built-in
  // parser then reads zeros.
  return (h ? h : builtin_handler)(prompt, digits, field, end_keys, parameters, args);
}

// Entry of a whole quantity.
void enter_quantity(const char* prompt, int32_t digits, unsigned char* field,
                    const unsigned char* end_keys, bool clear, int bytes,
                    int (*atob)(unsigned char*, const char*),
                    char* (*btoa)(char*, const unsigned char*)) {
  VJANELA* j = entry_window(*MONEYVAL_aponta_pree_janela());
  if (!j || !field) return;
  // Before btoa, so the _z variants open with zero as the text.
  if (clear) std::memset(field, 0, std::size_t(bytes));
  char text[64];
  set_initial(*j, btoa(text, field));  // the last 40 of up to 50 digits
  set_entry(*j, prompt, Vformint, end_keys, digits, 0);
  FIELDINPUT_manip_info(j, FIELDINPUT_M_PROMPT | FIELDINPUT_M_INICIA | FIELDINPUT_M_EDITA);
  // When the two keys are equal the typed text is not converted, and the field keeps its value, or
  // the zeros if it was cleared. Otherwise the text is converted straight into the field, without
  // the size test and retry of run_entry.
  if (*FIELDINPUT_aponta_tecinic() != *FIELDINPUT_aponta_tecfim()) atob(field, j->digitado);
}

}  // namespace

extern "C" {

// argumentos may be null, which differs from an empty list: options that need an argument then
// read 0 or null.
FIELDTYPES_API int VR_STDCALL FIELDTYPES_p_vpreenche(const char* prompt, int32_t digitos,
                                                     unsigned char* campo,
                                                     const unsigned char* tec_fim,
                                                     const char* parametros, va_list* argumentos) {
  return guarded(0, [&] { return fill(prompt, digitos, campo, tec_fim, parametros, argumentos); });
}

// Gives back the handler's result unchanged, where FIELDTYPES_vpreenchef reduces it to 0 or 1.
FIELDTYPES_API int VR_CDECL _FIELDTYPES_p_preenche(const char* prompt, int32_t digitos,
                                                   unsigned char* campo,
                                                   const unsigned char* tec_fim,
                                                   const char* parametros, ...) {
  va_list ap;
  va_start(ap, parametros);
  const int r = FIELDTYPES_p_vpreenche(prompt, digitos, campo, tec_fim, parametros, &ap);
  va_end(ap);
  return r;
}

// The same entry point under its second name.
FIELDTYPES_API int VR_CDECL _FIELDTYPES_preenchef(const char* prompt, int32_t digitos,
                                                  unsigned char* campo,
                                                  const unsigned char* tec_fim,
                                                  const char* parametros, ...)
    VR_ALIAS(_FIELDTYPES_p_preenche);

// Takes the arguments themselves, not a va_list, in spite of the v in its name.
FIELDTYPES_API int VR_CDECL FIELDTYPES_vpreenchef(const char* prompt, int32_t digitos,
                                                  unsigned char* campo,
                                                  const unsigned char* tec_fim,
                                                  const char* parametros, ...) {
  va_list ap;
  va_start(ap, parametros);
  const int r = FIELDTYPES_p_vpreenche(prompt, digitos, campo, tec_fim, parametros, &ap);
  va_end(ap);
  return r != 0 ? 1 : 0;
}

// Returns the handler just stored, not the previous one. Null brings back the built-in handler,
// and a format-fill handler, while set, still goes first.
FIELDTYPES_API FIELDTYPES_TRATADOR VR_STDCALL FIELDTYPES_p_salva_tratador(FIELDTYPES_TRATADOR t) {
  ft::g_fill_handler.store(t);
  return t;
}

// Also returns its own argument; to restore an earlier handler, read it first with
// FIELDTYPES_getTratadorDePreenchef. Null hands fills back to the other slot.
FIELDTYPES_API FIELDTYPES_TRATADOR_PREENCHEF VR_STDCALL
FIELDTYPES_setTratadorDePreenchef(FIELDTYPES_TRATADOR_PREENCHEF t) {
  ft::g_format_fill_handler.store(t);
  return t;
}

FIELDTYPES_API FIELDTYPES_TRATADOR_PREENCHEF VR_STDCALL FIELDTYPES_getTratadorDePreenchef(void) {
  return ft::g_format_fill_handler.load();
}

// Starts with everything zero except the record's own size and the default format function. The
// memory belongs to mem, so it is given back through FIELDTYPES_liberaParametrosDePreenchef.
FIELDTYPES_API FIELDTYPES_PARAMETROS* VR_STDCALL FIELDTYPES_criaParametrosDePreenchef(void) {
  auto* r = static_cast<FIELDTYPES_PARAMETROS*>(mem::alloc(sizeof(FIELDTYPES_PARAMETROS)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->tamanho_registro = sizeof *r;
  r->funcao_de_formatacao = Vformint;
  return r;
}

FIELDTYPES_API void VR_STDCALL FIELDTYPES_liberaParametrosDePreenchef(FIELDTYPES_PARAMETROS* r) {
  mem::release(r);
}

// Options absent from the text keep what the record already held, so it must be initialised
// beforehand. valor_inicial may point into parametros, which then has to outlive the record.
FIELDTYPES_API void VR_STDCALL FIELDTYPES_p_quebra_param(FIELDTYPES_PARAMETROS* r,
                                                         const char* parametros,
                                                         va_list* argumentos) {
  guarded_void([&] {
    if (!r) return;
    RecordSink sink{*r};
    parse(parametros, argumentos, sink, false);
    // After the parse, because the lookup depends on the size the text may have just set; it runs
    // even for a null text.
    r->conversao = MISTERBIN_getBin(r->tamanho_na_memoria);
  });
}

FIELDTYPES_API void VR_CDECL FIELDTYPES_quebraParametros(FIELDTYPES_PARAMETROS* r,
                                                         const char* parametros, ...) {
  va_list ap;
  va_start(ap, parametros);
  FIELDTYPES_p_quebra_param(r, parametros, &ap);
  va_end(ap);
}

FIELDTYPES_API PARPREE* VR_STDCALL PARPREE_cria_vazio(void) {
  return guarded(static_cast<PARPREE*>(nullptr), [] { return new_object(); });
}

// Undoes new_object in its two halves, destructor and then memory. What initial and extra point at
// remains the caller's.
FIELDTYPES_API void VR_STDCALL PARPREE_destroi(PARPREE* o) {
  if (o) o->~PARPREE();
  mem::release(o);
}

// May be called several times on one object; later values replace earlier ones, and options not
// named stay as they were.
FIELDTYPES_API void VR_STDCALL PARPREE_monta(PARPREE* o, const char* parametros,
                                             va_list* argumentos) {
  guarded_void([&] {
    if (!o || !parametros) return;
    ObjectSink sink{*o};
    parse(parametros, argumentos, sink, true);
  });
}

FIELDTYPES_API PARPREE* VR_STDCALL PARPREE_cria_montando(const char* parametros,
                                                         va_list* argumentos) {
  PARPREE* o = PARPREE_cria_vazio();
  // If the creation failed o is null, which PARPREE_monta ignores, so the caller simply gets null.
  PARPREE_monta(o, parametros, argumentos);
  return o;
}

// This and the readers after it treat a null object as one with nothing set and return 0 or null.
FIELDTYPES_API int VR_STDCALL PARPREE_deve_zerar_antes(const PARPREE* o) {
  return o && o->zero_before ? 1 : 0;
}
FIELDTYPES_API int VR_STDCALL PARPREE_com_sigilo(const PARPREE* o) {
  return o && o->secret ? 1 : 0;
}
FIELDTYPES_API int VR_STDCALL PARPREE_com_auto_enter(const PARPREE* o) {
  return o && o->auto_enter ? 1 : 0;
}
FIELDTYPES_API int VR_STDCALL PARPREE_tecla_para_automatico(const PARPREE* o) {
  return o ? o->auto_key : 0;
}
FIELDTYPES_API int VR_STDCALL PARPREE_casas_decimais(const PARPREE* o) {
  return o ? o->decimals : 0;
}
FIELDTYPES_API int VR_STDCALL PARPREE_tamanho_na_memoria(const PARPREE* o) {
  return o ? o->size : 0;
}
FIELDTYPES_API char VR_STDCALL PARPREE_caracter_para_ocultar(const PARPREE* o) {
  return o ? o->hide : '\0';
}
FIELDTYPES_API const char* VR_STDCALL PARPREE_valor_inicial(const PARPREE* o) {
  return o ? o->initial : nullptr;
}
// A null object gives null here, while a fresh one gives Vformint.
FIELDTYPES_API FIELDINPUT_FORMATA VR_STDCALL PARPREE_funcao_de_formatacao(const PARPREE* o) {
  return o ? o->format : nullptr;
}
FIELDTYPES_API int VR_STDCALL PARPREE_tipo_de_campo(const PARPREE* o) { return o ? o->type : 0; }
FIELDTYPES_API void* VR_STDCALL PARPREE_aponta_dados_adicionais(const PARPREE* o) {
  return o ? o->extra : nullptr;
}

// A result of 1 does not prove that the field was written: a null object, null field or unusable
// size gives 1 too. 0 means the value was too large.
FIELDTYPES_API int VR_STDCALL PARPREE_converteu_para_binario(const PARPREE* o, unsigned char* campo,
                                                             const char* texto) {
  return guarded(1, [&] { return o ? store_typed(*o, campo, texto) : 1; });
}

// The caller provides the room: a 21-byte field with decimals runs past 50 characters, and
// field_text reserves the decimals plus 64. A null object yields an empty text.
FIELDTYPES_API char* VR_STDCALL PARPREE_converte_para_texto(const PARPREE* o, char* buf,
                                                            const unsigned char* campo) {
  return guarded(buf, [&] {
    if (!buf) return buf;
    if (!o) {
      buf[0] = '\0';
      return buf;
    }
    return VBINARIO_btoafixo(o->size, buf, campo, o->decimals);
  });
}

// A host that runs the editor itself has to add the prompt, start and edit bits, as run_entry
// does.
FIELDTYPES_API int VR_STDCALL PARPREE_bits_preenchimento(const PARPREE* o) {
  return o ? bits_of(*o) : 0;
}

FIELDTYPES_API void VR_STDCALL PARPREE_prepara_janela_A(const PARPREE* o, VJANELA* janela,
                                                        unsigned char* campo) {
  guarded_void([&] {
    if (o && janela) prepare_a(*o, *janela, campo);
  });
}

FIELDTYPES_API void VR_STDCALL PARPREE_prepara_janela_B(const PARPREE* o, VJANELA* janela,
                                                        const char* prompt, int32_t digitos,
                                                        const unsigned char* tec_fim) {
  guarded_void([&] {
    if (o && janela) prepare_b(*o, *janela, prompt, digitos, tec_fim);
  });
}

// PARPREE_ajustou_apos_preenchimento already does this; the separate call is for a host that needs
// the end key without storing anything.
FIELDTYPES_API void VR_STDCALL PARPREE_acerta_tecfim(const PARPREE* o) {
  if (o) fix_end_key(*o);
}

// On 0 the host should call PARPREE_prepara_janela_B and the editor again; preparing with A again
// would zero or reload the entry.
FIELDTYPES_API int VR_STDCALL PARPREE_ajustou_apos_preenchimento(const PARPREE* o, VJANELA* janela,
                                                                 unsigned char* campo) {
  return guarded(1, [&] { return o && janela ? adjust_after(*o, *janela, campo) : 1; });
}

FIELDTYPES_API int VR_STDCALL PARPREE_tratador_de_preenchimento(const PARPREE* o,
                                                                const char* prompt, int32_t digitos,
                                                                unsigned char* campo,
                                                                const unsigned char* tec_fim) {
  return guarded(0, [&] { return o ? run_entry(*o, prompt, digitos, campo, tec_fim) : 0; });
}

// Defines two functions per size n: BINQn_pree opens with the field's present value, BINQn_pree_z
// zeroes it first. campo must have n bytes, as n is both the length cleared and the number in the
// converters' names. Neither returns anything, so the caller is not told whether a value was
// stored.
#define VORN_BINQ_PREE(n)                                                                        \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_pree(                                                 \
      const char* prompt, int32_t digitos, unsigned char* campo, const unsigned char* tec_fim) { \
    guarded_void([&] {                                                                           \
      enter_quantity(prompt, digitos, campo, tec_fim, false, n, BINQ##n##_atob, BINQ##n##_btoa); \
    });                                                                                          \
  }                                                                                              \
  FIELDTYPES_API void VR_STDCALL BINQ##n##_pree_z(                                               \
      const char* prompt, int32_t digitos, unsigned char* campo, const unsigned char* tec_fim) { \
    guarded_void([&] {                                                                           \
      enter_quantity(prompt, digitos, campo, tec_fim, true, n, BINQ##n##_atob, BINQ##n##_btoa);  \
    });                                                                                          \
  }

VORN_BINQ_PREE(9)
VORN_BINQ_PREE(10)
VORN_BINQ_PREE(11)
VORN_BINQ_PREE(12)
VORN_BINQ_PREE(13)
VORN_BINQ_PREE(14)
VORN_BINQ_PREE(15)
VORN_BINQ_PREE(16)
VORN_BINQ_PREE(17)
VORN_BINQ_PREE(18)
VORN_BINQ_PREE(19)
VORN_BINQ_PREE(20)
VORN_BINQ_PREE(21)

}  // extern "C"
