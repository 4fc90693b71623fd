// The printer's messages, written down apart from the driver's table: the
// 16 characters each refusal carries from its fifth position on.
#include "vorn/sim/sweda.hpp"

namespace vorn::sim::sweda {

// Builds the list once, on the first call, and hands out a reference that stays valid from then
// on. Callers pick messages by index, so a new entry put anywhere but last shifts the ones after
// it. Each text is 16 bytes, blanks included; an escape such as \x8E counts as one byte, and the
// letter after it must not be a hex digit.
const std::vector<std::string>& messages() {
  static const std::vector<std::string> kMessages = {
      "E-NAO PERMITIDO ", "ENCERRAR O DIA! ",       "ENCERRAR O DIA !",    "E-COMANDO       ",
      "E-LIMITE VIAS   ", "E-NAO ENCERRADA ",       "E-LANC NEGATIVO ",    "E-COO NAO EXISTE",
      "E-COO           ", "E-MODALIDADE    ",       "E-INDIC NAO FISC",    "E-CODIGO        ",
      "E-NAO ABERTA    ", "E-N\x8EO ENCERRADA ",    "E-N\x8EO ABERTA    ", "E-VER PAPEL     ",
      "E-PAP NAO RELAT ", "ERRO-TOTAL: NAO ",       "ERRO-COMANDO NAO",    "**OPERA\xC7\xC3O INDIS",
      "**ERRO NA VERIFI", "**AUTENTICA\xC7\xC3O A", "E-EFETUAR LEIT X",    "ERRO-EFETUAR LEI",
      "**LEITURA ABORTA", "DIA ENCERRADO !!",       "DIA ENCERRADO!! ",    "ERRO-OPERACAO NA",
      "**MFD NAO CONECT", "**MF ERRO ENDERE",       "**ERRO-INTERVENC",    "**MF NAO CONECTA",
      "**ESGOTADO O LIM", "ERRO-DEVE ENCERR",       "ERRO-CANC: NAO H",    "ERRO-BANCO NAO C",
      "**EQUIPAMENTO VI", "E-QUANT         ",       "E-VALOR         ",    "ERRO-VALOR INVAL",
      "ERRO-CUPOM NAO T", "ERRO-INDICADOR T",
  };
  return kMessages;
}

// Index 22 is "E-EFETUAR LEIT X"; it must follow that text if the list is reordered.
const std::string& x_demand_message() { return messages()[22]; }

}  // namespace vorn::sim::sweda
