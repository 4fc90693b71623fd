/*
 * Turns a program name, perhaps in Windows form, into the path of an executable and runs it as a
 * child process. In resolve() a PROG.* setting takes precedence over the name itself; a name with
 * a folder then goes to the file lookup, a plain one to libexec/ and, if allowed, PATH. start()
 * spawns the result and returns its pid, which wait() reaps and turns into an exit status.
 * Failures surface as an empty path or -1.
 */
#include "vorn/plat/proc.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "text.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/settings.hpp"

extern char** environ;

namespace vorn::plat::proc {
namespace {

constexpr std::string_view kSuffixes[] = {".exe", ".bat", ".cmd"};

// Drops at most one suffix: "a.bat.exe" gives "a.bat", while a bare ".exe" stays whole so that the
// result is not empty. The view returned shares the caller's storage.
std::string_view drop_suffix(std::string_view name) {
  for (auto s : kSuffixes) {
    if (detail::iends_with(name, s) && name.size() > s.size())
      return name.substr(0, name.size() - s.size());
  }
  return name;
}

bool has_folder(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos ||
         (name.size() >= 2 && name[1] == ':');
}

// Folders usually pass X_OK too, hence the test for a regular file.
bool is_program(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The name as given comes first, so an existing "dir/tool.exe" wins over "dir/tool".
std::string with_folder(std::string_view name) {
  std::string found = fs::find_existing(name);
  if (!found.empty()) return found;
  const std::string_view bare = drop_suffix(name);
  if (bare.size() != name.size()) return fs::find_existing(bare);
  return {};
}

// The search uses the lowercased name, so "Tool.EXE" finds only a file called "tool", in libexec/
// and on PATH alike.
std::string bare(std::string_view name, bool path_search) {
  const std::string n = detail::lower(drop_suffix(name));
  if (n.empty() || n == "." || n == "..") return {};
  if (std::string p = root_dir() + "/libexec/" + n; is_program(p)) return p;
  if (!path_search) return {};
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty or relative entry would mean the working folder: skipped.
    if (dir.empty() || dir[0] != '/') continue;
    if (std::string p = std::string(dir) + "/" + n; is_program(p)) return p;
  }
  return {};
}

// Death by a signal follows the shell's convention: SIGKILL (9) gives 137.
int status_of(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// RAII holders for the spawn attributes.
struct Actions {
  posix_spawn_file_actions_t a;
  Actions() { posix_spawn_file_actions_init(&a); }
  ~Actions() { posix_spawn_file_actions_destroy(&a); }
};
struct Attrs {
  posix_spawnattr_t a;
  Attrs() { posix_spawnattr_init(&a); }
  ~Attrs() { posix_spawnattr_destroy(&a); }
};

}  // namespace

std::string resolve(std::string_view name, bool path_search) {
  if (name.empty()) return {};
  std::string_view base = name;
  if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    base = name.substr(slash + 1);
  }
  // "AcroRd32.exe", "AcroRd32" and "AcroRd32.bat" name one program.
  const std::string stem(drop_suffix(base));
  // For "x/Foo.bat" the keys are PROG.Foo.bat, PROG.Foo and PROG.Foo.exe, and the first non-empty
  // value decides. If that value leads to no program the result is empty, with no return to the
  // original name.
  for (const std::string& key :
       {"PROG." + std::string(base), "PROG." + stem, "PROG." + stem + ".exe"}) {
    if (auto v = settings::get(key); v && !v->empty()) {
      // The setting names the program: a path, or a name looked up in
      // libexec/ and then on PATH.
      return has_folder(*v) ? with_folder(*v) : bare(*v, true);
    }
  }
  return has_folder(name) ? with_folder(name) : bare(name, path_search);
}

int start(const std::vector<std::string>& argv, bool path_search) {
  if (argv.empty()) return -1;
  const std::string path = resolve(argv[0], path_search);
  if (path.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from argv, which outlives the spawn call; the child sees argv[0] as the
  // caller wrote it, not the resolved path.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Actions actions;
  // Our descriptors are close-on-exec already; this also covers any that a
  // host or an outside library opened without the flag.
  posix_spawn_file_actions_addclosefrom_np(&actions.a, 3);
  Attrs attrs;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive exec, so without this the child would inherit the host's.
  posix_spawnattr_setsigmask(&attrs.a, &none);
  posix_spawnattr_setsigdefault(&attrs.a, &all);
  posix_spawnattr_setflags(&attrs.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawn reports a failed exec inside the child as its own result.
  if (posix_spawn(&pid, path.c_str(), &actions.a, &attrs.a, args.data(), environ) != 0) return -1;
  return static_cast<int>(pid);
}

int wait(int pid) {
  // waitpid would take zero or a negative pid as a process group or any child.
  if (pid <= 0) return -1;
  int st = 0;
  for (;;) {
    const pid_t r = ::waitpid(static_cast<pid_t>(pid), &st, 0);
    if (r == pid) return status_of(st);
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

int run_wait(const std::vector<std::string>& argv, bool path_search) {
  const int pid = start(argv, path_search);
  return pid < 0 ? -1 : wait(pid);
}

}  // namespace vorn::plat::proc
