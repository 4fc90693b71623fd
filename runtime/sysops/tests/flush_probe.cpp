// Support program of the sysops tests, run under strace: writes to the
// file named by argv[1] and flushes it argv[2] times; the results and the
// offsets around each flush go to argv[1] + ".report".
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/sysops.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = ::open(argv[1], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 3;
  const int count = std::atoi(argv[2]);
  std::string report;
  for (int k = 0; k < count; ++k) {
    if (::write(fd, "record\n", 7) != 7) return 4;
    const off_t before = ::lseek(fd, 0, SEEK_CUR);
    const int r = VntFlushEmHandle(fd);
    const off_t after = ::lseek(fd, 0, SEEK_CUR);
    report += std::to_string(r) + " " + std::to_string(before) + " " + std::to_string(after) + "\n";
  }
  ::close(fd);
  std::FILE* f = std::fopen((std::string(argv[1]) + ".report").c_str(), "wb");
  if (!f) return 5;
  std::fputs(report.c_str(), f);
  std::fclose(f);
  return 0;
}
