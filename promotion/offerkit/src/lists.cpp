// Item lists: looked up record by record with pread, never loaded.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "state.hpp"
#include "vorn/pincode.hpp"
#include "vorn/plat/fs.hpp"

namespace vorn::offerkit {

namespace {

// Answers whether a code is in a file of sorted 8-byte records, reading one record at a time so
// that memory use stays constant. open_list sets the record count and list_contains relies on it
// to stay within the file. A failed or short read counts as not found.
bool read_record(const ItemList& list, int32_t i, uint64_t* out) {
  uint8_t b[8];
  if (::pread(list.fd, b, 8, static_cast<off_t>(i) * 8) != 8) return false;
  *out = pincode::load_le64(b);
  return true;
}

}  // namespace

bool open_list(ItemList& list, const char* name) {
  close_list(list);
  const std::string path = plat::fs::find_existing(name);
  if (path.empty()) return false;
  const int fd = plat::fs::open_fd(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 8) {
    plat::fs::close_fd(fd);
    return false;
  }
  const off_t records = st.st_size / 8;
  list.fd = fd;
  // Integer division drops a trailing partial record: 20 bytes give 2 records.
  list.count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  list.open = true;
  return true;
}

void close_list(ItemList& list) {
  // A zeroed list has fd 0, a valid descriptor, so the open flag decides; the reset below makes a
  // second close harmless.
  if (list.open) plat::fs::close_fd(list.fd);
  list = ItemList{};
}

bool list_contains(const ItemList& list, uint64_t x, const uint8_t every_item[8]) {
  if (!list.open || list.count < 1) return false;
  uint64_t first;
  if (!read_record(list, 0, &first)) return false;
  if (first == pincode::load_le64(every_item)) return true;
  if (x == first) return true;
  if (x < first) return false;
  int32_t low = 0, high = list.count - 1;
  uint64_t last;
  if (!read_record(list, high, &last)) return false;
  if (x == last) return true;
  if (x > last) return false;
  for (;;) {
    // Here record low < x < record high, so adjacent bounds mean absent. In {1,2,3,4,5}, x = 4
    // probes index 2, then 3.
    const int32_t middle = low + (high - low) / 2;
    if (middle == low) return false;
    uint64_t m;
    if (!read_record(list, middle, &m)) return false;
    if (x == m) return true;
    // Each step moves a bound strictly inside: an unsorted list ends too.
    if (x < m) {
      high = middle;
    } else {
      low = middle;
    }
  }
}

}  // namespace vorn::offerkit
