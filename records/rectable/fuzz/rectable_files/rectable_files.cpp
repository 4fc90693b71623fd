// A record table opened on an arbitrary file, through the direct-access
// cache or a stream slot, under an arbitrary RECTABLE.CFG. Input: the record
// size (two bytes), the context flags, the table kind, the record to write,
// RECTABLE.CFG up to a NUL, then the table file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/rectable.h"

namespace {

constexpr char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The table's file name under each naming flag (size in base 36 or not).
std::vector<std::string> names(int table, int size) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", table);
  std::string two{kDigits36[(size / 36) % 36], kDigits36[size % 36]};
  std::string three{kDigits36[(size / 1296) % 36], kDigits36[(size / 36) % 36],
                    kDigits36[size % 36]};
  const std::string base = std::string("TBA") + number;
  return {base + ".1VN", base + two + ".1VN", base + three + ".1VN"};
}

void VR_STDCALL heard(void*, int, const char* text) {
  if (std::strlen(text) > 4096) std::abort();
}

bool all_zero(const std::vector<uint8_t>& v) {
  for (uint8_t b : v)
    if (b) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool in_scratch = chdir(vorn::fuzz::scratch_dir().c_str()) == 0;
  if (!in_scratch) std::abort();
  vorn::fuzz::Input in(data, size);
  const int lo = in.byte();
  const int rec = std::max(1, (lo | (in.byte() << 8)) % 1025);
  const uint8_t flags = in.byte() & 0x7E;
  const int table = (in.byte() & 1) ? 250 : 7;
  const int target = in.byte();
  const std::string cfg = in.until('\0');
  const uint8_t* file = in.data();
  const std::size_t file_size = in.size();

  if (cfg.empty()) {
    ::unlink("RECTABLE.CFG");
  } else {
    vorn::fuzz::write_file("RECTABLE.CFG", reinterpret_cast<const uint8_t*>(cfg.data()),
                           cfg.size());
  }
  for (const std::string& n : names(table, rec)) vorn::fuzz::write_file(n, file, file_size);
  for (const std::string& n : names(table + 1, rec)) ::unlink(n.c_str());

  RECTABLE_CTX ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.flags = flags;
  std::memcpy(ctx.prefixo, "TBA", 4);
  std::memcpy(ctx.sufixo, ".1VN", 5);
  ctx.notifica = heard;

  // Whole records read back as they are in the file; past the end, zeros.
  const int whole = static_cast<int>(file_size / rec);
  std::vector<uint8_t> buf(rec);
  for (int i = 0; i <= whole + 1 && i < 300; ++i) {
    const int r = RECTABLE_c_le(&ctx, table, i, buf.data(), rec);
    if (i < whole) {
      if (r != RECTABLE_OK ||
          std::memcmp(buf.data(), file + static_cast<std::size_t>(i) * rec, rec) != 0)
        std::abort();
    } else if (static_cast<std::size_t>(i) * rec >= file_size) {
      if (r != RECTABLE_ALEM_DO_FIM || !all_zero(buf)) std::abort();
    }
  }

  // A written record reads back, also one beyond the end.
  std::vector<uint8_t> mine(rec);
  for (int i = 0; i < rec; ++i) mine[i] = static_cast<uint8_t>(i * 7 + target);
  for (int where : {target, whole + 3}) {
    if (RECTABLE_c_grava(&ctx, table, where, mine.data(), rec) != RECTABLE_OK) continue;
    if (RECTABLE_c_le(&ctx, table, where, buf.data(), rec) != RECTABLE_OK || buf != mine)
      std::abort();
  }
  std::vector<uint8_t> other(rec);
  RECTABLE_c_copia(&ctx, table, table + 1, 3, buf.data(), rec);
  RECTABLE_c_swap(&ctx, table, table + 1, 2, buf.data(), other.data(), rec);
  RECTABLE_c_fecha(&ctx, table, rec);
  RECTABLE_c_le(&ctx, table, 0, buf.data(), rec);
  RECTABLE_c_zera(&ctx, table + 1, rec);
  RECTABLE_c_encerra(&ctx);
  return 0;
}
