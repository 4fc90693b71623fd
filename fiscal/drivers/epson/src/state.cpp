// Load-time state, the version texts and the binding through which the
// shared routines reach the driver's log and reply.
#include <errno.h>
#include <unistd.h>

#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/plat/fs.hpp"
#include "vorn/serialport.h"

namespace fpep {

namespace {

// Owns the driver's single set of state: the persistent block with its descriptor, the settings
// and the cells that the application changes through exported pointers. At load, bind_common hands
// the shared routines the addresses of the reply, unit text and block flags, so they work on the
// live values. Changes to the block made here end in mark_changed. The COO file is created when
// absent, with the number after the one read from the printer.
bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
// The line is passed as an argument, not as the format, so a percent sign in it is printed as it
// is.
void log_text(const char* line) { _FPLOG_print("%s", line); }
Block g_block;
// Points at g_block itself, so both must live as long as the library. The size is narrowed to 16
// bits, which limits Block to 65535 bytes.
ECFIF_nvmem g_descriptor{&g_block, static_cast<uint16_t>(sizeof(Block)), 2, 0};
Settings g_settings;
DriverCells g_driver_cells;

}  // namespace

Block& block() { return g_block; }
ECFIF_nvmem& block_descriptor() { return g_descriptor; }
void mark_changed() { vorn::drv::mark_block_changed(); }
Settings& settings() { return g_settings; }
DriverCells& driver_cells() { return g_driver_cells; }

// Limits only the value handed out; the count in the block is left as stored.
int vinculados() { return g_block.vinculados > 30 ? 30 : g_block.vinculados; }

// Copying bytes lets the value sit at an unaligned address in the block; it is kept in the host's
// byte order.
uint32_t get_u32(const unsigned char* at) {
  uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

void set_u32(unsigned char* at, uint32_t v) {
  std::memcpy(at, &v, sizeof v);
  mark_changed();
}

int columns() {
  // The application can write this cell directly, so the range is applied at each read: -3 gives 0
  // and 64 gives 50.
  const int c = g_driver_cells.colunas;
  return c < 0 ? 0 : c > 50 ? 50 : c;
}

void define_linha_tabela(LinhaTextoEcf* table, int count, int index, const char* text) {
  const int cols = columns();
  if (cols == 0 || index < 0 || index >= count) return;
  if (!text) text = "";
  // An empty or null text at index 0 clears the whole table. At other indexes it stores an empty
  // line that still counts as set.
  if (index == 0 && !*text) {
    std::memset(table, 0, sizeof(LinhaTextoEcf) * static_cast<std::size_t>(count));
    mark_changed();
    return;
  }
  LinhaTextoEcf& line = table[index];
  // Text is cut to the current columns, so 45 characters with 40 columns keep the first 40.
  // Zeroing the line first removes the rest of a longer old text.
  const std::size_t n = strnlen(text, static_cast<std::size_t>(cols));
  std::memset(line.text, 0, sizeof line.text);
  std::memcpy(line.text, text, n);
  line.set = 1;
  mark_changed();
}

namespace {

// The current COO: the first 6 digits of the counters record.
int le_coo(long* coo) {
  unsigned char record[74];
  const int r = le_bloco_contadores(record);
  if (r != 0) return r;
  char digits[7];
  std::memcpy(digits, record, 6);
  digits[6] = 0;
  *coo = vorn::plat::strtol32(digits);
  return 0;
}

}  // namespace

int grava_coo_seguinte(int steps) {
  long n = 0;
  const int r = le_coo(&n);
  if (r != 0) return r;
  // Numbers run from 1 to 999999 and skip 0 on the wrap: 999998 with two steps passes 999999 and
  // ends at 1.
  for (int i = 0; i < steps; ++i) {
    n = (n + 1) % 1000000;
    if (n == 0) n = 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%ld", n);
  const int w =
      vorn::drv::grava_buffer_em_arquivo(kCooFile, text, static_cast<int>(std::strlen(text)));
  if (w == 0) {
    log(kLogData, "gr(%s,%s).", kCooFile, text);
  } else {
    log(kLogData, "gr(%s,%s)=%d.", kCooFile, text, w);
  }
  return w;
}

void verifica_arquivo_coo() {
  const std::string path = vorn::plat::fs::map_path(kCooFile);
  if (::access(path.c_str(), F_OK) == 0) return;
  // errno is saved before logging, which could change it. Only ENOENT creates the file; after
  // another error an existing number may still be there, so nothing is written.
  const int e = errno;
  if (e == ENOENT) {
    log(kLogData, "%s inexiste.", kCooFile);
    grava_coo_seguinte(1);
  } else {
    log(kLogData, "access(%s):errno=%d.", kCooFile, e);
  }
}

void bind_common() {
  static bool bound = false;
  // g_loaded calls this during static initialisation, and the flag turns later calls into no-ops.
  if (bound) return;
  vorn::drv::Binding b;
  b.log_on = log_bit;
  b.log_line = log_text;
  b.bits.data = kLogData;
  b.bits.trace = kLogTrace;
  b.serial_yield = SERIALPORT_escalador;
  b.reply = &cells().buffer;
  b.reply_len = &cells().used;
  b.unit_cell = g_driver_cells.unidade;
  b.block_flags = &g_descriptor.flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
// At load: the shared routines are bound and the port runs at 19200 baud.
const bool g_loaded = (bind_common(), *ECFIF_aponta_veloc_serial() = SERIALPORT_VELOC_19200, true);
}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFIF 1.15.2";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &block_descriptor(); }

ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  return guarded(0, [&] {
    log(kLogData, "publicit(%d,%s)", indice, vorn::drv::or_null(texto));
    // Valid indexes are 0 to 7; one outside is ignored and the result is still 0.
    define_linha_tabela(block().publicidade, 8, indice, texto);
    return 0;
  });
}

// Hands out the live cell: a model written here takes effect at the next autenticacao or endosso,
// which read it afresh.
FPEPSON_API uint8_t* VR_STDCALL FPEPSON_aponta_modelo_ecf(void) {
  return &driver_cells().modelo_ecf;
}
FPEPSON_API uint8_t* VR_STDCALL FPEPSON_aponta_imprimir_info(void) {
  return &driver_cells().imprimir_info;
}
FPEPSON_API char* VR_STDCALL FPEPSON_aponta_unidade_do_item(void) { return driver_cells().unidade; }
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_gaveta_valores(void) {
  return &driver_cells().gaveta_valores;
}
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_tipo_relger(void) { return &driver_cells().tipo_relger; }
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_colunas_ecf(void) { return &driver_cells().colunas; }
FPEPSON_API int* VR_STDCALL FPEPSON_aponta_chequeprint_centavos(void) {
  return &driver_cells().chequeprint_centavos;
}

}  // extern "C"
