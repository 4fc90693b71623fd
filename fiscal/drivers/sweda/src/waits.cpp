// Waits after slow commands (status polling with the caller's answer kept),
// the sequence counter and the resend it guards.
#include "driver.hpp"

namespace fpsw {

namespace {

constexpr int kStatus = 23;
constexpr int kFiscalStatus = 28;
// Answers this long skip every wait in ECFSW_trata_espera, so exactly 300 characters already
// counts as long.
constexpr int kLongAnswer = 300;
constexpr int kSeqTries = 10;

// Polling overwrites the shared answer cells, so the caller's text, length and time-out are kept
// here and put back afterwards.
struct SavedAnswer {
  unsigned char text[kAnswerCell];
  int length;
  int32_t timeout;
};

// The result is constantly true so that the call can sit in a loop condition: it logs each attempt
// after the limit check and before the command goes out.
bool tentou(int kind, int n, int limit) {
  log(kLogBoth, "exec_espera%d():%d/%d", kind, n, limit);
  return true;
}

bool marca_fechada(int pos) {
  const int c = resp(pos);
  return c == 'C' || c == 'E';
}

// Runs the polling for kinds 1 to 8 and reports no outcome: a loop that uses up its attempts ends
// just like one that saw its condition met.
void espera_por(int kind) {
  const int mark_at = firmware_0_2_ou_0_3() ? 5 : 8;
  switch (kind) {
    case 1:
      ECFSW_exec(kStatus);
      break;
    case 2:
      ECFSW_exec(kFiscalStatus);
      break;
    case 3:
      for (int i = 1; i <= 10 && tentou(kind, i, 10); ++i) {
        if (ECFSW_exec(kStatus) == 0) break;
      }
      break;
    case 4:
      for (int i = 1; i <= 50 && tentou(kind, i, 50); ++i) {
        if (ECFSW_exec(kFiscalStatus) == 0) break;
      }
      break;
    // Any failure or an unclosed mark costs a 2 s pause, so 50 open answers take at least 100 s.
    case 5:
      for (int i = 1; i <= 50 && tentou(kind, i, 50); ++i) {
        if (ECFSW_exec(kFiscalStatus) == 0 && marca_fechada(mark_at)) break;
        ECFSW_dorme(2);
      }
      break;
    // Retries follow at once here; the single second of pause comes after the closed mark is seen.
    case 6:
      for (int i = 1; i <= 10 && tentou(kind, i, 10); ++i) {
        if (ECFSW_exec(kFiscalStatus) == 0 && tam_resposta() >= mark_at && marca_fechada(mark_at)) {
          ECFSW_dorme(1);
          break;
        }
      }
      break;
    // No early exit: ten rounds of both commands are sent whatever they answer.
    case 7:
      for (int i = 1; i <= 10 && tentou(kind, i, 10); ++i) {
        ECFSW_exec(kStatus);
        ECFSW_exec(kFiscalStatus);
      }
      break;
    case 8:
      for (int i = 1; i <= 50 && tentou(kind, i, 50); ++i) {
        // A failed command goes straight to the next attempt; the 1 s pause is for answers that
        // arrived without '+'.
        if (ECFSW_exec(kStatus) != 0) continue;
        if (resp(0) == '+') break;
        ECFSW_dorme(1);
      }
      break;
    default:
      break;
  }
}

// On failure the returned 0 is no counter value, so callers must look at the result first.
int32_t pega_seq_ou(int* result) {
  int32_t s = 0;
  *result = ECFSW_protoc_pega_seq(&s);
  return s;
}

}  // namespace

}  // namespace fpsw

using namespace fpsw;

extern "C" {

FPSWEDA_API void VR_STDCALL ECFSW_trata_espera(int espera) {
  vorn::plat::guarded_void([&] {
    // Bit 7 is dropped, so 0x84 waits as kind 4.
    const int kind = espera & 0x7F;
    if (kind == 0 || kind > 8) return;
    Cells& c = cells();
    if (c.tam_retorno >= kLongAnswer) return;
    SavedAnswer saved;
    std::memcpy(saved.text, c.retornado, sizeof saved.text);
    saved.length = c.tam_retorno;
    saved.timeout = c.timeout;
    // The shorter time-out bounds the loops: ten silent attempts of kind 3 take about 30 s.
    c.timeout = (kind == 1 || kind == 2 || kind == 6 || kind == 7) ? 30 : 3;
    espera_por(kind);
    std::memcpy(c.retornado, saved.text, sizeof saved.text);
    c.tam_retorno = saved.length;
    c.timeout = saved.timeout;
  });
}

// Precondition: four readable digits, as none is checked. "0427" gives 0 + 400 + 20 + 7 = 427.
FPSWEDA_API int VR_STDCALL ECFSW_extrai_seq(const char* digitos) {
  if (!digitos) return 0;
  return (digitos[0] - '0') * 1000 + (digitos[1] - '0') * 100 + (digitos[2] - '0') * 10 +
         (digitos[3] - '0');
}

// The output is written on success alone. Failed commands and short answers share the same ten
// attempts.
FPSWEDA_API int VR_STDCALL ECFSW_protoc_pega_seq(int32_t* sequencia) {
  return guarded(37, [&] {
    if (!sequencia) return 2;
    int last = 0;
    for (int i = 1; i <= kSeqTries; ++i) {
      last = ECFSW_exec(kStatus);
      if (last != 0) continue;
      // The four digits start at offset 7, so 7 + 4 = 11 characters are needed.
      if (cells().tam_retorno < 11) {
        log(kLogData, "pega_seq():poucos bytes[%d/%d]", i, kSeqTries);
        continue;
      }
      const char* r = reinterpret_cast<const char*>(cells().retornado);
      *sequencia = ECFSW_extrai_seq(r + 7);
      log(kLogData, "pega_seq()=%d[%d/%d]", *sequencia, i, kSeqTries);
      return 0;
    }
    log(kLogData, "pega_seq():falha %d[%d/%d]", last, kSeqTries + 1, kSeqTries);
    // A zero here means the last answer came but was too short.
    return last != 0 ? last : ECFSW_R_FORMA_RESPOSTA;
  });
}

// Result 37 leaves open whether the command ran, so the counter read before it is compared with
// the one after it. Repeating is allowed only while the counter stands still.
FPSWEDA_API int VR_STDCALL ECFSW_exec_validando(int comando, const char* dados, int espera,
                                                int repete) {
  return guarded(37, [&] {
    int r = 0;
    const int32_t s0 = pega_seq_ou(&r);
    if (r != 0) return r;
    const int attempts = repete ? 4 : 1;
    for (int i = 0; i < attempts; ++i) {
      r = ECFSW_exec_argum(comando, dados);
      if (r != 37) {
        ECFSW_trata_espera(espera);
        return r;
      }
      const int32_t s1 = pega_seq_ou(&r);
      if (r != 0) return 37;
      if (s1 == s0) continue;  // never reached the printer
      // The counter has four digits, so 9999 is followed by 0.
      if (s1 == (s0 + 1) % 10000) {
        // It ran; the answer cell holds command 23's, not the caller's.
        cells().tam_retorno = 0;
        cells().retornado[0] = 0;
        return 0;
      }
      return 37;
    }
    return 37;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_exec_repetindo(int comando, const char* dados, int espera) {
  return ECFSW_exec_validando(comando, dados, espera, 1);
}

FPSWEDA_API int VR_STDCALL ECFSW_exec_espera2(int comando, const char* dados, int espera,
                                              int segundos) {
  return guarded(37, [&] {
    // Bit 7 asks for a kind 5 wait before the command as well; the low bits still choose the wait
    // after it.
    if (espera & 0x80) {
      espera &= 0x7F;
      ECFSW_trata_espera(5);
    }
    const int r = ECFSW_exec_argum(comando, dados);
    if (r != 0) return r;
    if (segundos > 0) ECFSW_dorme(segundos);
    ECFSW_trata_espera(espera);
    return 0;
  });
}

FPSWEDA_API int VR_STDCALL ECFSW_exec_espera1(int comando, const char* dados, int espera) {
  return ECFSW_exec_espera2(comando, dados, espera, 0);
}

FPSWEDA_API int VR_STDCALL ECFSW_exec_espera(int comando, const char* dados) {
  return ECFSW_exec_espera1(comando, dados, cells().deve_esperar);
}

FPSWEDA_API int VR_STDCALL ECFSW_exec_retardo_espera(int comando, const char* dados, int segundos) {
  return ECFSW_exec_espera2(comando, dados, cells().deve_esperar, segundos);
}

}  // extern "C"
