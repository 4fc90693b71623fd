// Receipts against the simulated printer's receipt model: the item
// argument byte for byte, registrations, the subtotal discount and the
// payments kept in the block, the closing with its saves (and a failed
// save), the cancellation and the authentication in both dialects.
#include <cerrno>
#include <cstring>
#include <vector>

#include "fixture.hpp"
#include "vorn/persistmem.h"

namespace receipt_test {

namespace sim = vorn::sim::dataregis;
namespace pt = vorn::plat::testing;

class ReceiptCase : public drgtest::DriverCase {
 protected:
  void firmware(const std::string& version, bool dialect03 = false) {
    sim::Model m;
    m.firmware = version;
    m.dialect03 = dialect03;
    printer.set_model(m);
    fpdrg::settings().versao_03 = dialect03 ? 1 : 0;
    std::memset(ECFIF_aponta_cfg(), 0, sizeof(ECFIF_cfg));
    *ECFIF_aponta_versao_firmware() = 0;
    ASSERT_EQ(ECFIF_pega_configuracao(), 0);
    ASSERT_EQ(*ECFDREG_aponta_colunas_ecf(), 40);
    printer.clear_journal();
    printer.clear_receipts();
  }
  // The arguments of the frames with this letter, in order.
  std::vector<std::string> sent(char letter) const {
    std::vector<std::string> out;
    for (const auto& e : printer.exchanges()) {
      if (e.raw.size() >= 5 && e.raw[2] == letter) out.push_back(e.raw.substr(4, e.raw.size() - 5));
    }
    return out;
  }
  std::string letters() const {
    std::string out;
    for (const auto& e : printer.exchanges()) {
      if (e.raw.size() >= 5) out += e.raw[2];
    }
    return out;
  }
  void sell(int items = 2) {
    ASSERT_EQ(ECFIF_inicio_venda(), 0);
    for (int i = 0; i < items; ++i) {
      ASSERT_EQ(ECFDREG_registra_item("1", "ARROZ", "T1", "2000", "1000"), 0);  // 20.00
    }
  }
  static std::string field(int form, const std::string& amount, bool f05) {
    std::string f = (form - 1 < 10 ? "0" : "") + std::to_string(form - 1);
    if (!f05) f += std::string(18, ' ');
    return f + std::string(14 - amount.size(), '0') + amount;
  }
};

// The code and description part as the rule gives it: `part` padded to
// `size`, with '_' at offset 13 when offsets 13-23 are blank.
std::string head(std::string part, std::size_t size) {
  part.resize(size, ' ');
  if (part.find_first_not_of(' ', 13) >= 24) part[13] = '_';
  return part;
}

TEST_F(ReceiptCase, TheItemArgumentByteForByte) {
  firmware("05.06");
  const std::string d36(36, 'D'), d50(50, 'E'), d80(80, 'F');
  struct Case {
    const char* name;
    const char* code;
    std::string description;
    const char* tax;
    const char* qty;
    const char* price;
    const char* discount;
    int rounding;
    const char* line1;  // item-description lines set before
    const char* line2;
    std::string want;
  };
  const std::string tail = "T1001000000000250000000";
  const Case cases[] = {
      {"code 123", "123", "abc", "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("000123 abc", 43) + tail},
      {"9-character code", "123456789", "abc", "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("123456789 abc", 46) + tail},
      {"empty code", "", "abc", "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("000000 abc", 43) + tail},
      {"totalizer tax, no code", "", "abc", "91", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("abc", 36) + "91001000000000250000000"},
      {"totalizer tax, a code", "12", "abc", "95", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("12 abc", 39) + "95001000000000250000000"},
      {"leading blanks skipped", "1", "   abc", "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("000001 abc", 43) + tail},
      {"36 characters", "1", d36, "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       "000001 " + d36 + tail},
      {"50 characters, to 76", "1", d50, "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       "000001 " + d50 + std::string(19, ' ') + tail},
      {"80 characters, cut at 76", "1", d80, "T1", "1000", "250", nullptr, -1, nullptr, nullptr,
       "000001 " + d80.substr(0, 69) + tail},
      {"one line: width 40", "1", "abc", "T1", "1000", "250", nullptr, -1, "linha um", nullptr,
       head("000001 abc", 47) + std::string("linha um") + std::string(21, ' ') + tail},
      {"two lines", "1", "abc", "T1", "1000", "250", nullptr, -1, "L1", "L2",
       head("000001 abc", 47) + "L1" + std::string(27, ' ') + tail},
      {"tax T18 keeps T1", "1", "abc", "T18", "1000", "250", nullptr, -1, nullptr, nullptr,
       head("000001 abc", 43) + tail},
      {"long quantity and price keep their last digits", "1", "abc", "T1", "12345678", "1234567890",
       nullptr, -1, nullptr, nullptr, head("000001 abc", 43) + "T1345678234567890000000"},
      {"discount field", "1", "abc", "T1", "1000", "250", "75", -1, nullptr, nullptr,
       head("000001 abc", 43) + "T1001000000000250007500"},
      {"rounding 0", "1", "abc", "T1", "1000", "250", "", 0, nullptr, nullptr,
       head("000001 abc", 43) + "T1001000000000250" + "0000T00"},
      {"rounding 1", "1", "abc", "T1", "1000", "250", "", 1, nullptr, nullptr,
       head("000001 abc", 43) + "T1001000000000250" + "0000A00"},
  };
  for (const auto& c : cases) {
    if (c.line1) ECFIF_descritivo(0, c.line1);
    if (c.line2) ECFIF_descritivo(1, c.line2);
    char arg[160];
    ASSERT_EQ(fpdrg::build_item_argument(arg, c.code, c.description.c_str(), c.tax, c.qty, c.price,
                                         c.discount, c.rounding),
              0)
        << c.name;
    EXPECT_EQ(std::string(arg), c.want) << c.name;
    // The table is cleared after every item.
    EXPECT_EQ(fpdrg::block().descriptions[0][0], 0) << c.name;
    EXPECT_EQ(fpdrg::block().descriptions[1][0], 0) << c.name;
  }
  // The unit: "00" for the cell at 126, its last two digits otherwise, and
  // none on minor 03.
  char arg[160];
  *ECFDREG_aponta_tipo_unidade() = 3;
  ASSERT_EQ(fpdrg::build_item_argument(arg, "1", "abc", "T1", "1", "1", nullptr, -1), 0);
  EXPECT_EQ(std::string(arg).substr(std::strlen(arg) - 2), "03");
  *ECFDREG_aponta_tipo_unidade() = 126;
  firmware("01.03");
  ASSERT_EQ(fpdrg::build_item_argument(arg, "1", "abc", "T1", "1", "1", nullptr, -1), 0);
  EXPECT_EQ(std::string(arg), head("000001 abc", 43) + "T1000001000000001" + "0000");
  // Refusals before anything is sent.
  const std::string code76(76, '7');
  EXPECT_EQ(ECFDREG_registra_item(code76.c_str(), "abc", "T1", "1", "1"), 2);
  EXPECT_EQ(ECFDREG_registra_item("1", "abc", nullptr, "1", "1"), 2);
  EXPECT_EQ(ECFDREG_registra_item("1", "abc", "", "1", "1"), 2);
  EXPECT_EQ(ECFDREG_registra_item("1", "abc", "T1", nullptr, "1"), 2);
  EXPECT_EQ(ECFDREG_registra_item("1", "abc", "T1", "1", nullptr), 2);
  *ECFDREG_aponta_colunas_ecf() = 0;
  EXPECT_EQ(ECFDREG_registra_item("1", "abc", "T1", "1", "1"), 2);
  EXPECT_EQ(letters(), "");
}

TEST_F(ReceiptCase, RegistrationsOnThePrinter) {
  firmware("05.06");
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  EXPECT_EQ(fpdrg::block().document_state, 1);
  EXPECT_EQ(letters(), "");  // opening sends nothing
  ASSERT_EQ(ECFDREG_n_registra_item(7, "123", "abc", "T1", "1000", "250"), 0);
  EXPECT_EQ(fpdrg::block().document_state, 2);
  ASSERT_EQ(ECFDREG_registra_item_desc("123", "abc", "T1", "2000", "250", "10"), 0);
  ASSERT_EQ(ECFDREG_n_registra_item_3casas(9, "123", "abc", "T1", "1500", "333", "", 1), 0);
  ASSERT_EQ(ECFDREG_canc_item("123", "abc", "T1", "1000", "250"), 0);
  EXPECT_EQ(letters(), "AAab");
  ASSERT_EQ(printer.items().size(), 4u);
  EXPECT_EQ(sent('A')[0], head("000123 abc", 43) + "T1001000000000250000000");
  EXPECT_EQ(printer.model().state, 'V');
  // 2.50 + 5.00 - 0.10 + 5.00 (1.5 x 3.33 rounded) - 2.50
  EXPECT_EQ(printer.model().subtotal, 250 + 490 + 500 - 250);
  // A refused registration keeps the state.
  printer.refuse_next('b');
  EXPECT_EQ(ECFDREG_registra_item("1", "x", "T1", "1", "1"), 2);
  // The non-fiscal registration: totalizer 1 is tax 90, quantity 1000, the
  // description padded with '.' to 10.
  firmware("05.06");
  ASSERT_EQ(ECFIF_inicia_cnf(3), 0);
  EXPECT_EQ(fpdrg::block().document_state, 4);
  ASSERT_EQ(ECFDREG_registra_em_cnf(1, "  Sang", "1500"), 0);
  EXPECT_EQ(fpdrg::block().document_state, 5);
  EXPECT_EQ(sent('A')[0], head("..Sang....", 36) + "90001000000001500000000");
  EXPECT_EQ(printer.model().state, 'I');
  for (int t : {0, 11}) EXPECT_EQ(ECFDREG_registra_em_cnf(t, "x", "1"), 2) << t;
  EXPECT_EQ(ECFDREG_registra_em_cnf(1, nullptr, "1"), 2);
  EXPECT_EQ(ECFDREG_registra_em_cnf(1, "", "1"), 2);
  EXPECT_EQ(ECFDREG_registra_em_cnf(1, "x", nullptr), 2);
  EXPECT_EQ(sent('A').size(), 1u);
  // Item cancellation needs minor 03, 05 or 06.
  firmware("01.01");
  EXPECT_EQ(ECFDREG_canc_item("1", "x", "T1", "1", "1"), 15);
  EXPECT_EQ(ECFDREG_n_canc_item(1, "1", "x", "T1", "1", "1"), 15);
}

TEST_F(ReceiptCase, DiscountAndPaymentsAreKeptInTheBlock) {
  firmware("05.06");
  fpdrg::Block& b = fpdrg::block();
  EXPECT_EQ(ECFDREG_desc_subtotal("100"), 1);  // no receipt
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  ASSERT_EQ(ECFDREG_desc_subtotal("1 50"), 0);
  ASSERT_EQ(ECFIF_desconto_subtot("250"), 0);
  EXPECT_STREQ(b.subtotal_discount, "00000000001300");  // the blank is a 0
  EXPECT_EQ(ECFDREG_desc_subtotal(""), 2);
  EXPECT_EQ(ECFDREG_desc_subtotal(nullptr), 2);
  b.document_state = 4;
  EXPECT_EQ(ECFDREG_desc_subtotal("1"), 1);
  b.document_state = 1;
  // Payments: forms 1-20, 20 of them, texts into the six lines.
  EXPECT_EQ(ECFDREG_pagamento(0, "1", nullptr, nullptr), 2);
  EXPECT_EQ(ECFDREG_pagamento(21, "1", nullptr, nullptr), 2);
  EXPECT_EQ(ECFDREG_pagamento(1, nullptr, nullptr, nullptr), 2);
  *ECFDREG_aponta_colunas_ecf() = 60;  // the lines still hold 40
  for (int i = 0; i < 20; ++i) {
    const std::string t = "texto " + std::to_string(i) + std::string(50, '.');
    ASSERT_EQ(ECFDREG_pagamento(i % 20 + 1, "100", t.c_str(), nullptr), 0) << i;
  }
  EXPECT_EQ(b.payment_count, 20);
  EXPECT_STREQ(b.total_paid, "00000000002000");
  EXPECT_EQ(std::string(b.payments[19].form, 2), "19");
  EXPECT_EQ(std::string(b.payments[19].amount, 14), "00000000000100");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(b.payment_texts[i][0], 1);
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(b.payment_texts[i] + 1)), 40u);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.payment_texts[5] + 1), 8), "texto 5.");
  fpdrg::Block before = b;
  EXPECT_EQ(ECFDREG_pagamento(1, "1", "x", nullptr), 19);
  EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
  EXPECT_EQ(letters(), "");
  firmware("01.01");
  EXPECT_EQ(ECFDREG_pagamento(1, "1", nullptr, nullptr), 15);
}

TEST_F(ReceiptCase, ClosingScenarios) {
  struct Case {
    const char* name;
    const char* version;
    int payments;
    bool nonfiscal;
  };
  const Case cases[] = {
      {"no payments", "05.06", 0, false},     {"one payment", "05.06", 1, false},
      {"six on minor 05", "05.05", 6, false}, {"six on minor 03", "01.03", 6, false},
      {"non-fiscal", "05.06", 2, true},
  };
  for (const auto& c : cases) {
    firmware(c.version);
    const bool f05 = c.version[4] != '3';
    if (c.nonfiscal) {
      ASSERT_EQ(ECFIF_inicia_cnf(0), 0);
      ASSERT_EQ(ECFDREG_registra_em_cnf(2, "Recebimento", "4000"), 0);
    } else {
      sell();
      ASSERT_EQ(ECFDREG_desc_subtotal("100"), 0);
    }
    for (int i = 0; i < c.payments; ++i) {
      const std::string amount = std::to_string(i + 1 == c.payments ? 4000 : 1);
      ASSERT_EQ(ECFDREG_pagamento(i + 1, amount.c_str(), i == 0 ? "Obrigado" : nullptr, nullptr),
                0);
    }
    printer.clear_journal();
    ASSERT_EQ(c.nonfiscal ? ECFIF_fim_cnf() : ECFIF_fim_venda(), 0) << c.name;
    EXPECT_EQ(fpdrg::block().document_state, 0) << c.name;
    // The message first, then for each payment the status and the payment.
    std::string want = "RS";
    for (int i = 0; i < c.payments; ++i) want += (i == 0 && !c.nonfiscal) ? "Rc" : "RD";
    EXPECT_EQ(letters(), want) << c.name;
    const auto msg = sent('S');
    ASSERT_EQ(msg.size(), 1u);
    ASSERT_EQ(msg[0].size(), 246u);
    if (c.payments > 0) {
      EXPECT_EQ(msg[0].substr(0, 9), "SObrigado") << c.name;
    }
    EXPECT_EQ(msg[0].substr(205, 41), "N" + std::string(40, ' ')) << c.name;
    const auto pays = printer.payments();
    ASSERT_EQ(static_cast<int>(pays.size()), c.payments) << c.name;
    for (int i = 0; i < c.payments; ++i) EXPECT_EQ(pays[i].form, i + 1);
    // Each payment's field; the discount goes once, with the first payment
    // of a fiscal receipt.
    std::vector<std::string> want_args, args;
    for (int i = 0; i < c.payments; ++i) {
      std::string f = field(i + 1, i + 1 == c.payments ? "4000" : "1", f05);
      if (i == 0 && !c.nonfiscal) f += "00000000000100D";
      want_args.push_back(f);
    }
    for (const auto& e : printer.exchanges()) {
      if (e.raw.size() >= 5 && (e.raw[2] == 'c' || e.raw[2] == 'D'))
        args.push_back(e.raw.substr(4, e.raw.size() - 5));
    }
    EXPECT_EQ(args, want_args) << c.name;
  }
}

TEST_F(ReceiptCase, ClosingStopsAndResumes) {
  firmware("05.06");
  // No paper, a paper refusal, no open document.
  sell();
  ASSERT_EQ(ECFDREG_pagamento(1, "4000", nullptr, nullptr), 0);
  sim::Model m = printer.model();
  m.no_paper = true;
  printer.set_model(m);
  EXPECT_EQ(ECFIF_fim_venda(), 11);
  printer.set_status_text("V    P");
  EXPECT_EQ(ECFIF_fim_venda(), 11);
  printer.set_status_text("A     ");
  EXPECT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(fpdrg::block().document_state, 0);
  printer.clear_status_text();

  // A refused third payment: its result, the index at 2; the next call
  // sends the third and later payments only.
  firmware("05.06");
  sell();
  for (int i = 1; i <= 4; ++i)
    ASSERT_EQ(ECFDREG_pagamento(i, i == 4 ? "4000" : "1", nullptr, nullptr), 0);
  printer.refuse_payment(3, 'b');
  EXPECT_EQ(ECFIF_fim_venda(), 2);
  EXPECT_EQ(fpdrg::block().next_payment, 2);
  EXPECT_EQ(fpdrg::block().document_state, 2);
  ASSERT_EQ(printer.payments().size(), 2u);
  printer.clear_journal();
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(letters(), "RSRDRD");
  const auto pays = printer.payments();
  ASSERT_EQ(pays.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pays[i].form, i + 1);
  EXPECT_EQ(printer.model().state, 'A');
}

// What the block file holds when each command of the closing starts, and a
// save that fails once the n-th payment command went through (the envelope
// hook runs around every command).
struct SaveProbe {
  static SaveProbe& get() {
    static SaveProbe p;
    return p;
  }
  std::vector<int> saved_index;  // -1: no file yet
  int payments = 0;
  int fail_after = 0;
  static void hook(int phase, int*) {
    SaveProbe& p = get();
    const int command = *ECFIF_aponta_ultimo_comando();
    if (phase == 0) {
      fpdrg::Block saved;
      ECFIF_nvmem probe{&saved, sizeof saved, 2, 0};
      p.saved_index.push_back(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(&probe)) == 0
                                  ? saved.next_payment
                                  : -1);
    } else if (command == 'D' || command == 'c') {
      if (++p.payments == p.fail_after) pt::fail_file_op(pt::FileOp::kOpen, 1, EIO, 0);
    }
  }
};

TEST_F(ReceiptCase, EveryStepIsSavedAndAFailedSaveStops) {
  firmware("05.06");
  SaveProbe& probe = SaveProbe::get();
  probe = SaveProbe{};
  *ECFIF_aponta_pfunc_envelope() = &SaveProbe::hook;
  sell();
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(ECFDREG_pagamento(i, i == 3 ? "4000" : "1", nullptr, nullptr), 0);
  // The save after the second payment fails: 82 before the next command.
  probe.fail_after = 2;
  probe.saved_index.clear();
  EXPECT_EQ(ECFIF_fim_venda(), 82);
  pt::fail_file_op(pt::FileOp::kOpen, 0, 0);
  EXPECT_EQ(printer.payments().size(), 2u);
  EXPECT_EQ(fpdrg::block().next_payment, 2);
  EXPECT_TRUE(ECFIF_aponta_nvmem()->flags & ECFIF_NVMEM_ALTERADO);
  // 'R', 'S', then 'R' and the payment twice: the file moved on after the
  // first payment (saved with the discount, then with its index).
  EXPECT_EQ(probe.saved_index, (std::vector<int>{-1, -1, -1, -1, 1, 1}));
  // The next call goes on at the third payment, the file after each step.
  printer.clear_journal();
  probe.saved_index.clear();
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(letters(), "RSRD");
  EXPECT_EQ(printer.payments().size(), 3u);
  EXPECT_EQ(probe.saved_index, (std::vector<int>{1, 1, 1, 1}));
  fpdrg::Block saved;
  ECFIF_nvmem file{&saved, sizeof saved, 2, 0};
  ASSERT_EQ(PERSISTMEM_le(reinterpret_cast<PERSISTMEM_BLOCO*>(&file)), 0);
  EXPECT_EQ(saved.next_payment, 3);
  *ECFIF_aponta_pfunc_envelope() = nullptr;
}

TEST_F(ReceiptCase, CancellationAndAuthentication) {
  for (const char* version : {"05.06", "01.03"}) {
    firmware(version);
    const bool f05 = version[4] != '3';
    sell();
    ASSERT_EQ(ECFIF_canc_cupom(), 0) << version;
    EXPECT_EQ(letters(), "AASDF");
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(sent('S')[0].substr(41 * i, 41), "N" + std::string(40, ' '));
    EXPECT_EQ(sent('D')[0],
              f05 ? std::string(16, '0') : "00" + std::string(18, ' ') + std::string(14, '0'));
    EXPECT_EQ(printer.model().state, 'A');
  }
  // A refused 'D' returns its result without 'F'.
  firmware("05.06");
  sell();
  printer.refuse_payment(1, 'c');
  EXPECT_EQ(ECFIF_canc_cupom(), 3);
  EXPECT_EQ(letters().find('F'), std::string::npos);
  EXPECT_EQ(ECFIF_canc_anterior(), 0);
  EXPECT_EQ(sent('F').size(), 1u);
  // ECFIF_fim_cnf outside a non-fiscal receipt.
  fpdrg::block().document_state = 2;
  EXPECT_EQ(ECFIF_fim_cnf(), 1);

  // Authentication, normal dialect: with payments only the count grows;
  // at the closing each is printed with the warning shown and cleared.
  static std::vector<std::string> warnings;
  warnings.clear();
  *ECFIF_aponta_pfunc_aviso() = [](int reason, const char* text) {
    warnings.push_back(std::to_string(reason) + (text ? text : ""));
    return 0;
  };
  firmware("05.06");
  sell();
  ASSERT_EQ(ECFDREG_pagamento(1, "4000", nullptr, nullptr), 0);
  ASSERT_EQ(ECFIF_autenticacao("x"), 0);
  ASSERT_EQ(ECFIF_autenticacao("y"), 0);
  EXPECT_EQ(fpdrg::block().payments[0].pending_authentications, 2);
  EXPECT_EQ(letters(), "AA");
  ASSERT_EQ(ECFIF_fim_venda(), 0);
  EXPECT_EQ(letters(), "AARSRcMM");
  EXPECT_EQ(warnings, (std::vector<std::string>{"3AUTENTICACAO", "0", "3AUTENTICACAO", "0"}));
  // Without payments 'M' at once, its 1 becoming 0.
  ASSERT_EQ(ECFIF_inicio_venda(), 0);
  printer.clear_journal();
  printer.refuse_next('A');  // byte 5 'A' maps to 1
  EXPECT_EQ(ECFIF_autenticacao("x"), 0);
  EXPECT_EQ(letters(), "MR");
  // Firmware-03 dialect: 'U' "C20" and the text padded to 120, the warning
  // "INSIRA DOCUMENTO" then cleared, 0 whatever the printer answered.
  firmware("01.03", true);
  warnings.clear();
  printer.refuse_next('b');
  EXPECT_EQ(ECFIF_autenticacao("AUTENTICADO"), 0);
  ASSERT_EQ(sent('U').size(), 1u);
  EXPECT_EQ(sent('U')[0], "C20AUTENTICADO" + std::string(109, ' '));
  EXPECT_EQ(warnings, (std::vector<std::string>{"3INSIRA DOCUMENTO", "0"}));
  *ECFIF_aponta_pfunc_aviso() = nullptr;
}

TEST_F(ReceiptCase, XAndZInBothDialects) {
  for (const bool d03 : {false, true}) {
    firmware(d03 ? "01.03" : "05.06", d03);
    const std::string x = d03 ? "GNN" : "G";
    for (auto* call : {&ECFIF_leitura_x, &ECFIF_leit_x_troca1, &ECFIF_leit_x_troca2, &ECFIF_abre}) {
      printer.clear_journal();
      ASSERT_EQ(call(), 0);
      ASSERT_EQ(sent('G').size(), 1u);
      EXPECT_EQ("G" + sent('G')[0], x);
    }
    // X with the report: state 6 (minor 03 or 05); none on failure.
    fpdrg::block().document_state = 0;
    ASSERT_EQ(ECFIF_leitura_x_com_relat(), 0);
    EXPECT_EQ(fpdrg::block().document_state, 6);
    fpdrg::block().document_state = 0;
    printer.refuse_next('b');  // status 'A' at byte 0 maps to 1 first
    EXPECT_EQ(ECFIF_abre_com_relat(), 1);
    EXPECT_EQ(fpdrg::block().document_state, 0);
    // Z: 'H' or 'H' "S", the buffers freed even on failure, state 0 on
    // success only.
    for (auto* call : {&ECFIF_reducao_z, &ECFIF_rz_sem_esperar}) {
      printer.clear_journal();
      fpdrg::block().document_state = 2;
      printer.refuse_next('b');
      EXPECT_EQ(call(), 1);
      EXPECT_EQ(fpdrg::link().reply_capacity, 0u);
      EXPECT_EQ(fpdrg::block().document_state, 2);
      ASSERT_EQ(call(), 0);
      EXPECT_EQ(fpdrg::link().frame_capacity, 0u);
      EXPECT_EQ(fpdrg::link().argument_capacity, 0u);
      EXPECT_EQ(fpdrg::block().document_state, 0);
      EXPECT_EQ(sent('H'), (std::vector<std::string>{d03 ? "S" : "", d03 ? "S" : ""}));
    }
    printer.clear_journal();
    ASSERT_EQ(ECFIF_reducao_z_com_relat(), 0);
    EXPECT_EQ(fpdrg::link().reply_capacity, 0u);
    if (d03) {
      EXPECT_EQ(sent('h'), std::vector<std::string>{"S"});
      EXPECT_EQ(fpdrg::block().document_state, 0);  // the Z's success ends it
    } else {
      EXPECT_EQ(sent('H'), std::vector<std::string>{""});
    }
  }
  // The report's opening sends nothing; X with the report needs minor 03,
  // 05 or 06.
  printer.clear_journal();
  ASSERT_EQ(ECFIF_abre_relatorio(), 0);
  EXPECT_EQ(fpdrg::block().document_state, 6);
  EXPECT_EQ(letters(), "");
  firmware("01.01");
  EXPECT_EQ(ECFIF_leitura_x_com_relat(), 15);
}

}  // namespace receipt_test
