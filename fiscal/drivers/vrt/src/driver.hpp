// Internal layers of fpvrt: the link (protocol buffers, the request frame,
// the port, the byte-driven receiver, the reply check and copy, the frame
// trace), the executor (limits, result mapping, the remembered operation)
// and the named readers. Tests reach them through fpvrt_obj.
#pragma once
#include <cstdint>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpvrt.h"
#include "vorn/plat/boundary.hpp"

namespace fpvrt {

// The driver's meanings of FPLOG_modo (LOG_BITS of its build).
inline constexpr unsigned kLogData = VORN_DRV_LOG_DATA;        // errors, time-outs, failed results
inline constexpr unsigned kLogTrace = VORN_DRV_LOG_TRACE;      // results of successes, pauses
inline constexpr unsigned kLogResults = VORN_DRV_LOG_RESULTS;  // operation results
inline constexpr unsigned kLogEntries = VORN_DRV_LOG_ENTRIES;  // entries, frame text
inline constexpr unsigned kLogDumps = VORN_DRV_LOG_DUMPS;      // dumps of frames

using vorn::drv::log;
using vorn::drv::log_on;
using vorn::plat::guarded;

// ---------------------------------------------------------------------------
// Link layer (link.cpp).

inline constexpr int kMaxName = 256;
inline constexpr int kMaxArgs = 768;
inline constexpr int kFrameBytes = 6 + kMaxName + kMaxArgs + 6;  // 1036
inline constexpr int kReplyBytes = 4027;
inline constexpr int kCopyBytes = 2052;
inline constexpr int kCopyMax = kCopyBytes - 1;  // room for the end mark
inline constexpr int kTraceBytes = 504;
inline constexpr int kTraceStop = 495;

struct Link {
  // The four protocol buffers, made and freed together through MEMCAP.
  unsigned char* frame = nullptr;  // kFrameBytes + 1
  char* name = nullptr;            // kMaxName + 1
  char* args = nullptr;            // kMaxArgs + 1
  unsigned char* reply = nullptr;  // kReplyBytes
  int32_t sequence = 0;
  int32_t frame_length = 0;
  int32_t reply_count = 0;
  // Position of the reply's third ';' (bytes before it); -1 while none.
  int32_t third = -1;
  // Position of the reply's first and second ';'; -1 while none.
  int32_t first = -1;
  int32_t second = -1;
  int32_t resume = 0;
  unsigned char copy[kCopyBytes] = {};
  int32_t copy_length = 0;
  int32_t copy_max = 2048;
  int32_t last_command = 0;  // exported, never used
  bool port_ready = false;
  bool long_operation = false;
  bool streaming = false;
  int port = 1;
};
Link& link();

// A line consumer of the streaming state: the text from the result field's
// second character to the data field's ';'; true asks to stop (45).
using LineConsumer = bool (*)(const char* text, void* context);
void set_line_consumer(LineConsumer consumer, void* context);

// Dumps go to fplog unless a test takes them.
using DumpSink = void (*)(bool text, const char* caption, const void* bytes, int count);
void set_dump_sink(DumpSink sink);
void dump_bytes(bool text, const char* caption, const void* bytes, int count);

bool aloca_buffers();
void libera_buffers();
// Whole seconds of the monotonic clock.
int64_t agora_s();

int proxima_sequencia();
void monta_quadro(const char* name, const char* args);
// Port set-up when the set-up flag is clear (one stop bit, the parity cell,
// 8 data bits) and the emptying of the line.
void configura_serial();
void esvazia_serial();
int transmite_byte(unsigned char byte);
int transmite_bytes(const unsigned char* bytes, int count);
int espera_fim_tx();
int envia_quadro();
int envia_e_recebe();
// The receiver's state for one byte; kContinue while the reply goes on.
inline constexpr int kContinue = -1;
struct Receiver {
  int state = 0;
  int pos = 0;
};
void inicia_recepcao(Receiver& rx);
int recebe_byte(Receiver& rx, unsigned char byte);
int le_resposta();
int confere_resposta();
int guarda_retornado();
// One ';'-separated field of a reply text (see the driver's notes).
void LeResposta(char* destination, const char* text, int maximum, int field, int second_field);
void acrescenta_log_escapado(char* line, int* length, bool* open, unsigned char byte);
// The "%s%s" text of a frame's trace line (label, then the escaped bytes).
int monta_linha_log(char* line, const unsigned char* bytes, int count);
void loga_quadro(const char* label, const unsigned char* bytes, int count);

// The part of this reply a positional read may see: offsets below the data
// field's closing ';'.
int fim_dados();

// ---------------------------------------------------------------------------
// Executor (exec.cpp).

struct ErroVrt {
  uint16_t printer;
  uint8_t result;
};
inline constexpr int kErrorRows = 34;
extern const ErroVrt tabela_erros_vrt[kErrorRows];

int mapeia_erro();
int executa_comando(const char* name, const char* args);
int executa_ou_repete();
// Sends the command the name and argument buffers hold.
int envia_comando_preparado();
int exec_argum(const char* name, const char* args);

uint32_t& ultima_falha();
// The remembered operation (0 none) and the operations that can be run again.
using Operacao = int (*)();
inline constexpr int kOperations = 33;
void registra_operacao(int number, Operacao operation);
// The operation a number runs again; null for none (27, above 32).
Operacao operacao_registrada(int number);
int& operacao_lembrada();
void lembra_operacao(int number);

// ---------------------------------------------------------------------------
// Named readers (readers.cpp).

// The settings of the start arguments and the host's cells.
struct Ajustes {
  uint8_t modelo = 0;  // the printer's model code (an 8-bit cell)
  int32_t papel = 0;   // the paper setting
  int32_t acerta_relogio = 0;
  int32_t gaveta_aberta = 0;  // the drawer sensor reads the other way
  int32_t indice_zero = 0;    // the printer numbers forms and totals from 0
  uint8_t multiplic = 0;      // the multiplication mode (an 8-bit cell)
  int32_t regitem_1linha = 0;
  int32_t sem_avancar_forcado = 0;
  int32_t colunas = 0;
  int32_t primeira_forma = 1;  // the first form whose payments are recorded
  int32_t tipo_relger = 1;
  int32_t modo_reducao = 0;  // the driver's own reduction mode (0 after identification)
  char unidade[3] = {'U', 'N', '\0'};
};
Ajustes& ajustes();

// ---------------------------------------------------------------------------
// Persistent block (settings.cpp): 2669 bytes the host saves and restores.

#pragma pack(push, 1)
struct RegistroPagamento {
  uint8_t forma[4];  // int32, unaligned
  char coo[7];
  char valor[12];
};
struct ArgsItem {
  char codigo[14];
  char descricao[201];
  char quantidade[8];
  char unidade[3];
  char valor[12];
  char aliquota[4];
};
struct ArgsPagamento {
  uint8_t forma[4];  // int32, unaligned
  char valor[12];
  char texto1[49];
  char texto2[49];
};
struct Bloco {
  uint8_t publicidade[8][50];
  uint8_t descritivo[4][50];
  uint8_t num_pagamentos;
  RegistroPagamento pagamentos[30];
  ArgsItem item;
  ArgsPagamento pagamento;
  char consumidor_doc[30];
  char consumidor_nome[31];
  char consumidor_end[81];
  char texto_pendente[492];
  uint8_t texto_pendente_livre[101];
  uint8_t item_numero[4];
  uint8_t relatorio_codigo[4];
  uint8_t cnf_codigo[4];
  char valor[12];
  uint8_t livre[261];
  uint8_t documento_aberto;  // 0 none, 2 non-fiscal, 4 linked, 8 fiscal receipt
  uint8_t marca_dia;         // 16 when this driver opened the day
};
#pragma pack(pop)
static_assert(sizeof(RegistroPagamento) == 23);
static_assert(sizeof(ArgsItem) == 242);
static_assert(sizeof(ArgsPagamento) == 114);
static_assert(sizeof(Bloco) == 2669);

inline constexpr int kMaxPagamentos = 30;
Bloco& bloco();
ECFIF_nvmem& descritor_bloco();
// The payment count as at most 30, whatever a restored block holds.
int num_pagamentos();
// An int32 field of the block at an unaligned offset.
int32_t le_int32(const uint8_t* field);
void grava_int32(uint8_t* field, int32_t value);
// A text field of the block within its size, ended, whatever it holds.
void texto_do_bloco(char* out, const char* field, int size);
void marca_alterado();
// Clears lines of a text-line table of the block and marks it changed.
inline void limpa_linhas_texto(void* table, int lines) {
  vorn::drv::limpa_linhas_mensagem(table, lines);
}

// A text value as the printer wrote it: at most n characters from offset
// 19 to its closing quote (out holds n + 1 bytes).
int le_texto_cru(char* out, const char* name, int n);
// Frees the information cache (the next item that needs it reads again).
void libera_cache_info();
// The model table (ident.cpp): name as the printer reports it, model code
// and flags, searched in order by exact text.
struct ModeloEcf {
  const char* name;
  uint8_t code;
  uint8_t flags;
};
inline constexpr int kModelRows = 17;
inline constexpr int kVersionRecord = 24;
inline constexpr int kFabricationRecord = 18;
const ModeloEcf* busca_modelo(const char* name);
void registra_identificacao();

// The operations this driver runs again through ECFIF_repete.
void registra_operacoes();
// The state reading: the document state from "EstadoFiscal" and the day.
int le_estado(uint8_t* estado);

// A header line of the printer's "Cliche" value [from, to) cleaned: at most
// count characters looked at, 0, 1, 8, ESC 'E' n and ESC '!' n left out,
// leading blanks skipped; a quote ends it and so does a line feed, written
// first as a blank by the second-line form. out holds count + 1 bytes.
int limpa_cabecalho(char* out, const unsigned char* from, const unsigned char* to, int count,
                    bool second_line);

// The reply's part of the table readings: the name of a non-fiscal total or
// payment form (16 bytes, ended) for the printer index asked (0, or 30 when
// this reply holds none), and a rate record for the rate index (0; 1 a
// rate text still unprogrammed; 30 a reply without a rate). The record is
// written only on 0.
int nome_da_resposta(bool cnf, int printer, char* name);
int aliquota_da_resposta(int index, ECFIF_tributacao* rec);

// Brand tables (tables.cpp), by the brand text "Marca" and the model code.
const char* codigo_marca(const char* marca);  // null for an unknown brand
char letra_modelo(const char* marca, int modelo);
const char* codigo_nacional_marca(const char* marca, int modelo);
const char* codigo_nacional_modelo(const char* marca, int modelo);
const char* codigo_nacional_versao(const char* marca, int modelo, const char* versao);

// The state of an indicator: the reply character at offset 53.
int le_indicador(const char* name, bool* on = nullptr);
// The indicator's character itself (offset 53).
int le_indicador_carac(const char* name, char* c);
int le_papel(bool* on = nullptr);
// The value from offset 20 to the next ';' (destination of size bytes).
int le_inteiro(const char* name, char* destination = nullptr, int size = 0);
// The value from offset 19 to its closing quote (size bytes).
int le_texto(const char* name, char* destination = nullptr, int size = 0);
// The value from offset 18 to its closing '#' (size bytes).
int le_data_hora(const char* command, const char* key, const char* name,
                 char* destination = nullptr, int size = 0);
// The value at offset: destination of n + 1 bytes, always ended.
int le_valor_nomeado(char* destination, int n, const char* command, const char* key,
                     const char* name, int offset, const char* subscript);
// The money reader of the per-rate and per-reduction totals.
int le_valor_nomeado_total(char* destination, int n, const char* name, const char* subscript);
// The digits a value reading keeps from [from, to) of a reply: 0, 46 too
// wide for n (destination untouched), text values cut at n.
int extrai_valor(char* destination, int n, const unsigned char* reply, int from, int to, bool text);

// The positional reads of this reply the readers make after their command:
// 30 when the reply ends before the offset.
int valor_posicional(int offset, unsigned char stop, char* destination, int size);
int valor_indicador(bool* on);
int valor_nomeado(char* destination, int n, int offset, bool text);

enum class Contador {
  kCfc,
  kCoo,
  kCro,
  kCrz,
  kCooInicioDia,
  kEcf,
  kGt,
  kGtInicial,
  kNumeroSerieEcf,
  kTotalDocLiquido,
  kTotalDocValorPago,
  kTotalDiaAcrescimos,
  kTotalDiaCancelamentosIcms,
  kTotalDiaCancelamentosIssqn,
  kTotalDiaDescontos,
  kTotalDiaSubstituicaoTributariaIcms,
  kTotalDiaIsencaoIcms,
  kTotalDiaNaoTributadoIcms,
  kTotalDiaVendaBruta,
  kTotalDiaTroco,
  kTotalDiaNaoFiscal,
  kTotalDiaMeioPagamento,
  kVendaBrutaReducao,
};
inline constexpr int kCounters = 23;
struct LinhaContador {
  const char* name;
  const char* command;
  int width;
};
const LinhaContador& linha_contador(Contador c);
int largura_contador(Contador c);
// The counter into destination (its width + 1 bytes); the two per-form
// totals take the caller's subscript.
int le_contador(Contador c, char* destination, const char* subscript = nullptr);

void bind_common();

// ---------------------------------------------------------------------------
// Argument texts of the document commands (args.cpp) and the receipt
// (receipt.cpp).

inline constexpr int kMaxNomeProduto = 200;
inline constexpr int kMaximoItens = 999;

// The significant digits of a host's value (blanks around it skipped,
// leading zeros dropped, "0" for zero) into out (max + 1 bytes): 0, or 2
// for a null text, a character that is not a digit or more than max digits.
int digitos_valor(const char* text, int max, char* out);
// A rate code of one to three letters and digits.
bool codigo_de_aliquota(const char* code);
// Writers at *cursor, which they advance and end with an end mark.
void poe(char** cursor, const char* text);
// At most limit characters of the text, '"' as a blank and '\' doubled;
// the characters taken.
int poe_texto(char** cursor, const char* text, int limit);
void poe_texto_aspas(char** cursor, const char* key, const char* text, int limit);
void poe_numero(char** cursor, const char* key, int value, int digits);
void poe_dinheiro(char** cursor, const char* digits);
void poe_quantidade(char** cursor, const char* digits);
int copia_limitada(char* out, int n, const char* text);
// One closing line appended to out at the columns ('!' first: double width,
// half as many characters); the characters appended.
int formata_linha_texto(char* out, const char* line);
int monta_identifica_consumidor(char* out, const char* documento, const char* nome,
                                const char* endereco);
// "NomeProduto": the name and the set description lines (out: 201 bytes).
int monta_nome_produto(char* out, const char* nome);
struct ItemTextos {
  const char* codigo;
  const char* nome;
  const char* quantidade;
  const char* unidade;
  const char* preco;
  const char* aliquota;
};
inline constexpr int kArgsVendeItem = 640;
int monta_vende_item(char* out, const ItemTextos& item);
// "AcresceItemFiscal" (numero 0: the last item) and "AcresceSubtotal"
// (numero 0, sinal '-' or none).
inline constexpr int kArgsAcrescimo = 64;
int monta_acrescimo(char* out, int numero, const char* valor, char sinal);
inline constexpr int kArgsPagamento = 537;
int monta_pagamento(char* out, int codigo, const char* valor, const char* texto1,
                    const char* texto2);
int tamanho_texto_fechamento();
int monta_texto_fechamento(char* out, const char* key, const char* const linhas[8]);

// The firmware above major.minor.patch (each part alone); the first answer
// is kept whatever later calls ask.
int vers_sup(int major, int minor, int patch);
void esquece_vers_sup();
void espera_inserir_documento();
void espera_retirar_documento();
// The payment record of a successful payment (form code, value digits).
void registra_pagamento(int codigo, const char* valor);
void registra_operacoes_cupom();

}  // namespace fpvrt
