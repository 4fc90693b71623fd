// The slip station: authentication, endorsement, cheques and the CMC-7
// reader, with the waits for the operator (warnings 1 while a document is
// awaited, 2 while it is handled or must be removed).
#include <cstdio>
#include <cstring>
#include <string>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "slip.hpp"
#include "vorn/numwords.h"

namespace fpep {

namespace {

// Drives the printer's slip station with numbered commands, and polls two status bytes while the
// operator is asked to insert or remove a document. Authentication and endorsement clear the
// station first and release it with a cancel at the end; autenticacao chooses between them by
// printer model. A cheque goes out in a fixed order: currency words, two sets of layout positions,
// then the cheque data. Status and replies come back through the shared cells(), so a reply has to
// be used before the next command runs. Exported calls that reach the printer go through
// guarded().
constexpr const char* kBankFile = "EPSBANCO.CFG";
constexpr const char* kDefaultLayout = "0001220584078609861089124147635319";

// One status poll; a failed one shows "Erro Impressora" for 5 s.
bool poll(unsigned* b0, unsigned* b1) {
  // On failure *b0 and *b1 keep their old values, so callers must test the result before reading
  // the bits. The failure path itself takes 5 s, on top of the caller's own pause.
  const int r = consulta_status();
  const Cells& c = cells();
  if (r != 0 || !c.buffer || c.used < 2) {
    ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, "Erro Impressora");
    vorn::drv::retardo(5);
    return false;
  }
  *b0 = c.buffer[0];
  *b1 = c.buffer[1];
  return true;
}

// Until the printer is free: no document in the station, no cheque.
void aguarda_impressora_pronta() {
  // The loop has no limit: it ends only on a good poll with the low three bits of b0 and bits 0x60
  // of b1 clear. A failed poll counts as not ready.
  for (;;) {
    unsigned b0 = 0, b1 = 0;
    if (poll(&b0, &b1) && (b0 & 0x07) == 0 && (b1 & 0x60) == 0) break;
    ECFIF_avisa_motivo(ECFIF_AVISO_RETIRE);
    vorn::drv::retardo(1);
  }
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
}

// Gives up after about n seconds: 1, and the caller's result counts as 0.
int aguarda_insercao_papel(int n, int* result) {
  ECFIF_avisa_motivo(ECFIF_AVISO_INSIRA);
  // One poll is made per 2 s, and at least one is made for a small n. With n = 15 that is 7 polls
  // over about 14 s, followed by a last check after the final pause.
  const int polls = (n > 2 ? n : 2) / 2;
  unsigned b0 = 0, b1 = 0;
  for (int k = 0; k < polls; ++k) {
    // Bit 0x80 of the second byte stays set while the paper is missing; the other insertion waits
    // read it the same way.
    if (poll(&b0, &b1) && (b1 & 0x80) == 0) {
      ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
      return 0;
    }
    vorn::drv::retardo(2);
  }
  const bool inserted = poll(&b0, &b1) && (b1 & 0x80) == 0;
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
  if (inserted) return 0;
  log(kLogData, "aguarda_insercao_papel()=%d, tratado como OK.", *result);
  *result = 0;
  return 1;
}

void aguarda_endosso() {
  ECFIF_avisa_motivo(ECFIF_AVISO_INSIRA);
  for (;;) {
    unsigned b0 = 0, b1 = 0;
    // A failed poll ends this wait just as an inserted document does, and endosso then goes on to
    // send the text.
    if (!poll(&b0, &b1) || (b1 & 0x80) == 0) break;
    vorn::drv::retardo(1);
  }
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
}

// Waits in two phases: bit 0x80 of b1 must clear when the cheque goes in, then bit 0x02 of b0 must
// clear before the notice is removed. A failed poll ends only the phase it happens in.
void aguarda_cheque() {
  unsigned b0 = 0, b1 = 0;
  ECFIF_avisa_motivo(ECFIF_AVISO_INSIRA);
  while (poll(&b0, &b1) && (b1 & 0x80) != 0) vorn::drv::retardo(2);
  ECFIF_avisa_motivo(ECFIF_AVISO_RETIRE);
  while (poll(&b0, &b1) && (b0 & 0x02) != 0) vorn::drv::retardo(2);
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
}

int cancela() { return FPEPSON_exec_argum(0xEE12, 0); }

void expulsa_e_libera() {
  // The pause follows only an accepted cancel, but the wait for a free printer is made in both
  // cases.
  if (cancela() == 0) vorn::drv::retardo(2);
  aguarda_impressora_pronta();
}

int limpa_estacao() {
  int r = consulta_status();
  if (r != 0) return r;
  // Acts only if the station is still waiting for paper (0x80 set). The cancel must succeed before
  // the unlimited wait begins; otherwise its error is returned at once.
  if (cells().used >= 2 && (cells().buffer[1] & 0x80) != 0) {
    if ((r = cancela()) != 0) return r;
    vorn::drv::retardo(2);
    aguarda_impressora_pronta();
  }
  return 0;
}

void aviso_falha_impressora() {
  ECFIF_avisa_txt_motivo(ECFIF_AVISO_TEXTO, "ImpressoraFalhou");
  vorn::drv::retardo(5);
  ECFIF_avisa_motivo(ECFIF_AVISO_LIMPA);
}

// The field of an authentication or endorsement (out: width + 1 bytes),
// with the ECF number and COO first when asked. The text is cut so the
// field never passes its width.
int texto_autenticacao(char* out, const char* text, int width, bool prefix) {
  if (!text) text = "";
  // The markers are dropped in a fixed order, ']' here and '!' after the prefix: "]!PAGO" loses
  // both, while "!]PAGO" loses only the '!'.
  if (*text == ']') ++text;
  int n = 0;
  if (prefix) {
    // Two bytes are printed as four hex digits and the leading zeros removed, always leaving one
    // digit: 00 07 gives "0007" and then "7".
    const unsigned char* ecf = ECFIF_aponta_cfg()->num_ecf;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02X%02X", ecf[0], ecf[1]);
    const char* d = digits;
    while (*d == '0' && d[1]) ++d;
    n = std::snprintf(out, static_cast<std::size_t>(width) + 1, "%s", d);
    // The COO is the first six characters of the counters record, so "000123" adds "/123". If the
    // record can't be read, the prefix is the ECF number alone. This part is written without a
    // width check: the prefix takes up to 12 characters, so width must be at least that when it is
    // asked for.
    unsigned char counters[74];
    if (le_bloco_contadores(counters) == 0) {
      int skip = 0;
      while (skip < 5 && counters[skip] == '0') ++skip;
      out[n++] = '/';
      for (int k = skip; k < 6; ++k) out[n++] = static_cast<char>(counters[k]);
    }
    out[n++] = ' ';
  }
  if (*text == '!') ++text;
  // Text is cut at width and short text is padded with spaces, so the returned length equals
  // width. ECF 7, COO 123 and "!PAGO" give "7/123 PAGO" plus padding.
  for (; n < width && *text; ++text)
    out[n++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*text)));
  while (n < width) out[n++] = ' ';
  out[n] = 0;
  return n;
}

int autenticacao_epson(const char* text, int extension) {
  log(kLogTrace, "autenticacao()");
  int r = limpa_estacao();
  if (r != 0) return r;
  if (inicia_comando(0xEE11, extension) != 0) return 2;
  char a[21], b[51];
  // The same text is sent twice, as a 20 and a 50 character field; each buffer has one more byte
  // for the terminator.
  texto_autenticacao(a, text, 20, false);
  texto_autenticacao(b, text, 50, false);
  if (AddF(a, 20) != 0 || AddF(b, 50) != 0) {
    expulsa_e_libera();
    return 2;
  }
  r = FPEPSON_exec(0xEE11);
  if (r == 0) {
    // Paper that never arrives is not an error: after about 14 s the command is cancelled and the
    // result is 0.
    if (aguarda_insercao_papel(15, &r) == 1) {
      expulsa_e_libera();
      return 0;
    }
  } else {
    aviso_falha_impressora();
  }
  expulsa_e_libera();
  return r;
}

bool newer_endorsement() {
  const int m = driver_cells().modelo_ecf;
  return m == 5 || m == 7 || (m == 4 && versao_sup_120() == 1);
}

int endosso(const char* text) {
  log(kLogTrace, "endosso()");
  int r = limpa_estacao();
  if (r != 0) return r;
  // The orientation sets both positions and, for the newer command, its extension: 600, 480 and 0
  // when vertical, 120, 20 and 1 otherwise. The older 0xEE08 takes no positions.
  const bool vertical = settings().autent_vertical != 0;
  const int p1 = vertical ? 600 : 120, p2 = vertical ? 480 : 20;
  const int m = driver_cells().modelo_ecf;
  if (newer_endorsement()) {
    if (inicia_comando(0xEE01, vertical ? 0 : 1) != 0 || adiciona_campo_3dig(p1) != 0 ||
        adiciona_campo_3dig(p2) != 0) {
      expulsa_e_libera();
      return 2;
    }
    r = FPEPSON_exec(0xEE01);
  } else {
    r = FPEPSON_exec_argum(0xEE08, 0);
  }
  if (r == 0) {
    aguarda_endosso();
    char line[60];
    // The line is built complete before 0xEE02 is begun, as its prefix needs the counters record.
    // At width 59 it fills the 60-byte buffer with its terminator.
    const int n = texto_autenticacao(line, text, 59, true);
    if (inicia_comando(0xEE02, 0) != 0 || AddF(line, n) != 0) {
      expulsa_e_libera();
      return 2;
    }
    r = FPEPSON_exec(0xEE02);
    if (r == 0) {
      // The closing step depends on the model: the result of 0xEE06 becomes the result of the
      // endorsement, that of 0xEE12 is ignored, and model 4 without the newer command gets
      // neither.
      if (newer_endorsement()) {
        r = FPEPSON_exec_argum(0xEE06, 0);
      } else if (m != 4) {
        FPEPSON_exec_argum(0xEE12, 0);
      }
    }
  }
  if (r != 0) aviso_falha_impressora();
  expulsa_e_libera();
  return r;
}

int autenticacao(const char* text) {
  log(kLogTrace, "autenticacao(%s)...", vorn::drv::or_null(text));
  const int m = driver_cells().modelo_ecf;
  int r = 0;
  if (m == 0 || m > 9) {
    r = 61;
  } else if (m == 3) {
    // Model 3 tries printing over the document first and falls back to an endorsement, which
    // clears the station again before it starts.
    if (autenticacao_epson(text, 0) != 0) r = endosso(text);
  } else if (m == 4) {
    r = endosso(text);
  } else if (m == 5 || m == 7) {
    if (settings().autent_por_cima) {
      // The second attempt repeats the authentication with extension 1, and its result replaces
      // the first.
      if ((r = autenticacao_epson(text, 0)) != 0) r = autenticacao_epson(text, 1);
    } else {
      r = endosso(text);
    }
  }
  log(kLogTrace, "autenticacao()=%d", r);
  // Only 61, given for a model of 0 or above 9, survives; other failures become 0. Models 1, 2, 6,
  // 8 and 9 match no branch and give 0 with nothing printed.
  if (r != 0 && r != 61) {
    log(kLogTrace, "autenticacao()=%d, tratado como OK.", r);
    r = 0;
  }
  return r;
}

// A currency word without its blanks, at most 20 characters.
int campo_moeda(const char* word) {
  // Only outer blanks go, inner ones stay. A null or blank word still adds a field, of length 0,
  // so the number of fields doesn't change.
  char out[21];
  int n = 0;
  if (word) {
    const char* b = word;
    while (*b == ' ') ++b;
    const char* e = b + std::strlen(b);
    while (e > b && e[-1] == ' ') --e;
    for (; b < e && n < 20; ++b)
      out[n++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*b)));
  }
  return AddF(out, n);
}

// h and v of a two-digit layout number, as 3 digits.
int h_of(int n) { return static_cast<int>(static_cast<int64_t>(n) * 93413 / 10000 % 1000); }
// Scales with integer arithmetic and keeps the last three digits: h_of(22) is 205 and v_of(5) is
// 126. From 40 up v_of passes 999, so 40 gives 1013 and then 13.
int v_of(int n) { return static_cast<int>(static_cast<int64_t>(n) * 253493 / 10000 % 1000); }

}  // namespace

// The bank's layout (34 digits) by the key of its text: 0, or 2 when the
// layout line is not 34 digits.
int layout_do_banco(const char* bank, int* digits_out) {
  char key[5] = "0000";
  const std::size_t len = bank ? std::strlen(bank) : 0;
  // The key is the last four characters of a longer text, or a shorter one filled with zeros on
  // the left: "341" becomes "0341", and null gives "0000".
  if (len >= 5) {
    std::memcpy(key, bank + len - 4, 4);
  } else {
    std::memcpy(key + 4 - len, bank, len);
  }
  char layout[50];
  if (vorn::drv::le_layout_banco(kBankFile, layout, sizeof layout, key) != 1)
    std::strcpy(layout, kDefaultLayout);
  if (std::strlen(layout) < 34) return 2;
  // Only the first 34 characters are checked and copied, so a longer line passes. digits_out needs
  // room for 34 values and may be partly filled when 2 is returned.
  for (int k = 0; k < 34; ++k) {
    if (layout[k] < '0' || layout[k] > '9') return 2;
    digits_out[k] = layout[k] - '0';
  }
  return 0;
}

namespace {

int imprime_cheque(const char* payee, const char* city, const char* date, const char* bank,
                   const char* amount, const char* extra1, const char* extra2) {
  // The amount goes out last in 13 digits: a longer one is refused before
  // the printer is asked anything.
  if (!date || std::strlen(date) < 6 || !bank || !amount || std::strlen(amount) > 13) return 2;
  int r = ECFIF_pega_configuracao();
  if (r != 0) return r;
  const ECFIF_cfg* cfg = ECFIF_aponta_cfg();
  if ((cfg->descritor.recursos_doc & ECFIF_DESC_CHEQUE) == 0) return 61;
  if ((r = consulta_status()) != 0) return r;
  if (cells().used >= 2 && (cells().buffer[1] & 0x80) != 0) {
    if ((r = cancela()) != 0) return r;
  }
  if (inicia_comando(0xEE20, 0) != 0 || campo_moeda(NUMWORDS_aponta_txt_moeda_sing()) != 0 ||
      campo_moeda(NUMWORDS_aponta_txt_moeda_plur()) != 0)
    return 2;
  if ((r = FPEPSON_exec(0xEE20)) != 0) return r;
  int d[34];
  if (layout_do_banco(bank, d) != 0) return 2;
  auto pair = [&](int k) { return d[k] * 10 + d[k + 1]; };
  if (inicia_comando(0xEE18, 0) != 0 || AddF("01", 2) != 0) return 2;
  // Pairs alternate between h and v, h where k is a multiple of 4. With the default layout the six
  // fields are 205, 126, 784, 177, 803 and 228. Digits 0 to 3 are not used here.
  for (int k = 4; k <= 14; k += 2) {
    if (adiciona_campo_3dig(k % 4 == 0 ? h_of(pair(k)) : v_of(pair(k))) != 0) return 2;
  }
  if ((r = FPEPSON_exec(0xEE18)) != 0) return r;
  if (inicia_comando(0xEE1A, driver_cells().chequeprint_centavos) != 0 || AddF("01", 2) != 0)
    return 2;
  for (int k = 16; k <= 22; k += 2) {
    if (adiciona_campo_3dig(k % 4 == 0 ? h_of(pair(k)) : v_of(pair(k))) != 0) return 2;
  }
  // These three pairs go out unscaled as two digits; the default layout gives 41, 47 and 63.
  for (int k = 24; k <= 28; k += 2) {
    if (adiciona_campo_2dig(pair(k)) != 0) return 2;
  }
  if (adiciona_campo_3dig(h_of(pair(30))) != 0 || adiciona_campo_3dig(v_of(pair(32))) != 0)
    return 2;
  if ((r = FPEPSON_exec(0xEE1A)) != 0) return r;

  if (inicia_comando(0xEE10, 0) != 0 || adiciona_campo_2dig(1) != 0) return 2;
  char field[64];
  {
    // The amount is right-aligned over zeros: "12345" becomes "0000000012345". The length check at
    // the top keeps 13 - n from going below zero.
    const std::size_t n = std::strlen(amount);
    std::memset(field, '0', 13);
    std::memcpy(field + 13 - n, amount, n);
    if (AddF(field, 13) != 0) return 2;
  }
  {
    int n = 0;
    for (const char* p = payee; p && *p && n < 40; ++p)
      field[n++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*p)));
    while (n < 40) field[n++] = ' ';
    if (AddF(field, 40) != 0) return 2;
  }
  {
    std::memset(field, ' ', 30);
    const std::size_t n = city ? std::strlen(city) : 0;
    // A city of 30 characters or more is cut. A shorter one is right-aligned with '_' in the first
    // position, which even 29 characters leave untouched.
    if (n >= 30) {
      std::memcpy(field, city, 30);
    } else if (n > 0) {
      field[0] = '_';
      std::memcpy(field + 30 - n, city, n);
    }
    if (AddF(field, 30) != 0) return 2;
  }
  char work[64];
  if (adiciona_campo_texto(work, extra1, 40, 0) != 0 || adiciona_campo_texto(work, extra2, 40, 0))
    return 2;
  {
    std::memcpy(field, date, 4);
    // Only an eight-character date keeps its own century; otherwise "20" goes before the fifth and
    // sixth characters, so "150324" becomes "15032024".
    if (std::strlen(date) == 8) {
      std::memcpy(field + 4, date + 4, 4);
    } else {
      field[4] = '2';
      field[5] = '0';
      std::memcpy(field + 6, date + 4, 2);
    }
    if (AddF(field, 8) != 0) return 2;
  }
  if ((r = FPEPSON_exec(0xEE10)) != 0) {
    cancela();
    return r;
  }
  aguarda_cheque();
  Cells& c = cells();
  // Leaves a three-byte reply for the caller: whether each extra text was given, then a zero.
  c.returned[0] = extra1 ? 1 : 0;
  c.returned[1] = extra2 ? 1 : 0;
  c.returned[2] = 0;
  c.returned_length = 3;
  return 0;
}

int imprime_verso(const char* text1, const char* text2) {
  int r = ECFIF_pega_configuracao();
  if (r != 0) return r;
  if ((ECFIF_aponta_cfg()->descritor.recursos_doc & ECFIF_DESC_VERSO) == 0) return 61;
  char joined[81];
  int n = 0;
  // The texts are joined with no separator and cut at 80. endosso then fits them into 59
  // characters including its prefix, so a prefix of "7/123 " leaves room for 53.
  for (const char* t : {text1, text2}) {
    for (const char* p = t; p && *p && n < 80; ++p)
      joined[n++] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(*p)));
  }
  joined[n] = 0;
  endosso(joined);
  return 0;
}

int le_cmc7(char* buffer, int size) {
  if (!buffer) return 2;
  int r = ECFIF_pega_configuracao();
  if (r != 0) return r;
  if (ECFIF_aponta_cfg()->descritor.tem_cmc7 == 0) return 69;
  if (inicia_comando(0x0721, 0) != 0 || AddF("1", 1) != 0 || AddF("N", 1) != 0 || AddF("S", 1) != 0)
    return 2;
  if ((r = FPEPSON_exec(0x0721)) != 0) return r;
  if ((r = FPEPSON_exec_argum(0x0724, 0)) != 0) return r;
  const Cells& c = cells();
  const unsigned char* data = c.buffer + 6;
  const int length = c.used - 6;
  int read = 12;
  // The first data byte is a status: bit 0x01 must be set with 0x08 and 0x20 clear, or the result
  // stays 12. The size test counts blanks that are dropped later and leaves room for the
  // terminator.
  if (length >= 1 && (data[0] & 0x29) == 1) {
    if (length - 1 >= size) {
      read = 2;
    } else {
      int n = 0;
      for (int k = 1; k < length; ++k) {
        const char ch = static_cast<char>(data[k]);
        if (ch == ' ') continue;
        buffer[n++] = ch == '/' ? ':' : ch == '=' ? '<' : ch == '^' ? '>' : ch;
      }
      buffer[n] = 0;
      read = 0;
    }
  }
  // Sent whether or not the read worked. A read error takes precedence, but a failed 0x0722 is
  // returned even though buffer already holds the text.
  const int eject = FPEPSON_exec_argum(0x0722, 0);
  if (read != 0) return read;
  if (eject == 0) {
    vorn::drv::retardo(2);
    aguarda_impressora_pronta();
  }
  return eject;
}

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_autenticacao(const char* texto) {
  return guarded(kNoBuffers, [&] { return autenticacao(texto); });
}
// Bypasses the choice by model and the turning of failures into 0, so the caller sees the
// printer's result.
FPEPSON_API int VR_STDCALL FPEPSON_autenticacao(const char* texto, int extensao) {
  return guarded(kNoBuffers, [&] { return autenticacao_epson(texto, extensao); });
}
FPEPSON_API int VR_STDCALL FPEPSON_endosso(const char* texto) {
  return guarded(kNoBuffers, [&] { return endosso(texto); });
}
ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void) {
  log(kLogTrace, "tem_doc_autent()");
  return 0;
}
ECFIF_API int VR_STDCALL ECFCHQ_imprime_cheque(const char* favorecido, const char* cidade,
                                               const char* data, const char* banco,
                                               const char* valor, const char* texto1,
                                               const char* texto2, const char*) {
  return guarded(kNoBuffers, [&] {
    return imprime_cheque(favorecido, cidade, data, banco, valor, texto1, texto2);
  });
}
ECFIF_API int VR_STDCALL ECFCHQ_cancela_cheque(void) {
  return guarded(kNoBuffers, [] { return cancela(); });
}
ECFIF_API int VR_STDCALL ECFCHQ_usa_verso_cheque(const char*, const char*) { return 61; }
ECFIF_API int VR_STDCALL ECFCHQ_imprime_verso_cheque(const char*, const char* texto1,
                                                     const char* texto2) {
  return guarded(kNoBuffers, [&] { return imprime_verso(texto1, texto2); });
}
ECFIF_API int VR_STDCALL ECFIF_le_cmc7(char* buffer, int tamanho) {
  return guarded(kNoBuffers, [&] { return le_cmc7(buffer, tamanho); });
}

}  // extern "C"
