// The vendor functions the driver binds: slot (0-119), name, argument kinds
// (i int32, s input text, o output text, O int32 out-value) and the size of
// each output buffer in bytes. The stand-in keeps a table of its own; a test
// compares them.
#pragma once
#include <cstdint>

namespace fped {

// Describes one vendor function per row and gives each slot number a symbolic name, so that
// callers write slot::Obter_Contadores rather than 83. A caller passes such a constant on, and
// slot_row finds the row with the argument kinds and buffer sizes that go with it. The constants
// and the rows of kSlots are two separate lists joined only by the number, so a function added,
// removed or renumbered has to be changed in both. The two counts below must follow as well.
struct SlotRow {
  // The key used by slot_row. It is not the row's position in kSlots, because the numbering has
  // gaps.
  int slot;
  // The vendor's full name with its EPSON_ prefix, which the constants in namespace slot leave
  // out.
  const char* name;
  // One letter per argument, in argument order; a function without arguments has an empty string,
  // not a null pointer. The longest is slot 43 with eleven letters.
  const char* args;
  // Filled from the front, one size for each 'o' or 'O' in args, and zero after that. The inputs
  // take no place here: "so" in slot 81 has its size in buffers[0]. Four outputs is the limit,
  // reached by slot 92, and a size must fit in 16 bits; an 'O' counts as 4 bytes.
  uint16_t buffers[4];
};

// The number of rows, which is kRegistrySlots less the nine unused numbers: 120 - 9 = 111. Too
// many rows for this count fail to compile, but too few are silently filled with zeros.
inline constexpr int kSlotCount = 111;
// The registry's function slots (every slot number is below it).
inline constexpr int kRegistrySlots = 120;
// The extern matters: a const array at namespace scope would otherwise be private to its source
// file, and other files could not link to it.
extern const SlotRow kSlots[kSlotCount];

// The row of a slot number; null for a number no function takes.
const SlotRow* slot_row(int slot);

namespace slot {
// These values are the slot fields of kSlots and must match them one by one. A wrong number would
// still compile and would pick another function's argument kinds and buffers.
inline constexpr int Serial_Abrir_PortaEX = 0;
inline constexpr int Serial_Fechar_Porta = 1;
inline constexpr int Sys_Log = 2;
inline constexpr int Impressora_Abrir_Gaveta = 3;
inline constexpr int SCU_Impressora_Abrir_Gaveta = 4;
inline constexpr int Autenticar_Imprimir = 5;
inline constexpr int Autenticar_Reimprimir = 6;
inline constexpr int SCU_Cancela_Cupom_Fiscal_Nao_Fiscal = 7;
inline constexpr int Cheque_Cancelar_Impressao = 8;
inline constexpr int Cheque_Configurar_Moeda = 9;
inline constexpr int Cheque_Ejetar_Endosso = 10;
inline constexpr int Cheque_Endosso_EstacaoCFG = 11;
inline constexpr int Cheque_ImprimirEX = 12;
inline constexpr int Cheque_Ler_MICR = 13;
inline constexpr int Fiscal_Cancelar_Cupom = 14;
inline constexpr int SCU_Fiscal_Cancelar_Cupom = 15;
inline constexpr int Fiscal_Cancelar_Item = 16;
inline constexpr int SCU_Fiscal_Cancelar_ItemEX = 17;
inline constexpr int Impressora_Cortar_Papel = 18;
inline constexpr int SCU_Impressora_Cortar_Papel = 19;
inline constexpr int Config_Habilita_EAD = 20;
inline constexpr int Config_Horario_Verao = 21;
inline constexpr int Config_Aliquota = 22;
inline constexpr int SCU_Config_Aliquota = 23;
inline constexpr int SCU_NaoFiscal_Sangria_Fundo_TrocoEX = 24;
inline constexpr int SCU_Config_Horario_Verao = 25;
// Numbers 26 and 27 have no row, so the sequence resumes at 28 and slot_row gives null for both.
inline constexpr int Obter_Dados_Impressora = 28;
inline constexpr int Obter_Dados_Usuario = 29;
inline constexpr int Fiscal_Desconto_Acrescimo_Item = 30;
inline constexpr int Fiscal_Desconto_Acrescimo_ItemEX = 31;
inline constexpr int SCU_Desconto_Acrescimo_ItemEX = 32;
inline constexpr int Fiscal_Desconto_Acrescimo_Subtotal = 33;
inline constexpr int SCU_Desconto_Acrescimo_SubtotalEX = 34;
inline constexpr int Fiscal_Abrir_Cupom = 35;
inline constexpr int SCU_Fiscal_Abrir_CupomEX = 36;
inline constexpr int Fiscal_Fechar_Cupom = 37;
inline constexpr int Fiscal_Imprimir_MensagemEX = 39;
inline constexpr int Fiscal_Pagamento = 40;
inline constexpr int SCU_Fiscal_PagamentoEX = 41;
inline constexpr int Fiscal_Vender_Item = 42;
inline constexpr int Fiscal_Vender_Item_AD = 43;
inline constexpr int SCU_Fiscal_Vender_ItemEX = 44;
inline constexpr int NaoFiscal_Abrir_CCD = 45;
inline constexpr int SCU_NaoFiscal_Abrir_CCDEX = 46;
inline constexpr int NaoFiscal_Abrir_Comprovante = 47;
inline constexpr int SCU_NaoFiscal_Abrir_ComprovanteEX = 48;
inline constexpr int NaoFiscal_Abrir_Relatorio_Gerencial = 49;
inline constexpr int SCU_NaoFiscal_Abrir_Relatorio_GerencialEX = 50;
inline constexpr int NaoFiscal_Cancelar_Comprovante = 51;
// Slots 52 to 54 are skipped here; 63 and 66 are further gaps below.
inline constexpr int NaoFiscal_Fechar_CCD = 55;
inline constexpr int NaoFiscal_Fechar_Comprovante = 56;
inline constexpr int SCU_NaoFiscal_Fechar_ComprovanteEX = 57;
inline constexpr int NaoFiscal_Fechar_Relatorio_Gerencial = 58;
inline constexpr int SCU_NaoFiscal_Fechar_CCD_RGEX = 59;
inline constexpr int NaoFiscal_Fundo_Troco = 60;
inline constexpr int NaoFiscal_Nova_Via_CCD = 61;
inline constexpr int SCU_NaoFiscal_Nova_Via_CCD = 62;
inline constexpr int NaoFiscal_Imprimir_Linha = 64;
inline constexpr int NaoFiscal_Imprimir_LinhaEX = 65;
inline constexpr int NaoFiscal_Imprimir_Codigo_Barras = 67;
inline constexpr int NaoFiscal_Reimprimir_CCD = 68;
inline constexpr int NaoFiscal_Pagamento = 69;
inline constexpr int SCU_NaoFiscal_Reimprimir_CCD = 70;
inline constexpr int NaoFiscal_Sangria = 71;
inline constexpr int NaoFiscal_Vender_Item = 72;
inline constexpr int SCU_NaoFiscal_Vender_ItemEX = 73;
inline constexpr int Obter_Arredonda_Trunca_Fabricacao = 74;
inline constexpr int Obter_Arquivos_Binarios = 75;
inline constexpr int Obter_Arquivo_Binario_MF = 76;
inline constexpr int SCU_Obter_Binario_MF = 77;
inline constexpr int SCU_Obter_Binario_MFD = 78;
inline constexpr int Obter_Caracteres_Linha = 79;
inline constexpr int Obter_Casas_Decimais = 80;
inline constexpr int ESC_ECF_Obter_Chave_Busca_CFE = 81;
inline constexpr int Obter_Cliche_UsuarioEX = 82;
inline constexpr int Obter_Contadores = 83;
// A general query: two input texts choose what is read and the third argument receives the answer.
// The state, counter and name readers of the SCU family all go through it with different text
// pairs.
inline constexpr int SCU_Obter_Dados = 84;
inline constexpr int Obter_Dados_Jornada = 85;
inline constexpr int Obter_Dados_MF_MFD = 86;
inline constexpr int Obter_Dados_Ultima_RZ = 87;
inline constexpr int Obter_Data_Hora_Jornada = 88;
inline constexpr int Obter_Desconto_Iss = 89;
inline constexpr int Obter_Estado_Cupom = 90;
inline constexpr int Obter_Estado_Horario_Verao = 91;
inline constexpr int Obter_Estado_ImpressoraEX = 92;
inline constexpr int Obter_Estado_Memoria_Fiscal = 93;
inline constexpr int Obter_Estado_MFD = 94;
inline constexpr int Obter_GT = 95;
inline constexpr int Obter_Hora_Relogio = 96;
inline constexpr int Obter_Informacao_Ultimo_Documento = 97;
inline constexpr int Obter_Numero_ECF_Loja = 98;
inline constexpr int Obter_Numero_Ultimo_Item = 99;
inline constexpr int Obter_Numero_Usuario = 100;
inline constexpr int Obter_Simbolo_Moeda = 101;
inline constexpr int Obter_Tabela_Aliquotas = 102;
inline constexpr int Obter_Tabela_NaoFiscais = 103;
inline constexpr int Obter_Tabela_Pagamentos = 104;
inline constexpr int Obter_Total_Acrescimos = 105;
inline constexpr int Obter_Total_Bruto = 106;
inline constexpr int Obter_Total_Cancelado = 107;
inline constexpr int Obter_Total_Descontos = 108;
inline constexpr int Obter_Total_Troco = 109;
inline constexpr int Obter_Venda_Bruta = 110;
inline constexpr int Obter_Versao_SWBasicoEX = 111;
inline constexpr int RelatorioFiscal_Abrir_Jornada = 112;
inline constexpr int RelatorioFiscal_Leitura_MF = 113;
inline constexpr int SCU_RelatorioFiscal_Leitura_MF = 114;
// Slot 115 is unused, which is the last gap in the numbering.
inline constexpr int RelatorioFiscal_LeituraX = 116;
inline constexpr int SCU_RelatorioFiscal_LeituraX = 117;
inline constexpr int RelatorioFiscal_RZ = 118;
// The highest slot. A new one at 120 or above needs kRegistrySlots raised first, since the index
// is sized by it.
inline constexpr int SCU_RelatorioFiscal_RZEX = 119;
}  // namespace slot

}  // namespace fped
