#include "log.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vorn/httpclient.h"

namespace vorn::httpclient {

namespace {

const char* const kSecretHeaders[] = {
    "authorization:", "proxy-authorization:", "cookie:", "set-cookie:"};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_nocase(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[at + i]) != prefix[i]) return false;
  return true;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Masks the value of a secret header wherever its name stands as a word
// (a line of its own, or inside a trace line): up to the end of the line.
std::string mask_headers(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  while (at < s.size()) {
    const char* hit = nullptr;
    if (at == 0 || !name_char(s[at - 1])) {
      for (const char* h : kSecretHeaders) {
        if (starts_nocase(s, at, h)) {
          hit = h;
          break;
        }
      }
    }
    if (!hit) {
      out += s[at++];
      continue;
    }
    const std::size_t name = std::strlen(hit);
    out.append(s.substr(at, name));
    out.append(" ***");
    std::size_t end = s.find_first_of("\r\n", at + name);
    at = end == std::string_view::npos ? s.size() : end;
  }
  return out;
}

// scheme://user:password@host becomes scheme://***@host.
std::string mask_userinfo(std::string s) {
  for (std::size_t at = s.find("://"); at != std::string::npos; at = s.find("://", at + 3)) {
    const std::size_t start = at + 3;
    const std::size_t stop = s.find_first_of("/?# \t\r\n\"'<>[]", start);
    const std::size_t authority_end = stop == std::string::npos ? s.size() : stop;
    const std::size_t atsign = s.rfind('@', authority_end - 1);
    if (atsign != std::string::npos && atsign >= start && atsign < authority_end)
      s.replace(start, atsign - start, "***");
  }
  return s;
}

}  // namespace

std::string redact(std::string_view text, const Secrets& secrets) {
  std::string s = mask_userinfo(mask_headers(text));
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = s.find(secret); at != std::string::npos; at = s.find(secret, at + 3))
      s.replace(at, secret.size(), "***");
  }
  return s;
}

void log_line(const Secrets& secrets, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  _HTTPCLIENT_log_print("%s", redact(text, secrets).c_str());
}

void log_dump(const Secrets& secrets, const char* caption, const void* bytes, int length,
              bool text) {
  if (!bytes || length <= 0) return;
  const std::string clean = redact(
      std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length)), secrets);
  if (text) HTTPCLIENT_log_txt_dump(caption, clean.data(), static_cast<int>(clean.size()));
  else HTTPCLIENT_log_dump(caption, clean.data(), static_cast<int>(clean.size()));
}

}  // namespace vorn::httpclient
