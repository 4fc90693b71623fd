// The fiscal exports of the DarumaFrameWork stand-in, one line each: every
// function hands its arguments to the model (model.cpp). The old build
// leaves out rGerarEspelhoMFD_ECF_Daruma; regAlterarValor_Daruma is the
// receipt family's (framework.cpp), shared by both.
#include "model.hpp"
#include "vorn/sim/daruma_table.hpp"

namespace {
// Gives the host plain C entry points for the fiscal calls and passes each one on to
// darumafw::answer, keeping no state here. Each export sends its own name as text, with its
// arguments in the order declared. coupon.cpp tells the coupon calls apart by that full name, so
// the text and the symbol must stay the same. What answer returns goes back unchanged. Loading the
// library runs this constructor, which hands the table to vendorkit before a host that loads it at
// run time can look up an export; the destructor makes the matching call at unload.
__attribute__((constructor)) void on_load() { vorn::sim::vendorkit::loaded(darumafw::table()); }
// Runs when the library is unloaded or the process ends normally, with the same table that on_load
// gave.
__attribute__((destructor)) void on_unload() { vorn::sim::vendorkit::unloaded(darumafw::table()); }
}  // namespace

extern "C" {
// The empty braces stand for no arguments, and DRM_EXPORT has to supply the return type, as none
// is written. With C linkage, two exports cannot share a name and differ in their parameters.
DRM_EXPORT eBuscarPortaVelocidade_ECF_Daruma(void) {
  return darumafw::answer("eBuscarPortaVelocidade_ECF_Daruma", {});
}
DRM_EXPORT eFecharSerial_Daruma(void) { return darumafw::answer("eFecharSerial_Daruma", {}); }
DRM_EXPORT eDefinirProduto_Daruma(const char* a0) {
  return darumafw::answer("eDefinirProduto_Daruma", {a0});
}
DRM_EXPORT eAbrirGaveta_ECF_Daruma(void) { return darumafw::answer("eAbrirGaveta_ECF_Daruma", {}); }
DRM_EXPORT eAcionarGuilhotina_ECF_Daruma(const char* a0) {
  return darumafw::answer("eAcionarGuilhotina_ECF_Daruma", {a0});
}
DRM_EXPORT iAutenticar_CHEQUE_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iAutenticar_CHEQUE_Daruma", {a0, a1});
}
DRM_EXPORT eEjetarCheque_ECF_Daruma(void) {
  return darumafw::answer("eEjetarCheque_ECF_Daruma", {});
}
DRM_EXPORT iImprimir_CHEQUE_Daruma(const char* a0, const char* a1, const char* a2, const char* a3,
                                   const char* a4, const char* a5) {
  return darumafw::answer("iImprimir_CHEQUE_Daruma", {a0, a1, a2, a3, a4, a5});
}
DRM_EXPORT confHabilitarHorarioVerao_ECF_Daruma(void) {
  return darumafw::answer("confHabilitarHorarioVerao_ECF_Daruma", {});
}
DRM_EXPORT confDesabilitarHorarioVerao_ECF_Daruma(void) {
  return darumafw::answer("confDesabilitarHorarioVerao_ECF_Daruma", {});
}
// The order of the arguments counts: coupon.cpp reads them by index, printing 0 as CPF/CNPJ, 1 as
// NOME and 2 as END, with limits of 20, 30 and 79 characters.
DRM_EXPORT iCFAbrir_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("iCFAbrir_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT iCFAbrirPadrao_ECF_Daruma(void) {
  return darumafw::answer("iCFAbrirPadrao_ECF_Daruma", {});
}
// Takes the item's position, "A$" and an 11-character amount, such as "001", "A$", "00000001,50";
// the discount call wants "D$" in the same place.
DRM_EXPORT iCFLancarAcrescimoItem_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("iCFLancarAcrescimoItem_ECF_Daruma", {a0, a1, a2});
}
// Serves an open coupon and also the last closed one, until that has been cancelled.
DRM_EXPORT iCFCancelar_ECF_Daruma(void) { return darumafw::answer("iCFCancelar_ECF_Daruma", {}); }
DRM_EXPORT iCFCancelarItem_ECF_Daruma(const char* a0) {
  return darumafw::answer("iCFCancelarItem_ECF_Daruma", {a0});
}
DRM_EXPORT iCFLancarDescontoItem_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("iCFLancarDescontoItem_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT iCFEncerrar_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iCFEncerrar_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iCFEncerrarPadrao_ECF_Daruma(void) {
  return darumafw::answer("iCFEncerrarPadrao_ECF_Daruma", {});
}
DRM_EXPORT iCFEfetuarPagamento_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("iCFEfetuarPagamento_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT iCFEfetuarPagamentoFormatado_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iCFEfetuarPagamentoFormatado_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iCFTotalizarCupom_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iCFTotalizarCupom_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iCFTotalizarCupomPadrao_ECF_Daruma(void) {
  return darumafw::answer("iCFTotalizarCupomPadrao_ECF_Daruma", {});
}
// The second and third texts are multiplied for the amount: "0002,000" and "00001,50" sell two at
// 1,50 for 3,00. The fifth must have exactly 3 characters, so the caller has to pad a shorter
// unit.
DRM_EXPORT iCFVenderSemDesc_ECF_Daruma(const char* a0, const char* a1, const char* a2,
                                       const char* a3, const char* a4, const char* a5) {
  return darumafw::answer("iCFVenderSemDesc_ECF_Daruma", {a0, a1, a2, a3, a4, a5});
}
DRM_EXPORT iCCDImprimirTexto_ECF_Daruma(const char* a0) {
  return darumafw::answer("iCCDImprimirTexto_ECF_Daruma", {a0});
}
DRM_EXPORT iRGImprimirTexto_ECF_Daruma(const char* a0) {
  return darumafw::answer("iRGImprimirTexto_ECF_Daruma", {a0});
}
DRM_EXPORT iCCDAbrirPadrao_ECF_Daruma(void) {
  return darumafw::answer("iCCDAbrirPadrao_ECF_Daruma", {});
}
// Names with iCNF, iCCD or iRG fail the prefix test of is_coupon_call, so the coupon rules in
// coupon.cpp are not written for them.
DRM_EXPORT iCNFAbrir_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("iCNFAbrir_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT iCNFAbrirPadrao_ECF_Daruma(void) {
  return darumafw::answer("iCNFAbrirPadrao_ECF_Daruma", {});
}
// The one export with an integer passed by value; the argument list that answer takes must
// therefore accept numbers as well as pointers.
DRM_EXPORT iRGAbrirIndice_ECF_Daruma(int32_t a0) {
  return darumafw::answer("iRGAbrirIndice_ECF_Daruma", {a0});
}
DRM_EXPORT iCNFCancelar_ECF_Daruma(void) { return darumafw::answer("iCNFCancelar_ECF_Daruma", {}); }
DRM_EXPORT iCNFCancelarItem_ECF_Daruma(const char* a0) {
  return darumafw::answer("iCNFCancelarItem_ECF_Daruma", {a0});
}
DRM_EXPORT iCCDFechar_ECF_Daruma(void) { return darumafw::answer("iCCDFechar_ECF_Daruma", {}); }
DRM_EXPORT iCNFEncerrar_ECF_Daruma(const char* a0) {
  return darumafw::answer("iCNFEncerrar_ECF_Daruma", {a0});
}
DRM_EXPORT iCNFEncerrarPadrao_ECF_Daruma(void) {
  return darumafw::answer("iCNFEncerrarPadrao_ECF_Daruma", {});
}
DRM_EXPORT iRGFechar_ECF_Daruma(void) { return darumafw::answer("iRGFechar_ECF_Daruma", {}); }
// All seven share one type, so a swapped pair would still compile; keep them in the declared
// order.
DRM_EXPORT iImprimirCodigoBarras_ECF_Daruma(const char* a0, const char* a1, const char* a2,
                                            const char* a3, const char* a4, const char* a5,
                                            const char* a6) {
  return darumafw::answer("iImprimirCodigoBarras_ECF_Daruma", {a0, a1, a2, a3, a4, a5, a6});
}
DRM_EXPORT iCCDSegundaVia_ECF_Daruma(void) {
  return darumafw::answer("iCCDSegundaVia_ECF_Daruma", {});
}
DRM_EXPORT iCNFEfetuarPagamento_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("iCNFEfetuarPagamento_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT iCNFEfetuarPagamentoFormatado_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iCNFEfetuarPagamentoFormatado_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iCNFReceberSemDesc_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iCNFReceberSemDesc_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iSangria_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iSangria_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iSuprimento_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iSuprimento_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iCNFTotalizarComprovantePadrao_ECF_Daruma(void) {
  return darumafw::answer("iCNFTotalizarComprovantePadrao_ECF_Daruma", {});
}
DRM_EXPORT rStatusImpressoraBinario_ECF_Daruma(char* a0) {
  return darumafw::answer("rStatusImpressoraBinario_ECF_Daruma", {a0});
}
// Two text pointers and two integer pointers, none of them const, so that results can be written
// through them. The braces keep each one's type, which a cast would hide from answer.
DRM_EXPORT rStatusUltimoCmd_ECF_Daruma(char* a0, char* a1, int32_t* a2, int32_t* a3) {
  return darumafw::answer("rStatusUltimoCmd_ECF_Daruma", {a0, a1, a2, a3});
}
// a0 names the item wanted and a1 is the buffer for it, which must have room for the widest item,
// kWidestInformation (2175) in daruma_table.hpp.
DRM_EXPORT rRetornarInformacao_ECF_Daruma(const char* a0, char* a1) {
  return darumafw::answer("rRetornarInformacao_ECF_Daruma", {a0, a1});
}
DRM_EXPORT rEfetuarDownloadMF_ECF_Daruma(const char* a0) {
  return darumafw::answer("rEfetuarDownloadMF_ECF_Daruma", {a0});
}
DRM_EXPORT rGerarMFD_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("rGerarMFD_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT rGerarTDM_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("rGerarTDM_ECF_Daruma", {a0, a1, a2});
}
DRM_EXPORT rEfetuarDownloadMFD_ECF_Daruma(const char* a0, const char* a1, const char* a2,
                                          const char* a3) {
  return darumafw::answer("rEfetuarDownloadMFD_ECF_Daruma", {a0, a1, a2, a3});
}
DRM_EXPORT iMFLer_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iMFLer_ECF_Daruma", {a0, a1});
}
DRM_EXPORT iMFLerSerial_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iMFLerSerial_ECF_Daruma", {a0, a1});
}
#if !DARUMA_OLD
// An undefined DARUMA_OLD counts as 0 in the condition, so this export is there unless the build
// sets a nonzero value. A host that must also run with the old build has to look the name up at
// run time rather than link to it.
DRM_EXPORT rGerarEspelhoMFD_ECF_Daruma(const char* a0, const char* a1, const char* a2) {
  return darumafw::answer("rGerarEspelhoMFD_ECF_Daruma", {a0, a1, a2});
}
#endif
DRM_EXPORT iLeituraX_ECF_Daruma(void) { return darumafw::answer("iLeituraX_ECF_Daruma", {}); }
DRM_EXPORT iReducaoZ_ECF_Daruma(const char* a0, const char* a1) {
  return darumafw::answer("iReducaoZ_ECF_Daruma", {a0, a1});
}
}  // extern "C"
