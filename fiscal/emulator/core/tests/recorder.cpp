/*
 * Implements the printer functions that the core calls, with no device behind them: an operation
 * is appended to one shared journal and its answer comes from one shared script. A test calls
 * reset() first, fills in script(), runs commands, then reads the journal through calls(), count()
 * or printed(). Plain capability queries answer from the script without leaving a journal entry.
 */
#include "recorder.hpp"

#include <cstring>

#include "fpemu/backend.hpp"

namespace rec {
namespace {
Script g_script;
std::vector<Call> g_calls;
int g_escala = 0;

// Copies up to a line end, the terminator or size - 1 characters, so a 128-byte field keeps at
// most 127. It writes no terminator itself: the destination must already be zeroed. A null text
// leaves it untouched.
void copy_cut(char* out, std::size_t size, const char* text) {
  if (!text) return;
  std::size_t n = 0;
  while (n < size - 1 && text[n] && text[n] != '\n') ++n;
  std::memcpy(out, text, n);
}

void record(Op op, const char* text = nullptr, int a = 0, int b = 0, bool expanded = false,
            const char* text2 = nullptr) {
  // The zero fill supplies the terminators that copy_cut leaves out.
  Call c{};
  c.op = op;
  copy_cut(c.text, sizeof c.text, text);
  copy_cut(c.text2, sizeof c.text2, text2);
  c.a = a;
  c.b = b;
  c.expanded = expanded;
  g_calls.push_back(c);
}
}  // namespace

Script& script() { return g_script; }
std::vector<Call>& calls() { return g_calls; }

void reset() {
  // This also drops queued line answers, stored cheques and the command hook, so a test sets them
  // again after each reset.
  g_script = Script{};
  g_calls.clear();
  g_calls.reserve(8192);
  g_escala = 0;
}

int count(Op op) {
  int n = 0;
  for (const auto& c : g_calls) n += c.op == op;
  return n;
}

std::vector<std::string> printed() {
  std::vector<std::string> out;
  for (const auto& c : g_calls)
    if (c.op == Op::kImprimeLinha) out.push_back((c.expanded ? "!" : "") + std::string(c.text));
  return out;
}

int escala_calls() { return g_escala; }

}  // namespace rec

using rec::Op;
using rec::record;

void impressora_inicia() { record(Op::kInicia); }
int16_t impressora_imprime_linha(const char* text, int expanded) {
  record(Op::kImprimeLinha, text, 0, 0, expanded != 0);
  auto& s = rec::script();
  // Queued answers go first, one per print; with 1 and 2 queued and line_answer 0, successive
  // prints answer 1, 2, 0, 0.
  if (!s.line_answers.empty()) {
    const int16_t r = s.line_answers.front();
    s.line_answers.pop_front();
    return r;
  }
  return s.line_answer;
}
int16_t impressora_le_papel() {
  record(Op::kLePapel);
  return rec::script().paper;
}
uint8_t impressora_le_sensores() {
  record(Op::kLeSensores);
  return rec::script().sensors;
}
void impressora_abre_gaveta() { record(Op::kAbreGaveta); }
int impressora_avanca_corta(int16_t lines) {
  record(Op::kAvancaCorta, nullptr, lines);
  return 0;
}
void impressora_escala() {
  // Counted even when not journalled, so escala_calls() works while a delay loop leaves the
  // journal short.
  ++rec::g_escala;
  if (rec::script().record_escala) record(Op::kEscala);
}
int impressora_tratou_argumento(const char* token) {
  record(Op::kTratouArgumento, token);
  return rec::script().token_answer;
}
int impressora_colunas() { return rec::script().columns; }
int impressora_codigo() { return rec::script().code; }
int impressora_recursos() { return rec::script().resources; }
uint8_t impressora_linhas_corte() { return rec::script().cut_lines; }
int impressora_tem_guilhotina() { return rec::script().cutter; }
int impressora_tem_cmc7() { return rec::script().cmc7; }
int impressora_tem_cheque() { return rec::script().cheque; }
void impressora_le_modelo(char* out, int length) {
  record(Op::kLeModelo, nullptr, length);
  if (length <= 0) return;
  const std::string& m = rec::script().model;
  // The length includes the terminator: with length 5, an 8-character model gives 4 characters and
  // a zero at out[4].
  std::size_t n = m.size() < static_cast<std::size_t>(length - 1) ? m.size() : length - 1;
  std::memcpy(out, m.data(), n);
  out[n] = '\0';
}
int impressora_prepara_autenticacao(int a, int, int, int flag) {
  record(Op::kPreparaAutenticacao, nullptr, a, flag);
  // The width and line count go back through these globals; the return value carries neither.
  colunas_autenticacao = rec::script().auth_columns;
  linhas_autenticacao = flag ? 13 : 1;
  return 0;
}
int16_t impressora_autentica(const char* text) {
  record(Op::kAutentica, text);
  return rec::script().auth_answer;
}
int impressora_le_cmc7(char* out) {
  record(Op::kLeCmc7);
  // Writes as much as it was given (up to 1000 bytes), as a careless
  // library might: the core's buffer has room and takes 256 characters.
  const std::string& t = rec::script().cmc7_text;
  std::size_t n = t.size() < 1000 ? t.size() : 1000;
  std::memcpy(out, t.data(), n);
  out[n] = '\0';
  return 0;
}
int impressora_imprime_cheque(const char* t1, const char* t2, const char* t3, const char* t4,
                              const char* t5, const char* t6) {
  record(Op::kImprimeCheque, t1);
  // The journal holds only a cut first field, so the six whole texts are kept here. None may be
  // null, since each becomes a std::string.
  rec::script().cheques.push_back({t1, t2, t3, t4, t5, t6});
  return rec::script().cheque_answer;
}
int impressora_limite_barras(int type) {
  record(Op::kLimiteBarras, nullptr, type);
  return rec::script().bar_limit;
}
int impressora_imprime_barras(int type, const char* text) {
  record(Op::kImprimeBarras, text, type);
  return rec::script().barcode_answer;
}
int impressora_imprime_qrcode(const char* data) {
  record(Op::kImprimeQrcode, data);
  return rec::script().qrcode_answer;
}
int impressora_imprime_qrcode_texto(const char* data, const char* text) {
  // A null text and an empty one look alike in the journal, so a is 1 for null data.
  record(Op::kImprimeQrcodeTexto, data, data == nullptr, 0, false, text);
  return rec::script().qrcode_text_answer;
}
int impressora_imprime_logotipo() {
  record(Op::kImprimeLogotipo);
  return rec::script().logo_answer;
}
int impressora_extrato_sat(int code, const char* text) {
  record(Op::kExtratoSat, text, code);
  return rec::script().sat_answer;
}

namespace {
int before_command(int code) {
  const auto hook = rec::script().before_command;
  return hook ? hook(code) : 0;
}
}  // namespace

namespace fpemu {
// The table is constant, so it holds a forwarding function that looks up the script's hook at each
// call.
const Build build = {nullptr, before_command, nullptr, nullptr};
}
