// The framework's function slots (src/slots.cpp).
#pragma once
#include <cstdint>

namespace fpdd {

inline constexpr int kRegistrySlots = 59;
inline constexpr int kSlotCount = 56;
// The widest information item the driver reads (information 140).
inline constexpr int kWidestInformation = 2175;

namespace slot {
enum : int {
  eBuscarPortaVelocidade = 0,
  eFecharSerial = 1,
  eDefinirProduto = 2,
  eAbrirGaveta = 3,
  eAcionarGuilhotina = 4,
  iAutenticarCheque = 5,
  eEjetarCheque = 6,
  iImprimirCheque = 7,
  confHabilitarHorarioVerao = 9,
  confDesabilitarHorarioVerao = 10,
  iCFAbrir = 11,
  iCFAbrirPadrao = 12,
  iCFLancarAcrescimoItem = 13,
  iCFCancelar = 14,
  iCFCancelarItem = 15,
  iCFLancarDescontoItem = 16,
  iCFEncerrar = 17,
  iCFEncerrarPadrao = 18,
  iCFEfetuarPagamento = 19,
  iCFEfetuarPagamentoFormatado = 20,
  iCFTotalizarCupom = 21,
  iCFTotalizarCupomPadrao = 22,
  iCFVenderSemDesc = 23,
  iCCDImprimirTexto = 24,
  iRGImprimirTexto = 25,
  iCCDAbrirPadrao = 26,
  iCNFAbrir = 28,
  iCNFAbrirPadrao = 29,
  iRGAbrirIndice = 30,
  iCNFCancelar = 31,
  iCNFCancelarItem = 32,
  iCCDFechar = 33,
  iCNFEncerrar = 34,
  iCNFEncerrarPadrao = 35,
  iRGFechar = 36,
  iImprimirCodigoBarras = 37,
  iCCDSegundaVia = 38,
  iCNFEfetuarPagamento = 39,
  iCNFEfetuarPagamentoFormatado = 40,
  iCNFReceberSemDesc = 41,
  iSangria = 42,
  iSuprimento = 43,
  iCNFTotalizarComprovantePadrao = 45,
  rStatusImpressoraBinario = 46,
  rStatusUltimoCmd = 47,
  rRetornarInformacao = 48,
  regAlterarValor = 49,
  rEfetuarDownloadMF = 50,
  rGerarMFD = 51,
  rGerarTDM = 52,
  rEfetuarDownloadMFD = 53,
  iMFLer = 54,
  iMFLerSerial = 55,
  rGerarEspelhoMFD = 56,
  iLeituraX = 57,
  iReducaoZ = 58,
};
}  // namespace slot

struct SlotRow {
  int slot;
  const char* name;
  const char* args;
  int widths[4];
};
extern const SlotRow kSlots[kSlotCount];
// The row of a slot, or null for a slot no operation binds.
const SlotRow* slot_row(int slot);

}  // namespace fpdd
