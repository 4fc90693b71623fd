// The reply record offered to the host: its own copy of a device's reply
// text, cut at every "|" into at most 30 fields.
#include "core.hpp"

#include <cstring>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"

struct SATCORERESP {
  char* text;  // the copy, its separators turned into NULs
  int32_t count;
  const char* fields[satcore::kMaxReplyFields];
};

namespace satcore {

namespace mem = vorn::plat::mem;

int reply_create(SATCORERESP** var, const char* text) {
  if (!var) return kNoReplyVariable;
  if (!text) return kNoReplyText;
  void* p = mem::alloc(sizeof(SATCORERESP));
  if (!p) return kNoReplyRecord;
  auto* r = static_cast<SATCORERESP*>(p);
  std::memset(r, 0, sizeof *r);
  r->text = mem::copy_text(text);
  if (!r->text) {
    mem::release(r);
    return kNoReplyCopy;
  }
  // An empty field between separators counts; a trailing "|" adds none;
  // the 30th field ends at its separator and the rest is dropped.
  char* at = r->text;
  while (*at) {
    r->fields[r->count++] = at;
    char* bar = std::strchr(at, '|');
    if (!bar) break;
    *bar = '\0';
    if (r->count == kMaxReplyFields) break;
    at = bar + 1;
  }
  *var = r;
  return kOk;
}

void reply_destroy(SATCORERESP* r) {
  if (!r) return;
  mem::release(r->text);
  mem::release(r);
}

int32_t reply_count(const SATCORERESP* r) { return r ? r->count : 0; }

const char* reply_field(const SATCORERESP* r, int32_t i) {
  if (!r || i < 0 || i >= r->count) return nullptr;
  return r->fields[i];
}

int32_t reply_number(const SATCORERESP* r, int32_t i) {
  const char* f = reply_field(r, i);
  return f ? vorn::plat::strtol32(f) : -1;
}

void reply_basic(const SATCORERESP* r, int32_t* out, int32_t flags) {
  if (!out) return;
  out[0] = out[1] = out[2] = -1;
  if (!r) return;
  if (r->count >= 1) out[0] = reply_number(r, 0);
  if (r->count >= 2) out[1] = reply_number(r, 1);
  if ((flags & 1) && r->count >= 3) out[2] = reply_number(r, 2);
}

}  // namespace satcore
