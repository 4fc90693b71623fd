// The stand-in's fiscal coupon: opening, items with their positions, item
// and subtotal adjustments, totalling, payments by form name, change and
// closing, cancellations. Each document call's texts are checked in the
// forms the framework takes (three-digit positions, "D$"/"A$", the comma
// fields, 3-character units, field widths): anything else is refused with
// a parameter error, so a driver's formatting fault shows as a failure.
// What the coupon prints goes to the paper file the other family writes.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/sim/receiptkit.hpp"

namespace darumafw {

// Runs a fiscal coupon as a small state machine kept in State. coupon_refusal checks a call's
// texts and the coupon's stage without changing anything, coupon_act then applies the call and
// prints its lines, and coupon_item reads the same keys back as information items. The first two
// must run in that order, as coupon_act does not check its arguments again. The doc key is "1"
// while a coupon is open, and phase goes from 1 (selling) to 2 (totalled), 3 (partly paid) and 4
// (paid in full), then back to 0. Amounts are held in thousandths.
std::string item_value(int index, const State& state);

namespace {

constexpr std::string_view kPaper = "DarumaFrameWork";

// An empty text is refused, so a comma field needs digits on both sides of its comma. Signs and
// blanks fail too, which keeps parsed amounts from going negative.
bool digits(std::string_view t) {
  if (t.empty()) return false;
  for (const char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// A comma field of width characters with 2 or 3 decimals: its value in
// thousandths, or -1 when the text is not one.
int64_t comma_field(std::string_view t, std::size_t width) {
  if (t.size() != width) return -1;
  const std::size_t comma = t.find(',');
  if (comma == std::string_view::npos || (comma != width - 3 && comma != width - 4)) return -1;
  const std::string_view whole = t.substr(0, comma);
  const std::string_view decimals = t.substr(comma + 1);
  if (!digits(whole) || !digits(decimals)) return -1;
  int64_t v = 0;
  for (const char c : whole) v = v * 10 + (c - '0');
  int64_t d = 0;
  for (const char c : decimals) d = d * 10 + (c - '0');
  // Two decimals are scaled up so that both forms agree: "00010,50" gives 10 * 1000 + 50 * 10 =
  // 10500, as "0010,500" does with 10 * 1000 + 500.
  return v * 1000 + (decimals.size() == 2 ? d * 10 : d);
}

// A three-digit position 001-999.
int position(std::string_view t) {
  if (t.size() != 3 || !digits(t)) return -1;
  const int p = (t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0');
  return p == 0 ? -1 : p;
}

// Writes thousandths with two decimals, cutting the third: 4485 gives "4,48". The sign is taken
// off first because -500 / 1000 is 0 and would lose it; this way the text is "-0,50".
std::string money(int64_t milli) {
  const bool negative = milli < 0;
  if (negative) milli = -milli;
  char t[40];
  std::snprintf(t, sizeof t, "%s%lld,%02lld", negative ? "-" : "",
                static_cast<long long>(milli / 1000), static_cast<long long>(milli % 1000 / 10));
  return t;
}

std::string trimmed(std::string t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
  std::size_t from = 0;
  while (from < t.size() && t[from] == ' ') ++from;
  return t.substr(from);
}

// The payment form of a name (information 126: 20 names of 15), 1-20, or 0.
int form_of(const State& state, const std::string& name) {
  const std::string list = item_value(126, state);
  const std::string wanted = trimmed(name);
  // A blank name must stop here, or it would match the first blank slot of the list.
  if (wanted.empty()) return 0;
  for (int k = 0; k < 20 && 15 * static_cast<std::size_t>(k) < list.size(); ++k) {
    const std::string entry = list.substr(15 * static_cast<std::size_t>(k), 15);
    // A slot starting with 0xFF is passed over but still counts, so the names after it keep their
    // numbers: a match at character 30 is form 3 whatever slots 1 and 2 hold.
    if (!entry.empty() && static_cast<unsigned char>(entry[0]) == 0xFF) continue;
    if (trimmed(entry) == wanted) return k + 1;
  }
  return 0;
}

// Calls with fewer parameters share code with their fuller forms, so a missing argument reads as
// empty. The empty string is static because a reference to it is returned.
const std::string& arg(const std::vector<std::string>& args, std::size_t k) {
  static const std::string kEmpty;
  return k < args.size() ? args[k] : kEmpty;
}

std::string three(int n) {
  char t[8];
  std::snprintf(t, sizeof t, "%03d", n);
  return t;
}

void print(const std::string& lines) { vorn::sim::receipt::write_lines(kPaper, lines); }

}  // namespace

// Returns false, leaving value untouched, for an item it does not keep or before the first coupon,
// so the caller can look elsewhere.
bool coupon_item(int index, const State& state, std::string* value) {
  if (state.get("coo_doc").empty()) return false;  // no coupon yet: the settings' values
  switch (index) {
    case 26:
      *value = state.get("coo_doc");
      return true;
    case 21:
      *value = state.get("coo_doc") + std::string(59, '0');
      return true;
    case 46:
      *value = state.get("last_doc", "0");
      return true;
    case 56:
      *value = state.get("doc", "0");
      return true;
    case 57:
      *value = state.get("phase", "0");
      return true;
    case 58:
      *value = three(state.number("items"));
      return true;
    default:
      return false;
  }
}

// Goes by the first four letters, which cover the iCF exports in exports.cpp while iCCD and iCNF
// names stay out. A coupon call with another fourth letter needs its prefix added here.
bool is_coupon_call(std::string_view f) {
  return f.substr(0, 4) == "iCFA" || f.substr(0, 4) == "iCFV" || f.substr(0, 4) == "iCFL" ||
         f.substr(0, 4) == "iCFT" || f.substr(0, 4) == "iCFE" || f.substr(0, 4) == "iCFC";
}

// Returns 0 when the call may go ahead, else the error code. The form of the texts is checked
// before the coupon's stage, so a badly formed call gives kErrParameter even with no coupon open.
// A name without a rule here gets 0.
int32_t coupon_refusal(std::string_view f, const std::vector<std::string>& a, const State& state) {
  const std::string doc = state.get("doc", "0");
  const std::string phase = state.get("phase", "0");
  const bool selling = doc == "1" && phase == "1";
  if (f == "iCFAbrir_ECF_Daruma" || f == "iCFAbrirPadrao_ECF_Daruma") {
    if (f == "iCFAbrir_ECF_Daruma" &&
        (arg(a, 0).size() > 20 || arg(a, 1).size() > 30 || arg(a, 2).size() > 79))
      return kErrParameter;
    return doc == "0" ? 0 : kErrDocumentOpen;
  }
  if (f == "iCFVenderSemDesc_ECF_Daruma") {
    const std::string& tax = arg(a, 0);
    // The quantity's comma must be at 4, so it needs three decimals, as in "0001,500"; the price
    // may have two or three.
    if (tax.empty() || tax.size() > 5 || comma_field(arg(a, 1), 8) < 0 ||
        arg(a, 1).find(',') != 4 || comma_field(arg(a, 2), 8) < 0 || arg(a, 3).size() > 14 ||
        arg(a, 4).size() != 3 || arg(a, 5).empty() || arg(a, 5).size() > 1600)
      return kErrParameter;
    return selling ? 0 : kErrNoDocument;
  }
  if (f == "iCFLancarDescontoItem_ECF_Daruma" || f == "iCFLancarAcrescimoItem_ECF_Daruma") {
    const char* kind = f == "iCFLancarDescontoItem_ECF_Daruma" ? "D$" : "A$";
    const int p = position(arg(a, 0));
    if (p < 0 || arg(a, 1) != kind || comma_field(arg(a, 2), 11) < 0) return kErrParameter;
    if (!selling) return kErrNoDocument;
    // The item count is compared last, once a coupon is known to be selling: position "003" with
    // two items sold gives kErrParameter.
    return p <= state.number("items") ? 0 : kErrParameter;
  }
  if (f == "iCFCancelarItem_ECF_Daruma") {
    const int p = position(arg(a, 0));
    if (p < 0) return kErrParameter;
    if (!selling) return kErrNoDocument;
    return p <= state.number("items") ? 0 : kErrParameter;
  }
  if (f == "iCFTotalizarCupom_ECF_Daruma") {
    if ((arg(a, 0) != "D$" && arg(a, 0) != "A$") || comma_field(arg(a, 1), 11) < 0)
      return kErrParameter;
    return selling ? 0 : kErrNoDocument;
  }
  if (f == "iCFTotalizarCupomPadrao_ECF_Daruma") return selling ? 0 : kErrNoDocument;
  if (f == "iCFEfetuarPagamento_ECF_Daruma" || f == "iCFEfetuarPagamentoFormatado_ECF_Daruma") {
    if (form_of(state, arg(a, 0)) == 0 || comma_field(arg(a, 1), 11) < 0 ||
        (f == "iCFEfetuarPagamento_ECF_Daruma" && arg(a, 2).size() > 84))
      return kErrParameter;
    // Phase 4 is left out: once the total is covered, no further payment is taken.
    return doc == "1" && (phase == "2" || phase == "3") ? 0 : kErrNoDocument;
  }
  if (f == "iCFEncerrar_ECF_Daruma" || f == "iCFEncerrarPadrao_ECF_Daruma") {
    if (f == "iCFEncerrar_ECF_Daruma" && (arg(a, 0) != "0" || arg(a, 1).size() > 557))
      return kErrParameter;
    // Closing needs phase 4, which coupon_act sets on payment, so even a coupon with a zero total
    // needs a payment first.
    return doc == "1" && phase == "4" ? 0 : kErrNoDocument;
  }
  if (f == "iCFCancelar_ECF_Daruma")
    return doc == "1" || (doc == "0" && state.get("last_doc") == "1") ? 0 : kErrNoDocument;
  return 0;
}

void coupon_act(std::string_view f, const std::vector<std::string>& a, State& state) {
  if (f == "iCFAbrir_ECF_Daruma" || f == "iCFAbrirPadrao_ECF_Daruma") {
    // The day opens with its first coupon.
    state.set("day_open", "1");
    int32_t coo = 0;
    const std::string current = state.get("coo_doc", item_value(26, state));
    vorn::plat::parse_i32(current.c_str(), 0, 999999, &coo);
    // Steps the counter within 1 to 999999: 41 gives 42, and 999999 gives 0 + 1 = 1, so 0 is never
    // issued.
    coo = coo % 999999 + 1;
    char t[8];
    std::snprintf(t, sizeof t, "%06d", coo);
    state.set("coo_doc", t);
    state.set("doc", "1");
    state.set("phase", "1");
    state.set("last_doc", "1");
    // Old item.N keys may stay: positions above this count are refused, and each sale overwrites
    // its own key.
    state.set("items", "0");
    state.set("total", "0");
    state.set("paid", "0");
    std::string lines = "CUPOM FISCAL\nCOO:" + std::string(t);
    if (f == "iCFAbrir_ECF_Daruma") {
      const char* labels[] = {"CPF/CNPJ: ", "NOME: ", "END: "};
      for (std::size_t k = 0; k < 3; ++k)
        if (!trimmed(arg(a, k)).empty())
          lines += "\n" + std::string(labels[k]) + trimmed(arg(a, k));
    }
    print(lines);
  } else if (f == "iCFVenderSemDesc_ECF_Daruma") {
    const int n = state.number("items") + 1;
    state.set("items", std::to_string(n));
    // Both factors are in thousandths, so one 1000 is divided out: 1,500 units at 2,99 are 1500 *
    // 2990 / 1000 = 4485. The division drops fractions of a thousandth.
    const int64_t amount = comma_field(arg(a, 1), 8) * comma_field(arg(a, 2), 8) / 1000;
    state.set("item." + std::to_string(n), std::to_string(amount));
    state.set("total", std::to_string(state.number64("total") + amount));
    print(three(n) + " " + arg(a, 3) + " " + trimmed(arg(a, 5)) + "\n" + arg(a, 1) + " " +
          arg(a, 4) + " X " + arg(a, 2) + " " + arg(a, 0) + " " + money(amount));
  } else if (f == "iCFLancarDescontoItem_ECF_Daruma" || f == "iCFLancarAcrescimoItem_ECF_Daruma") {
    const bool discount = f == "iCFLancarDescontoItem_ECF_Daruma";
    const int64_t v = comma_field(arg(a, 2), 11) * (discount ? -1 : 1);
    state.set("total", std::to_string(state.number64("total") + v));
    print(std::string(discount ? "DESCONTO" : "ACRESCIMO") + " ITEM " + arg(a, 0) + " " + money(v));
  } else if (f == "iCFCancelarItem_ECF_Daruma") {
    // The position is parsed so that "007" becomes item.7, the key the sale wrote.
    const std::string key = "item." + std::to_string(position(arg(a, 0)));
    state.set("total", std::to_string(state.number64("total") - state.number64(key)));
    // With the amount at zero, cancelling the item again takes nothing more off the total. The
    // count stays, so later items keep their positions.
    state.set(key, "0");
    print("ITEM " + arg(a, 0) + " CANCELADO");
  } else if (f == "iCFTotalizarCupom_ECF_Daruma" || f == "iCFTotalizarCupomPadrao_ECF_Daruma") {
    std::string lines;
    if (f == "iCFTotalizarCupom_ECF_Daruma") {
      const bool discount = arg(a, 0) == "D$";
      const int64_t v = comma_field(arg(a, 1), 11) * (discount ? -1 : 1);
      state.set("total", std::to_string(state.number64("total") + v));
      lines = std::string(discount ? "DESCONTO " : "ACRESCIMO ") + money(v) + "\n";
    }
    state.set("phase", "2");
    print(lines + "TOTAL R$ " + money(state.number64("total")));
  } else if (f == "iCFEfetuarPagamento_ECF_Daruma" ||
             f == "iCFEfetuarPagamentoFormatado_ECF_Daruma") {
    const int64_t paid = state.number64("paid") + comma_field(arg(a, 1), 11);
    state.set("paid", std::to_string(paid));
    // With a total of 10500, paying 5000 gives phase 3; another 6000 makes 11000 and phase 4,
    // leaving 500 as change for the closing.
    state.set("phase", paid >= state.number64("total") ? "4" : "3");
    std::string lines = trimmed(arg(a, 0)) + " " + money(comma_field(arg(a, 1), 11));
    if (!trimmed(arg(a, 2)).empty()) lines += "\n" + trimmed(arg(a, 2));
    print(lines);
  } else if (f == "iCFEncerrar_ECF_Daruma" || f == "iCFEncerrarPadrao_ECF_Daruma") {
    std::string lines;
    const int64_t change = state.number64("paid") - state.number64("total");
    if (change > 0) lines += "TROCO R$ " + money(change) + "\n";
    std::string message = arg(a, 1);
    for (const char* tag : {"<e>", "</e>"})
      for (std::size_t at; (at = message.find(tag)) != std::string::npos;)
        message.erase(at, std::string_view(tag).size());
    // Must come before the trailing newline is dropped, or a final CR LF would leave its CR
    // behind.
    for (std::size_t at; (at = message.find("\r\n")) != std::string::npos;)
      message.replace(at, 2, "\n");
    if (!message.empty() && message.back() == '\n') message.pop_back();
    if (!message.empty()) lines += message + "\n";
    // last_doc and coo_doc stay, so the closed coupon can still be cancelled and its number read.
    state.set("doc", "0");
    state.set("phase", "0");
    print(lines + "FIM COO:" + state.get("coo_doc"));
  } else if (f == "iCFCancelar_ECF_Daruma") {
    state.set("doc", "0");
    state.set("phase", "0");
    state.set("last_doc", "9");  // the last coupon is cancelled: nothing to cancel again
    print("CUPOM CANCELADO COO:" + state.get("coo_doc"));
  }
}

}  // namespace darumafw
