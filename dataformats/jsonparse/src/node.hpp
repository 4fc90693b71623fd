// The tree node and the helpers every part of the library shares. Nodes,
// names and texts come from plat::mem, so a test can make any of them fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "vorn/jsonparse.h"

struct VJSON {
  char* name;  // own copy, or null
  int32_t type;
  union {
    char* text;              // types 3, 9, 10 (own copy, or null)
    double number;           // type 8
    unsigned char binq[24];  // types 6, 7: the BINQ18 magnitude in the first 18 bytes
  } value;
  VJSON* next;
  VJSON* previous;
  VJSON* child;
};
static_assert(sizeof(VJSON::value) == 24, "the value area is 24 bytes");

namespace vorn::jsonparse {

constexpr int kMaxType = 10;
inline bool known_type(int32_t t) { return t >= 0 && t <= kMaxType; }
inline bool has_text(int32_t t) { return t == 3 || t == 9 || t == 10; }
inline bool is_integer(int32_t t) { return t == 6 || t == 7; }

// A NUL-terminated own copy of the bytes, or null when memory runs out.
char* copy_text(std::string_view s);
inline char* copy_text(const char* s) { return s ? copy_text(std::string_view(s)) : nullptr; }
void free_text(char* s);

VJSON* new_node(int32_t type);
// A node of type 3, 9 or 10 holding a copy of text (none when text is null).
VJSON* new_text_node(int32_t type, const char* text);
VJSON* new_text_node(int32_t type, std::string_view text);
// Frees the node, its children and its following siblings.
void destroy(VJSON* node);
// A deep copy without siblings; null on failure or an unknown type.
VJSON* deep_copy(const VJSON* node);

// Type 6 or 7 of a BINQ18 text (a leading minus gives 7).
VJSON* integer_from_text(const char* text);
// The magnitude of an unsigned 64-bit number in the BINQ18 layout.
void store_u64(unsigned char* binq, uint64_t v);
// The decimal digits of a type 6 or 7 node, with '-' for type 7.
std::size_t integer_text(const VJSON* node, char* buf);  // buf holds kIntegerTextSize
constexpr std::size_t kIntegerTextSize = 48;

void append_child(VJSON* container, VJSON* item);
void unlink(VJSON* container, VJSON* item);
// Puts item in old's place; old is left alone, without siblings.
void replace(VJSON* container, VJSON* old, VJSON* item);
VJSON* child_at(const VJSON* container, int32_t n);
VJSON* child_named(const VJSON* object, const char* name);

}  // namespace vorn::jsonparse
