// The converters' plain log files in the working folder: opened for
// appending in Windows text mode (CR LF) and closed again on every call;
// a file that cannot be opened makes the call write nothing.
#pragma once
#include <cstdarg>
#include <cstdint>

namespace vorn::dfcommon {

// Appends one formatted text.
void log_vprintf(const char* file_name, const char* format, va_list ap) noexcept;

// "0x<address in hex>, <size> bytes:", then the bytes as two upper-case
// hexadecimal digits each, a line break before every 32nd byte and a blank
// before every other 8th, then a line break. A size of 0 or below gives the
// header and its line break only; a null pointer "Ponteiro = NULL!" alone.
void log_dump(const char* file_name, const void* data, int32_t size) noexcept;

}  // namespace vorn::dfcommon
