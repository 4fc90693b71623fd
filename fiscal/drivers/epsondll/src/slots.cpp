// The slot table: every vendor function with its slot, its argument kinds
// and its output buffers (the size a caller gives where one is stated,
// otherwise at least twice the longest answer read from it and never below
// 256 bytes).
#include "slots.hpp"

#include <array>

namespace fped {

// Holds the fixed description of the vendor's functions and turns a slot number into its row. Rows
// stand in ascending slot order, but unused numbers are skipped, so row position and slot number
// part ways after slot 25: slot 28 is row 26 and slot 119 is row 110. On its first call slot_row
// has make_index build a reverse index from slot to row, and later calls only read it. Buffer
// sizes follow the order of the output letters, not the argument positions: in slot 113,
// "ssiosOi", 1024 belongs to the fourth argument and 4 to the sixth.
const SlotRow kSlots[kSlotCount] = {
    {0, "EPSON_Serial_Abrir_PortaEX", "", {0, 0, 0, 0}},
    {1, "EPSON_Serial_Fechar_Porta", "", {0, 0, 0, 0}},
    {2, "EPSON_Sys_Log", "si", {0, 0, 0, 0}},
    {3, "EPSON_Impressora_Abrir_Gaveta", "", {0, 0, 0, 0}},
    {4, "EPSON_SCU_Impressora_Abrir_Gaveta", "", {0, 0, 0, 0}},
    {5, "EPSON_Autenticar_Imprimir", "s", {0, 0, 0, 0}},
    {6, "EPSON_Autenticar_Reimprimir", "", {0, 0, 0, 0}},
    {7, "EPSON_SCU_Cancela_Cupom_Fiscal_Nao_Fiscal", "", {0, 0, 0, 0}},
    {8, "EPSON_Cheque_Cancelar_Impressao", "", {0, 0, 0, 0}},
    {9, "EPSON_Cheque_Configurar_Moeda", "ss", {0, 0, 0, 0}},
    {10, "EPSON_Cheque_Ejetar_Endosso", "", {0, 0, 0, 0}},
    {11, "EPSON_Cheque_Endosso_EstacaoCFG", "ssisi", {0, 0, 0, 0}},
    {12, "EPSON_Cheque_ImprimirEX", "ssissss", {0, 0, 0, 0}},
    {13, "EPSON_Cheque_Ler_MICR", "o", {256, 0, 0, 0}},
    {14, "EPSON_Fiscal_Cancelar_Cupom", "", {0, 0, 0, 0}},
    {15, "EPSON_SCU_Fiscal_Cancelar_Cupom", "s", {0, 0, 0, 0}},
    {16, "EPSON_Fiscal_Cancelar_Item", "s", {0, 0, 0, 0}},
    {17, "EPSON_SCU_Fiscal_Cancelar_ItemEX", "s", {0, 0, 0, 0}},
    {18, "EPSON_Impressora_Cortar_Papel", "", {0, 0, 0, 0}},
    {19, "EPSON_SCU_Impressora_Cortar_Papel", "", {0, 0, 0, 0}},
    {20, "EPSON_Config_Habilita_EAD", "i", {0, 0, 0, 0}},
    {21, "EPSON_Config_Horario_Verao", "", {0, 0, 0, 0}},
    {22, "EPSON_Config_Aliquota", "si", {0, 0, 0, 0}},
    {23, "EPSON_SCU_Config_Aliquota", "sss", {0, 0, 0, 0}},
    {24, "EPSON_SCU_NaoFiscal_Sangria_Fundo_TrocoEX", "sss", {0, 0, 0, 0}},
    {25, "EPSON_SCU_Config_Horario_Verao", "s", {0, 0, 0, 0}},
    {28, "EPSON_Obter_Dados_Impressora", "o", {256, 0, 0, 0}},
    {29, "EPSON_Obter_Dados_Usuario", "o", {256, 0, 0, 0}},
    {30, "EPSON_Fiscal_Desconto_Acrescimo_Item", "siii", {0, 0, 0, 0}},
    {31, "EPSON_Fiscal_Desconto_Acrescimo_ItemEX", "ssiii", {0, 0, 0, 0}},
    {32, "EPSON_SCU_Desconto_Acrescimo_ItemEX", "ssss", {0, 0, 0, 0}},
    {33, "EPSON_Fiscal_Desconto_Acrescimo_Subtotal", "siii", {0, 0, 0, 0}},
    {34, "EPSON_SCU_Desconto_Acrescimo_SubtotalEX", "sss", {0, 0, 0, 0}},
    {35, "EPSON_Fiscal_Abrir_Cupom", "ssssi", {0, 0, 0, 0}},
    {36, "EPSON_SCU_Fiscal_Abrir_CupomEX", "sss", {0, 0, 0, 0}},
    {37, "EPSON_Fiscal_Fechar_Cupom", "ii", {0, 0, 0, 0}},
    {39, "EPSON_Fiscal_Imprimir_MensagemEX", "s", {0, 0, 0, 0}},
    {40, "EPSON_Fiscal_Pagamento", "ssiss", {0, 0, 0, 0}},
    {41, "EPSON_SCU_Fiscal_PagamentoEX", "sssss", {0, 0, 0, 0}},
    {42, "EPSON_Fiscal_Vender_Item", "sssissisi", {0, 0, 0, 0}},
    {43, "EPSON_Fiscal_Vender_Item_AD", "sssissisiii", {0, 0, 0, 0}},
    {44, "EPSON_SCU_Fiscal_Vender_ItemEX", "sssssssss", {0, 0, 0, 0}},
    {45, "EPSON_NaoFiscal_Abrir_CCD", "ssis", {0, 0, 0, 0}},
    {46, "EPSON_SCU_NaoFiscal_Abrir_CCDEX", "sssssss", {0, 0, 0, 0}},
    {47, "EPSON_NaoFiscal_Abrir_Comprovante", "ssssi", {0, 0, 0, 0}},
    {48, "EPSON_SCU_NaoFiscal_Abrir_ComprovanteEX", "sss", {0, 0, 0, 0}},
    {49, "EPSON_NaoFiscal_Abrir_Relatorio_Gerencial", "s", {0, 0, 0, 0}},
    {50, "EPSON_SCU_NaoFiscal_Abrir_Relatorio_GerencialEX", "s", {0, 0, 0, 0}},
    {51, "EPSON_NaoFiscal_Cancelar_Comprovante", "", {0, 0, 0, 0}},
    {55, "EPSON_NaoFiscal_Fechar_CCD", "i", {0, 0, 0, 0}},
    {56, "EPSON_NaoFiscal_Fechar_Comprovante", "i", {0, 0, 0, 0}},
    {57, "EPSON_SCU_NaoFiscal_Fechar_ComprovanteEX", "ss", {0, 0, 0, 0}},
    {58, "EPSON_NaoFiscal_Fechar_Relatorio_Gerencial", "i", {0, 0, 0, 0}},
    {59, "EPSON_SCU_NaoFiscal_Fechar_CCD_RGEX", "s", {0, 0, 0, 0}},
    {60, "EPSON_NaoFiscal_Fundo_Troco", "si", {0, 0, 0, 0}},
    {61, "EPSON_NaoFiscal_Nova_Via_CCD", "", {0, 0, 0, 0}},
    {62, "EPSON_SCU_NaoFiscal_Nova_Via_CCD", "", {0, 0, 0, 0}},
    {64, "EPSON_NaoFiscal_Imprimir_Linha", "s", {0, 0, 0, 0}},
    {65, "EPSON_NaoFiscal_Imprimir_LinhaEX", "s", {0, 0, 0, 0}},
    {67, "EPSON_NaoFiscal_Imprimir_Codigo_Barras", "iiiiis", {0, 0, 0, 0}},
    {68, "EPSON_NaoFiscal_Reimprimir_CCD", "", {0, 0, 0, 0}},
    {69, "EPSON_NaoFiscal_Pagamento", "ssiss", {0, 0, 0, 0}},
    {70, "EPSON_SCU_NaoFiscal_Reimprimir_CCD", "", {0, 0, 0, 0}},
    {71, "EPSON_NaoFiscal_Sangria", "si", {0, 0, 0, 0}},
    {72, "EPSON_NaoFiscal_Vender_Item", "ssi", {0, 0, 0, 0}},
    {73, "EPSON_SCU_NaoFiscal_Vender_ItemEX", "ss", {0, 0, 0, 0}},
    {74, "EPSON_Obter_Arredonda_Trunca_Fabricacao", "oo", {256, 256, 0, 0}},
    {75, "EPSON_Obter_Arquivos_Binarios", "ssiss", {0, 0, 0, 0}},
    {76, "EPSON_Obter_Arquivo_Binario_MF", "s", {0, 0, 0, 0}},
    {77, "EPSON_SCU_Obter_Binario_MF", "ssss", {0, 0, 0, 0}},
    {78, "EPSON_SCU_Obter_Binario_MFD", "ssss", {0, 0, 0, 0}},
    {79, "EPSON_Obter_Caracteres_Linha", "o", {256, 0, 0, 0}},
    {80, "EPSON_Obter_Casas_Decimais", "o", {256, 0, 0, 0}},
    {81, "EPSON_ESC_ECF_Obter_Chave_Busca_CFE", "so", {256, 0, 0, 0}},
    {82, "EPSON_Obter_Cliche_UsuarioEX", "o", {512, 0, 0, 0}},
    {83, "EPSON_Obter_Contadores", "o", {256, 0, 0, 0}},
    {84, "EPSON_SCU_Obter_Dados", "sso", {209, 0, 0, 0}},
    {85, "EPSON_Obter_Dados_Jornada", "o", {256, 0, 0, 0}},
    {86, "EPSON_Obter_Dados_MF_MFD", "ssiiiis", {0, 0, 0, 0}},
    {87, "EPSON_Obter_Dados_Ultima_RZ", "o", {1280, 0, 0, 0}},
    {88, "EPSON_Obter_Data_Hora_Jornada", "o", {256, 0, 0, 0}},
    {89, "EPSON_Obter_Desconto_Iss", "o", {256, 0, 0, 0}},
    {90, "EPSON_Obter_Estado_Cupom", "o", {256, 0, 0, 0}},
    {91, "EPSON_Obter_Estado_Horario_Verao", "O", {4, 0, 0, 0}},
    {92, "EPSON_Obter_Estado_ImpressoraEX", "oooo", {20, 20, 8, 104}},
    {93, "EPSON_Obter_Estado_Memoria_Fiscal", "o", {256, 0, 0, 0}},
    {94, "EPSON_Obter_Estado_MFD", "o", {256, 0, 0, 0}},
    {95, "EPSON_Obter_GT", "o", {256, 0, 0, 0}},
    {96, "EPSON_Obter_Hora_Relogio", "o", {256, 0, 0, 0}},
    {97, "EPSON_Obter_Informacao_Ultimo_Documento", "o", {256, 0, 0, 0}},
    {98, "EPSON_Obter_Numero_ECF_Loja", "o", {256, 0, 0, 0}},
    {99, "EPSON_Obter_Numero_Ultimo_Item", "o", {256, 0, 0, 0}},
    {100, "EPSON_Obter_Numero_Usuario", "o", {256, 0, 0, 0}},
    {101, "EPSON_Obter_Simbolo_Moeda", "o", {256, 0, 0, 0}},
    {102, "EPSON_Obter_Tabela_Aliquotas", "o", {1104, 0, 0, 0}},
    {103, "EPSON_Obter_Tabela_NaoFiscais", "o", {1360, 0, 0, 0}},
    {104, "EPSON_Obter_Tabela_Pagamentos", "o", {1760, 0, 0, 0}},
    {105, "EPSON_Obter_Total_Acrescimos", "o", {256, 0, 0, 0}},
    {106, "EPSON_Obter_Total_Bruto", "o", {256, 0, 0, 0}},
    {107, "EPSON_Obter_Total_Cancelado", "o", {256, 0, 0, 0}},
    {108, "EPSON_Obter_Total_Descontos", "o", {256, 0, 0, 0}},
    {109, "EPSON_Obter_Total_Troco", "o", {256, 0, 0, 0}},
    {110, "EPSON_Obter_Venda_Bruta", "oo", {256, 256, 0, 0}},
    {111, "EPSON_Obter_Versao_SWBasicoEX", "ooo", {256, 256, 256, 0}},
    {112, "EPSON_RelatorioFiscal_Abrir_Jornada", "", {0, 0, 0, 0}},
    {113, "EPSON_RelatorioFiscal_Leitura_MF", "ssiosOi", {1024, 4, 0, 0}},
    {114, "EPSON_SCU_RelatorioFiscal_Leitura_MF", "ssssso", {8192, 0, 0, 0}},
    {116, "EPSON_RelatorioFiscal_LeituraX", "", {0, 0, 0, 0}},
    {117, "EPSON_SCU_RelatorioFiscal_LeituraX", "", {0, 0, 0, 0}},
    {118, "EPSON_RelatorioFiscal_RZ", "ssio", {1280, 0, 0, 0}},
    {119, "EPSON_SCU_RelatorioFiscal_RZEX", "sss", {0, 0, 0, 0}},
};

namespace {
// Inverts the table: the result is indexed by slot number and holds the row position, or -1 where
// no row has that slot. With 111 rows over 120 slots, nine entries stay -1, among them 26, 27 and
// 38. Row positions end at 110, far within int16_t.
std::array<int16_t, kRegistrySlots> make_index() {
  std::array<int16_t, kRegistrySlots> index{};
  // The braces above have set each entry to 0, which is a real row. Without this pass an unused
  // slot such as 26 would resolve to row 0 and be taken for EPSON_Serial_Abrir_PortaEX instead of
  // being reported as absent.
  for (auto& i : index) i = -1;
  // The subscript is not range-checked, so each slot in the table must be from 0 to kRegistrySlots
  // - 1. If two rows shared a slot, the later one would win. A row too few would still compile:
  // the last element would be zero-filled, and its slot 0 with a null name would replace the real
  // row 0 in the index.
  for (int k = 0; k < kSlotCount; ++k)
    index[static_cast<std::size_t>(kSlots[k].slot)] = static_cast<int16_t>(k);
  return index;
}
}  // namespace

// Gives a pointer into the constant table itself, so the caller neither frees it nor needs to copy
// the row; it stays valid for as long as the module is loaded. A null result covers both a number
// out of range and a gap in the numbering, and callers cannot tell the two apart.
const SlotRow* slot_row(int slot) {
  // Built once, on the first call, and the language makes that initialisation safe when several
  // threads arrive together. The table consists of constants only, so it is already filled in even
  // if this runs during the static initialisation of another source file.
  static const std::array<int16_t, kRegistrySlots> index = make_index();
  // This must come before the cast below: -1 converted to std::size_t would become a huge
  // subscript. The upper bound is the index size, 120, and not the row count, 111, or slots 111 to
  // 119 would be refused.
  if (slot < 0 || slot >= kRegistrySlots) return nullptr;
  const int k = index[static_cast<std::size_t>(slot)];
  // For example slot 39 holds 35 in the index and yields &kSlots[35], while slot 38 holds -1 and
  // yields null.
  return k < 0 ? nullptr : &kSlots[k];
}

}  // namespace fped
