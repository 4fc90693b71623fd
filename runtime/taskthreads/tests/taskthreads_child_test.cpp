// Cases that need a process of their own: this program started again with
// VORN_TASKTHREADS_CHILD set runs one child body before main and exits.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/taskthreads.h"

extern char** environ;

namespace {

int64_t mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

int VR_STDCALL nothing(TASKTHREADS*, intptr_t, intptr_t) { return 0; }

// Under libfaketime: the wall clock an hour back and ten times fast, the
// monotonic clock left alone. Deadlines on the monotonic clock keep 500 ms.
int child_faketime() {
  const char* parent = std::getenv("VORN_PARENT_TIME");
  const long long parent_time = parent ? std::atoll(parent) : 0;
  const long long now = static_cast<long long>(::time(nullptr));
  if (parent_time - now < 3000) {
    std::fprintf(stderr, "faketime not in effect: %lld vs %lld\n", now, parent_time);
    return 10;
  }
  VCONDIC c{};
  int64_t t0 = mono_ms();
  int r = VCONDIC_req_espera_tempo(&c, 500);
  int64_t took = mono_ms() - t0;
  VCONDIC_libera(&c);
  std::fprintf(stderr, "req_espera_tempo: %d after %lld ms\n", r, static_cast<long long>(took));
  if (r != 1 || took < 450 || took > 1500) return 11;

  t0 = mono_ms();
  r = VCONDIC_req_espera_cond_tempo(&c, 500, nullptr);
  took = mono_ms() - t0;
  VCONDIC_libera(&c);
  std::fprintf(stderr, "req_espera_cond_tempo: %d after %lld ms\n", r,
               static_cast<long long>(took));
  if (r != 1 || took < 450 || took > 1500) return 12;
  return 0;
}

// Started with a stack limit too large to map: every thread creation fails
// with EAGAIN.
int child_no_resources() {
  TASKTHREADS* o = TASKTHREADS_cria();
  if (!o) return 20;
  const int r = TASKTHREADS_dispara(o, nothing, 0, 0, 0);
  std::fprintf(stderr, "dispara: %d\n", r);
  if (r != 1) return 21;
  // Nothing was started: the object is still idle and can be destroyed.
  if (TASKTHREADS_espera_terminar(o) != 0) return 22;
  if (TASKTHREADS_destroi(o) != 0) return 23;
  return 0;
}

const int g_child = [] {
  const char* mode = std::getenv("VORN_TASKTHREADS_CHILD");
  if (!mode) return 0;
  int rc = 99;
  if (std::strcmp(mode, "faketime") == 0) rc = child_faketime();
  if (std::strcmp(mode, "no_resources") == 0) rc = child_no_resources();
  std::fflush(stderr);
  _exit(rc);
}();

// Runs this program again in child mode with extra environment entries;
// the child's exit status, or -1.
int run_child(const std::string& mode, const std::vector<std::string>& extra_env,
              const rlimit* stack_limit = nullptr) {
  // Entries named in extra_env replace the inherited ones.
  auto overridden = [&](const char* e) {
    for (const auto& x : extra_env) {
      const auto eq = x.find('=');
      if (std::strncmp(e, x.c_str(), eq + 1) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!overridden(*e)) env.emplace_back(*e);
  env.push_back("VORN_TASKTHREADS_CHILD=" + mode);
  for (const auto& e : extra_env) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (stack_limit && setrlimit(RLIMIT_STACK, stack_limit) != 0) _exit(98);
    execve("/proc/self/exe", argv, envp.data());
    _exit(97);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Children, TimedWaitsIgnoreTheWallClock) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "libfaketime is not preloaded under ThreadSanitizer";
#endif
  const char* lib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  ASSERT_EQ(access(lib, R_OK), 0) << "faketime is in scripts/debian-packages.txt";
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* a = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + a;
  const int rc =
      run_child("faketime", {std::string("LD_PRELOAD=") + lib, "FAKETIME=-1h x10",
                             "FAKETIME_DONT_FAKE_MONOTONIC=1", "FAKETIME_NO_CACHE=1", asan,
                             "VORN_PARENT_TIME=" + std::to_string(::time(nullptr))});
  EXPECT_EQ(rc, 0);
}

TEST(Children, ThreadCreationWithoutResourcesGivesOne) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer maps its own thread stacks";
#endif
  // glibc takes the default thread stack size from this limit at start-up.
  const rlimit huge{rlim_t(1) << 42, rlim_t(1) << 42};
  EXPECT_EQ(run_child("no_resources", {}, &huge), 0);
}

}  // namespace
