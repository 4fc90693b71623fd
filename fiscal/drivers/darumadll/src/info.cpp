// The framework's numbered information: the plain read, the read under a
// log mode, the read repeated until stable and the items the operations
// share; the next-document-number file and the text filter.
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "driver.hpp"
#include "vorn/drv/texts.hpp"
#include "vorn/ecfif.h"
#include "vorn/fplog.h"
#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/serialport.h"

namespace fpdd {

namespace {

// One call of rRetornarInformacao_ECF_Daruma into a buffer of the widest
// item plus 64 bytes, then at most size characters into out, the rest of
// out zeroed: a slice beyond the answer's end reads as empty.
int le_item(int index, char* out, int size) {
  Answer<kWidestInformation> answer;
  char index_text[16];
  std::snprintf(index_text, sizeof index_text, "%d", index);
  int32_t ret = 0;
  // A negative size counts as 0, yet out still gets its terminator: the caller must provide at
  // least one byte, and size + 1 in general.
  if (size < 0) size = 0;
  // Clearing first leaves out as an empty text when the binding fails, and supplies the terminator
  // that the copy below does not write.
  std::memset(out, 0, static_cast<std::size_t>(size) + 1);
  if (const int b = chama(slot::rRetornarInformacao, &ret, static_cast<const char*>(index_text),
                          answer.out()))
    return b;
  const int r = converte_retorno_daruma(ret, slot_row(slot::rRetornarInformacao)->name);
  // The text is cut and copied whatever the mapped result, so out may hold characters after a
  // failure; callers go by the return value. With size 3, an answer "01234" arrives as "012".
  const char* text = answer.text(size);
  std::memcpy(out, text, std::strlen(text));
  log(kLogCalls, "rRetornarInformacao_ECF_Daruma(%s,%s)=%d.", index_text, out, r);
  return r;
}

}  // namespace

void pausa_ms(int ms) {
  if (ms <= 0) return;
  const int64_t end = vorn::plat::time::mono_ms() + ms;
  for (;;) {
    // The mark is taken before the hooks run and then given to idle_wait. The deadline is tested
    // after the hooks, so even a 1 ms pause runs both of them once, while 0 or less runs neither.
    const uint32_t mark = vorn::drv::round_mark();
    SERIALPORT_escalador();
    FPCOMMON_escalador();
    if (vorn::plat::time::mono_ms() >= end) break;
    vorn::drv::idle_wait(mark, end);
  }
}

int le_informacao(int index, char* out, int size) {
  if (const int r = configura_framework()) {
    // Keeps the promise le_item makes: out is an empty text even when no read took place.
    std::memset(out, 0, static_cast<std::size_t>(size < 0 ? 0 : size) + 1);
    return r;
  }
  return le_item(index, out, size);
}

int le_informacao_modo(char* out, int size, int index, int mode) {
  uint8_t* byte = FPLOG_aponta_modo();
  // The log mode is one byte shared with the logger, so it is put back after the read whatever the
  // result. A negative mode leaves it as it is.
  const uint8_t kept = *byte;
  if (mode >= 0) *byte = static_cast<uint8_t>(mode);
  // size counts the terminator here, unlike in le_informacao: size 4 reads at most 3 characters.
  const int r = le_item(index, out, size - 1);
  *byte = kept;
  return r;
}

int le_info_com_repeticao(char* out, int size, int index, int mode, int count, int pause_ms) {
  const auto traced = [&] {
    // The mode asked for is in force only inside le_informacao_modo. These lines are written
    // outside it, so the test looks at both modes and the lines go through log_always.
    return mode >= 0 && ((static_cast<unsigned>(mode) | *FPLOG_aponta_modo()) & kLogCalls);
  };
  // The reference reading, sized by this call.
  if (size < 1) return 2;
  struct Release {
    void operator()(char* p) const { vorn::plat::mem::release(p); }
  };
  // The memory comes from the platform allocator and must go back to it; the deleter does so on
  // each return path.
  std::unique_ptr<char[], Release> reference(
      static_cast<char*>(vorn::plat::mem::alloc(static_cast<std::size_t>(size) + 1)));
  if (!reference) return 44;
  reference[0] = '\0';
  int readings = 0;
  int equal = 0;
  for (;;) {
    ++readings;
    if (readings > 1 && traced())
      log_always("le_info_com_repeticao[%d %d/%d;%d]...", index, equal + 1, count, readings);
    // A failed reading ends the whole series at once with its own result; nothing is retried here.
    if (const int r = le_informacao_modo(out, size, index, mode)) return r;
    if (readings > 1) {
      if (std::strcmp(out, reference.get()) != 0) {
        if (traced())
          log_always("le_info_com_repeticao[%d %d]:\"%s\"!=\"%s\".", index, readings,
                     reference.get(), out);
        equal = 0;
      } else {
        ++equal;
      }
    }
    // equal counts matches with the reference, which is itself one reading, hence the + 1. With
    // count 3 and readings A, B, B, B, the second resets equal to 0 and becomes the reference, and
    // the fourth brings equal to 2 and returns. A count of 1 or less returns after the first
    // reading.
    if (equal + 1 >= count) return 0;
    // Bounds the loop when the value keeps changing: with count 3 the 25th reading ends it. The
    // result is still 0, and out holds the last reading.
    if (count > 1 && readings > 8 * count) {
      log_always("le_info_com_repeticao:muitas leituras(%d).", readings);
      return 0;
    }
    // Only a first or differing reading becomes the reference; after a match both texts are
    // already the same.
    if (equal == 0) {
      std::memcpy(reference.get(), out, static_cast<std::size_t>(size));
      reference[size > 0 ? size - 1 : 0] = '\0';
    }
    pausa_ms(pause_ms);
  }
}

int documento_e_cupom() {
  char kind[2];
  // A failed read answers 1, the same as for a coupon; only a kind of '2' gives 0.
  if (le_informacao(56, kind, 1) != 0) return 1;
  return kind[0] == '2' ? 0 : 1;
}

void le_casas_valor() {
  State& s = st();
  // Both values must be nonzero to count as known, so a zero in either one makes the next call
  // read again. A failed read keeps the old values.
  if (s.modo_valor != 0 && s.casas_valor != 0) return;
  char two[3];
  if (le_informacao(139, two, 2) != 0) return;
  // The two characters are separate digits: "23" sets modo_valor 2 and casas_valor 3. A non-digit
  // becomes 0.
  s.modo_valor = two[0] >= '0' && two[0] <= '9' ? two[0] - '0' : 0;
  s.casas_valor = two[1] >= '0' && two[1] <= '9' ? two[1] - '0' : 0;
}

int le_ultimo_item(int* item) {
  char digits[4];
  if (const int r = le_informacao(58, digits, 3)) return r;
  const char* end = digits;
  const int32_t v = vorn::plat::strtol32(digits, &end, 10);
  // An answer without digits counts as item 0; "012" gives 12. On a failed read *item is not
  // written.
  if (item) *item = end == digits ? 0 : v;
  return 0;
}

int le_numero_de_itens(int* item) {
  constexpr int kTries = 15;
  int r = 0;
  for (int k = 1; k <= kTries; ++k) {
    r = le_ultimo_item(item);
    if (r == 0) break;
    log(kLogEntries, "executa_retentando[%d/%d]=%d.", k, kTries, r);
    // Leaves before the notice and the delay, since no further try follows the last one.
    if (k == kTries) break;
    ECFIF_avisa_txt_motivo(3, "Lendo num. itens");
    vorn::drv::retardo(10);
  }
  // Reached after success and after the last failure alike, so the waiting notice does not stay
  // with the host.
  ECFIF_avisa_txt_motivo(0, nullptr);
  return r;
}

int cheque_habilitado() {
  char c[2];
  // A failed read answers as not enabled.
  if (le_informacao(147, c, 1) != 0) return 0;
  return c[0] == '1';
}

// ---- The next-document-number file ---------------------------------------

int grava_arquivo_cooin(int n) {
  char coo[7];
  if (const int r = le_informacao(26, coo, 6)) {
    log(kLogData, "gr(%s)=%d.", kCooInFile, r);
    return r;
  }
  const char* end = coo;
  int32_t start = vorn::plat::strtol32(coo, &end, 10);
  if (end == coo || start < 0) start = 0;
  // One unit at a time in the six digits the file is read back in: a step
  // that reaches 0 becomes 1.
  uint64_t v = static_cast<uint64_t>(start) % 1000000;
  // Stepping is needed because 0 is skipped at the wrap: from 999998, three steps give 999999, 1
  // and 2, where a plain addition would give 1. An n of 0 or less writes the number as read.
  for (int k = 0; k < n; ++k) {
    v = (v + 1) % 1000000;
    if (v == 0) v = 1;
  }
  unsigned char v8[8];
  // The conversion takes the number as eight bytes, lowest first: 258 is stored as 2, 1 and six
  // zeros.
  for (int k = 0; k < 8; ++k) v8[k] = static_cast<unsigned char>(v >> (8 * k));
  char text[40];
  _8toafixo_carac(text, v8, 0, ',');
  const int r =
      vorn::drv::grava_buffer_em_arquivo(kCooInFile, text, static_cast<int>(std::strlen(text)));
  if (r == 0) log(kLogData, "gr(%s,%s).", kCooInFile, text);
  else log(kLogData, "gr(%s)=%d.", kCooInFile, r);
  return r;
}

void cria_arquivo_cooin() {
  if (::access(kCooInFile, F_OK) == 0) return;
  // Only a missing file is created; on another error the file may exist, so it is just logged and
  // not overwritten.
  if (errno == ENOENT) {
    log(kLogData, "%s nao existe.", kCooInFile);
    grava_arquivo_cooin(1);
  } else {
    log(kLogData, "access(%s):errno=%d.", kCooInFile, errno);
  }
}

// ---- Texts ---------------------------------------------------------------

namespace {
constexpr std::array<char, 128> fold_table() {
  // Indexed by byte value minus 0x80, so 0xC3 uses entry 0x43 and gives 'A'. Bytes not set below
  // keep 0, such as the signs 0xD7 and 0xF7.
  std::array<char, 128> t{};
  const auto set = [&t](int from, int to, char c) {
    for (int k = from; k <= to; ++k) t[static_cast<std::size_t>(k - 0x80)] = c;
  };
  set(0x8A, 0x8A, 'S');
  set(0x8E, 0x8E, 'Z');
  set(0x9A, 0x9A, 's');
  set(0x9E, 0x9E, 'z');
  set(0x9F, 0x9F, 'Y');
  set(0xC0, 0xC5, 'A');
  set(0xC7, 0xC7, 'C');
  set(0xC8, 0xCB, 'E');
  set(0xCC, 0xCF, 'I');
  set(0xD1, 0xD1, 'N');
  set(0xD2, 0xD6, 'O');
  set(0xD9, 0xDC, 'U');
  set(0xDD, 0xDD, 'Y');
  set(0xE0, 0xE5, 'a');
  set(0xE7, 0xE7, 'c');
  set(0xE8, 0xEB, 'e');
  set(0xEC, 0xEF, 'i');
  set(0xF1, 0xF1, 'n');
  set(0xF2, 0xF6, 'o');
  set(0xF9, 0xFC, 'u');
  set(0xFD, 0xFD, 'y');
  set(0xFF, 0xFF, 'y');
  return t;
}
constexpr std::array<char, 128> kFold = fold_table();
}  // namespace

// The result is a table of 128 bytes with zeros inside, not a text ending in a NUL.
const char* tabela_acentos() { return kFold.data(); }

void remove_acentos(char* text) { vorn::drv::remove_acentos(text, kFold.data()); }

void filtra_texto(char* out, const char* in, int n) {
  if (!out) return;
  if (n < 0) n = 0;
  const std::size_t len = in ? ::strnlen(in, static_cast<std::size_t>(n)) : 0;
  // With a null input len is 0; the empty literal still gives memcpy a valid pointer.
  std::memcpy(out, in ? in : "", len);
  out[len] = '\0';
  int filtra = settings().filtra_caracter;
  // A setting other than 0 or 1 counts as 0, so no folding is done.
  if (filtra < 0 || filtra > 1) filtra = 0;
  log(kLogEntries, "filtra_carac=%d.", filtra);
  if (filtra == 1) remove_acentos(out);
  // Trimming comes after the cut because the cut can expose blanks: "CAFE  X" with n 5 becomes
  // "CAFE " and then "CAFE". It does not depend on FILTRA_CARACTER.
  vorn::drv::corta_brancos_finais(out);
}

}  // namespace fpdd
