// A printer back-end for the core's tests: every operation is recorded and
// answered from a script.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace rec {

enum class Op {
  kInicia,
  kImprimeLinha,
  kLePapel,
  kLeSensores,
  kAbreGaveta,
  kAvancaCorta,
  kEscala,
  kTratouArgumento,
  kColunas,
  kCodigo,
  kRecursos,
  kLinhasCorte,
  kTemGuilhotina,
  kTemCmc7,
  kTemCheque,
  kLeModelo,
  kPreparaAutenticacao,
  kAutentica,
  kLeCmc7,
  kImprimeCheque,
  kLimiteBarras,
  kImprimeBarras,
  kImprimeQrcode,
  kImprimeQrcodeTexto,
  kImprimeLogotipo,
  kExtratoSat,
};

struct Call {
  Op op;
  char text[128];   // the first text argument, cut
  char text2[128];  // the second one (the QR code's label)
  int a;
  int b;
  bool expanded;
};

struct Script {
  int columns = 48;
  int16_t paper = 0;
  uint8_t sensors = 0x7C;
  int code = 92;
  int resources = 0;
  uint8_t cut_lines = 1;
  int cutter = 0;
  int cmc7 = 0;
  int cheque = 0;
  std::string model;
  std::string cmc7_text;
  int bar_limit = 22;
  int16_t line_answer = 0;           // when no scripted answer is left
  std::deque<int16_t> line_answers;  // answers of the next print calls
  int16_t auth_columns = 48;
  int barcode_answer = 1;
  int qrcode_answer = 1;
  int qrcode_text_answer = 0;
  int logo_answer = 0;
  int sat_answer = 0;
  int16_t auth_answer = 0;
  int cheque_answer = 0;
  // The six fields of each cheque printed, in order.
  std::vector<std::vector<std::string>> cheques;
  int token_answer = 0;
  bool record_escala = false;  // the delay loop calls it once a round
  // Run as the build's check before every command (null: none).
  int (*before_command)(int code) = nullptr;
};

Script& script();
std::vector<Call>& calls();
// A fresh script and an empty journal (with room for many calls, so that
// recording allocates nothing).
void reset();
int count(Op op);
// The texts of the printed lines, in order; expanded ones marked "!".
std::vector<std::string> printed();
int escala_calls();

}  // namespace rec
