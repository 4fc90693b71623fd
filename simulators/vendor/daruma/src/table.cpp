// The fiscal functions of the DarumaFrameWork stand-in: argument kinds in
// simcore's letters and the width of each output. Written from what the
// framework's callers pass; a driver keeps a table of its own and a test
// compares the two.
#include "vorn/sim/daruma_table.hpp"

namespace darumafw {

namespace {
// Describes the callable surface as data: one row per function, with its name, argument letters,
// result letter and output widths, which table() hands out together with the folder name. The
// model picks its behaviour by comparing these same names, so a renamed row has to be renamed
// there too. Widths fill their slots in the order of the outputs, not of the arguments: the
// information call takes "so", yet its single width sits in the first slot. The last-command row
// "ooOO" has widths 3, 3, 4, 4, so error 78 and warning 3 come back as the texts "078" and "003"
// and again as two 4-byte integers. A new row also needs an exported function of the same name,
// since the tests look up each row with dlsym.
const vorn::sim::vendorkit::Entry kEntries[] = {
    {"eBuscarPortaVelocidade_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"eFecharSerial_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"eDefinirProduto_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"eAbrirGaveta_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"eAcionarGuilhotina_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"iAutenticar_CHEQUE_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"eEjetarCheque_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iImprimir_CHEQUE_Daruma", "ssssss", 'i', {0, 0, 0, 0}, 0},
    {"confHabilitarHorarioVerao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"confDesabilitarHorarioVerao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCFAbrir_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iCFAbrirPadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCFLancarAcrescimoItem_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iCFCancelar_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCFCancelarItem_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"iCFLancarDescontoItem_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iCFEncerrar_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iCFEncerrarPadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCFEfetuarPagamento_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iCFEfetuarPagamentoFormatado_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iCFTotalizarCupom_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iCFTotalizarCupomPadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCFVenderSemDesc_ECF_Daruma", "ssssss", 'i', {0, 0, 0, 0}, 0},
    {"iCCDImprimirTexto_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"iRGImprimirTexto_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"iCCDAbrirPadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCNFAbrir_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iCNFAbrirPadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iRGAbrirIndice_ECF_Daruma", "i", 'i', {0, 0, 0, 0}, 0},
    {"iCNFCancelar_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCNFCancelarItem_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"iCCDFechar_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCNFEncerrar_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"iCNFEncerrarPadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iRGFechar_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iImprimirCodigoBarras_ECF_Daruma", "sssssss", 'i', {0, 0, 0, 0}, 0},
    {"iCCDSegundaVia_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iCNFEfetuarPagamento_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iCNFEfetuarPagamentoFormatado_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iCNFReceberSemDesc_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iSangria_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iSuprimento_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iCNFTotalizarComprovantePadrao_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"rStatusImpressoraBinario_ECF_Daruma", "o", 'i', {18, 0, 0, 0}, 0},
    {"rStatusUltimoCmd_ECF_Daruma", "ooOO", 'i', {3, 3, 4, 4}, 0},
    {"rRetornarInformacao_ECF_Daruma", "so", 'i', {kWidestInformation, 0, 0, 0}, 0},
    {"regAlterarValor_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"rEfetuarDownloadMF_ECF_Daruma", "s", 'i', {0, 0, 0, 0}, 0},
    {"rGerarMFD_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"rGerarTDM_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"rEfetuarDownloadMFD_ECF_Daruma", "ssss", 'i', {0, 0, 0, 0}, 0},
    {"iMFLer_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"iMFLerSerial_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
    {"rGerarEspelhoMFD_ECF_Daruma", "sss", 'i', {0, 0, 0, 0}, 0},
    {"iLeituraX_ECF_Daruma", "", 'i', {0, 0, 0, 0}, 0},
    {"iReducaoZ_ECF_Daruma", "ss", 'i', {0, 0, 0, 0}, 0},
};
}  // namespace

// Gives callers a reference to one shared table that lives as long as the loaded library. Its
// folder name is what the model and the settings store use to find state.cfg and settings.cfg.
const vorn::sim::vendorkit::Table& table() {
  // Built on the first call, and the language makes that initialization safe between threads. The
  // table points at kEntries instead of owning rows, which holds because both have static storage.
  static const vorn::sim::vendorkit::Table t{"daruma", kEntries,
                                             sizeof kEntries / sizeof kEntries[0]};
  // The row count comes from the array's size, so an added row is counted without another edit.
  return t;
}

}  // namespace darumafw
