// The main of a fuzz target in the ordinary build: runs the target's
// LLVMFuzzerTestOneInput once on the empty input and once on every file
// named on the command line (a folder stands for its files, in name
// order), each in a heap block of exactly its size so that the sanitizers
// see any read past its end. Options starting with '-' (libFuzzer's) are
// ignored. Fails when no file was found: a target without seeds tests
// nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fsys = std::filesystem;

bool run_one(const fsys::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  std::printf("replay %s (%zu bytes)\n", file.c_str(), bytes.size());
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(copy.get(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fsys::path> files;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("-")) continue;
    std::error_code ec;
    // Absolute: a target may change the working folder.
    const fsys::path arg = fsys::absolute(argv[i], ec);
    if (fsys::is_directory(arg, ec)) {
      std::vector<fsys::path> found;
      for (const auto& e : fsys::directory_iterator(arg, ec))
        if (e.is_regular_file()) found.push_back(e.path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fsys::is_regular_file(arg, ec)) {
      files.emplace_back(arg);
    } else {
      std::fprintf(stderr, "no such file or folder: %s\n", argv[i]);
      return 2;
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 2;
  }
  auto empty = std::make_unique<uint8_t[]>(0);
  LLVMFuzzerTestOneInput(empty.get(), 0);
  std::size_t done = 0;
  for (const auto& f : files) {
    if (!run_one(f)) return 2;
    ++done;
  }
  std::printf("%zu inputs replayed\n", done);
  return 0;
}
