// One field of a record to and from its text (ISO-8859-1), by the op of its
// instruction.
#pragma once
#include <cstdint>

#include "vorn/recxml.h"
#include "xbuf.hpp"

namespace vorn::recxml {

// Stores the text in the field; false when the field does not take it (it
// then keeps its value, or is zero where the op clears it first).
bool read_field(const CNVINSTR& in, const char* text, unsigned char* record, int32_t record_size);

// The field's text; an empty result (no buffer) means no element.
struct FieldText {
  XBuf text;
  int type = 0;  // code of the "T" attribute
};
bool write_field(const CNVINSTR& in, const unsigned char* record, int32_t record_size,
                 uint32_t flags, FieldText* out);

// A counted heap text of n characters (libxml2's allocator); null when it
// cannot be had.
char* counted_alloc(int64_t n) noexcept;
void counted_free(char* text) noexcept;

}  // namespace vorn::recxml
