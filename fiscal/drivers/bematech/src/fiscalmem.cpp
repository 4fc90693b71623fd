// Fiscal-memory readings: printed (command 8 without streaming), streamed
// to the host's callbacks, and written to a signed file; the tape-memory
// calls this printer family does not provide.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver.hpp"
#include "vorn/plat/fs.hpp"

namespace fpbm {

namespace {

// Every reading to a file passes through this one working file, which is rewritten each time. The
// caller's own file name is used only at the signing step.
constexpr const char* kReadingFile = "GER_LEIT.TXT";

// The length goes along explicitly, so the parameters need no terminating NUL.
int send_reading(const std::string& params) {
  return exec_argum(8, reinterpret_cast<const unsigned char*>(params.data()),
                    static_cast<int>(params.size()));
}

// Widens two four-digit numbers to six digits each, so a reduction range takes the same 12
// characters as a date range: "00010025" becomes "000001000025". The caller must have checked that
// at least 8 characters are there.
std::string z_range(const char* range) {
  std::string p = "00";
  p.append(range, 4);
  p += "00";
  p.append(range + 4, 4);
  return p;
}

// A null text fails in both modes, so callers need no null check of their own before using the
// range.
bool has_length(const char* text, std::size_t n, bool exact) {
  if (!text) return false;
  const std::size_t len = std::strlen(text);
  return exact ? len == n : len >= n;
}

// Takes the first 12 characters and ignores what follows. A null or shorter range gives 2 and
// nothing is sent to the printer.
int printed_by_date(const char* range, char kind, const char* name) {
  int r = 2;
  if (has_length(range, 12, false)) r = send_reading(std::string(range, 12) + kind);
  log(kLogTrace, "%s(%s)=%d.", name, range ? range : "(null)", r);
  return r;
}

// As by date, but 8 characters are enough, because z_range widens them to 12 before the kind
// letter is added.
int printed_by_z(const char* range, char kind, const char* name) {
  int r = 2;
  if (has_length(range, 8, false)) r = send_reading(z_range(range) + kind);
  log(kLogTrace, "%s(%s)=%d.", name, range ? range : "(null)", r);
  return r;
}

// A streamed reading with the host's output on for its length only.
int to_host(ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines, const std::string& params) {
  // While this is set, le_resposta hands each streamed line to handle_line, which calls these two.
  // Clearing it right after the exchange keeps a later command's stream from reaching them.
  set_host_output(chars, lines);
  const int r = send_reading(params);
  clear_host_output();
  return r;
}

// Unlike the printed readings, the range must have exactly the expected length, and at least one
// callback must be given. Otherwise the result is 2 and the printer is not asked.
int em_disco_por(ECFIF_saida_leitura chars, ECFIF_saida_leitura_linha lines, const char* range,
                 int kind, bool by_date) {
  const char* name = by_date ? "mf_em_disco_por_data" : "mf_em_disco_por_reducao";
  int r = 2;
  if ((chars || lines) && has_length(range, by_date ? 12 : 8, true)) {
    // Only 1 selects 'R'; every other value falls to 'r'. With kind 1, the reduction range
    // "00010025" is sent as "000001000025R".
    const char k = kind == 1 ? 'R' : 'r';
    r = to_host(chars, lines, (by_date ? std::string(range) : z_range(range)) + k);
  }
  const char* shown = range ? range : "(null)";
  log(kLogTrace, "%s(%s,%d)=%d.", name, shown, kind, r);
  log(kLogData, "%s(,,%s,%d)=%d.", name, shown, kind, r);
  return r;
}

// The character callback of the readings to a file. GER_LEIT.TXT is opened
// in text mode, so each line feed reaches the disk as CR LF; text streams
// write through at once, so the characters are gathered and written in
// blocks, and a failed block stops the reading.
std::FILE* g_reading_file = nullptr;
constexpr std::size_t kBlock = 16384;
char g_block[kBlock];
std::size_t g_used = 0;
// An empty buffer counts as success. The count returns to zero even when the write fails, so a
// failed block is dropped, not retried, and the next character still has room.
bool flush_reading() {
  const bool ok = g_used == 0 || std::fwrite(g_block, 1, g_used, g_reading_file) == g_used;
  g_used = 0;
  return ok;
}
// Receives no context, hence the file and buffer at namespace level. The 16384th character
// triggers the write, so the index never passes the block. A nonzero return makes call_chars give
// 45, which ends the reading.
int write_reading_char(int c) {
  if (!g_reading_file) return 1;
  g_block[g_used++] = static_cast<char>(c);
  return g_used < kBlock || flush_reading() ? 0 : 1;
}

// unlink, as on Windows, never takes a folder of that name.
void delete_file(const char* name) {
  if (const std::string old = vorn::plat::fs::find_existing(name); !old.empty())
    ::unlink(old.c_str());
}

// Deletes the target, streams into the working file, then signs that into the target. As the
// deletion comes first, a refused range or failed reading does not leave an earlier result to be
// taken for the new one.
int em_arq_por(const char* final_name, int* out, const char* range, int kind, bool by_date) {
  if (!final_name) return 2;
  delete_file(final_name);
  std::FILE* f = vorn::plat::fs::open(kReadingFile, "wt");
  // Stands as the result when the working file cannot be opened.
  int r = 81;
  if (f) {
    g_reading_file = f;
    g_used = 0;
    r = em_disco_por(write_reading_char, nullptr, range, kind, by_date);
    // Writes the last partial block: of 20000 characters, the callback has written 16384 and 3616
    // remain. An earlier error from the reading is kept over this one.
    if (!flush_reading() && r == 0) r = 45;
    g_reading_file = nullptr;
    // The C library may still hold data until the close, so a failed close also fails the reading
    // and prevents signing.
    if (std::fclose(f) != 0 && r == 0) r = 81;
  }
  log(kLogData, "%s(%s,%s,%d)=%d.", by_date ? "mf_em_arq_por_data" : "mf_em_arq_por_reducao",
      kReadingFile, range ? range : "(null)", kind, r);
  if (r == 0) r = ECFIF_assina_paf(kReadingFile, final_name);
  // Set to zero on failure as well as success; only a null target name returns before this.
  if (out) *out = 0;
  return r;
}

// Never contacts the printer: it removes the target file, then gives 15 for a range of exactly 12
// characters and 2 for anything else.
int mfd_em_arq(const char* final_name, const char* range, const char* name) {
  if (final_name) delete_file(final_name);
  const int r = has_length(range, 12, true) ? 15 : 2;
  log(kLogData, "%s(%s,%s)=%d.", name, kReadingFile, range ? range : "(null)", r);
  return r;
}

}  // namespace

}  // namespace fpbm

using namespace fpbm;

// The four printed readings differ only in range type and letter, 'I' or 'i', where the streamed
// ones send 'R' or 'r'.
ECFIF_API int VR_STDCALL ECFIF_mf_le_por_data(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed_by_date(faixa, 'I', "mf_le_por_data"); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_data(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed_by_date(faixa, 'i', "mf_le_simpl_por_data"); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_por_reducoes(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed_by_z(faixa, 'I', "mf_le_por_reducoes"); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_reducoes(const char* faixa) {
  return guarded(kNoBuffers, [&] { return printed_by_z(faixa, 'i', "mf_le_simpl_por_reducoes"); });
}

// The fixed range is what z_range would make of "00009999", reductions 0 to 9999, so the caller
// gives none.
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco(ECFIF_saida_leitura fnc, ECFIF_saida_leitura_linha fnl) {
  if (!fnc && !fnl) return 2;
  return guarded(kNoBuffers, [&] {
    const int r = to_host(fnc, fnl, "000000009999R");
    log(kLogData, "mf_em_disco()=%d.", r);
    if (r == 0 && fnc) {
      // Host output is already cleared here, so the closing text goes straight to the character
      // callback and its return values are ignored. It follows the end text handle_line sends at
      // ETX.
      for (const char* p = "\nFim da leitura da Memoria.\n"; *p; ++p)
        fnc(static_cast<unsigned char>(*p));
    }
    return r;
  });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_data(ECFIF_saida_leitura fnc,
                                                    ECFIF_saida_leitura_linha fnl,
                                                    const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return em_disco_por(fnc, fnl, faixa, tipo, true); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_reducao(ECFIF_saida_leitura fnc,
                                                       ECFIF_saida_leitura_linha fnl,
                                                       const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return em_disco_por(fnc, fnl, faixa, tipo, false); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_data(const char* arquivo, int* saida,
                                                  const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return em_arq_por(arquivo, saida, faixa, tipo, true); });
}
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_reducao(const char* arquivo, int* saida,
                                                     const char* faixa, int tipo) {
  return guarded(kNoBuffers, [&] { return em_arq_por(arquivo, saida, faixa, tipo, false); });
}
// The second parameter is left untouched, unlike in the fiscal-memory calls, which zero it.
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo(const char* arquivo, int*, const char* faixa) {
  return guarded(kNoBuffers, [&] { return mfd_em_arq(arquivo, faixa, "mfd_em_arq_por_coo"); });
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_data(const char* arquivo, int*, const char* faixa) {
  return guarded(kNoBuffers, [&] { return mfd_em_arq(arquivo, faixa, "mfd_em_arq_por_data"); });
}
// The reference appears only in the log; the result is that of the call without it.
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo_com_refer(const char* arquivo, int* saida,
                                                            const char* faixa,
                                                            const char* referencia) {
  log(kLogData, "mfd_em_arq_por_coo_com_refer(%s,,%s,%s)...", arquivo ? arquivo : "(null)",
      faixa ? faixa : "(null)", referencia ? referencia : "(null)");
  return ECFIF_mfd_em_arq_por_coo(arquivo, saida, faixa);
}
// Gives 15 whatever the arguments, without calling the callbacks or checking the range.
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_coo(ECFIF_saida_leitura, ECFIF_saida_leitura_linha,
                                                    const char*) {
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_data(ECFIF_saida_leitura, ECFIF_saida_leitura_linha,
                                                     const char*) {
  return 15;
}
