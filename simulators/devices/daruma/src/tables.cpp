// The simulator's own tables: the header byte of each command code, the
// argument grammar of the commands it knows, and its canned registers.
#include <map>

#include "tables.hpp"
#include "vorn/plat/boundary.hpp"

namespace vorn::sim::daruma {

const std::vector<CommandRow>& command_table() {
  // Arguments: a fixed length, or -1 (by prefix for 'R' 201, else up to the
  // first byte that closes the XOR).
  static const std::vector<CommandRow> rows = {
      {kGs, 6, 0, 0},       // status
      {kGs, 5, 0, 0},       // the short status
      {kFs, 'F', 235, 1},   // X reading; "1" sends its lines after the reply
      {kFs, 'C', 200, 1},   // cut / feed
      {kFs, 'R', 200, 3},   // register read: three digits
      {kFs, 'R', 201, -1},  // fiscal-memory and detail-tape data, by prefix
      {kFs, 'N', 0, -1},
      {kEsc, 'p', 0, 3},  // drawer
      {kEsc, 0, 24, 0},   // ESC CAN
      // The fiscal receipt.
      {kFs, 'F', 200, -1, 3},  // opening: the three consumer fields, each ended by 0xFF
      {kFs, 'F', 201, -1, 1},  // item: 48 fixed characters, the description, 0xFF
      {kFs, 'F', 207, -1, 1},  // item with the multiplication letter (49 fixed)
      {kFs, 'F', 202, 15},     // item discount or surcharge: item 3, kind, value 11
      {kFs, 'F', 203, 3},      // item cancelled while taking items
      {kFs, 'F', 221, 3},      // item cancelled in payment
      {kFs, 'F', 206, 13},     // subtotal discount or surcharge: kind, value 12
      {kFs, 'F', 223, 13},     // the same in payment
      {kFs, 'F', 209, -1, 1},  // first payment: form 2, value 12, texts, 0xFF
      {kFs, 'F', 225, -1, 1},  // later payments
      {kFs, 'F', 210, -1, 1},  // closing: "0", the message lines, 0xFF
      {kFs, 'F', 211, 0},      // the receipt (open, or the last one) cancelled
      {kFs, 'C', 214, 84},     // the application's text
      {kEsc, 'Y', 0, -1, 1},   // authentication text, 0xFF
      // Reports and their lines, the non-fiscal receipt's closing.
      {kFs, 'F', 230, 2},      // management report opened: its index
      {kFs, 'F', 231, -1, 1},  // report lines: DC4 or SO, the text, LF each; 0xFF
      {kFs, 'F', 213, -1, 1},  // the same in a linked document
      {kFs, 'F', 232, 0},      // report closed
      {kFs, 'F', 226, -1, 1},  // non-fiscal receipt closed: its message lines, 0xFF
      {kFs, 'F', 229, -1, 1},  // the same, second form
      // The non-fiscal receipt and the linked documents.
      {kFs, 'F', 219, -1, 3},  // non-fiscal receipt opened: the consumer block
      {kFs, 'F', 220, 25},     // totalizer 3-20: number 2, value 11, '1', eleven '0'
      {kFs, 'F', 227, -1, 1},  // totalizer 1: value 11, 0xFF
      {kFs, 'F', 236, -1, 1},  // totalizer 2
      {kFs, 'F', 212, -1, 3},  // linked document: form 2, count 2, COO 6, value 12, consumer block
      {kFs, 'F', 214, 0},      // linked document closed
      {kFs, 'F', 216, 0},      // its second copy
      {kFs, 'F', 217, 0},      // its reprint
      {kFs, 'F', 234, 12},     // Z reduction: the clock to set, DDMMYYhhmmss
  };
  return rows;
}

unsigned char header_of(int code) {
  switch (code) {
    case 6:
    case 5:
      return kGs;
    case 'F':
    case 'C':
    case 'N':
    case 'R':
      return kFs;
    case 'b':
    case 'c':
    case 'd':
    case 'f':
    case 'p':
    case 'r':
    case 't':
    case 'V':
    case 'Y':
    case 0:
      return kEsc;
    default:
      return 0;
  }
}

int prefix_args(std::string_view args) {
  if (args.size() < 4) return 0;  // not known yet
  if (args.substr(0, 4) == "0071" || args.substr(0, 4) == "0072") return 16;
  if (args.substr(0, 3) == "001") return 7;
  // Tables 017-020 record by record: the table and the record number.
  if (args.substr(0, 3) >= "017" && args.substr(0, 3) <= "020") return 5;
  return -1;
}

int refusal_code(Refusal r) {
  // The printer's own numbers for each meaning.
  switch (r) {
    case Refusal::kState:
      return 17;
    case Refusal::kField:
      return 21;
    case Refusal::kValue:
      return 22;
    case Refusal::kItem:
      return 26;
    case Refusal::kNotProgrammed:
      return 103;
    case Refusal::kNotLinkable:
      return 80;
  }
  return 21;
}

std::string hex_of(std::string_view bytes) {
  static const char* const digits = "0123456789ABCDEF";
  std::string t;
  for (unsigned char c : bytes) {
    t.push_back(digits[c >> 4]);
    t.push_back(digits[c & 15]);
  }
  return t;
}

bool bytes_of_hex(std::string_view hex, std::string& out) {
  if (hex.size() % 2) return false;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int32_t b = 0;
    if (!plat::parse_i32(std::string(hex.substr(i, 2)).c_str(), 0, 255, &b, 16)) return false;
    bytes.push_back(static_cast<char>(b));
  }
  out = std::move(bytes);
  return true;
}

std::string table_record(const std::map<int, std::string>& regs, int table, int record) {
  auto reg = [&](int n, std::size_t at, std::size_t len) {
    const auto it = regs.find(n);
    std::string s = it == regs.end() || it->second.size() <= at ? "" : it->second.substr(at, len);
    s.resize(len, ' ');
    return s;
  };
  // The movement date DDMMYYYY as DDMMYY.
  const std::string date = reg(70, 0, 4) + reg(70, 6, 2);
  // CRZ: register 020 characters 3-6, as six digits.
  const std::string crz = "00" + reg(20, 3, 4);
  static const int records[4] = {15, 15, 50, 11};
  static const int widths[4] = {12, 18, 22, 20};
  if (table < 17 || table > 20 || record < 1 || record > records[table - 17]) return {};
  const std::size_t width = static_cast<std::size_t>(widths[table - 17]);
  // One record each, the rest blank (a blank key ends the table): 017 the
  // firmware and its date, 018 the basic software, its date and the CRZ it
  // came in, 019 the owner's registration (091), the date and the CRZ, 020
  // the fiscal memory's serial number (078).
  std::string r;
  if (record == 1) {
    switch (table) {
      case 17:
        r = reg(83, 0, 6) + date;
        break;
      case 18:
        r = reg(83, 0, 6) + date + crz;
        break;
      case 19:
        r = reg(91, 0, 10) + date + crz;
        break;
      default:
        r = reg(78, 0, 20);
        break;
    }
  }
  r.resize(width, ' ');
  return r;
}

const std::vector<std::string>& model_names() {
  static const std::vector<std::string> names = {"FS600",  "FS2100T", "FS700 H", "FS700 M",
                                                 "MACH 1", "MACH 2",  "MACH 3"};
  return names;
}

std::map<int, std::string> default_registers() {
  auto zeros = [](int n) { return std::string(static_cast<std::size_t>(n), '0'); };
  return {
      {1, zeros(18)},
      {2, zeros(18)},
      {3, zeros(28 * 13)},
      {4, zeros(39)},
      {5, zeros(39)},
      // Totals of the payment forms (20 of 13), the change, the withdrawals
      // and the non-fiscal totalisers (20 of 13).
      {6, zeros(20 * 13)},
      {7, zeros(13)},
      {8, zeros(13)},
      {9, zeros(20 * 13)},
      {20, zeros(11)},
      {21, zeros(66)},
      {22, zeros(24)},
      // The fiscal memory's state: bit 7 of the first byte set when full.
      {25, "0"},
      {26, "000001"},
      {45, zeros(4)},
      {47, zeros(12)},
      {48, zeros(12)},
      {49, zeros(12)},
      {56, "0"},
      {57, "0"},
      {70, "01012026"},
      {78, std::string(20, ' ')},
      {80, std::string(20, ' ')},
      {81, "FS600               "},
      {83, "010500"},
      {85, zeros(14)},
      {87, std::string(40, ' ')},
      {89, std::string(69, ' ')},
      {90, std::string(20, ' ')},
      {91, std::string(20, ' ')},
      {92, std::string(20, ' ')},
      // The second date's 14 characters, then the user count at 18-20.
      {93, zeros(21)},
      {94, "00"},
      {103, zeros(5)},
      {107, "001"},
      {108, "0"},
      {109, "0"},
      {113, "0"},
      {125, zeros(16 * 5)},
      {126, std::string(20 * 15, ' ')},
      {127, std::string(20 * 15, ' ')},
      {133, "00"},
      {140, zeros(990)},
  };
}

}  // namespace vorn::sim::daruma
