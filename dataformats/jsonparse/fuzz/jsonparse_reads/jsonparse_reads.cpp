// Trees from outside text through the typed reads, the edits and the
// queue, on one tree per input: every read writes within the size it is
// given (buffers of exactly that size, from 0 up), a Base64 item and a
// string read back to what was written, the queue hands back copies that
// print as the tree did, and an edited tree prints as JSON that parses.
// Input: a byte of buffer size, a byte of queue capacity, then the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/jsonparse.h"

namespace {

std::string printed(const VJSON* t) {
  char* s = VJSON_print(t, 0);
  if (!s) std::abort();
  std::string r = s;
  VJSON_free(s);
  return r;
}

// A heap block of exactly n bytes (none for 0), so a write past it is caught.
std::unique_ptr<unsigned char[]> block(std::size_t n) {
  return std::unique_ptr<unsigned char[]>(new unsigned char[n]);
}

void reads(const VJSON* object, const char* name, std::size_t size) {
  auto buf = block(size);
  if (VJSON_extraiu_string(object, name, reinterpret_cast<char*>(buf.get()),
                           static_cast<int32_t>(size)) == 1 &&
      size > 0) {
    const std::size_t len = strnlen(reinterpret_cast<char*>(buf.get()), size);
    if (len == size) std::abort();  // no NUL within the buffer
    // What was read goes into an object and reads back the same.
    VJSON* o = VJSON_cria_um(VJSON_OBJECT);
    VJSON_adiciona_item(o, "s", VJSON_cria_String(reinterpret_cast<char*>(buf.get())));
    auto again = block(size);
    if (VJSON_extraiu_string(o, "s", reinterpret_cast<char*>(again.get()),
                             static_cast<int32_t>(size)) != 1 ||
        std::memcmp(again.get(), buf.get(), len + 1) != 0)
      std::abort();
    VJSON_destroi(o);
  }
  auto money = std::make_unique<MONEYVAL>();
  VJSON_extraiu_moneyval(object, name, money.get());
  auto money4 = std::make_unique<MONEYVAL4>();
  VJSON_extraiu_moneyval4(object, name, money4.get());
  auto p2 = block(2);
  VJSON_extraiu_porc2(object, name, p2.get());
  auto p4 = block(4);
  VJSON_extraiu_porc4(object, name, p4.get());
  auto date = std::make_unique<DATAC>();
  VJSON_extraiu_data_DD_MM_AAAA(object, name, date.get());
  VJSON_extraiu_data_DDMMAAAA(object, name, date.get());
  VJSON_extraiu_data_AAAA_MM_DD(object, name, date.get());
  // A size of 0 is the decoder's "unbounded": the block then holds the
  // most the item's text can give.
  const char* item_text = VJSON_conteudo_pstring(VJSON_pega_item_de_objeto(object, name));
  const std::size_t room = size ? size : (item_text ? std::strlen(item_text) : 64) / 4 * 3 + 3;
  auto bytes = block(room);
  int32_t count = -1;
  if (VJSON_extraiu_base64_de_objeto(object, name, bytes.get(), static_cast<int32_t>(size),
                                     &count) == 1) {
    if (count < 0 || static_cast<std::size_t>(count) > room) std::abort();
    VJSON* o = VJSON_cria_um(VJSON_OBJECT);
    if (VJSON_adiciona_item_base64(o, "b", bytes.get(), count) != 1) std::abort();
    auto again = block(room);
    int32_t count2 = -1;
    if (VJSON_extraiu_base64_de_objeto(o, "b", again.get(), static_cast<int32_t>(size), &count2) !=
            1 ||
        count2 != count || std::memcmp(again.get(), bytes.get(), count) != 0)
      std::abort();
    VJSON_destroi(o);
  }
}

// An item's name, which only the printer shows: a copy of the item alone in
// an object prints as {"name":...}, and that string is parsed back.
std::string name_of(const VJSON* item) {
  VJSON* holder = VJSON_cria_um(VJSON_OBJECT);
  VJSON_adiciona_a_array(holder, VJSON_cria_copia(item));
  const std::string p = printed(holder);
  VJSON_destroi(holder);
  std::size_t end = 2;
  while (end < p.size() && p[end] != '"') end += p[end] == '\\' ? 2 : 1;
  VJSON* key = VJSON_parse_string(("[" + p.substr(1, end) + "]").c_str());
  if (!key) std::abort();
  const char* s = VJSON_conteudo_pstring(VJSON_pega_item_de_array(key, 0));
  std::string name = s ? s : "";
  VJSON_destroi(key);
  return name;
}

void queue(const VJSON* tree, int32_t capacity) {
  FILAJSON* q = FILAJSON_cria(capacity);
  if (!q) return;
  const std::string text = printed(tree);
  int stored = 0;
  for (int i = 0; i < 3; ++i) {
    const int rc = FILAJSON_poe(q, tree);
    if (rc == FILAJSON_OK) ++stored;
    else if (rc != FILAJSON_CHEIA && rc != FILAJSON_SEM_MEMORIA) std::abort();
  }
  if (FILAJSON_quantos(q) != stored) std::abort();
  if (stored) {
    VJSON* first = FILAJSON_copia_primeiro(q);
    if (!first || printed(first) != text) std::abort();
    VJSON_destroi(first);
  }
  for (int i = 0; i < stored; ++i) {
    VJSON* t = FILAJSON_proximo(q);
    if (!t || printed(t) != text) std::abort();
    VJSON_destroi(t);
  }
  if (FILAJSON_proximo(q) || FILAJSON_quantos(q) != 0) std::abort();
  FILAJSON_destroi(q);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t buffer = in.byte() % 80;
  const int32_t capacity = static_cast<int32_t>(in.byte() % 4) - 1;
  const auto text = vorn::fuzz::exact_copy(in.rest());
  int32_t at = -1, error = -1;
  VJSON* tree = VJSON_parse_str_erro(text.get(), &at, &error);
  if (!tree) return 0;
  // Names of the items, taken before the edits change the tree.
  std::vector<std::string> names;
  if (VJSON_tipo(tree) == VJSON_OBJECT) {
    for (int i = 0; i < VJSON_quantos_filhos(tree) && i < 16; ++i)
      names.push_back(name_of(VJSON_pega_item_de_array(tree, i)));
    for (const auto& name : names) {
      if (!VJSON_pega_item_de_objeto(tree, name.c_str())) std::abort();
      reads(tree, name.c_str(), buffer);
    }
  }
  queue(tree, capacity);
  // Edits by name and by index, then the tree still prints as JSON that
  // parses to the same text.
  if (!names.empty()) {
    VJSON* taken = VJSON_destaca_item_de_objeto(tree, names[0].c_str());
    if (!taken) std::abort();
    if (names.size() > 1 && VJSON_atualiza_item_em_objeto(tree, names[1].c_str(), taken) != 1)
      std::abort();
    if (names.size() <= 1) VJSON_destroi(taken);
    VJSON_remove_item_de_array(tree, 0);
  } else if (VJSON_quantos_filhos(tree) > 0) {
    VJSON* item = VJSON_destaca_item_de_array(tree, 0);
    if (!item) std::abort();
    VJSON_adiciona_a_array(tree, item);
  }
  const std::string after = printed(tree);
  VJSON* again = VJSON_parse_string(after.c_str());
  if (!again || printed(again) != after) std::abort();
  VJSON_destroi(again);
  VJSON_destroi(tree);
  return 0;
}
