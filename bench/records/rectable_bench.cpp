// Record tables and persistent blocks:
// - random reads and writes of 40- and 512-byte records through the stream
//   slots, through direct-cache hits, and with raw pread/pwrite;
// - durable single-record updates (a commit per write) beside SQLite with
//   synchronous=FULL updating fixed-size rows;
// - bytes written per one-byte change with and without the cache;
// - persistent-block writes with commit through a temporary file and a
//   rename, beside an in-place rewrite.
// Everything runs in a temporary folder under /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "vorn/persistmem.h"
#include "vorn/rectable.h"

namespace {

constexpr int kRecords = 1000;

// One folder for the whole run, made the working folder.
struct Folder {
  std::string path;
  Folder() {
    char t[] = "/tmp/rectable_bench_XXXXXX";
    if (!::mkdtemp(t)) std::abort();
    path = t;
    if (::chdir(path.c_str()) != 0) std::abort();
    // Persistent blocks commit (opcoes bit 1 clear).
    std::ofstream("PERSISTMEM0.CFG") << "opcoes=0\n";
  }
  ~Folder() {
    if (::chdir("/") == 0) {
      const std::string cmd = "rm -rf '" + path + "'";
      if (std::system(cmd.c_str()) != 0) {}
    }
  }
};

Folder& folder() {
  static Folder f;
  return f;
}

struct Context {
  RECTABLE_CTX ctx;
  explicit Context(uint8_t flags) {
    std::memset(&ctx, 0, sizeof ctx);
    std::memcpy(ctx.prefixo, "BEN", 4);
    std::memcpy(ctx.sufixo, ".TAB", 5);
    ctx.flags = flags;
    ctx.configuracao_lida = 1;
  }
  ~Context() { RECTABLE_c_encerra(&ctx); }
};

void fill_table(Context& c, int table, int size, int maximum) {
  std::vector<unsigned char> rec(static_cast<std::size_t>(size), 1);
  for (int n = 0; n < kRecords; ++n) RECTABLE_Nc_grava(&c.ctx, table, n, rec.data(), size, maximum);
}

// Bytes this process has written through write system calls so far.
uint64_t written_bytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

enum Path { kStream, kDirect, kRaw };

void RandomAccess(benchmark::State& state, Path path, bool write) {
  folder();
  const int size = static_cast<int>(state.range(0));
  // Flush only: the cost of the library, not of the disk.
  Context c(static_cast<uint8_t>(RECTABLE_SO_FLUSH | (path == kStream ? RECTABLE_SEM_DIRETO : 0)));
  const int table = path == kStream ? 210 : 20;
  std::remove(("BEN" + std::to_string(table) + ".TAB").c_str());
  fill_table(c, table, size, kRecords);
  std::vector<unsigned char> buf(static_cast<std::size_t>(size), 0);
  int fd = -1;
  if (path == kRaw) fd = ::open(("BEN" + std::to_string(table) + ".TAB").c_str(), O_RDWR);
  // Warm the cache: every record read once.
  for (int n = 0; n < kRecords && path == kDirect; ++n)
    RECTABLE_Nc_le(&c.ctx, table, n, buf.data(), size, kRecords);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  unsigned char stamp = 0;
  for (auto _ : state) {
    const int n = pick(rng);
    if (write) {
      buf[0] = ++stamp;  // a real change every time
      if (path == kRaw) {
        benchmark::DoNotOptimize(
            ::pwrite(fd, buf.data(), buf.size(), static_cast<off_t>(n) * size));
      } else {
        benchmark::DoNotOptimize(RECTABLE_Nc_grava(&c.ctx, table, n, buf.data(), size, kRecords));
      }
    } else if (path == kRaw) {
      benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), static_cast<off_t>(n) * size));
    } else {
      benchmark::DoNotOptimize(RECTABLE_Nc_le(&c.ctx, table, n, buf.data(), size, kRecords));
    }
  }
  if (fd >= 0) ::close(fd);
  state.SetItemsProcessed(state.iterations());
}

void BM_ReadStream(benchmark::State& s) { RandomAccess(s, kStream, false); }
void BM_ReadDirectHit(benchmark::State& s) { RandomAccess(s, kDirect, false); }
void BM_ReadRawPread(benchmark::State& s) { RandomAccess(s, kRaw, false); }
void BM_WriteStream(benchmark::State& s) { RandomAccess(s, kStream, true); }
void BM_WriteDirect(benchmark::State& s) { RandomAccess(s, kDirect, true); }
void BM_WriteRawPwrite(benchmark::State& s) { RandomAccess(s, kRaw, true); }
BENCHMARK(BM_ReadStream)->Arg(40)->Arg(512);
BENCHMARK(BM_ReadDirectHit)->Arg(40)->Arg(512);
BENCHMARK(BM_ReadRawPread)->Arg(40)->Arg(512);
BENCHMARK(BM_WriteStream)->Arg(40)->Arg(512);
BENCHMARK(BM_WriteDirect)->Arg(40)->Arg(512);
BENCHMARK(BM_WriteRawPwrite)->Arg(40)->Arg(512);

// Durable updates of one 40-byte record: the library commits every write.
void BM_DurableUpdateRectable(benchmark::State& state) {
  folder();
  Context c(RECTABLE_SEM_DIRETO);
  std::remove("BEN220.TAB");
  fill_table(c, 220, 40, -1);
  std::vector<unsigned char> rec(40, 0);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  for (auto _ : state) {
    rec[0]++;
    benchmark::DoNotOptimize(RECTABLE_c_grava(&c.ctx, 220, pick(rng), rec.data(), 40));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DurableUpdateRectable)->UseRealTime();

void BM_DurableUpdateSqlite(benchmark::State& state) {
  folder();
  std::remove("bench.db");
  sqlite3* db = nullptr;
  if (sqlite3_open("bench.db", &db) != SQLITE_OK) {
    state.SkipWithError("sqlite3_open");
    return;
  }
  sqlite3_exec(db,
               "PRAGMA synchronous=FULL; CREATE TABLE t(id INTEGER PRIMARY KEY, r BLOB NOT NULL);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
  std::vector<unsigned char> rec(40, 1);
  for (int n = 0; n < kRecords; ++n) {
    sqlite3_bind_int(ins, 1, n);
    sqlite3_bind_blob(ins, 2, rec.data(), 40, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* up = nullptr;
  sqlite3_prepare_v2(db, "UPDATE t SET r = ? WHERE id = ?", -1, &up, nullptr);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  for (auto _ : state) {
    rec[0]++;
    sqlite3_bind_blob(up, 1, rec.data(), 40, SQLITE_STATIC);
    sqlite3_bind_int(up, 2, pick(rng));
    benchmark::DoNotOptimize(sqlite3_step(up));
    sqlite3_reset(up);
  }
  sqlite3_finalize(up);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DurableUpdateSqlite)->UseRealTime();

// Bytes written by one one-byte change of a 512-byte record.
void BytesPerChange(benchmark::State& state, bool cache) {
  folder();
  Context c(static_cast<uint8_t>(RECTABLE_SO_FLUSH | (cache ? 0 : RECTABLE_SEM_DIRETO)));
  const int table = cache ? 30 : 230;
  std::remove(("BEN" + std::to_string(table) + ".TAB").c_str());
  fill_table(c, table, 512, kRecords);
  std::vector<unsigned char> rec(512, 1);
  for (int n = 0; n < kRecords && cache; ++n)
    RECTABLE_Nc_le(&c.ctx, table, n, rec.data(), 512, kRecords);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, kRecords - 1);
  const uint64_t before = written_bytes();
  unsigned char stamp = 1;
  for (auto _ : state) {
    const int n = pick(rng);
    RECTABLE_Nc_le(&c.ctx, table, n, rec.data(), 512, kRecords);
    rec[100] = ++stamp;
    benchmark::DoNotOptimize(RECTABLE_Nc_grava(&c.ctx, table, n, rec.data(), 512, kRecords));
  }
  state.counters["bytes_per_change"] =
      static_cast<double>(written_bytes() - before) / static_cast<double>(state.iterations());
}
void BM_BytesPerChangeCache(benchmark::State& s) { BytesPerChange(s, true); }
void BM_BytesPerChangeSlots(benchmark::State& s) { BytesPerChange(s, false); }
BENCHMARK(BM_BytesPerChangeCache);
BENCHMARK(BM_BytesPerChangeSlots);

// A 966-byte block (a fiscal driver's) written with commit.
void BM_BlockWriteTempAndRename(benchmark::State& state) {
  folder();
  std::vector<unsigned char> data(966, 0);
  PERSISTMEM_BLOCO b{data.data(), 966, 2, PERSISTMEM_SOMA};
  for (auto _ : state) {
    data[0]++;
    benchmark::DoNotOptimize(PERSISTMEM_grava(&b));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockWriteTempAndRename)->UseRealTime();

// The older form: the same header and data rewritten in place, committed.
void BM_BlockWriteInPlace(benchmark::State& state) {
  folder();
  std::vector<unsigned char> file(12 + 966, 0);
  std::memcpy(file.data(), "NVM\x1A", 4);
  for (auto _ : state) {
    file[12]++;
    const int fd = ::open("INPLACE.NVW", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(::write(fd, file.data(), file.size()));
    ::fdatasync(fd);
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockWriteInPlace)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
