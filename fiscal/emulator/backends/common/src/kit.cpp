// The shared back-end pieces.
#include "fpemu/kit.hpp"

#include <cstdio>
#include <string>

#include "vorn/libslots.h"
#include "vorn/plat/dl.hpp"

namespace fpemu::kit {

// Each step is remembered once it succeeds, so a bind after a failure resumes at the step that
// failed, and later binds go straight to the function.
int Library::bind(int slot, const char* name, void** address) {
  if (!registry_) {
    registry_ = LIBSLOTS_cria(1, slots_);
    // The bare base means there is no registry; the later steps add their own nonzero code to it.
    if (!registry_) return kBindBase;
  }
  if (!registered_) {
    const int r = LIBSLOTS_registra_biblioteca(registry_, alias_, file_);
    if (r != 0) return kBindBase + r;
    registered_ = true;
  }
  int r = LIBSLOTS_registra_funcao(registry_, slot, name);
  if (r != 0) return kBindBase + r;
  r = LIBSLOTS_pega_funcao(registry_, slot, alias_, address);
  if (r != 0) return kBindBase + r;
  // Reached only once a function's address was found. A failed open leaves `pinned_` false, so the
  // next successful bind tries again, and this one still answers 0.
  if (!pinned_) {
    // A reference of our own that is never closed: the maker's library
    // outlives the registry, as it outlives the build.
    std::string error;
    pinned_ = vorn::plat::dl::open(file_, &error) != nullptr;
  }
  return 0;
}

Library::~Library() {
  if (registry_) LIBSLOTS_destroi(registry_);
}

namespace {
constexpr char kRule[] = "----------------------------------------------\n";

// Zero or negative columns give an empty text. A text longer than `columns` also loses its final
// line feed.
std::string cut(std::string_view s, int columns) {
  return std::string(s.substr(0, columns > 0 ? static_cast<std::size_t>(columns) : 0));
}
}  // namespace

void barcode_text(int type, const char* text, int columns, LinePrinter print) {
  char heading[64];
  // The literal is split after \xF3 because the 'd' that follows is a hexadecimal digit and would
  // be read as part of the escape.
  std::snprintf(heading, sizeof heading,
                "------------ C\xF3"
                "digo de barras%02d ------------\n",
                type % 100);
  print("");
  print(cut(heading, columns).c_str());
  print(cut(text ? text : "", columns).c_str());
  print(kRule);
  print("");
}

void qrcode_text(const char* data, int columns, LinePrinter print) {
  print("");
  print("------------------ QR Code  ------------------\n");
  const std::string_view d = data ? data : "";
  // The width must not be 0, or the loop below would never advance. At 56 columns, 120 bytes print
  // as pieces of 56, 56 and 8.
  const std::size_t w = columns > 0 ? static_cast<std::size_t>(columns) : 56;
  for (std::size_t k = 0; k < d.size(); k += w) print(std::string(d.substr(k, w)).c_str());
  print(kRule);
  print("");
}

void TextQueue::append(const char* opener, const char* prefix, const char* line, int columns,
                       const char* empty_mark) {
  if (text_.empty()) text_ += opener;
  for (const char* p = prefix; *p && text_.size() < capacity_; ++p) text_ += *p;
  // Counts only characters of the line, so the prefix uses up capacity but none of the `columns`.
  int copied = 0;
  for (const char* p = line ? line : "";
       *p && *p != '\n' && copied < columns && text_.size() < capacity_; ++p, ++copied)
    text_ += *p;
  if (copied == 0)
    for (const char* p = empty_mark; *p && text_.size() < capacity_; ++p) text_ += *p;
  // A full queue gets no line feed, which is why outgoing() looks at the last character before
  // removing it.
  if (text_.size() < capacity_) text_ += '\n';
}

// Works on a copy: the queue keeps its text until drop() is called.
std::string TextQueue::outgoing(const char* closer) const {
  std::string out = text_;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  out += closer;
  return out;
}

}  // namespace fpemu::kit
