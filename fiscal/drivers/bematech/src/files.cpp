// Files of the working folder: the next-document number, the payment-form
// table with its file, and the programming of the forms into the printer.
#include <cerrno>
#include <cstdio>

#include "session.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"

namespace fpbm {

namespace {

constexpr int kFormSize = 17;
constexpr int kForms = 50;

char* g_forms = nullptr;  // kForms entries of kFormSize bytes
uint8_t g_forms_loaded = 0;

// A capped-allocator buffer released with its owner.
struct CapBuffer {
  void* p = nullptr;
  CapBuffer() = default;
  CapBuffer(const CapBuffer&) = delete;
  CapBuffer& operator=(const CapBuffer&) = delete;
  ~CapBuffer() { MEMCAP_libera(&p); }
  bool make(uint32_t n) { return MEMCAP_alocou(&p, n) != 0; }
  char* data() const { return static_cast<char*>(p); }
};

// The 16-character form of a name: blank-padded, a leading blank as '.'.
void form_text(char* out16, const char* name) {
  int n = 0;
  for (; n < 16 && name[n]; ++n) out16[n] = name[n];
  for (int i = n; i < 16; ++i) out16[i] = ' ';
  if (out16[0] == ' ') out16[0] = '.';
}

// Reads the forms of the file into table: 0, 2 no file, 3 no section, 4 no
// form; *count gets the printer's form count. The printer's command set,
// which gives that count, is asked for only once the section is there.
int read_form_file(const char* name, char* table, int* count) {
  if (!name || !*name) return 2;
  vorn::plat::fs::File f(vorn::plat::fs::open(name, "rb"));
  if (!f) return 2;
  long section = 0;
  if (vorn::drv::procura_chave_em_arquivo(f.get(), "[FORMAS DE PAGAMENTO]", &section) != 0)
    return 3;
  const int r = ensure_version();
  if (r != 0) return r;
  *count = ext_commands() ? 20 : 50;
  int found = 0;
  for (int n = 1; n <= *count; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "%02d=", n);
    char line[101];
    long end = 0;
    if (vorn::drv::le_valor_de_chave(f.get(), section, key, line, sizeof line, &end) != 0) continue;
    const char* v = line + std::strlen(key);
    while (*v == ' ') ++v;
    char* entry = table + (n - 1) * kFormSize;
    int i = 0;
    for (; i < 16 && v[i] && v[i] != '\n' && v[i] != '\r'; ++i) {
      entry[i] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(v[i])));
    }
    if (i == 0) continue;
    for (; i < 16; ++i) entry[i] = ' ';
    entry[16] = '\0';
    ++found;
  }
  return found > 0 ? 0 : 4;
}

int program_forms(const char* file) {
  CapBuffer reading;
  if (!reading.make(kForms * kFormSize)) return 1;
  char* table = reading.data();
  std::memset(table, 0, kForms * kFormSize);
  // What ECFIF_libera_memoria frees, the payment-form table with the
  // buffers: the printer's forms are read afresh below, never a table loaded
  // before they changed.
  ECFIF_libera_memoria();
  int count = 0;
  int r = read_form_file(file ? file : kPayFormFile, table, &count);
  if (r == 0) r = carrega_formas_pagto();
  if (r == 0) {
    // The forms the printer has are dropped before any is programmed, which
    // clears the loaded table.
    for (int i = 0; i < count; ++i) {
      char* entry = table + i * kFormSize;
      for (int j = 0; j < kForms && entry[0]; ++j) {
        const char* have = payform_name(j);
        if (have && have[0] && have[0] != ' ' && std::memcmp(have, entry, 16) == 0) entry[0] = '\0';
      }
    }
  }
  for (int i = 0; r == 0 && i < count; ++i) {
    const char* entry = table + i * kFormSize;
    if (entry[0]) r = ECFBMTC_programa_forma_pagamento(entry);
  }
  free_buffers();
  return r;
}

}  // namespace

int grava_arquivo_cooin(int steps) {
  const unsigned char* d = nullptr;
  int r = read_parameter(6, 3, &d);
  if (r != 0) return r;
  long coo = static_cast<long>(bcd_number(d, 3));
  for (int i = 0; i < steps; ++i) {
    coo = (coo + 1) % 1000000;
    if (coo == 0) coo = 1;
  }
  char text[16];
  const int n = std::snprintf(text, sizeof text, "%ld", coo);
  r = vorn::drv::grava_buffer_em_arquivo(kCooFile, text, n);
  if (r == 0) {
    log(kLogData, "gr(%s,%s).", kCooFile, text);
  } else {
    log(kLogData, "gr(%s,%s)=%d.", kCooFile, text, r);
  }
  return r;
}

void ensure_coo_file() {
  if (vorn::plat::fs::exists(kCooFile)) return;
  log(kLogData, "%s inexiste.", kCooFile);
  grava_arquivo_cooin(1);
}

int carrega_formas_pagto() {
  if (!g_forms && MEMCAP_alocou(reinterpret_cast<void**>(&g_forms), kForms * kFormSize) == 0)
    return 44;
  if (g_forms_loaded) return 0;
  std::memset(g_forms, 0, kForms * kFormSize);
  int r = ensure_version();
  if (r != 0) return r;
  const bool ext = ext_commands();
  const int count = ext ? 20 : 50;
  const int first = ext ? 0 : 1;
  const unsigned char* d = nullptr;
  r = read_parameter(ext ? 49 : 32, first + 16 * count, &d);
  if (r != 0) return r;
  for (int i = 0; i < count; ++i) {
    const int at = first + 16 * i;
    char* entry = g_forms + i * kFormSize;
    int n = 0;
    while (n < 16 && d[at + n] != 0) {
      entry[n] = static_cast<char>(d[at + n]);
      ++n;
    }
    if (n == 0) continue;
    for (; n < 16; ++n) entry[n] = ' ';
    entry[16] = '\0';
  }
  g_forms_loaded = 1;
  return 0;
}

void free_payforms() {
  MEMCAP_libera(reinterpret_cast<void**>(&g_forms));
  g_forms_loaded = 0;
}

const char* payform_name(int index) {
  if (!g_forms || !g_forms_loaded || index < 0 || index >= kForms) return nullptr;
  return g_forms + index * kFormSize;
}

}  // namespace fpbm

using namespace fpbm;

extern "C" {

FPBEMATECH_API char* VR_STDCALL ECFBMTC_aponta_formas_pagto(void) { return g_forms; }
FPBEMATECH_API uint8_t* VR_STDCALL ECFBMTC_aponta_carregou_fpag(void) { return &g_forms_loaded; }

FPBEMATECH_API int VR_STDCALL ECFBMTC_carrega_formas_pagto(void) {
  return guarded(kNoBuffers, [&] { return carrega_formas_pagto(); });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_programa_forma_pagamento(const char* nome) {
  if (!nome || !*nome) return 2;
  return guarded(kNoBuffers, [&] {
    char p[16];
    form_text(p, nome);
    const int r = exec_argum(71, reinterpret_cast<const unsigned char*>(p), 16);
    g_forms_loaded = 0;
    return r;
  });
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_le_arquivo_CFG(const char* arquivo) {
  return guarded(kNoBuffers, [&] { return program_forms(arquivo); });
}

}  // extern "C"
