// The last Z reduction into the host's record, from the vendor's record of
// each group.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lastz.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/memcap.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

// Turns the vendor's comma- or bar-separated text of the last Z into 64-bit numbers at fixed byte
// offsets of the host's record. le_rz starts the work, le_rz_registro opens the session and picks
// the group's reader, and that reader fetches the text into a temporary buffer and hands it to its
// registro_rz function. Those functions pull fields through a Filler, which keeps a running total
// at offset 40: it starts as the grand total and amounts are taken off it, so it must be stored
// before the first subtraction. A successful read also closes the day in the driver's block.
void pega_campo_rz(char* destination, const char* text, int max, int index, int skip, int fields) {
  if (!destination) return;
  const char* p = text ? text : "";
  int count = 0;
  // Stops just past comma number index, so p stands on the field's first character: for "A,B,C"
  // and index 1 that is B. Meeting the end of the text or `fields` commas first leaves count short
  // of index.
  while (*p && count != index && count != fields) {
    if (*p == ',') ++count;
    ++p;
  }
  if (count != index) {
    std::strcpy(destination, "0");
    return;
  }
  for (int k = 0; k < skip && *p; ++k) ++p;
  int n = 0;
  while (n < max && p[n] && p[n] != ',') {
    destination[n] = p[n];
    ++n;
  }
  destination[n] = '\0';
  log(kLogTrace, "le_rz(%d)e:[%s].", index, destination);
}

namespace {

// Goes through memcpy because rec is a plain byte pointer; the value is held in the machine's own
// byte order.
uint64_t get(const uint8_t* rec, int at) {
  uint64_t v;
  std::memcpy(&v, rec + at, sizeof v);
  return v;
}
void set(uint8_t* rec, int at, uint64_t v) { std::memcpy(rec + at, &v, sizeof v); }

// The record being filled from one vendor text.
struct Filler {
  uint8_t* rec;
  const char* text;
  int fields;
  bool collected;  // fields read with pega_dado_coletado (commas or bars)
  // One buffer serves all takes, so the pointer that take returns is good only until the next
  // take; its text must be turned into a number before then. The longest max used here is 18.
  char field[32];
  const char* take(int index, int skip, int max) {
    if (collected) pega_dado_coletado(field, text, max, index, skip, fields);
    else pega_campo_rz(field, text, max, index, skip, fields);
    return field;
  }
  void put(int at, int index, int skip, int max) { set(rec, at, numero(take(index, skip, max))); }
  // Written, and taken off the running total at 40.
  void minus(int at, int index, int skip, int max) {
    const uint64_t v = numero(take(index, skip, max));
    set(rec, at, v);
    set(rec, 40, get(rec, 40) - v);
  }
  // DDMMYY as the number DDMM20YY; a shorter date is 0.
  void date(int at, int index) {
    const char* d = take(index, 0, 6);
    if (std::strlen(d) < 6) {
      set(rec, at, 0);
      return;
    }
    char full[9];
    // 311224 gives "31122024": eight characters and the NUL fill the nine bytes exactly.
    std::snprintf(full, sizeof full, "%.4s20%.2s", d, d + 4);
    set(rec, at, numero(full));
  }
};

// 44 is the result for memory that could not be had; the caller returns it with nothing to free.
int buffer_for(void** area, int size) { return MEMCAP_alocou(area, size) ? 0 : 44; }

int plain_record(uint8_t* rec) {
  void* area = nullptr;
  if (const int r = buffer_for(&area, 640)) return r;
  char* text = static_cast<char*>(area);
  std::memset(text, 0, 640);
  const int r = chama_mapeado(slot::DadosUltimaReducao, text);
  if (r == 0) {
    // The last byte is forced to NUL so that the parser stops inside the buffer whatever the
    // vendor wrote. When the call fails nothing is parsed and the record keeps its values.
    text[639] = '\0';
    registro_rz_plain(rec, text);
  }
  MEMCAP_libera(&area);
  return r;
}

}  // namespace

void registro_rz_plain(uint8_t* rec, const char* text) {
  {
    Filler f{rec, text, 16, false, {}};
    f.put(48, 1, 0, 18);
    // The same grand total again, as the start of the running total that each minus below lowers.
    f.put(40, 1, 0, 18);
    f.minus(72, 2, 0, 14);
    f.minus(88, 3, 0, 14);
    // Field 12 tells how many rates the record carries. Rate m is four digits at 4 * m of field 4,
    // and its amount fourteen digits at 14 * m of field 5.
    const int n = vorn::plat::strtol32(f.take(12, 0, 2));
    for (int m = 0; m < n && m < ECFIF_RZ_ALIQUOTAS; ++m) {
      f.put(480 + 8 * m, 4, 4 * m, 4);
      f.minus(320 + 8 * m, 5, 14 * m, 14);
    }
    // Three more amounts follow the n rate amounts in field 5, so their place moves with n: for n
    // = 3 they begin at 42, 56 and 70. The full n counts here, even when the loop above stopped at
    // ECFIF_RZ_ALIQUOTAS; a negative n counts as 0.
    const int at = 14 * (n < 0 ? 0 : n);
    f.minus(112, 5, at, 14);
    f.minus(120, 5, at + 14, 14);
    f.minus(104, 5, at + 28, 14);
    f.put(8, 10, 0, 6);
    f.date(0, 13);
    f.minus(56, 14, 0, 14);
  }
}

namespace {

int cv0909_record(uint8_t* rec) {
  void* area = nullptr;
  if (const int r = buffer_for(&area, 2048)) return r;
  char* text = static_cast<char*>(area);
  std::memset(text, 0, 2048);
  VendorText total(slot::GrandeTotal);
  // The grand total comes from a call of its own and must be in the record first, since
  // registro_rz_cv0909 subtracts from what offset 40 already holds. If the second call fails,
  // offsets 48 and 40 have been written all the same.
  int r = chama_mapeado(slot::GrandeTotal, total.out());
  log(kLogCalls, "Bematech_FI_GrandeTotal(%s)=%d.", total.text(), r);
  if (r == 0) {
    const uint64_t gt = numero(total.text(18));
    set(rec, 48, gt);
    set(rec, 40, gt);
    log(kLogBinding, "le_rz(%d)z:[%s].", 6, total.text(18));
    r = chama_mapeado(slot::DadosUltimaReducaoCV0909, text);
  }
  if (r == 0) {
    text[2047] = '\0';
    registro_rz_cv0909(rec, text);
  }
  MEMCAP_libera(&area);
  return r;
}

}  // namespace

void registro_rz_cv0909(uint8_t* rec, const char* text) {
  {
    Filler f{rec, text, 21, true, {}};
    f.put(16, 0, 0, 4);
    f.put(0, 1, 0, 8);
    f.put(24, 3, 0, 4);
    f.put(152, 4, 0, 9);
    f.put(8, 5, 0, 9);
    set(rec, 40, get(rec, 40) - numero(f.take(7, 0, 18)));
    char shown[24];
    std::snprintf(shown, sizeof shown, "%llu", static_cast<unsigned long long>(get(rec, 40)));
    log(kLogBinding, "le_rz(%d)z:[%s].", 5, shown);
    const int order[6] = {88, 56, 72, 96, 64, 80};
    for (int k = 0; k < 6; ++k) f.put(order[k], 8 + k, 0, 18);
    const int n = vorn::plat::strtol32(f.take(15, 0, 2));
    int l = 0;
    // Each entry is three pieces: kind, rate and amount. Entry 2 is read with skips 6, 7 and 8,
    // and with kind T goes to 496 and 336. The slot advances for any kind, so an entry that is
    // neither T nor S leaves its slot untouched.
    for (int k = 0; k < n; ++k, ++l) {
      const char kind = f.take(16, 3 * k, 3)[0];
      if (l >= ECFIF_RZ_ALIQUOTAS) continue;
      if (kind == 'T') {
        f.put(480 + 8 * l, 16, 3 * k + 1, 4);
        f.put(320 + 8 * l, 16, 3 * k + 2, 18);
      } else if (kind == 'S') {
        f.put(800 + 8 * l, 16, 3 * k + 1, 4);
        f.put(640 + 8 * l, 16, 3 * k + 2, 18);
      }
    }
  }
}

namespace {

int mfd_record(uint8_t* rec) {
  void* area = nullptr;
  if (const int r = buffer_for(&area, 1280)) return r;
  char* text = static_cast<char*>(area);
  std::memset(text, 0, 1280);
  const int r = chama_mapeado(slot::DadosUltimaReducaoMFD, text);
  if (r == 0) {
    text[1279] = '\0';
    registro_rz_mfd(rec, text);
  }
  MEMCAP_libera(&area);
  return r;
}

}  // namespace

void registro_rz_mfd(uint8_t* rec, const char* text) {
  {
    Filler f{rec, text, 37, false, {}};
    f.put(24, 1, 0, 4);
    f.put(16, 2, 0, 4);
    f.put(8, 3, 0, 6);
    f.put(32, 9, 0, 4);
    f.put(48, 15, 0, 18);
    f.put(40, 15, 0, 18);
    // The layout has sixteen fixed rate places, with no count to read: rates from field 35,
    // amounts from field 16.
    for (int i = 0; i < 16; ++i) {
      f.put(480 + 8 * i, 35, 4 * i, 4);
      f.minus(320 + 8 * i, 16, 14 * i, 14);
    }
    // Offsets in the order of the vendor's fields: 112 takes field 17, 120 field 18, and so on to
    // 88 for field 23.
    const int order[7] = {112, 120, 104, 136, 144, 128, 88};
    for (int k = 0; k < 7; ++k) f.minus(order[k], 17 + k, 0, 14);
    f.minus(96, 24, 0, 14);
    for (int k = 0; k < 4; ++k) f.minus(56 + 8 * k, 25 + k, 0, 14);
    f.date(0, 36);
  }
}

int le_rz_registro(uint8_t* rec) {
  int r = garante_sessao();
  if (r == 0) {
    char coo[16];
    // Stored before the group's reader runs: the plain and MFD layouts do not write offset 152,
    // while the CV0909 one replaces this number with its field 4.
    le_arquivo_cooin(coo, sizeof coo);
    set(rec, 152, numero(coo));
    log(kLogBinding, "le_rz(%d)z:[%s].", 19, coo);
    switch (group()) {
      case Group::kPlain:
        r = plain_record(rec);
        break;
      case Group::kCv0909:
        r = cv0909_record(rec);
        break;
      case Group::kMfd:
        r = mfd_record(rec);
        break;
    }
  }
  return r;
}

int le_rz(ECFIF_rz* rz) {
  log(kLogTrace, "le_rz()...");
  if (!rz) return 2;
  const int r = le_rz_registro(reinterpret_cast<uint8_t*>(rz));
  if (r == 0) {
    // Only a successful read resets the block, so after a failure the payments and the open
    // document are still known.
    Block& b = block();
    b.payment_count = 0;
    b.document_kind = kKindNone;
    b.day_mark = kDayClosed;
    mark_changed();
  }
  // As the serial drivers do after their readers: the next document's number.
  grava_arquivo_cooin(2);
  log(kLogData, "le_rz()=%d.", r);
  return r;
}

}  // namespace fpbd

ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz* rz, int n) {
  (void)n;
  return vorn::plat::guarded(2, [&] { return fpbd::le_rz(rz); });
}
