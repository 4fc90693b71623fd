// packzip against real peers: archives checked with unzip and zipinfo,
// archives made by zip and by Python's zipfile extracted again.
#include "vorn/packzip.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/plat/dl.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

// The address is good only while the string lives. In P(path("x")) the temporary lasts until the
// end of the full expression, which covers the call it is passed to.
intptr_t P(const std::string& s) { return reinterpret_cast<intptr_t>(s.c_str()); }
// A null pointer becomes 0, which lets the case table in ResultCodes leave out the log name.
intptr_t P(const char* s) { return reinterpret_cast<intptr_t>(s); }

using Peer = vorn::testing::CommandResult;

// Test-side peers run through the shell; the paths are our own mkdtemp names.
Peer sh(const std::string& cmd) { return vorn::testing::run_command(cmd + " 2>&1"); }

// The same size and seed give the same bytes in every run. Each byte is bits 16 to 23 of the new
// state, and unsigned overflow wraps by definition: seed 7 gives the state 3429651764 and the
// first byte 0x6C.
std::string bytes_pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

class Packzip : public vorn::testing::TempWorkDir {};

TEST_F(Packzip, SessionArchivePassesUnzipAndKeepsTwoLogsApart) {
  const std::string a = path("a.VG1"), b = path("b.VG1"), zip = path("logs.zip");
  ASSERT_TRUE(write_file(a, "first log\r\n"));
  // 200000 bytes exceed the 65536-byte buffer in packzip's read_file, so this input needs at least
  // four reads.
  ASSERT_TRUE(write_file(b, bytes_pattern(200000, 7)));
  ASSERT_EQ(PACKZIP_sessao_inicia(P(zip)), 0);
  // Both logs go in under the same file name; only the folder part keeps the second from replacing
  // the first.
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(a), P("20240301.VG1"), P("LGSOAP")), 0);
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(b), P("20240301.VG1"), P("LGVSAT")), 0);
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(a), 0, 0), 0);  // base name, no folder
  EXPECT_EQ(PACKZIP_sessao_encerra(P(zip)), 0);

  // unzip -t unpacks every entry and checks its CRC, so status 0 vouches for the content as well
  // as the directory.
  const Peer t = sh("unzip -t " + zip);
  EXPECT_EQ(t.status, 0) << t.out;
  const Peer info = sh("zipinfo " + zip);
  EXPECT_EQ(info.status, 0) << info.out;
  const Peer list = sh("unzip -Z1 " + zip);
  // The listing follows the order of the inserts.
  EXPECT_EQ(list.out, "LGSOAP/20240301.VG1\nLGVSAT/20240301.VG1\na.VG1\n");
  EXPECT_NE(sh("unzip -z " + zip).out.find("PACKZIP"), std::string::npos);
  EXPECT_EQ(sh("unzip -p " + zip + " LGVSAT/20240301.VG1").out, read_file(b));
  // The session is over: its name is unknown now.
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(a), 0, 0), 4);
  EXPECT_EQ(PACKZIP_fecha_zip(P(zip)), 4);
}

// libzip writes the archive only when the session ends, so this holds only because the insert
// copies the bytes. The file is rewritten in between to tell the two moments apart.
TEST_F(Packzip, InsertTakesTheFileAsItIsAtTheCall) {
  const std::string f = path("live.VG1"), zip = path("s.zip");
  ASSERT_TRUE(write_file(f, "line 1\r\n"));
  ASSERT_EQ(PACKZIP_sessao_inicia(P(zip)), 0);
  ASSERT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(f), 0, P("LG")), 0);
  ASSERT_TRUE(write_file(f, "line 1\r\nline 2 written after the insert\r\n"));
  ASSERT_EQ(PACKZIP_fecha_zip(P(zip)), 0);
  EXPECT_EQ(sh("unzip -p " + zip + " LG/live.VG1").out, "line 1\r\n");
}

// With no inserts, finish() writes the end record by hand, and Python's zipfile is the independent
// reader that judges it.
TEST_F(Packzip, EmptySessionIsAValidEmptyArchiveWithTheComment) {
  const std::string zip = path("empty.zip");
  ASSERT_EQ(PACKZIP_sessao_inicia(P(zip)), 0);
  ASSERT_EQ(PACKZIP_sessao_encerra(P(zip)), 0);
  const Peer r = sh("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip +
                    "'); print(len(z.namelist()), z.comment.decode())\"");
  EXPECT_EQ(r.out, "0 PACKZIP\n");
}

TEST_F(Packzip, ResultCodes) {
  const std::string f = path("f.txt"), zip = path("codes.zip");
  ASSERT_TRUE(write_file(f, "x"));
  EXPECT_EQ(PACKZIP_sessao_inicia(0), 1);
  EXPECT_EQ(PACKZIP_sessao_inicia(P("")), 1);
  // The missing parent folder is noticed at the start, because the archive file is created there
  // and then.
  EXPECT_EQ(PACKZIP_sessao_inicia(P(path("missing/folder.zip"))), 2);
  ASSERT_EQ(PACKZIP_sessao_inicia(P(zip)), 0);
  // The refused second start must leave the first session usable, as the inserts below rely on it.
  EXPECT_EQ(PACKZIP_sessao_inicia(P(zip)), 3);
  // The last case is the accepted one: "LG\sub" and "ok" are joined and normalized to "LG/sub/ok".
  // Each other case breaks one rule, either in the name or in the log name.
  struct Case {
    const char* name;
    const char* log;
    int want;
  } cases[] = {
      {"../x", nullptr, 5},     {"/etc/x", nullptr, 5}, {"a/../../x", nullptr, 5},
      {"a\\..\\x", nullptr, 5}, {"C:x", nullptr, 5},    {"x", "..", 5},
      {"x", "/abs", 5},         {"ok", "LG\\sub", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(f), P(c.name), P(c.log)), c.want);
  }
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(path("nope.txt")), 0, 0), 6);
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(dir()), P("d"), 0), 6);  // a folder is no file
  // With the session known, the null file gives 1. Two lines on, a null session gives 4, since the
  // session is looked up before the file argument is checked.
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), 0, 0, 0), 1);
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(path("other.zip")), P(f), 0, 0), 4);
  EXPECT_EQ(PACKZIP_sessao_insere_arq(0, P(f), 0, 0), 4);
  EXPECT_EQ(PACKZIP_sessao_encerra(0), 4);
  EXPECT_EQ(PACKZIP_sessao_encerra(P(zip)), 0);
  // The refused inserts left nothing behind and did not end the session.
  EXPECT_EQ(sh("unzip -Z1 " + zip).out, "LG/sub/ok\n");

  EXPECT_EQ(PACKZIP_configura(-1, 0, 0, 0, 0), 0);
  EXPECT_EQ(PACKZIP_configura(10, 0, 0, 0, 0), 1);
  // Only -1 stands for the default; other negative levels are invalid.
  EXPECT_EQ(PACKZIP_configura(-2, 0, 0, 0, 0), 1);
  EXPECT_EQ(PACKZIP_configura(6, 1, 0, 0, 0), 1);
  EXPECT_EQ(PACKZIP_puro_zip_arq(0, P(zip)), 1);
  // The null destination is caught before the archive is opened; otherwise this archive would open
  // without error.
  EXPECT_EQ(PACKZIP_puro_unzip_arq(P(zip), 0), 1);
  EXPECT_EQ(PACKZIP_unzip_arq(0, P("x"), P("y"), 0, 0), 1);
  EXPECT_EQ(PACKZIP_mini_beta_unzipa_um_arquivo(P(zip), 0), 1);
  EXPECT_EQ(PACKZIP_mini_beta_unzipa_com_subdirs(0, P(dir())), 1);
}

TEST_F(Packzip, LevelAppliesToLaterEntries) {
  const std::string f = path("f.txt"), zip = path("levels.zip");
  // 5000 equal letters shrink well, so both methods show clearly in the archive.
  ASSERT_TRUE(write_file(f, std::string(5000, 'a')));
  ASSERT_EQ(PACKZIP_sessao_inicia(P(zip)), 0);
  ASSERT_EQ(PACKZIP_configura(0, 0, 0, 0, 0), 0);
  ASSERT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(f), P("stored"), 0), 0);
  ASSERT_EQ(PACKZIP_configura(9, 0, 0, 0, 0), 0);
  ASSERT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(f), P("deflated"), 0), 0);
  // Set before the session ends, this shows that an entry keeps the level in force at its insert,
  // although compression happens at the close. It also restores the default, as the level is
  // shared by the whole process.
  ASSERT_EQ(PACKZIP_configura(-1, 0, 0, 0, 0), 0);
  ASSERT_EQ(PACKZIP_sessao_encerra(P(zip)), 0);
  const Peer r = sh("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + zip +
                    "'); print([(i.filename, i.compress_type) for i in z.infolist()])\"");
  // Method 0 is stored and 8 is deflated.
  EXPECT_EQ(r.out, "[('stored', 0), ('deflated', 8)]\n");
  EXPECT_EQ(sh("unzip -t " + zip).status, 0);
}

TEST_F(Packzip, AtMostSixteenSessions) {
  std::vector<std::string> zips;
  for (int k = 0; k < 17; ++k) zips.push_back(path("s" + std::to_string(k) + ".zip"));
  for (int k = 0; k < 16; ++k) ASSERT_EQ(PACKZIP_sessao_inicia(P(zips[k])), 0) << k;
  // All slots are in use, so a path not seen before is refused with the same code as a duplicate.
  EXPECT_EQ(PACKZIP_sessao_inicia(P(zips[16])), 3);
  EXPECT_EQ(PACKZIP_sessao_encerra(P(zips[0])), 0);
  // Ending one session frees its slot at once.
  EXPECT_EQ(PACKZIP_sessao_inicia(P(zips[16])), 0);
  // Starts at 1 because zips[0] has already been ended above.
  for (int k = 1; k < 17; ++k) EXPECT_EQ(PACKZIP_sessao_encerra(P(zips[k])), 0) << k;
}

TEST_F(Packzip, FailedWriteLeavesNoArchive) {
  const std::string f = path("f.txt");
  ASSERT_TRUE(write_file(f, bytes_pattern(1000, 3)));
  ASSERT_EQ(::mkdir(path("out").c_str(), 0755), 0);
  const std::string zip = path("out/a.zip");
  ASSERT_EQ(PACKZIP_sessao_inicia(P(zip)), 0);
  ASSERT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(f), 0, 0), 0);
  // Removing the folder after the insert makes the final write fail, while everything before it
  // succeeded.
  std::filesystem::remove_all(path("out"));
  EXPECT_EQ(PACKZIP_sessao_encerra(P(zip)), 7);
  EXPECT_FALSE(file_exists(zip));
  // The failed close still ended the session, so the caller cannot try it again.
  EXPECT_EQ(PACKZIP_sessao_encerra(P(zip)), 4);
}

TEST_F(Packzip, ArchivesMadeByZipExtractByteIdentical) {
  ASSERT_EQ(::mkdir(path("src").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(path("src/sub").c_str(), 0755), 0);
  ASSERT_TRUE(write_file(path("src/one.bin"), bytes_pattern(70000, 1)));
  ASSERT_TRUE(write_file(path("src/sub/two.txt"), "two\r\n"));
  ASSERT_TRUE(write_file(path("src/empty"), ""));
  // one.bin is named first so that it becomes entry 0, which PACKZIP_puro_unzip_arq extracts
  // below. With -r the archive also holds the folder entry "sub/".
  ASSERT_EQ(sh("cd " + path("src") + " && zip -q -6 -r ../peer.zip one.bin sub empty").status, 0);
  const std::string zip = path("peer.zip");

  EXPECT_EQ(PACKZIP_unzip_arq(P(zip), P("sub/two.txt"), P(path("two.out")), 0, 0), 0);
  EXPECT_EQ(sh("cmp " + path("two.out") + " " + path("src/sub/two.txt")).status, 0);
  // The archive holds only "sub/two.txt", so this passes through the second lookup with '\' turned
  // into '/'.
  EXPECT_EQ(PACKZIP_unzip_arq(P(zip), P("sub\\two.txt"), P(path("two2.out")), 0, 0), 0);
  EXPECT_EQ(PACKZIP_puro_unzip_arq(P(zip), P(path("first.out"))), 0);
  EXPECT_EQ(sh("cmp " + path("first.out") + " " + path("src/one.bin")).status, 0);

  // The folder does not exist yet; extraction makes it. The entry "sub/" is skipped here, and
  // sub/two.txt lands as two.txt.
  EXPECT_EQ(PACKZIP_mini_beta_unzipa_um_arquivo(P(zip), P(path("flat"))), 0);
  EXPECT_EQ(sh("cmp " + path("flat/one.bin") + " " + path("src/one.bin")).status, 0);
  EXPECT_EQ(sh("cmp " + path("flat/two.txt") + " " + path("src/sub/two.txt")).status, 0);
  EXPECT_EQ(sh("cmp " + path("flat/empty") + " " + path("src/empty")).status, 0);

  EXPECT_EQ(PACKZIP_mini_beta_unzipa_com_subdirs(P(zip), P(path("tree"))), 0);
  // diff -r also reports files found on one side only, so this covers missing and extra files as
  // well as content.
  EXPECT_EQ(sh("diff -r " + path("tree") + " " + path("src")).status, 0);

  // Our own archives read back through our own extraction, too.
  EXPECT_EQ(PACKZIP_puro_zip_arq(P(path("src/one.bin")), P(path("own.zip"))), 0);
  EXPECT_EQ(sh("unzip -Z1 " + path("own.zip")).out, "one.bin\n");
  EXPECT_EQ(sh("unzip -t " + path("own.zip")).status, 0);
  EXPECT_EQ(PACKZIP_unzip_arq(P(path("own.zip")), P("one.bin"), P(path("own.out")), 0, 0), 0);
  EXPECT_EQ(read_file(path("own.out")), read_file(path("src/one.bin")));
}

TEST_F(Packzip, ExtractionErrors) {
  ASSERT_TRUE(write_file(path("data.bin"), bytes_pattern(50000, 9)));
  ASSERT_EQ(sh("cd " + dir() + " && zip -q peer.zip data.bin").status, 0);
  const std::string zip = path("peer.zip");
  // A missing archive gives 8, the same as a damaged one.
  EXPECT_EQ(PACKZIP_unzip_arq(P(path("none.zip")), P("data.bin"), P(path("o")), 0, 0), 8);
  ASSERT_TRUE(write_file(path("junk.zip"), "this is no archive"));
  EXPECT_EQ(PACKZIP_puro_unzip_arq(P(path("junk.zip")), P(path("o"))), 8);
  EXPECT_EQ(PACKZIP_unzip_arq(P(zip), P("other.bin"), P(path("o")), 0, 0), 9);
  // Extracting a single entry makes no folders, so the destination's parent must exist.
  EXPECT_EQ(PACKZIP_unzip_arq(P(zip), P("data.bin"), P(path("no/such/dir/o")), 0, 0), 10);

  // A flipped byte in the compressed data: the CRC check fails, and no
  // partial file is left.
  std::string bytes = read_file(zip);
  // The index must fall inside the compressed data: after the 30-byte local header, the 8-byte
  // name and any extra fields, and before the central directory.
  bytes[100] = static_cast<char>(bytes[100] ^ 0x55);
  ASSERT_TRUE(write_file(path("bad.zip"), bytes));
  EXPECT_EQ(PACKZIP_unzip_arq(P(path("bad.zip")), P("data.bin"), P(path("bad.out")), 0, 0), 8);
  EXPECT_FALSE(file_exists(path("bad.out")));
}

TEST_F(Packzip, HostileArchivesWriteNothingOutsideTheDestination) {
  ASSERT_EQ(::mkdir(path("box").c_str(), 0755), 0);
  // One ordinary entry, then names that climb out directly, climb out through a subfolder or are
  // absolute, then a symbolic link. "link2/x" is a plain file despite its name and is extracted
  // normally.
  const std::string script =
      "import zipfile, stat\n"
      "z = zipfile.ZipFile('" +
      path("box/evil.zip") +
      "', 'w')\n"
      "z.writestr('good.txt', 'fine')\n"
      "z.writestr('../escaped.txt', 'bad')\n"
      "z.writestr('sub/../../escaped2.txt', 'bad')\n"
      "z.writestr('/tmp/abs_" +
      std::to_string(::getpid()) +
      ".txt', 'bad')\n"
      "i = zipfile.ZipInfo('link')\n"
      "i.create_system = 3\n"
      "i.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "z.writestr(i, '/etc/passwd')\n"
      "z.writestr('link2/x', 'through a link?')\n"
      "z.close()\n";
  ASSERT_TRUE(write_file(path("make.py"), script));
  ASSERT_EQ(sh("/usr/bin/python3 " + path("make.py")).status, 0);
  const std::string zip = path("box/evil.zip");
  // The process id matches the name in the script and keeps concurrent runs apart in the shared
  // /tmp.
  const std::string abs = "/tmp/abs_" + std::to_string(::getpid()) + ".txt";

  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const std::string out = path(keep ? "box/tree" : "box/flat");
    const int rc = keep ? PACKZIP_mini_beta_unzipa_com_subdirs(P(zip), P(out))
                        : PACKZIP_mini_beta_unzipa_um_arquivo(P(zip), P(out));
    // 11 and not another code shows that each entry that was not refused was extracted without
    // error.
    EXPECT_EQ(rc, 11);
    EXPECT_EQ(read_file(out + "/good.txt"), "fine");
    EXPECT_FALSE(file_exists(path("box/escaped.txt")));
    EXPECT_FALSE(file_exists(path("escaped.txt")));
    EXPECT_FALSE(file_exists(path("escaped2.txt")));
    EXPECT_FALSE(file_exists(abs));
    struct stat sb {};
    // lstat looks at the link itself, so even a link with a missing target would be found.
    EXPECT_NE(::lstat((out + "/link").c_str(), &sb), 0);
  }
  // Asking for the link by name is refused before the destination is opened, so no file appears.
  EXPECT_EQ(PACKZIP_unzip_arq(P(zip), P("link"), P(path("l.out")), 0, 0), 11);
  EXPECT_FALSE(file_exists(path("l.out")));

  // A symbolic link planted in the destination is not followed.
  ASSERT_EQ(::mkdir(path("box/planted").c_str(), 0755), 0);
  // The target does not exist, so if the link were followed, the file "victim" would be created
  // and the last check would see it.
  ASSERT_EQ(::symlink(path("victim").c_str(), path("box/planted/good.txt").c_str()), 0);
  // The evil entries are refused here too, but the failed write of good.txt is a real error and is
  // returned ahead of 11.
  EXPECT_EQ(PACKZIP_mini_beta_unzipa_um_arquivo(P(zip), P(path("box/planted"))), 10);
  EXPECT_FALSE(file_exists(path("victim")));
}

TEST_F(Packzip, SecondBuildWritesItsOwnName) {
  std::string err;
  // Loaded at run time, because both libraries export the same function names and the test already
  // calls those of the first build directly.
  vorn::plat::dl::Handle h = vorn::plat::dl::open("libpackzipb.so", &err);
  ASSERT_NE(h, nullptr) << err;
  using Start = int (*)(intptr_t);
  using Insert = int (*)(intptr_t, intptr_t, intptr_t, intptr_t);
  auto start = reinterpret_cast<Start>(vorn::plat::dl::symbol(h, "PACKZIP_sessao_inicia"));
  auto insert = reinterpret_cast<Insert>(vorn::plat::dl::symbol(h, "PACKZIP_sessao_insere_arq"));
  auto end = reinterpret_cast<Start>(vorn::plat::dl::symbol(h, "PACKZIP_sessao_encerra"));
  ASSERT_TRUE(start && insert && end);
  // Each build keeps its own sessions.
  EXPECT_NE(reinterpret_cast<void*>(start), reinterpret_cast<void*>(&PACKZIP_sessao_inicia));
  const std::string f = path("f.txt"), zip = path("b.zip");
  ASSERT_TRUE(write_file(f, "b"));
  ASSERT_EQ(start(P(zip)), 0);
  // The linked build has its own session table and does not know the path, while the loaded build
  // accepts the same insert on the next line.
  EXPECT_EQ(PACKZIP_sessao_insere_arq(P(zip), P(f), 0, 0), 4);
  EXPECT_EQ(insert(P(zip), P(f), 0, 0), 0);
  EXPECT_EQ(end(P(zip)), 0);
  const Peer z = sh("unzip -z " + zip);
  // The longer name is the one to look for: "PACKZIP" alone is found in both builds' comments.
  EXPECT_NE(z.out.find("PACKZIPB"), std::string::npos) << z.out;
  vorn::plat::dl::close(h);
}

}  // namespace
