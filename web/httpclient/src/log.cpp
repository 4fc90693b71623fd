#include "log.hpp"

#include <string.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "vorn/httpclient.h"
#include "vorn/webmasked.hpp"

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
    // The FTP password command of the debug dumps, at the start of a line.
    if ((at == 0 || s[at - 1] == '\n') && s.compare(at, 5, "PASS ") == 0) hit = "PASS";
    if (!hit && (at == 0 || !name_char(s[at - 1]))) {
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

bool element_name(std::string_view s, std::size_t at, std::string_view name) {
  return s.compare(at, name.size(), name) == 0 && at + name.size() < s.size() &&
         !name_char(s[at + name.size()]) && s[at + name.size()] != ':' &&
         s[at + name.size()] != '.';
}

// <senha>x</senha> and <p:senha a="1">x</p:senha> become <senha>***</senha>:
// the text up to the next tag.
std::string mask_elements(std::string s) {
  for (std::size_t lt = s.find('<'); lt != std::string::npos; lt = s.find('<', lt + 1)) {
    std::size_t name = lt + 1;
    const std::size_t colon = s.find_first_of(":<>/ \t\r\n", name);
    if (colon != std::string::npos && s[colon] == ':') name = colon + 1;
    bool hit = false;
    for (const char* e : vorn::web::kMaskedElements) hit = hit || element_name(s, name, e);
    if (!hit) continue;
    const std::size_t gt = s.find('>', name);
    if (gt == std::string::npos) break;
    if (s[gt - 1] == '/') continue;  // empty element
    const std::size_t end = s.find('<', gt + 1);
    const std::size_t stop = end == std::string::npos ? s.size() : end;
    s.replace(gt + 1, stop - gt - 1, "***");
  }
  return s;
}

void mask_all(std::string* s, const Secrets& secrets) {
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = s->find(secret); at != std::string::npos; at = s->find(secret, at + 3))
      s->replace(at, secret.size(), "***");
  }
}

// Leaked on purpose: lines may be written while the process exits.
struct Registry {
  std::mutex lock;
  std::vector<std::pair<std::string, int>> texts;  // text, contexts holding it
};
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

void publish_secrets(Secrets* held, Secrets now) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& old : *held) {
    for (auto it = r.texts.begin(); it != r.texts.end(); ++it) {
      if (it->first != old) continue;
      if (--it->second == 0) {
        explicit_bzero(it->first.data(), it->first.size());
        r.texts.erase(it);
      }
      break;
    }
    explicit_bzero(old.data(), old.size());
  }
  for (const auto& text : now) {
    if (text.empty()) continue;
    bool found = false;
    for (auto& [t, n] : r.texts)
      if (t == text) {
        ++n;
        found = true;
        break;
      }
    if (!found) r.texts.emplace_back(text, 1);
  }
  *held = std::move(now);
}

std::string redact(std::string_view text, const Secrets& secrets) {
  std::string s = mask_elements(mask_userinfo(mask_headers(text)));
  mask_all(&s, secrets);
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& [secret, n] : r.texts) {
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
  channel_line(redact(text, secrets));
}

void log_dump(const Secrets& secrets, const char* caption, const void* bytes, int length,
              bool text) {
  if (!bytes || length <= 0) return;
  const std::string clean = redact(
      std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length)), secrets);
  channel_dump(caption, clean.data(), static_cast<int>(clean.size()), text);
}

}  // namespace vorn::httpclient
