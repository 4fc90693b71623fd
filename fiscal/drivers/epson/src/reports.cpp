// Management reports and their lines (printed at once, or kept as pending
// lines and printed together), spacing, the X reading, non-fiscal receipts
// and linked vouchers.
#include <algorithm>
#include <cstdio>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "receipt.hpp"

namespace fpep {

namespace {

// Pending lines lie end to end in blocks of exactly 50 bytes without separators, so line k starts
// at 50 * k and the length divided by 50 is the number of lines.
constexpr int kLine = 50;
constexpr std::size_t kPendingArea = sizeof(Block::pendentes);

// Makes a nested call of dispara_impressao_linhas return 0 at once instead of printing the same
// lines again.
bool g_printing = false;  // the pending lines are being printed

// The length is found by the first zero byte, so a kept line must not contain one; add_pending
// turns characters below 32 into spaces for this.
std::size_t pending_length() { return strnlen(block().pendentes, kPendingArea); }

void drop_pending() {
  std::memset(block().pendentes, 0, kPendingArea);
  mark_changed();
}

// Lines kept for one printing on the models that print them together.
bool keeps_lines() {
  const int m = driver_cells().modelo_ecf;
  return m == 5 || m == 7 || m == 8 || m == 9 || versao_sup_120() == 1;
}

int abre_relatorio();

// Closes the linked document open in state 5 and opens a report in its place.
int move_to_report() {
  // The report is opened only after the closing succeeded; otherwise the closing's error is
  // returned.
  const int r = cnf_fechamento(1);
  return r != 0 ? r : abre_relatorio();
}

// A full set of 15 lines goes out as one 0x0E32 command with 15 fields. Any other number returns
// -1, which tells the caller to send 0x0E02 line by line.
int send_pending(const char* text, std::size_t n) {
  const int lines = static_cast<int>(n / kLine);
  if (lines == 15) {
    if (inicia_comando(0x0E32, 0) != 0) return 24;
    for (int k = 0; k < lines; ++k) {
      if (AddF(text + k * kLine, kLine) != 0) return 2;
    }
    return FPEPSON_exec(0x0E32);
  }
  return -1;  // line by line
}

// Prints the pending lines and empties the area on success. Answer 24 in state 5 means a linked
// document is in the way: it is closed, a report opened and the printing started again, once per
// call. On an error return nothing is dropped here, and the callers decide about the lines.
int dispara_impressao_linhas() {
  if (g_printing) return 0;
  g_printing = true;
  // Resets the flag on every return path; left set, it would turn later printings into no-ops that
  // report 0.
  struct Guard {
    ~Guard() { g_printing = false; }
  } guard;
  // Works on a copy, because move_to_report opens the report through ECFIF_c85_abrir_relatorio,
  // which clears the pending area.
  char text[kPendingArea + 1] = {};
  const std::size_t n = pending_length();
  std::memcpy(text, block().pendentes, n);
  const int lines = static_cast<int>(n / kLine);
  bool moved = false;  // the move into a report is done once per call
  for (;;) {
    int r = send_pending(text, n);
    if (r == 24) {
      uint8_t state = 0;
      const int e = le_estado_interno(&state);
      // The moved flag keeps a printer that goes on answering 24 from causing an endless loop.
      if (e == 0 && state == 5 && !moved) {
        moved = true;
        if ((r = move_to_report()) != 0) return r;
        continue;
      }
      return e != 0 ? e : 24;  // the lines stay pending
    }
    if (r == -1) {
      bool restart = false;
      for (int k = 0; k < lines && !restart; ++k) {
        if (inicia_comando(0x0E02, 0) != 0) return 24;
        if (AddF(text + k * kLine, kLine) != 0) return 2;
        r = FPEPSON_exec(0x0E02);
        // A line refused in another state does not stop the ones after it.
        if (r == 24) {
          uint8_t state = 0;
          if (le_estado_interno(&state) == 0 && state == 5 && !moved) {
            moved = true;
            if ((r = move_to_report()) != 0) return r;
            restart = true;  // all the lines again, from the first
          }
          continue;  // in another state the line is skipped
        }
        if (r != 0) return r;
      }
      if (restart) continue;
      // The last line may have been skipped with 24 still in r; skipped lines do not make the
      // printing fail.
      r = 0;
    }
    if (r != 0) return r;
    drop_pending();
    return 0;
  }
}

// Prints the pending lines before something else; a failure only drops them.
void flush_pending() {
  if (pending_length() == 0) return;
  const int r = dispara_impressao_linhas();
  if (r != 0) {
    log(kLogData, "dispara_impressao_linhas()=%d, tratado como OK.", r);
    drop_pending();
  }
}

// Adds one line of exactly 50 bytes, cut or filled with spaces, and first prints what is kept when
// there is no room. Nothing reaches the printer for the new line itself, so its printing errors
// show up later.
int add_pending(const char* text, bool expanded) {
  const std::size_t length = std::strlen(text);
  // With 14 lines kept (700 bytes), a text of 46 characters gives 749 and becomes the 15th line,
  // which makes a full set; one of 47 gives 750 and the 14 lines are printed first.
  if (length + pending_length() + 3 > 749) flush_pending();
  if (pending_length() + kLine > kPendingArea) flush_pending();
  char line[kLine];
  int at = 0, width = kLine;
  // An expanded line is accepted in fiscal states 2, 3 and 4. If the status cannot be read, the
  // line is kept as a normal one.
  if (expanded && consulta_status() == 0) {
    const int nibble = fiscal_nibble();
    if (nibble != 2 && nibble != 3 && nibble != 4) return 24;
    // The two control bytes belong to the 50 of the line, so 48 are left for the text.
    line[0] = 0x1B;
    line[1] = 0x05;
    at = 2;
    width = kLine - 2;
  }
  for (int i = 0; i < width; ++i) {
    const unsigned char c =
        i < static_cast<int>(length) ? static_cast<unsigned char>(text[i]) : ' ';
    line[at + i] = c >= 32 ? static_cast<char>(ECFIF_ajusta_carac(c)) : ' ';
  }
  // The length is taken again here, as a flush above may have emptied the area.
  std::memcpy(block().pendentes + pending_length(), line, kLine);
  mark_changed();
  return 0;
}

int send_line(const char* line) {
  if (inicia_comando(0x0E02, 0) != 0) return 24;
  if (AddF(line, static_cast<int>(std::strlen(line))) != 0) return 2;
  return FPEPSON_exec(0x0E02);
}

// Sends one line now. Expanded text uses the control bytes in fiscal state 4; in states 2 and 3,
// or when the status cannot be read, it is imitated by a space before each character, so "AB"
// becomes " A B".
int print_at_once(const char* text, bool expanded) {
  const int cols = columns();
  char line[2 * kLine + 4] = {};
  char* body = line;
  bool spaced = false;
  if (expanded) {
    spaced = true;
    if (consulta_status() == 0) {
      const int nibble = fiscal_nibble();
      if (nibble != 2 && nibble != 3 && nibble != 4) return 24;
      if (nibble == 4) {
        line[0] = 0x1B;
        line[1] = 0x05;
        body = line + 2;
        spaced = false;
      }
    }
  }
  int most = cols < kLine ? cols : kLine;
  // Each character takes two places: 40 columns hold 20 characters, and 25 is the most, which
  // fills 50 bytes.
  if (spaced) most = std::min(cols / 2, 25);
  int n = 0;
  for (int i = 0; i < most && text[i]; ++i) {
    const char c = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(text[i])));
    if (spaced) body[n++] = ' ';
    body[n++] = c;
  }
  body[n] = 0;
  // Filters the text alone; the control bytes lie before body and are not passed.
  filtra_linha(body);
  int r = send_line(line);
  if (r != 24) return r;
  uint8_t state = 0;
  const int e = le_estado_interno(&state);
  if (e != 0) return e;
  // Only state 5 is worth a second try: the linked document is closed, a report opened and the
  // same line sent once more, with that answer final.
  if (state != 5) return 24;
  if ((r = move_to_report()) != 0) return r;
  return send_line(line);
}

int imprime(const char* text, bool expanded) {
  if (!text) return 2;
  return keeps_lines() ? add_pending(text, expanded) : print_at_once(text, expanded);
}

// Opens a non-fiscal document with 0x0E01, the kind being the command's extension: 0 is a
// non-fiscal receipt, which sends the consumer data first, and 4 a management report. Some
// failures are turned into 0 when the printer's state shows that the document is open.
int cnf_operacoes(int kind, int number) {
  int r = 0;
  if (kind == 0) {
    if ((r = dados_consumidor(nullptr, nullptr, nullptr, nullptr, 0)) != 0) return r;
    const Block& b = block();
    char document[21] = {}, name[31] = {}, address[81] = {}, second[41] = {};
    std::memcpy(document, b.documento, field_length(b.documento, 20));
    std::memcpy(name, b.nome, field_length(b.nome, 30));
    const std::size_t n = field_length(b.endereco, sizeof b.endereco);
    std::memcpy(address, b.endereco, n);
    if (n > 40) std::memcpy(second, b.endereco + 40, n - 40);
    auto or_none = [](const char* t) { return *t ? t : nullptr; };
    r = dados_consumidor(or_none(document), or_none(name), or_none(address), or_none(second),
                         driver_cells().imprimir_info);
    if (r != 0) return r;
  }
  if (inicia_comando(0x0E01, kind) != 0 || adiciona_campo_2dig(number) != 0) return 2;
  r = FPEPSON_exec(0x0E01);
  Block& b = block();
  // Answer 16 counts as success and goes on into the branch below, which clears the consumer
  // texts.
  if (r == 16) {
    log(kLogData, "cnf_operacoes()=%d, tratado como OK.", r);
    b.marca_dia_aberto = 2;
    mark_changed();
    r = 0;
  }
  if (r == 0) {
    ECFIF_identifica_consumidor(0, nullptr);
    // A report leaves the voucher count alone, so vouchers still waiting can be printed
    // afterwards.
    if (kind == 4) return 0;
    b.vinculados = 0;
    b.marca_dia_aberto = 2;
    mark_changed();
    return 0;
  }
  if (consulta_status() != 0) return r;
  const int nibble = fiscal_nibble();
  // Fiscal state 4 after a refused report, or 8 after a refused receipt, is taken as the document
  // being open already.
  if (nibble == 4 && kind == 4) {
    log(kLogData, "cnf_operacoes()=%d, tratado como OK.", r);
    return 0;
  }
  if (nibble == 8 && kind == 0) {
    log(kLogData, "cnf_operacoes()=%d, tratado como OK.", r);
    b.vinculados = 0;
    b.marca_dia_aberto = 2;
    mark_changed();
    return 0;
  }
  return r;
}

// Starts from the driver's default index, which VRELATG.TMP may replace. Answers 1 and 16 pass as
// success, and 2 leads to one more try with the default index.
int abre_relatorio() {
  int index = driver_cells().tipo_relger;
  vorn::drv::le_indice_relatorio("VRELATG.TMP", 2, &index, true);
  int r = ECFIF_c85_abrir_relatorio(index);
  log(kLogTrace, "abre_relatorio(%d)=%d.", index, r);
  if (r == 1 || r == 16) {
    log(kLogData, "abre_relatorio()=%d, tratado como OK.", r);
    return 0;
  }
  if (r == 2) {
    const int fallback = driver_cells().tipo_relger;
    r = ECFIF_c85_abrir_relatorio(fallback);
    log(kLogTrace, "assume padrao: abre_relatorio(%d)=%d.", fallback, r);
  }
  return r;
}

// Fields go in the order form, amount (13), count and coo (6). Only the low byte of the kind is
// sent, as the extension.
int cnfcd_operacoes(int kind, int form, const char* amount, int count, const char* coo) {
  if (inicia_comando(0x0E30, kind & 0xFF) != 0 || adiciona_campo_2dig(form) != 0 ||
      adiciona_campo_numero(amount, 13) != 0 || adiciona_campo_3dig(count) != 0 ||
      adiciona_campo_numero(coo, 6) != 0)
    return 2;
  return FPEPSON_exec(0x0E30);
}

// A closing of a text document: the pending lines first, then 0x0E06.
int fecha_texto(const char* name, int repeat) {
  set_repeat(0);
  log(kLogData, "%s()...", name);
  // The lines must go out before the closing. If they cannot be printed they are dropped and the
  // error is just logged, so that the document still gets closed.
  if (block().pendentes[0]) {
    const int e = dispara_impressao_linhas();
    if (e != 0) {
      log(kLogData, "dispara_impressao_linhas()=%d, tratado como OK.", e);
      drop_pending();
    }
  }
  const int r = cnf_fechamento(1);
  log(kLogData, "%s()=%d.", name, r);
  if (r != 0) set_repeat(repeat);
  return r;
}

int leitura_x() { return FPEPSON_exec_argum(0x0802, 0); }

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_abre_relatorio(void) {
  return guarded(kNoBuffers, [] { return abre_relatorio(); });
}

// Lines kept for an earlier document are dropped here, so they do not print in the new report.
ECFIF_API int VR_STDCALL ECFIF_c85_abrir_relatorio(int indice) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "c85_abrir_relatorio(%d)", indice);
    drop_pending();
    return cnf_operacoes(4, indice);
  });
}

ECFIF_API int VR_STDCALL ECFIF_leitura_x(void) {
  log(kLogTrace, "leitura_x()");
  return guarded(kNoBuffers, [] { return leitura_x(); });
}

// The result is that of the X reading. A report that fails to open afterwards is logged only,
// since the reading has already been made.
ECFIF_API int VR_STDCALL ECFIF_leitura_x_com_relat(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "leitura_x_com_relat()");
    const int r = leitura_x();
    if (r != 0) return r;
    const int e = abre_relatorio();
    if (e != 0) log(kLogData, "abre_com_relat()=%d, tratado como OK.", e);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_leit_x_troca1(void) {
  log(kLogTrace, "leit_x_troca1()");
  return guarded(kNoBuffers, [] { return leitura_x(); });
}

ECFIF_API int VR_STDCALL ECFIF_leit_x_troca2(void) {
  log(kLogTrace, "leit_x_troca2()");
  return guarded(kNoBuffers, [] { return leitura_x(); });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_linha(const char* texto) {
  return guarded(kNoBuffers, [&] {
    const int r = imprime(texto, false);
    log(kLogData, "imprime_linha(%s)=%d.", vorn::drv::or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_expandido(const char* texto) {
  return guarded(kNoBuffers, [&] {
    const int r = imprime(texto, true);
    log(kLogData, "imprime_expandido(%s)=%d.", vorn::drv::or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_espaceja(int linhas) {
  return guarded(kNoBuffers, [&] {
    log(kLogTrace, "espaceja(%d)", linhas);
    // Printed first so that the spacing falls after the kept lines. A negative count does this and
    // nothing more, while 0 sends 0x0702 instead of a number of lines.
    flush_pending();
    if (linhas < 0) return 0;
    if (linhas == 0) return FPEPSON_exec_argum(0x0702, 0);
    // Two digits: more than 99 lines are 99, not "00".
    if (inicia_comando(0x0701, 0) != 0 || adiciona_campo_2dig(linhas > 99 ? 99 : linhas) != 0)
      return 2;
    return FPEPSON_exec(0x0701);
  });
}

FPEPSON_API int VR_STDCALL FPEPSON_cnf_operacoes(int tipo, int numero) {
  return guarded(kNoBuffers, [&] { return cnf_operacoes(tipo, numero); });
}

ECFIF_API int VR_STDCALL ECFIF_inicia_cnf(int indice) {
  return guarded(kNoBuffers, [&] {
    set_repeat(0);
    // Saved before the attempt, because repete_inicia_cnf has no argument and reads the index back
    // from the block.
    set_u32(block().argumento_inicia_cnf, static_cast<uint32_t>(indice));
    log(kLogTrace, "inicia_cnf()...");
    const int r = cnf_operacoes(0, indice);
    log(kLogData, "cnf_operacoes(%u)=%d.", static_cast<unsigned>(indice), r);
    if (r != 0) set_repeat(6);
    return r;
  });
}

FPEPSON_API int VR_STDCALL FPEPSON_registra_em_cnf(int indice, const char* valor) {
  return guarded(kNoBuffers, [&] {
    if (indice < 1 || indice > 20) return 2;
    if (inicia_comando(0x0E15, 0) != 0 || adiciona_campo_2dig(indice) != 0 ||
        adiciona_campo_numero(valor, 11) != 0)
      return 2;
    int r = FPEPSON_exec(0x0E15);
    log(kLogData, "registra_em_cnf(%u,%s)=%d.", static_cast<unsigned>(indice),
        vorn::drv::or_null(valor), r);
    // Callers get 4 for the printer's 15; the log line above keeps the original answer.
    if (r == 15) r = 4;
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_registra_em_cnf(int indice, const char* valor) {
  log(kLogData, "registra_em_cnf()...");
  return FPEPSON_registra_em_cnf(indice, valor);
}

FPEPSON_API int VR_STDCALL FPEPSON_cnfcd_operacoes(int tipo, int forma, const char* valor,
                                                   int quantidade, const char* coo) {
  return guarded(kNoBuffers, [&] { return cnfcd_operacoes(tipo, forma, valor, quantidade, coo); });
}

ECFIF_API int VR_STDCALL ECFIF_copia_de_cnf_vinculado(void) {
  log(kLogTrace, "copia_de_cnf_vinculado()");
  return FPEPSON_cnfcd_operacoes(4, 0, nullptr, 0, nullptr);
}

// Opens the linked document of the newest waiting voucher and works back through the list. Returns
// 0 for the first that opens, 1 when none is left, or the printer's error.
ECFIF_API int VR_STDCALL ECFIF_cnf_vinculado(void) {
  return guarded(kNoBuffers, [] {
    Block& b = block();
    // A zero in the first byte is enough to empty the area, since its length is found by the first
    // zero.
    b.pendentes[0] = 0;
    mark_changed();
    // The count comes from a restored block: the newest entry is within the 30.
    int count = vinculados();
    while (count > 0) {
      const VinculadoPendente& e = b.lista_vinculados[count - 1];
      char amount[14] = {}, coo[7] = {};
      std::memcpy(amount, e.amount, field_length(e.amount, 13));
      std::memcpy(coo, e.coo, field_length(e.coo, 6));
      const int r = cnfcd_operacoes(0, static_cast<int>(get_u32(e.form)), amount, 1, coo);
      log(kLogData, "cnf_vinculado()=%d.", r);
      // Answers 1 and 19 discard the entry and go on to the next older one; other errors keep it
      // for a later call. With 3 waiting, 19 for the third and 0 for the second leave a count of
      // 1.
      if (r != 0 && r != 1 && r != 19) return r;
      b.vinculados = static_cast<uint8_t>(--count);
      mark_changed();
      if (r == 0) return 0;
    }
    return 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_cnf_vinc(void) {
  return guarded(kNoBuffers, [] { return fecha_texto("fim_cnf_vinc", 2); });
}

ECFIF_API int VR_STDCALL ECFIF_fim_relat(void) {
  return guarded(kNoBuffers, [] { return fecha_texto("fim_relat", 1); });
}

// Nothing is sent to the printer; the answer is fixed.
ECFIF_API int VR_STDCALL ECFIF_inicio_nao_icms(void) {
  log(kLogTrace, "inicio_nao_icms()");
  return 15;
}

// Only a failure of ECFIF_abre is returned and marked for repeat 3. Once that has succeeded, a
// report that does not open is logged and the result stays 0.
ECFIF_API int VR_STDCALL ECFIF_abre_com_relat(void) {
  return guarded(kNoBuffers, [] {
    log(kLogTrace, "abre_com_relat()");
    set_repeat(0);
    const int r = ECFIF_abre();
    if (r != 0) {
      set_repeat(3);
      return r;
    }
    const int e = abre_relatorio();
    if (e != 0) log(kLogData, "abre_com_relat()=%d, tratado como OK.", e);
    return 0;
  });
}

}  // extern "C"

namespace {
// Registered under 6, the number ECFIF_inicia_cnf sets on failure, and passes on the index stored
// by that call.
int repete_inicia_cnf() {
  return ECFIF_inicia_cnf(static_cast<int>(fpep::get_u32(fpep::block().argumento_inicia_cnf)));
}
// The repeats of the text documents.
const bool g_registered = (fpep::register_repeatable(1, ECFIF_fim_relat),
                           fpep::register_repeatable(2, ECFIF_fim_cnf_vinc),
                           fpep::register_repeatable(3, ECFIF_abre_com_relat),
                           fpep::register_repeatable(6, repete_inicia_cnf), true);
}  // namespace
