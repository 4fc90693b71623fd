// Nodes: allocation, copies, destruction, linking and lookup.
#include "node.hpp"

#include <new>

#include "vorn/fieldtypes.h"
#include "vorn/plat/mem.hpp"

namespace vorn::jsonparse {

namespace mem = vorn::plat::mem;

char* copy_text(std::string_view s) {
  auto* p = static_cast<char*>(mem::alloc(s.size() + 1));
  if (!p) return nullptr;
  // An empty view may carry a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

void free_text(char* s) { mem::release(s); }

VJSON* new_node(int32_t type) {
  void* p = mem::alloc(sizeof(VJSON));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(VJSON));
  auto* n = static_cast<VJSON*>(p);
  n->type = type;
  return n;
}

VJSON* new_text_node(int32_t type, std::string_view text) {
  VJSON* n = new_node(type);
  if (!n) return nullptr;
  n->value.text = copy_text(text);
  if (!n->value.text) {
    mem::release(n);
    return nullptr;
  }
  return n;
}

// A null text yields a node whose text stays null, not an empty string, so a null result still
// means only that memory ran out.
VJSON* new_text_node(int32_t type, const char* text) {
  if (text) return new_text_node(type, std::string_view(text));
  return new_node(type);
}

// Walks siblings in a loop and recurses for children, so stack use grows with nesting, not with
// container length. An item still linked in a container must go through unlink first, or the
// siblings after it are freed too.
void destroy(VJSON* node) {
  while (node) {
    VJSON* next = node->next;
    if (node->child) destroy(node->child);
    if (has_text(node->type)) free_text(node->value.text);
    free_text(node->name);
    mem::release(node);
    node = next;
  }
}

VJSON* deep_copy(const VJSON* node) {
  if (!node || !known_type(node->type)) return nullptr;
  VJSON* c = new_node(node->type);
  if (!c) return nullptr;
  std::memcpy(&c->value, &node->value, sizeof c->value);
  if (has_text(node->type)) {
    // The memcpy above also copied the source's text pointer; clearing it keeps destroy(c) from
    // freeing the source's text when copy_text fails.
    c->value.text = nullptr;
    if (node->value.text && !(c->value.text = copy_text(node->value.text))) {
      destroy(c);
      return nullptr;
    }
  }
  if (node->name && !(c->name = copy_text(node->name))) {
    destroy(c);
    return nullptr;
  }
  for (const VJSON* k = node->child; k; k = k->next) {
    VJSON* ck = deep_copy(k);
    if (!ck) {
      destroy(c);
      return nullptr;
    }
    append_child(c, ck);
  }
  return c;
}

// Splits v in base 10^19: the low limb goes to bytes 0-7, the next to bytes 8-15, both
// little-endian, and bytes 16-17 stay zero. For 18446744073709551615 the limbs are
// 8446744073709551615 and 1.
void store_u64(unsigned char* binq, uint64_t v) {
  constexpr uint64_t kLimb = 10'000'000'000'000'000'000ull;  // 10^19
  std::memset(binq, 0, 18);
  const uint64_t low = v % kLimb, middle = v / kLimb;
  for (int i = 0; i < 8; ++i) {
    binq[i] = static_cast<unsigned char>(low >> (8 * i));
    binq[8 + i] = static_cast<unsigned char>(middle >> (8 * i));
  }
}

VJSON* integer_from_text(const char* text) {
  const bool negative = text && text[0] == '-';
  // The sign lives only in the type: "-15" becomes type 7 with magnitude 15.
  VJSON* n = new_node(negative ? 7 : 6);
  if (!n) return nullptr;
  BINQ18_atob(n->value.binq, negative ? text + 1 : text);
  return n;
}

std::size_t integer_text(const VJSON* node, char* buf) {
  std::size_t at = 0;
  if (node->type == 7) buf[at++] = '-';
  BINQ18_btoa(buf + at, node->value.binq);
  return at + std::strlen(buf + at);
}

// The first child's `previous` is the last child, so appending takes one
// step however long the container is; the last child's `next` is null.
void append_child(VJSON* container, VJSON* item) {
  item->next = nullptr;
  VJSON* first = container->child;
  if (!first) {
    // A lone child is its own `previous`, so the next append finds it as the last one.
    item->previous = item;
    container->child = item;
    return;
  }
  VJSON* last = first->previous;
  last->next = item;
  item->previous = last;
  first->previous = item;
}

void unlink(VJSON* container, VJSON* item) {
  VJSON* first = container->child;
  if (item == first) {
    container->child = item->next;
    // The new first child inherits the pointer to the last: removing A from A, B, C leaves
    // B.previous at C.
    if (item->next) item->next->previous = item->previous;
  } else {
    item->previous->next = item->next;
    if (item->next) item->next->previous = item->previous;
    else first->previous = item->previous;
  }
  item->next = item->previous = nullptr;
}

// The old node is only unlinked, not freed; it remains the caller's to destroy.
void replace(VJSON* container, VJSON* old, VJSON* item) {
  VJSON* first = container->child;
  item->next = old->next;
  if (old == first) {
    // An only child points to itself, so the new item must do the same rather than keep a pointer
    // to the old node.
    item->previous = old->previous == old ? item : old->previous;
    container->child = item;
  } else {
    item->previous = old->previous;
    old->previous->next = item;
    if (!old->next) first->previous = item;
  }
  if (item->next) item->next->previous = item;
  old->next = old->previous = nullptr;
}

VJSON* child_at(const VJSON* container, int32_t n) {
  if (!container || n < 0) return nullptr;
  VJSON* k = container->child;
  while (k && n-- > 0) k = k->next;
  return k;
}

namespace {
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (fold(static_cast<unsigned char>(*a)) != fold(static_cast<unsigned char>(*b))) return false;
    // Both bytes matched above, so a NUL here ends both names.
    if (!*a) return true;
  }
}
}  // namespace

VJSON* child_named(const VJSON* object, const char* name) {
  if (!object || !name) return nullptr;
  for (VJSON* k = object->child; k; k = k->next)
    if (k->name && same_name(k->name, name)) return k;
  return nullptr;
}

}  // namespace vorn::jsonparse
