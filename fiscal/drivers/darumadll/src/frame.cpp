// The driver as the host sees it: the cells and the persistent block, the
// start keys, the printer check, the version, the end of work, the
// application line and the repeat of the last failed operation.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpdarumadll.h"
#include "vorn/drv/vendorframe.hpp"
#include "vorn/plat/boundary.hpp"

namespace fpdd {

namespace {

// Answers the host's driver calls: it checks the printer, reads the firmware version, sends the
// application line, ends the work and hands out addresses of cells the host then reads or writes
// directly. The exported functions wrap the internal ones in guarded. Operations reach the printer
// through configura_framework and the slot calls, and leave their outcome in State, the firmware
// cell and g_retornado. versao must have detected the model before id_aplicacao can send its line,
// because that needs the column count. A failed versao leaves its number in registro_repete, which
// ECFIF_repete later looks up.
Block g_block;
ECFIF_nvmem g_descriptor{&g_block, static_cast<uint16_t>(sizeof(Block)), 2, 0};

// Cells the host reads and writes in place; the protocol buffer and the
// last-command cell are carried for the contract, no operation uses them.
uint8_t g_protocol_buffer[512];
uint8_t* g_protocol_cell = g_protocol_buffer;
int g_maxtam_resposta = 512;
int g_tam_resposta = 0;
uint8_t g_retornado[516];
int g_tam_retorno = 0;
int g_ultimo_comando = 0;
int32_t g_tipo_relger = 1;
char g_unidade[4] = {'U', 'N', '\0', '\0'};

using Key = vorn::drv::StartKey<Settings>;
// Key texts stand here without the FPDARUMA_ prefix, which tratou_argumento passes separately. A
// new start key needs both a cell in Settings and a row in this table.
constexpr Key kKeys[] = {
    {"ACERTA_RELOGIO", &Settings::acerta_relogio},
    {"FILTRA_CARACTER=", &Settings::filtra_caracter},
    {"GAVETA_FECHADA", &Settings::gaveta_fechada},
    {"MAXIMO_DE_ITENS=", &Settings::maximo_de_itens},
    {"MAXPERDA_DESCR_ITEM=", &Settings::maxperda_descr_item},
    {"MULTIPLIC=", &Settings::multiplic},
    {"PAPEL=", &Settings::papel},
    {"REGITEM_1LINHA", &Settings::regitem_1linha},
    {"TAMMAX_DESCR_ITEM=", &Settings::tammax_descr_item},
    {"TIPO_CODBAR=", &Settings::tipo_codbar},
    {"ALTURA_CODBAR=", &Settings::altura_codbar},
    {"LARGURA_CODBAR=", &Settings::largura_codbar},
    {"PROIBE_CODBAR", &Settings::proibe_codbar},
};

int tratou_argumento(const char* argumento) {
  return vorn::drv::trata_argumento_prefixado(argumento, "FPDARUMA_", kKeys, settings());
}

int verifica() {
  log(kLogEntries, "verifica()...");
  int r = configura_framework();
  char s[kStatusLength + 1] = {};
  if (r == 0) r = le_status(s);
  if (r == 0) {
    // Character 6 of the status is only a notice while PAPEL is 0, and the result stays 0; any
    // other PAPEL value turns the same character into result 11. The else branch clears a notice
    // left by an earlier check.
    if (settings().papel == 0) {
      if (s[6] == '1') ECFIF_avisa_txt_motivo(3, "Pouco papel");
      else ECFIF_avisa_txt_motivo(0, nullptr);
    } else if (s[6] == '1') {
      r = 11;
    }
  }
  // The first match wins, so the order ranks the conditions: with characters 7 and 10 both '1' the
  // result is 11, not 12.
  if (r == 0) {
    if (s[7] == '1') r = 11;
    else if (s[16] == '1') r = 71;
    else if (s[10] == '1') r = 12;
    else if (s[5] == '1') r = 16;
  }
  log(kLogData, "verifica()=%d.", r);
  return r;
}

int versao() {
  int* firmware = ECFIF_aponta_versao_firmware();
  // A nonzero firmware cell serves as the cache. This return comes before registro_repete is
  // touched, so a hit neither clears nor sets a pending repeat. A firmware that reads as 0 is
  // asked for again on the next call.
  if (*firmware != 0) return 0;
  log(kLogEntries, "versao()...");
  st().registro_repete = 0;
  uint8_t rec5[5] = {};
  int r = identifica_modelo(rec5);
  if (r == 0) {
    char fw[7];
    r = le_informacao(83, fw, 6);
    if (r == 0) {
      // Packs the first two and last two of the six digits as BCD, one digit per four bits, and
      // skips the middle two: "010203" gives 0x01 and 0x03, so 0x0103.
      const auto d = [&fw](int k) { return static_cast<unsigned>(fw[k]) & 0xF; };
      *firmware = static_cast<int>((((d(0) << 4) | d(1)) << 8) | ((d(4) << 4) | d(5)));
      log(kLogCalls, "vfw=%x[%s].", static_cast<unsigned>(*firmware), fw);
    }
    // Built even when the firmware read failed: the model is known by then, and the block carries
    // firmware 0 while r still reports the failure.
    uint8_t block[24];
    bloco_versao(block, rec5, static_cast<uint16_t>(*firmware & 0xFFFF));
    std::memcpy(g_retornado, block, sizeof block);
    g_tam_retorno = sizeof block;
  }
  // 33 is the number versao is registered under below, so ECFIF_repete runs it again.
  if (r != 0) st().registro_repete = 33;
  log(kLogData, "versao()=%d.", r);
  return r;
}

int fim_protocolo() {
  log(kLogEntries, "fim_protocolo()");
  int r = 0;
  if (st().configurado == 1) {
    int32_t ret = 0;
    const int b = chama(slot::eFecharSerial, &ret);
    // The framework answers 1 for success, which becomes 0 here; an answer of 0 becomes -1. A
    // binding failure passes through unchanged.
    r = b ? b : ret - 1;
  }
  // Cleared even when the close failed, so the framework no longer counts as configured.
  st().configurado = 0;
  return r;
}

int id_aplicacao(const char* texto) {
  log(kLogEntries, "id_aplicacao(%s)...", or_null(texto));
  State& s = st();
  // Once a line has been accepted, later calls return 0 without looking at their text, even a null
  // or different one.
  if (s.id_aplicacao_feito) return 0;
  if (!texto) return 2;
  std::snprintf(s.id_aplicacao, sizeof s.id_aplicacao, "%.42s", texto);
  int r = 2;
  // Without a known column count the text is stored but not sent, and the result stays 2. The host
  // has to call again after the model is detected.
  if (s.colunas > 0) {
    r = configura_framework();
    // An empty text is sent as one blank, so the framework does not get an empty value.
    if (r == 0)
      r = chama_mapeado(slot::regAlterarValor, "ECF\\MensagemApl1",
                        static_cast<const char*>(s.id_aplicacao[0] ? s.id_aplicacao : " "));
    // Result 15 counts as accepted, so the flag below is set and the line is not sent again.
    if (r == 15) {
      log(kLogData, "id_aplicacao()=%d, tratado como OK.", r);
      r = 0;
    }
    if (r == 0) s.id_aplicacao_feito = 1;
  }
  log(kLogData, "id_aplicacao()=%d.", r);
  return r;
}

// The initializer runs at load for its side effect; the comma expression only gives the constant a
// value.
const bool g_registered = (registra_repeticao(33, versao), true);

}  // namespace

Block& block() { return g_block; }
void mark_changed() { g_descriptor.flags |= ECFIF_NVMEM_ALTERADO; }
char* unit_cell() { return g_unidade; }
uint8_t* block_flags() { return &g_descriptor.flags; }

void reset_block_state() {
  std::memset(&g_block, 0, sizeof g_block);
  g_descriptor.flags = 0;
  g_tipo_relger = 1;
  // The literal's own terminator supplies the fourth byte, so the whole cell is rewritten.
  std::memcpy(g_unidade, "UN\0", 4);
  g_tam_retorno = 0;
  std::memset(g_retornado, 0, sizeof g_retornado);
}

// The block is kept outside the process's control, so these readers bring each stored value into
// its valid range before use. A count above kMaxPagamentos is cut to it, which keeps loops over
// the payments inside their array.
int n_pagamentos() {
  return g_block.n_pagamentos > kMaxPagamentos ? kMaxPagamentos : g_block.n_pagamentos;
}
// Only the single values 1, 2, 4 and 8 are valid states; a combination such as 3 reads as 0.
int documento_aberto() {
  const int v = g_block.documento_aberto;
  return v == 1 || v == 2 || v == 4 || v == 8 ? v : 0;
}
int subestado_dia() {
  const int v = g_block.subestado_dia;
  return v == 16 || v == 32 ? v : 0;
}
int verao_pendente() { return g_block.verao_pendente <= 2 ? g_block.verao_pendente : 0; }
int32_t tipo_cnf() {
  // The field is read through get_i32, and a value outside 0 to 20 falls back to 0.
  const int32_t v = get_i32(g_block.tipo_cnf);
  return v >= 0 && v <= 20 ? v : 0;
}
void le_texto(char* out, const char* field, std::size_t size) {
  if (!out || size == 0) return;
  // The field may fill its space without a NUL, so the search stops at size - 1. That also leaves
  // room in out for the terminator: size 5 copies at most 4 characters.
  const std::size_t n = ::strnlen(field, size - 1);
  std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace fpdd

using namespace fpdd;

ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return vorn::plat::guarded(0, [&] { return tratou_argumento(argumento); });
}
ECFIF_API int VR_STDCALL ECFIF_verifica(void) {
  return vorn::plat::guarded(34, [] { return verifica(); });
}
ECFIF_API int VR_STDCALL ECFIF_versao(void) {
  return vorn::plat::guarded(33, [] { return versao(); });
}
ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void) {
  return vorn::plat::guarded(33, [] {
    log(kLogEntries, "apenas_versao()...");
    const int r = versao();
    log(kLogData, "apenas_versao()=%d.", r);
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  return vorn::plat::guarded(0, [] { return fim_protocolo(); });
}
ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto) {
  return vorn::plat::guarded(2, [&] { return id_aplicacao(texto); });
}
ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return vorn::plat::guarded(0, [] {
    // With no failed operation recorded the lookup gives null, and the repeat reports 0 without
    // doing anything.
    const Repeat op = repeticao(st().registro_repete);
    return op ? op() : 0;
  });
}
ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 0; }
ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &g_descriptor; }

// Returns the address of the pointer cell, not of the buffer, so the host can also point the cell
// elsewhere.
ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) { return &g_protocol_cell; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &g_maxtam_resposta; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &g_tam_resposta; }
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return g_retornado; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &g_tam_retorno; }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &g_ultimo_comando; }

FPDARUMADLL_API int32_t* VR_STDCALL FPDARUMADLL_aponta_colunas_ecf(void) { return &st().colunas; }
FPDARUMADLL_API int32_t* VR_STDCALL FPDARUMADLL_aponta_tipo_relger(void) { return &g_tipo_relger; }
FPDARUMADLL_API int32_t* VR_STDCALL FPDARUMADLL_aponta_ultima_falha(void) {
  return &st().ultima_falha;
}
FPDARUMADLL_API char* VR_STDCALL FPDARUMADLL_aponta_unidade_do_item(void) { return g_unidade; }

extern "C" {
const char _ECFIF_texto_id_versao[] = "ECFIF 1.1.15";
}

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }
