// The cells, start arguments, persistent block, repeat and version entries
// of the driver.
#include <cstring>

#include "driver.hpp"
#include "frame.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpepsondll.h"
#include "vorn/drv/vendorframe.hpp"
#include "vorn/plat/boundary.hpp"

namespace fped {

namespace {

// Holds the cells that the host reads and writes through the exported pointers, together with the
// start-argument settings and the repeat register. A repeatable entry runs through
// executa_registrando, which notes its number on failure; ECFIF_repete later looks that number up
// in g_repeats and runs the registered operation the same way. The entries do their work inside a
// guard that has its own fallback result, while the plain pointer entries just return an address.
// Everything here is static, so those addresses hold for the life of the library.
Settings g_settings;
Block g_block;
// bind_common passes the address of this descriptor's flags to the shared routines, so it must
// stay where it is.
ECFIF_nvmem g_descriptor{&g_block, static_cast<uint16_t>(sizeof(Block)), 2, 0};
int32_t g_repeat = 0;
// Indexed directly by operation number, leaving entry 0 unused. It is initialised statically, so
// registrations made by initialisers that run at load are not wiped afterwards.
Repeat g_repeats[kRepeatNumbers] = {};

// Cells the host reads and writes in place.
unsigned char g_protocol_buffer[512];
// The host receives the address of this pointer, not of the buffer, so it can also point the cell
// elsewhere.
unsigned char* g_protocol_cell = g_protocol_buffer;
int32_t g_maxtam_resposta = 512;
int32_t g_tam_resposta = 0;
unsigned char g_retornado[516];
int32_t g_tam_retorno = 0;
int32_t g_ultimo_comando = 0;
int32_t g_tipo_relger = 1;
char g_unidade[4] = {'U', 'N', '\0', '\0'};

using Key = vorn::drv::StartKey<Settings>;
// Each row ties an argument name to the int32_t member it sets; a new setting needs both the
// member and a row.
constexpr Key kKeys[] = {
    {"ACERTA_RELOGIO", &Settings::acerta_relogio},
    {"AUTENT_POR_CIMA", &Settings::autent_por_cima},
    {"ATIVA_LOG", &Settings::ativa_log},
    {"ATIVA_TRANSMISSAO_SEFAZ", &Settings::ativa_transmissao_sefaz},
    {"CODPROD_SEM_ZEROS_ESQUERDA", &Settings::codprod_sem_zeros},
    {"DESATIVA_CORTE_EM_DOCUMENTO", &Settings::desativa_corte},
    {"GAVETA_FECHADA", &Settings::gaveta_fechada},
    {"MAXIMO_DE_ITENS=", &Settings::maximo_de_itens},
    {"MULTIPLIC=", &Settings::multiplic},
    {"PAPEL=", &Settings::papel},
    {"REGITEM_1LINHA", &Settings::regitem_1linha},
    {"TIPO_CODBAR=", &Settings::tipo_codbar},
    {"ALTURA_CODBAR=", &Settings::altura_codbar},
    {"LARGURA_CODBAR=", &Settings::largura_codbar},
    {"PROIBE_CODBAR", &Settings::proibe_codbar},
};

// Repeat takes no arguments, so the trace name is fixed here: a repeated ECFIF_apenas_versao is
// traced as ECFIF_versao, since both share number 33.
int versao_registrada() { return versao("ECFIF_versao"); }

const bool g_registered = (registra_repeticao(33, versao_registrada), true);

}  // namespace

Settings& settings() { return g_settings; }
Block& block() { return g_block; }
void mark_changed() { vorn::drv::mark_block_changed(); }
int32_t& registro_repete() { return g_repeat; }
char* unit_cell() { return g_unidade; }
uint8_t* block_flags() { return &g_descriptor.flags; }

void registra_repeticao(int number, Repeat operation) {
  // Numbers outside 1 to 33 are dropped silently, and a second registration of a number replaces
  // the first.
  if (number >= 1 && number < kRepeatNumbers) g_repeats[number] = operation;
}

int executa_registrando(int number, Repeat operation) {
  // Cleared before the run, so an operation that leaves by an exception has nothing registered to
  // repeat.
  g_repeat = 0;
  const int r = operation();
  if (r != 0) g_repeat = number;
  return r;
}

// The g_repeats table is kept, because its registrations are made at load and would not be made
// again.
void reset_frame_state() {
  g_settings = Settings{};
  std::memset(&g_block, 0, sizeof g_block);
  g_descriptor.flags = 0;
  g_repeat = 0;
  std::memset(g_retornado, 0, sizeof g_retornado);
  g_tam_retorno = 0;
}

}  // namespace fped

using namespace fped;

ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return vorn::plat::guarded(0, [&] {
    return vorn::drv::trata_argumento_prefixado(argumento, "FPEPSON_", kKeys, g_settings);
  });
}

ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return vorn::plat::guarded(
      39, [] { return executa_registrando(33, [] { return versao("ECFIF_versao"); }); });
}

ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  return vorn::plat::guarded(
      39, [] { return executa_registrando(33, [] { return versao("ECFIF_apenas_versao"); }); });
}

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return vorn::plat::guarded(0, [] {
    // Copied first because executa_registrando clears the register. If the operation fails again
    // its number is stored again, so the host may go on repeating; with nothing registered the
    // answer is 0.
    const int32_t number = g_repeat;
    if (number < 1 || number >= kRepeatNumbers || !g_repeats[number]) return 0;
    return executa_registrando(number, g_repeats[number]);
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  // The outcome of the closing is not reported: the host gets 0 in each case.
  vorn::plat::guarded_void([] { fecha_conexao(); });
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 0; }
ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &g_descriptor; }

ECFIF_API unsigned char** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) {
  return &g_protocol_cell;
}
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &g_maxtam_resposta; }
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &g_tam_resposta; }
ECFIF_API unsigned char* VR_STDCALL ECFIF_aponta_retornado(void) { return g_retornado; }
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &g_tam_retorno; }
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &g_ultimo_comando; }
FPEPSONDLL_API int32_t* VR_STDCALL FPEPSONDLL_aponta_tipo_relger(void) { return &g_tipo_relger; }
FPEPSONDLL_API char* VR_STDCALL FPEPSONDLL_aponta_unidade_do_item(void) { return g_unidade; }

extern "C" {
const char _ECFIF_texto_id_versao[] = "ECFIF 1.3.6";
}

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }
