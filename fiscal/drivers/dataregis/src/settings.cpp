// The driver's cells, its start arguments, the persistent block with its
// line tables, and the contract calls it answers without the printer.
#include <cstring>

#include "driver.hpp"
#include "vorn/drv/common.hpp"
#include "vorn/optfile.h"
#include "vorn/serialport.h"

namespace fpdrg {

namespace {

// The ECFDREG_aponta_ calls below hand out the addresses of these cells, so the object must stay
// in place; reset it by assigning to it, as the test fixture does.
Settings g_settings;
Block g_block;
// The size is narrowed to 16 bits, so Block must stay below 65536 bytes for the descriptor to tell
// its true length.
ECFIF_nvmem g_descriptor{&g_block, static_cast<uint16_t>(sizeof(Block)), 2, 0};

void bind_common() {
  // No log bits: the shared routines stay silent.
  vorn::drv::Binding b;
  b.serial_yield = [] { SERIALPORT_escalador(); };
  // The address of the link's pointer is given, not the buffer it holds now: the reply buffer is
  // freed and allocated again as commands run, and a copied pointer would go stale.
  b.reply = &link().reply;
  b.reply_len = &link().reply_count;
  b.block_flags = &g_descriptor.flags;
  vorn::drv::bind(b);
}
// The comma expression runs bind_common while the library's statics are set up, so the binding is
// in place before the host can make its first call.
const bool g_bound = (bind_common(), true);

}  // namespace

Settings& settings() { return g_settings; }
Block& block() { return g_block; }
ECFIF_nvmem& block_descriptor() { return g_descriptor; }
// OR keeps the other bits of the flags as they are.
void mark_changed() { g_descriptor.flags |= ECFIF_NVMEM_ALTERADO; }

// The field is copied as raw bytes, so it needs no alignment and holds the host's byte order.
// set_linked_number must stay its exact mirror.
uint32_t linked_number() {
  uint32_t n;
  std::memcpy(&n, g_block.linked_number, sizeof n);
  return n;
}

void set_linked_number(uint32_t n) {
  std::memcpy(g_block.linked_number, &n, sizeof n);
  mark_changed();
}

// The stored count is held to 20 on reading and the cell itself is left alone: a stored 25 reads
// as 20.
int payment_count() { return g_block.payment_count > 20 ? 20 : g_block.payment_count; }
// Held to the count in use, not to 20: with 3 payments a stored 7 reads as 3. The result can equal
// the count, so a caller must not take it for the index of a filled entry.
int next_payment() {
  const int count = payment_count();
  return g_block.next_payment > count ? count : g_block.next_payment;
}
int linked_payment() {
  const int count = payment_count();
  return g_block.linked_payment > count ? count : g_block.linked_payment;
}
// An out-of-range state falls back to 0 instead of the nearest limit: 7 reads as 0, not as 6,
// which is the state an open management report sets.
int document_state() { return g_block.document_state > 6 ? 0 : g_block.document_state; }

// Copies a field that may lack its closing NUL. The size must be at least 1 and out needs room for
// that many bytes: a 5-byte field full with ABCDE gives ABCD and the NUL.
void block_text(char* out, const void* field, int size) {
  const auto* f = static_cast<const char*>(field);
  const std::size_t n = strnlen(f, static_cast<std::size_t>(size - 1));
  std::memcpy(out, f, n);
  out[n] = 0;
}

// Stores one text line in a table row: byte 0 is set to 1 to mark the row as used, the text
// follows from byte 1, and the rest is zero. With 40 characters allowed, a row needs at least 41
// bytes.
void poe_linha(uint8_t (*table)[kLine40], int lines, int index, const char* text) {
  const int columns = g_settings.colunas_ecf;
  // Until the column cell holds a positive number nothing is stored, and the caller is not told.
  if (columns <= 0 || index < 0 || index >= lines) return;
  // Empty text at index 0 clears the whole table; at a higher index it only leaves that row marked
  // and blank.
  if (index == 0 && (!text || !*text)) {
    vorn::drv::limpa_linhas_texto_40(table, lines);
    return;
  }
  // The line holds 40 characters whatever the cell says.
  const std::size_t most = static_cast<std::size_t>(columns < 40 ? columns : 40);
  // Longer text is cut without an error: with 48 columns a 45-character text keeps 40, with 32
  // columns it keeps 32.
  const std::size_t n = text ? strnlen(text, most) : 0;
  uint8_t* line = table[index];
  // Zeroing the row first removes the tail of a longer text stored there before.
  std::memset(line, 0, kLine40);
  line[0] = 1;
  std::memcpy(line + 1, text, n);
  mark_changed();
}

}  // namespace fpdrg

using namespace fpdrg;

extern "C" {

const char _ECFIF_texto_id_versao[] = "ECFDRG ?";

ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void) { return _ECFIF_texto_id_versao; }

ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &block_descriptor(); }

// These calls give the host the live cell, so a value written through the pointer counts from the
// next read, with no check on the way in.
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_modelo_ecf(void) { return &settings().modelo_ecf; }
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_colunas_ecf(void) { return &settings().colunas_ecf; }
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_tipo_relger(void) { return &settings().tipo_relger; }
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_tipo_unidade(void) { return &settings().tipo_unidade; }
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_flags_numeracao(void) {
  return &settings().flags_numeracao;
}
ECFDREG_API int* VR_STDCALL ECFDREG_aponta_poslinha_adicional(void) {
  return &settings().poslinha_adicional;
}

// Answers 1 for an argument of this driver's family and 0 for null; one without the prefix goes to
// the shared handler, whose answer is returned. For example, ECFDREG_CHQLINHA=12 loses its prefix,
// matches the third key and puts 12 in poslinha_adicional.
ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(0, [&] {
    if (!argumento) return 0;
    const char* rest = OPTFILE_compara(argumento, "ECFDREG_", 1);
    if (!rest) return FPCOMMON_tratou_argumento(argumento);
    struct Key {
      const char* name;
      int32_t* cell;
    };
    Settings& s = settings();
    // Each name ends in the equals sign, so what is left after a match is the value alone.
    const Key keys[] = {{"INDICEREL=", &s.tipo_relger},
                        {"UNIDADE=", &s.tipo_unidade},
                        {"CHQLINHA=", &s.poslinha_adicional},
                        {"NUMERA=", &s.flags_numeracao}};
    for (const auto& k : keys) {
      if (const char* value = OPTFILE_compara(rest, k.name, 1)) {
        *k.cell = vorn::plat::strtol32(value);
        return 1;
      }
    }
    // This key carries no value and can only switch the cell on. The reports read it to choose the
    // arguments they send.
    if (OPTFILE_compara(rest, "VERSAOFW_03", 1 | 2)) s.versao_03 = 1;
    return 1;  // any other key of the family is taken and ignored
  });
}

// The table has 6 rows, so indexes 0 to 5 are stored. The answer is 0 even when poe_linha ignores
// the index.
ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  vorn::plat::guarded_void([&] { poe_linha(block().publicity, 6, indice, texto); });
  return 0;
}

ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  vorn::plat::guarded_void([&] { poe_linha(block().descriptions, 2, indice, texto); });
  return 0;
}

// ---- answered without the printer

ECFIF_API int VR_STDCALL ECFIF_atocotepe_inicia(ECFIF_atocotepe*, int) { return 15; }
// The 15 answers in this group leave the arguments untouched, so null pointers do no harm here.
ECFIF_API int VR_STDCALL ECFIF_atocotepe_gera(ECFIF_atocotepe*, const char*, const char*, int) {
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_atocotepe_termina(ECFIF_atocotepe*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char*) { return 15; }

ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_data(ECFIF_saida_leitura, ECFIF_saida_leitura_linha,
                                                    const char*, int) {
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_reducao(ECFIF_saida_leitura,
                                                       ECFIF_saida_leitura_linha, const char*,
                                                       int) {
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_coo(ECFIF_saida_leitura, ECFIF_saida_leitura_linha,
                                                    const char*) {
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_data(ECFIF_saida_leitura, ECFIF_saida_leitura_linha,
                                                     const char*) {
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_data(const char*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_reducoes(const char*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz*, int) { return 15; }

// The count is zeroed before the refusal, so a caller that reads it despite the 15 finds nothing
// to process. A null pointer is accepted.
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_data(const char*, int* saida, const char*, int) {
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_reducao(const char*, int* saida, const char*, int) {
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_data(const char*, int* saida, const char*) {
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo(const char*, int* saida, const char*) {
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo_com_refer(const char*, int* saida, const char*,
                                                            const char*) {
  if (saida) *saida = 0;
  return 15;
}

// ECFIF_desc_item_pos must agree with ECFIF_suporta_desc_item_pos below, which answers 0; change
// both together. The same holds for ECFIF_le_rz and ECFIF_pode_ler_rz.
ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int, const char*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int, const char*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_cancela(const char*) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_copia_de_cnf_vinculado(void) { return 15; }
ECFIF_API int VR_STDCALL ECFIF_inicio_nao_icms(void) { return 15; }

// The cheque calls refuse with 61 instead of 15, and loaded_test checks the difference.
ECFIF_API int VR_STDCALL ECFCHQ_cancela_cheque(void) { return 61; }
ECFIF_API int VR_STDCALL ECFCHQ_usa_verso_cheque(const char*, const char*) { return 61; }

ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int, const char*) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_cabecalho(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_mf_estat(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_linha_marcacao(int) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_espera_terminar_reducao(void) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char*) { return 0; }
ECFIF_API int VR_STDCALL ECFIF_troco(const char*) { return 0; }

ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void) { return 1; }
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void) { return 1; }
ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void) { return 1; }

// A fixed number, not tied to the size of a table in this file.
ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void) { return 999; }

}  // extern "C"
