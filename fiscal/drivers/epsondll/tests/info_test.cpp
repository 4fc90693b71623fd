// The information items of both families against the stand-in's values,
// their cache, the rate totals and the sums checked against GMP.
#include <gmpxx.h>

#include <cstring>
#include <string>

#include "fixture.hpp"

using edtest::DriverCase;
using edtest::LogRecorder;

namespace info_test {

struct Item {
  int item;
  int result;
  std::string text;
};

class InfoCase : public DriverCase {
 protected:
  // The stand-in's printer as every case of this file reads it.
  void printer(const std::string& model) {
    const std::pair<const char*, const char*> keys[] = {
        {"coupon_state", "1"},
        {"coupon_total", "12345"},
        {"coupon_paid", "2345"},
        {"gt", "500000"},
        {"gross", "120000"},
        {"iss_discount", "S"},
        {"ecf_number", "123"},
        {"serial", "EPSONBRASIL 12345678"},
        {"brand", "EPSON"},
        {"owner_number", "3"},
        {"coo", "123"},
        {"crz", "5"},
        {"cro", "2"},
        {"gross_sale", "777"},
        {"total_f", "11"},
        {"total_i", "22"},
        {"total_n", "33"},
        {"cancelled", "10,20"},
        {"discounts", "1,2"},
        {"increases", "5,6"},
        {"day_total_1", "5000"},
        {"day_total_3", "1200"},
        {"firmware", "01.03.00"},
    };
    for (const auto& [k, v] : keys) ie().set(k, v);
    // Detection follows the planting and clears the journal, so a test counts only the calls it
    // makes afterwards.
    detect(model);
  }
  std::string item(int n, int mode, int expected_result) {
    char buffer[fped::kInfoBuffer];
    // A buffer full of 'Z' has no NUL of its own, so the search below proves that the driver wrote
    // one within the buffer, on failures as well.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(ECFIF_le_info_modo(buffer, n, mode), expected_result) << "item " << n;
    EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr);
    return buffer;
  }
  void check(const Item* rows, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::string got = item(rows[k].item, 0, rows[k].result);
      // A refused item must also leave an empty text, so a caller that ignores the code does not
      // show old bytes.
      if (rows[k].result == 0) EXPECT_EQ(got, rows[k].text) << "item " << rows[k].item;
      else EXPECT_EQ(got, "") << "item " << rows[k].item;
    }
  }
};

// The digits must not be longer than n, as the unsigned difference would wrap to a huge count.
// zeros("777", 15) gives twelve zeros and 777.
std::string zeros(const std::string& digits, std::size_t n) {
  return std::string(n - digits.size(), '0') + digits;
}

TEST_F(InfoCase, EveryItemOfThePlainFamilies) {
  printer("TM-H6000 FBII");
  // Several items are computed: 3 is 12345 - 2345 = 10000, 20 is 500000 - 120000 = 380000 and 300
  // is 10 + 20 = 30, while 900 is the second cancelled amount alone. Widths differ by item and are
  // part of the answer: 21 has 18 digits, 20 has no padding. Numbers just past a table's end, such
  // as 202 and 251, answer 15.
  const Item rows[] = {
      {0, 0, ""},
      {1, 0, "0000000012345"},
      {2, 0, "0000000002345"},
      {3, 0, "10000"},
      {20, 0, "380000"},
      {21, 0, zeros("500000", 18)},
      {22, 0, zeros("120000", 18)},
      {30, 0, "1"},
      {31, 0, "123"},
      {32, 0, "EPSONBRASIL 12345678"},
      {33, 0, "EPSON"},
      {34, 0, "TM-H6000 FBII"},
      {38, 0, "TM-H6000 FBII"},
      {35, 0, "1"},
      {36, 0, "EP"},
      {37, 0, "_"},
      {39, 0, " "},
      {40, 0, "01.03.00"},
      {41, 0, "20150301120000"},
      {42, 0, "03"},
      {43, 0, "12345678000190"},
      {44, 0, "123456789110"},
      {64, 0, "12345678"},
      {45, 0, "LOJA EXEMPLO"},
      {46, 0, "CENTRO SAO PAULO"},
      {47, 15, ""},
      {49, 0, "250"},
      {51, 0, "000123"},
      {52, 0, "1"},
      {53, 0, "000005"},
      {54, 0, "000008"},
      {55, 0, "000002"},
      {56, 0, "000007"},
      {57, 0, "000003"},
      {58, 0, "000006"},
      {59, 0, "000004"},
      {61, 0, "15"},
      {62, 0, "05"},
      {63, 0, "02"},
      {65, 0, "0"},
      {66, 0, "0"},
      {70, 0, zeros("777", 15)},
      {100, 0, zeros("11", 17)},
      {110, 0, zeros("22", 17)},
      {120, 0, zeros("33", 17)},
      {200, 0, zeros("1000", 17)},
      {201, 0, zeros("250", 17)},
      {202, 15, ""},
      {250, 0, zeros("75", 17)},
      {251, 15, ""},
      {300, 0, "30"},
      {330, 0, "3"},
      {360, 0, "11"},
      {900, 0, zeros("20", 17)},
      {930, 0, zeros("2", 17)},
      {960, 0, zeros("6", 17)},
      {500, 15, ""},
      {549, 15, ""},
      {999, 15, ""},
  };
  check(rows, std::size(rows));
  EXPECT_TRUE(LogRecorder::has("le_info_modo(31,0):[123]."));
  EXPECT_TRUE(LogRecorder::has("le_info_modo(47,0)=15."));
  // Both entry points refuse a null buffer with 2.
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 31, 0), 2);
  EXPECT_EQ(ECFIF_le_info(nullptr, 31), 2);
}

TEST_F(InfoCase, EveryItemOfTheScuFamilies) {
  printer("TM-T900F");
  ie().set("firmware", "01.02.01");
  // The first part comes back as item 45; item 46 joins the second and third, the second filled up
  // to 56 characters, here 9 of text and 47 blanks.
  ie().set("cliche", "LOJA EXEMPLO|RUA UM, 1|CENTRO|SAO PAULO");
  *ECFIF_aponta_versao_firmware() = 0;
  // The version found by printer() is still held, so it is zeroed first for detection to take up
  // 01.02.01.
  detect("TM-T900F");
  // This family takes item 20 from the day's totals, 5000 - 1200 = 3800, and gives 21 and 22
  // without padding. The counters of 51, 52, 53 and 55 have nine digits here instead of six, yet
  // 54 and 56 keep six.
  const Item rows[] = {
      {1, 0, "0000000012345"},
      {20, 0, "3800"},
      {21, 0, "5000"},
      {22, 0, "1200"},
      {37, 0, "_"},
      {43, 0, "12345678000190"},
      {44, 0, "123456789110"},
      {64, 0, "12345678"},
      {45, 0, "LOJA EXEMPLO"},
      {46, 0, "RUA UM, 1" + std::string(47, ' ') + "CENTRO"},
      {51, 0, "000000123"},
      {52, 0, "000000000"},
      {53, 0, "000000005"},
      {54, 0, "000021"},
      {55, 0, "000000002"},
      {56, 0, "000009"},
      {62, 0, "11"},
      {63, 0, "04"},
      {65, 0, "1"},
      {66, 0, "1"},
      {100, 0, "100"},
      {110, 0, "300"},
      {120, 0, "500"},
      {200, 0, zeros("1000", 17)},
      {250, 0, zeros("75", 17)},
      {300, 0, "1400"},
      {330, 0, "1800"},
      {360, 0, "3200"},
      {900, 0, "900"},
      {930, 0, "1100"},
      {960, 0, "1700"},
  };
  check(rows, std::size(rows));
}

TEST_F(InfoCase, AdjustmentsAndEdges) {
  printer("TM-T88 FBII");
  // Firmware codes of the TM-T88 FBII list.
  const std::pair<const char*, const char*> codes[] = {
      {"01.07.00", "04"}, {"01.08.00", "00"}, {"01.02.00", "01"}, {"01.10.00", "05"}};
  // Mode 1 is needed because the firmware changes between reads and a kept answer would repeat the
  // first code.
  for (const auto& [version, code] : codes) {
    ie().set("firmware", version);
    EXPECT_EQ(item(63, 1, 0), code) << version;
  }
  // The COO plus one during a withdrawal the driver gathers.
  fped::block().document_kind = fped::kKindNonFiscal;
  int32_t withdrawal = 1;
  // Both the document kind and this value are set before the read that must count one more.
  // Planted 123 gives 124, without the zeros of the plain reading.
  std::memcpy(fped::block().cnf_kind, &withdrawal, 4);
  EXPECT_EQ(item(51, 1, 0), "124");
  EXPECT_TRUE(LogRecorder::has("COO incrementado=124."));
  // The counter has six digits, so 999999 plus one goes round to 1.
  ie().set("coo", "999999");
  EXPECT_EQ(item(51, 1, 0), "1");
  // The kind goes back to 0, or the later readings of the counter would be raised by one too.
  fped::block().document_kind = 0;
  // A deferred Z adds one to the reduction counter.
  fped::st().rz_sem_esperar = 1;
  // The planted 5 becomes 6, again without padding.
  EXPECT_EQ(item(53, 1, 0), "6");
  fped::st().rz_sem_esperar = 0;
  // Item 52: the day open reads offset 28; a failed read takes EPSCOOIN.TXT,
  // then item 51's counter.
  ie().set("day_open", "1");
  EXPECT_EQ(item(52, 1, 0), "000000");
  // One failure is queued for each fallback: the first read finds the file, the second comes after
  // its removal.
  ie().queue("EPSON_Obter_Dados_Jornada", "ret=1;last=0101");
  {
    FILE* f = std::fopen("EPSCOOIN.TXT", "w");
    ASSERT_NE(f, nullptr);
    // The line end must not reach the answer, which is 004321.
    std::fputs("004321\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(item(52, 1, 0), "004321");
  std::remove("EPSCOOIN.TXT");
  ie().queue("EPSON_Obter_Dados_Jornada", "ret=1;last=0101");
  ie().set("coo", "555");
  EXPECT_EQ(item(52, 1, 0), "000555");
  // The usage of the tape memory: never a division by zero.
  ie().set("mfd_size", "0");
  // A size of 0 answers 0 instead of dividing by it. The share is in ten-thousandths: 999 of 1000
  // gives 9990.
  EXPECT_EQ(item(49, 1, 0), "0");
  ie().set("mfd_size", "1000");
  ie().set("mfd_used", "999");
  EXPECT_EQ(item(49, 1, 0), "9990");
  // The coupon's difference when the payment passed the total.
  ie().set("coupon_paid", "99999");
  // 12345 - 99999 would be negative and is held at 0.
  EXPECT_EQ(item(3, 1, 0), "0");
  ie().set("coupon_state", "0");
  // With the state at 0 the total reads 0, although 12345 is still planted.
  EXPECT_EQ(item(1, 1, 0), "0");
}

TEST_F(InfoCase, TheCacheReadsEachAnswerOnceUntilAModeReleasesIt) {
  printer("TM-H6000 FBII");
  connect();
  // Ten items are read, yet each function counted below is called once, because the items share
  // its answer.
  for (const int n : {51, 53, 54, 32, 33, 40, 200, 201, 100, 110}) item(n, 0, 0);
  EXPECT_EQ(calls("Obter_Contadores"), 1);
  EXPECT_EQ(calls("Obter_Dados_Impressora"), 1);
  EXPECT_EQ(calls("Obter_Tabela_Aliquotas"), 1);
  // Mode 1 reads the counters anew and keeps them, so item 53 adds no call and the count is 2, not
  // 3.
  item(51, 1, 0);
  item(53, 0, 0);
  EXPECT_EQ(calls("Obter_Contadores"), 2);
  ie().set("coo", "777");
  EXPECT_EQ(item(51, 0, 0), "000123");  // still the kept answer
  char buffer[fped::kInfoBuffer];
  // The call without a mode does not settle for the kept 000123 and fetches the new counter.
  ASSERT_EQ(ECFIF_le_info(buffer, 51), 0);
  EXPECT_STREQ(buffer, "000777");
  // The SCU day totals are one answer too.
  printer("TM-T800F");
  connect();
  // The mode works out as 1 for item 20 and 0 for the others, so one fresh read serves all five.
  for (const int n : {20, 21, 22, 300, 900}) item(n, 1 - (n != 20), 0);
  EXPECT_EQ(static_cast<int>(ie().calls("EPSON_SCU_Obter_Dados").size()), 1);
}

TEST_F(InfoCase, NoMemoryForTheCacheAnswers42) {
  printer("TM-H6000 FBII");
  // An answer already kept would need no memory, so the cache is released before allocations are
  // made to fail.
  fped::libera_cache();
  vorn::plat::testing::FailAllocation fail(1);
  char buffer[fped::kInfoBuffer];
  EXPECT_EQ(ECFIF_le_info_modo(buffer, 51, 0), 42);
  EXPECT_EQ(ECFIF_le_info_modo(buffer, 36, 0), 0);  // needs no cache
}

TEST_F(InfoCase, SumsAndDifferencesOfEighteenDigitsAgreeWithGmp) {
  printer("TM-H6000 FBII");
  // The amounts go up to 17 digits and the first pair adds up to 199999999999999998, beyond what a
  // double holds exactly, so arithmetic in floating point would show here.
  const std::pair<const char*, const char*> values[] = {
      {"99999999999999999", "99999999999999999"}, {"99999999999999999", "1"},
      {"10000000000000000", "9999999999999999"},  {"0", "0"},
      {"12345678901234567", "76543210987654321"},
  };
  for (const auto& [a, b] : values) {
    ie().set("cancelled", std::string(a) + "," + b);
    const mpz_class sum = mpz_class(a, 10) + mpz_class(b, 10);
    EXPECT_EQ(item(300, 1, 0), sum.get_str()) << a << "+" << b;
    // The added 9 makes the first amount up to 18 digits long and larger than the second in every
    // pair.
    const std::string ga = std::string(a) + "9", gb = b;
    ie().set("gt", ga);
    ie().set("gross", gb);
    // Base 10 is given outright, since the pair of zeros makes the text "09", which GMP would
    // otherwise take for octal and reject.
    const mpz_class diff = mpz_class(ga, 10) - mpz_class(gb, 10);
    EXPECT_EQ(item(20, 1, 0), diff > 0 ? diff.get_str() : std::string("0")) << ga << "-" << gb;
    // With the amounts exchanged the difference is negative in every pair and must read 0.
    ie().set("gt", gb);
    ie().set("gross", ga);
    EXPECT_EQ(item(20, 1, 0), "0");
  }
}

TEST_F(InfoCase, FullAnswersStayInBounds) {
  for (const char* model : {"TM-H6000 FBII", "TM-T900F"}) {
    // The full answers set for the first model would also reach the second one's detection, so
    // they are dropped before printer() runs.
    ie().clear_scripts();
    printer(model);
    // Answers kept from an earlier reading would hide the full ones, so each model starts with no
    // cache.
    fped::libera_cache();
    for (const char* f :
         {"Obter_Estado_Cupom", "Obter_GT", "Obter_Total_Bruto", "Obter_Desconto_Iss",
          "Obter_Numero_ECF_Loja", "Obter_Versao_SWBasicoEX", "Obter_Numero_Usuario",
          "Obter_Dados_Usuario", "Obter_Cliche_UsuarioEX", "Obter_Estado_MFD", "Obter_Contadores",
          "Obter_Dados_Jornada", "Obter_Venda_Bruta", "Obter_Tabela_Aliquotas",
          "Obter_Total_Cancelado", "Obter_Total_Descontos", "Obter_Total_Acrescimos",
          "SCU_Obter_Dados", "Obter_Dados_Impressora"})
      ie().set_default(std::string("EPSON_") + f, "full");
    // All numbers from 0 to 999 are tried, known or not. Codes are ignored here; what counts is
    // that the text ends inside the buffer.
    for (int n = 0; n < 1000; ++n) {
      char buffer[fped::kInfoBuffer];
      ECFIF_le_info_modo(buffer, n, 0);
      EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr);
    }
    ECFIF_fim_protocolo();
  }
}

}  // namespace info_test
