// A process that works a memory folder until it is killed: the core with
// the recording back-end, as an emulator build would run it.
//   probe provision <folder>   formats the fiscal memory and records an owner
//   probe loop <folder>        enters and leaves intervention for ever
#include <cstdio>
#include <cstring>
#include <string>

#include "fpemu/core.hpp"
#include "fpemu/fiscal.hpp"
#include "fpemu/image.hpp"
#include "fpemu/store.hpp"
#include "recorder.hpp"

namespace {

std::string g_folder;

int run(int code, const char* data = "") {
  uint8_t reply[fpemu::kReplySize];
  int length = 0;
  return fpemu::executa_comando_ecf(g_folder.c_str(), code, data, reply, &length);
}

bool write_text(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fputs(text, f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  g_folder = argv[2];
  rec::reset();
  if (mode == "provision") {
    if (!write_text(g_folder + "/VR4M_IDENT.TXT", "SERIE=00000042\nPROPRIETARIO1=PROBE\n"))
      return 3;
    if (!write_text(g_folder + "/Q91Q0003.XXX", "\n")) return 3;
    if (run('D') || run('E', "1234567A") || run('F')) return 4;
    std::remove((g_folder + "/Q91Q0003.XXX").c_str());
    return run('K') == 0 ? 0 : 5;
  }
  if (mode != "loop") return 2;
  if (run('K') != 0) return 6;
  if (!write_text(g_folder + "/loop.started", "\n")) return 3;
  for (int round = 0;; ++round) {
    fpemu::marker_create(fpemu::kInterventionMarker);
    run('K');
    // One save carries the whole generation.
    const uint8_t generation = static_cast<uint8_t>(fpemu::image_bytes()[100] + 1);
    std::memset(fpemu::image_bytes() + 101, generation, 15);
    char data[8];
    std::snprintf(data, sizeof data, "0100%02X", generation);
    if (run('_', data) != 0) return 7;
    if (round % 10 == 9 && run('L') != 0) return 8;
    fpemu::marker_delete(fpemu::kInterventionMarker);
    run('K');
    int cro = 0;
    if (fpemu::counter_read(fpemu::Counter::kCro, &cro) == 0 && cro > 5000) return 0;
  }
}
