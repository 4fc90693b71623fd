// The simulator's document model: the fiscal receipt from its opening to
// its closing, field by field by its own grammar, with its own money
// arithmetic (whole cents, quantities in thousandths), the registers that
// follow it (026, 056, 057, 058) and the paper roll. A state a test wrote
// into 056 without an opening has no figures: the model takes the commands
// of that state without checking items or the amount paid.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vorn/sim/daruma.hpp"

namespace vorn::sim::daruma {

class Documents {
 public:
  // The printer's code for a document command (0 done), its effects on the
  // registers and the roll; none when the frame is not a document command.
  std::optional<int> take(const Frame& f, std::map<int, std::string>& registers);

  ReceiptView receipt() const { return view_; }
  const std::vector<std::string>& roll() const { return roll_; }
  void print(std::string line) { roll_.push_back(std::move(line)); }

  // A payment taken is answered with this code for the next n payments.
  void answer_payments_with(int code, int n) {
    payment_code_ = code;
    payment_codes_ = n;
  }

  // The lines of the saved state, and one of them taken back (false when
  // it is not the model's).
  std::string state_text() const;
  bool restore_line(const std::string& key, const std::string& value);

 private:
  int open(const std::string& args, std::map<int, std::string>& regs);
  int item(const Frame& f, std::map<int, std::string>& regs);
  int item_adjust(const std::string& args, std::map<int, std::string>& regs);
  int cancel_item(const std::string& args, std::map<int, std::string>& regs, char state);
  int subtotal(const std::string& args, std::map<int, std::string>& regs, char state);
  int payment(const std::string& args, std::map<int, std::string>& regs, char state);
  int close(const std::string& args, std::map<int, std::string>& regs);
  int cancel_receipt(std::map<int, std::string>& regs);
  int open_report(const std::string& args, std::map<int, std::string>& regs);
  int print_lines(const std::string& args, std::map<int, std::string>& regs, char state);
  int close_report(std::map<int, std::string>& regs);
  int take_coo(std::map<int, std::string>& regs);
  int non_fiscal(const Frame& f, std::map<int, std::string>& regs);
  int linked(const Frame& f, std::map<int, std::string>& regs);
  // An item of this receipt, not cancelled.
  bool known(int64_t n) const {
    return n >= 1 && n <= static_cast<int64_t>(item_totals_.size()) &&
           item_totals_[static_cast<std::size_t>(n - 1)] >= 0;
  }

  ReceiptView view_;
  std::vector<int64_t> item_totals_;  // each item after its own adjustments; -1 cancelled
  std::vector<std::string> roll_;
  int report_coo_ = 0;  // the open report's COO
  // The payments it took, each "FFCCCCCCVVVVVVVVVVVV" (form, COO, value),
  // and whether a linked document used it.
  std::vector<std::pair<std::string, bool>> payments_;
  bool linked_printed_ = false;
  int payment_code_ = 0, payment_codes_ = 0;
};

}  // namespace vorn::sim::daruma
