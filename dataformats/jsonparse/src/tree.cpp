// The tree calls: creators, edits, readers, typed reads and typed adds.
#include <algorithm>
#include <cstdio>
#include <string>

#include "node.hpp"
#include "vorn/b64codec.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;
namespace mem = vorn::plat::mem;
namespace jp = vorn::jsonparse;

namespace {

// A number of n (1-8) little-endian bytes.
uint64_t load_n(const unsigned char* b, int32_t n) {
  uint64_t v = 0;
  // Going from the last byte down leaves b[0] in the low bits: the bytes 34 12 (hex) give 0x12,
  // then 0x1234.
  for (int32_t i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Builds a type 6 node, an integer without a minus sign. A length of 0 means zero and needs no
// bytes; a negative length, or a null pointer with a positive length, gives null.
VJSON* binary_node(const void* bytes, int32_t n) {
  if (n < 0 || (n > 0 && !bytes)) return nullptr;
  VJSON* node = jp::new_node(6);
  if (!node) return nullptr;
  const auto* b = static_cast<const unsigned char*>(bytes);
  if (n <= 8) {
    // An 8-byte number may reach 2^64 - 1, above the low limb's 10^19.
    jp::store_u64(node->value.binq, n ? load_n(b, n) : 0);
  } else {
    std::memcpy(node->value.binq, b, static_cast<std::size_t>(std::min(n, int32_t{18})));
  }
  return node;
}

using FixedWriter = char*(VR_STDCALL*)(char*, const unsigned char*, int32_t);

// The BINQ9 .. BINQ18 writers with their maximum digits.
struct QuantityWriter {
  FixedWriter write;
  std::size_t max_digits;
};
// Indexed by n - 9, so the rows must stay in order of byte width with none left out.
constexpr QuantityWriter kQuantities[] = {
    {BINQ9_btoafixo, 21},  {BINQ10_btoafixo, 23}, {BINQ11_btoafixo, 26}, {BINQ12_btoafixo, 28},
    {BINQ13_btoafixo, 31}, {BINQ14_btoafixo, 33}, {BINQ15_btoafixo, 35}, {BINQ16_btoafixo, 38},
    {BINQ17_btoafixo, 40}, {BINQ18_btoafixo, 42},
};
// Indexed by n - 1. Eight bytes have no place here because that writer takes the separator as a
// fourth argument and does not fit FixedWriter.
constexpr FixedWriter kSmall[] = {_1toafixo, _2toafixo, _3toafixo, _4toafixo,
                                  _5toafixo, _6toafixo, _7toafixo};

// With no decimals the value stays an integer node and follows binary_node's rules, where a length
// of 0 is allowed. Otherwise it becomes a type 10 node holding the written text.
VJSON* fixed_node(const void* bytes, int32_t n, int32_t decimals) {
  if (decimals <= 0) return binary_node(bytes, n);
  // This range also keeps both table indexes valid: n - 1 for 1 to 7 and n - 9 for 9 to 18.
  if (n < 1 || n > 18 || !bytes) return nullptr;
  const auto* b = static_cast<const unsigned char*>(bytes);
  std::string text;
  if (n <= 8) {
    // At most 20 digits, the point and 29 decimals.
    text.resize(40);
    if (n == 8) _8toafixo_carac(text.data(), b, decimals, '.');
    else kSmall[n - 1](text.data(), b, decimals);
  } else {
    // For 12 bytes and 2 decimals this is row 3 with 28 digits, so the buffer gets max(28, 3) + 2
    // = 30 bytes.
    const QuantityWriter& w = kQuantities[n - 9];
    // The writer's rule: max(maximum digits, decimals + 1) + 2 bytes.
    text.resize(std::max(w.max_digits, static_cast<std::size_t>(decimals) + 1) + 2);
    w.write(text.data(), b, decimals);
  }
  // The string still has the full buffer size; cutting it at the NUL keeps the unused tail out of
  // the node.
  text.resize(std::strlen(text.c_str()));
  return jp::new_text_node(10, std::string_view(text));
}

// The text an item gives the string-like reads: false and true as 0 and 1,
// strings and fixed-point texts, integers with their sign.
bool item_text(const VJSON* item, bool take_float_text, bool take_negative, std::string* out) {
  if (!item) return false;
  switch (item->type) {
    case 0:
    case 1:
      *out = item->type ? "1" : "0";
      return true;
    case 9:
      // Type 9 shares the text copy below, but only for callers that ask for it.
      if (!take_float_text) return false;
      [[fallthrough]];
    case 3:
    case 10:
      out->assign(item->value.text ? item->value.text : "");
      return true;
    case 7:
      // Type 7 keeps its sign in the type, so a caller that wants no negatives can refuse it
      // before any text is made.
      if (!take_negative) return false;
      [[fallthrough]];
    case 6: {
      char buf[jp::kIntegerTextSize];
      out->assign(buf, jp::integer_text(item, buf));
      return true;
    }
    default:
      // Types 2, 4, 5 and 8 end here, so a node made by VJSON_cria_NumeroDoub has no text for
      // these reads.
      return false;
  }
}

// The text of an item for the string, date and Base64 reads.
bool string_of(const VJSON* object, const char* name, std::string* out) {
  // Negative integers are taken, type 9 texts are not.
  return item_text(jp::child_named(object, name), false, true, out);
}

// The number text for the money and percentage reads.
bool number_of(const VJSON* object, const char* name, bool take_negative, std::string* out) {
  const VJSON* item = jp::child_named(object, name);
  // Leaves types 3, 6, 7, 9 and 10. Unlike string_of, this refuses false and true instead of
  // reading them as 0 and 1.
  if (!item || item->type < 3 || item->type == 4 || item->type == 5 || item->type == 8)
    return false;
  return item_text(item, true, take_negative, out);
}

// substr throws when at lies past the end, so callers first make sure of the length through
// date_text. The cut also stops the conversion from running into the digits that follow.
int32_t slice_number(const std::string& s, std::size_t at, std::size_t n) {
  return vorn::plat::strtol32(s.substr(at, n).c_str());
}

// The first 19 characters of the item's text, as the date reads take it.
bool date_text(const VJSON* object, const char* name, std::size_t least, std::string* out) {
  if (!string_of(object, name, out)) return false;
  // Nineteen characters hold a date with its time, as in "2024-12-31T08:00:00"; what follows, such
  // as a zone, is dropped.
  if (out->size() > 19) out->resize(19);
  out->resize(std::strlen(out->c_str()));  // a NUL inside ends the text
  // The minimum is checked after both cuts, so the fixed offsets used by the callers lie inside
  // the text.
  return out->size() >= least;
}

// Adds a type 3 item under a copy of the name. The item is attached only once both allocations
// have succeeded, so a failure leaves the object unchanged and frees the half-made item.
int add_text_item(VJSON* object, const char* name, std::string_view text) {
  if (!object || !name) return 0;
  VJSON* item = jp::new_text_node(3, text);
  if (!item) return 0;
  char* copy = jp::copy_text(name);
  if (!copy) {
    jp::destroy(item);
    return 0;
  }
  item->name = copy;
  jp::append_child(object, item);
  return 1;
}

}  // namespace

// ---- Creators ---------------------------------------------------------

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_um(int32_t tipo) {
  return guarded<VJSON*>(nullptr, [&] { return jp::new_node(tipo); });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_String(const char* texto) {
  return guarded<VJSON*>(nullptr, [&] { return jp::new_text_node(3, texto); });
}

// The text is not checked here. Printing settles its form: "1." comes out as 1.0 and "abc" as
// null.
JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_FloatComoString(const char* texto) {
  return guarded<VJSON*>(nullptr, [&] { return jp::new_text_node(9, texto); });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_NumeroDoub(double valor) {
  return guarded<VJSON*>(nullptr, [&] {
    VJSON* n = jp::new_node(8);
    if (n) n->value.number = valor;
    return n;
  });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_inteiro(int32_t valor) {
  return guarded<VJSON*>(nullptr, [&] {
    // The sign lives in the type and binq holds the magnitude: -7 becomes type 7 with 7 stored.
    VJSON* n = jp::new_node(valor < 0 ? 7 : 6);
    if (n) {
      // Widened before the sign is turned, because -2147483648 has no positive counterpart in 32
      // bits.
      const int64_t v = valor;
      jp::store_u64(n->value.binq, static_cast<uint64_t>(v < 0 ? -v : v));
    }
    return n;
  });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_binario(const void* bytes, int32_t n) {
  return guarded<VJSON*>(nullptr, [&] { return binary_node(bytes, n); });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_binfixo(const void* bytes, int32_t n, int32_t decimais) {
  return guarded<VJSON*>(nullptr, [&] { return fixed_node(bytes, n, decimais); });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_int_lendo_string(const char* texto) {
  return guarded<VJSON*>(nullptr, [&] { return jp::integer_from_text(texto); });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_cria_copia(const VJSON* no) {
  return guarded<VJSON*>(nullptr, [&] { return jp::deep_copy(no); });
}

// ---- Edits ------------------------------------------------------------

JSONPARSE_API int VR_STDCALL VJSON_adiciona_a_array(VJSON* container, VJSON* item) {
  return guarded(0, [&] {
    // On 1 the container owns the item; on 0 the caller still does. The last test keeps a node
    // from becoming its own child. A node has a single next link, so the item must not already
    // hang in another list.
    if (!container || !item || item == container) return 0;
    jp::append_child(container, item);
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_adiciona_item(VJSON* objeto, const char* nome, VJSON* item) {
  return guarded(0, [&] {
    if (!objeto || !nome || !item || item == objeto) return 0;
    // Copied before the old name is freed, so running out of memory leaves the item untouched, and
    // nome may even point at the item's present name.
    char* copy = jp::copy_text(nome);
    if (!copy) return 0;
    jp::free_text(item->name);
    item->name = copy;
    jp::append_child(objeto, item);
    return 1;
  });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_destaca_item_de_array(VJSON* container, int32_t n) {
  return guarded<VJSON*>(nullptr, [&]() -> VJSON* {
    VJSON* item = jp::child_at(container, n);
    // Once unlinked, the node belongs to the caller, who must destroy it or add it to a tree
    // again.
    if (item) jp::unlink(container, item);
    return item;
  });
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_destaca_item_de_objeto(VJSON* objeto, const char* nome) {
  return guarded<VJSON*>(nullptr, [&]() -> VJSON* {
    VJSON* item = jp::child_named(objeto, nome);
    if (item) jp::unlink(objeto, item);
    return item;
  });
}

// Detaching comes first, so the container no longer points at the node when it is freed.
JSONPARSE_API void VR_STDCALL VJSON_remove_item_de_array(VJSON* container, int32_t n) {
  jp::destroy(VJSON_destaca_item_de_array(container, n));
}

JSONPARSE_API void VR_STDCALL VJSON_remove_item_de_objeto(VJSON* objeto, const char* nome) {
  jp::destroy(VJSON_destaca_item_de_objeto(objeto, nome));
}

JSONPARSE_API int VR_STDCALL VJSON_atualiza_item_em_array(VJSON* container, int32_t n,
                                                          VJSON* item) {
  return guarded(0, [&] {
    VJSON* old = jp::child_at(container, n);
    // An item equal to old must be refused, or the node just put in place would be destroyed
    // below. On 0 nothing has changed and the caller keeps the item.
    if (!old || !item || item == old) return 0;
    // The old node has to be alive while its place is passed on, so it is destroyed only
    // afterwards.
    jp::replace(container, old, item);
    jp::destroy(old);
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_atualiza_item_em_objeto(VJSON* objeto, const char* nome,
                                                           VJSON* item) {
  return guarded(0, [&] {
    VJSON* old = jp::child_named(objeto, nome);
    if (!old || !item || item == old) return 0;
    // Made before anything changes, as in VJSON_adiciona_item: a failed copy leaves both the
    // object and the new item as they were.
    char* copy = jp::copy_text(nome);
    if (!copy) return 0;
    jp::free_text(item->name);
    item->name = copy;
    jp::replace(objeto, old, item);
    jp::destroy(old);
    return 1;
  });
}

// Meant for a root or a detached node; nothing here unlinks it, so a parent would keep a pointer
// to freed memory.
JSONPARSE_API void VR_STDCALL VJSON_destroi(VJSON* no) { jp::destroy(no); }

// ---- Readers ----------------------------------------------------------

JSONPARSE_API int VR_STDCALL VJSON_tipo(const VJSON* no) { return no ? no->type : -1; }

// The pointer leads into the node itself, so it is good only while the node lives and must not be
// freed.
JSONPARSE_API const char* VR_STDCALL VJSON_conteudo_pstring(const VJSON* no) {
  return no && jp::has_text(no->type) ? no->value.text : nullptr;
}

// Writing through the result changes the node's value in place.
JSONPARSE_API double* VR_STDCALL VJSON_conteudo_pdouble(VJSON* no) {
  return no && no->type == 8 ? &no->value.number : nullptr;
}

// Gives the magnitude only. For -7 the first byte is 7, and the caller has to ask VJSON_tipo for
// the sign.
JSONPARSE_API BINQ18* VR_STDCALL VJSON_conteudo_pbinq18(VJSON* no) {
  return no && jp::is_integer(no->type) ? reinterpret_cast<BINQ18*>(no->value.binq) : nullptr;
}

// The same storage seen through the narrower type; nothing is converted, and whether the value
// fits is not checked.
JSONPARSE_API BINQ16* VR_STDCALL VJSON_conteudo_pbinq16(VJSON* no) {
  return no && jp::is_integer(no->type) ? reinterpret_cast<BINQ16*>(no->value.binq) : nullptr;
}

// Walks the sibling list on each call, so the cost grows with its length. Grandchildren are not
// counted.
JSONPARSE_API int VR_STDCALL VJSON_quantos_filhos(const VJSON* container) {
  if (!container) return 0;
  int n = 0;
  for (const VJSON* k = container->child; k; k = k->next) ++n;
  return n;
}

// The item still belongs to the container: use a detach call before destroying it or moving it
// elsewhere.
JSONPARSE_API VJSON* VR_STDCALL VJSON_pega_item_de_array(const VJSON* container, int32_t n) {
  return jp::child_at(container, n);
}

JSONPARSE_API VJSON* VR_STDCALL VJSON_pega_item_de_objeto(const VJSON* objeto, const char* nome) {
  return jp::child_named(objeto, nome);
}

// ---- Typed reads ------------------------------------------------------

JSONPARSE_API int VR_STDCALL VJSON_extraiu_string(const VJSON* objeto, const char* nome, char* buf,
                                                  int32_t tamanho) {
  return guarded(0, [&] {
    std::string text;
    if (!buf || tamanho <= 0 || !string_of(objeto, nome, &text)) return 0;
    // A longer text is cut and still counts as success: "abcdefg" with tamanho 5 stores "abcd" and
    // returns 1. The check for a positive size keeps the subtraction from wrapping.
    const std::size_t n =
        std::min(std::strlen(text.c_str()), static_cast<std::size_t>(tamanho) - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_moneyval(const VJSON* objeto, const char* nome,
                                                    MONEYVAL* valor) {
  return guarded(0, [&] {
    std::string text;
    if (!valor || !number_of(objeto, nome, true, &text)) return 0;
    // The conversion's outcome is not looked at, so 1 means that an item with a usable type was
    // found, not that its text was a number.
    MONEYVAL_atov(valor, text.c_str());
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_moneyval4(const VJSON* objeto, const char* nome,
                                                     MONEYVAL4* valor) {
  return guarded(0, [&] {
    std::string text;
    if (!valor || !number_of(objeto, nome, true, &text)) return 0;
    MONEYVAL4_atov(valor, text.c_str());
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_porc2(const VJSON* objeto, const char* nome,
                                                 unsigned char* campo2) {
  return guarded(0, [&] {
    std::string text;
    // With take_negative false, a type 7 item such as -5 returns 0 and leaves the field as it was.
    if (!campo2 || !number_of(objeto, nome, false, &text)) return 0;
    _ato2fixo(campo2, text.c_str(), 2);
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_porc4(const VJSON* objeto, const char* nome,
                                                 unsigned char* campo4) {
  return guarded(0, [&] {
    std::string text;
    if (!campo4 || !number_of(objeto, nome, false, &text)) return 0;
    _ato4fixo(campo4, text.c_str(), 4);
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_data_DD_MM_AAAA(const VJSON* objeto, const char* nome,
                                                           DATAC* data) {
  return guarded(0, [&] {
    std::string t;
    if (!data || !date_text(objeto, nome, 10, &t)) return 0;
    // For "31-12-2024" the slices are 31, 12 and 2024. The characters at offsets 2 and 5 are
    // skipped unseen, so "31/12/2024" reads the same.
    DATAC_monta(data, slice_number(t, 0, 2), slice_number(t, 3, 2), slice_number(t, 6, 4));
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_data_DDMMAAAA(const VJSON* objeto, const char* nome,
                                                         DATAC* data) {
  return guarded(0, [&] {
    std::string t;
    if (!data || !date_text(objeto, nome, 8, &t)) return 0;
    // Drops what follows the eight characters, so "31122024 10:00" is passed on as "31122024".
    t.resize(8);
    DATAC_atod_DDMMAAAA(data, t.c_str());
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_data_AAAA_MM_DD(const VJSON* objeto, const char* nome,
                                                           DATAC* data) {
  return guarded(0, [&] {
    std::string t;
    if (!data || !date_text(objeto, nome, 10, &t)) return 0;
    // The slices run from the end of the date to its start because DATAC_monta takes the day
    // first: "2024-12-31" gives 31, 12, 2024.
    DATAC_monta(data, slice_number(t, 8, 2), slice_number(t, 5, 2), slice_number(t, 0, 4));
    return 1;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_extraiu_base64_de_objeto(const VJSON* objeto, const char* nome,
                                                            void* destino, int32_t tamanho,
                                                            int32_t* contagem) {
  return guarded(0, [&] {
    std::string text;
    if (!string_of(objeto, nome, &text)) return 0;
    // The codec answers 0 for success, which is turned into this interface's 1.
    return B64CODEC_decodifica(destino, tamanho, contagem, text.c_str()) == 0 ? 1 : 0;
  });
}

// ---- Typed adds -------------------------------------------------------

JSONPARSE_API int VR_STDCALL VJSON_adiciona_item_base64(VJSON* objeto, const char* nome,
                                                        const void* bytes, int32_t n) {
  return guarded(0, [&] {
    if (!objeto || !nome || n < 0 || (n > 0 && !bytes)) return 0;
    // Each started group of 3 bytes takes 4 characters, plus the NUL: 10 bytes give 12 / 3 * 4 + 1
    // = 17. The 64-bit sum cannot overflow, and the limit below keeps the cast to int32_t exact.
    const int64_t size = (static_cast<int64_t>(n) + 2) / 3 * 4 + 1;
    if (size > INT32_MAX) return 0;
    auto* buf = static_cast<char*>(mem::alloc(static_cast<std::size_t>(size)));
    if (!buf) return 0;
    int added = 0;
    if (B64CODEC_codifica(buf, static_cast<int32_t>(size), bytes, n, 0) == 0)
      added = add_text_item(objeto, nome, buf);
    // Reached whether or not encoding and adding worked, so the work buffer is freed on both
    // paths.
    mem::release(buf);
    return added;
  });
}

JSONPARSE_API int VR_STDCALL VJSON_monta_data_editada(VJSON* objeto, const char* nome,
                                                      const DATAC* data) {
  return guarded(0, [&] {
    if (!data) return 0;
    char buf[16] = {};
    DATAC_edita4(buf, data);
    return add_text_item(objeto, nome, buf);
  });
}

JSONPARSE_API int VR_STDCALL VJSON_monta_data_DDMMAAAA(VJSON* objeto, const char* nome,
                                                       const DATAC* data) {
  return guarded(0, [&] {
    if (!data) return 0;
    // Three ints of at most 11 characters, two dashes and the NUL need 36 bytes, so even odd date
    // values fit.
    char buf[48];
    // Writes dashes, as in "05-03-2024", which matches the offsets 0, 3 and 6 of
    // VJSON_extraiu_data_DD_MM_AAAA.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", DATAC_dia(data), DATAC_mes(data),
                  DATAC_ano1(data));
    return add_text_item(objeto, nome, buf);
  });
}

JSONPARSE_API int VR_STDCALL VJSON_monta_data_AAAAMMDD(VJSON* objeto, const char* nome,
                                                       const DATAC* data) {
  return guarded(0, [&] {
    if (!data) return 0;
    char buf[48];
    // Gives "2024-03-05", the layout that VJSON_extraiu_data_AAAA_MM_DD slices at 0, 5 and 8.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", DATAC_ano1(data), DATAC_mes(data),
                  DATAC_dia(data));
    return add_text_item(objeto, nome, buf);
  });
}
