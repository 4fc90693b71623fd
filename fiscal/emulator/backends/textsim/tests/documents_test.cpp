// Vouchers, linked vouchers, readings, header programming, the header file,
// authentication, bar codes, QR codes and SAT extracts on fpemu_textsim
// through its exports, checked on the paper (file 1) and the slip document
// (file 7).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;

constexpr int kWidth = 56;
constexpr int64_t kInstantUs = int64_t{1'700'000'000} * 1'000'000;  // 14/11/2023 19:13:20

constexpr int kState = 1176;
constexpr int kCoo = 1180;
constexpr int kGnf = 1186;
constexpr int kGrandTotal = 1193;
constexpr int kDayTotals = 1209;
constexpr int kVoucherCounters = 2209;

std::string line(const std::string& left, const std::string& right) {
  std::string l = "    " + left;
  if (l.size() + right.size() > kWidth) l.resize(kWidth - right.size());
  return l + std::string(kWidth - l.size() - right.size(), ' ') + right;
}
std::string amount_line(const std::string& left, const std::string& amount) {
  return left + std::string(kWidth - left.size() - amount.size() - 3, ' ') + amount + "   ";
}
// A voucher item: the amount, a blank, the empty tax code and the mark.
std::string voucher_item(const std::string& text, const std::string& amount) {
  return line(text, amount + "   ");
}
// A voucher type's line of the day movement block at 56 columns.
std::string voucher_row(const std::string& number, char sign, const std::string& name,
                        const std::string& count, const std::string& amount) {
  return "  " + number + " " + sign + " " + name + std::string(16 - name.size(), ' ') +
         std::string(11, ' ') + std::string(4 - count.size(), ' ') + count + " " +
         std::string(17 - amount.size(), ' ') + amount;
}
std::string expanded(const std::string& text) {
  std::string e;
  for (char c : text) e += std::string(" ") + c;
  return e;
}

class Documents : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    TempWorkDir::SetUp();
    clock_ = std::make_unique<vorn::plat::testing::VirtualClock>(kInstantUs);
    ASSERT_TRUE(h.load()) << h.error();
    fpemu::testing::Provisioning p;
    p.programs.push_back("+03TROCO INICIAL");
    ASSERT_EQ(h.provision(p), 0);
  }
  void TearDown() override {
    h.unload();
    clock_.reset();
    TempWorkDir::TearDown();
  }
  std::string read(int address, int n) {
    char data[16];
    std::snprintf(data, sizeof data, "%04d%02d", address, n);
    const auto a = h.run('P', data);
    EXPECT_EQ(a.result, 0) << data;
    return a.reply;
  }
  int state() { return static_cast<unsigned char>(read(kState, 1)[0]); }
  // A BCD value as its digits without leading zeros ("0" for none).
  std::string number(int address, int n) {
    std::string digits;
    char b[4];
    for (unsigned char c : read(address, n)) {
      std::snprintf(b, sizeof b, "%02x", c);
      digits += b;
    }
    const auto p = digits.find_first_not_of('0');
    return p == std::string::npos ? "0" : digits.substr(p);
  }
  int coo() { return std::atoi(number(kCoo, 3).c_str()); }
  // What was printed since `mark` (a size of the paper).
  std::string since(std::size_t mark) { return h.paper().substr(mark); }
  static bool has(const std::string& s, const std::string& t) {
    return s.find(t) != std::string::npos;
  }
  std::string slip_document() { return vorn::testing::read_file(h.memory_file(7)); }

  Harness h{"FPEMU_TEXTSIM.DLL"};
  std::unique_ptr<vorn::plat::testing::VirtualClock> clock_;
};

TEST_F(Documents, EdgeCases) {
  ASSERT_EQ(h.result('1'), 0);
  // Type 3 opened silently: nothing printed, its counter and the COO move.
  std::size_t mark = h.paper().size();
  int before = coo();
  ASSERT_EQ(h.result('7', "03}"), 0);
  EXPECT_EQ(since(mark), "");
  EXPECT_EQ(coo(), before + 1);
  EXPECT_EQ(number(kVoucherCounters + 2 * 2, 2), "1");
  EXPECT_EQ(state(), 4);
  ASSERT_EQ(h.result('9'), 0);
  // A rule, the header line and the title.
  mark = h.paper().size();
  ASSERT_EQ(h.result('7', "01]PROMO"), 0);
  auto lines = h.paper_lines();
  const std::string printed = since(mark);
  EXPECT_EQ(printed.substr(0, kWidth + 2), std::string(kWidth, '-') + "\r\n");
  EXPECT_TRUE(has(printed, "Caixa:0001"));
  EXPECT_TRUE(has(printed, expanded("PROMO")));
  EXPECT_FALSE(has(printed, "LOJA DE TESTE"));
  EXPECT_TRUE(has(printed, "  01:SANGRIA          (0001)"));
  ASSERT_EQ(h.result('9'), 0);
  // Long data in two pieces, printed as a QR code.
  mark = h.paper().size();
  ASSERT_EQ(h.result('y', "0000ABC"), 0);
  ASSERT_EQ(h.result('y', "0003DEF"), 0);
  ASSERT_EQ(h.result('y', "9999"), 0);
  EXPECT_EQ(since(mark), "\r\n---- QR Code ---------------------------\r\nABCDEF\r\n" +
                             std::string(40, '-') + "\r\n\r\n");
  // An authentication with a zero amount.
  ASSERT_EQ(h.result('n'), 0);
  char expected[64];
  std::snprintf(expected, sizeof expected, "AUT 14/11/2023 0001 %06d 0,00 ", coo());
  EXPECT_EQ(slip_document(), expected);
}

TEST_F(Documents, VouchersInADay) {
  h.run_rows({{'7', "01", 1},  // the day is not open
              {'1', "", 0},
              {'o', "00OBRIGADO PELA PREFERENCIA", 0},
              {'7', "00", 2},
              {'7', "21", 2},
              {'7', "1", 2},
              {'8', "", 0},
              {'7', "01", 1},  // a coupon is open
              {':', "", 0}});
  const std::string grand_total = number(kGrandTotal, 8);
  const int gnf = std::atoi(number(kGnf, 3).c_str());
  std::size_t mark = h.paper().size();
  h.run_rows({{'7', "01", 0},
              {'7', "02", 0},  // already open: nothing done
              {';', voucher_item("SANGRIA", "25,00"), 0},
              {'O', "", 0},
              {'i', amount_line("01 DINHEIRO", "25,00"), 0},
              {'j', "", 0},
              {'9', "", 0}});
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(std::atoi(number(kGnf, 3).c_str()), gnf + 1);
  EXPECT_EQ(number(kGrandTotal, 8), grand_total);  // not a sale
  EXPECT_EQ(number(kDayTotals + 8 * 21, 8), "2500");
  std::string printed = since(mark);
  EXPECT_TRUE(has(printed, "  01:SANGRIA          (0001)"));
  EXPECT_TRUE(has(printed, "SANGRIA"));
  EXPECT_FALSE(has(printed, "OBRIGADO"));  // no publicity lines
  EXPECT_TRUE(has(printed, "Fabr:87654321"));
  // A coupon item line is refused in a voucher, a voucher line in a coupon.
  h.run_rows({{'7', "02", 0},
              {';', line("SUPRIMENTO", "T18.00%  5,00 T#"), 1},
              {';', voucher_item("SUPRIMENTO", "5,00"), 0},
              {';', voucher_item("SUPRIMENTO", "5,00"), 19},  // one item per voucher
              {'9', "", 0},
              {'7', "02", 0},
              {';', voucher_item("SUPRIMENTO", "7,00"), 0},
              {'9', "", 0}});
  // The reduction lists every type with its counter and day total; the
  // negative type shows '-'.
  mark = h.paper().size();
  ASSERT_EQ(h.result('4'), 0);
  printed = since(mark);
  EXPECT_TRUE(has(printed, "Comprovantes:"));
  for (const auto& row : {voucher_row("01", '+', "SANGRIA", "1", "25,00"),
                          voucher_row("02", '-', "SUPRIMENTO", "2", "12,00"),
                          voucher_row("03", '+', "TROCO INICIAL", "0", "0,00")})
    EXPECT_TRUE(has(printed, row + "\r\n")) << row << "\n" << printed;
  EXPECT_EQ(number(kVoucherCounters, 2), "0");  // cleared by the reduction
}

TEST_F(Documents, LinkedVoucherAfterACardPayment) {
  h.run_rows({{'1', "", 0},
              {'8', "", 0},
              {';', line("CAFE", "T18.00%  4,50 T#"), 0},
              {'O', "", 0},
              {'i', amount_line("02 CARTAO", "4,50"), 0},
              {'9', "", 0}});
  ASSERT_EQ(state(), 2);
  const int before = coo();
  const std::size_t mark = h.paper().size();
  h.run_rows({{'?', "", 0},
              {'?', "OUTRO", 0},  // already open: nothing done
              {'!', "COMPROVANTE DE CARTAO", 0},
              {'"', "APROVADO", 0},
              {'!', "VALOR 4,50", 0}});
  EXPECT_EQ(state(), 5);
  EXPECT_EQ(coo(), before + 1);
  ASSERT_EQ(h.result('9'), 0);
  EXPECT_EQ(state(), 2);
  const std::string printed = since(mark);
  EXPECT_EQ(printed.substr(0, kWidth + 2), std::string(kWidth, '-') + "\r\n");
  EXPECT_TRUE(has(printed, expanded("COMPROVANTE N\xC3O FISCAL")));
  EXPECT_FALSE(has(printed, expanded("OUTRO")));
  EXPECT_TRUE(
      has(printed, "COMPROVANTE DE CARTAO\r\n" + expanded("APROVADO") + "\r\nVALOR 4,50\r\n"));
  EXPECT_TRUE(has(printed, "Fabr:87654321"));
  EXPECT_EQ(h.result('@'), 1);  // the coupon before it can no longer be cancelled
}

TEST_F(Documents, Readings) {
  ASSERT_EQ(h.result('1'), 0);
  struct Case {
    int code;
    const char* data;
    const char* range;
  } cases[] = {{'G', "010124 311224", "Datas: de 01/01/2024 a 31/12/2024"},
               {'G', "310224 310224", "Datas: de 31/02/2024 a 31/02/2024"},
               {'H', "0001 0010", "CRZ Inicial:0001        CRZ Final:0010"},
               {'q', "", nullptr}};
  for (const auto& c : cases) {
    const int before = coo();
    const std::size_t mark = h.paper().size();
    ASSERT_EQ(h.result(c.code, c.data), 0) << c.data;
    EXPECT_EQ(coo(), before + 1);
    EXPECT_EQ(state(), 2);
    const std::string printed = since(mark);
    EXPECT_TRUE(has(printed, "LOJA DE TESTE LTDA"));
    EXPECT_TRUE(has(printed, expanded("LEITURA")));
    if (c.range) {
      EXPECT_TRUE(has(printed, std::string(c.range) + "\r\n")) << printed;
    }
    EXPECT_FALSE(has(printed, "DIAS RESTANTES"));
  }
  h.run_rows({{'G', "0101240 311224", 2}, {'H', "001 0010", 2}, {'8', "", 0}, {'q', "", 1}});
}

TEST_F(Documents, ReadingsShowTheRemainingDays) {
  std::string fm = vorn::testing::read_file(h.memory_file(6));
  ASSERT_EQ(fm.size(), 524288u);
  for (int i = 0; i < 2100; ++i) fm[7376 + i / 8] &= static_cast<char>(~(0x80 >> (i % 8)));
  ASSERT_TRUE(vorn::testing::write_file(h.memory_file(6), fm));
  for (const char* c : {"q", "G", "H"}) {
    const std::size_t mark = h.paper().size();
    ASSERT_EQ(h.result(c[0], c[0] == 'G' ? "010124 311224" : c[0] == 'H' ? "0001 0002" : ""), 0);
    EXPECT_TRUE(has(since(mark), expanded("DIAS RESTANTES:   58"))) << c;
  }
  // Without a formatted fiscal memory.
  ASSERT_EQ(std::remove(h.memory_file(6).c_str()), 0);
  EXPECT_EQ(h.result('q'), 14);
}

TEST_F(Documents, HeaderLinesHeaderAndOwnerPrints) {
  h.run_rows({{'r', "0OFERTA DA SEMANA", 1}, {'J', "", 1}});
  ASSERT_EQ(h.special("21"), 0);  // intervention
  h.run_rows({{'r', "5X", 2}, {'r', "0OFERTA DA SEMANA", 0}});
  std::size_t mark = h.paper().size();
  auto a = h.run('6');
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(a.reply, "3");
  std::string printed = since(mark);
  EXPECT_EQ(printed, "      OFERTA DA SEMANA" + std::string(34, ' ') + "\r\n" +
                         "      LOJA DE TESTE LTDA" + std::string(32, ' ') + "\r\n" +
                         "      RUA DAS FLORES 10" + std::string(33, ' ') + "\r\n");
  // The owner identification: owner lines, the date and time, six feeds.
  mark = h.paper().size();
  ASSERT_EQ(h.result('J'), 0);
  EXPECT_EQ(since(mark), "      LOJA DE TESTE LTDA" + std::string(32, ' ') + "\r\n" +
                             "      RUA DAS FLORES 10" + std::string(33, ' ') + "\r\n" +
                             "14/11/2023 19:13 \r\n \r\n \r\n \r\n \r\n \r\n \r\n");
  ASSERT_EQ(h.result('r', "0#"), 0);
  EXPECT_EQ(h.run('6').reply, "2");
  ASSERT_EQ(h.special("22"), 0);
  // The next document's header block shows the programmed line.
  ASSERT_EQ(h.special("21"), 0);
  ASSERT_EQ(h.result('r', "1NOVA LINHA"), 0);
  ASSERT_EQ(h.special("22"), 0);
  mark = h.paper().size();
  ASSERT_EQ(h.result('1'), 0);
  printed = since(mark);
  EXPECT_TRUE(has(printed, "      NOVA LINHA   "));
  EXPECT_FALSE(has(printed, "OFERTA"));
}

TEST_F(Documents, HeaderFile) {
  ASSERT_TRUE(vorn::testing::write_file(
      path("CABEC.TXT"),
      "!OFERTA\r\n_linha normal\r\nignorada\r\n_" + std::string(70, 'x') + "\n"));
  ASSERT_EQ(h.result('1'), 0);
  ASSERT_EQ(h.result('y', "0000CABEC.TXT"), 0);
  ASSERT_EQ(h.result('y', "9920"), 0);
  std::size_t mark = h.paper().size();
  ASSERT_EQ(h.result('3'), 0);
  std::string printed = since(mark);
  const std::string lines =
      expanded("OFERTA") + "\r\nlinha normal\r\n" + std::string(56, 'x') + "\r\n";
  EXPECT_EQ(printed.substr(0, lines.size()), lines);
  EXPECT_FALSE(has(printed, "LOJA DE TESTE"));
  EXPECT_FALSE(has(printed, "ignorada"));
  // A name of 299 characters is not taken; "#" clears the name.
  ASSERT_EQ(h.result('y', ("0000" + std::string(299, 'n')).c_str()), 0);
  ASSERT_EQ(h.result('y', "9920"), 0);
  mark = h.paper().size();
  ASSERT_EQ(h.result('3'), 0);
  EXPECT_TRUE(has(since(mark), "linha normal"));
  ASSERT_EQ(h.result('y', "0000#"), 0);
  ASSERT_EQ(h.result('y', "9920"), 0);
  mark = h.paper().size();
  ASSERT_EQ(h.result('3'), 0);
  EXPECT_TRUE(has(since(mark), "LOJA DE TESTE LTDA"));
  // A missing file gives the normal header.
  ASSERT_EQ(h.result('y', "0000FALTA.TXT"), 0);
  ASSERT_EQ(h.result('y', "9920"), 0);
  mark = h.paper().size();
  ASSERT_EQ(h.result('3'), 0);
  EXPECT_TRUE(has(since(mark), "LOJA DE TESTE LTDA"));
}

TEST_F(Documents, AuthenticationWithoutASlipStation) {
  h.run_rows({{'1', "", 0},
              {'8', "", 0},
              {';', line("CAFE", "T18.00%  1.234,50 T#"), 0},
              {'O', "", 0},
              {'i', amount_line("01 DINHEIRO", "1.234,50"), 0}});
  ASSERT_EQ(h.result('n', "]OPERADOR 7\nDESCARTADO"), 0);
  char expected[96];
  std::snprintf(expected, sizeof expected, "AUT 14/11/2023 0001 %06d 1234,50 OPERADOR 7", coo());
  EXPECT_EQ(slip_document(), expected);
  EXPECT_FALSE(h.exists(13));
  // A text filled up to the 79 columns.
  ASSERT_EQ(h.result('n', "]" + std::string(100, 'z')), 0);
  const std::string doc = slip_document();
  EXPECT_EQ(doc.size(), 79u);
  EXPECT_EQ(doc.substr(doc.size() - 2), "zz");
}

// With a station that never answers, 'n' gives up after 12 polls of 2 s
// (on the virtual clock) and answers 0; the document is left waiting.
TEST_F(Documents, AuthenticationWithAStoppedSlipStation) {
  h.create(12);
  const int64_t start = vorn::plat::time::mono_ms();
  ASSERT_EQ(h.result('n'), 0);
  EXPECT_GE(vorn::plat::time::mono_ms() - start, 24'000);
  EXPECT_LT(vorn::plat::time::mono_ms() - start, 26'000);
  EXPECT_TRUE(h.exists(13));
  EXPECT_FALSE(h.exists(12));
  EXPECT_TRUE(has(slip_document(), "AUT 14/11/2023"));
  // Refused by a station that came back: 22, the answer file gone.
  h.create(15);
  h.create(12);
  EXPECT_EQ(h.result('n'), 22);
  EXPECT_FALSE(h.exists(15));
}

TEST_F(Documents, BarCodesQrCodesLogoAndSat) {
  ASSERT_EQ(h.result('1'), 0);
  std::size_t mark = h.paper().size();
  ASSERT_EQ(h.result('w', "057891234567895"), 0);
  EXPECT_EQ(since(mark),
            "\r\n---- C\xF3"
            "digo de barras05 --------------\r\n7891234567895\r\n" +
                std::string(40, '-') + "\r\n\r\n");
  EXPECT_EQ(h.result('w', "5x"), 2);
  // 9998: the QR text of the given length and its label.
  ASSERT_EQ(h.result('y', "00000003ABCrotulo"), 0);
  mark = h.paper().size();
  ASSERT_EQ(h.result('y', "9998"), 0);
  EXPECT_EQ(since(mark),
            "\r\n---- QR Code com texto------------------\r\nABC\r\n"
            "---- Texto -----------------------------\r\nrotulo\r\n" +
                std::string(40, '-') + "\r\n\r\n");
  h.run_rows({{'y', "00000000ABC", 0},
              {'y', "9998", 2},
              {'y', "00000005ABCD", 0},
              {'y', "9998", 2},  // the buffer less 3
              {'y', "000012x4ABCD", 0},
              {'y', "9998", 2},
              // the logo: textsim has none, still 0
              {'y', "9921", 0},
              // SAT: the probe (an empty buffer) answers 2 on textsim, an extract 1
              {'y', "0000", 0},
              {'y', "9900", 15},
              {'y', "0000EXTRATO", 0},
              {'y', "9901", 19},
              {'y', "0000", 0},
              {'y', "9999", 0},
              {'y', "9998", 0}});
}

}  // namespace
