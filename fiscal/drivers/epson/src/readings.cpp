// Fiscal-memory and tape readings: printed, streamed to the host's
// callbacks, written to files (signed), downloaded by the maker's program,
// and the last Z's gross sales from a reading.
#include "readings.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/proc.hpp"

namespace fpep {

namespace {

namespace fs = vorn::plat::fs;
using vorn::drv::or_null;

constexpr const char* kReadingFile = "GER_LEIT.TXT";
// Kept apart from kReadingFile, so fetching the gross sales does not overwrite a reading made for
// the host.
constexpr const char* kGrossFile = "LEIT_VB.TXT";
// Must match the name the download program gives its output, because baixa_mfd_externo deletes it
// before the run and signs it afterwards.
constexpr const char* kDownloadFile = "EpsonMFD_ESP.txt";
// First and last COO in one string, 000001 and 999999, which lmfd splits after six characters.
constexpr const char* kWholeTape = "000001999999";

// A null text has no length, so callers can test a range pointer and its size in one step.
bool has_length(const char* text, std::size_t n) { return text && std::strlen(text) == n; }

bool all_digits(const char* text, std::size_t n) {
  if (!has_length(text, n)) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  return true;
}

// DDMMYY as DDMM20YY (9 bytes with the NUL).
void full_date(char* out, const char* ddmmyy) {
  // "310524" is built as "3105", "20" and "24", so every date falls in the years 2000 to 2099.
  std::memcpy(out, ddmmyy, 4);
  out[4] = '2';
  out[5] = '0';
  std::memcpy(out + 6, ddmmyy + 4, 2);
  out[8] = 0;
}

// unlink, as on Windows, never takes a folder of that name.
void delete_file(const char* name) {
  if (!name) return;
  if (const std::string old = fs::find_existing(name); !old.empty()) ::unlink(old.c_str());
}

int model() { return driver_cells().modelo_ecf; }

// The state before a transfer; the short form looks at fewer bits.
int status_check(bool short_form) {
  const int r = consulta_status();
  if (r != 0) return r;
  const Cells& c = cells();
  if (!c.buffer || c.used < 2) return 36;
  const unsigned b0 = c.buffer[0], b1 = c.buffer[1];
  // The long form refuses any of the four high bits of b1 and bits 0x20 and 0x01 of b0; the short
  // form looks at 0x20 alone. With b0 = 0 and b1 = 0x10 the long form gives 71 and the short one
  // goes on. This test comes first, so 71 wins over 11 and 12.
  if (short_form ? (b0 & 0x20) != 0 : ((b1 & 0xF0) != 0 || (b0 & 0x21) != 0)) return 71;
  if ((b1 & 0x0F) != 0) return 11;
  if ((b0 & 0x40) != 0) return 12;
  return 0;
}

// Bit 0x01 of the extension decides how the text is read: set, it is two DDMMYY dates (12
// characters); clear, two four-digit reduction numbers (8 characters). A caller whose extension
// does not agree with its range gets 2 from the length test.
int leitura_mf(const char* text, int extension) {
  if (!text) return 2;
  const bool by_date = (extension & 0x01) != 0;
  if (std::strlen(text) != (by_date ? 12u : 8u)) return 2;
  int r = inicia_comando(0x0910, extension);
  if (r != 0) return r;
  if (by_date) {
    // The command has four range fields, numbers first and dates last. The pair not in use is
    // still sent, empty, so that the other keeps its position: "00010005" goes out as 0001, 0005
    // and two empty fields.
    char first[9], last[9];
    full_date(first, text);
    full_date(last, text + 6);
    if (adiciona_campo_vazio() || adiciona_campo_vazio() || AddF(first, 8) || AddF(last, 8))
      return 2;
  } else {
    // A range starting at 0000 is sent as starting at 0001; the end is passed on unchanged.
    const char* first = std::strncmp(text, "0000", 4) == 0 ? "0001" : text;
    if (AddF(first, 4) || AddF(text + 4, 4) || adiciona_campo_vazio() || adiciona_campo_vazio())
      return 2;
  }
  return FPEPSON_exec(0x0910);
}

// Every exit of a transfer leaves no reply behind.
struct TransferExit {
  // Owned here: transfere_mfd allocates it, and the destructor frees it on whichever return ends
  // the transfer. It stays null when no block was needed.
  void* work = nullptr;
  ~TransferExit() {
    cells().used = 0;
    if (work) MEMCAP_libera(&work);
  }
};

// A missing callback means carry on. A non-zero answer from the host stops the transfer with 36.
int progress(ECFIF_saida_leitura_linha callback, const char* format, long count) {
  if (!callback) return 0;
  char text[32];
  std::snprintf(text, sizeof text, format, count);
  return callback(text) != 0 ? 36 : 0;
}

}  // namespace

// Asks for one reply after another until the printer has no more. In each, fields 6 up to the last
// but one are text lines and the last is the continuation flag: of 9 fields, 6, 7 and 8 are lines
// and 9 is the flag. With 6 fields there is only the flag.
int transfere_leitura_mf(const char* text, ECFIF_saida_leitura chars,
                         ECFIF_saida_leitura_linha lines, int first_extension, int next_extension) {
  // Declared before the first return, so even a refused status check leaves no reply in the cells.
  TransferExit exit_;
  int r = status_check(false);
  if (r != 0) return r;
  long count = 0;
  // Only the first request starts the reading: a later one that started it
  // again would never reach its end.
  for (bool first = true;; first = false) {
    if ((r = leitura_mf(text, first ? first_extension : next_extension)) != 0) return r;
    const int fields = CountFields();
    if (fields <= 5) {
      log(kLogExec, "MF:poucos campos(%d).", fields);
      return 42;
    }
    // Holds the longest field plus the newline and the NUL. GetF is told one byte less, which
    // keeps the place for the newline added below.
    static char line[kMaxFieldBytes + 2];
    int length = 0;
    if (chars) {
      for (int f = 6; f < fields; ++f) {
        if (GetF(reinterpret_cast<unsigned char*>(line), kMaxFieldBytes + 1, &length, f) != 0)
          return 36;
        line[length++] = '\n';
        line[length] = 0;
        for (int k = 0; k < length; ++k)
          line[k] = static_cast<char>(
              vorn::drv::troca_acento_por_ascii(static_cast<unsigned char>(line[k])));
        if (vorn::drv::envia_texto_por_carac(line, chars) != 0) return 36;
        ++count;
      }
    }
    // Reported once per reply, not per line, with the running total of lines sent so far.
    if ((r = progress(lines, "Linhas:%9ld", count)) != 0) return r;
    if (GetF(reinterpret_cast<unsigned char*>(line), kMaxFieldBytes + 1, &length, fields) != 0)
      return 36;
    // Tested after the lines were delivered, because the reply that says 'N' carries lines of its
    // own. Any other value, an empty field included, asks for the next reply.
    if (length > 0 && line[0] == 'N') return 0;
  }
}

namespace {

// Both kinds of range have 12 characters, so the length alone cannot tell them apart and by_date
// must be right. "000001000250" becomes the fields 000001 and 000250; dates are widened to eight
// digits first.
int lmfd(const char* range, int extension, bool by_date) {
  if (!has_length(range, 12)) return 2;
  const int command = by_date ? 0x0942 : 0x0940;
  int r = inicia_comando(command, extension);
  if (r != 0) return r;
  if (by_date) {
    char first[9], last[9];
    full_date(first, range);
    full_date(last, range + 6);
    if (AddF(first, 8) || AddF(last, 8)) return 2;
  } else if (AddF(range, 6) || AddF(range + 6, 6)) {
    return 2;
  }
  return FPEPSON_exec(command);
}

// Each reply brings one block: field 6 is the continuation flag, field 7 the byte count in decimal
// and field 8 the bytes. The host receives every byte as two hex characters, so 0x4F arrives as
// '4' and then 'F'.
int transfere_mfd(const char* range, ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines,
                  bool by_date) {
  TransferExit exit_;
  int r = status_check(false);
  if (r != 0) return r;
  uint32_t capacity = 0;
  long blocks = 0;
  for (bool first = true;; first = false) {
    // Extension 1 opens the reading and 3 asks for the following blocks.
    if ((r = lmfd(range, first ? 1 : 3, by_date)) != 0) return r;
    const int fields = CountFields();
    if (fields <= 5) {
      log(kLogExec, "MFD:poucos campos(%d).", fields);
      return 42;
    }
    unsigned char small[16];
    int length = 0;
    if (GetF(small, sizeof small, &length, 6) != 0 || length < 1) return 36;
    // Remembered now because the same small buffer is reused for the count in field 7.
    const bool last = small[0] == 'N';
    if (GetF(small, sizeof small, &length, 7) != 0) return 36;
    int32_t n = 0;
    // The count is bounded by kAreaSize before it is used as an allocation size. Zero is accepted:
    // the block has no data but still counts and may be the last.
    if (!vorn::plat::parse_i32(reinterpret_cast<const char*>(small), 0, kAreaSize, &n)) return 36;
    if (n > 0) {
      // One more than the data, for the NUL that GetField writes after it.
      const uint32_t want = static_cast<uint32_t>(n) + 1;
      if (want > capacity) {
        // The old area is released rather than extended, since its block was already delivered.
        // capacity stays 0 until the new allocation succeeds, so it never claims room that is not
        // there.
        if (exit_.work) MEMCAP_libera(&exit_.work);
        capacity = 0;
        if (!MEMCAP_alocou(&exit_.work, want) || !exit_.work) return 36;
        capacity = want;
      }
      unsigned char* bytes = static_cast<unsigned char*>(exit_.work);
      // A field whose length differs from the announced count ends the transfer before any of its
      // bytes reach the host.
      if (GetF(bytes, static_cast<int>(capacity), &length, 8) != 0 || length != n) return 36;
      static constexpr char kHex[] = "0123456789ABCDEF";
      for (int k = 0; chars && k < length; ++k) {
        if (chars(kHex[bytes[k] >> 4]) != 0 || chars(kHex[bytes[k] & 0x0F]) != 0) return 36;
      }
    }
    ++blocks;
    if ((r = progress(lines, "Blocos:%9ld", blocks)) != 0) return r;
    if (last) return 0;
  }
}

int mf_em_disco_por(ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines, const char* range,
                    int mode, bool by_date) {
  int r = 2;
  if ((chars || lines) && has_length(range, by_date ? 12 : 8)) {
    // Bit 0x01 follows by_date, as leitura_mf requires, and 0x02 is set for any mode but 1. The
    // later requests add 0x04: by date, mode 1 uses 9 and then 13, other modes 11 and then 15; by
    // reduction it is 8 and 12, or 10 and 14.
    const int first = by_date ? (mode == 1 ? 9 : 11) : (mode == 1 ? 8 : 10);
    r = transfere_leitura_mf(range, chars, lines, first, first | 0x04);
  }
  log(kLogData,
      by_date ? "mf_em_disco_por_data(,,%s,%d)=%d." : "mf_em_disco_por_reducao(,,%s,%d)=%d.",
      or_null(range), mode, r);
  return r;
}

int mfd_em_disco_por(ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines, const char* range,
                     bool by_date) {
  int r = 2;
  // With neither callback, or with a range of the wrong length, the printer is not contacted and
  // the result is 2.
  if ((chars || lines) && has_length(range, 12)) r = transfere_mfd(range, chars, lines, by_date);
  log(kLogData, by_date ? "mfd_em_disco_por_data(,,%s)=%d." : "mfd_em_disco_por_coo(,,%s)=%d.",
      or_null(range), r);
  return r;
}

// The odd extensions take a date range and the even ones a reduction range, as leitura_mf decides
// by bit 0x01.
int printed(const char* range, int extension, const char* name) {
  const int r = leitura_mf(range, extension);
  log(kLogTrace, "%s(%s)=%d.", name, or_null(range), r);
  return r;
}

// Closes the reading's file: a write, flush or close that failed makes the
// reading fail, so a truncated file is never signed.
int close_target(int r) {
  const int closed = vorn::drv::fecha_arquivo_destino();
  // An earlier error is kept, since it tells more than the failed close that may follow it.
  return r == 0 && closed != 0 ? 36 : r;
}

// The text is gathered in kReadingFile, and target is only the signer's output. Target is deleted
// first, so a reading that fails does not leave an older result under that name.
int mf_em_arq_por(const char* target, int* out, const char* range, int mode, bool by_date) {
  if (out) *out = 0;
  int r = 2;
  if (target) {
    delete_file(target);
    if (vorn::drv::abre_arquivo_destino(kReadingFile) == 1) {
      // The file writer takes the place of the host's character callback, so a write it refuses
      // stops the reading like a refusal by the host.
      r = mf_em_disco_por(vorn::drv::grava_byte_no_destino, nullptr, range, mode, by_date);
      r = close_target(r);
    } else {
      r = 36;
    }
  }
  log(kLogData,
      by_date ? "mf_em_arq_por_data(%s,%s,%d)=%d." : "mf_em_arq_por_reducao(%s,%s,%d)=%d.",
      kReadingFile, or_null(range), mode, r);
  if (r == 0) r = ECFIF_assina_paf(kReadingFile, target);
  return r;
}

// Decides in mfd_em_arq_por between the external program and this driver's own block transfer.
bool newer_tape_path() {
  const int m = model();
  return versao_sup_120() == 1 || m == 7 || m == 8 || m == 9;
}

// The maker's download program, started with an argument vector (never
// through a shell) while the port is closed for it.
int baixa_mfd_externo(const char* target, int mode, const char* first, const char* last) {
  // The port is closed before the program starts, because both need it. It is not reopened here:
  // aguarda_resposta configures it again on its next wait.
  libera_serial();
  delete_file(target);
  // A reading left by an earlier run must not pass for this one.
  delete_file(kDownloadFile);
  const int status =
      vorn::plat::proc::run_wait({"EpsonLeMFD", first, last, std::to_string(mode), "EpsonMFD"});
  log(kLogData, "EpsonLeMFD %s %s %d EpsonMFD: %d.", first, last, mode, status);
  // A negative result gives 81 and a non-zero exit status 83; in both cases nothing is signed.
  if (status < 0) return 81;
  if (status != 0) return 83;
  return ECFIF_assina_paf(kDownloadFile, target);
}

int mfd_em_arq_por(const char* target, int* out, const char* range, bool by_date) {
  int r = 2;
  if (!target) {
    if (out) *out = 0;
  } else if (newer_tape_path()) {
    // The two halves become arguments of another program, so only twelve digits are let through; a
    // null range fails the same test and leaves r at 2.
    if (all_digits(range, 12)) {
      if (out) *out = 0;
      char first[9], last[9];
      if (by_date) {
        full_date(first, range);
        full_date(last, range + 6);
      } else {
        // "000010000025" is split into 000010 and 000025, each closed with its own NUL. Dates are
        // widened instead, and the mode passed on tells the program which kind it gets: 0 for
        // dates, 2 for COO numbers.
        std::memcpy(first, range, 6);
        first[6] = 0;
        std::memcpy(last, range + 6, 6);
        last[6] = 0;
      }
      r = baixa_mfd_externo(target, by_date ? 0 : 2, first, last);
    }
  } else {
    if (out) *out = 0;
    delete_file(target);
    // On this path the hex text goes straight into target, with no intermediate file and no
    // signing step.
    if (vorn::drv::abre_arquivo_destino(target) == 1) {
      r = mfd_em_disco_por(vorn::drv::grava_byte_no_destino, nullptr, range, by_date);
      r = close_target(r);
    } else {
      r = 36;
    }
  }
  log(kLogData, by_date ? "mfd_em_arq_por_data(%s,%s)=%d." : "mfd_em_arq_por_coo(%s,%s)=%d.",
      or_null(target), or_null(range), r);
  return r;
}

// Reads the whole tape but takes the blocks from the raw reply, not through GetF, and passes the
// bytes on as they are instead of as hex. After the 6 leading bytes come the flag, four decimal
// digits of length and the data: "N0003ABC" is a last block of three bytes.
int c85_mfd_em_disco(ECFIF_saida_leitura writer, ECFIF_saida_leitura_linha lines) {
  int r = 0;
  for (long i = 0;; ++i) {
    r = lmfd(kWholeTape, i == 0 ? 1 : 2, false);
    if (r != 0) {
      if (i == 0) return r;
      break;
    }
    const Cells& c = cells();
    const unsigned char* data = c.buffer + 6;
    const int size = c.used - 6;
    if (size < 1) {
      r = 36;
      break;
    }
    // The last block's bytes are written too before the loop ends.
    if (writer && size >= 5) {
      int n = 0;
      for (int k = 1; k <= 4; ++k) n = n * 10 + (data[k] - '0');
      // The announced length is cut to what the reply holds, so the loop cannot read beyond it.
      if (n > size - 5) n = size - 5;
      bool refused = false;
      for (int k = 0; k < n && !refused; ++k) refused = writer(data[5 + k]) != 0;
      if (refused) {
        r = -1;
        break;
      }
    }
    // r is still 0 here, which is what lets the closing line be written below.
    if (data[0] == 'N') break;
    if (progress(lines, "Blocos:%9ld", i) != 0) {
      r = -1;
      break;
    }
  }
  // The closing line marks a complete reading; after an error or a refusal by the host it is not
  // written.
  if (r == 0 && writer) {
    for (const char* p = "\nFim da leitura da Memoria Fita-Detalhe.\n"; *p; ++p) {
      if (writer(static_cast<unsigned char>(*p)) != 0) return -1;
    }
  }
  return r;
}

// Asks for the last reduction's number, makes a one-reduction reading of it into a file and picks
// the gross sales out of that text. The result starts as an empty string, so a failure leaves no
// old value in it.
int le_ultRZ_vb(char* text) {
  if (!text) return 2;
  text[0] = 0;
  int r = FPEPSON_exec_argum(0x0907, 0);
  // The number is taken from bytes 14 to 17, within the 18 this test demands.
  if (r == 0 && cells().used < 6 + 12) r = 36;
  if (r == 0) {
    char range[9];
    // Copied out before the transfer, which replaces the reply. The number serves as both ends of
    // the range: 0123 becomes "01230123".
    std::memcpy(range, cells().buffer + 6 + 8, 4);
    std::memcpy(range + 4, range, 4);
    range[8] = 0;
    if (vorn::drv::abre_arquivo_destino(kGrossFile) == 1) {
      // Extensions 8 and 12 have bit 0x01 clear, so the range is read as reduction numbers.
      r = transfere_leitura_mf(range, vorn::drv::grava_byte_no_destino, nullptr, 8, 12);
      // Closed before it is opened for reading below, so that the whole text is in the file by
      // then.
      r = close_target(r);
    } else {
      r = 36;
    }
  }
  if (r == 0) {
    std::FILE* f = fs::open(kGrossFile, "rt");
    if (!f) {
      r = 2;
    } else {
      r = le_venda_bruta_do_arquivo(f, text);
      std::fclose(f);
    }
  }
  if (r == 0) {
    log(kLogTrace, "ultVB=%s.", text);
  } else {
    log(kLogTrace, "ultVB:r=%d.", r);
  }
  return r;
}

}  // namespace

// Searches from the file's current position, not from its start. On success the position found
// goes to *position while the file itself stands just after the match; an empty text is found
// where the file stands.
int busca_texto_no_arquivo(std::FILE* file, const char* text, long* position) {
  if (!file || !text || !position) return 2;
  if (!*text) {
    *position = std::ftell(file);
    return 0;
  }
  long start = 0;
  for (int i = 0;;) {
    const int c = std::fgetc(file);
    if (c == EOF) return 2;
    // fgetc returns 0 to 255, so the cast is needed for accented characters, which a signed char
    // would make negative.
    if (c == static_cast<unsigned char>(text[i])) {
      // fgetc has already moved past the character, hence the minus one.
      if (i == 0) start = std::ftell(file) - 1;
      if (text[++i] == 0) {
        *position = start;
        return 0;
      }
    } else {
      i = 0;
    }
  }
}

// Returns 3 only when the label is missing. If the label is there but its line is too short, the
// result is 0 with an empty text, so callers must look at the text as well.
int le_venda_bruta_do_arquivo(std::FILE* file, char* text) {
  text[0] = 0;
  long at = 0;
  if (busca_texto_no_arquivo(file, "Venda Bruta(R$)", &at) != 0) return 3;
  char line[81];
  int count = 0;
  const int r = vorn::drv::le_linha_do_arquivo(file, at, line, sizeof line, &count, true);
  // Column 20 counts from the start of the label, which takes up 15 characters itself. The test on
  // count makes sure that the line has something at that column.
  if ((r == 0 || r == 2) && count > 20) vorn::drv::extrai_digitos_valor(text, line + 20);
  return 0;
}

// Reaches the same code as FPEPSON_le_ultRZ_vb, but without passing through guarded.
int le_ultima_venda_bruta(char* text) { return le_ultRZ_vb(text); }

}  // namespace fpep

using namespace fpep;

extern "C" {

FPEPSON_API int VR_STDCALL FPEPSON_leitura_mf(const char* texto, int extensao) {
  return guarded(kNoBuffers, [&] { return leitura_mf(texto, extensao); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_por_data(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed(faixa, 1, "mf_le_por_data"); });
}
// Extension 3 is the date bit plus 0x02, the bit that mf_em_disco_por sets for modes other than 1.
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_data(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed(faixa, 3, "mf_le_simpl_por_data"); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_por_reducoes(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed(faixa, 0, "mf_le_por_reducoes"); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_reducoes(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed(faixa, 2, "mf_le_simpl_por_reducoes"); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco(ECFIF_saida_leitura fnc, ECFIF_saida_leitura_linha fnl) {
  if (!fnc && !fnl) return 2;
  return guarded(kNoBuffers, [&] {
    // The short check only comes first: transfere_leitura_mf still makes the long one, so a state
    // that passes here can be refused there with 71.
    int r = status_check(true);
    if (r == 0) r = transfere_leitura_mf("00019999", fnc, fnl, 8, 12);
    log(kLogData, "mf_em_disco()=%d.", r);
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_data(ECFIF_saida_leitura fnc,
                                                    ECFIF_saida_leitura_linha fnl,
                                                    const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return mf_em_disco_por(fnc, fnl, faixa, tipo, true); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_reducao(ECFIF_saida_leitura fnc,
                                                       ECFIF_saida_leitura_linha fnl,
                                                       const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return mf_em_disco_por(fnc, fnl, faixa, tipo, false); });
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_coo(ECFIF_saida_leitura fnc,
                                                    ECFIF_saida_leitura_linha fnl,
                                                    const char* faixa) {
  return guarded(kNoBuffers, [&] { return mfd_em_disco_por(fnc, fnl, faixa, false); });
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_data(ECFIF_saida_leitura fnc,
                                                     ECFIF_saida_leitura_linha fnl,
                                                     const char* faixa) {
  return guarded(kNoBuffers, [&] { return mfd_em_disco_por(fnc, fnl, faixa, true); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_data(const char* arquivo, int* saida,
                                                  const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return mf_em_arq_por(arquivo, saida, faixa, tipo, true); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_reducao(const char* arquivo, int* saida,
                                                     const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return mf_em_arq_por(arquivo, saida, faixa, tipo, false); });
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo(const char* arquivo, int* saida,
                                                  const char* faixa) {
  return guarded(kNoBuffers, [&] { return mfd_em_arq_por(arquivo, saida, faixa, false); });
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_data(const char* arquivo, int* saida,
                                                   const char* faixa) {
  return guarded(kNoBuffers, [&] { return mfd_em_arq_por(arquivo, saida, faixa, true); });
}
// The reference is only logged. The work and its guard are those of the plain COO entry.
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo_com_refer(const char* arquivo, int* saida,
                                                            const char* faixa,
                                                            const char* referencia) {
  log(kLogData, "mfd_em_arq_por_coo_com_refer(%s,,%s,%s)...", or_null(arquivo), or_null(faixa),
      or_null(referencia));
  return ECFIF_mfd_em_arq_por_coo(arquivo, saida, faixa);
}
// Not offered by this driver: the output count is cleared and 15 returned without contacting the
// printer.
ECFIF_API int VR_STDCALL ECFIF_binMFD_por_coo(const char*, int* saida, ECFIF_saida_leitura_linha,
                                              int, const char*, const char*) {
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_c85_mfd_em_disco(ECFIF_saida_leitura escreve,
                                                ECFIF_saida_leitura_linha progresso) {
  return guarded(kNoBuffers, [&] { return c85_mfd_em_disco(escreve, progresso); });
}
// A single request with extension 0; no blocks are fetched, unlike in c85_mfd_em_disco.
ECFIF_API int VR_STDCALL ECFIF_c85_mfd_le_por_coo(const char* faixa) {
  return guarded(kNoBuffers, [&] {
    const int r = lmfd(faixa, 0, false);
    log(kLogTrace, "c85_mfd_le_por_coo(%s)=%d.", or_null(faixa), r);
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_c85_mfd_le_por_data(const char* faixa) {
  return guarded(kNoBuffers, [&] {
    const int r = lmfd(faixa, 0, true);
    log(kLogData, "c85_mfd_le_por_data(%s)=%d.", or_null(faixa), r);
    return r;
  });
}
// The extension is passed on as given; lmfd checks only the length of the range.
FPEPSON_API int VR_STDCALL FPEPSON_lmfd_por_coo(const char* faixa, int extensao) {
  return guarded(kNoBuffers, [&] { return lmfd(faixa, extensao, false); });
}
FPEPSON_API int VR_STDCALL FPEPSON_lmfd_por_data(const char* faixa, int extensao) {
  return guarded(kNoBuffers, [&] { return lmfd(faixa, extensao, true); });
}
FPEPSON_API int VR_STDCALL FPEPSON_le_ultRZ_vb(char* texto) {
  return guarded(kNoBuffers, [&] { return le_ultRZ_vb(texto); });
}

}  // extern "C"
