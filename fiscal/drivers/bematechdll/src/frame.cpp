// The cells, start arguments, persistent block, repeat and day opening of
// the driver.
#include <cstdio>
#include <cstring>

#include "driver.hpp"
#include "frame.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/drv/vendorframe.hpp"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Holds the driver's process-wide state and lends it to the other sources and the host, mostly as
// references or pointers to be used in place. It also opens the driver and the day, opens the
// drawer and repeats a failed operation. An operation clears the last-operation code when it
// starts and sets its own code on failure; ECFIF_repete looks that code up in a table filled at
// load. Writers of the persistent block must call mark_changed() for the host to see the change in
// the descriptor's flags.
Settings g_settings;
Block g_block;
// The block's size is narrowed to 16 bits, so Block must stay below 65536 bytes.
ECFIF_nvmem g_descriptor{&g_block, static_cast<uint16_t>(sizeof(Block)), 2, 0};
int32_t g_last_operation = 0;
// Indexed by operation code; an empty entry makes ECFIF_repete answer 0.
Repeat g_repeats[kRepeatCodes] = {};

// Cells the host reads and writes in place; this driver carries nothing in
// the first four.
unsigned char g_protocol_buffer[516];
// The host gets the address of this pointer, not of the buffer, which is why it is a variable of
// its own.
unsigned char* g_protocol_cell = g_protocol_buffer;
int32_t g_maxtam_resposta = 512;
int32_t g_tam_resposta = 0;
// versao() puts its 24-byte record here and the length in g_tam_retorno; whoever writes one must
// write the other.
unsigned char g_retornado[516];
int32_t g_tam_retorno = 0;
int32_t g_ultimo_comando = 0;
int32_t g_tipo_relger = 1;
char g_unidade[3] = {'U', 'N', '\0'};

using Key = vorn::drv::StartKey<Settings>;
// Ties the text after the "FPBEMATECH_" prefix to the Settings member it sets; a new option needs
// a row here and a member there.
constexpr Key kKeys[] = {
    {"ACERTA_RELOGIO", &Settings::acerta_relogio},
    {"ATIVA_TRANSMISSAO_SEFAZ", &Settings::ativa_transmissao_sefaz},
    {"DESATIVA_CORTE_EM_DOCUMENTO", &Settings::desativa_corte},
    {"EMITE_RELAT_TIPO_60_MESTRE", &Settings::emite_relat_60_mestre},
    {"GAVETA_FECHADA", &Settings::gaveta_fechada},
    {"MAXIMO_DE_ITENS=", &Settings::maximo_de_itens},
    {"MULTIPLIC=", &Settings::multiplic},
    {"PAPEL=", &Settings::papel},
    {"TIPO_CODBAR=", &Settings::tipo_codbar},
    {"ALTURA_CODBAR=", &Settings::altura_codbar},
    {"LARGURA_CODBAR=", &Settings::largura_codbar},
};

int abre() {
  g_last_operation = 0;
  log(kLogTrace, "abre()...");
  // Creates the COO-in file only when it is missing. Its outcome is not returned, so trouble with
  // the file does not stop the opening.
  verifica_arquivo_cooin();
  int r = garante_sessao();
  if (r == 0) {
    // Comes after garante_sessao() because the group depends on the model family. An MFD printer
    // with this setting opens the day with a blank amount and form; otherwise the host's cell
    // decides whether a Leitura X is printed.
    const bool day_open = group() == Group::kMfd && g_settings.emite_relat_60_mestre;
    if (day_open) r = abertura_do_dia("", 0);
    else if (*ECFIF_aponta_inicio_dia_com_lx()) r = leitura_x();
  }
  if (r == 0) {
    // Reached only on success, so a failed opening leaves the stored document kind and day mark as
    // they were.
    g_block.document_kind = kKindNone;
    g_block.day_mark = kDayInUse;
    mark_changed();
  } else {
    g_last_operation = 1;
  }
  log(kLogData, "abre()=%d.", r);
  return r;
}

int abre_gaveta() {
  g_last_operation = 0;
  log(kLogTrace, "abre_gaveta()...");
  int r = garante_sessao();
  if (r == 0) r = chama_mapeado(slot::AcionaGaveta);
  if (r != 0) g_last_operation = 4;
  log(kLogData, "abre_gaveta()=%d.", r);
  return r;
}

const bool g_registered = (registra_repeticao(1, abre), registra_repeticao(4, abre_gaveta), true);

}  // namespace

Settings& settings() { return g_settings; }
Block& block() { return g_block; }
void mark_changed() { g_descriptor.flags |= ECFIF_NVMEM_ALTERADO; }
int32_t& last_operation() { return g_last_operation; }
char* unit_cell() { return g_unidade; }
uint8_t* block_flags() { return &g_descriptor.flags; }

void registra_repeticao(int code, Repeat operation) {
  // Code 0 stands for nothing to repeat and cannot be registered; codes outside the table are
  // ignored.
  if (code >= 1 && code < kRepeatCodes) g_repeats[code] = operation;
}

void reset_frame_state() {
  g_settings = Settings{};
  // The repeat table is left alone on purpose of its filling: registrations happen once, at load,
  // and would not come back.
  std::memset(&g_block, 0, sizeof g_block);
  g_descriptor.flags = 0;
  g_last_operation = 0;
}

int leitura_x() {
  // Paper is checked before the session and the report, and any nonzero answer stops here.
  if (const int r = verifica_sensor_papel(g_settings.papel)) return r;
  if (const int r = garante_sessao()) return r;
  return chama_mapeado(slot::LeituraX);
}

int abertura_do_dia(const char* amount, int form_index) {
  const char* digits = amount ? amount : "";
  while (*digits == '0') ++digits;
  char field[16];
  char* cursor = field;
  // An empty or all-zero amount reaches the formatter as null, not as "0" as in valor_com_virgula.
  vorn::drv::formata_valor_com_virgula(&cursor, *digits ? digits : nullptr, 14, 3);
  const char* value = field;
  while (*value == '0') ++value;
  // The payment form's name (index 1-50), else a blank: a 16-character field
  // without its trailing blanks.
  char name[17] = " ";
  if (form_index >= 1 && form_index <= 50) {
    // Forms count from 1 here and from 0 in the reader, so form 3 reads entry 2. A failed read
    // returns before the day is opened.
    if (const int r = le_forma_de_pagamento(form_index - 1, name)) return r;
  }
  char form[17];
  char* at = form;
  vorn::drv::poe_campo_formatado(&at, name, 4, 16, 0);
  // Works back from the sixteenth character: an eight-letter name loses positions 15 down to 8,
  // and a field of blanks alone becomes an empty text.
  for (int k = 15; k >= 0 && form[k] == ' '; --k) form[k] = '\0';
  return chama_mapeado(slot::AberturaDoDia, static_cast<const char*>(value),
                       static_cast<const char*>(form));
}

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return vorn::plat::guarded(0, [&] {
    return vorn::drv::trata_argumento_prefixado(argumento, "FPBEMATECH_", kKeys, g_settings);
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre(void) {
  return vorn::plat::guarded(1, [] { return abre(); });
}

ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) {
  return vorn::plat::guarded(4, [] { return abre_gaveta(); });
}

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return vorn::plat::guarded(0, [] {
    // Copied first, because the repeated operation resets the cell as it starts; if abre() fails
    // again it sets 1 anew and can be repeated once more.
    const int32_t code = g_last_operation;
    if (code < 1 || code >= kRepeatCodes || !g_repeats[code]) return 0;
    return g_repeats[code]();
  });
}

ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 0; }
// Hands out the live descriptor, so the host sees the flags mark_changed() sets without asking
// again.
ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &g_descriptor; }

ECFIF_API unsigned char** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) {
  return &g_protocol_cell;
}
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &g_maxtam_resposta; }
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &g_tam_resposta; }
ECFIF_API unsigned char* VR_STDCALL ECFIF_aponta_retornado(void) { return g_retornado; }
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &g_tam_retorno; }
ECFIF_API int32_t* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &g_ultimo_comando; }
FPBEMATECHDLL_API int32_t* VR_STDCALL FPBEMATECHDLL_aponta_tipo_relger(void) {
  return &g_tipo_relger;
}
FPBEMATECHDLL_API char* VR_STDCALL FPBEMATECHDLL_aponta_unidade_do_item(void) { return g_unidade; }

extern "C" {
const char _ECFIF_texto_id_versao[] = "ECFIF 1.1.4";
}

// The text is static storage of the library; the caller must not free it.
ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }
