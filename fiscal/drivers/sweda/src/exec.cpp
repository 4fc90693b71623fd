// One command and its answer: the classification into a contract result,
// the printer's messages, the reply copy, the automatic X reading, the
// ECFSW_exec entries and the repeat.
#include <cstdio>

#include "driver.hpp"

namespace fpsw {

// Exactly 16 characters each; trailing blanks belong to the message.
const LinhaErro kTabelaErros[kLinhasErro] = {
    {"E-NAO PERMITIDO ", 1},        {"ENCERRAR O DIA! ", 16},       {"ENCERRAR O DIA !", 16},
    {"E-COMANDO       ", 1},        {"E-LIMITE VIAS   ", 1},        {"E-NAO ENCERRADA ", 1},
    {"E-LANC NEGATIVO ", 1},        {"E-COO NAO EXISTE", 1},        {"E-COO           ", 1},
    {"E-MODALIDADE    ", 1},        {"E-INDIC NAO FISC", 2},        {"E-CODIGO        ", 2},
    {"E-NAO ABERTA    ", 1},        {"E-N\x8EO ENCERRADA ", 1},     {"E-N\x8EO ABERTA    ", 1},
    {"E-VER PAPEL     ", 11},       {"E-PAP NAO RELAT ", 11},       {"ERRO-TOTAL: NAO ", 1},
    {"ERRO-COMANDO NAO", 24},       {"**OPERA\xC7\xC3O INDIS", 15}, {"**ERRO NA VERIFI", 1},
    {"**AUTENTICA\xC7\xC3O A", 22}, {"E-EFETUAR LEIT X", 47},       {"ERRO-EFETUAR LEI", 47},
    {"**LEITURA ABORTA", 0},        {"DIA ENCERRADO !!", 18},       {"DIA ENCERRADO!! ", 18},
    {"ERRO-OPERACAO NA", 1},        {"**MFD NAO CONECT", 14},       {"**MF ERRO ENDERE", 14},
    {"**ERRO-INTERVENC", 29},       {"**MF NAO CONECTA", 14},       {"**ESGOTADO O LIM", 1},
    {"ERRO-DEVE ENCERR", 1},        {"ERRO-CANC: NAO H", 1},        {"ERRO-BANCO NAO C", 22},
    {"**EQUIPAMENTO VI", 13},       {"E-QUANT         ", 1},        {"E-VALOR         ", 1},
    {"ERRO-VALOR INVAL", 2},        {"ERRO-CUPOM NAO T", 1},        {"ERRO-INDICADOR T", 2},
};

namespace {

// The message fills answer positions 5 to 20, counted as resp() counts, with the indicator at
// position 0.
constexpr int kMessageAt = 5;
constexpr int kMessageLen = 16;
constexpr int kUnmapped = 177;

// Indexed directly by operation number. registra_repeticao never fills slots 0 and 2, so
// ECFIF_repete answers those two by sending the prepared frame again.
Repeticao g_repeticoes[11] = {};

// Kinds that count as success without a look at the indicator. A kind of 0 also passes, and that
// is what resp() gives for an answer too short to have a second byte.
bool aceita(int kind) {
  static constexpr char kAccepted[] = "=>CDEFGILPTVbcdef";
  if (kind == 0) return true;
  for (const char* p = kAccepted; *p; ++p) {
    if (*p == kind) return true;
  }
  return false;
}

// Peripheral status: '-' 'P' AUT SLIP Stat.
int classifica_periferico() {
  // Position 4 is the last one read below, so a shorter answer is refused as malformed before its
  // bytes are judged.
  if (tam_resposta() < 5) return 38;
  const int aut = resp(2), slip = resp(3), stat = resp(4);
  auto trace = [&] { log(kLogData, "AUT=%c;SLIP=%c;Stat=%c.", aut, slip, stat); };
  // Stat decides first, and a case that breaks leaves the decision to AUT further down. With Stat
  // '0', AUT '1' and SLIP '5' neither pair matches, so the result is 12 from the second switch.
  switch (stat) {
    case '0':
      if (aut == '1' && slip == '1') {
        guarda_retornado();
        return 11;
      }
      if (aut == '5' && slip == '5') {
        log(kLogData, "(AUT=%c;SLIP=%c;Stat=%c)=>11.", aut, slip, stat);
        guarda_retornado();
        return 11;
      }
      break;
    // Unlike Stat '0', this one also takes the mixed pair AUT '1' with SLIP '5' as 11.
    case '1':
      if ((aut == '1' && slip == '1') || (aut == '5' && slip == '5') ||
          (aut == '1' && slip == '5')) {
        guarda_retornado();
        return 11;
      }
      break;
    case '2':
      return 37;
    case '5':
      return 11;
    case '6':
      trace();
      if (aut == '0' || slip == '0') {
        trace();
        return 22;
      }
      break;
    default:
      break;
  }
  trace();
  switch (aut) {
    case '1':
    case '6':
      return 12;
    case '2':
      return 37;
    case '5':
      return 22;
    // AUT '0' and unlisted values end here as success, so the answer has to be kept for the caller
    // just as classifica_resposta does for its own successes.
    default:
      guarda_retornado();
      return 0;
  }
}

}  // namespace

// Keeps the latest answer in the shared cell that callers read. An answer that is too long is cut
// and logged, not refused; one byte is held back for the NUL, and tam_retorno carries the length
// after the cut.
void guarda_retornado() {
  Cells& c = cells();
  int n = tam_resposta();
  if (n > kAnswerCell - 1) {
    log(kLogData, "retornado(%d)>%d", n, kAnswerCell - 1);
    n = kAnswerCell - 1;
  }
  if (n < 0) n = 0;
  std::memcpy(c.retornado, resposta().bytes + 1, static_cast<std::size_t>(n));
  c.retornado[n] = 0;
  c.tam_retorno = n;
}

// Needs 16 readable bytes and no terminator. ultima_falha becomes 177 before the search, so it
// holds that value even when a row matches. "E-VER PAPEL     " gives 11, while a text without a
// row gives ECFSW_R_BASE_MENSAGEM + 177. One row maps to 0, so a '-' answer can end as success,
// and in that case retornado is not refreshed.
int mapeia_erro(const char* text16) {
  cells().ultima_falha = kUnmapped;
  char text[kMessageLen + 1];
  std::memcpy(text, text16, kMessageLen);
  text[kMessageLen] = 0;
  for (const LinhaErro& row : kTabelaErros) {
    // All 17 bytes must agree, the closing NUL included, so a message cut short and filled with
    // NULs does not match a row padded with blanks.
    if (std::memcmp(row.texto, text, kMessageLen + 1) == 0) {
      log(kLogBoth, "{%s}=%d", text, row.resultado);
      return row.resultado;
    }
  }
  log(kLogData, "{%s}", text);
  return ECFSW_R_BASE_MENSAGEM + kUnmapped;
}

// The order of the tests matters. 'P' is also an accepted kind, so '-' with 'P' must be taken out
// first, and every other '-' must reach the message table before aceita can turn it into success.
int classifica_resposta() {
  const int indicator = resp(0);
  const int kind = resp(1);
  if (indicator == '-' && kind == 'P') return classifica_periferico();
  if (indicator == '-') {
    // Only this answer's bytes: past its end the message reads as NULs.
    char text[kMessageLen];
    for (int i = 0; i < kMessageLen; ++i) text[i] = static_cast<char>(resp(kMessageAt + i));
    return mapeia_erro(text);
  }
  if (aceita(kind)) {
    guarda_retornado();
    return 0;
  }
  // From here only a digit is a valid kind: a non-digit gives 38, a digit after '+' is success,
  // and a digit after another indicator gives 41.
  if (kind < '0' || kind > '9') {
    log(kLogData, "esperava digito, veio 0x%x.", kind);
    return 38;
  }
  if (indicator == '+') {
    guarda_retornado();
    return 0;
  }
  log(kLogData, "indicador irreconhecivel:0x%x.", indicator);
  return 41;
}

// Makes a single attempt. ultimo_comando is set before the frame is built, so it names this
// command even when monta_quadro refuses it; in that case nothing is sent and loga_resposta is
// skipped.
int executa_comando(int command, const char* data) {
  loga_comando(command, data);
  cells().ultimo_comando = command;
  int r = monta_quadro(command, data);
  if (r != 0) {
    log(kLogData, "prep=%d", r);
    return r;
  }
  r = envia_e_recebe();
  if (r != 0) log(kLogBoth, "tent.%d#%d[%d]", 1, r, cells().ultima_falha);
  loga_resposta(command, data, r);
  return r;
}

// Result 47 means the printer wants an X reading first: take one, then send the same command
// again. At most kMaxLxAutomaticas readings are taken, so the command goes out at most once more
// than that.
int executa_com_lx_automatica(int command, const char* data) {
  for (int lx = 0;; ++lx) {
    int r = executa_comando(command, data);
    // Command 1 gets no automatic reading. Its 47 turns into 11 here and so leaves the loop at the
    // next test.
    if (r == 47 && command == 1) {
      log(kLogData, "Cmd=%d:%d==>%d", command, 47, 11);
      r = 11;
    }
    if (r != 47) return r;
    // A printer that keeps asking would take X readings for ever.
    if (lx == kMaxLxAutomaticas) return 47;
    log(kLogData, "LX auto(cmd=%d)", command);
    const bool old = ECFSW_eh_versao_0_2() || ECFSW_eh_versao_0_3();
    // Goes straight to executa_comando, so a 47 from the reading itself is returned and does not
    // start another reading. Firmware 0.2 and 0.3 get command 13 without data.
    const int x = executa_comando(13, old ? nullptr : "N");
    if (x != 0) return x;
    ECFSW_dorme(10);
  }
}

// Accepts 1 and 3 to 10 and silently ignores other values, which also keeps the index inside the
// table. A later registration replaces the earlier one.
void registra_repeticao(int value, Repeticao op) {
  if (value == 1 || (value >= 3 && value <= 10)) g_repeticoes[value] = op;
}

namespace {

// The prepared frame again, inside one envelope bracket.
int reenvia_quadro() {
  // Without a prepared frame there is nothing to repeat. The frame is sent as it stands, and a 47
  // goes back to the caller with no automatic X reading.
  if (!tem_quadro()) return 44;
  ECFIF_envelope_inicia();
  const int r = envia_e_recebe();
  log(kLogBoth, "tent.%d#%d[%d]", 2, r, cells().ultima_falha);
  ECFIF_envelope_termina();
  return r;
}

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" {

FPSWEDA_API int VR_STDCALL ECFSW_exec_argum(int comando, const char* dados) {
  return guarded(37, [&] {
    // One envelope bracket spans the whole loop, including the X readings and the repeated sends
    // between them.
    ECFIF_envelope_inicia();
    const int r = executa_com_lx_automatica(comando, dados);
    ECFIF_envelope_termina();
    return r;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_exec_argum_(int comando, const char* dados)
    VR_ALIAS(ECFSW_exec_argum);

FPSWEDA_API int VR_STDCALL ECFSW_exec(int comando) { return ECFSW_exec_argum(comando, nullptr); }

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  return guarded(37, [] {
    const int op = cells().operacao;
    // A registered handler for the current operation takes precedence; an empty slot or a number
    // outside the table falls back to the last frame.
    if (op >= 0 && op <= 10) {
      if (const Repeticao f = g_repeticoes[op]) return f();
    }
    return reenvia_quadro();
  });
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

}  // extern "C"
