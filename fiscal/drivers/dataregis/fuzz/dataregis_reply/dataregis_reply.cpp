// The driver's receive machine fed an arbitrary answer. The first byte picks
// the mode (normal, capture into a temporary folder, reading to a counting
// callback) and the command whose reply room is set up; the rest goes to the
// machine one byte at a time, as the port loop would hand it over, and a
// machine that leaves maps its status or copies its reply. Invariants:
// nothing is stored past the reply buffer, the reply copy stays inside its
// area, and every result is one the driver gives.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver.hpp"
#include "vorn/fuzz.hpp"

namespace {

constexpr int kCommands[] = {'R', 'l', 'P', 'd', 'o', 'g', 'G', 'i', 'A'};
int g_chars = 0;
int count_char(int) { return ++g_chars > 100000 ? 1 : 0; }
int count_line(const char*) { return 0; }

void require(bool holds) {
  if (!holds) std::abort();
}

bool known(int r) {
  switch (r) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case 10:
    case 11:
    case 12:
    case 14:
    case 15:
    case 16:
    case 18:
    case 19:
    case 20:
    case 29:
    case 36:
    case 41:
    case 44:
    case 45:
    case 46:
    case 1177:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) std::abort();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  fpdrg::Link& l = fpdrg::link();
  const int mode = data[0] % 3;
  const int command = kCommands[(data[0] / 3) % (sizeof kCommands / sizeof kCommands[0])];
  int reply = 7 + fpdrg::extra_reply_size(command) + (mode == 1 ? fpdrg::kCaptureExtra : 0);
  if (!fpdrg::ensure_buffers(55, 51, static_cast<uint32_t>(reply < 57 ? 57 : reply))) return 0;
  l.options = mode == 1 ? 1 : 0;
  l.capture_file = mode == 1 ? fpdrg::kCaptureFile : nullptr;
  l.reading = mode == 2;
  l.on_char = mode == 2 ? count_char : nullptr;
  l.on_progress = mode == 2 ? count_line : nullptr;
  g_chars = 0;
  if (mode == 1) unlink(fpdrg::kCaptureFile);

  fpdrg::Machine m;
  fpdrg::begin_reception(m);
  int result = -100;
  for (size_t i = 1; i < size; ++i) {
    const int r = fpdrg::step(m, data[i]);
    require(l.reply_count >= 0 && l.reply_count < static_cast<int>(l.reply_capacity));
    require(m.write_pos >= 0 && m.write_pos < static_cast<int>(l.reply_capacity));
    if (r == fpdrg::kNext || r == fpdrg::kSendStatus) continue;
    result = r == fpdrg::kLastBlock ? fpdrg::finish_reply(m) : r;
    break;
  }
  if (result != -100) require(known(result));
  require(l.returned_length >= 0 && l.returned_length < fpdrg::kReturnedArea);
  l.reading = false;
  l.on_char = nullptr;
  l.on_progress = nullptr;
  l.options = 0;
  return 0;
}
