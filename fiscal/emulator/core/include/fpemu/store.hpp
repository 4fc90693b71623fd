// The memory folder's files, "Q91Q%04d.XXX": markers, the fiscal memory
// (updated in place, each write committed) and the memory image (replaced
// whole through the durable write).
#pragma once
#include <cstddef>
#include <cstdint>

namespace fpemu {

inline constexpr int kInterventionMarker = 3;
inline constexpr int kSummerTimeMarker = 4;
inline constexpr int kFiscalMemoryFile = 6;
inline constexpr int kImageFile = 8;
inline constexpr std::size_t kPathMax = 256;

// The folder in use (at most 242 characters; empty: the working folder).
void set_memory_folder(const char* folder);
const char* memory_folder();

// Joins the folder and the file's name with '/' (none after a folder that
// ends in '/' or '\'); false when the name would not fit 256 bytes.
bool memory_file_path(int number, char* out);
// The same for any name in the memory folder.
bool folder_file_path(const char* name, char* out);

// The store's operations (0 done, anything else failed). Tests replace
// them to make a read or a write fail where the platform cannot.
struct Store {
  int (*read_at)(int number, std::size_t offset, void* bytes, std::size_t n);
  int (*write_at)(int number, std::size_t offset, const void* bytes, std::size_t n);
  // Reads up to n bytes from the start; answers how many (-1: no file).
  long (*read_whole)(int number, void* bytes, std::size_t n);
  int (*write_whole)(int number, const void* bytes, std::size_t n);
};
extern Store store;
extern const Store kFileStore;

// Markers hold a single LF.
int marker_create(int number);
bool marker_exists(int number);
int marker_delete(int number);

}  // namespace fpemu
