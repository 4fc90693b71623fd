/*
 * Checks where a setting's value comes from and how the settings file is parsed. The fixture tests
 * write a VORNPLAT.CFG in a temporary working folder, create a ReloadSettings so that get()
 * answers from that text, and compare the answers. Scoped EnvVar objects set the variables that
 * choose another file or override a key, and a block's end takes them away again. The order is
 * always file and file-choosing variable first, reload second, lookup last. Two plain tests cover
 * the root folder and the mapping from key to variable name, and a last one mixes lookups with
 * reloads on several threads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::plat::root_dir;
using vorn::plat::settings::env_name;
using vorn::plat::settings::get;
using vorn::plat::test::EnvVar;
using vorn::testing::write_file;
namespace fsys = std::filesystem;

class Settings : public vorn::testing::TempWorkDir {
 protected:
  // Without this, a VORNPLAT_CFG set in the developer's own environment would be read in place of
  // the file a test writes.
  EnvVar no_cfg_{"VORNPLAT_CFG", std::nullopt};
};

TEST(SettingsRoot, IsTheParentOfTheLibraryFolder) {
  const std::string root = root_dir();
  EXPECT_EQ(root, vorn::plat::test::real_path(vorn::testing::build_dir()));
  EXPECT_TRUE(fsys::exists(root + "/lib/libvornplat.so"));
  // Equal addresses show that both calls return a reference to the same string, not a fresh copy.
  EXPECT_EQ(&root_dir(), &root_dir());  // found once
}

TEST_F(Settings, FormatTable) {
  // CR LF lines, comments in column 1 only, trimmed case-insensitive keys,
  // the first '=' splits, a later line wins, lines without '=' are skipped.
  write_file("VORNPLAT.CFG",
             "# comment=1\r\n"
             "Alpha=one\r\n"
             "  Spaced.Key  =  two  \r\n"
             "\r\n"
             "no equals sign\r\n"
             " #notcomment=three\r\n"
             "Expr=a=b\r\n"
             "alpha=later\r\n"
             "LF.Only=four\n"
             "Empty=\r\n"
             "Last=five");
  vorn::plat::test::ReloadSettings reload;
  struct Case {
    const char* key;
    std::optional<std::string> want;
  };
  // The blank before "#notcomment" moves the '#' out of column 1, so that line is an ordinary key
  // after trimming. "Empty=" is present with an empty value, which differs from the nullopt of a
  // missing key.
  const Case cases[] = {
      {"ALPHA", "later"},
      {"alpha", "later"},
      {"spaced.key", "two"},
      {" SPACED.KEY ", "two"},
      {"#NOTCOMMENT", "three"},
      {"# comment", std::nullopt},
      {"expr", "a=b"},
      {"lf.only", "four"},
      {"empty", ""},
      {"last", "five"},
      {"no equals sign", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.key), c.want) << c.key;
}

TEST_F(Settings, OnlyTheCrOfACrLfLineEndIsDropped) {
  // Blanks and tabs are trimmed; a CR is text unless it ends a CR LF line.
  write_file("VORNPLAT.CFG",
             "A=1\r\r\n"
             "B\r=2\r\n"
             "C=3 \t\r\n"
             "D= x\r y \r\n"
             "E=lone\r");
  vorn::plat::test::ReloadSettings reload;
  struct Case {
    const char* key;
    std::optional<std::string> want;
  };
  // In "1\r\r\n" the second CR belongs to the line end and the first stays in the value. The last
  // line has no LF, so its CR stays too.
  const Case cases[] = {
      {"A", "1\r"}, {"B\r", "2"}, {"B", std::nullopt}, {"C", "3"}, {"D", "x\r y"}, {"E", "lone\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.key), c.want) << c.key;
}

TEST_F(Settings, LookupOrder) {
  write_file("VORNPLAT.CFG", "ORDER.KEY=working\r\n");
  write_file("named.cfg", "ORDER.KEY=named\r\n");
  {
    vorn::plat::test::ReloadSettings reload;
    EXPECT_EQ(get("order.key"), "working");
  }
  {
    // VORNPLAT_CFG names the only file read, even when it is missing.
    EnvVar cfg("VORNPLAT_CFG", path("named.cfg"));
    // Declared after cfg, so that the variable is already set when the settings are loaded again.
    vorn::plat::test::ReloadSettings reload;
    EXPECT_EQ(get("order.key"), "named");
  }
  {
    EnvVar cfg("VORNPLAT_CFG", path("missing.cfg"));
    vorn::plat::test::ReloadSettings reload;
    EXPECT_EQ(get("order.key"), std::nullopt);
  }
  // Without a file in the working folder, <root>/etc/VORNPLAT.CFG is read.
  ASSERT_EQ(::unlink("VORNPLAT.CFG"), 0);
  const std::string etc = root_dir() + "/etc";
  const std::string file = etc + "/VORNPLAT.CFG";
  // A file already in the build tree is left untouched: the test borrows a key from it and returns
  // before the part that writes and removes one.
  if (fsys::exists(file)) {
    // The build tree's own file: it must be what get() answers from.
    vorn::plat::test::ReloadSettings reload;
    const std::string text = vorn::testing::read_file(file);
    const auto eq = text.find('=');
    ASSERT_NE(eq, std::string::npos);
    // The key runs from just after the previous LF, or from the start of the text, up to the '='.
    // In "#x\nAB=1" the '=' is at 5 and the LF at 2, so substr(3, 2) gives "AB".
    const auto start = text.rfind('\n', eq);
    std::string key = text.substr(start == std::string::npos ? 0 : start + 1,
                                  eq - (start == std::string::npos ? 0 : start + 1));
    // A comment line or a line with an empty name gives no key to look up, so nothing is checked
    // for it.
    if (!key.empty() && key[0] != '#') {
      EXPECT_TRUE(get(key).has_value()) << key;
    }
    return;
  }
  // Remembered so that the cleanup removes the folder only if this test made it.
  const bool made_etc = !fsys::exists(etc);
  fsys::create_directories(etc);
  const std::string key = "VORNPLAT.TEST.ETC." + std::to_string(::getpid());
  write_file(file, key + "=from-etc\r\n");
  {
    vorn::plat::test::ReloadSettings reload;
    EXPECT_EQ(get(key), "from-etc");
  }
  // The lookup above uses EXPECT, which lets the test go on after a mismatch, so the shared build
  // tree is still cleaned.
  fsys::remove(file);
  if (made_etc) fsys::remove(etc);
}

TEST_F(Settings, EnvironmentOverridesTheFile) {
  write_file("VORNPLAT.CFG", "LIB.BemaFI32.dll=/from/file.so\r\nDRIVE.D=/file/d\r\n");
  // The only reload here: the variables set further down must take effect, and stop doing so,
  // without another one.
  vorn::plat::test::ReloadSettings reload;
  EXPECT_EQ(get("lib.bemafi32.DLL"), "/from/file.so");
  {
    EnvVar env("VORNPLAT_LIB_BEMAFI32_DLL", "/from/env.so");
    EXPECT_EQ(get("LIB.BemaFI32.dll"), "/from/env.so");
    EXPECT_EQ(get("lib.bemafi32.dll"), "/from/env.so");
  }
  {
    EnvVar env("VORNPLAT_DRIVE_D", "");  // set but empty still overrides
    EXPECT_EQ(get("DRIVE.D"), "");
  }
  EXPECT_EQ(get("DRIVE.D"), "/file/d");
}

TEST(SettingsEnvName, Table) {
  // Letters become upper case, digits stay, and dots, dashes, blanks and the byte 0xE9 each become
  // one underscore.
  const std::pair<const char*, const char*> cases[] = {
      {"LIB.BemaFI32.dll", "VORNPLAT_LIB_BEMAFI32_DLL"},
      {"libpath", "VORNPLAT_LIBPATH"},
      {"DRIVE.c", "VORNPLAT_DRIVE_C"},
      {"PROG.gera_qr_code.exe", "VORNPLAT_PROG_GERA_QR_CODE_EXE"},
      {"COM1", "VORNPLAT_COM1"},
      {"a-b c\xe9", "VORNPLAT_A_B_C_"},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(env_name(key), want) << key;
}

TEST_F(Settings, ReadersAndReloadsOnManyThreads) {
  write_file("VORNPLAT.CFG", "T.KEY=v\r\n");
  vorn::plat::test::ReloadSettings reload;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // Thread 0 reloads ten times, at i = 0, 50, ... 450, while the eight threads make 4000
        // lookups. The file does not change, so no lookup may see a missing or half-loaded key.
        if (t == 0 && i % 50 == 0) vorn::plat::testing::reload_settings();
        if (get("t.key") != std::optional<std::string>("v")) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
