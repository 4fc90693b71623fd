// The printer's own transcription of its frames and personalities: how a
// frame and a reply are laid out and checked, and where each firmware keeps
// its blocks in memory.
#include <string>

#include "model.hpp"

namespace vorn::sim::velmora {

namespace {

// Oldest first. The state block moved at 1.50, 3.00 and 4.00; the brand
// and model at 1.50, 3.00, 3.50 and 4.00; the counters lived in memory
// before 1.50; 4.00 added a 4-byte block at 1172.
const Personality kPersonalities[] = {
    {"1.20", 0x0120, 220, 0, true, false},      {"1.40", 0x0140, 220, 0, true, false},
    {"1.50", 0x0150, 952, 2049, false, false},  {"1.60", 0x0160, 952, 2049, false, false},
    {"1.61", 0x0161, 952, 2049, false, false},  {"1.70", 0x0170, 952, 2049, false, false},
    {"2.00", 0x0200, 952, 2049, false, false},  {"3.00", 0x0300, 1172, 2236, false, false},
    {"3.50", 0x0350, 1172, 2336, false, false}, {"4.00", 0x0400, 1176, 2388, false, true},
    {"4.10", 0x0410, 1176, 2388, false, true},
};

}  // namespace

const Personality* personality(std::string_view firmware) {
  for (const auto& p : kPersonalities) {
    if (firmware == p.firmware) return &p;
  }
  return nullptr;
}

std::vector<std::string> firmwares() {
  std::vector<std::string> out;
  for (const auto& p : kPersonalities) out.emplace_back(p.firmware);
  return out;
}

unsigned char xor_of(std::string_view bytes, std::size_t from, std::size_t to) {
  unsigned char x = 0;
  for (std::size_t i = from; i < to && i < bytes.size(); ++i)
    x ^= static_cast<unsigned char>(bytes[i]);
  return x;
}

std::string host_frame(int command, std::string_view data, int sequence, int id) {
  std::string f;
  f.push_back(static_cast<char>(kEsc));
  f.push_back(static_cast<char>(id));
  f.push_back(static_cast<char>(sequence));
  f.push_back('\0');
  f.push_back(static_cast<char>(command));
  f.push_back(static_cast<char>('0' + data.size()));
  f.append(data);
  f.push_back(static_cast<char>(xor_of(f, 2, f.size())));
  return f;
}

std::string reply_frame(int status, int sequence, std::string_view data) {
  std::string r;
  r.push_back(static_cast<char>(kEsc));
  r.push_back(static_cast<char>(status));
  r.push_back(static_cast<char>(sequence));
  r.push_back('\0');
  r.push_back(static_cast<char>('0' + data.size()));
  r.append(data);
  r.push_back(static_cast<char>(xor_of(r, 1, r.size())));
  return r;
}

bool parse_frame(std::string_view raw, Frame& f) {
  f.raw = std::string(raw);
  if (raw.size() < 7 || static_cast<unsigned char>(raw[0]) != kEsc) return false;
  const int n = static_cast<unsigned char>(raw[5]) - '0';
  if (n < 0 || n > kMaxData || raw.size() != static_cast<std::size_t>(n) + 7) return false;
  f.id = static_cast<unsigned char>(raw[1]);
  f.sequence = static_cast<unsigned char>(raw[2]);
  f.command = static_cast<unsigned char>(raw[4]);
  f.data = std::string(raw.substr(6, static_cast<std::size_t>(n)));
  f.good = xor_of(raw, 2, raw.size() - 1) == static_cast<unsigned char>(raw.back());
  return true;
}

}  // namespace vorn::sim::velmora
