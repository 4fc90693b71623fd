// Bar codes printed inside a non-fiscal document or management report, as an
// escape sequence in a text line.
#include <cstring>

#include "block.hpp"
#include "docstate.hpp"
#include "driver.hpp"
#include "receipt.hpp"
#include "vorn/drv/common.hpp"

namespace fpep {

namespace {

using vorn::drv::TipoCodigoBarras;

// One row per accepted type, holding its longest code and whether it takes digits alone. A type
// with no row here is refused with 2 before anything is sent.
constexpr TipoCodigoBarras kTypes[] = {
    {5, 20, 1, 0},  // CODABAR
    {4, 20, 1, 0},  // CODE 128, code set B
    {3, 15, 1, 0},  // CODE 39
    {2, 13, 1, 1},  // EAN-13
    {1, 8, 1, 1},   // EAN-8
    {6, 30, 1, 1},  // ITF
};
constexpr int kRows = sizeof kTypes / sizeof kTypes[0];

// The printer's symbology code of a type (1-6), 0 for any other.
int symbology(int type) {
  // Slot 0 is a filler so that the type indexes the table directly: type 4 gives 73, type 6 gives
  // 5. A result of 0 makes the sender answer 69.
  static constexpr unsigned char kCodes[] = {0, 3, 2, 4, 73, 6, 5};
  return type >= 1 && type <= 6 ? kCodes[type] : 0;
}

int permite() {
  log(kLogExec, "permite_imprimir_codbarras()...");
  const int r = settings().proibe_codbar || driver_cells().modelo_ecf == 3 ? 15 : 0;
  log(kLogCommands, "permite_imprimir_codbarras()=%d.", r);
  return r;
}

// Builds the whole message afresh on each call, so the same field can be sent a second time. A
// command that cannot be started answers 24, which the caller handles like a 24 from the printer.
int send_field(const unsigned char* field, int n) {
  if (inicia_comando(0x0E02, 0) != 0) return 24;
  if (AddF(field, n) != 0) return 2;
  return FPEPSON_exec(0x0E02);
}

int envia_codigo_barras(int type, const char* code, int height, int width) {
  // The document state is checked only when the status poll succeeds; after a failed poll the
  // field is sent anyway and the exchange decides.
  if (consulta_status() == 0) {
    const int nibble = fiscal_nibble();
    if (nibble != 2 && nibble != 3 && nibble != 4) return 24;
  }
  const int printer_code = symbology(type);
  if (printer_code == 0) return 69;
  // Room for the 7 header bytes, the 2-byte CODE 128 prefix and at most 50 characters; the cap on
  // the copy loop below keeps to this size.
  unsigned char field[7 + 2 + 50];
  int n = 0;
  field[n++] = 0x1B;
  field[n++] = 0x80;
  field[n++] = static_cast<unsigned char>(printer_code);
  field[n++] = static_cast<unsigned char>(height);
  field[n++] = static_cast<unsigned char>(width);
  field[n++] = 0x32;
  field[n++] = 0x01;
  if (type == 4) {
    field[n++] = '{';
    field[n++] = 'B';
  }
  const int cols = columns();
  const int most = cols < 50 ? cols : 50;
  for (int i = 0; i < most && code[i]; ++i)
    field[n++] =
        static_cast<unsigned char>(ECFIF_ajusta_carac(static_cast<unsigned char>(code[i])));
  int r = send_field(field, n);
  if (r != 24) return r;
  // A 24 is recovered only in state 5: the open document is closed, a management report is opened
  // and the field is sent once more. A second 24 goes back to the caller.
  uint8_t state = 0;
  if (le_estado(&state) != 0 || state != 5) return 24;
  if ((r = cnf_fechamento(1)) != 0) return r;
  if ((r = ECFIF_abre_relatorio()) != 0) return r;
  return send_field(field, n);
}

int imprime_codbarras(int type, const char* code) {
  int r = permite();
  if (r != 0) return r;
  if (!code || !*code) return 2;
  // Type 0 stands for the TIPO_CODBAR= setting; if that is 0 too, no row matches and the answer is
  // 2.
  if (type == 0) type = settings().tipo_codbar & 0xFF;
  TipoCodigoBarras row{};
  if (!vorn::drv::busca_tipo_codigo_barras(&row, kTypes, kRows, type)) return 2;
  const std::size_t n = std::strlen(code);
  if (n > row.maximo) {
    log(kLogCommands, "imprime_codbarras(), tamanho do codigo maior que o suportado.");
    return 2;
  }
  // EAN codes may come without their last digit: 12 or 13 digits for EAN-13, 7 or 8 for EAN-8.
  if (n < row.maximo && (!row.variavel || (type == 1 && n < 7) || (type == 2 && n < 12))) {
    log(kLogCommands, "imprime_codbarras(), tamanho do codigo menor que o suportado.");
    return 2;
  }
  if (row.so_digitos) {
    for (std::size_t i = 0; i < n; ++i) {
      if (code[i] < '0' || code[i] > '9') {
        log(kLogCommands, "imprime_codbarras(), codigo nao suportado.");
        return 2;
      }
    }
  }
  int height = 0, width = 0;
  // Both ranges fit the single byte that each value gets in the escape sequence.
  vorn::drv::escolhe_valor_na_faixa(&height, 60, 1, 255, &settings().altura_codbar);
  vorn::drv::escolhe_valor_na_faixa(&width, 2, 2, 6, &settings().largura_codbar);
  return envia_codigo_barras(type, code, height, width);
}

}  // namespace

}  // namespace fpep

using namespace fpep;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_permite_imprimir_codbarras(void) {
  return guarded(kNoBuffers, [] { return permite(); });
}

ECFIF_API int VR_STDCALL ECFIF_imprime_codbarras(int tipo, const char* codigo, const char* texto) {
  return guarded(kNoBuffers, [&] {
    // Only the low byte counts, so 256 acts as type 0.
    const int type = tipo & 0xFF;
    log(kLogExec, "imprime_codbarras(%d,%s,%s)...", type, vorn::drv::or_null(codigo),
        vorn::drv::or_null(texto));
    const int r = imprime_codbarras(type, codigo);
    log(kLogCommands, "imprime_codbarras(%d,%s,%s)=%d.", type, vorn::drv::or_null(codigo),
        vorn::drv::or_null(texto), r);
    return r;
  });
}

}  // extern "C"
