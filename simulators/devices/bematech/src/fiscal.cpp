// The fiscal model of the simulated printer.
#include "fiscal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace vorn::sim::bematech {

namespace {

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string bcd3(int v) {
  std::string d;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06d", v % 1000000);
  for (int i = 0; i < 3; ++i) d.push_back(static_cast<char>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0')));
  return d;
}

const char* kForms[] = {"Dinheiro", "Cheque", "Cartao Credito", "Cartao Debito"};

}  // namespace

void FiscalModel::refuse(Answer& a, uint16_t ext) {
  a.st1 = 0x00;
  a.st2 = 0x05;
  a.ext = ext;
  a.data.clear();
}

std::string FiscalModel::document() const {
  switch (doc_) {
    case Doc::kFiscal: return "fiscal";
    case Doc::kNonFiscal: return "nonfiscal";
    case Doc::kLinked: return "linked";
    case Doc::kReport: return "report";
    default: return "none";
  }
}

void FiscalModel::reset() { *this = FiscalModel(); }

std::vector<std::string>& FiscalModel::forms() {
  if (!forms_ready_) {
    forms_.assign(std::begin(kForms), std::end(kForms));
    forms_ready_ = true;
  }
  return forms_;
}

// Report and message text: lines end with LF or at the column count; a
// leading 0x0E prints the line expanded; bar-code sequences print decoded.
void FiscalModel::print_text(const std::string& t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == 0x1D && i + 1 < t.size()) {
      const char k = t[i + 1];
      if (k == 'k' && i + 2 < t.size() && static_cast<unsigned char>(t[i + 2]) == 0x84 && i + 4 < t.size()) {
        const int margin = static_cast<unsigned char>(t[i + 3]) | (static_cast<unsigned char>(t[i + 4]) << 8);
        paper_.push_back("[margem " + std::to_string(margin) + "]");
        i += 4;
      } else if (k == 'k' && i + 3 < t.size()) {
        const std::size_t n = static_cast<unsigned char>(t[i + 3]);
        paper_.push_back(std::string("[barras ") + t[i + 2] + " " + t.substr(i + 4, n) + "]");
        i += 3 + n;
      } else if (i + 2 < t.size()) {
        paper_.push_back(std::string("[") + k + " " + std::to_string(static_cast<unsigned char>(t[i + 2])) + "]");
        i += 2;
      }
      continue;
    }
    if (c == 0x1B && i + 1 < t.size() && t[i + 1] == 'm') {
      paper_.push_back("[corte]");
      ++i;
      continue;
    }
    if (c == '\n') {
      paper_.push_back(line_);
      line_.clear();
      continue;
    }
    if (c == 0x0E) {
      line_ += "[exp]";
      continue;
    }
    line_.push_back(static_cast<char>(c));
    if (line_.size() >= 48 + (line_.rfind("[exp]", 0) == 0 ? 5 : 0)) {
      paper_.push_back(line_);
      line_.clear();
    }
  }
}

bool FiscalModel::handle(int command, const std::string& p, int model, Answer& a) {
  a.data.clear();
  const bool old = model == 1 || model == 3;
  auto item_description = [&](std::size_t at) {
    const std::size_t end = p.find('\0', at);
    return trim(p.substr(at, end == std::string::npos ? std::string::npos : end - at));
  };
  switch (command) {
    case 0:
      if (doc_ != Doc::kNone) return refuse(a), true;
      doc_ = Doc::kFiscal;
      totalled_ = false;
      ++coo_;
      paper_.push_back("CUPOM FISCAL COO " + std::to_string(coo_));
      if (!trim(p.substr(0, 29)).empty()) paper_.push_back("CONSUMIDOR " + trim(p.substr(0, 29)));
      return true;
    case 9: case 56: {
      if (doc_ != Doc::kFiscal || totalled_) return refuse(a), true;
      const std::size_t cw = (model == 7 || model == 10) ? 14 : 13;
      paper_.push_back("ITEM " + trim(p.substr(0, cw)) + " " + trim(p.substr(cw, 29)));
      return true;
    }
    case 63: case ext_command(73): case ext_command(87): {
      if (doc_ != Doc::kFiscal || totalled_) return refuse(a), true;
      const std::size_t at = command == 63 ? 77 : (command == ext_command(87) ? 52 : 51);
      paper_.push_back("ITEM " + item_description(at));
      return true;
    }
    case ext_command(52): case 31: case 93: case 114:
      if (doc_ != Doc::kFiscal) return refuse(a), true;
      return true;
    case 32:
      if (doc_ != Doc::kFiscal || totalled_) return refuse(a), true;
      totalled_ = true;
      paper_.push_back("SUBTOTAL " + p);
      return true;
    case 72: {
      if (doc_ != Doc::kFiscal && doc_ != Doc::kNonFiscal) return refuse(a), true;
      if (!totalled_) return refuse(a, 23), true;
      const int form = std::atoi(p.substr(0, 2).c_str());
      const std::string amount = p.substr(2, 14);
      const std::string name = form >= 1 && form <= 4 ? kForms[form - 1] : "Forma " + std::to_string(form);
      paper_.push_back("PAGAMENTO " + name + " " + amount);
      payments_.push_back({coo_, name, amount, false});
      return true;
    }
    case 34:
      if (doc_ != Doc::kFiscal && doc_ != Doc::kNonFiscal) return refuse(a), true;
      print_text(p);
      paper_.push_back("FIM COO " + std::to_string(coo_));
      doc_ = Doc::kNone;
      return true;
    case 14:
      if (doc_ == Doc::kFiscal || doc_ == Doc::kNone) {
        paper_.push_back("CANCELAMENTO COO " + std::to_string(coo_));
        doc_ = Doc::kNone;
        return true;
      }
      return refuse(a), true;
    case 77:
      if (old || doc_ != Doc::kNone) return refuse(a), true;
      doc_ = Doc::kNonFiscal;
      totalled_ = false;
      ++coo_;
      paper_.push_back("NAO FISCAL COO " + std::to_string(coo_));
      return true;
    case 78:
      if (doc_ != Doc::kNonFiscal || totalled_) return refuse(a), true;
      paper_.push_back("REGISTRO " + p.substr(0, 2) + " " + p.substr(2));
      return true;
    case 79:
      if (doc_ != Doc::kNonFiscal || totalled_) return refuse(a), true;
      totalled_ = true;
      return true;
    case 81:
      if (doc_ != Doc::kNonFiscal) return refuse(a), true;
      paper_.push_back("NAO FISCAL CANCELADO");
      doc_ = Doc::kNone;
      return true;
    case 25:
      if (doc_ != Doc::kNone) return refuse(a), true;
      ++coo_;
      paper_.push_back("NAO FISCAL " + p.substr(0, 2) + " " + p.substr(2, 14) + " " + trim(p.substr(16, 16)));
      return true;
    case 66: {
      if (doc_ != Doc::kNone || p.size() < 36) return refuse(a), true;
      const std::string form = trim(p.substr(0, 16));
      const std::string amount = p.substr(16, 14);
      const int coo = std::atoi(p.substr(30, 6).c_str());
      for (auto& x : payments_) {
        if (!x.linked && x.coo == coo && x.form == form && x.amount == amount) {
          x.linked = true;
          doc_ = Doc::kLinked;
          ++coo_;
          paper_.push_back("COMPROVANTE VINCULADO COO " + std::to_string(coo) + " " + form + " " + amount);
          return true;
        }
      }
      return refuse(a), true;
    }
    case 67:
      if (doc_ != Doc::kLinked) return refuse(a), true;
      print_text(p);
      return true;
    case 20:
      if (doc_ != Doc::kNone && doc_ != Doc::kReport) return refuse(a), true;
      if (doc_ == Doc::kNone) paper_.push_back("RELATORIO GERENCIAL");
      doc_ = Doc::kReport;
      print_text(p);
      return true;
    case 83:
      if (old || doc_ != Doc::kNone) return refuse(a), true;
      doc_ = Doc::kReport;
      paper_.push_back("RELATORIO GERENCIAL " + p);
      return true;
    case 21:
      if (doc_ != Doc::kLinked && doc_ != Doc::kReport) return refuse(a), true;
      if (!line_.empty()) paper_.push_back(line_), line_.clear();
      paper_.push_back("FIM RELATORIO");
      doc_ = Doc::kNone;
      return true;
    case 91: case 92:
      if (old || doc_ != Doc::kNone) return refuse(a), true;
      paper_.push_back(command == 91 ? "SEGUNDA VIA" : "REIMPRESSAO");
      return true;
    case 30:
      a.data = bcd3(coo_);
      return true;
    case 71: {
      // A new form of 16 characters; a full table is refused.
      if (p.size() < 16 || forms().size() >= (old ? 50u : 20u)) {
        refuse(a);
        a.data.assign(2, '\0');  // a refusal still sends its zero data first
        return true;
      }
      forms().push_back(p.substr(0, 16));
      a.data = bcd3(static_cast<int>(forms().size())).substr(1);
      return true;
    }
    case 35: {
      if (p.empty()) return false;
      const int n = static_cast<unsigned char>(p[0]);
      if (n == 17) {
        a.data = std::string(1, static_cast<char>((doc_ == Doc::kFiscal ? 1 : 0) | (totalled_ ? 2 : 0)));
        return true;
      }
      if (n == 27) {
        a.data = std::string("\x16\x12\x26", 3);
        return true;
      }
      if (n == 49 && !old) {
        a.data.assign(620, '\0');
        for (std::size_t i = 0; i < forms().size(); ++i) a.data.replace(16 * i, forms()[i].size(), forms()[i]);
        return true;
      }
      if (n == 32 && old) {
        a.data.assign(1925, '\0');
        for (std::size_t i = 0; i < forms().size(); ++i) a.data.replace(1 + 16 * i, forms()[i].size(), forms()[i]);
        return true;
      }
      if (n == 20) {
        a.data = "\xAA";
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace vorn::sim::bematech
