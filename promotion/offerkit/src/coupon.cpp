// Coupon promotions: the settings, the key container, eligibility, the
// counting, the coupon code and the application at the end of the sale.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "state.hpp"
#include "vorn/arqbv0.h"
#include "vorn/keyvalue.h"
#include "vorn/money_core.hpp"
#include "vorn/moneyval2.h"
#include "vorn/pincode.hpp"
#include "vorn/plat/boundary.hpp"

namespace vorn::offerkit {

namespace {

// Bits of the OPCOES setting. This one takes the base count from NUMERO_FIXO, so no divisor is
// required.
constexpr int32_t kOptFixed = 0x01;
constexpr int32_t kOptCodeInMovement = 0x40;
// Any of these bits selects the separated layout. The mark bit 0x04 is among them, so a marked
// code starts on its own line.
constexpr int32_t kOptSeparated = 0x02 | 0x04 | 0x20;
constexpr int32_t kOptCodeMark = 0x04;
constexpr int32_t kNoKeyField = 6;
// The accented letters are single Latin-1 bytes, not UTF-8.
constexpr const char* kDefaultHead = "Promo\xe7\xe3o:";

// The settings file, read with case-insensitive keys; absent keys read as
// 0 or empty.
class Settings {
 public:
  // If the reader cannot be created, the handle stays null and every lookup answers as if the key
  // were absent.
  explicit Settings(int32_t promotion) : kv_(KEYVALUE_constroi()) {
    if (!kv_) return;
    KEYVALUE_muda_opcoes(kv_, KEYVALUE_OPT_SEM_CAIXA);
    char name[32];
    std::snprintf(name, sizeof name, "PINCV%02d.CFG", promotion);
    KEYVALUE_le_de_arquivo(kv_, name);
  }
  ~Settings() { KEYVALUE_destroi(kv_); }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  const char* text(const char* key) const {
    const char* v = kv_ ? KEYVALUE_recupera(kv_, key) : nullptr;
    return v ? v : "";
  }
  bool has(const char* key) const { return kv_ && KEYVALUE_recupera(kv_, key); }
  int32_t integer(const char* key) const { return plat::strtol32(text(key)); }
  // Cents.
  int64_t money(const char* key) const {
    // Starts at zero, so an absent key gives 0 cents.
    MONEYVAL m{};
    if (has(key)) MONEYVAL_atov(&m, text(key));
    return vorn::money::load(m.b);
  }
  // "V%02d_<suffix>" of sale type t.
  int32_t of_sale_type(int32_t t, const char* suffix) const {
    // Type 3 with the suffix FIXO reads the key V03_FIXO.
    char key[48];
    std::snprintf(key, sizeof key, "V%02d_%s", t, suffix);
    return integer(key);
  }

 private:
  KEYVALUE* kv_;
};

int64_t clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
int64_t clamp_total(int64_t v) { return std::clamp<int64_t>(v, 0, INT32_MAX); }

// total is the final number after the extras and the limit, and base the number before them.
// client, sale_type and special record what each extra asked to add, which may be negative;
// above_limit is what the limit cut off.
struct Counts {
  int32_t total, base, client, sale_type, special, above_limit;
};

// Eligibility: 0, or 33, 30, 31, 32 in that order.
int32_t eligibility(const Settings& cfg, int64_t total, int32_t k, int32_t t) {
  // The first failing check decides the answer, so the order matters when a sale fails several.
  // Only sale types 1 to 5 have a prohibition key.
  if (t >= 1 && t <= 5 && cfg.of_sale_type(t, "PROIBICAO") != 0) return 33;
  if (k < cfg.integer("QTDE")) return 30;
  const int64_t minimum = cfg.money("VALOR_MINIMO");
  if (minimum > 0 && total < minimum) return 31;
  // Without the fixed option at least one divisor must be positive, or there is nothing to count
  // by.
  if (!(cfg.integer("OPCOES") & kOptFixed) && cfg.money("VALOR_DIVISOR") <= 0 &&
      cfg.integer("QTDE_DIVISOR") <= 0) {
    return 32;
  }
  return 0;
}

// The counting of an eligible sale. The whole divisors in the total are an
// integer division of the cents (0 when the total is below the divisor);
// every product and sum is 64-bit, the running total kept within 0 and
// INT32_MAX.
Counts count(const Settings& cfg, int64_t money_total, int32_t k, const char* client, int32_t t,
             int32_t special) {
  Counts c{};
  int64_t base;
  const int32_t per_items = cfg.integer("QTDE_DIVISOR");
  if (cfg.integer("OPCOES") & kOptFixed) {
    base = std::max<int32_t>(cfg.integer("NUMERO_FIXO"), 1);
  } else {
    const int64_t divisor = cfg.money("VALOR_DIVISOR");
    if (divisor > 0) {
      // With a total of 2599 cents and a divisor of 1000 the base is 2; 5 items at 3 per coupon
      // then lower it to 1.
      base = money_total >= divisor ? money_total / divisor : 0;
      if (per_items > 0) base = std::min<int64_t>(base, int64_t{k} / per_items);
    } else {
      // Reached with no money divisor; eligibility() has then already required a positive item
      // divisor.
      base = per_items != 0 ? int64_t{k} / per_items : 0;
    }
  }
  base = clamp_total(base);
  c.base = static_cast<int32_t>(base);
  int64_t total = base;
  // The extra one condition adds: m multiplies the running total, mb the base, and f is a plain
  // addition. A multiplier of 0 means unset and 1 adds nothing. With total 5, base 3, m 2, mb 3
  // and f 1 the extra is 5 + 6 + 1 = 12.
  auto extra = [&](int32_t m, int32_t mb, int32_t f) {
    int64_t e = 0;
    if (m != 0) e += int64_t{m} * total - total;
    if (mb != 0) e += int64_t{mb} * base - base;
    return e + f;
  };
  // Only the recorded extra is cut to 32 bits; the running total takes the whole value and is then
  // brought back into its range, so a negative extra cannot push it below 0.
  auto apply = [&](int64_t e, int32_t* record) {
    *record = static_cast<int32_t>(clamp32(e));
    total = clamp_total(total + e);
  };
  auto client_extra = [&] {
    if (client[0]) {
      apply(extra(cfg.integer("MULTIPLIC_CLIENTE"), cfg.integer("MULTIPLIC_CLIENTE_B"),
                  cfg.integer("FIXO_CLIENTE")),
            &c.client);
    }
  };
  auto sale_type_extra = [&] {
    if (t >= 1 && t <= 5) {
      apply(extra(cfg.of_sale_type(t, "MULTIPLICADOR"), cfg.of_sale_type(t, "MULTIPLICADOR_B"),
                  cfg.of_sale_type(t, "FIXO")),
            &c.sale_type);
    }
  };
  auto special_extra = [&] {
    if (special > 0) {
      int64_t e = extra(cfg.integer("MULTIPLIC_ESPECIAL"), cfg.integer("MULTIPLIC_ESPECIAL_B"),
                        cfg.integer("FIXO_ESPECIAL"));
      const int32_t d = cfg.integer("DIVISOR_ESPECIAL");
      // One more for each whole divisor: 7 special units with a divisor of 3 add 2.
      if (d != 0) e += int64_t{special} / d;
      apply(e, &c.special);
    }
  };
  // The order changes the result, because multipliers act on the running total. From a base of 2,
  // tripling for the client and then adding 1 for the sale type gives 7; the other way round gives
  // 9.
  switch (cfg.integer("ORDEM_CONDICIONAIS")) {
    case 1:
      client_extra(), sale_type_extra(), special_extra();
      break;
    case 2:
      sale_type_extra(), client_extra(), special_extra();
      break;
    case 3:
      sale_type_extra(), special_extra(), client_extra();
      break;
    case 4:
      special_extra(), client_extra(), sale_type_extra();
      break;
    case 5:
      special_extra(), sale_type_extra(), client_extra();
      break;
    default:
      client_extra(), special_extra(), sale_type_extra();
      break;
  }
  // A limit of 0 or less means none. A total of 12 under a limit of 10 becomes 10, with 2 recorded
  // as cut off.
  const int32_t limit = cfg.integer("MAXIMO_DE_CUPONS");
  if (limit > 0 && limit < total) {
    c.above_limit = static_cast<int32_t>(total - limit);
    total = limit;
  }
  c.total = static_cast<int32_t>(total);
  return c;
}

// Replaces the text area with the log line and raises the flag that lets the host fetch it, as in
// "PINCV(0)=30.".
void log_code(State& s, const char* format, int32_t promotion, int32_t code) {
  char line[64];
  std::snprintf(line, sizeof line, format, promotion, code);
  s.result = code;
  set_text(s, line);
  s.log_flag = 1;
}

// The key container's fields the code needs, copied out of the reader's
// block (which it wipes when freed).
struct KeyFields {
  uint8_t key[8];
  char prefix[3];
  int32_t options;
};

// 0 when the fields were copied, else the reader's own error or kNoKeyField. The caller logs both
// in the same form.
int32_t read_container(int32_t promotion, KeyFields* out) {
  char name[32];
  std::snprintf(name, sizeof name, "PINCV%02d.BV0", promotion);
  char* fields[8] = {};
  const int r = ARQBV0_le_campos(name, fields, 8, OFFERKIT_PROFUNDIDADE_BV0);
  if (r != 0) return r;
  int32_t result = 0;
  if (!fields[3]) {
    result = kNoKeyField;
  } else {
    _ato8(out->key, fields[3]);
    // Zeroing all three bytes keeps the prefix terminated, since strncpy adds no NUL after two
    // copied characters.
    std::memset(out->prefix, 0, sizeof out->prefix);
    if (fields[4]) std::strncpy(out->prefix, fields[4], 2);
    out->options = fields[5] ? plat::strtol32(fields[5]) : 0;
  }
  // Also reached when the key field is missing, so the block is released on both paths.
  ARQBV0_libera_campos(fields);
  return result;
}

// The head of the receipt text: TEXTO_ANTES or its default, an LF in the
// separated layout (else a blank), the byte 0x06 under bit 0x04, the code.
std::string receipt_head(const Settings& cfg, const char* code) {
  const int32_t options = cfg.integer("OPCOES");
  std::string head = std::string(cfg.text("TEXTO_ANTES")).substr(0, 99);
  if (head.empty()) head = kDefaultHead;
  head += (options & kOptSeparated) ? '\n' : ' ';
  if (options & kOptCodeMark) head += '\x06';
  return head + code;
}

}  // namespace

// Reads the key container, then the settings, checks eligibility, counts, and makes the code; the
// texts are written only once the code exists. Each refusal stores its reason in the state and
// answers 0. Both files are read again for every call, so a changed setting counts from the next
// sale. Type 12 uses the files of PINCV02.
int32_t apply_coupon(State& s, int32_t a, int32_t b, int32_t c, const char* items,
                     const void* total_value) {
  const int32_t promotion = s.type - 10;
  KeyFields key{};
  const int32_t r = read_container(promotion, &key);
  if (r != 0) {
    // Each way out from here on wipes the local copy of the key.
    pincode::cleanse(&key, sizeof key);
    log_code(s, "PINCV(%d)=%d.", promotion, r);
    return 0;
  }
  const Settings cfg(promotion);
  const int32_t k = plat::strtol32(items);
  const int64_t total =
      total_value ? vorn::money::load(static_cast<const unsigned char*>(total_value)) : 0;
  if (const int32_t e = eligibility(cfg, total, k, s.sale_type)) {
    pincode::cleanse(&key, sizeof key);
    // Above level 10 the refusal becomes a log line in the text area; otherwise the text is
    // emptied and only the result code tells the reason.
    if (cfg.integer("NIVEL_LOG") > 10) {
      log_code(s, "PINCV(%d)=%d.", promotion, e);
    } else {
      s.result = e;
      s.text[0] = '\0';
    }
    return 0;
  }
  const Counts n = count(cfg, total, k, s.client, s.sale_type, s.special);
  const int32_t identif = cfg.has("IDENTIF") ? cfg.integer("IDENTIF") : -1;
  // An absent or negative IDENTIF falls back to the promotion number, while 0 is kept as an
  // identifier.
  const int32_t id = identif < 0 ? promotion : identif;
  char code[pincode::kMaxCode];
  const int kr = pincode::make_code({id, n.total, a, b, c}, key.key, key.prefix, key.options, code);
  // Wiped right after its last use and before the result is looked at, which covers success and
  // failure alike.
  pincode::cleanse(&key, sizeof key);
  if (kr != 0) {
    log_code(s, "PINCODEV(%d)=%d.", promotion, kr);
    return 0;
  }
  std::snprintf(s.specific, sizeof s.specific, "%s", code);
  set_text(s, receipt_head(cfg, code).c_str());
  const bool with_code = cfg.integer("OPCOES") & kOptCodeInMovement;
  // The remainders keep the record at its fixed width: a count of 1234567 with identifier 105 ends
  // in 234567 and 05. Without the option the code's 20 columns stay blank.
  std::snprintf(s.movement, sizeof s.movement, "%-20s%06d%02d", with_code ? code : "",
                n.total % 1000000, id % 100);
  return 1;
}

}  // namespace vorn::offerkit
