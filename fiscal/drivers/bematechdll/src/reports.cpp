// Management reports: the opening by index, free lines, paper feed and
// cut, bar codes, and the closing.
#include <cstdio>
#include <cstring>

#include "block.hpp"
#include "documents.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

constexpr const char* kReportIndexFile = "VRELATG.TMP";

// Opens the report with the given index. The index goes into the block before anything can fail,
// because c85_again reads it from there to repeat the same opening. A failure at the end leaves 3
// in last_operation(), the number c85_again is registered under.
int c85_abrir_relatorio(int index) {
  log(kLogTrace, "c85_abrir_relatorio(%d)...", index);
  last_operation() = 0;
  put_i32(block().report_index, index);
  int r = verifica_sensor_papel(settings().papel);
  if (r == 0) r = garante_sessao();
  if (r == 0) {
    // Drops lines still held from an earlier document, which would otherwise come out inside this
    // report.
    block().pending_lines[0] = '\0';
    mark_changed();
    if (plain_group()) {
      // The plain group's report opens with its first line.
      log(kLogData, "c85_abrir_relatorio(%d)=%d.", index, 15);
      // Returns early with last_operation() still 0, so this 15 is not noted as a failed
      // operation, and the document kind stays unchanged.
      return 15;
    }
    if (index < 0 || index > 99) {
      // Two digits only: a larger index would open another report.
      r = 2;
    } else {
      // Two digits and the terminator need three bytes, which holds because the index is already
      // known to lie in 0 to 99; index 7 goes out as "07".
      char idx[4];
      std::snprintf(idx, sizeof idx, "%02d", index);
      r = chama_mapeado(variante(Op::AbreRelatorio), static_cast<const char*>(idx));
    }
  }
  if (r == 0) {
    block().document_kind = kKindReport;
    mark_changed();
  }
  log(kLogData, "c85_abrir_relatorio(%d)=%d", index, r);
  if (r != 0) last_operation() = 3;
  return r;
}

int c85_again() { return c85_abrir_relatorio(get_i32(block().report_index)); }

}  // namespace

// Tries the index that le_indice_relatorio leaves in the local variable, which starts from the
// host's value. If that gives 2, as an index of 120 does, it tries once more with the host's value
// itself; other failures are returned at once.
int abre_relatorio() {
  log(kLogTrace, "abre_relatorio()...");
  int index = *FPBEMATECHDLL_aponta_tipo_relger();
  vorn::drv::le_indice_relatorio(kReportIndexFile, 2, &index, true);
  int r = c85_abrir_relatorio(index);
  log(kLogData, "abre_relatorio()=%d.", r);
  if (r == 2) {
    r = c85_abrir_relatorio(*FPBEMATECHDLL_aponta_tipo_relger());
    log(kLogBinding, "assume padrao: abre_relatorio()=%d.", r);
  }
  return r;
}

// Closes the open report. State 5 belongs to another kind of document, so the call is handed to
// fim_cnf_vinc before anything here is changed.
int fim_relat() {
  uint8_t state = 0;
  if (le_estado_do_ecf(&state) == 0 && state == 5) return fim_cnf_vinc();
  log(kLogTrace, "fim_relat()...");
  last_operation() = 0;
  // Lines still held belong to the report and have to go out before it is closed.
  esvazia_linhas_pendentes(kLogVendor);
  int r = garante_sessao();
  if (r == 0) {
    // The call is split because the CV0909 one takes an argument and the other takes none.
    r = group() == Group::kCv0909 ? chama_mapeado(slot::FechaRelatorioGerencialCV0909, int32_t{1})
                                  : chama_mapeado(slot::FechaRelatorioGerencial);
  }
  // A refused close still counts as success when the extended status is 66 or 101, or when the
  // answer concerns the document and the document proves to be closed already. Without this,
  // closing twice would report an error and the block would still show an open report.
  if (r != 0 && (estado_estendido(66) || estado_estendido(101) ||
                 (resposta_do_documento(r) && documento_ja_fechado()))) {
    log(kLogVendor, "fim_relat()=%d, tratado como OK.", r);
    r = 0;
  }
  if (r == 0) {
    block().document_kind = kKindNone;
    mark_changed();
  }
  log(kLogVendor, "fim_relat()=%d.", r);
  if (r != 0) last_operation() = 17;
  return r;
}

namespace {

// 3 and 17 are the values c85_abrir_relatorio and fim_relat leave in last_operation() when they
// fail; each pair has to stay equal.
const bool g_registered_reports =
    (registra_repeticao(3, c85_again), registra_repeticao(17, fim_relat), true);

// A positive n feeds that many lines and does not cut. Zero or a negative n feeds three lines,
// sends what is held and then cuts: espaceja(5) gives five lines, espaceja(0) three lines and a
// cut. Outside a report or linked document it does nothing and answers 0.
int espaceja(int n) {
  log(kLogTrace, "espaceja(%d)...", n);
  const Block& b = block();
  if (b.day_mark != kDayInUse ||
      (b.document_kind != kKindReport && b.document_kind != kKindLinked)) {
    log(kLogData, "espaceja(%d), tratado como OK.", n);
    return 0;
  }
  int r = 0;
  for (int k = 0; k < (n > 0 ? n : 3) && r == 0; ++k) r = ECFIF_imprime_linha(nullptr);
  if (n <= 0 && r == 0) {
    // The fed lines may still be held, so they are sent first; otherwise the cut would come before
    // them.
    esvazia_linhas_pendentes(kLogData);
    if (!settings().desativa_corte) {
      int c = garante_sessao();
      if (c == 0) {
        // The MFD cut takes an argument and the CV0909 one takes none. A family without a cutter
        // call gets no slot and ends in 15. Whatever the cut gives is only logged: r keeps the
        // result of the feed.
        const int s = variante(Op::Guilhotina);
        if (s == slot::AcionaGuilhotinaMFD) c = chama_mapeado(s, int32_t{0});
        else if (s > 0) c = chama_mapeado(s);
        else c = 15;
      }
      if (c != 0) log(kLogVendor, "aciona_guilhotina()=%d, tratado como OK.", c);
    }
  }
  log(kLogData, "espaceja(%d)=%d.", n, r);
  return r;
}

int permite_imprimir_codbarras() {
  log(kLogTrace, "permite_imprimir_codbarras()...");
  int r = garante_sessao();
  // Families 1 to 5 have no bar codes here and answer 15. The family is known only after the
  // session is open, so the order matters.
  if (r == 0 && st().family <= 5) r = 15;
  log(kLogData, "permite_imprimir_codbarras()=%d.", r);
  return r;
}

// The driver's bar-code types: type, maximum length, shorter allowed,
// digits only; and the length below which the width goes out.
const vorn::drv::TipoCodigoBarras kBarCodes[6] = {
    {5, 20, 1, 0}, {4, 42, 1, 0}, {3, 15, 1, 0}, {2, 12, 0, 1}, {1, 7, 0, 1}, {6, 30, 1, 1},
};
struct BarCodeCall {
  uint8_t type;
  uint32_t width_below;  // 0: the width always goes out
  int slot;
};
// Rows are found by type, so their order is free. A type has to be in both this table and
// kBarCodes; one missing from either is answered with 2. The limit is exclusive: type 4 sends the
// width with 28 characters and 0 with 29.
const BarCodeCall kBarCodeCalls[6] = {
    {1, 0, slot::CodigoBarrasEAN8MFD},     {2, 0, slot::CodigoBarrasEAN13MFD},
    {3, 10, slot::CodigoBarrasCODE39MFD},  {4, 29, slot::CodigoBarrasCODE128MFD},
    {5, 13, slot::CodigoBarrasCODABARMFD}, {6, 21, slot::CodigoBarrasITFMFD},
};

// Checks the code against its type, sets up the printer and prints. A type whose low byte is 0
// takes the one from the settings. Bad arguments give 2 and an unsuitable printer state gives 24.
int codbarras(int type, const char* code, const char* text) {
  int t = type & 0xFF;
  if (t == 0) t = settings().tipo_codbar & 0xFF;
  vorn::drv::TipoCodigoBarras row{};
  if (!code || !*code || !vorn::drv::busca_tipo_codigo_barras(&row, kBarCodes, 6, t)) return 2;
  std::size_t length = std::strlen(code);
  // The last digit is dropped before the tests below, so 13 digits of type 2 become 12, the exact
  // length its row asks for.
  if ((t == 1 && length == 8) || (t == 2 && length == 13)) --length;  // the check digit
  // A code cut to the printer's line would print another code.
  const std::size_t columns = st().columns > 0 && st().columns < 48 ? st().columns : 48;
  if (length > row.maximo || length > columns) {
    log(kLogData, "imprime_codbarras(), tamanho do codigo maior que o suportado.");
    return 2;
  }
  // Longer codes are already refused, so a fixed-length type passes only at exactly its maximum:
  // 11 digits of type 2 give 2.
  if (length < row.maximo && !row.variavel) {
    log(kLogData, "imprime_codbarras(), tamanho do codigo menor que o suportado.");
    return 2;
  }
  if (row.so_digitos) {
    for (std::size_t k = 0; k < length; ++k)
      if (code[k] < '0' || code[k] > '9') {
        log(kLogData, "imprime_codbarras(), codigo nao suportado.");
        return 2;
      }
  }
  int height = 0, width = 0;
  vorn::drv::escolhe_valor_na_faixa(&height, 82, 1, 255, &settings().altura_codbar);
  vorn::drv::escolhe_valor_na_faixa(&width, 1, 0, 2, &settings().largura_codbar);
  uint8_t state = 0;
  // A state that was read has to be 5 or 9; a failed reading does not stop the bar code.
  if (le_estado_do_ecf(&state) == 0 && state != 5 && state != 9) return 24;
  if (const int r = garante_sessao()) return r;
  // Room for 48 characters and the terminator, the largest length the columns test lets through.
  char copy[49];
  std::size_t n = 0;
  for (; n < length && code[n]; ++n)
    copy[n] = static_cast<char>(ECFIF_ajusta_carac(static_cast<unsigned char>(code[n])));
  copy[n] = '\0';
  const BarCodeCall* call = nullptr;
  for (const BarCodeCall& c : kBarCodeCalls)
    if (c.type == t) call = &c;
  if (!call) return 2;
  // A limit of 0 means the configured width is sent at any length; longer codes of the other types
  // go out with width 0.
  const bool with_width = call->width_below == 0 || length < call->width_below;
  // The setup is sent before each bar code because the width depends on its length; if it fails,
  // the code is not printed.
  if (const int r =
          chama_mapeado(slot::ConfiguraCodigoBarrasMFD, int32_t{height},
                        int32_t{with_width ? width : 0}, int32_t{2}, int32_t{0}, int32_t{0}))
    return r;
  (void)text;
  return chama_mapeado(call->slot, static_cast<const char*>(copy));
}

int imprime_codbarras(int type, const char* code, const char* text) {
  log(kLogTrace, "imprime_codbarras(%d,%s,%s)...", type, or_null(code), or_null(text));
  if (const int r = permite_imprimir_codbarras()) {
    log(kLogData, "imprime_codbarras()=%d.", r);
    return r;
  }
  // Held lines go out first, so the bar code comes after the text the host sent before it. This
  // happens even when codbarras then refuses the code.
  esvazia_linhas_pendentes(kLogVendor);
  const int r = codbarras(type, code, text);
  log(kLogData, "imprime_codbarras(%d,%s,%s)=%d.", type, or_null(code), or_null(text), r);
  return r;
}

// Answers yes or no, not a result: 1 for groups with an opening call for reports, 0 for the plain
// group and also when no session can be opened.
int tem_relger() {
  log(kLogTrace, "tem_relger()...");
  if (const int r = garante_sessao()) {
    log(kLogData, "tem_relger()=%d, tratado como OK.", r);
    return 0;
  }
  const int r = plain_group() ? 0 : 1;
  log(kLogData, "tem_relger()=%d.", r);
  return r;
}

}  // namespace

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_imprime_linha(const char* texto) {
  return vorn::plat::guarded(2, [&] {
    const int r = acumula_linha(0, texto);
    log(kLogVendor, "imprime_linha(%s)=%d.", or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_expandido(const char* texto) {
  return vorn::plat::guarded(2, [&] {
    // This line is printed at once while ordinary lines are held, so the held ones have to go
    // first to keep the host's order.
    esvazia_linhas_pendentes(kLogVendor);
    const int r = imprime_linha_agora(1, texto);
    log(kLogVendor, "imprime_expandido(%s)=%d.", or_null(texto), r);
    return r;
  });
}

ECFIF_API int VR_STDCALL ECFIF_fim_relat(void) {
  return vorn::plat::guarded(2, [] { return fim_relat(); });
}

ECFIF_API int VR_STDCALL ECFIF_abre_relatorio(void) {
  return vorn::plat::guarded(2, [] { return abre_relatorio(); });
}

ECFIF_API int VR_STDCALL ECFIF_c85_abrir_relatorio(int indice) {
  return vorn::plat::guarded(2, [&] { return c85_abrir_relatorio(static_cast<int>(indice)); });
}

ECFIF_API int VR_STDCALL ECFIF_espaceja(int n) {
  return vorn::plat::guarded(2, [&] { return espaceja(n); });
}

ECFIF_API int VR_STDCALL ECFIF_tem_relger(void) {
  return vorn::plat::guarded(0, [] { return tem_relger(); });
}

ECFIF_API int VR_STDCALL ECFIF_permite_imprimir_codbarras(void) {
  return vorn::plat::guarded(2, [] { return permite_imprimir_codbarras(); });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_codbarras(int tipo, const char* codigo, const char* texto) {
  return vorn::plat::guarded(2, [&] { return imprime_codbarras(tipo, codigo, texto); });
}
