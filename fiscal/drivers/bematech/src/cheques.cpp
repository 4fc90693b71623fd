// Cheques, authentication and the CMC-7 reading of the models with a
// document slot. The operator inserts and removes the document while the
// host's warning hook tells what to do; every pause is retardo, outside the
// envelope bracket.
#include <cstdio>
#include <cstring>
#include <string>

#include "docs.hpp"
#include "session.hpp"
#include "vorn/numwords.h"
#include "vorn/plat/fs.hpp"

namespace fpbm {

namespace {

constexpr int kSlotRead = 6248;
constexpr int kSlotRelease = 6249;
constexpr const char* kFailedText = "ImpressoraFalhou";

// Motivos of the warning hook.
enum Motivo : int { kClear = 0, kInsert = 1, kRemove = 2, kFailed = 3 };

const char* nz(const char* t) { return t ? t : "(null)"; }

// Configuration record bytes: the model's features and the CMC-7 reader.
bool configuration(int* result) {
  *result = ECFIF_pega_configuracao();
  return *result == 0;
}
const unsigned char* cfg_bytes() {
  return reinterpret_cast<const unsigned char*>(ECFIF_aponta_cfg());
}
bool feature(unsigned bit) { return (cfg_bytes()[10] & bit) != 0; }
bool has_reader() { return cfg_bytes()[24] != 0; }

bool waits_on_slot() { return model() == 7 || model() == 10; }
bool slot_models() { return model() == 7 || model() == 9 || model() == 10 || model() == 14; }

// ST1 of the last answer.
unsigned char st1() { return reply_byte(1); }

// The document waits run while command 6248 succeeds and shows the awaited
// state; its first failure ends them.
void wait_until(unsigned char bit, bool set_while, int motivo) {
  for (;;) {
    if (exec(kSlotRead) != 0) break;
    if (((st1() & bit) != 0) != set_while) break;
    ECFIF_avisa_motivo(motivo);
  }
  ECFIF_avisa_motivo(kClear);
  vorn::drv::retardo(1);
}
void wait_clear() { wait_until(0x02, true, kRemove); }
void wait_placed() { wait_until(0x04, false, kInsert); }

// The failure shown to the operator for 5 s.
void show_failure() {
  ECFIF_avisa_txt_motivo(kFailed, kFailedText);
  vorn::drv::retardo(5);
  ECFIF_avisa_motivo(kClear);
}

int release() {
  log(kLogTrace, "ECFCHQ_cancela_cheque()");
  return exec(kSlotRelease);
}

int send(int command, const std::string& p) {
  return exec_argum(command, reinterpret_cast<const unsigned char*>(p.data()),
                    static_cast<int>(p.size()));
}

// ---------------------------------------------------------------------------
// Bank layouts.
struct LayoutFile {
  const char* name;
  const char* fallback;
};

LayoutFile layout_file() {
  switch (model()) {
    case 6:
    case 8:
      return {"BTMFDBAN.CFG", "00151100106185054650205081012"};
    case 7:
    case 9:
    case 10:
    case 14:
      return {"I4610BAN.CFG", "00170100202366066820305070810"};
    default:
      return {"BMTBANCO.CFG", "00151100106185054710205081012"};
  }
}

constexpr std::size_t kLineKept = 234;

// A line without its blanks and '|': three digits of the bank code, then
// pairs of digits, one layout value each.
std::string packed(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c != ' ' && c != '|' && c != '\t') out.push_back(c);
  }
  return out;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

std::string values_of(const std::string& line) {
  std::string v;
  for (std::size_t i = 3; i + 1 < line.size() && digit(line[i]) && digit(line[i + 1]); i += 2) {
    v.push_back(static_cast<char>((line[i] - '0') * 10 + (line[i + 1] - '0')));
  }
  return v;
}

// Reads the lines of the file, each cut to the characters kept; the rest
// of an over-long line is skipped.
bool find_bank_line(const char* file, const std::string& bank, std::string* found) {
  vorn::plat::fs::File f(vorn::plat::fs::open(file, "rb"));
  if (!f) return false;
  std::string line;
  bool more = true;
  while (more) {
    line.clear();
    int c;
    while ((c = std::fgetc(f.get())) != EOF && c != '\n') {
      if (line.size() < kLineKept) line.push_back(static_cast<char>(c));
    }
    more = c != EOF;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string p = packed(line);
    if (p.size() >= 3 && p.compare(0, 3, bank) == 0) {
      *found = p;
      return true;
    }
  }
  return false;
}

// The layout values of the bank: the last 3 characters of the argument,
// zero-filled on the left when shorter.
std::string bank_layout(const char* bank_arg) {
  std::string bank;
  doc::zero_fill(bank, bank_arg, 3);
  const LayoutFile lf = layout_file();
  std::string line;
  if (!find_bank_line(lf.name, bank, &line)) line = lf.fallback;
  return values_of(line);
}

// ---------------------------------------------------------------------------
constexpr std::size_t kChequeTail = 120;  // characters after the layout
constexpr std::size_t kChequeMax = 235;   // the command's parameter limit

std::string cheque_parameters(const char* name, const char* city, const char* date,
                              const char* bank, const char* amount, const char* text1,
                              const char* text2) {
  std::string p;
  doc::zero_fill(p, amount, 14);
  doc::blank_fill(p, name, 45);
  doc::right_blank(p, city, 27);
  const std::size_t n = std::strlen(date);
  p.append(date, 4);
  if (n == 8) {
    p.append(date + 4, 4);
  } else {
    p += "20";
    p.append(date + 4, 2);
  }
  p += bank_layout(bank);
  const std::size_t after_layout = p.size();
  if (text1) p += text1;
  if (text2) p += text2;
  while (p.size() - after_layout < kChequeTail && p.size() < kChequeMax) p.push_back(' ');
  // Texts longer than the command takes are cut at its limit.
  if (p.size() > kChequeMax) p.resize(kChequeMax);
  return p;
}

bool given(const char* t) { return t && *t; }

int imprime_cheque(const char* name, const char* city, const char* date, const char* bank,
                   const char* amount, const char* text1, const char* text2) {
  if (!name || !city || !date || !bank || !amount || std::strlen(date) < 6) return 2;
  int r;
  if (!configuration(&r) || !feature(ECFIF_DESC_CHEQUE)) return 61;

  const char* sing = NUMWORDS_aponta_txt_moeda_sing();
  if (*sing == ' ') ++sing;
  std::string words;
  doc::blank_fill(words, sing, 19);
  r = send(58, words);
  if (r != 0) return r;
  words.clear();
  doc::blank_fill(words, NUMWORDS_aponta_txt_moeda_plur(), 22);
  r = send(59, words);
  if (r != 0) return r;

  const std::string p = cheque_parameters(name, city, date, bank, amount, text1, text2);
  if (waits_on_slot()) wait_clear();
  r = send(57, p);
  log(kLogData, "imprime_cheque()=%d.", r);
  if (r != 0) {
    show_failure();
    release();
  }

  // The operator takes the printed cheque out of the slot.
  bool ended = false;
  for (int round = 0; round < 40 && !ended; ++round) {
    vorn::drv::retardo(1);
    if (exec(kSlotRead) != 0) break;
    const bool placed = (st1() & 0x04) != 0;
    if (slot_models()) {
      if (!placed) {
        vorn::drv::retardo(13);
        ended = true;
      }
    } else if (placed) {
      ended = true;
    }
  }
  if (!ended && slot_models()) vorn::drv::retardo(5);
  if (waits_on_slot()) wait_placed();

  // Every exchange clears the retained count: the release goes first so
  // that the host finds the 3 bytes.
  release();
  unsigned char* out = retained();
  out[0] = given(text1) ? 1 : 0;
  out[1] = given(text2) ? 1 : 0;
  out[2] = 0;
  retained_length() = 3;
  // A printing failure showed as the warning only.
  return 0;
}

// ---------------------------------------------------------------------------
int autenticacao(int number, const char* text) {
  int r;
  if (!configuration(&r)) {
    log(kLogData, "autenticacao()=%d, tratado como OK.", r);
    return 0;
  }
  if (!feature(ECFIF_DESC_AUTENTICA)) return 0;
  r = ensure_version();
  if (r != 0) return r;
  if (!ext_commands()) {
    if ((st().flags_word & 1) == 0) return 0;
    r = exec(16);
    if (r != 0) {
      log(kLogData, "autenticacao()=%d, tratado como OK.", r);
      show_failure();
    } else {
      vorn::drv::retardo(5);
    }
    return 0;
  }
  if (number < 0 || number > 99) return 2;
  std::string p = doc::digits(static_cast<uint64_t>(number), 2);
  if (text) doc::blank_fill(p, text, 48);
  const int tries = settings().tentativas_autenticacao > 0 ? settings().tentativas_autenticacao : 1;
  for (int i = 0; i < tries; ++i) {
    if (waits_on_slot()) wait_clear();
    r = send(16, p);
    if (r == 0) {
      vorn::drv::retardo(5);
      if (waits_on_slot()) wait_placed();
      return 0;
    }
    show_failure();
    release();
    if (r != 34) return r;
  }
  log(kLogData, "autenticacao()=%d, tratado como OK.", r);
  return 0;
}

// ---------------------------------------------------------------------------
constexpr int kCodeAt = 5;  // reply byte of the code's first character
constexpr int kCodeLength = 37;

int le_cmc7(char* buffer, int size) {
  if (!buffer || size <= 0) return 2;
  int r;
  if (!configuration(&r) || !has_reader()) return 69;
  int read;
  if (waits_on_slot()) {
    wait_clear();
    read = send(76, "1");
  } else {
    read = exec(76);
  }
  // A failed or short reading leaves no code to hand over.
  const unsigned char* code = read == 0 ? reply_at(kCodeAt, kCodeLength) : nullptr;
  if (read == 0 && !code) read = kShortReply;
  int answer = read;
  if (read == 0 && size > kCodeLength) {
    int n = 0;
    for (int i = 0; i < kCodeLength; ++i) {
      char c = static_cast<char>(code[i]);
      if (c == ' ') continue;
      if (c == '/') c = ':';
      else if (c == '=') c = '<';
      else if (c == '^') c = '>';
      buffer[n++] = c;
    }
    buffer[n] = '\0';
  } else if (read == 0) {
    answer = 2;
  }
  release();
  if (waits_on_slot()) wait_placed();
  return answer;
}

}  // namespace

}  // namespace fpbm

using namespace fpbm;

FPBEMATECH_API int VR_STDCALL ECFBMTC_autenticacao(int numero, const char* texto) {
  log(kLogTrace, "autenticacao(%d,%s)", numero, nz(texto));
  return guarded(kNoBuffers, [&] { return autenticacao(numero, texto); });
}

ECFIF_API int VR_STDCALL ECFIF_autenticacao(const char* texto) {
  return ECFBMTC_autenticacao(0, texto);
}

ECFIF_API int VR_STDCALL ECFIF_le_cmc7(char* buffer, int tamanho) {
  log(kLogTrace, "le_cmc7()");
  return guarded(kNoBuffers, [&] { return le_cmc7(buffer, tamanho); });
}

ECFIF_API int VR_STDCALL ECFCHQ_imprime_cheque(const char* favorecido, const char* cidade,
                                               const char* data, const char* banco,
                                               const char* valor, const char* texto1,
                                               const char* texto2, const char* opcao) {
  log(kLogTrace, "ECFCHQ_imprime_cheque(%s,%s,%s,%s,%s,%s,%s,%s)", nz(favorecido), nz(cidade),
      nz(data), nz(banco), nz(valor), nz(texto1), nz(texto2), nz(opcao));
  return guarded(kNoBuffers, [&] {
    return imprime_cheque(favorecido, cidade, data, banco, valor, texto1, texto2);
  });
}

ECFIF_API int VR_STDCALL ECFCHQ_cancela_cheque(void) {
  return guarded(kNoBuffers, [] { return release(); });
}

ECFIF_API int VR_STDCALL ECFCHQ_usa_verso_cheque(const char* a, const char* b) {
  log(kLogTrace, "ECFCHQ_usa_verso_cheque(%s,%s)", nz(a), nz(b));
  return 61;
}

ECFIF_API int VR_STDCALL ECFCHQ_imprime_verso_cheque(const char* a, const char* b, const char* c) {
  log(kLogTrace, "ECFCHQ_imprime_verso_cheque(%s,%s,%s)", nz(a), nz(b), nz(c));
  return 61;
}
