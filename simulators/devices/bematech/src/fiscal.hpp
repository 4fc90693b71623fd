// The simulator's fiscal model: which document is open, the receipt's
// totalling and payments, the COO, and the paper roll of what was printed.
#pragma once
#include <string>
#include <vector>

#include "vorn/sim/bematech.hpp"

namespace vorn::sim::bematech {

class FiscalModel {
 public:
  // Answers a command the model knows; false leaves it to the tables.
  bool handle(int command, const std::string& params, int model, Answer& a);
  const std::vector<std::string>& paper() const { return paper_; }
  std::string document() const;
  void reset();

 private:
  enum class Doc { kNone, kFiscal, kNonFiscal, kLinked, kReport };
  struct Paid {
    int coo;
    std::string form;
    std::string amount;
    bool linked;
  };
  void print_text(const std::string& text);
  static void refuse(Answer& a, uint16_t ext = 0);

  Doc doc_ = Doc::kNone;
  bool totalled_ = false;
  int coo_ = 100;
  std::vector<Paid> payments_;
  std::vector<std::string> paper_;
  std::string line_;
  // Payment-form names as programmed (command 71 adds one); made on first use.
  std::vector<std::string> forms_;
  bool forms_ready_ = false;
  std::vector<std::string>& forms();
};

}  // namespace vorn::sim::bematech
