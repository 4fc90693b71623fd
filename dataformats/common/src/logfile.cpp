/*
 * Appends formatted text and hexadecimal memory dumps to log files. Each call opens its file in
 * append mode and closes it again, so no handle stays open between calls. When the file can't be
 * opened, the text is dropped without a report.
 */
#include "vorn/dfcommon/logfile.hpp"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/locale.hpp"

namespace vorn::dfcommon {

namespace {

void append(const char* file_name, const std::string& text) noexcept {
  std::FILE* f = vorn::plat::fs::open(file_name, "at");
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

void log_vprintf(const char* file_name, const char* format, va_list ap) noexcept {
  if (!format) return;
  vorn::plat::guarded_void([&] {
    std::FILE* f = vorn::plat::fs::open(file_name, "at");
    if (!f) return;
    {
      // The inner block ends this scope straight after the formatting, before the file is closed.
      vorn::plat::CLocaleScope c_locale;
      std::vfprintf(f, format, ap);
    }
    std::fclose(f);
  });
}

void log_dump(const char* file_name, const void* data, int32_t size) noexcept {
  vorn::plat::guarded_void([&] {
    if (!data) {
      append(file_name, "Ponteiro = NULL!\n");
      return;
    }
    char head[64];
    std::snprintf(head, sizeof head, "0x%" PRIxPTR ", %d bytes:", reinterpret_cast<uintptr_t>(data),
                  static_cast<int>(size));
    std::string text = head;
    const auto* p = static_cast<const unsigned char*>(data);
    static const char kHex[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < size; ++i) {
      // Lines hold 32 bytes in groups of 8: i = 0 breaks after the heading, 8 adds a blank, 32
      // starts a new line.
      if (i % 32 == 0) {
        text += '\n';
      } else if (i % 8 == 0) {
        text += ' ';
      }
      text += kHex[p[i] >> 4];
      text += kHex[p[i] & 15];
    }
    text += '\n';
    append(file_name, text);
  });
}

}  // namespace vorn::dfcommon
