// The slip station: authentication, endorsement, cheques and the CMC-7
// reader, with an operator who inserts and takes documents after a number
// of status polls.
#include "model.hpp"

namespace vorn::sim::epson {

namespace {

constexpr int kBadParameter = 0x0201;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// With slip_insert_polls at zero the document counts as inserted at once; otherwise slip_poll
// counts down the wait. Only a cheque goes on to the handling state.
void await(Model& m, bool cheque) {
  m.slip_cheque = cheque;
  m.slip_polls = 0;
  if (m.slip_insert_polls == 0) {
    m.slip_handling = cheque;
  } else {
    m.slip_awaiting = true;
  }
}

// An empty text adds no line.
void slip_line(const Model& m, std::vector<std::string>& roll, const std::string& text) {
  const std::size_t cols = m.columns > 0 ? static_cast<std::size_t>(m.columns) : 48;
  for (std::size_t at = 0; at < text.size(); at += cols) roll.push_back(text.substr(at, cols));
}

}  // namespace

uint16_t slip_poll(Model& m) {
  // The bits are taken before the state moves on, so the poll that completes a step still reports
  // the old state. With slip_insert_polls at 2, two polls show 0x0080 and the third does not.
  const uint16_t bits =
      static_cast<uint16_t>((m.slip_awaiting ? 0x0080 : 0) | (m.slip_handling ? 0x0200 : 0) |
                            (m.slip_ejecting > 0 ? 0x0100 : 0));
  if (m.slip_ejecting > 0) --m.slip_ejecting;
  if (m.slip_awaiting) {
    // A negative slip_insert_polls never completes the wait; an eject command still ends it.
    if (m.slip_insert_polls >= 0 && ++m.slip_polls >= m.slip_insert_polls) {
      m.slip_awaiting = false;
      m.slip_polls = 0;
      m.slip_handling = m.slip_cheque;
    }
  } else if (m.slip_handling) {
    // Counts afresh from the zero set at insertion. A negative slip_remove_polls keeps the
    // document in until an eject.
    if (m.slip_remove_polls >= 0 && ++m.slip_polls >= m.slip_remove_polls) {
      m.slip_handling = false;
      m.slip_polls = 0;
    }
  }
  return bits;
}

bool slip_answer(Model& m, int command, int extension, const std::vector<std::string>& p,
                 std::vector<std::string>& roll, ReadingReply& out) {
  auto param = [&](std::size_t k) { return k < p.size() ? p[k] : std::string(); };
  switch (command) {
    case 0xEE11:  // authentication: two texts, printed once the form is in
      if (!m.authentication || p.size() != 2) {
        out.code = kBadParameter;
        return true;
      }
      await(m, false);
      slip_line(m, roll, "[autenticacao] " + trimmed(param(0)) + " | " + trimmed(param(1)));
      out.printed = true;
      return true;
    case 0xEE01:  // endorsement positions
      if (p.size() != 2) {
        out.code = kBadParameter;
        return true;
      }
      await(m, false);
      return true;
    case 0xEE08:  // endorsement, the older way
      await(m, false);
      return true;
    case 0xEE02:
      slip_line(m, roll, "[endosso] " + trimmed(param(0)));
      out.printed = true;
      return true;
    case 0xEE06:
    case 0xEE12:
    case 0x0722:  // eject
      // An eject ends both states at once, so a document still awaited is given up. The 0x0100 bit
      // then shows for slip_eject_polls polls.
      m.slip_awaiting = m.slip_handling = false;
      m.slip_polls = 0;
      m.slip_ejecting = m.slip_eject_polls;
      return true;
    case 0xEE20:
    case 0xEE18:
    case 0xEE1A:
    case 0xEE10: {
      // The exact parameter count of 0xEE20, 0xEE18, 0xEE1A and 0xEE10, in the order the choice
      // below picks them.
      static constexpr std::size_t kFields[] = {2, 7, 10, 7};
      const std::size_t want = kFields[command == 0xEE20   ? 0
                                       : command == 0xEE18 ? 1
                                       : command == 0xEE1A ? 2
                                                           : 3];
      if (!m.cheque || p.size() != want) {
        out.code = kBadParameter;
        return true;
      }
      // The other three commands end with the checks above. Parameter 6 exists here because the
      // count was checked to be 7.
      if (command == 0xEE10) {
        await(m, true);
        slip_line(
            m, roll,
            "[cheque] " + param(1) + " " + trimmed(param(2)) + " " + param(3) + " " + param(6));
        out.printed = true;
      }
      (void)extension;
      return true;
    }
    case 0x0721:  // the CMC-7 reading
      if (!m.cmc7) out.code = kBadParameter;
      return true;
    case 0x0724:
      if (!m.cmc7) {
        out.code = kBadParameter;
        return true;
      }
      // The status goes out as one raw byte, ahead of the line.
      out.data = {std::string(1, static_cast<char>(m.cmc7_status)), m.cmc7_line};
      return true;
    default:
      return false;
  }
}

}  // namespace vorn::sim::epson
