// The exports of the BemaFI32 stand-in, one line each: every function hands
// its arguments to the stand-in's answer (bemafi32.cpp). The old-library
// build leaves out the functions whose names carry CV0909 or MFD.
#include "standin.hpp"

extern "C" {
// BF_EXPORT supplies the return type as well, since none is written here; the value returned is
// answer's result. The string must repeat the export's own name: answer drops its first 12
// characters without checking them and compares the rest, here AberturaDoDia, with the names it
// knows. A misspelt string still compiles, but misses its branch or table row.
BF_EXPORT Bematech_FI_AberturaDoDia(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_AberturaDoDia", {a0, a1});
}
BF_EXPORT Bematech_FI_AbreComprovanteNaoFiscalVinculado(const char* a0, const char* a1,
                                                        const char* a2) {
  // The braces build a std::initializer_list of Arg whose storage lasts until this statement ends,
  // so answer may still read the arguments after it has finished the call. It must not keep the
  // list beyond that.
  return bemafi32::answer("Bematech_FI_AbreComprovanteNaoFiscalVinculado", {a0, a1, a2});
}
#if !BEMAFI32_OLD
// C linkage puts no parameter types in the exported name, so neither the linker nor a lookup by
// name notices a caller whose types differ. The numbers here are a0, a2 and a3; the other four are
// texts.
BF_EXPORT Bematech_FI_AbreComprovanteNaoFiscalVinculadoCV0909(int32_t a0, const char* a1,
                                                              int32_t a2, int32_t a3,
                                                              const char* a4, const char* a5,
                                                              const char* a6) {
  // The list keeps the order of the parameters, because answer and the kit know an argument only
  // by its position. Swapping two texts here would compile and quietly change their meaning.
  return bemafi32::answer("Bematech_FI_AbreComprovanteNaoFiscalVinculadoCV0909",
                          {a0, a1, a2, a3, a4, a5, a6});
}
#endif
#if !BEMAFI32_OLD
// The first three parameters are those of the plain call, and this name takes three more texts.
// The plain name stays a separate function with its own entry, so a change to one does not reach
// the other.
BF_EXPORT Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD(const char* a0, const char* a1,
                                                           const char* a2, const char* a3,
                                                           const char* a4, const char* a5) {
  return bemafi32::answer("Bematech_FI_AbreComprovanteNaoFiscalVinculadoMFD",
                          {a0, a1, a2, a3, a4, a5});
}
#endif
BF_EXPORT Bematech_FI_AbreCupom(const char* a0) {
  return bemafi32::answer("Bematech_FI_AbreCupom", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AbreCupomCV0909(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_AbreCupomCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AbreCupomMFD(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_AbreCupomMFD", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AbreRecebimentoNaoFiscalCV0909(const char* a0, const char* a1,
                                                     const char* a2) {
  return bemafi32::answer("Bematech_FI_AbreRecebimentoNaoFiscalCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AbreRecebimentoNaoFiscalMFD(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_AbreRecebimentoNaoFiscalMFD", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AbreRelatorioGerencialCV0909(const char* a0) {
  return bemafi32::answer("Bematech_FI_AbreRelatorioGerencialCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AbreRelatorioGerencialMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_AbreRelatorioGerencialMFD", {a0});
}
#endif
// Empty braces become an empty argument list, so args.size() is 0 in answer. Answer itself does
// not touch the drawer setting that VerificaEstadoGaveta reports.
BF_EXPORT Bematech_FI_AcionaGaveta() { return bemafi32::answer("Bematech_FI_AcionaGaveta", {}); }
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AcionaGuilhotinaCV0909() {
  return bemafi32::answer("Bematech_FI_AcionaGuilhotinaCV0909", {});
}
#endif
#if !BEMAFI32_OLD
// This one takes a number, while the CV0909 name takes nothing, so the two cannot share a
// signature.
BF_EXPORT Bematech_FI_AcionaGuilhotinaMFD(int32_t a0) {
  return bemafi32::answer("Bematech_FI_AcionaGuilhotinaMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AcrescimoDescontoItemCV0909(const char* a0, const char* a1, const char* a2,
                                                  const char* a3) {
  return bemafi32::answer("Bematech_FI_AcrescimoDescontoItemCV0909", {a0, a1, a2, a3});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AcrescimoDescontoItemMFD(const char* a0, const char* a1, const char* a2,
                                               const char* a3) {
  return bemafi32::answer("Bematech_FI_AcrescimoDescontoItemMFD", {a0, a1, a2, a3});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AcrescimoDescontoSubtotalCV0909(const char* a0, const char* a1,
                                                      const char* a2) {
  return bemafi32::answer("Bematech_FI_AcrescimoDescontoSubtotalCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AcrescimoDescontoSubtotalMFD(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_AcrescimoDescontoSubtotalMFD", {a0, a1, a2});
}
#endif
// The value comes from the row of kDeviceTexts that has this name: device.cfg's surcharges, or
// zeros when the key is absent. No buffer length crosses the call, so the caller must bring room
// for the function's full width.
BF_EXPORT Bematech_FI_Acrescimos(char* a0) {
  return bemafi32::answer("Bematech_FI_Acrescimos", {a0});
}
#if !BEMAFI32_OLD
// Two of the ten arguments are numbers, a6 and a9, and the rest are texts. MFD stands in the
// middle of this name, which is enough to leave it out of the old-library build.
BF_EXPORT Bematech_FI_ArquivoMFDPath(const char* a0, const char* a1, const char* a2, const char* a3,
                                     const char* a4, const char* a5, int32_t a6, const char* a7,
                                     const char* a8, int32_t a9) {
  return bemafi32::answer("Bematech_FI_ArquivoMFDPath", {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9});
}
#endif
BF_EXPORT Bematech_FI_Autenticacao() { return bemafi32::answer("Bematech_FI_Autenticacao", {}); }
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_AutenticacaoMFD(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_AutenticacaoMFD", {a0, a1});
}
#endif
// Two rows of kDeviceTexts carry this name, and the loop there goes on after a match, so one call
// fills both buffers: a0 from cnpj and a1 from ie. Stopping at the first match would leave a1
// without its default.
BF_EXPORT Bematech_FI_CGC_IE(char* a0, char* a1) {
  return bemafi32::answer("Bematech_FI_CGC_IE", {a0, a1});
}
#if !BEMAFI32_OLD
// Reads the same cnpj key as the first output of CGC_IE, so one line of device.cfg keeps both
// answers in step.
BF_EXPORT Bematech_FI_CNPJMFD(char* a0) { return bemafi32::answer("Bematech_FI_CNPJMFD", {a0}); }
#endif
BF_EXPORT Bematech_FI_CancelaCupom() { return bemafi32::answer("Bematech_FI_CancelaCupom", {}); }
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CancelaCupomAtualCV0909() {
  return bemafi32::answer("Bematech_FI_CancelaCupomAtualCV0909", {});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CancelaCupomCV0909(const char* a0) {
  return bemafi32::answer("Bematech_FI_CancelaCupomCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CancelaCupomMFD(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_CancelaCupomMFD", {a0, a1, a2});
}
#endif
BF_EXPORT Bematech_FI_CancelaImpressaoCheque() {
  return bemafi32::answer("Bematech_FI_CancelaImpressaoCheque", {});
}
// The item is named by a text, so a number kept by the caller must be formatted before the call.
BF_EXPORT Bematech_FI_CancelaItemGenerico(const char* a0) {
  return bemafi32::answer("Bematech_FI_CancelaItemGenerico", {a0});
}
// Served from the cancellations key. Answer does not add to it when a receipt or an item is
// cancelled; without the printer model a test sets the total in device.cfg or scripts it.
BF_EXPORT Bematech_FI_Cancelamentos(char* a0) {
  return bemafi32::answer("Bematech_FI_Cancelamentos", {a0});
}
// The text passes through unescape, so a cliche of several lines fits in one setting: the four
// characters A\nB reach the caller as three, with a line feed between A and B. A backslash before
// anything but n or e stays as written.
BF_EXPORT Bematech_FI_ClicheProprietario(char* a0) {
  return bemafi32::answer("Bematech_FI_ClicheProprietario", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CodigoBarrasCODABARMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_CodigoBarrasCODABARMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CodigoBarrasCODE128MFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_CodigoBarrasCODE128MFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CodigoBarrasCODE39MFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_CodigoBarrasCODE39MFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CodigoBarrasEAN13MFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_CodigoBarrasEAN13MFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CodigoBarrasEAN8MFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_CodigoBarrasEAN8MFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_CodigoBarrasITFMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_CodigoBarrasITFMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
// All five arguments are numbers, so nothing but their position tells them apart.
BF_EXPORT Bematech_FI_ConfiguraCodigoBarrasMFD(int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                                               int32_t a4) {
  return bemafi32::answer("Bematech_FI_ConfiguraCodigoBarrasMFD", {a0, a1, a2, a3, a4});
}
#endif
// Uses a key of its own, credit, with a default of four zeros, where the receipt counter has six.
BF_EXPORT Bematech_FI_ContadorComprovantesCredito(char* a0) {
  return bemafi32::answer("Bematech_FI_ContadorComprovantesCredito", {a0});
}
// Shares the receipts key with ContadorCupomFiscalMFD, so both names report the same count.
BF_EXPORT Bematech_FI_ContadorCupomFiscal(char* a0) {
  return bemafi32::answer("Bematech_FI_ContadorCupomFiscal", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ContadorCupomFiscalMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_ContadorCupomFiscalMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
// The tape key belongs to this reader alone and defaults to six zeros. Opening or closing a
// receipt does not advance it in answer.
BF_EXPORT Bematech_FI_ContadorFitaDetalheMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_ContadorFitaDetalheMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ContadorRelatoriosGerenciaisMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_ContadorRelatoriosGerenciaisMFD", {a0});
}
#endif
// Neither a branch of answer nor a row of kDeviceTexts has this name or its two longer forms, so
// no device.cfg default is offered. A test that needs the text has to script it or use the printer
// model.
BF_EXPORT Bematech_FI_DadosUltimaReducao(char* a0) {
  return bemafi32::answer("Bematech_FI_DadosUltimaReducao", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_DadosUltimaReducaoCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_DadosUltimaReducaoCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_DadosUltimaReducaoMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_DadosUltimaReducaoMFD", {a0});
}
#endif
// Both texts come from one reading of the clock in clock_texts, so the date cannot belong to
// another second than the time. The offset is added before the split into fields and can turn the
// day: 23:30:00 on 31 December with a clock_offset of 3600 gives the time 003000 and a date that
// begins with 0101.
BF_EXPORT Bematech_FI_DataHoraImpressora(char* a0, char* a1) {
  return bemafi32::answer("Bematech_FI_DataHoraImpressora", {a0, a1});
}
// Read from movement_date and not from the clock, so a clock_offset does not move it. Without that
// key the default is six zeros, which is no calendar day.
BF_EXPORT Bematech_FI_DataMovimento(char* a0) {
  return bemafi32::answer("Bematech_FI_DataMovimento", {a0});
}
BF_EXPORT Bematech_FI_Descontos(char* a0) {
  return bemafi32::answer("Bematech_FI_Descontos", {a0});
}
BF_EXPORT Bematech_FI_DownloadMF(const char* a0) {
  return bemafi32::answer("Bematech_FI_DownloadMF", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_DownloadMFCV0909(const char* a0, const char* a1, const char* a2,
                                       const char* a3) {
  return bemafi32::answer("Bematech_FI_DownloadMFCV0909", {a0, a1, a2, a3});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_DownloadMFD(const char* a0, const char* a1, const char* a2, const char* a3,
                                  const char* a4) {
  return bemafi32::answer("Bematech_FI_DownloadMFD", {a0, a1, a2, a3, a4});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_DownloadMFDCV0909(const char* a0, const char* a1, const char* a2,
                                        const char* a3) {
  return bemafi32::answer("Bematech_FI_DownloadMFDCV0909", {a0, a1, a2, a3});
}
#endif
// Names are compared whole, never by their beginning, so the longer names that start with this one
// are separate functions to answer.
BF_EXPORT Bematech_FI_EfetuaFormaPagamentoIndice(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_EfetuaFormaPagamentoIndice", {a0, a1});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_EfetuaFormaPagamentoIndiceCV0909(const char* a0, const char* a1,
                                                       const char* a2, const char* a3,
                                                       const char* a4) {
  return bemafi32::answer("Bematech_FI_EfetuaFormaPagamentoIndiceCV0909", {a0, a1, a2, a3, a4});
}
#endif
// Neither CV0909 nor MFD is part of this name, so the old-library build exports it too, unlike the
// two variants around it.
BF_EXPORT Bematech_FI_EfetuaFormaPagamentoIndiceDescricaoForma(const char* a0, const char* a1,
                                                               const char* a2) {
  return bemafi32::answer("Bematech_FI_EfetuaFormaPagamentoIndiceDescricaoForma", {a0, a1, a2});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_EfetuaFormaPagamentoIndiceMFD(const char* a0, const char* a1, const char* a2,
                                                    const char* a3) {
  return bemafi32::answer("Bematech_FI_EfetuaFormaPagamentoIndiceMFD", {a0, a1, a2, a3});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_EfetuaRecebimentoNaoFiscalCV0909(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_EfetuaRecebimentoNaoFiscalCV0909", {a0, a1});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_EfetuaRecebimentoNaoFiscalMFD(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_EfetuaRecebimentoNaoFiscalMFD", {a0, a1});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_EspelhoMFD(const char* a0, const char* a1, const char* a2, const char* a3,
                                 const char* a4, const char* a5, const char* a6) {
  return bemafi32::answer("Bematech_FI_EspelhoMFD", {a0, a1, a2, a3, a4, a5, a6});
}
#endif
BF_EXPORT Bematech_FI_FechaComprovanteNaoFiscalVinculado() {
  return bemafi32::answer("Bematech_FI_FechaComprovanteNaoFiscalVinculado", {});
}
// Closing the port clears nothing that answer keeps: a pending status in status.cfg and the summer
// time switch in state.cfg are both still there for the next call.
BF_EXPORT Bematech_FI_FechaPortaSerial() {
  return bemafi32::answer("Bematech_FI_FechaPortaSerial", {});
}
#if !BEMAFI32_OLD
// The second argument is a number here, while the MFD name has the text alone.
BF_EXPORT Bematech_FI_FechaRecebimentoNaoFiscalCV0909(const char* a0, int32_t a1) {
  return bemafi32::answer("Bematech_FI_FechaRecebimentoNaoFiscalCV0909", {a0, a1});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_FechaRecebimentoNaoFiscalMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_FechaRecebimentoNaoFiscalMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_FechaRelatorioGerencial() {
  return bemafi32::answer("Bematech_FI_FechaRelatorioGerencial", {});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_FechaRelatorioGerencialCV0909(int32_t a0) {
  return bemafi32::answer("Bematech_FI_FechaRelatorioGerencialCV0909", {a0});
}
#endif
BF_EXPORT Bematech_FI_FechamentoDoDia() {
  return bemafi32::answer("Bematech_FI_FechamentoDoDia", {});
}
BF_EXPORT Bematech_FI_FlagsFiscais(int32_t* a0) {
  return bemafi32::answer("Bematech_FI_FlagsFiscais", {a0});
}
#if !BEMAFI32_OLD
// Comes straight from the flags3 key as text. It does not pass through flags(), so the summer time
// bit is not merged into it, and answer does not convert a 0x value here as it does for
// FlagsFiscais.
BF_EXPORT Bematech_FI_FlagsFiscais3MFD(int32_t* a0) {
  return bemafi32::answer("Bematech_FI_FlagsFiscais3MFD", {a0});
}
#endif
// Reads grand_total, a key apart from the gross_sales of VendaBruta. Answer does not derive one
// from the other, so a test that wants them to agree must set both.
BF_EXPORT Bematech_FI_GrandeTotal(char* a0) {
  return bemafi32::answer("Bematech_FI_GrandeTotal", {a0});
}
#if !BEMAFI32_OLD
// The switch travels as a text, not as a number. Answer does not look at it: RetornoImpressoraMFD
// gives its fourth value whether or not this was called.
BF_EXPORT Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_ImprimeCheque(const char* a0, const char* a1, const char* a2, const char* a3,
                                    const char* a4, const char* a5) {
  return bemafi32::answer("Bematech_FI_ImprimeCheque", {a0, a1, a2, a3, a4, a5});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ImprimeChequeMFD(const char* a0, const char* a1, const char* a2,
                                       const char* a3, const char* a4, const char* a5,
                                       const char* a6, const char* a7) {
  return bemafi32::answer("Bematech_FI_ImprimeChequeMFD", {a0, a1, a2, a3, a4, a5, a6, a7});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ImprimeChequeMFDEx(const char* a0, const char* a1, const char* a2,
                                         const char* a3, const char* a4, const char* a5,
                                         const char* a6) {
  return bemafi32::answer("Bematech_FI_ImprimeChequeMFDEx", {a0, a1, a2, a3, a4, a5, a6});
}
#endif
BF_EXPORT Bematech_FI_IniciaFechamentoCupom(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_IniciaFechamentoCupom", {a0, a1, a2});
}
#if !BEMAFI32_OLD
// Gives the ie key, the same one that fills the second output of CGC_IE.
BF_EXPORT Bematech_FI_InscricaoEstadualMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_InscricaoEstadualMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_InscricaoMunicipal(char* a0) {
  return bemafi32::answer("Bematech_FI_InscricaoMunicipal", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_InscricaoMunicipalMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_InscricaoMunicipalMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
// The buffer is an output for which answer has no default, so the text read from the cheque has to
// be scripted or come from the printer model.
BF_EXPORT Bematech_FI_LeituraChequeMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_LeituraChequeMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalData(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalData", {a0, a1});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalDataCV0909(const char* a0, const char* a1,
                                                     const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalDataCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalDataMFD(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalDataMFD", {a0, a1, a2});
}
#endif
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalReducao(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalReducao", {a0, a1});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalReducaoCV0909(const char* a0, const char* a1,
                                                        const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalReducaoCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalReducaoMFD(const char* a0, const char* a1,
                                                     const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalReducaoMFD", {a0, a1, a2});
}
#endif
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalSerialData(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalSerialData", {a0, a1});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalSerialDataCV0909(const char* a0, const char* a1,
                                                           const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalSerialDataCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalSerialDataMFD(const char* a0, const char* a1,
                                                        const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalSerialDataMFD", {a0, a1, a2});
}
#endif
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalSerialReducao(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalSerialReducao", {a0, a1});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalSerialReducaoCV0909(const char* a0, const char* a1,
                                                              const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalSerialReducaoCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_LeituraMemoriaFiscalSerialReducaoMFD(const char* a0, const char* a1,
                                                           const char* a2) {
  return bemafi32::answer("Bematech_FI_LeituraMemoriaFiscalSerialReducaoMFD", {a0, a1, a2});
}
#endif
BF_EXPORT Bematech_FI_LeituraX() { return bemafi32::answer("Bematech_FI_LeituraX", {}); }
BF_EXPORT Bematech_FI_LeituraXSerial() {
  return bemafi32::answer("Bematech_FI_LeituraXSerial", {});
}
#if !BEMAFI32_OLD
// Three rows of kDeviceTexts fill the three buffers in order: brand, model_name and type. The
// second is not the model key that ModeloImpressora reads, so a test that changes the printer's
// model has to set both keys.
BF_EXPORT Bematech_FI_MarcaModeloTipoImpressoraMFD(char* a0, char* a1, char* a2) {
  return bemafi32::answer("Bematech_FI_MarcaModeloTipoImpressoraMFD", {a0, a1, a2});
}
#endif
// Has a branch of its own in answer, which neither cuts the text nor turns \n into a line feed as
// the table's readers do.
BF_EXPORT Bematech_FI_ModeloImpressora(char* a0) {
  return bemafi32::answer("Bematech_FI_ModeloImpressora", {a0});
}
// Keeps the first four characters of the ecf key, so 00012 would give 0001. A shorter text is
// passed on as it is, without padding, so device.cfg should hold the leading zeros.
BF_EXPORT Bematech_FI_NumeroCaixa(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroCaixa", {a0});
}
// Shares the coo key with NumeroCupomCV0909 but has its own default, since the widths differ:
// 000001 here and 000000001 there when the key is absent.
BF_EXPORT Bematech_FI_NumeroCupom(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroCupom", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_NumeroCupomCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroCupomCV0909", {a0});
}
#endif
// The cro key is independent of the crz key behind NumeroReducoes, though both default to four
// zeros.
BF_EXPORT Bematech_FI_NumeroIntervencoes(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroIntervencoes", {a0});
}
// Shares the non_fiscal key with the CV0909 name. Only the default differs, six zeros here against
// nine there.
BF_EXPORT Bematech_FI_NumeroOperacoesNaoFiscais(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroOperacoesNaoFiscais", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_NumeroOperacoesNaoFiscaisCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroOperacoesNaoFiscaisCV0909", {a0});
}
#endif
BF_EXPORT Bematech_FI_NumeroReducoes(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroReducoes", {a0});
}
// The one serial key serves four names, cut here to 15 characters and to 20 in the others.
// ABCDEFGHIJKLMNOPQRST gives ABCDEFGHIJKLMNO here and comes whole from the rest.
BF_EXPORT Bematech_FI_NumeroSerie(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroSerie", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_NumeroSerieCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroSerieCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_NumeroSerieMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroSerieMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_NumeroSerieMemoriaMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroSerieMemoriaMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_NumeroSubstituicoesProprietario(char* a0) {
  return bemafi32::answer("Bematech_FI_NumeroSubstituicoesProprietario", {a0});
}
#if !BEMAFI32_OLD
// The default 99,00 has a decimal comma, so a caller that parses it must not expect a point.
BF_EXPORT Bematech_FI_PercentualLivreMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_PercentualLivreMFD", {a0});
}
#endif
// Takes no argument because it is a toggle: answer reads the present flags and writes the opposite
// of bit 2 to state.cfg. Starting from flags 0 without the printer model, one successful call
// makes FlagsFiscais give 4 and a second makes it 0 again. A result other than 1 leaves the file
// alone.
BF_EXPORT Bematech_FI_ProgramaHorarioVerao() {
  return bemafi32::answer("Bematech_FI_ProgramaHorarioVerao", {});
}
#if !BEMAFI32_OLD
// A nonzero a0 turns summer time on and 0 turns it off, so repeating the call changes nothing.
// Answer reads the first argument as an integer after the call has succeeded, so a0 must stay a
// number and stay first.
BF_EXPORT Bematech_FI_ProgramaHorarioVeraoCV0909(int32_t a0) {
  return bemafi32::answer("Bematech_FI_ProgramaHorarioVeraoCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ProgramaIdAplicativoCV0909(const char* a0) {
  return bemafi32::answer("Bematech_FI_ProgramaIdAplicativoCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ProgramaIdAplicativoMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_ProgramaIdAplicativoMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_RecebimentoNaoFiscal(const char* a0, const char* a1, const char* a2) {
  return bemafi32::answer("Bematech_FI_RecebimentoNaoFiscal", {a0, a1, a2});
}
// Answer itself moves neither crz nor reductions_left, so without the printer model the counters
// read the same before and after a Z unless the test changes them.
BF_EXPORT Bematech_FI_ReducaoZ(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_ReducaoZ", {a0, a1});
}
#if !BEMAFI32_OLD
// Adds a number as third argument to the two texts of the plain call.
BF_EXPORT Bematech_FI_ReducaoZCV0909(const char* a0, const char* a1, int32_t a2) {
  return bemafi32::answer("Bematech_FI_ReducaoZCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
// The default is 2046, read from its own key and not worked out from crz. Setting crz to 0100
// alone still leaves 2046 here.
BF_EXPORT Bematech_FI_ReducoesRestantesMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_ReducoesRestantesMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ReimpressaoNaoFiscalVinculadoCV0909() {
  return bemafi32::answer("Bematech_FI_ReimpressaoNaoFiscalVinculadoCV0909", {});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_ReimpressaoNaoFiscalVinculadoMFD() {
  return bemafi32::answer("Bematech_FI_ReimpressaoNaoFiscalVinculadoMFD", {});
}
#endif
BF_EXPORT Bematech_FI_RelatorioGerencial(const char* a0) {
  return bemafi32::answer("Bematech_FI_RelatorioGerencial", {a0});
}
// The rates and the iss_rates of VerificaAliquotasIss are separate keys, and both default to an
// empty text. Answer does not check that they agree.
BF_EXPORT Bematech_FI_RetornoAliquotas(char* a0) {
  return bemafi32::answer("Bematech_FI_RetornoAliquotas", {a0});
}
// Gives ACK, ST1 and ST2 and then removes status.cfg, so a pending status is reported once. With
// st1=0x40 pending the first call gives 64 in a1, and the next falls back to device.cfg or 0. A
// status scripted for this very call is written to the file first, so it is reported and consumed
// at once.
BF_EXPORT Bematech_FI_RetornoImpressora(int32_t* a0, int32_t* a1, int32_t* a2) {
  return bemafi32::answer("Bematech_FI_RetornoImpressora", {a0, a1, a2});
}
#if !BEMAFI32_OLD
// Adds ST3 as a fourth output and takes the same pending status as the three-value call. Whichever
// runs first uses it up; after the plain call a pending ST3 is gone without having been reported.
BF_EXPORT Bematech_FI_RetornoImpressoraMFD(int32_t* a0, int32_t* a1, int32_t* a2, int32_t* a3) {
  return bemafi32::answer("Bematech_FI_RetornoImpressoraMFD", {a0, a1, a2, a3});
}
#endif
BF_EXPORT Bematech_FI_Sangria(const char* a0) {
  return bemafi32::answer("Bematech_FI_Sangria", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SangriaCV0909(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_SangriaCV0909", {a0, a1});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SegundaViaNaoFiscalVinculadoCV0909() {
  return bemafi32::answer("Bematech_FI_SegundaViaNaoFiscalVinculadoCV0909", {});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SegundaViaNaoFiscalVinculadoMFD() {
  return bemafi32::answer("Bematech_FI_SegundaViaNaoFiscalVinculadoMFD", {});
}
#endif
BF_EXPORT Bematech_FI_SimboloMoeda(char* a0) {
  return bemafi32::answer("Bematech_FI_SimboloMoeda", {a0});
}
// The subtotal key also serves SubTotalComprovanteNaoFiscalMFD, so a receipt and a non-fiscal
// document show one and the same sum.
BF_EXPORT Bematech_FI_SubTotal(char* a0) { return bemafi32::answer("Bematech_FI_SubTotal", {a0}); }
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SubTotalComprovanteNaoFiscalMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_SubTotalComprovanteNaoFiscalMFD", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SubTotalizaCupomMFD() {
  return bemafi32::answer("Bematech_FI_SubTotalizaCupomMFD", {});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SubTotalizaRecebimentoMFD() {
  return bemafi32::answer("Bematech_FI_SubTotalizaRecebimentoMFD", {});
}
#endif
BF_EXPORT Bematech_FI_Suprimento(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_Suprimento", {a0, a1});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_SuprimentoCV0909(const char* a0, const char* a1) {
  return bemafi32::answer("Bematech_FI_SuprimentoCV0909", {a0, a1});
}
#endif
// Uses forms_table, apart from the forms key of VerificaFormasPagamento and the forms_mfd key of
// its MFD name. Setting one of the three leaves the others at their empty default.
BF_EXPORT Bematech_FI_TabelaFormasPagamento(char* a0) {
  return bemafi32::answer("Bematech_FI_TabelaFormasPagamento", {a0});
}
BF_EXPORT Bematech_FI_TerminaFechamentoCupom(const char* a0) {
  return bemafi32::answer("Bematech_FI_TerminaFechamentoCupom", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_TerminaFechamentoCupomCV0909(const char* a0, int32_t a1, int32_t a2) {
  return bemafi32::answer("Bematech_FI_TerminaFechamentoCupomCV0909", {a0, a1, a2});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_TotalizaCupomMFD() {
  return bemafi32::answer("Bematech_FI_TotalizaCupomMFD", {});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_TotalizaRecebimentoMFD() {
  return bemafi32::answer("Bematech_FI_TotalizaRecebimentoMFD", {});
}
#endif
// Gives the first four characters of last_item. Answer does not raise it after a sale, so without
// the printer model it keeps the value of device.cfg.
BF_EXPORT Bematech_FI_UltimoItemVendido(char* a0) {
  return bemafi32::answer("Bematech_FI_UltimoItemVendido", {a0});
}
BF_EXPORT Bematech_FI_UsaComprovanteNaoFiscalVinculado(const char* a0) {
  return bemafi32::answer("Bematech_FI_UsaComprovanteNaoFiscalVinculado", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_UsaRelatorioGerencialCV0909(const char* a0) {
  return bemafi32::answer("Bematech_FI_UsaRelatorioGerencialCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_UsaRelatorioGerencialMFD(const char* a0) {
  return bemafi32::answer("Bematech_FI_UsaRelatorioGerencialMFD", {a0});
}
#endif
BF_EXPORT Bematech_FI_VendaBruta(char* a0) {
  return bemafi32::answer("Bematech_FI_VendaBruta", {a0});
}
// The single number is the sixth argument, a5. VendeItemCV0909 also takes nine arguments but has
// its number at a4, so a call written for one cannot be sent to the other.
BF_EXPORT Bematech_FI_VendeItem(const char* a0, const char* a1, const char* a2, const char* a3,
                                const char* a4, int32_t a5, const char* a6, const char* a7,
                                const char* a8) {
  return bemafi32::answer("Bematech_FI_VendeItem", {a0, a1, a2, a3, a4, a5, a6, a7, a8});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VendeItemCV0909(const char* a0, const char* a1, const char* a2,
                                      const char* a3, int32_t a4, const char* a5, const char* a6,
                                      const char* a7, const char* a8) {
  return bemafi32::answer("Bematech_FI_VendeItemCV0909", {a0, a1, a2, a3, a4, a5, a6, a7, a8});
}
#endif
// Nine arguments once more, but all of them texts: a number passed in any place would be taken for
// a pointer.
BF_EXPORT Bematech_FI_VendeItemDepartamento(const char* a0, const char* a1, const char* a2,
                                            const char* a3, const char* a4, const char* a5,
                                            const char* a6, const char* a7, const char* a8) {
  return bemafi32::answer("Bematech_FI_VendeItemDepartamento",
                          {a0, a1, a2, a3, a4, a5, a6, a7, a8});
}
BF_EXPORT Bematech_FI_VerificaAliquotasIss(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaAliquotasIss", {a0});
}
// The drawer setting, 0 by default, is text in device.cfg and goes to an integer output, so it has
// to be written as a number.
BF_EXPORT Bematech_FI_VerificaEstadoGaveta(int32_t* a0) {
  return bemafi32::answer("Bematech_FI_VerificaEstadoGaveta", {a0});
}
// Reports the same three values as RetornoImpressora but leaves status.cfg in place. It can be
// called again and again, and the pending status is still there for the call that consumes it.
BF_EXPORT Bematech_FI_VerificaEstadoImpressora(int32_t* a0, int32_t* a1, int32_t* a2) {
  return bemafi32::answer("Bematech_FI_VerificaEstadoImpressora", {a0, a1, a2});
}
BF_EXPORT Bematech_FI_VerificaFormasPagamento(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaFormasPagamento", {a0});
}
#if !BEMAFI32_OLD
// No row of kDeviceTexts has this name, so unlike the plain and MFD readers it gets no text from
// device.cfg.
BF_EXPORT Bematech_FI_VerificaFormasPagamentoCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaFormasPagamentoCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VerificaFormasPagamentoMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaFormasPagamentoMFD", {a0});
}
#endif
// The mode is a single character, 1 by default, written to a text buffer and not to an integer as
// in VerificaEstadoGaveta.
BF_EXPORT Bematech_FI_VerificaModoOperacao(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaModoOperacao", {a0});
}
BF_EXPORT Bematech_FI_VerificaRecebimentoNaoFiscal(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaRecebimentoNaoFiscal", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VerificaRecebimentoNaoFiscalCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaRecebimentoNaoFiscalCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VerificaRecebimentoNaoFiscalMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaRecebimentoNaoFiscalMFD", {a0});
}
#endif
// All three names of this reader take the cnf key, so they give the same text, cut only to the
// width each function has.
BF_EXPORT Bematech_FI_VerificaTotalizadoresNaoFiscais(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaTotalizadoresNaoFiscais", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VerificaTotalizadoresNaoFiscaisCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaTotalizadoresNaoFiscaisCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VerificaTotalizadoresNaoFiscaisMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaTotalizadoresNaoFiscaisMFD", {a0});
}
#endif
// Shares the partials key with the MFD name. It is empty by default, so a driver that splits the
// text into totals needs the key set.
BF_EXPORT Bematech_FI_VerificaTotalizadoresParciais(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaTotalizadoresParciais", {a0});
}
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VerificaTotalizadoresParciaisMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_VerificaTotalizadoresParciaisMFD", {a0});
}
#endif
// An integer output read from z_pending, 0 by default. Answer neither sets it when the day changes
// nor clears it after ReducaoZ.
BF_EXPORT Bematech_FI_VerificaZPendente(int32_t* a0) {
  return bemafi32::answer("Bematech_FI_VerificaZPendente", {a0});
}
// Only the first four characters of the firmware key fit this older reader: 010300 gives 0103.
BF_EXPORT Bematech_FI_VersaoFirmware(char* a0) {
  return bemafi32::answer("Bematech_FI_VersaoFirmware", {a0});
}
#if !BEMAFI32_OLD
// Takes up to six characters of the same key, so 010300 comes whole. The MFD name shares this
// branch of answer and gives the same text.
BF_EXPORT Bematech_FI_VersaoFirmwareCV0909(char* a0) {
  return bemafi32::answer("Bematech_FI_VersaoFirmwareCV0909", {a0});
}
#endif
#if !BEMAFI32_OLD
BF_EXPORT Bematech_FI_VersaoFirmwareMFD(char* a0) {
  return bemafi32::answer("Bematech_FI_VersaoFirmwareMFD", {a0});
}
#endif
}
