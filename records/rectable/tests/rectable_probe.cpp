// Second process of the record-table tests, also run under strace. Runs a
// script of commands on one context and exits with the first non-zero
// result (0 when all succeeded):
//   flags F          context flags (the settings file is then not read)
//   cfg              read RECTABLE.CFG at the first access instead
//   w T N S B        write record N of table T, size S, filled with byte B
//   wb T N S B P V   the same with byte P set to V
//   dw T N S B       the same on the library's default context
//   r T N S          read record N; its first byte goes to standard output
//   fill T S A Z B   write records A to Z - 1 with byte B
//   m                a marker in a system-call trace: write(-1, "MARK", 4)
//   wait FILE        wait until FILE exists (at most 20 s)
//   touch FILE       create FILE
//   nofile           lower RLIMIT_NOFILE to the lowest free descriptor
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/rectable.h"

int main(int argc, char** argv) {
  RECTABLE_CTX ctx;
  std::memset(&ctx, 0, sizeof ctx);
  std::memcpy(ctx.prefixo, "TBA", 4);
  std::memcpy(ctx.sufixo, ".1VN", 5);
  ctx.configuracao_lida = 1;
  int first_failure = 0;
  auto note = [&](int r) {
    if (r != 0 && first_failure == 0) first_failure = r;
  };
  std::vector<std::string> a(argv + 1, argv + argc);
  auto num = [&](std::size_t i) {
    return static_cast<int>(std::strtol(a.at(i).c_str(), nullptr, 0));
  };
  for (std::size_t i = 0; i < a.size();) {
    const std::string& c = a[i];
    if (c == "flags") {
      ctx.flags = static_cast<uint8_t>(num(i + 1));
      i += 2;
    } else if (c == "cfg") {
      ctx.configuracao_lida = 0;
      i += 1;
    } else if (c == "w") {
      std::vector<unsigned char> rec(static_cast<std::size_t>(num(i + 3)),
                                     static_cast<unsigned char>(num(i + 4)));
      note(RECTABLE_c_grava(&ctx, num(i + 1), num(i + 2), rec.data(), num(i + 3)));
      i += 5;
    } else if (c == "wb") {
      std::vector<unsigned char> rec(static_cast<std::size_t>(num(i + 3)),
                                     static_cast<unsigned char>(num(i + 4)));
      rec.at(static_cast<std::size_t>(num(i + 5))) = static_cast<unsigned char>(num(i + 6));
      note(RECTABLE_c_grava(&ctx, num(i + 1), num(i + 2), rec.data(), num(i + 3)));
      i += 7;
    } else if (c == "dw") {
      std::vector<unsigned char> rec(static_cast<std::size_t>(num(i + 3)),
                                     static_cast<unsigned char>(num(i + 4)));
      note(RECTABLE_grava(num(i + 1), num(i + 2), rec.data(), num(i + 3)));
      i += 5;
    } else if (c == "r") {
      std::vector<unsigned char> rec(static_cast<std::size_t>(num(i + 3)) + 1);
      const int r = RECTABLE_c_le(&ctx, num(i + 1), num(i + 2), rec.data(), num(i + 3));
      std::printf("%d %d\n", r, rec[0]);
      note(r);
      i += 4;
    } else if (c == "fill") {
      std::vector<unsigned char> rec(static_cast<std::size_t>(num(i + 2)),
                                     static_cast<unsigned char>(num(i + 5)));
      for (int n = num(i + 3); n < num(i + 4); ++n)
        note(RECTABLE_c_grava(&ctx, num(i + 1), n, rec.data(), num(i + 2)));
      i += 6;
    } else if (c == "m") {
      if (::write(-1, "MARK", 4) < 0) {}
      i += 1;
    } else if (c == "wait") {
      for (int k = 0; k < 20000 && ::access(a.at(i + 1).c_str(), F_OK) != 0; ++k) ::usleep(1000);
      i += 2;
    } else if (c == "touch") {
      if (std::FILE* f = std::fopen(a.at(i + 1).c_str(), "w")) std::fclose(f);
      i += 2;
    } else if (c == "nofile") {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      rlimit rl{};
      ::getrlimit(RLIMIT_NOFILE, &rl);
      rl.rlim_cur = static_cast<rlim_t>(fd);
      ::setrlimit(RLIMIT_NOFILE, &rl);
      i += 1;
    } else {
      std::fprintf(stderr, "unknown command %s\n", c.c_str());
      return 99;
    }
  }
  RECTABLE_c_encerra(&ctx);
  std::fflush(stdout);
  return first_failure;
}
