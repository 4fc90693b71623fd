// The library's log channel and its trace helpers.
#pragma once
#include <cstdarg>
#include <cstdint>

namespace vorn::tefsitef {

extern int32_t g_log_options;

inline bool traced(int32_t bit) { return (g_log_options & bit) != 0; }

// One entry, formatted as given.
void line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vline(const char* format, va_list args);
// The format cut to 139 characters with the text appended escaped (at most
// `maximum`, 120 at most); with `mask` every digit of the text is '*'. An
// empty text writes the format alone.
void buf_line(const char* text, int32_t maximum, bool mask, const char* format, va_list args);
void buf_linef(const char* text, int32_t maximum, bool mask, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The stack-position entry around a client call (option bit 7).
void stack_entry(const char* function, int which);
void dump(const char* name, const char* caption, const void* bytes, int32_t length);

}  // namespace vorn::tefsitef
