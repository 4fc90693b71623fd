// fpcommon: plain cells in static memory, read and written in place by the
// host and the drivers (no locks: the host sets them up before the drivers
// run), the host's hook cells and the parser of the common start arguments.
#include "vorn/fpcommon.h"

#include <array>
#include <climits>
#include <cstdint>

#include "vorn/plat/boundary.hpp"

using vorn::plat::after_prefix_nocase;
using vorn::plat::equals_nocase;

namespace {

// Plain ASCII for code-page 850 characters 0x80-0xFF, 16 a row.
constexpr char kTabBrascii[] =
    "CueaaaaceeeiiiAA"
    "E  ooouuyOU     "
    "aiounN          "
    "     AAA        "
    "      aA        "
    "  EEE III     I "
    "O OOoO   UUUyY  "
    "-        \"      ";
// Eight rows of 16 plus the literal's terminator. A blank lost or added while editing a row would
// shift all the later entries, and this stops the build if it changes the total.
static_assert(sizeof(kTabBrascii) == 128 + 1);

// Copies the 128 entries without the terminator. Being constexpr, it lets the writable table below
// be constant-initialised. The index is the character code minus 0x80: 0x87 (c with cedilla) is
// entry 7, 'c'.
constexpr std::array<char, 128> tab_brascii_inicial() {
  std::array<char, 128> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = kTabBrascii[i];
  return t;
}

// The cells. All constant-initialised, so they hold their defaults before
// any code of the process runs and no destructor runs at unload.
constinit ECFIF_datalida g_datalida{};
constinit int g_versao_firmware = 0;
constinit int g_porta_serial = 1;
constinit int g_veloc_serial = ECFIF_VELOC_9600;
constinit int g_paridade = ECFIF_PARIDADE_NENHUMA;
constinit int g_modo_reducao = 0;
constinit int g_inicio_dia_com_lx = 0;
constinit int g_usando_8_bits = 0;
constinit int g_sem_converter_brascii = 0;
// Not const, because ECFIF_aponta_tab_brascii hands out a writable pointer and the host may
// replace entries.
constinit std::array<char, 128> g_tab_brascii = tab_brascii_inicial();
// This cell and the next are single bytes, and their accessors return uint8_t*. Widening them
// would change what callers read and write through those pointers.
constinit uint8_t g_modo_driver = 0;
constinit uint8_t g_usando_driver = 0;
constinit std::array<uint8_t, ECFIF_TAM_CONTA_FALHA> g_conta_falha{};
constinit ECFIF_cfg g_cfg{};
constinit int g_chq_largura = 1696;
constinit int g_chq_altura = 713;
constinit int g_chq_ano_com_4 = 0;

// Null in a hook cell means that no hook is installed. The helpers that call hooks test for it, so
// a host needs to fill in only those it wants.
constinit ECFIF_pfunc_aviso g_pfunc_aviso = nullptr;
constinit ECFIF_pfunc_envelope g_pfunc_envelope = nullptr;
constinit ECFIF_pfunc_assina_paf g_pfunc_assina_paf = nullptr;
constinit FPCOMMON_pfunc_escalador g_pfunc_escalador = nullptr;

// Handed to the envelope hook on every call; the host may keep its own
// bookkeeping there.
constinit int g_palavra_envelope = 0;

// The hook is copied to a local first, so the pointer tested is the pointer called. With no hook
// the phase is dropped silently.
void envelope(int fase) {
  if (ECFIF_pfunc_envelope f = g_pfunc_envelope) f(fase, &g_palavra_envelope);
}

// Only the listed speeds have a code: 115200 gives ECFIF_VELOC_115200, while 4800, or the 0 that
// comes from text without digits, gives -1. The caller stores positive codes only.
int codigo_da_velocidade(int32_t baud) {
  switch (baud) {
    case 9600:
      return ECFIF_VELOC_9600;
    case 19200:
      return ECFIF_VELOC_19200;
    case 38400:
      return ECFIF_VELOC_38400;
    case 57600:
      return ECFIF_VELOC_57600;
    case 115200:
      return ECFIF_VELOC_115200;
    case 230400:
      return ECFIF_VELOC_230400;
    default:
      return -1;
  }
}

}  // namespace

extern "C" {

// FPCOMMON_versao_da_biblioteca returns this array itself, so callers must not free the pointer,
// and it stays valid as long as the library is loaded.
const char _FPCOMMON_texto_id_versao[] = "FPCOMMON 1.11.1";

// The accessors return the address of the live cell, never null and never a copy. A write through
// the pointer takes effect at once for the whole process, with no range check.
FPCOMMON_API ECFIF_datalida* VR_STDCALL ECFIF_aponta_datalida(void) { return &g_datalida; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_versao_firmware(void) { return &g_versao_firmware; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_porta_serial(void) { return &g_porta_serial; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_veloc_serial(void) { return &g_veloc_serial; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_paridade(void) { return &g_paridade; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_modo_reducao(void) { return &g_modo_reducao; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_inicio_dia_com_lx(void) { return &g_inicio_dia_com_lx; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_usando_8_bits(void) { return &g_usando_8_bits; }
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_sem_converter_brascii(void) {
  return &g_sem_converter_brascii;
}
// Points at 128 bytes with no terminator, so it must not be handled as a C string.
FPCOMMON_API char* VR_STDCALL ECFIF_aponta_tab_brascii(void) { return g_tab_brascii.data(); }
FPCOMMON_API uint8_t* VR_STDCALL ECFIF_aponta_modo_driver(void) { return &g_modo_driver; }
FPCOMMON_API uint8_t* VR_STDCALL ECFIF_aponta_usando_driver(void) { return &g_usando_driver; }
FPCOMMON_API uint8_t* VR_STDCALL ECFIF_aponta_conta_falha(void) { return g_conta_falha.data(); }
FPCOMMON_API ECFIF_cfg* VR_STDCALL ECFIF_aponta_cfg(void) { return &g_cfg; }
FPCOMMON_API int* VR_STDCALL ECFCHQ_aponta_largura(void) { return &g_chq_largura; }
FPCOMMON_API int* VR_STDCALL ECFCHQ_aponta_altura(void) { return &g_chq_altura; }
FPCOMMON_API int* VR_STDCALL ECFCHQ_aponta_ano_com_4(void) { return &g_chq_ano_com_4; }

// Hooks are installed by writing through the returned pointer, and removed by writing null there.
FPCOMMON_API ECFIF_pfunc_aviso* VR_STDCALL ECFIF_aponta_pfunc_aviso(void) { return &g_pfunc_aviso; }
FPCOMMON_API ECFIF_pfunc_envelope* VR_STDCALL ECFIF_aponta_pfunc_envelope(void) {
  return &g_pfunc_envelope;
}
FPCOMMON_API ECFIF_pfunc_assina_paf* VR_STDCALL ECFIF_aponta_pfunc_assina_paf(void) {
  return &g_pfunc_assina_paf;
}
FPCOMMON_API FPCOMMON_pfunc_escalador* VR_STDCALL FPCOMMON_aponta_pfunc_escalador(void) {
  return &g_pfunc_escalador;
}

// The three bracket calls differ only in the phase number the hook receives. Nothing here checks
// that they are paired or come in order.
FPCOMMON_API void VR_STDCALL ECFIF_envelope_inicia(void) { envelope(ECFIF_ENVELOPE_INICIA); }
FPCOMMON_API void VR_STDCALL ECFIF_envelope_termina(void) { envelope(ECFIF_ENVELOPE_TERMINA); }
FPCOMMON_API void VR_STDCALL ECFIF_envelope_libera_e_retoma(void) {
  envelope(ECFIF_ENVELOPE_LIBERA_E_RETOMA);
}

// Passes the hook's answer back unchanged. Without a hook the answer is 0, which a caller cannot
// tell from a hook that returned 0.
FPCOMMON_API int VR_STDCALL ECFIF_avisa_txt_motivo(int motivo, const char* texto) {
  if (ECFIF_pfunc_aviso f = g_pfunc_aviso) return f(motivo, texto);
  return 0;
}

// The hook gets a null text here, so an installed hook has to accept null.
FPCOMMON_API int VR_STDCALL ECFIF_avisa_motivo(int motivo) {
  return ECFIF_avisa_txt_motivo(motivo, nullptr);
}

// Calls the hook once per call and returns at once when none is installed.
FPCOMMON_API void VR_STDCALL FPCOMMON_escalador(void) {
  if (FPCOMMON_pfunc_escalador f = g_pfunc_escalador) f();
}

FPCOMMON_API const char* VR_STDCALL FPCOMMON_versao_da_biblioteca(void) {
  return _FPCOMMON_texto_id_versao;
}

// Returns 1 when the key is one of the common ones, even if its value was not usable, and 0 when
// the argument is left for the caller to try otherwise. Null counts as not taken.
FPCOMMON_API int VR_STDCALL FPCOMMON_tratou_argumento(const char* argumento) {
  if (!argumento) return 0;
  // The prefix includes the equals sign, so "ECF_PARIDADE=SEM" does not match. v points at the
  // rest of the argument, which must equal one of the words in full.
  if (const char* v = after_prefix_nocase(argumento, "ECF_PARID=")) {
    // An unknown value is taken and leaves the parity as it was.
    if (equals_nocase(v, "SEM")) {
      g_paridade = ECFIF_PARIDADE_NENHUMA;
    } else if (equals_nocase(v, "PAR")) {
      g_paridade = ECFIF_PARIDADE_PAR;
    } else if (equals_nocase(v, "IMPAR")) {
      g_paridade = ECFIF_PARIDADE_IMPAR;
    }
    return 1;
  }
  if (const char* v = after_prefix_nocase(argumento, "ECF_VELOC=")) {
    // An unknown speed is taken and leaves the speed as it was.
    const int codigo = codigo_da_velocidade(vorn::plat::strtol32(v));
    if (codigo > 0) g_veloc_serial = codigo;
    return 1;
  }
  // Any number is stored without a range check: an empty value gives 0 and 99999999999 saturates
  // to 2147483647.
  if (const char* v = after_prefix_nocase(argumento, "ECF_MODO_REDUCAO=")) {
    g_modo_reducao = vorn::plat::strtol32(v);
    return 1;
  }
  // A bare flag, compared whole, so "ECF_INICIO_DIA_COM_LX=1" is not taken. The argument can only
  // switch the cell on.
  if (equals_nocase(argumento, "ECF_INICIO_DIA_COM_LX")) {
    g_inicio_dia_com_lx = 1;
    return 1;
  }
  return 0;
}

}  // extern "C"
