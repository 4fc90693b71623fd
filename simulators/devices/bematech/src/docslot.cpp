// The simulated printer's document slot.
#include "docslot.hpp"

#include <algorithm>

namespace vorn::sim::bematech {

namespace {

constexpr int kSlotRead = ext_command(48);     // 6248
constexpr int kSlotRelease = ext_command(49);  // 6249
constexpr std::size_t kChequeMin = 120;        // a cheque's parameters fill at least this

// A code with the printer's separators ('=' '^' '/') and blanks in it.
constexpr const char* kDefaultCmc7 = "=23712345 =0180002015 ^123456789012/ ";

// Strips blanks only, at both ends; a text of nothing but blanks becomes empty.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Features of the models: cheques, authentication, the CMC-7 reader.
bool prints_cheques(int model) {
  return model == 3 || model == 4 || model == 6 || model == 7 || model == 8 || model == 9 ||
         model == 10 || model == 14;
}
// The cheque models all authenticate as well; models 1 and 2 authenticate but print no cheques.
bool authenticates(int model) { return prints_cheques(model) || model == 1 || model == 2; }
// Narrower than the cheque models: 3 and 4 print cheques but have no reader.
bool reads_cmc7(int model) { return (model >= 6 && model <= 10) || model == 14; }

// Not known to this model: ST1 0x04 with the failure bit.
void refuse(Answer& a) {
  a.data.clear();
  a.st1 = 0x04;
  a.st2 = 0x01;
}

}  // namespace

DocSlot::DocSlot() : cmc7_(kDefaultCmc7) {}

// Assigning a fresh object also drops the queued moves, the counters, the currency words, the
// printed lines and any code set by set_cmc7.
void DocSlot::reset() { *this = DocSlot(); }

void DocSlot::set_state(bool placed) {
  present_ = placed;
  placed_ = placed;
}

// Queued moves go first, or a later poll would change the state just set.
void DocSlot::set_slot(bool placed) {
  script_.clear();
  set_state(placed);
}

void DocSlot::script(SlotMove move, int polls) { script_.push_back({move, polls < 0 ? 0 : polls}); }

void DocSlot::set_cmc7(const std::string& code) {
  cmc7_ = code;
  // Pads or cuts the code to 37 characters, which keeps the answer to command 76 at 2 + 37 bytes.
  cmc7_.resize(37, ' ');
}

void DocSlot::apply(SlotMove move) { set_state(move == SlotMove::kPlace); }

void DocSlot::print(std::size_t roll_size, std::string line) {
  lines_.emplace_back(roll_size, std::move(line));
}

// Relies on lines_ being in order of position, which holds while the roll only grows. The loop
// runs one step past the last roll line to place what follows it: roll A, B with x at 1 and y at 2
// gives A, x, B, y.
std::vector<std::string> DocSlot::merge(const std::vector<std::string>& roll) const {
  std::vector<std::string> out;
  out.reserve(roll.size() + lines_.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i <= roll.size(); ++i) {
    while (next < lines_.size() && lines_[next].first <= i) out.push_back(lines_[next++].second);
    if (i < roll.size()) out.push_back(roll[i]);
  }
  while (next < lines_.size()) out.push_back(lines_[next++].second);
  return out;
}

bool DocSlot::handle(int command, const std::string& p, int model, std::size_t roll_size,
                     Answer& a) {
  switch (command) {
    case kSlotRead: {
      // A scripted move shows at the poll after its k polls, counted from
      // the poll that showed the move before it (one move a poll).
      if (!script_.empty() && script_.front().polls == 0) {
        // With 2 polls, the first two reads count down and still show the old state, and the third
        // shows the move. Only the front entry counts, so the next one starts its count
        // afterwards.
        apply(script_.front().move);
        script_.pop_front();
      } else if (!script_.empty()) {
        --script_.front().polls;
      }
      ++info_.polls;
      a.data.clear();
      // The slot bits are added to the status the caller passed in; its other bits stay.
      a.st1 = static_cast<uint8_t>(a.st1 | (present_ ? 0x02 : 0) | (placed_ ? 0x04 : 0));
      return true;
    }
    case kSlotRelease:
      // Releasing is only counted. The document stays in the slot until a scripted move or
      // set_slot takes it away.
      ++info_.releases;
      a.data.clear();
      return true;
    case 16: {
      if (!authenticates(model)) {
        refuse(a);
        return true;
      }
      ++info_.authentications;
      // The raw parameters are kept for info(), while the printed line shows a trimmed text.
      info_.authentication = p;
      std::string line = "[autenticacao";
      if (p.size() >= 2) line += " " + p.substr(0, 2);
      line += "]";
      if (p.size() > 2) line += " " + trim(p.substr(2));
      print(roll_size, line);
      a.data.clear();
      return true;
    }
    // Command 58 sets the singular word and 59 the plural. The cheque prints the trimmed words;
    // info() keeps them as sent.
    case 58:
    case 59:
      if (!prints_cheques(model)) {
        refuse(a);
        return true;
      }
      (command == 58 ? sing_ : plur_) = trim(p);
      (command == 58 ? info_.currency_singular : info_.currency_plural) = p;
      a.data.clear();
      return true;
    case 57: {
      // Shorter texts are not cheques (the old models' print test).
      if (p.size() < kChequeMin) return false;
      // The length is tested before the model, so a short text is left to the tables on every
      // model and not refused here.
      if (!prints_cheques(model)) {
        refuse(a);
        return true;
      }
      ++info_.cheques;
      info_.cheque = p;
      print(roll_size, "[cheque]");
      // The last field printed ends at byte 94, so the minimum of 120 keeps each substr below
      // within the text.
      print(roll_size, "valor " + p.substr(0, 14) + " " + sing_ + "/" + plur_);
      print(roll_size, "nome " + trim(p.substr(14, 45)));
      print(roll_size, "cidade " + trim(p.substr(59, 27)));
      print(roll_size, "data " + p.substr(86, 8));
      a.data.clear();
      return true;
    }
    case 76:
      if (!reads_cmc7(model)) {
        refuse(a);
        return true;
      }
      ++info_.readings;
      a.data = std::string(2, '\0') + cmc7_;
      return true;
    default:
      return false;
  }
}

}  // namespace vorn::sim::bematech
