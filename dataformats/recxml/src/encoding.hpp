// ISO-8859-1 to and from UTF-8 through libxml2's encoding handler.
#pragma once
#include <cstddef>

#include "xbuf.hpp"

namespace vorn::recxml {

// Null when libxml2 has no ISO-8859-1 handler.
bool have_latin1() noexcept;
// The whole text converted into a new buffer; an empty buffer when it does
// not convert completely or memory runs out.
XBuf utf8_to_latin1(const char* s, std::size_t n) noexcept;
XBuf latin1_to_utf8(const char* s, std::size_t n) noexcept;

}  // namespace vorn::recxml
