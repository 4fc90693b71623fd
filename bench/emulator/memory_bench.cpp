// The image save as built (temporary file, commit, rename, folder commit)
// beside the in-place rewrite with a commit and beside fio writing the
// same 31136 bytes with fdatasync, on the build folder's disk and on
// /dev/shm; and the owner-table walk over 7000 events, one read per record
// beside one read of the whole event area.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fpemu/fiscal.hpp"
#include "fpemu/image.hpp"
#include "fpemu/store.hpp"

namespace {

// Times saves of the memory image and scans of the event records, each in a fresh folder made here
// and deleted when the benchmark ends. Where 0 means the current directory and any other value
// /dev/shm. mkdtemp writes the final name over the X's, so the template must be a writable string.
// The store keeps its folder as shared state, so a benchmark that goes through it sets that folder
// before its first write.
std::string folder_for(int where) {
  std::string base = where == 0 ? std::string(".") : std::string("/dev/shm");
  std::string templ = base + "/fpemu_bench.XXXXXX";
  if (!mkdtemp(templ.data())) std::abort();
  return templ;
}

void remove_folder(const std::string& f) {
  std::string cmd = "rm -rf '" + f + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

const char* where_name(int where) { return where == 0 ? "disk" : "shm"; }

void ImageSave_Durable(benchmark::State& state) {
  const std::string folder = folder_for(static_cast<int>(state.range(0)));
  fpemu::set_memory_folder(folder.c_str());
  for (auto _ : state) {
    // Changes the image on each pass, so no two saves in a row write the same content.
    fpemu::image.coo[2]++;
    if (fpemu::store.write_whole(fpemu::kImageFile, &fpemu::image, sizeof fpemu::image) != 0)
      state.SkipWithError("save failed");
  }
  state.SetLabel(where_name(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations());
  remove_folder(folder);
}

void ImageSave_InPlace(benchmark::State& state) {
  const std::string folder = folder_for(static_cast<int>(state.range(0)));
  const std::string path = folder + "/Q91Q0008.XXX";
  for (auto _ : state) {
    fpemu::image.coo[2]++;
    // Opened without O_TRUNC and written from offset 0, so after the first pass the file keeps its
    // length and its old bytes are overwritten. Open and close are part of the time.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    // A short write counts as a failure too, and a failed step skips the ones after it.
    if (fd < 0 || ::pwrite(fd, &fpemu::image, sizeof fpemu::image, 0) != sizeof fpemu::image ||
        ::fdatasync(fd) != 0)
      state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetLabel(where_name(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations());
  remove_folder(folder);
}

// fio's own loop: one 31136-byte write and an fdatasync per loop.
void ImageSave_Fio(benchmark::State& state) {
  const std::string folder = folder_for(static_cast<int>(state.range(0)));
  const int loops = 200;
  double iops = 0;
  for (auto _ : state) {
    const std::string cmd =
        "fio --name=img --rw=write --bs=31136 --size=31136 --fdatasync=1 "
        "--loops=" +
        std::to_string(loops) + " --directory=" + folder +
        " --output-format=terse --terse-version=3 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    // terse v3: field 49 is the write IOPS (one write and one fdatasync a loop)
    std::vector<std::string> f;
    std::size_t start = 0;
    // Runs one step past the end so that the last field is kept, though no semicolon follows it:
    // "a;b" gives "a" and "b".
    for (std::size_t i = 0; i <= out.size(); ++i)
      if (i == out.size() || out[i] == ';') {
        f.push_back(out.substr(start, i - start));
        start = i + 1;
      }
    if (f.size() < 50) {
      state.SkipWithError("fio gave no terse line");
      break;
    }
    iops += std::atof(f[48].c_str());
  }
  // The mean of fio's own rates is the result to read; the benchmark's time also includes starting
  // fio.
  state.counters["fio_saves_per_second"] = iops / static_cast<double>(state.iterations());
  state.SetLabel(where_name(static_cast<int>(state.range(0))));
  remove_folder(folder);
}

// A fiscal memory whose 7000 event records are all used.
struct FullEvents {
  // Initialized before the constructor's body runs, so the folder exists when the store is pointed
  // at it.
  std::string folder = folder_for(1);
  FullEvents() {
    fpemu::set_memory_folder(folder.c_str());
    std::string fm(fpemu::kFiscalMemorySize, '\xFF');
    // Byte 9 of a 12-byte record holds the kind of event. Records 0, 50, 100 and so on are owners,
    // which makes 140 among 7000.
    for (int i = 0; i < fpemu::kEventCount; ++i)
      fm[fpemu::kEventOffset + 12 * static_cast<std::size_t>(i) + 9] =
          static_cast<char>(i % 50 == 0 ? fpemu::kEventOwner : fpemu::kEventRestart);
    for (int i = 0; i < fpemu::kEventCount; ++i)
      fm[fpemu::kEventOffset + 12 * static_cast<std::size_t>(i)] = 0x14;
    fpemu::store.write_whole(fpemu::kFiscalMemoryFile, fm.data(), fm.size());
  }
  ~FullEvents() { remove_folder(folder); }
};

// Makes one fiscal_read call per record, so the difference from OwnerWalk_WholeArea is the cost of
// the calls.
void OwnerWalk_PerRecord(benchmark::State& state) {
  FullEvents fe;
  for (auto _ : state) {
    int owners = 0;
    for (int i = 0; i < fpemu::kEventCount; ++i) {
      uint8_t ev[12];
      fpemu::fiscal_read(fpemu::kEventOffset + 12 * static_cast<std::size_t>(i), ev, 12);
      owners += ev[9] == fpemu::kEventOwner;
    }
    benchmark::DoNotOptimize(owners);
  }
  // An item is one complete walk, not one record.
  state.SetItemsProcessed(state.iterations());
}

void OwnerWalk_WholeArea(benchmark::State& state) {
  FullEvents fe;
  // Static keeps these 84000 bytes off the stack. The 7000 must not fall below kEventCount, which
  // bounds the loop over the buffer.
  static uint8_t area[12 * 7000];
  for (auto _ : state) {
    fpemu::fiscal_read(fpemu::kEventOffset, area, sizeof area);
    int owners = 0;
    // The kind of record 50, for example, is at 12 * 50 + 9 = 609.
    for (int i = 0; i < fpemu::kEventCount; ++i) owners += area[12 * i + 9] == fpemu::kEventOwner;
    benchmark::DoNotOptimize(owners);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ImageSave_Durable)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(ImageSave_InPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Three passes are enough, as each one already makes fio write 200 times.
BENCHMARK(ImageSave_Fio)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnerWalk_PerRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(OwnerWalk_WholeArea)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
