// Runs one logcore scenario in a process of its own:
//   base                               base folder and folders -> probe.out
//   write <file> <limit> <text>        one entry into a fixed-size log
//   commit <file> <options> <n> <d>    install, n entries, d dumps
//   clock-never <file>                 an entry while the C clock never reads
//   nobody <file> <text>               an entry as the unprivileged user
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "clock_seam.hpp"
#include "vorn/logcore.h"

namespace {

// Static, so that the states they hold stay reachable at exit.
LOGCORE_LOG g_log;
LOGCORE_LOG g_dated;
LOGCORE_LOG g_free_folder;
std::string g_file;

LOGCORE_LOG& plain(const char* file, uint8_t mode, uint8_t options, int32_t limit) {
  g_file = file;
  g_log = LOGCORE_LOG{};
  g_log.nome = "LGPROBE";
  g_log.arquivo = g_file.c_str();
  g_log.modo_prefixo = mode;
  g_log.opcoes = options;
  g_log.limite = limit;
  g_log.preenchimento = 26;
  return g_log;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string cmd = argv[1];
  if (cmd == "base") {
    g_dated.nome = "LGB";
    g_dated.arquivo = "PASTA";
    g_dated.opcoes = LOGCORE_OPC_DATADO;
    g_free_folder = g_dated;
    g_free_folder.opcoes |= LOGCORE_OPC_PASTA_LIVRE;
    char a[256], b[256];
    std::FILE* out = std::fopen("probe.out", "wb");
    if (!out) return 3;
    std::fprintf(out, "%s|%s|%s", LOGCORE_path_base(), LOGCORE_monta_path(&g_dated, a),
                 LOGCORE_monta_path(&g_free_folder, b));
    std::fclose(out);
    return 0;
  }
  if (cmd == "write" && argc == 5) {
    LOGCORE_LOG& log = plain(argv[2], 66, 0, std::atoi(argv[3]));
    _LOGCORE_printf(&log, "%s", argv[4]);
    return 0;
  }
  if (cmd == "commit" && argc == 6) {
    LOGCORE_LOG& log = plain(argv[2], 66, static_cast<uint8_t>(std::atoi(argv[3])), 0);
    LOGCORE_instala(&log, 0);
    const int entries = std::atoi(argv[4]), dumps = std::atoi(argv[5]);
    for (int k = 0; k < entries; ++k) _LOGCORE_printf(&log, "entry %d", k);
    for (int k = 0; k < dumps; ++k)
      LOGCORE_dump(&log, "dump", "", "0123456789012345678901234567890123456789", 40);
    return 0;
  }
  if (cmd == "clock-never" && argc == 3) {
    logcore_test::fail_local_time(-1);
    LOGCORE_LOG& log = plain(argv[2], 191, LOGCORE_OPC_APPEND | LOGCORE_OPC_SEM_EVENTO, 0);
    log.nivel = LOGCORE_NIVEL_RELOGIO_C;
    _LOGCORE_printf(&log, "zero");
    return 0;
  }
  if (cmd == "nobody" && argc == 4) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 4;
    LOGCORE_LOG& log = plain(argv[2], 66, LOGCORE_OPC_APPEND, 0);
    _LOGCORE_printf(&log, "%s", argv[3]);
    return 0;
  }
  return 2;
}
