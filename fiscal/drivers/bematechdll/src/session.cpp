// Model families, the session with the printer and the vendor variant of
// each operation that differs by family.
#include "driver.hpp"
#include "vorn/ecfif.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

// Each row gives the name the printer reports, the family number, the columns and four bytes that
// identifica_modelo copies out unchanged. A name can have at most 10 characters, as no more are
// read from the reply. Family numbers have to stay within 1 to 15, because the variant table keeps
// each family as one bit of a 16-bit mask.
const Model kModels[kModelCount] = {
    {"MP20FI", 1, 48, {2, 6, 0, 2}},      {"MP25FI", 2, 48, {2, 9, 0, 2}},
    {"MP40FI", 3, 40, {2, 9, 0, 3}},      {"MP50FI", 4, 40, {2, 9, 0, 3}},
    {"46793B4FI", 5, 38, {2, 13, 0, 3}},  {"MP2000FI", 6, 48, {2, 5, 0, 0}},
    {"MP2100FI", 7, 48, {2, 5, 0, 0}},    {"MP3000FI", 8, 48, {2, 5, 0, 0}},
    {"MP4000FI", 9, 48, {2, 5, 0, 0}},    {"MP4200FI", 10, 48, {2, 5, 0, 0}},
    {"MP4200FIII", 11, 48, {2, 5, 0, 0}}, {"MP6000FI", 12, 48, {2, 5, 1, 3}},
    {"MP7000FI", 13, 48, {2, 5, 1, 3}},   {"4610KR4FI", 14, 48, {2, 5, 1, 3}},
    {"4610KN4FI", 15, 48, {2, 5, 1, 3}},
};

// Any family not named here, the unknown one included, falls into the MFD group. The masks
// kPlainF, kCvF and kMfdF repeat this division for the variant table, so moving a family means
// changing both places.
Group group_of(int family) {
  switch (family) {
    case 1:
    case 3:
    case 5:
      return Group::kPlain;
    case 10:
    case 11:
      return Group::kCv0909;
    default:
      return Group::kMfd;
  }
}

namespace {

// Families as bits (bit f for family f).
constexpr uint16_t fam(std::initializer_list<int> families) {
  uint16_t m = 0;
  // Sets one bit for each family: fam({1, 3, 5}) is 2 + 8 + 32 = 42. The cast is needed because
  // the shift and the or are done in a wider type.
  for (const int f : families) m = static_cast<uint16_t>(m | (1u << f));
  return m;
}
// The three groups share no family, so the rows built from them never compete for the same
// operation. The combined masks below serve operations where two groups use the same call.
constexpr uint16_t kPlainF = fam({1, 3, 5});
constexpr uint16_t kCvF = fam({10, 11});
constexpr uint16_t kMfdF = fam({2, 4, 6, 7, 8, 9, 12, 13, 14, 15});
constexpr uint16_t kPlainMfdF = kPlainF | kMfdF;
constexpr uint16_t kCvMfdF = kCvF | kMfdF;
constexpr uint16_t kAllF = kPlainF | kCvF | kMfdF;

// Ties an operation, for a set of families, to the vendor call that performs it. The first
// matching row wins, so sets listed for the same operation should not overlap. kNothing is an
// explicit answer for families listed with no call to make, while a family left out of the rows
// gets kNotAvailable. Callers test for a value above 0 before they use the result as a slot.
struct VariantRow {
  Op op;
  uint16_t families;
  int slot;  // a slot, kNothing or kNotAvailable
};

// One row per operation and set of families; families no row names answer
// kNotAvailable.
constexpr VariantRow kVariants[] = {
    // The rule: plain name, CV0909 name, MFD name.
    {Op::AbreCupom, kPlainF, slot::AbreCupom},
    {Op::AbreCupom, kCvF, slot::AbreCupomCV0909},
    {Op::AbreCupom, kMfdF, slot::AbreCupomMFD},
    {Op::CancelaCupomAnterior, kPlainF, slot::CancelaCupom},
    {Op::CancelaCupomAnterior, kCvF, slot::CancelaCupomCV0909},
    {Op::CancelaCupomAnterior, kMfdF, slot::CancelaCupomMFD},
    {Op::FormaPagamento, kPlainF, slot::EfetuaFormaPagamentoIndice},
    {Op::FormaPagamento, kCvF, slot::EfetuaFormaPagamentoIndiceCV0909},
    {Op::FormaPagamento, kMfdF, slot::EfetuaFormaPagamentoIndiceMFD},
    {Op::FormaPagamentoComDescricao, kPlainF, slot::EfetuaFormaPagamentoIndiceDescricaoForma},
    {Op::FormaPagamentoComDescricao, kCvF, slot::EfetuaFormaPagamentoIndiceCV0909},
    {Op::FormaPagamentoComDescricao, kMfdF, slot::EfetuaFormaPagamentoIndiceMFD},
    {Op::VersaoFirmware, kPlainF, slot::VersaoFirmware},
    {Op::VersaoFirmware, kCvF, slot::VersaoFirmwareCV0909},
    {Op::VersaoFirmware, kMfdF, slot::VersaoFirmwareMFD},
    {Op::NumeroSerie, kPlainF, slot::NumeroSerie},
    {Op::NumeroSerie, kCvF, slot::NumeroSerieCV0909},
    {Op::NumeroSerie, kMfdF, slot::NumeroSerieMFD},
    {Op::TotalizadoresNaoFiscais, kPlainF, slot::VerificaTotalizadoresNaoFiscais},
    {Op::TotalizadoresNaoFiscais, kCvF, slot::VerificaTotalizadoresNaoFiscaisCV0909},
    {Op::TotalizadoresNaoFiscais, kMfdF, slot::VerificaTotalizadoresNaoFiscaisMFD},
    {Op::FormasPagamento, kPlainF, slot::VerificaFormasPagamento},
    {Op::FormasPagamento, kCvF, slot::VerificaFormasPagamentoCV0909},
    {Op::FormasPagamento, kMfdF, slot::VerificaFormasPagamentoMFD},
    {Op::DadosUltimaReducao, kPlainF, slot::DadosUltimaReducao},
    {Op::DadosUltimaReducao, kCvF, slot::DadosUltimaReducaoCV0909},
    {Op::DadosUltimaReducao, kMfdF, slot::DadosUltimaReducaoMFD},
    {Op::LeituraMFData, kPlainF, slot::LeituraMemoriaFiscalData},
    {Op::LeituraMFData, kCvF, slot::LeituraMemoriaFiscalDataCV0909},
    {Op::LeituraMFData, kMfdF, slot::LeituraMemoriaFiscalDataMFD},
    {Op::LeituraMFReducao, kPlainF, slot::LeituraMemoriaFiscalReducao},
    {Op::LeituraMFReducao, kCvF, slot::LeituraMemoriaFiscalReducaoCV0909},
    {Op::LeituraMFReducao, kMfdF, slot::LeituraMemoriaFiscalReducaoMFD},
    {Op::LeituraMFSerialData, kPlainF, slot::LeituraMemoriaFiscalSerialData},
    {Op::LeituraMFSerialData, kCvF, slot::LeituraMemoriaFiscalSerialDataCV0909},
    {Op::LeituraMFSerialData, kMfdF, slot::LeituraMemoriaFiscalSerialDataMFD},
    {Op::LeituraMFSerialReducao, kPlainF, slot::LeituraMemoriaFiscalSerialReducao},
    {Op::LeituraMFSerialReducao, kCvF, slot::LeituraMemoriaFiscalSerialReducaoCV0909},
    {Op::LeituraMFSerialReducao, kMfdF, slot::LeituraMemoriaFiscalSerialReducaoMFD},
    {Op::RecebimentoNaoFiscalVerifica, kPlainF, slot::VerificaRecebimentoNaoFiscal},
    {Op::RecebimentoNaoFiscalVerifica, kCvF, slot::VerificaRecebimentoNaoFiscalCV0909},
    {Op::RecebimentoNaoFiscalVerifica, kMfdF, slot::VerificaRecebimentoNaoFiscalMFD},
    // The operations that depart from the rule.
    {Op::RetornoStatus, kPlainF, slot::RetornoImpressora},
    {Op::RetornoStatus, kCvMfdF, slot::RetornoImpressoraMFD},
    {Op::RetornoEstendido, kPlainF, kNothing},
    {Op::RetornoEstendido, kCvMfdF, slot::HabilitaDesabilitaRetornoEstendidoMFD},
    {Op::NumeroCupom, kPlainMfdF, slot::NumeroCupom},
    {Op::NumeroCupom, kCvF, slot::NumeroCupomCV0909},
    {Op::CancelaCupomAtual, kPlainF, slot::CancelaCupom},
    {Op::CancelaCupomAtual, kCvF, slot::CancelaCupomAtualCV0909},
    {Op::CancelaCupomAtual, kMfdF, slot::CancelaCupomMFD},
    {Op::TerminaFechamento, kPlainMfdF, slot::TerminaFechamentoCupom},
    {Op::TerminaFechamento, kCvF, slot::TerminaFechamentoCupomCV0909},
    {Op::SubtotalCupom, kPlainF, kNothing},
    {Op::SubtotalCupom, kCvMfdF, slot::SubTotalizaCupomMFD},
    {Op::SubtotalRecebimento, kPlainF, kNothing},
    {Op::SubtotalRecebimento, kCvMfdF, slot::SubTotalizaRecebimentoMFD},
    {Op::TotalCupom, kPlainF, slot::IniciaFechamentoCupom},
    {Op::TotalCupom, kCvMfdF, slot::TotalizaCupomMFD},
    {Op::TotalRecebimento, kPlainF, slot::IniciaFechamentoCupom},
    {Op::TotalRecebimento, kCvMfdF, slot::TotalizaRecebimentoMFD},
    {Op::AcrescimoDescontoSubtotal, kPlainF, slot::IniciaFechamentoCupom},
    {Op::AcrescimoDescontoSubtotal, kCvF, slot::AcrescimoDescontoSubtotalCV0909},
    {Op::AcrescimoDescontoSubtotal, kMfdF, slot::AcrescimoDescontoSubtotalMFD},
    {Op::AcrescimoDescontoItem, kCvF, slot::AcrescimoDescontoItemCV0909},
    {Op::AcrescimoDescontoItem, kMfdF, slot::AcrescimoDescontoItemMFD},
    {Op::AbreNaoFiscal, kCvF, slot::AbreRecebimentoNaoFiscalCV0909},
    {Op::AbreNaoFiscal, kMfdF, slot::AbreRecebimentoNaoFiscalMFD},
    {Op::ItemNaoFiscal, kCvF, slot::EfetuaRecebimentoNaoFiscalCV0909},
    {Op::ItemNaoFiscal, kMfdF, slot::EfetuaRecebimentoNaoFiscalMFD},
    {Op::FechaNaoFiscal, kCvF, slot::FechaRecebimentoNaoFiscalCV0909},
    {Op::FechaNaoFiscal, kMfdF, slot::FechaRecebimentoNaoFiscalMFD},
    {Op::Sangria, kPlainMfdF, slot::Sangria},
    {Op::Sangria, kCvF, slot::SangriaCV0909},
    {Op::Suprimento, kPlainMfdF, slot::Suprimento},
    {Op::Suprimento, kCvF, slot::SuprimentoCV0909},
    {Op::RecebimentoNaoFiscal, kPlainMfdF, slot::RecebimentoNaoFiscal},
    {Op::ReimpressaoVinculado, kCvF, slot::ReimpressaoNaoFiscalVinculadoCV0909},
    {Op::ReimpressaoVinculado, kMfdF, slot::ReimpressaoNaoFiscalVinculadoMFD},
    {Op::SegundaViaVinculado, kCvF, slot::SegundaViaNaoFiscalVinculadoCV0909},
    {Op::SegundaViaVinculado, kMfdF, slot::SegundaViaNaoFiscalVinculadoMFD},
    {Op::AbreRelatorio, kCvF, slot::AbreRelatorioGerencialCV0909},
    {Op::AbreRelatorio, kMfdF, slot::AbreRelatorioGerencialMFD},
    {Op::LinhaRelatorio, kPlainF, slot::RelatorioGerencial},
    {Op::LinhaRelatorio, kCvF, slot::UsaRelatorioGerencialCV0909},
    {Op::LinhaRelatorio, kMfdF, slot::UsaRelatorioGerencialMFD},
    {Op::FechaRelatorio, kPlainMfdF, slot::FechaRelatorioGerencial},
    {Op::FechaRelatorio, kCvF, slot::FechaRelatorioGerencialCV0909},
    {Op::ReducaoZ, kPlainMfdF, slot::ReducaoZ},
    {Op::ReducaoZ, kCvF, slot::ReducaoZCV0909},
    {Op::FechamentoDoDia, kMfdF, slot::FechamentoDoDia},
    {Op::AberturaDoDia, kMfdF, slot::AberturaDoDia},
    {Op::HorarioVerao, kPlainMfdF, slot::ProgramaHorarioVerao},
    {Op::HorarioVerao, kCvF, slot::ProgramaHorarioVeraoCV0909},
    {Op::ZPendente, kPlainF, kNothing},
    {Op::ZPendente, kCvMfdF, slot::VerificaZPendente},
    {Op::TotalizadoresParciais, kPlainF, slot::VerificaTotalizadoresParciais},
    {Op::TotalizadoresParciais, kCvMfdF, slot::VerificaTotalizadoresParciaisMFD},
    {Op::DownloadMF, kCvF, slot::DownloadMFCV0909},
    {Op::DownloadMF, kMfdF, slot::DownloadMF},
    {Op::DownloadMFD, kCvF, slot::DownloadMFDCV0909},
    {Op::DownloadMFD, kMfdF, slot::DownloadMFD},
    {Op::IdAplicativo, kCvF, slot::ProgramaIdAplicativoCV0909},
    {Op::IdAplicativo, fam({7, 9, 13, 15}), slot::ProgramaIdAplicativoMFD},
    {Op::Guilhotina, kPlainF, kNothing},
    {Op::Guilhotina, kCvF, slot::AcionaGuilhotinaCV0909},
    {Op::Guilhotina, fam({6, 7, 9, 13, 15}), slot::AcionaGuilhotinaMFD},
    {Op::Guilhotina, fam({2, 4, 8, 12, 14}), kNothing},
    {Op::Autenticacao, kPlainF, slot::Autenticacao},
    {Op::Autenticacao, fam({2, 4, 12, 13, 14, 15}), slot::AutenticacaoMFD},
    {Op::Cheque, fam({3}), slot::ImprimeCheque},
    {Op::Cheque, fam({4, 12}), slot::ImprimeChequeMFD},
    {Op::Cheque, fam({13, 14, 15}), slot::ImprimeChequeMFDEx},
    {Op::CancelaCheque, fam({3, 4, 12, 13, 14, 15}), slot::CancelaImpressaoCheque},
    {Op::LeituraCmc7, fam({12, 13, 14, 15}), slot::LeituraChequeMFD},
};
// The value has bits 1 to 15 set and bit 0 clear, as no family is numbered 0. A family left out of
// all three groups stops the build here; one placed in two groups would not be noticed.
static_assert(kAllF == 0xFFFE);

}  // namespace

// Looks up the call for an operation and a family. For Op::Guilhotina, family 7 gives the MFD
// slot, family 8 gives kNothing and family 3 also kNothing; for Op::Cheque, family 3 gives
// ImprimeCheque and family 7, named in no row, kNotAvailable.
int variante(Op op, int family) {
  // The range test keeps the shift inside the 16 bits; a family outside it gives 0, which stands
  // for unknown.
  const uint16_t bit = family >= 1 && family <= 15 ? static_cast<uint16_t>(1u << family) : 0;
  // A family not yet known is taken as the MFD group, as the mapping does.
  const uint16_t want = bit ? bit : static_cast<uint16_t>(1u << 7);
  for (const VariantRow& row : kVariants)
    if (row.op == op && (row.families & want) != 0) return row.slot;
  return kNotAvailable;
}

// Asks the printer for its model name and looks it up in kModels. A failed binding returns its own
// code; a refused call or a name not in the table returns 39. The family and columns in st()
// change only on a match, so after a failure they still hold what was there before. out5 may be
// null; otherwise it needs room for five bytes.
int identifica_modelo(uint8_t* out5, bool map_return) {
  VendorText reply(slot::ModeloImpressora);
  int32_t ret = 0;
  if (const int rc = chama_vendor(slot::ModeloImpressora, &ret, reply.out())) return rc;
  if (map_return) {
    // The mapped result is used only as yes or no: every refusal becomes 39, the same as in the
    // other mode, where any raw answer but 1 is a refusal.
    if (mapeia_retorno_bematech(ret, slot_row(slot::ModeloImpressora).name) != 0) return 39;
  } else if (ret != 1) {
    return 39;
  }
  char name[11];
  // Copies ten characters and the terminator, so the loop below can measure and shorten the name
  // in place.
  std::memcpy(name, reply.text(10), 11);
  // The comparison below is exact, so the blanks that pad the reply have to go first: "MP20FI"
  // followed by four blanks would match no row.
  for (int n = static_cast<int>(std::strlen(name)); n > 0 && name[n - 1] == ' '; --n)
    name[n - 1] = '\0';
  log(kLogVendor, "Bematech_FI_ModeloImpressora(%s)=%d(*).", name, ret);
  for (const Model& m : kModels) {
    // The whole name is compared, not its beginning, since "MP4200FI" also begins "MP4200FIII" and
    // the two are different families.
    if (std::strcmp(m.name, name) != 0) continue;
    // From here on the variant lookups and the line widths follow this model.
    st().family = m.family;
    st().columns = m.columns;
    if (out5) {
      // The first byte is the column count and the four others come from the row: MP20FI gives 48,
      // 2, 6, 0, 2.
      out5[0] = m.columns;
      std::memcpy(out5 + 1, m.p, 4);
    }
    return 0;
  }
  return 39;
}

// The step that operations take before they talk to the printer. With a session open it returns 0
// at once and sends nothing, so it can be called freely; otherwise it identifies the model, which
// also settles the family that the variants depend on, and marks the session open. Identification
// failures are returned to the caller, and the next call tries again.
int garante_sessao() {
  if (st().session) return 0;
  if (const int rc = identifica_modelo(nullptr, false); rc != 0) {
    ECFIF_fim_protocolo();
    st().session = 0;
    return rc;
  }
  // Set before the extended return is requested, so the session stands whatever that request
  // gives.
  st().session = 1;
  // Has to come after the identification, because the answer depends on the family. The plain
  // families have kNothing here and skip the request; the other two groups share one call.
  const int extended = variante(Op::RetornoEstendido);
  if (extended > 0) {
    // The printer then answers with the extended status the mapping reads; a
    // failure here changes nothing.
    int32_t ignored = 0;
    chama_vendor(extended, &ignored, "1");
  }
  return 0;
}

}  // namespace fpbd

// Closes the port only when a session is open, so a second call sends nothing. The vendor's answer
// is ignored and the flag is cleared either way; the next garante_sessao then identifies the
// printer anew, which lets a different model be picked up.
ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void) {
  return vorn::plat::guarded(0, [] {
    fpbd::log(fpbd::kLogTrace, "fim_protocolo()");
    if (fpbd::st().session) {
      int32_t ignored = 0;
      fpbd::chama_vendor(fpbd::slot::FechaPortaSerial, &ignored);
    }
    fpbd::st().session = 0;
    return 0;
  });
}
