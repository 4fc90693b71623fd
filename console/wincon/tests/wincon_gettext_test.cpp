// The console gettext and glibc's side by side.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include "vorn/plat/console.hpp"
#include "vorn/plat/testing.hpp"
#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/wincon.h"

extern char** environ;

// This program is linked against wincon, so its own unversioned reference
// reaches the console call (<libintl.h>, included by gtest, declares the
// other one under the same name).
extern "C" int32_t console_gettext(int32_t, int32_t, int32_t, int32_t, void*) __asm__("gettext");

namespace {

TEST(Gettext, TheProgramLinkedAgainstWinconGetsTheConsoleCall) {
  vorn::plat::testing::MemoryConsole mc(80, 25);
  ASSERT_EQ(WINCON_initconio(), 1);
  WINCON_cputs("hi");
  unsigned char buf[2 * 2 + 1] = {};
  ASSERT_EQ(console_gettext(1, 1, 2, 1, buf), 1);
  EXPECT_EQ(buf[0], 'h');
  EXPECT_EQ(buf[2], 'i');
}

TEST(Gettext, GlibcsStillServesALibraryBuiltAgainstIt) {
  std::string err;
  vorn::plat::dl::Handle user = vorn::plat::dl::open("vornfix_gettext_user", &err);
  ASSERT_NE(user, nullptr) << err;
  auto fn = reinterpret_cast<const char* (*)(const char*)>(
      vorn::plat::dl::symbol(user, "vorn_gettext_user"));
  ASSERT_NE(fn, nullptr);
  EXPECT_STREQ(fn("vorn-msg"), "vorn-msg");
  vorn::plat::dl::close(user);
}

TEST(Gettext, AProgramThatLoadsWinconKeepsGlibcs) {
  std::string prog = vorn::testing::build_dir() + "/tests/wincon_dlhost";
  char* argv[] = {prog.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ), 0);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
