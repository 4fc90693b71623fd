/*
 * Backs the record-table tests with a context that stores its notifications, builders for record
 * bytes, file readers and launchers for the probe process. A test calls the library through the
 * context, the library reports into the callback, and the test then searches the stored messages.
 * The launchers put the probe's path before the script arguments and return the exit status; the
 * traced one also leaves a strace file for lines_of to split.
 */
#include "rectable_test_util.hpp"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "vorn/plat/proc.hpp"
#include "vorn/testing/support.hpp"

namespace rttest {

namespace {

// Null text is stored as an empty string, so messages and tables keep matching indexes. The hook
// runs last and gets a reference into messages, valid until another message is added.
void VR_STDCALL record_message(void* context, int table, const char* text) {
  auto* self = static_cast<Ctx*>(context);
  self->messages.emplace_back(text ? text : "");
  self->tables.push_back(table);
  if (self->hook) self->hook(self, self->messages.back());
}

}  // namespace

Ctx::Ctx(uint8_t flags, bool skip_settings) {
  std::memset(&ctx, 0, sizeof ctx);
  ctx.flags = flags;
  std::memcpy(ctx.prefixo, "TBA", 4);
  std::memcpy(ctx.sufixo, ".1VN", 5);
  ctx.notifica = record_message;
  ctx.configuracao_lida = skip_settings ? 1 : 0;
}

// Runs while messages and tables still exist, so a notification sent during the release has a
// place to go.
Ctx::~Ctx() { RECTABLE_c_encerra(&ctx); }

bool Ctx::saw(const std::string& text) const { return count(text) > 0; }

// Counts messages, not occurrences: two hits in one message add one.
int Ctx::count(const std::string& text) const {
  int n = 0;
  for (const std::string& m : messages)
    if (m.find(text) != std::string::npos) ++n;
  return n;
}

std::string Ctx::all() const {
  std::string out;
  for (const std::string& m : messages) out += m + "\n";
  return out;
}

std::vector<unsigned char> record(int size, unsigned char fill) {
  return std::vector<unsigned char>(static_cast<std::size_t>(size), fill);
}

// Seed 0 starts 1, 8, 15 and seed 1 starts 32, 39, 46, so swapped or shifted records show.
std::vector<unsigned char> record_pattern(int size, unsigned seed) {
  std::vector<unsigned char> r(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i)
    r[static_cast<std::size_t>(i)] = static_cast<unsigned char>(seed * 31 + i * 7 + 1);
  return r;
}

long long file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::string bytes_at(const std::string& path, long long from, long long n) {
  const std::string all = vorn::testing::read_file(path);
  // A start at or past the end gives an empty string; a range that crosses the end is cut short.
  if (from >= static_cast<long long>(all.size())) return {};
  return all.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n));
}

std::string probe() { return vorn::testing::build_dir() + "/tests/rectable_probe"; }

int run_probe(const std::vector<std::string>& args) {
  std::vector<std::string> argv{probe()};
  argv.insert(argv.end(), args.begin(), args.end());
  return vorn::plat::proc::run_wait(argv);
}

int run_probe_traced(const std::string& trace, const char* calls,
                     const std::vector<std::string>& args) {
  // Leak detection is off in the traced program because LeakSanitizer does not work under ptrace.
  std::vector<std::string> argv{"strace",
                                "-f",
                                "-qq",
                                "-E",
                                "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                "-e",
                                std::string("trace=") + calls,
                                "-o",
                                trace,
                                probe()};
  argv.insert(argv.end(), args.begin(), args.end());
  return vorn::plat::proc::run_wait(argv, true);
}

bool strace_works(const std::string& scratch) {
  // Under faketime strace sees its system calls too, and traced programs abort.
  if (vorn::testing::under_faketime()) return false;
  return vorn::plat::proc::run_wait({"strace", "-f", "-o", scratch, "/bin/true"}, true) == 0;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::istringstream in(vorn::testing::read_file(path));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace rttest
