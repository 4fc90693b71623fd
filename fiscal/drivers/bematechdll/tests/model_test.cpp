// A receipt on the stand-in's printer model (model_mode=1): the state it
// keeps and the paper it prints after the driver's calls.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "receipt.hpp"
#include "vorn/fpbematechdll.h"
#include "vorn/sim/satsim_state.hpp"

using bdtest::DriverCase;
using bdtest::LogRecorder;

namespace {

class ModelReceipt : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    fpbd::reset_frame_state();
    fpbd::reset_receipt_state();
    bf().set("model_mode", "1");
  }
  std::map<std::string, std::string> state() {
    return vorn::sim::satsim::read_settings(bf().path("state.cfg"));
  }
  std::vector<std::string> paper() {
    return vorn::sim::satsim::split_lines(
        vorn::sim::satsim::read_file(bf().path("paper.txt")).value_or(""));
  }
};

struct GroupCase {
  const char* model;
  const char* rate_key;
  // The second item's price as the host passes it to this group.
  const char* price2;
  std::vector<std::string> paper;
};

TEST_F(ModelReceipt, ThreeItemsADiscountAndACancellationOnEachGroup) {
  const GroupCase cases[] = {
      {"MP40FI",
       "total.T01",
       "2500",
       {"CUPOM FISCAL COO 000001", "CPF/CNPJ: 123",
        "ITEM 001 0000000000001 ARROZ 2,000  X 1,990 T01 3,98",
        "ITEM 002 0000000000002 FEIJAO 1,000  X 2,500 T01 2,50",
        "ITEM 003 0000000000003 CAFE 1,500  X 10,000 T01 15,00", "CANCELAMENTO ITEM 002 -2,50",
        "DESCONTO SUBTOTAL -1,00", "TOTAL 17,98"}},
      {"MP4200FI",
       "total.T01",
       "250",
       {"CUPOM FISCAL COO 000001", "CPF/CNPJ: 123", "NOME: ANA",
        "ITEM 001 00000000000001 ARROZ 2,000 UN X 19,900 T01 39,80",
        "ITEM 002 00000000000002 FEIJAO 1,000 kg X 2,500 T01 2,50",
        "ITEM 003 00000000000003 CAFE 1,500 UN X 10,000 T01 15,00", "CANCELAMENTO ITEM 002 -2,50",
        "DESCONTO ITEM 003 -1,00"}},
      {"MP7000FI",
       "total.T01",
       "250",
       {"CUPOM FISCAL COO 000001", "CPF/CNPJ: 123", "NOME: ANA",
        "ITEM 001 00000000000001 ARROZ 2,000 UN X 19,900 T01 39,80",
        "ITEM 002 00000000000002 FEIJAO 1,000 kg X 2,500 T01 2,50",
        "ITEM 003 00000000000003 CAFE 1,500 UN X 10,000 T01 15,00", "CANCELAMENTO ITEM 002 -2,50",
        "DESCONTO ITEM 003 -1,00"}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.model);
    std::remove(bf().path("state.cfg").c_str());
    std::remove(bf().path("paper.txt").c_str());
    ECFIF_fim_protocolo();
    bf().set("model", c.model);
    const bool plain = std::string(c.model) == "MP40FI";
    ECFIF_identifica_consumidor(1, "123");
    ECFIF_identifica_consumidor(2, "ANA");
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    // An item before nothing is open would be refused; this one is open.
    EXPECT_EQ(FPBEMATECHDLL_registra_item("1", "ARROZ", "2000", "", plain ? "1990" : "1990", "T01"),
              0);
    EXPECT_EQ(FPBEMATECHDLL_registra_item("2", "FEIJAO", "1000", "kg", c.price2, "T01"), 0);
    EXPECT_EQ(FPBEMATECHDLL_registra_item("3", "CAFE", "1500", "", plain ? "10000" : "1000", "T01"),
              0);
    EXPECT_EQ(ECFIF_canc_it_posic(2), 0);
    if (plain) {
      EXPECT_EQ(ECFIF_desconto_subtot("100"), 0);  // plain: on the subtotal
    } else {
      EXPECT_EQ(ECFIF_desconto_item("100"), 0);
    }
    const auto s = state();
    EXPECT_EQ(s.at("items"), "3");
    EXPECT_EQ(s.at("last_item"), "3");
    EXPECT_EQ(s.at("coo"), "1");
    const long long first = plain ? 398 : 3980;
    EXPECT_EQ(s.at(c.rate_key), std::to_string(first + 1500 - (plain ? 0 : 100)));
    EXPECT_EQ(s.at("grand_total"), std::to_string(first + 250 + 1500));
    EXPECT_EQ(s.at("gross_sales"), std::to_string(first + 250 + 1500));
    EXPECT_EQ(s.at("cancellations"), "250");
    EXPECT_EQ(s.at("discounts"), "100");
    EXPECT_EQ(std::stoi(s.at("fiscal_flags")) & 0x01, 1);
    EXPECT_EQ(paper(), c.paper);
    // The printer's last item number and the open receipt's subtotal.
    int32_t last = 0;
    EXPECT_EQ(fpbd::ultimo_item_vendido(&last), 0);
    EXPECT_EQ(last, 3);
    // The total starts the payments (the plain group's subtotal discount did).
    EXPECT_EQ(ECFIF_imprime_total(nullptr), 0);
    EXPECT_EQ(std::stoi(state().at("fiscal_flags")) & 0x03, 0x03);
  }
}

TEST_F(ModelReceipt, ThePrinterRefusesWhatItWouldAndTheDriverAnswersTwo) {
  bf().set("model", "MP7000FI");
  // No receipt open: the item is refused, not taken as doubtful.
  EXPECT_EQ(FPBEMATECHDLL_registra_item("1", "ARROZ", "1000", "UN", "100", "T01"), 2);
  EXPECT_EQ(fpbd::last_operation(), 30);
  EXPECT_EQ(ECFIF_canc_it_posic(1), 2);
  EXPECT_EQ(ECFIF_canc_cupom(), 2);  // nothing open, nothing before it
  // An opening while one is open reaches the taken-as-opened path.
  ASSERT_EQ(FPBEMATECHDLL_inicia_cf(nullptr, nullptr, nullptr), 0);
  fpbd::block().document_kind = fpbd::kKindNone;
  LogRecorder::lines.clear();
  EXPECT_EQ(FPBEMATECHDLL_inicia_cf(nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(LogRecorder::has("inicia_cf()=2, tratado como OK."));
  EXPECT_EQ(state().at("coo"), "1");
  // Texts of the wrong form, straight to the library: refused, mapped 2.
  struct Case {
    const char* what;
    int (*call)();
  };
  const Case cases[] = {
      {"unit",
       [] {
         return fpbd::chama_mapeado(fpbd::slot::VendeItemDepartamento, "1", "A", "T01", "1,000",
                                    "1,000", ",00", ",00", "01", "1A");
       }},
      {"price decimals",
       [] {
         return fpbd::chama_mapeado(fpbd::slot::VendeItemDepartamento, "1", "A", "T01", "1,00",
                                    "1,000", ",00", ",00", "01", "UN");
       }},
      {"kind",
       [] {
         return fpbd::chama_mapeado(fpbd::slot::AcrescimoDescontoItemMFD, "1", "X", "$", "1,00");
       }},
      {"item digits", [] { return fpbd::chama_mapeado(fpbd::slot::CancelaItemGenerico, "1"); }},
      {"no such item", [] { return fpbd::chama_mapeado(fpbd::slot::CancelaItemGenerico, "009"); }},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), 2) << c.what;
  // Cancelled, then the previous receipt once only.
  EXPECT_EQ(ECFIF_canc_cupom(), 0);
  EXPECT_EQ(std::stoi(state().at("fiscal_flags")) & 0x21, 0x20);
  EXPECT_EQ(ECFIF_pode_canc_anterior(), 0);
  EXPECT_EQ(ECFIF_canc_anterior(), 2);
  EXPECT_EQ(paper().back(), "CUPOM CANCELADO COO 000001 0,00");
}

}  // namespace
