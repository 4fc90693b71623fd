// Child process of the persistent-block tests. Commands, in order:
//   fsize N          RLIMIT_FSIZE = N bytes, SIGXFSZ ignored
//   cap N            the capped allocator's slot maximum
//   fault OP N E     the N-th file operation OP (open, write, sync, rename,
//                    close) fails with errno E
//   w ID SIZE FLAGS B  write a block filled with byte B; exit code = result
//   a ID SIZE        point at an on-demand block (exit 0 when it has data)
//   loop ID SIZE     read the block, then write it forever with every byte
//                    set to the next generation (first byte + 1); makes
//                    "loop.started" after the first write
// Notification codes are appended to "notes.txt", one a line, at the end.
#include <csignal>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/memcap.h"
#include "vorn/persistmem.h"
#include "vorn/plat/testing.hpp"

namespace {

std::vector<int> g_notes;

void VR_STDCALL note(void*, int code) { g_notes.push_back(code); }

// Written at the end, with the file-size limit lifted again.
void write_notes() {
  rlimit rl{};
  ::getrlimit(RLIMIT_FSIZE, &rl);
  rl.rlim_cur = rl.rlim_max;
  ::setrlimit(RLIMIT_FSIZE, &rl);
  if (g_notes.empty()) return;
  if (std::FILE* f = std::fopen("notes.txt", "a")) {
    for (int n : g_notes) std::fprintf(f, "%d\n", n);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  *PERSISTMEM_aponta_pf_notifica() = note;
  std::vector<std::string> a(argv + 1, argv + argc);
  auto num = [&](std::size_t i) { return std::strtol(a.at(i).c_str(), nullptr, 0); };
  int last = 0;
  for (std::size_t i = 0; i < a.size();) {
    if (a[i] == "fsize") {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit rl{};
      ::getrlimit(RLIMIT_FSIZE, &rl);
      rl.rlim_cur = static_cast<rlim_t>(num(i + 1));
      ::setrlimit(RLIMIT_FSIZE, &rl);
      i += 2;
    } else if (a[i] == "cap") {
      *MEMCAP_aponta_maximo() = static_cast<int32_t>(num(i + 1));
      i += 2;
    } else if (a[i] == "fault") {
      using vorn::plat::testing::FileOp;
      const std::string op = a.at(i + 1);
      const FileOp kind = op == "open"     ? FileOp::kOpen
                          : op == "write"  ? FileOp::kWrite
                          : op == "sync"   ? FileOp::kSync
                          : op == "rename" ? FileOp::kRename
                                           : FileOp::kClose;
      vorn::plat::testing::fail_file_op(kind, static_cast<int>(num(i + 2)),
                                        static_cast<int>(num(i + 3)));
      i += 4;
    } else if (a[i] == "w") {
      std::vector<unsigned char> data(static_cast<std::size_t>(num(i + 2)),
                                      static_cast<unsigned char>(num(i + 4)));
      PERSISTMEM_BLOCO b{data.data(), static_cast<uint16_t>(num(i + 2)),
                         static_cast<uint8_t>(num(i + 1)), static_cast<uint8_t>(num(i + 3))};
      last = PERSISTMEM_grava(&b);
      i += 5;
    } else if (a[i] == "a") {
      PERSISTMEM_BLOCO b{nullptr, static_cast<uint16_t>(num(i + 2)),
                         static_cast<uint8_t>(num(i + 1)), PERSISTMEM_SOB_DEMANDA};
      last = PERSISTMEM_aponta(&b) ? 0 : 1;
      MEMCAP_libera(&b.dados);
      i += 3;
    } else if (a[i] == "loop") {
      std::vector<unsigned char> data(static_cast<std::size_t>(num(i + 2)));
      PERSISTMEM_BLOCO b{data.data(), static_cast<uint16_t>(num(i + 2)),
                         static_cast<uint8_t>(num(i + 1)), PERSISTMEM_SOMA};
      PERSISTMEM_le(&b);
      for (unsigned char gen = static_cast<unsigned char>(data[0] + 1);; ++gen) {
        std::memset(data.data(), gen, data.size());
        if (PERSISTMEM_grava(&b) != 0) return 3;
        // Tells the killer that writing is under way.
        if (std::FILE* f = std::fopen("loop.started", "wx")) std::fclose(f);
      }
    } else {
      std::fprintf(stderr, "unknown command %s\n", a[i].c_str());
      return 99;
    }
  }
  write_notes();
  return last;
}
