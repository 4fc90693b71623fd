// vornplat-probe OUT [ARG...]: writes every argument it received (argv[0]
// included) to OUT, each ended by a NUL, then the descriptors it has open.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string out;
  for (int i = 0; i < argc; ++i) {
    out += argv[i];
    out += '\0';
  }
  out += "fds:";
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      out += ' ';
      out += e->d_name;
    }
    closedir(d);
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 3;
  std::fwrite(out.data(), 1, out.size(), f);
  return std::fclose(f) == 0 ? 0 : 4;
}
