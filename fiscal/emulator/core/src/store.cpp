/*
 * Maps memory numbers to files in one configured folder and reads, writes and marks them there.
 * Callers go through the replaceable function table `store`, which starts out with the same file
 * functions as the constant kFileStore. The folder is shared state consulted on each access, so it
 * must be set before files are used. Markers are files whose mere existence is the information;
 * they are created through `store`, but tested and deleted directly on disk.
 */
#include "fpemu/store.hpp"

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "vorn/plat/fs.hpp"
#include "vorn/sysops.h"

namespace fpemu {
namespace {

constexpr std::size_t kFolderMax = 242;
constinit char g_folder[kFolderMax + 1] = {};

namespace fs = vorn::plat::fs;

bool path_of(int number, std::string* out) {
  char p[kPathMax];
  if (!memory_file_path(number, p)) return false;
  *out = p;
  return true;
}

int file_read_at(int number, std::size_t offset, void* bytes, std::size_t n) {
  std::string path;
  if (!path_of(number, &path)) return -1;
  fs::File f(fs::open(path, "rb"));
  if (!f) return -1;
  if (std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0) return -1;
  // A short read is a failure here, whereas file_read_whole answers the number of bytes it got.
  return std::fread(bytes, 1, n, f.get()) == n ? 0 : -1;
}

// In place, on an existing file only, committed before it answers.
int file_write_at(int number, std::size_t offset, const void* bytes, std::size_t n) {
  std::string path;
  if (!path_of(number, &path)) return -1;
  const std::string existing = fs::find_existing(path);
  if (existing.empty()) return -1;
  const int fd = fs::open_fd(existing.c_str(), O_WRONLY);
  if (fd < 0) return -1;
  const ssize_t w = fs::pwrite_fd(fd, bytes, n, static_cast<off_t>(offset));
  int r = (w >= 0 && static_cast<std::size_t>(w) == n) ? 0 : -1;
  // Flushed only after a complete write; the descriptor is closed either way, and a failed close
  // also fails the write.
  if (r == 0 && VntFlushEmHandle(fd) != 0) r = -1;
  if (fs::close_fd(fd) != 0) r = -1;
  return r;
}

long file_read_whole(int number, void* bytes, std::size_t n) {
  std::string path;
  if (!path_of(number, &path)) return -1;
  fs::File f(fs::open(path, "rb"));
  if (!f) return -1;
  return static_cast<long>(std::fread(bytes, 1, n, f.get()));
}

int file_write_whole(int number, const void* bytes, std::size_t n) {
  std::string path;
  if (!path_of(number, &path)) return -1;
  return fs::replace_file(path, std::string_view(static_cast<const char*>(bytes), n));
}

}  // namespace

const Store kFileStore = {file_read_at, file_write_at, file_read_whole, file_write_whole};
constinit Store store = {file_read_at, file_write_at, file_read_whole, file_write_whole};

void set_memory_folder(const char* folder) {
  std::size_t n = folder ? std::strlen(folder) : 0;
  // A longer name is cut, not refused. A null folder leaves the name empty, so paths become
  // relative to the working directory.
  if (n > kFolderMax) n = kFolderMax;
  if (n) std::memcpy(g_folder, folder, n);
  g_folder[n] = '\0';
}

const char* memory_folder() { return g_folder; }

bool memory_file_path(int number, char* out) {
  char name[16];
  // The double remainder keeps the number within four digits, negatives included: -1 gives 9999
  // and 12345 gives 2345.
  std::snprintf(name, sizeof name, "Q91Q%04d.XXX", ((number % 10000) + 10000) % 10000);
  return folder_file_path(name, out);
}

bool folder_file_path(const char* name, char* out) {
  const std::size_t n = std::strlen(g_folder);
  const bool separator = n > 0 && g_folder[n - 1] != '/' && g_folder[n - 1] != '\\';
  const int len = std::snprintf(out, kPathMax, "%s%s%s", g_folder, separator ? "/" : "", name);
  // snprintf answers the length it needed, so a value of kPathMax or more means the path was cut.
  return len > 0 && static_cast<std::size_t>(len) < kPathMax;
}

int marker_create(int number) {
  if (marker_exists(number)) return 0;
  return store.write_whole(number, "\n", 1);
}

bool marker_exists(int number) {
  char p[kPathMax];
  return memory_file_path(number, p) && fs::exists(p);
}

int marker_delete(int number) {
  char p[kPathMax];
  if (!memory_file_path(number, p)) return -1;
  const std::string existing = fs::find_existing(p);
  // A marker that is already gone counts as deleted.
  if (existing.empty()) return 0;
  return std::remove(existing.c_str()) == 0 ? 0 : -1;
}

}  // namespace fpemu
