// Routines that several fiscal-printer drivers compile from one source. The
// library is static: every driver links its own copy, and whatever touches
// driver state (its log and the bits it logs under, its reply buffer, its
// default unit, its persistent block) reaches it through the Binding the
// driver fills at load. Nothing here is shared between two drivers of one
// process. The contract entries among the routines (ECFIF_assina_paf and the
// entries that answer a constant) are one archive member each: a driver gets
// those its export list takes (vorn_fiscal_driver) and no other.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vorn/abi.h"

struct ECFIF_atocotepe;
struct LIBSLOTS;

namespace vorn::drv {

// The bits of FPLOG_modo under which the shared routines write, in the
// driver's own meanings: results and data of files and signing, entry
// traces, the two lines of retardo (zero: the trace bit) and the failure
// line of pega_funcao_fabricante. A zero bit keeps those lines out of the
// log.
struct LogBits {
  unsigned data = 0;
  unsigned trace = 0;
  unsigned pause = 0;
  unsigned binding = 0;
};

struct Binding {
  // The driver's log: is this mode bit on, and write one finished line.
  bool (*log_on)(unsigned bit) = nullptr;
  void (*log_line)(const char* line) = nullptr;
  LogBits bits;
  // The serial layer's scheduler hook (the host's yield hook is called by
  // the routines themselves, through fpcommon).
  void (*serial_yield)() = nullptr;
  // The last reply of the printer, for the BCD reader.
  unsigned char* const* reply = nullptr;
  const int* reply_len = nullptr;
  // The driver's default item unit (a 3-byte cell) and the flags byte of
  // its persistent-block descriptor.
  char* unit_cell = nullptr;
  uint8_t* block_flags = nullptr;
};

void bind(const Binding& b);
const Binding& binding();

// Writes one log line when the mode bit is on (never for bit 0).
void log(unsigned bit, const char* format, ...) VR_PRINTF(2, 3);
bool log_on(unsigned bit);
// The bound driver's bits for the shared routines' lines.
inline unsigned data_bit() { return binding().bits.data; }
inline unsigned trace_bit() { return binding().bits.trace; }
inline unsigned pause_bit() {
  return binding().bits.pause ? binding().bits.pause : binding().bits.trace;
}
// Sets the changed bit of the driver's persistent block.
void mark_block_changed();
// The unaligned numbers of a packed persistent block; a write marks the
// block changed.
inline int32_t get_i32(const uint8_t* at) {
  int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void put_i32(uint8_t* at, int32_t v) {
  std::memcpy(at, &v, sizeof v);
  mark_block_changed();
}
inline uint64_t get_u64(const uint8_t* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void put_u64(uint8_t* at, uint64_t v) {
  std::memcpy(at, &v, sizeof v);
  mark_block_changed();
}
// A text argument as the trace lines show it.
inline const char* or_null(const char* text) { return text ? text : "(null)"; }

// Writes count bytes in text mode, creating or truncating the file: 0, or
// 82 (logged) when it cannot be opened, written whole or closed.
int grava_buffer_em_arquivo(const char* name, const void* bytes, int count);
// Reads at most count bytes in text mode into buffer (count + 1 bytes) and
// ends them with a NUL: 0, or 83 with an empty text.
int le_arquivo_em_buffer(const char* name, char* buffer, int count);
// The driver's COO-in file (each driver its own name): at most 6 characters
// into destination (7 bytes), ended; 0, or 83 with an empty text. Logged
// "le(%s):\"%s\"." or "le(%s)=%d." under the data bit.
int le_arquivo_cooin(const char* name, char* destination);
// Appends the text in binary mode: 0, or 81 (logged) on a failed open,
// write or close.
int anexa_texto_a_arquivo(const char* name, const char* text);
// One Ato COTEPE record line [start, end): traced "atocotepe(type)[line]"
// under bit, then ended with a line feed and a NUL at end (two bytes there
// must be the caller's) and appended to the file: 0, or 81 as the append.
int grava_registro_atocotepe(unsigned bit, const char* type, const char* file, char* start,
                             char* end);
// Frees the Ato COTEPE context's work area and clears its address (a null
// context is left alone).
void libera_contexto_atocotepe(ECFIF_atocotepe* context);
// Zeroes count message lines of 50 bytes and marks the block changed.
inline constexpr int kMessageLine = 50;
void limpa_linhas_mensagem(void* lines, int count);
// One message line of a table of 50-byte records {used flag, text}: nothing
// when columns is 0 or the index is outside the table; index 0 with an empty
// or null text clears the table; otherwise the text cut to the columns and
// never beyond 48 characters, the record marked used and the block changed.
void guarda_linha_mensagem(void* lines, int count, int columns, int index, const char* text);
// 1 when the text is null, empty or holds a character that is not an ASCII
// letter or digit, else 0.
int tem_carac_nao_alfanum(const char* text);
// The consumer identification a driver keeps in its block: three lines with
// their widths (characters, each line width + 1 bytes) and whether every call
// marks the block (otherwise only the calls that change a line).
struct LinhasConsumidor {
  char* lines[3] = {nullptr, nullptr, nullptr};
  int widths[3] = {0, 0, 0};
  bool mark_always = true;
};
// Type 0 clears the three lines; 1-3 stores the text cut to that line's width
// (a null text clears the line); another type changes nothing. Always 0.
int guarda_linha_consumidor(const LinhasConsumidor& record, int type, const char* text);
// Zeroes count text lines of 42 bytes (flag, 40 characters, NUL) and marks
// the block changed.
inline constexpr int kTextLine40 = 42;
void limpa_linhas_texto_40(void* lines, int count);
// Sets line index of a table of count such lines: its first 40 characters,
// NUL-padded, and the set flag; index 0 with an empty (or null) text clears
// the whole table. Nothing for an index outside the table. Marks the block
// changed.
void poe_linha_texto_40(void* lines, int count, int index, const char* text);
// A zero-filled block of size bytes through MEMCAP into an empty slot: 1
// (also when the slot already holds one, left as it is), 0 when the memory
// is refused or the slot is null.
int aloca_zerado(void** slot, int size);
// Frees the slot's block, if any, and empties the slot.
void libera_e_anula(void** slot);

// Key search outside '#' comments, letters upper-cased; the key is given in
// upper case. Matches are not tied to line starts. *position gets the raw
// offset of the key's first character. 0 found, 2 not found, 1 bad call.
int procura_chave_em_arquivo(std::FILE* file, const char* key, long* position);
// The line holding the key, read from the key on (at most size - 1 bytes,
// its line feed kept), *end the offset after it. 0; 1 bad call; 2 the line
// could not be read; 3 no key; 4 the start offset cannot be reached.
int le_valor_de_chave(std::FILE* file, long start, const char* key, char* destination, int size,
                      long* end);
// The leading decimal number (at most most_digits digits) of the file's
// first line: 1 with *number set, else 0 and *number untouched. Without
// long_line_ignored the first 47 characters of a longer line are read; with
// it such a line gives 0.
int le_indice_relatorio(const char* name, int most_digits, int* number,
                        bool long_line_ignored = false);

// Reads from a raw offset into buffer (size bytes with the NUL). With
// stop_at_lf, up to and including the line feed. 0 read (a last line ended
// by the end of the file counts); 1 bad call; 2 the line does not fit; 3 end
// of file before any byte; 4 the offset cannot be reached. A CR right before
// the line feed is dropped, so LF and CR LF files read alike.
int le_linha_do_arquivo(std::FILE* file, long offset, char* buffer, int size, int* count,
                        bool stop_at_lf);
// One line up to its line feed (replaced by the NUL; a CR before it is
// dropped): 0; 1 end of file before any byte (2 with the error flag); 2 on
// byte 26 or a full buffer, holding what was read.
int le_linha_texto(std::FILE* file, char* buffer, int size);

// Readings to the host and to files. Each character of the text to the
// host's per-character callback (ECFIF_saida_leitura): -1 as soon as it
// answers non-zero, else 0 (also for a null text or callback).
int envia_texto_por_carac(const char* text, int (*callback)(int));
// The same, each character through troca_acento_por_ascii first.
int repassa_texto_caracter(const char* text, int (*callback)(int));
// n copies of c, then the NUL; nothing for a null text.
void preenche_com_carac(char* text, int c, int n);
// The plain letter of an accented Latin-1 letter of the readings (0x97 is
// '-'); any other byte unchanged.
int troca_acento_por_ascii(int c);
// The digits of an amount: leading blanks skipped, then up to a line feed
// without blanks, '$', ',', '.' and 'R'; 0 (nothing for a null output).
int extrai_digitos_valor(char* output, const char* text);
// The driver's reading target (one per driver): opened "w" in text mode
// unless one is open (1 open afterwards, 0 it cannot be opened); its bytes
// written one at a time (0, or 1 with no file or after a failed write); the
// close flushes and reports a failed write, flush or close (1; 0 otherwise,
// also with none open).
int abre_arquivo_destino(const char* name);
bool arquivo_destino_aberto();
int fecha_arquivo_destino();
int grava_byte_no_destino(int byte);

// The bank's cheque layout from the driver's bank file (text mode): blanks
// and '|' skipped, a line ends at LF or CR, at most size - 1 characters
// kept; 1 with the first line of more than 3 characters that starts with
// the 4-character key, else 0 with the key in the buffer.
int le_layout_banco(const char* file, char* buffer, int size, const char* key);
// The 4-character key of a bank code in the bank files: the code's last
// four characters when it is longer, else the code right-aligned with '0'
// in front ("341" is "0341"); a null code is "0000". key holds 5 bytes.
void chave_banco(char* key, const char* code);

// Driver waits. A waiting loop takes a mark before it looks for data, calls
// its hooks as it always did, and ends a round that found nothing with
// idle_wait: it returns as soon as a serial port has new activity since the
// mark (bytes queued, a line error, room to send), after kRoundMs at most,
// or at limit_ms (time::mono_ms()) when that comes first. So a round never
// sleeps while data is queued, and the hooks run at least every kRoundMs.
inline constexpr int kRoundMs = 10;
uint32_t round_mark();
void idle_wait(uint32_t mark, int64_t limit_ms = INT64_MAX);

// The serial drivers' port set-up, once while *configured is false: the
// port of ECFIF_aponta_porta_serial (kept in *port when given) at the speed
// code of ECFIF_aponta_veloc_serial, with the stop-bit code and parity given
// and 8 data bits, then activated, reset, DTR raised, RTS mode 0, RTS
// raised, transmission and reception started; *configured becomes true and
// the driver's trace, when given, gets the port. The port calls' results are
// not looked at. The driver links serialport.
void configura_serial(bool* configured, int* port, int stop_bits, int parity,
                      void (*trace)(int port) = nullptr);
// Restarts transmission and reception of the port and drops every byte
// received so far.
void esvazia_serial(int port);

// A pause of whole seconds on the monotonic clock that keeps calling both
// scheduler hooks; it lasts between seconds and seconds + 1.
void retardo(int seconds);

// A decimal field with a comma: exactly width characters at *cursor, then a
// NUL; *cursor advances past the field. Position width - decimals_from_end
// holds the comma, the other width - 1 positions the last digits of the text
// right-aligned, '0' where the text is short (a longer text loses its
// leading digits). A null text gives width zeros and no comma.
void formata_valor_com_virgula(char** cursor, const char* digits, int width, int decimals_from_end);

// Binds one function of a maker's library through the libslots registry
// kept in *registry (the driver links libslots): the registry is
// made on first use with one library slot and `slots` function slots and the
// library registered under alias as file. 0 with *function set, or 20900
// plus libslots' code (20900 when the registry cannot be made), written
// "pega_funcao(,,%d,%s,%s,%d,%s)=%d." under the binding bit.
int pega_funcao_fabricante(void** function, LIBSLOTS** registry, int slots, const char* alias,
                           const char* file, int slot, const char* name);
// Destroys the registry in *registry, when there is one, and clears the cell.
void destroi_tabela_funcoes(LIBSLOTS** registry);

// The two-character unit field of an item (3 bytes with the NUL): 2.
int formata_unidade(char* destination, const char* unit);

// The value of four BCD digits held in 16 bits (0x1234 is 1234); a nibble
// above 9 counts as its value.
int bcd4_para_binario(unsigned value);

// Two digit characters of the last reply at position packed into one BCD
// byte; 0 when position + 1 is not inside the reply.
int le_bcd2(int position);

// The fixed-width field writer: writes text as a field of width characters
// at *cursor, advances *cursor past it and ends the output with a NUL (not
// counted). Flag 1 fills with '0' instead of blanks; flag 2 aligns right
// (a longer text keeps its rightmost characters); when the text ends early
// the field is filled with flag 4, with group <= 0, or up to the next
// multiple of group. A null text gives width fill characters with flag 4,
// else nothing.
void poe_campo_formatado(char** cursor, const char* text, int flags, int width, int group);

// Appends the text to an item description, each character through
// ECFIF_ajusta_carac, while *count (advanced) is below kMaxDescricao; the
// buffer (kMaxDescricao + 1 bytes) ends with a NUL.
inline constexpr int kMaxDescricao = 233;
void acrescenta_texto_ajustado(char* buffer, const char* text, int* count);

// Copies at most n characters of the text (null: empty), each through
// ECFIF_ajusta_carac, and ends the copy (n + 1 bytes); returns its end (the
// NUL).
char* copia_ajustando_caracteres(char* destination, const char* text, int n);
// The filtered text of an authentication: at most limit characters through
// the driver's ECFIF_ajusta_carac; '!', '[' and ']' are dropped and the
// character after one is copied as it is. A null text gives 0 and writes
// nothing; otherwise out (limit + 1 bytes) is ended. The count copied.
int copia_texto_filtrado(char* out, const char* text, int limit);

// The consumer identification fields: each destination emptied, then its
// text left-aligned, cut and blank-padded to 20, 30 and 79 characters
// (destinations of 21, 31 and 80 bytes); 0, or 2 with nothing written when a
// destination is missing.
int formata_dados_consumidor(char* document, char* name, char* address, const char* document_text,
                             const char* name_text, const char* address_text);

// One row of a driver's bar-code type table (7 bytes): the type, the
// maximum length (32 bits, little-endian), shorter codes allowed, digits
// only.
#pragma pack(push, 1)
struct TipoCodigoBarras {
  uint8_t tipo;
  uint32_t maximo;
  uint8_t variavel;
  uint8_t so_digitos;
};
#pragma pack(pop)
static_assert(sizeof(TipoCodigoBarras) == 7);
// The row of the type in the driver's table of rows rows, copied to out: 1,
// or 0 when the type is not there (out untouched).
int busca_tipo_codigo_barras(TipoCodigoBarras* out, const TipoCodigoBarras* table, int rows,
                             int type);
// *out gets the setting when minimum <= setting <= maximum, else the
// default (also for a null setting).
void escolhe_valor_na_faixa(int* out, int default_value, int minimum, int maximum,
                            const int* setting);

// The BCD byte of n (0-99); a BCD byte plus or minus one, modulo 100 (00
// minus one is 99).
uint8_t binario_para_bcd(int n);
uint8_t incrementa_bcd(uint8_t b);
uint8_t decrementa_bcd(uint8_t b);
// Days of the month (1-12) of a two-digit year: February has 29 when the
// year is a multiple of 4.
int dias_do_mes_bcd(int month, int year);
// Moves a BCD clock record (day, month, year, hour, minute, second) n
// seconds forward or back, n at most an hour; n <= 0 changes nothing.
void soma_segundos_bcd(uint8_t* clock, int n);
void subtrai_segundos_bcd(uint8_t* clock, int n);

}  // namespace vorn::drv
