// Support program of the sysops tests: writes its argument vector to
// ARGDUMP.TXT in the working folder, one "<length> <bytes>" line per
// entry after a first line with the count.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  std::FILE* f = std::fopen("ARGDUMP.TXT", "wb");
  if (!f) return 99;
  std::fprintf(f, "%d\n", argc);
  for (int k = 0; k < argc; ++k) std::fprintf(f, "%zu %s\n", std::strlen(argv[k]), argv[k]);
  std::fclose(f);
  return 0;
}
