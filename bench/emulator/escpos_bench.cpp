// fpemu_escpos through its exports, printing to escpossim behind a
// pseudo-terminal (the self-checkout model, which needs no CTS): a 200-item
// coupon's CPU time per printed line, beside socat copying the same bytes
// from a pty into a file; and the coupon's wall time at 115200 and 9600
// baud against the time its bytes need on the wire.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorn/plat/dl.hpp"

// Replays one fixed coupon through the emulator library, loaded at run time, and relates CPU and
// wall time to what was printed. The coupon's byte stream is captured once, and its size and line
// feeds scale the figures of the benchmarks here. The current directory and VORNPLAT_COM2 belong
// to the whole process, and both the capture and a Printer change and restore them, so the two
// must not overlap: the capture has to be done before a Printer is made.
extern char** environ;

namespace {

namespace dl = vorn::plat::dl;
constexpr int kWidth = 48;

// User plus system time of this process, its threads included. The simulator is a child process,
// so its work stays out of the figure.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// A bare name lands in the current directory, so callers change into the working folder first.
void write_text(const char* name, const std::string& text) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Returns -1 while the path cannot be read. stat follows links, so the wait loops use this to see
// that a terminal's link exists and leads somewhere.
off_t size_of(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 ? sb.st_size : -1;
}

// Searches PATH for the program and returns -1 if it cannot be started. The argv pointers borrow
// from args, which outlives the call, and the list must end in a null pointer.
pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// SIGTERM, then SIGKILL after a second: socat can miss a SIGTERM that
// comes while it waits in select().
void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // waitpid gives 0 while the child still runs. Any other result ends the loop, normally with the
  // child reaped, which the socat benchmark needs for its CPU figures.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A working folder with escpossim on its link COM2 and the build loaded.
struct Printer {
  std::string folder;
  // Taken before the change of folder, so that the destructor can get back.
  std::string home;
  pid_t sim = -1;
  dl::Handle h = nullptr;
  // Both function pointers point into the library and are valid only while h is open.
  int (*execute)(int, const char*, unsigned char*, int*) = nullptr;
  int (*set_port)(int) = nullptr;

  explicit Printer(int speed) {
    char cwd[4096];
    home = getcwd(cwd, sizeof cwd) ? cwd : ".";
    // On /dev/shm: the image saves of the disk would hide the printing.
    char tmpl[] = "/dev/shm/fpemu_escpos_bench_XXXXXX";
    folder = mkdtemp(tmpl);
    if (chdir(folder.c_str()) != 0) std::abort();
    sim = spawn({VORN_ESCPOSSIM, "--link", folder + "/COM2", "--model", "2", "--journal",
                 folder + "/journal.txt"});
    while (size_of(folder + "/COM2") < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    setenv("VORNPLAT_COM2", (folder + "/COM2").c_str(), 1);
    // These relative names fall into the new folder because of the chdir above, and both files
    // exist before the library is opened.
    write_text("EMUL.INI",
               "FW_MODELO_IMPRESSORA=2\nFW_VELOC_SERIAL=" + std::to_string(speed) + "\n");
    write_text("VR4M_IDENT.TXT", "ECF=0001\nSERIE=87654321\nPROPRIETARIO1=LOJA\n");
    std::string error;
    h = dl::open("FPEMU_ESCPOS.DLL", &error);
    if (!h) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    execute = reinterpret_cast<decltype(execute)>(dl::symbol(h, "FPEMU_executa_comando"));
    set_port = reinterpret_cast<decltype(set_port)>(dl::symbol(h, "FPEMU_acerta_porta_serial"));
    set_port(2);
    run(32754, "");
    // The entries spelled std::pair fix the list's element type as int and const char*; the bare
    // braces convert to it, so 'D' arrives as its int code.
    for (const auto& [code, data] : {std::pair{32756, "21"},
                                     {'D', ""},
                                     {'E', "8765432A"},
                                     {'F', ""},
                                     {'Z', "001800"},
                                     {'W', "P01DINHEIRO"},
                                     {32756, "22"},
                                     {'K', ""},
                                     {'1', ""}})
      run(code, data);
  }
  // Takes things down in order: the library goes while the simulator still holds the other end of
  // the port, and the process leaves the folder before it is deleted. If it cannot go back home,
  // the folder stays.
  ~Printer() {
    dl::close(h);
    stop(sim);
    unsetenv("VORNPLAT_COM2");
    if (chdir(home.c_str()) != 0) return;
    const std::string rm = "rm -rf " + folder;
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  }
  // The reply and its length are thrown away; only the command's return value reaches the caller.
  int run(int code, const std::string& data) {
    unsigned char reply[80];
    int n = 0;
    return execute(code, data.c_str(), reply, &n);
  }
  // The journal's size serves as the simulator's progress mark, -1 until the file exists.
  off_t journal() const { return size_of(folder + "/journal.txt"); }
};

// Pads the middle so that the right part ends at the last column: 12 characters of text and 16 on
// the right leave 20 spaces in 48. With k below 200 the number keeps three digits.
std::string item_line(int k) {
  char text[64];
  std::snprintf(text, sizeof text, "    ITEM %03d", k);
  std::string l = text;
  const std::string right = "T18.00%  1,00 T#";
  return l + std::string(kWidth - l.size() - right.size(), ' ') + right;
}

// Prints one coupon; the journal shows every byte once it stops growing.
void coupon(Printer& p) {
  // The payment matches the items: 200 at 1,00 make 200,00. The line also fills 48 columns, as 11
  // for the name, 28 spaces, 6 for the amount and 3 spaces.
  std::string pay = "01 DINHEIRO";
  pay += std::string(kWidth - pay.size() - 6 - 3, ' ') + "200,00   ";
  p.run('8', "");
  for (int k = 0; k < 200; ++k) p.run(';', item_line(k));
  p.run('O', "");
  p.run('i', pay);
  p.run('j', "");
  p.run('9', "");
  p.run('U', "00");
}

// The bytes one coupon sends: counted once by a printer of our own.
std::string coupon_bytes() {
  // A pty whose far end this process reads.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  // Raw mode keeps the terminal from altering the stream. With output processing on, a line feed
  // could become CR LF and the byte count would be too high.
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  char tmpl[] = "/tmp/fpemu_escpos_bytes_XXXXXX";
  const std::string folder = mkdtemp(tmpl);
  char cwd[4096];
  const std::string home = getcwd(cwd, sizeof cwd) ? cwd : ".";
  if (chdir(folder.c_str()) != 0) std::abort();
  setenv("VORNPLAT_COM2", ptsname(master), 1);
  write_text("EMUL.INI", "FW_MODELO_IMPRESSORA=2\nFW_VELOC_SERIAL=115200\n");
  std::string got;
  std::mutex got_mu;
  std::string error;
  dl::Handle h = dl::open("FPEMU_ESCPOS.DLL", &error);
  auto execute = reinterpret_cast<int (*)(int, const char*, unsigned char*, int*)>(
      dl::symbol(h, "FPEMU_executa_comando"));
  auto set_port = reinterpret_cast<int (*)(int)>(dl::symbol(h, "FPEMU_acerta_porta_serial"));
  set_port(2);
  unsigned char reply[80];
  int n = 0;
  execute(32754, "", reply, &n);
  // Drains the terminal while the commands run, since its buffer is far smaller than a coupon and
  // a full one would hold up the writer. The thread ends by itself after 400 empty reads of 5 ms,
  // about 2 seconds of silence.
  std::thread reader([&] {
    char buf[4096];
    // Without this a read on a quiet terminal would block and the idle count would never grow.
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (int idle = 0; idle < 400;) {
      const ssize_t r = ::read(master, buf, sizeof buf);
      if (r > 0) {
        std::lock_guard<std::mutex> lock(got_mu);
        got.append(buf, static_cast<std::size_t>(r));
        idle = 0;
      } else {
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  });
  for (const auto& [code, data] : {std::pair{32756, "21"},
                                   {'D', ""},
                                   {'E', "8765432A"},
                                   {'F', ""},
                                   {'Z', "001800"},
                                   {'W', "P01DINHEIRO"},
                                   {32756, "22"},
                                   {'K', ""},
                                   {'1', ""}})
    execute(code, data, reply, &n);
  // Lets the setup's output arrive before the mark is taken. The pause must stay well under the
  // reader's 2 seconds, or the reader would quit before the coupon starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::size_t before;
  {
    std::lock_guard<std::mutex> lock(got_mu);
    before = got.size();
  }
  struct P {
    dl::Handle h;
    int (*e)(int, const char*, unsigned char*, int*);
    int run(int c, const std::string& d) {
      unsigned char r[80];
      int k = 0;
      return e(c, d.c_str(), r, &k);
    }
  };
  // This payment line and the commands below must stay the same as in coupon(), because the bytes
  // counted here stand for the coupon printed there.
  std::string pay = "01 DINHEIRO";
  pay += std::string(kWidth - pay.size() - 6 - 3, ' ') + "200,00   ";
  P p{h, execute};
  p.run('8', "");
  for (int k = 0; k < 200; ++k) p.run(';', item_line(k));
  p.run('O', "");
  p.run('i', pay);
  p.run('j', "");
  p.run('9', "");
  p.run('U', "00");
  // Returns once the line has been silent for 2 seconds, so got is complete and can be read below
  // without the lock.
  reader.join();
  dl::close(h);
  ::close(master);
  unsetenv("VORNPLAT_COM2");
  if (chdir(home.c_str()) != 0) std::abort();
  const std::string rm = "rm -rf " + folder;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", folder.c_str());
  // Drops what the setup commands sent and keeps the coupon alone.
  return got.substr(before);
}

// The first call does the slow capture and later calls reuse its result. Call it before a timed
// loop and while no Printer is alive.
const std::string& bytes() {
  static const std::string b = coupon_bytes();
  return b;
}

// The printed lines of a coupon: its line feeds.
int64_t printed_lines() { return std::count(bytes().begin(), bytes().end(), '\n'); }

// Waits for 20 equal sizes in a row, about 100 ms without growth. A missing journal reads -1 each
// time, which also counts as equal.
void wait_quiet(const Printer& p) {
  off_t last = -1;
  for (int still = 0; still < 20;) {
    const off_t now = p.journal();
    still = now == last ? still + 1 : 0;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void on_escpossim(benchmark::State& state, int speed) {
  // Must come before the Printer: a first capture changes the folder and clears VORNPLAT_COM2 when
  // it ends.
  const std::size_t wire = bytes().size();
  Printer p(speed);
  wait_quiet(p);
  int64_t lines = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = cpu_seconds();
    coupon(p);
    cpu += cpu_seconds() - c0;
    lines += printed_lines();
    // The simulator catches up outside the wall time, so no coupon starts behind the backlog of
    // the one before.
    state.PauseTiming();
    wait_quiet(p);
    state.ResumeTiming();
  }
  state.counters["cpu_us_per_line"] =
      benchmark::Counter(cpu * 1e6 / static_cast<double>(lines ? lines : 1));
  state.counters["bytes"] = static_cast<double>(wire);
  state.counters["lines"] = static_cast<double>(printed_lines());
  // Counts ten bits on the line for each byte: 9600 bytes would take 10000 ms at 9600 baud and
  // about 833 ms at 115200.
  state.counters["wire_ms"] = static_cast<double>(wire) * 10 * 1000 / speed;
}

void BM_Coupon200Escpos115200(benchmark::State& state) { on_escpossim(state, 115200); }
BENCHMARK(BM_Coupon200Escpos115200)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
void BM_Coupon200Escpos9600(benchmark::State& state) { on_escpossim(state, 9600); }
// A fixed count, since the line is twelve times slower than at 115200 baud.
BENCHMARK(BM_Coupon200Escpos9600)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The yardstick: socat copying the coupon's bytes from a pty into a file.
void BM_SocatSameBytes(benchmark::State& state) {
  const std::string& text = bytes();
  char tmpl[] = "/tmp/fpemu_escpos_socat_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  double cpu = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string link = dir + "/P", out = dir + "/out.txt";
    ::unlink(out.c_str());
    // The last run's link names a terminal that is gone (or reused).
    ::unlink(link.c_str());
    const pid_t pid =
        spawn({"socat", "-u", "PTY,link=" + link + ",raw,echo=0", "OPEN:" + out + ",creat,trunc"});
    if (pid < 0) {
      state.SkipWithError("no socat");
      break;
    }
    while (size_of(link) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY);
    // The end written to is made raw as well, because the check below compares the file's size
    // with the bytes written.
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    // RUSAGE_CHILDREN covers only children already waited for, so the running socat is not in this
    // reading.
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    state.ResumeTiming();
    // A write may take only part of a block, so the offset moves by what was accepted.
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n =
          ::write(fd, text.data() + off, std::min<std::size_t>(4096, text.size() - off));
      if (n > 0) off += static_cast<std::size_t>(n);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (size_of(out) < static_cast<off_t>(text.size()) &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (size_of(out) < static_cast<off_t>(text.size())) {
      state.SkipWithError("socat copied less than was written");
      stop(pid);
      break;
    }
    state.PauseTiming();
    ::close(fd);
    // Has to come before the second reading: reaping socat adds its whole CPU time, start
    // included, to the children's total.
    stop(pid);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    const auto secs = [](const rusage& u) {
      return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
             u.ru_stime.tv_usec / 1e6;
    };
    cpu += secs(after) - secs(before);
    ++runs;
    state.ResumeTiming();
  }
  state.counters["socat_cpu_us_per_line"] =
      benchmark::Counter(cpu * 1e6 / static_cast<double>((runs ? runs : 1) * printed_lines()));
  state.counters["bytes"] = static_cast<double>(text.size());
  const std::string rm = "rm -rf " + dir;
  if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "left %s\n", dir.c_str());
}
BENCHMARK(BM_SocatSameBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
