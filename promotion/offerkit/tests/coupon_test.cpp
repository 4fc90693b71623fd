// offerkit's coupon promotions: the counting table, the eligibility codes,
// the application's results, texts and flag, and the codes against the
// Python reference, read back by pintoken.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "offerkit_api.hpp"
#include "ref_support.hpp"
#include "vorn/pintoken.h"

namespace ot = vorn::offerkit_tests;
using ot::Api;
using ot::Money;

namespace {

// Drives the coupon promotions through the plug-in interface, as a host would, in a temporary
// folder holding the lists, settings and container of each case. sale() prepares the files, starts
// the promotion, enters the items and hands over to apply(), which copies all outputs into an
// Outcome for the tests to compare. The tests go from fixed tables of counts, through error codes
// and text layouts, to random sales whose codes are compared with the Python reference and read
// back by pintoken. The random generators have fixed seeds, so a failure repeats.
const char* const kKey = "81985529216486895";  // odd parity
// One less than the odd kKey, so just the lowest bit changes and one byte loses its odd parity.
// Application expects result 1 for it.
const std::string kKeyEven = "81985529216486894";
// Each byte is 01 and so has odd parity: this key passes the parity rule and reaches the weak key
// check, where result 2 is expected.
const std::string kKeyWeak = "72340172838076673";  // 0101010101010101

struct Outcome {
  // ret belongs to one application, while result is read from the state and can still carry the
  // code of an earlier one.
  int32_t ret, result;
  std::string text, specific, movement, log;
};

class Coupon : public vorn::testing::TempWorkDir {
 protected:
  Api& b = ot::build_b();
  // Zeroed, so the first inicializou finds a null state and allocates one; later sales in the same
  // test reuse it.
  OFFERKIT_CELULA cell{};
  void SetUp() override {
    // The base class comes first, because the list files below are written to its folder.
    vorn::testing::TempWorkDir::SetUp();
    for (int p = 0; p < 4; ++p) {
      char name[16];
      std::snprintf(name, sizeof name, "PINCV%02dP.CFG", p);
      // With these lists item 1 is eligible and special, 2 is excluded by E although it is in P
      // and M, 3 to 5 are eligible but plain, and 9 is in M but not in P.
      ot::write_list(name, {1, 2, 3, 4, 5});
      std::snprintf(name, sizeof name, "PINCV%02dM.CFG", p);
      ot::write_list(name, {1, 2, 9});
      std::snprintf(name, sizeof name, "PINCV%02dE.CFG", p);
      ot::write_list(name, {2});
    }
  }
  void TearDown() override {
    // Closes the list files while their folder is still there, before the base class cleans up.
    b.destroi(&cell);
    vorn::testing::TempWorkDir::TearDown();
  }
  void container(const std::vector<std::string>& fields, int p = 0) {
    // The name has a fixed zero before p, so p must be a single digit. The fourth field is the
    // key, the fifth the code's prefix and the sixth its options.
    ot::write_container("PINCV0" + std::to_string(p) + ".BV0", fields);
  }
  // One sale of promotion p: the settings, the client, the sale type, the
  // items entered, the item count text and the total in cents.
  Outcome sale(const std::vector<std::string>& settings, const char* client, int32_t sale_type,
               const std::vector<std::string>& items, const char* count, int64_t total, int p = 0,
               int32_t a = 1234, int32_t b_ = 56, int32_t c = 789012) {
    ot::write_settings("PINCV0" + std::to_string(p) + ".CFG", settings);
    // Starting the promotion zeroes the state, so client, sale type and items must follow it. It
    // also clears the result and the special count, which keeps the rows of a table independent of
    // each other.
    EXPECT_EQ(b.inicializou(&cell, 10 + p), 1);
    b.guarda_cliente(&cell, client);
    b.tipo_venda(&cell, sale_type);
    for (const auto& i : items) b.entra(&cell, i);
    return apply(a, b_, c, count, total);
  }
  Outcome apply(int32_t a, int32_t b_, int32_t c, const char* count, int64_t total) {
    Money m(total);
    Outcome o;
    o.ret = b.aplicou(&cell, a, b_, c, count, &m);
    o.result = b.pega_resultado(&cell);
    // The pointers lead into the state, which the next sale overwrites, so the texts are copied
    // into strings here.
    o.text = b.aponta_texto(&cell);
    o.specific = b.aponta_especifico(&cell);
    o.movement = b.aponta_regmov(&cell);
    char log[3000];
    // The call may write a NUL after the given number of characters, hence one less than the
    // array.
    b.pega_linha_a_logar(&cell, log, sizeof log - 1);
    o.log = log;
    return o;
  }
  // N of the movement line "%-20s%06d%02d".
  static int32_t coupons(const Outcome& o) {
    // The line is 20 + 6 + 2 = 28 characters, and the count is the six digits from offset 20:
    // "000003" gives 3. Any other length gives -1, which matches no applied row.
    return o.movement.size() == 28 ? std::stoi(o.movement.substr(20, 6)) : -1;
  }
};

// Checks the count against hand-worked rows. In the first, 16000 cents by 50.00 gives 3 and 7
// items by 3 gives 2, and the smaller is expected. Orders 1 and 2 tell 2 * 2 + 1 = 5 from (2 + 1)
// * 2 = 6. Refusals have an order too: the excluded sale type also misses both minimums yet must
// give 33, and the row with few items and a low total must give 30, not 31.
TEST_F(Coupon, CountingTable) {
  container({"a", "b", "c", kKey, "", "0"});
  const struct {
    const char* name;
    std::vector<std::string> settings;
    const char* client;
    int32_t sale_type;
    std::vector<std::string> items;
    const char* count;
    int64_t total;
    // The movement line shows six digits, so the rows at the top expect 2147483647 % 1000000 =
    // 483647: the count stops at INT32_MAX instead of wrapping round.
    int32_t coupons;  // -1: not applied
    int32_t result;
  } rows[] = {
      {"base by value and items",
       {"VALOR_DIVISOR=50.00", "QTDE_DIVISOR=3"},
       "",
       0,
       {},
       "7",
       16000,
       2,
       0},
      {"client multiplier", {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2"}, "123", 0, {}, "3", 0, 6, 0},
      {"client fixed",
       {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2", "FIXO_CLIENTE=1"},
       "123",
       0,
       {},
       "3",
       0,
       7,
       0},
      {"no client, no extra", {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2"}, "", 0, {}, "3", 0, 3, 0},
      {"order 1",
       {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2", "V01_FIXO=1", "ORDEM_CONDICIONAIS=1"},
       "c",
       1,
       {},
       "2",
       0,
       5,
       0},
      {"order 2",
       {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2", "V01_FIXO=1", "ORDEM_CONDICIONAIS=2"},
       "c",
       1,
       {},
       "2",
       0,
       6,
       0},
      {"limit", {"QTDE_DIVISOR=1", "MAXIMO_DE_CUPONS=5"}, "", 0, {}, "8", 0, 5, 0},
      {"excluded sale type",
       {"QTDE_DIVISOR=1", "V02_PROIBICAO=1", "QTDE=100", "VALOR_MINIMO=1000"},
       "",
       2,
       {},
       "8",
       0,
       -1,
       33},
      {"written as 1500", {"QTDE_DIVISOR=1"}, "", 0, {}, "1500", 0, 1500, 0},
      {"fixed 0 counts 1", {"OPCOES=1", "NUMERO_FIXO=0"}, "", 0, {}, "0", 0, 1, 0},
      {"fixed 4", {"opcoes=1", "numero_fixo=4", "qtde_divisor=1"}, "", 0, {}, "9", 0, 4, 0},
      {"base multiplier", {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE_B=3"}, "c", 0, {}, "2", 0, 6, 0},
      // Specials: 1 and 2 are in P and M, but 2 is excluded; 9 is not in P.
      {"special divisor",
       {"QTDE_DIVISOR=1", "DIVISOR_ESPECIAL=1"},
       "",
       0,
       {"1", "2", "9"},
       "2",
       0,
       3,
       0},
      {"special divisor 2",
       {"QTDE_DIVISOR=1", "DIVISOR_ESPECIAL=2"},
       "",
       0,
       {"1", "1", "1"},
       "2",
       0,
       3,
       0},
      {"no special", {"QTDE_DIVISOR=1", "FIXO_ESPECIAL=5"}, "", 0, {"2", "9", "4"}, "2", 0, 2, 0},
      {"count 0 applies", {"VALOR_DIVISOR=50.00"}, "", 0, {}, "1", 1000, 0, 0},
      {"negative total", {"VALOR_DIVISOR=50.00"}, "", 0, {}, "1", -100000, 0, 0},
      {"no rule", {"QTDE=1"}, "", 0, {}, "3", 0, -1, 32},
      {"few items", {"QTDE=4", "QTDE_DIVISOR=1", "VALOR_MINIMO=10"}, "", 0, {}, "3", 0, -1, 30},
      {"low total", {"QTDE=3", "QTDE_DIVISOR=1", "VALOR_MINIMO=10"}, "", 0, {}, "3", 999, -1, 31},
      {"minimum met", {"QTDE=3", "QTDE_DIVISOR=1", "VALOR_MINIMO=10"}, "", 0, {}, "3", 1000, 3, 0},
      {"other type not excluded", {"QTDE_DIVISOR=1", "V02_PROIBICAO=1"}, "", 3, {}, "3", 0, 3, 0},
      {"near INT32_MAX",
       {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2147483647"},
       "c",
       0,
       {},
       "3",
       0,
       INT32_MAX % 1000000,
       0},
      {"all extras at the top",
       {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2147483647", "MULTIPLIC_CLIENTE_B=2147483647",
        "FIXO_CLIENTE=2147483647", "V01_MULTIPLICADOR=2147483647", "V01_FIXO=2147483647"},
       "c",
       1,
       {},
       "2147483647",
       0,
       INT32_MAX % 1000000,
       0},
      {"negative multiplier",
       {"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=-2147483648"},
       "c",
       0,
       {},
       "3",
       0,
       0,
       0},
  };
  for (const auto& r : rows) {
    const Outcome o = sale(r.settings, r.client, r.sale_type, r.items, r.count, r.total);
    // A count of 0 is still an application and returns 1; just the rows marked -1 expect 0.
    EXPECT_EQ(o.ret, r.coupons >= 0 ? 1 : 0) << r.name;
    EXPECT_EQ(o.result, r.result) << r.name;
    if (r.coupons >= 0) {
      EXPECT_EQ(coupons(o), r.coupons) << r.name << " " << o.movement;
    }
  }
}

TEST_F(Coupon, OrdersOfTheExtras) {
  container({"a", "b", "c", kKey, "", "0"});
  // Base 2, client x2, sale type 1 +1, special +10 (item 1 is in M).
  const struct {
    const char* order;
    // Order 1 is 2 * 2 + 1 + 10 = 15, order 2 is (2 + 1) * 2 + 10 = 16, and order 4 is (2 + 10) *
    // 2 + 1 = 25. Orders 3 and 5 both double last, (2 + 1 + 10) * 2 = 26, so this table cannot
    // tell them apart. The values 0 and 9 are expected to act like order 1.
    int32_t coupons;
  } rows[] = {{"1", 15}, {"2", 16}, {"3", 26}, {"4", 25}, {"5", 26}, {"0", 15}, {"9", 15}};
  for (const auto& r : rows) {
    const Outcome o = sale({"QTDE_DIVISOR=1", "MULTIPLIC_CLIENTE=2", "V01_FIXO=1",
                            "FIXO_ESPECIAL=10", std::string("ORDEM_CONDICIONAIS=") + r.order},
                           "client", 1, {"1"}, "2", 0);
    EXPECT_EQ(coupons(o), r.coupons) << r.order;
  }
}

TEST_F(Coupon, DivisionMatchesTheSubtraction) {
  container({"a", "b", "c", kKey, "", "0"});
  std::mt19937_64 rng(5143);
  for (int i = 0; i < 150; ++i) {
    // In cents: every third divisor is 1 to 50, the others 1 to 10000, so very small divisors are
    // well covered.
    const int64_t divisor = 1 + static_cast<int64_t>(rng() % (i % 3 ? 10000 : 50));
    // Staying below 900 divisors keeps the loop short and the count within its six digits. Every
    // tenth total is lowered by 500 and may turn negative, where the loop does not run and 0 is
    // expected.
    const int64_t total = static_cast<int64_t>(rng() % (divisor * 900)) - (i % 10 ? 0 : 500);
    int64_t rest = total, whole = 0;
    while (rest >= divisor) rest -= divisor, ++whole;  // the rule as first written
    char d[64];
    // The setting is written in units with two decimals: 1234 becomes 12.34 and 5 becomes 0.05.
    std::snprintf(d, sizeof d, "VALOR_DIVISOR=%lld.%02lld", static_cast<long long>(divisor / 100),
                  static_cast<long long>(divisor % 100));
    const Outcome o = sale({d}, "", 0, {}, "1", total);
    ASSERT_EQ(coupons(o), whole) << total << " / " << divisor;
  }
}

TEST_F(Coupon, Application) {
  // No container yet: the reader's code, the log line, the flag.
  Outcome o = sale({"QTDE_DIVISOR=1"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.ret, 0);
  EXPECT_EQ(o.result, 60);
  EXPECT_EQ(o.text, "PINCV(0)=60.");
  EXPECT_EQ(o.log, "PINCV(0)=60.");
  // The result code stays when a later application succeeds; the flag too.
  container({"a", "b", "c", kKey, "", "0"});
  // Calls apply() and not sale(), because a new start would clear the result and the flag that
  // must survive here.
  o = apply(1, 2, 3, "3", 0);
  EXPECT_EQ(o.ret, 1);
  EXPECT_EQ(o.result, 60);
  // The flag set by the failure is still up, so the line to log is now the text of the successful
  // application.
  EXPECT_EQ(o.log, o.text);
  char small[8];
  // Size 5 writes five characters and a NUL, six of the eight bytes.
  b.pega_linha_a_logar(&cell, small, 5);
  EXPECT_EQ(std::string(small), o.text.substr(0, 5));
  b.pega_linha_a_logar(&cell, small, 0);
  EXPECT_STREQ(small, "");
  b.pega_linha_a_logar(&cell, small, -1);
  EXPECT_STREQ(small, "");

  ASSERT_TRUE(vorn::testing::write_file("PINCV00.BV0", "not a container at all"));
  o = sale({"QTDE_DIVISOR=1"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.result, 56);
  EXPECT_EQ(o.text, "PINCV(0)=56.");
  // Three fields stop before the key. The container is readable, so the expected code is 6 and not
  // the 56 of the broken file above.
  container({"a", "b", "c"});
  o = sale({"QTDE_DIVISOR=1"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.result, 6);
  EXPECT_EQ(o.log, "PINCV(0)=6.");
  container({"a", "b", "c", kKeyEven});
  o = sale({"QTDE_DIVISOR=1"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.ret, 0);
  EXPECT_EQ(o.result, 1);
  // Errors from the key are logged under PINCODEV, those from the container and the rules under
  // PINCV.
  EXPECT_EQ(o.log, "PINCODEV(0)=1.");
  container({"a", "b", "c", kKeyWeak});
  o = sale({"QTDE_DIVISOR=1"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.result, 2);
  EXPECT_EQ(o.log, "PINCODEV(0)=2.");

  // Not eligible: a log line above level 10, else an empty text.
  container({"a", "b", "c", kKey});
  o = sale({"QTDE_DIVISOR=1", "QTDE=5", "NIVEL_LOG=11"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.result, 30);
  EXPECT_EQ(o.log, "PINCV(0)=30.");
  o = sale({"QTDE_DIVISOR=1", "QTDE=5", "NIVEL_LOG=10"}, "", 0, {}, "3", 0);
  EXPECT_EQ(o.result, 30);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.log, "");
  EXPECT_EQ(o.specific, "");
}

// Checks the parts of a code and where it is shown. A negative IDENTIF gives way to the promotion
// number, here 0. OPCOES 64 puts the code in the movement line, and 70, which is 64 + 4 + 2, does
// so as well and also changes the end of the heading.
TEST_F(Coupon, CodesTextsAndMovementLines) {
  const struct {
    const char* prefix;
    const char* options;
    std::vector<std::string> settings;
    const char* head;  // the text area before the code
    int32_t identif;   // I in the code and the movement line
    bool code_in_movement;
  } rows[] = {
      {"", "0", {"QTDE_DIVISOR=1"}, "Promo\xe7\xe3o: ", 0, false},
      {"Z", "1", {"QTDE_DIVISOR=1", "OPCOES=64", "IDENTIF=7"}, "Promo\xe7\xe3o: ", 7, true},
      {"PX", "1", {"QTDE_DIVISOR=1", "TEXTO_ANTES=Sorteio", "IDENTIF=-4"}, "Sorteio ", 0, false},
      {"PXQ",
       "0",
       {"QTDE_DIVISOR=1", "OPCOES=70", "IDENTIF=123"},
       "Promo\xe7\xe3o:\n\x06",
       123,
       true},
  };
  std::vector<std::string> req, mine;
  for (const auto& r : rows) {
    container({"a", "b", "c", kKey, r.prefix, r.options});
    const Outcome o = sale(r.settings, "", 0, {}, "4", 0, 0, 2024, 77, 654321);
    ASSERT_EQ(o.ret, 1) << r.prefix;
    // A prefix counts for two characters at most: "PXQ" must come out as "PX".
    const std::string prefix = std::string(r.prefix).substr(0, 2);
    // What is left without the prefix and the one extra character that option 1 adds; 14 letters
    // must remain.
    const std::size_t letters = o.specific.size() - prefix.size() - (r.options[0] == '1');
    EXPECT_EQ(letters, 14u) << o.specific;
    EXPECT_EQ(o.specific.substr(0, prefix.size()), prefix);
    EXPECT_EQ(o.text, r.head + o.specific);
    char mov[40];
    // The code column stays blank but keeps its 20 characters when the code is not shown. The
    // identifier has two digits, so 123 appears as 23.
    std::snprintf(mov, sizeof mov, "%-20s%06d%02d", r.code_in_movement ? o.specific.c_str() : "", 4,
                  r.identif % 100);
    EXPECT_EQ(o.movement, mov);
    EXPECT_EQ(o.movement.size(), 28u);
    // Fields are separated by blanks, so an empty prefix is sent as "-" to keep the later ones in
    // their places.
    req.push_back("code " + std::to_string(r.identif) + " 4 2024 77 654321 " + kKey + " " +
                  (prefix.empty() ? "-" : prefix) + " " + r.options);
    mine.push_back(o.specific);
  }
  // The reference runs once for all requests, and its answers must come back in the order of the
  // rows.
  EXPECT_EQ(vorn::cipher_tests::run_reference(PINCODE_REFERENCE, req), mine);
}

TEST_F(Coupon, ThousandSalesAgainstReferenceAndPintoken) {
  const char* prefixes[] = {"-", "Z", "PX", "AB"};
  for (int p = 0; p < 4; ++p) {
    // Each promotion has its own prefix, and the odd ones use option 1, so both code forms are
    // mixed with prefixes of 0, 1 and 2 characters.
    container(
        {"a", "b", "c", kKey, prefixes[p][0] == '-' ? "" : prefixes[p], std::to_string(p % 2)}, p);
  }
  std::mt19937 rng(5161);
  std::vector<std::string> req, mine, digits_req;
  std::vector<int> promo;
  for (int i = 0; i < 1000; ++i) {
    const int p = i % 4;
    // Runs from -10 to 139, covering negative identifiers and those of three digits.
    const int32_t identif = static_cast<int32_t>(rng() % 150) - 10;
    const int32_t items = static_cast<int32_t>(rng() % 1500);
    // The casts use the full 32-bit range, so about half of a and c are negative; bb runs from
    // -100 to 4899.
    const int32_t a = static_cast<int32_t>(rng()), bb = static_cast<int32_t>(rng() % 5000) - 100,
                  c = static_cast<int32_t>(rng());
    const Outcome o = sale({"QTDE_DIVISOR=1", "IDENTIF=" + std::to_string(identif)}, "", 0, {},
                           std::to_string(items).c_str(), 0, p, a, bb, c);
    ASSERT_EQ(o.ret, 1);
    // The reference gets the identifier already resolved: a negative one is replaced by the
    // promotion number, so -3 in promotion 2 is sent as 2.
    const int32_t id = identif < 0 ? p : identif;
    const std::string nums = std::to_string(id) + " " + std::to_string(items) + " " +
                             std::to_string(a) + " " + std::to_string(bb) + " " + std::to_string(c);
    req.push_back("code " + nums + " " + kKey + " " + prefixes[p] + " " + std::to_string(p % 2));
    // Asks for the digits behind the same numbers, without key or prefix; these are what pintoken
    // must recover from the code.
    digits_req.push_back("digits " + nums);
    mine.push_back(o.specific);
    promo.push_back(p);
  }
  ASSERT_EQ(vorn::cipher_tests::run_reference(PINCODE_REFERENCE, req), mine);
  const auto digits = vorn::cipher_tests::run_reference(PINCODE_REFERENCE, digits_req);
  // The loop below indexes digits by the position in mine, so a short answer has to stop the test
  // here.
  ASSERT_EQ(digits.size(), mine.size());
  std::string err;
  auto h = vorn::plat::dl::open("PINTOKEN.DLL", &err);
  ASSERT_TRUE(h) << err;
  auto extrai = reinterpret_cast<int32_t (*)(char*, const char*, int32_t, const char*, int32_t)>(
      vorn::plat::dl::symbol(h, "PINTOKEN_extrai"));
  ASSERT_TRUE(extrai);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const int p = promo[i];
    // pintoken skips two prefix characters: shorter prefixes get filler.
    const std::string code = std::string(p == 0 ? "##" : p == 1 ? "#" : "") + mine[i];
    char out[20];
    // The last argument must match the option the container of promotion p was written with, or
    // the code would be read in the wrong form.
    ASSERT_EQ(extrai(out, code.c_str(), 0, kKey, p % 2), 0) << code;
    EXPECT_EQ(std::string(out), digits[i]);
  }
  vorn::plat::dl::close(h);
}

}  // namespace
