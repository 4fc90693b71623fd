// Runs the circular buffer in a process of its own, for strace:
//   ring_probe <file> <options> <entries>
// installs an appending log with the given options, captures <entries> entries
// and a dump between two marker calls (access of "RING-CAPTURE-BEGIN" and
// "RING-CAPTURE-END"), flushes, captures as many again and flushes again.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "vorn/logcore.h"

namespace {
LOGCORE_LOG g_log;  // static, so that its state stays reachable at exit
std::string g_file;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  g_file = argv[1];
  g_log.nome = "LGRING";
  g_log.arquivo = g_file.c_str();
  g_log.modo_prefixo = 66;
  g_log.opcoes = static_cast<uint8_t>(LOGCORE_OPC_APPEND | std::atoi(argv[2]));
  const int entries = std::atoi(argv[3]);
  LOGCORE_instala(&g_log, 0);
  LOGCORE_bufcirc_ativa(&g_log, 100);
  (void)::access("RING-CAPTURE-BEGIN", F_OK);
  for (int k = 0; k < entries; ++k) _LOGCORE_printf(&g_log, "held %d", k);
  LOGCORE_dump(&g_log, "dump", "", "0123456789012345678901234567890123456789", 40);
  (void)::access("RING-CAPTURE-END", F_OK);
  LOGCORE_bufcirc_flush(&g_log);
  for (int k = 0; k < entries; ++k) _LOGCORE_printf(&g_log, "again %d", k);
  LOGCORE_bufcirc_flush(&g_log);
  return 0;
}
