/*
 * Exercises three process-level helpers: capturing return addresses, ending the process with a
 * message, and reading the kernel's thread id. The capture test compares the innermost address
 * with a wrapper function's own address, and the exit tests run the ending call in a child
 * process.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "vorn/plat/fatal.hpp"
#include "vorn/plat/stack.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/thread.hpp"

#include <thread>
#include <unistd.h>

namespace {

namespace plat = vorn::plat;

// Inlining would leave no separate frame whose address the test could compare.
[[gnu::noinline]] int stack_capture_here(void** frames, int max) {
  const int n = plat::stack::capture(frames, max);
  asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
  return n;
}

TEST(StackCapture, FramesOfTheCallerUnlessDisabled) {
  void* frames[16] = {};
  const int n = stack_capture_here(frames, 16);
  ASSERT_GT(n, 1);
  // The innermost frame returns into the function that asked.
  const auto here = reinterpret_cast<uintptr_t>(&stack_capture_here);
  const auto ret = reinterpret_cast<uintptr_t>(frames[0]);
  EXPECT_GT(ret, here);
  // Assumes the small wrapper's code takes less than 256 bytes.
  EXPECT_LT(ret, here + 256);

  void* one[1] = {};
  EXPECT_EQ(stack_capture_here(one, 1), 1);
  EXPECT_EQ(stack_capture_here(one, 0), 0);
  EXPECT_EQ(plat::stack::capture(nullptr, 4), 0);

  plat::testing::disable_stack_capture(true);
  EXPECT_EQ(stack_capture_here(frames, 16), 0);
  // The switch outlives the call, so it is turned back on before the test ends.
  plat::testing::disable_stack_capture(false);
  EXPECT_GT(stack_capture_here(frames, 16), 0);
}

TEST(FatalExitDeathTest, ExitsWithTheCodeOrAborts) {
  // The last argument is a pattern matched against what the child writes to stderr.
  EXPECT_EXIT(plat::fatal_exit(7, "Titulo", "texto do erro"), ::testing::ExitedWithCode(7),
              "Titulo: texto do erro");
  EXPECT_EXIT(plat::fatal_exit(-1, "Falha", "fim"), ::testing::KilledBySignal(SIGABRT),
              "Falha: fim");
}

TEST(ThreadId, KernelIdOfTheCaller) {
  EXPECT_EQ(plat::thread_id(), static_cast<uint32_t>(::getpid()));  // the main thread
  uint32_t other = 0;
  std::thread t([&] { other = plat::thread_id(); });
  // The join makes the other thread's write to the variable visible here.
  t.join();
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, plat::thread_id());
}

}  // namespace
