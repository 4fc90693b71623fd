// Load-time state: the settings cells, the binding through which the
// shared routines reach the driver's log, the version texts and the
// character adjustment.
#include <cstdarg>
#include <cstdio>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/latin1.h"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpsw {

namespace {

// Holds the driver's single Cells record and connects the shared routines to it. Driver code
// reaches the record through cells(), and outside callers through the pointers returned by the
// exported functions, so what they write is seen at the next use without any check here.
// bind_common runs at load time and hands over the log functions, the serial scheduler and the
// reply cells; log then writes through that same binding.
bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
// The finished line may contain percent signs from printer data, so it is passed as an argument
// and not as the format.
void log_text(const char* line) { _FPLOG_print("%s", line); }
Cells g_cells;

}  // namespace

Cells& cells() { return g_cells; }

// Taken from the monotonic clock, so setting the system time does not disturb the deadlines;
// fractions of a second are cut off.
int64_t now_s() { return vorn::plat::time::mono_ms() / 1000; }

void log(unsigned bits, const char* format, ...) {
  if (bits == 0) return;
  // Every bit in the mask must be on: 5 requires both 1 and 4. The b != 0 test ends the loop when
  // the shift runs past the top bit.
  for (unsigned b = 1; b <= bits && b != 0; b <<= 1) {
    if ((bits & b) && !log_on(b)) return;
  }
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (const auto write = vorn::drv::binding().log_line) write(line);
}

// While a configuration is being read, its own version bytes count, or the separate version cell
// if its descriptor is still zero. Otherwise the stored configuration is used, and a zero
// descriptor there gives false. The first byte is the high one: 1 and 15 make 0x010F.
bool firmware_0_2_ou_0_3() {
  unsigned word = 0;
  if (const ECFIF_cfg* reading = configuracao_em_leitura()) {
    word = reading->descritor.versao[0] || reading->descritor.versao[1]
               ? (reading->versao_firmware[0] << 8) | reading->versao_firmware[1]
               : static_cast<unsigned>(*ECFIF_aponta_versao_firmware());
  } else {
    const ECFIF_cfg* cfg = ECFIF_aponta_cfg();
    if (cfg->descritor.versao[0] == 0 && cfg->descritor.versao[1] == 0) return false;
    word = (cfg->versao_firmware[0] << 8) | cfg->versao_firmware[1];
  }
  return word == kV02 || word == kV03;
}

void bind_common() {
  static bool bound = false;
  if (bound) return;
  vorn::drv::Binding b;
  b.log_on = log_bit;
  b.log_line = log_text;
  b.bits.data = kLogData;
  b.bits.trace = kLogTrace;
  b.serial_yield = SERIALPORT_escalador;
  // The binding keeps the address of this pointer, so it must be static to outlive the call.
  static unsigned char* reply = g_cells.retornado;
  b.reply = &reply;
  b.reply_len = &g_cells.tam_retorno;
  b.block_flags = &descritor_bloco().flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
// Initialisers in different source files have no fixed order between them; the bound flag makes
// further calls to bind_common harmless.
const bool g_loaded = (bind_common(), true);
}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFSW ?";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

ECFIF_API int VR_STDCALL ECFIF_ajusta_carac(int c) {
  return guarded(c, [&] {
    int r = LATIN1_filtra_carac(c);
    // Only the plain letters a to z are raised. monta_quadro passes every data character through
    // here, so the setting affects all command text.
    if (cells().sem_minusculo && r >= 'a' && r <= 'z') r -= 'a' - 'A';
    return r;
  });
}

// Only the first tam_retorno bytes belong to the latest result, and the next reading overwrites
// them.
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return cells().retornado; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &cells().tam_retorno; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &cells().ultimo_comando; }

FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_timeout(void) { return &cells().timeout; }
FPSWEDA_API uint8_t* VR_STDCALL ECFSW_aponta_delay_entre_bytes(void) {
  return &cells().delay_entre_bytes;
}
FPSWEDA_API uint8_t* VR_STDCALL ECFSW_aponta_deve_esperar(void) { return &cells().deve_esperar; }
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_v114_flags(void) { return &cells().v114_flags; }
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_v115_flags(void) { return &cells().v115_flags; }
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_flags(void) { return &cells().flags; }
FPSWEDA_API uint8_t* VR_STDCALL ECFSW_aponta_sem_minusculo(void) { return &cells().sem_minusculo; }
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_ultima_falha(void) { return &cells().ultima_falha; }
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_maxperda_descr(void) {
  return &cells().maxperda_descr;
}
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_tammin_descr(void) { return &cells().tammin_descr; }
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_chq_ano_com_4(void) { return &cells().chq_ano_com_4; }
FPSWEDA_API char* VR_STDCALL ECFSW_aponta_txt_moeda_sing(void) { return cells().txt_moeda_sing; }
FPSWEDA_API char* VR_STDCALL ECFSW_aponta_txt_moeda_plur(void) { return cells().txt_moeda_plur; }
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_coment_antes(void) { return &cells().coment_antes; }
FPSWEDA_API int32_t* VR_STDCALL ECFSW_aponta_nao_vincula_qualquer(void) {
  return &cells().nao_vincula_qualquer;
}
FPSWEDA_API uint32_t* VR_STDCALL ECFSW_aponta_versao_real(void) { return &cells().versao_real; }

}  // extern "C"
