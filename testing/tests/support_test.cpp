/*
 * Tests the support helpers that other tests rely on: temporary work folders, pseudo-terminal
 * pairs, exact file reads and writes, the build paths and the port lookup of peer processes. The
 * folder tests end a fixture or scope and then look at the working directory and the disk from
 * outside it. The terminal tests send bytes in at one end and read them at the other. The last
 * test runs a real socat peer and sets its port against a listener held by the test process
 * itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "vorn/testing/support.hpp"
#include "vorn/testing/tcp.hpp"

namespace {

namespace fsys = std::filesystem;
using vorn::testing::PtyPair;
using vorn::testing::read_file;
using vorn::testing::write_file;

std::string cwd() { return fsys::current_path().string(); }

// Drives the fixture's SetUp and TearDown by hand to look at both sides.
class Driven : public vorn::testing::TempWorkDir {
 public:
  // The base class leaves TestBody pure virtual; the empty body lets a test create the fixture as
  // a plain object.
  void TestBody() override {}
  void up() { SetUp(); }
  void down() { TearDown(); }
  using TempWorkDir::dir;
};

TEST(TempWorkDirFixture, IsolatesAndCleansUp) {
  const std::string before = cwd();
  std::string made;
  {
    Driven d;
    d.up();
    made = d.dir();
    ASSERT_FALSE(made.empty());
    // canonical() resolves symbolic links, so the check also holds when the temporary folder is
    // reached through one.
    EXPECT_EQ(fsys::canonical(cwd()), fsys::canonical(made));
    EXPECT_TRUE(fsys::is_empty(made));
    EXPECT_EQ(fsys::status(made).permissions() & fsys::perms::others_all, fsys::perms::none);
    write_file("LOJA.CFG", "A=1\r\n");
    // A file two folders down makes the cleanup show that it removes the whole tree, not just the
    // top level.
    fsys::create_directories("sub/deeper");
    write_file("sub/deeper/f", "x");
    Driven other;  // a second case gets a folder of its own
    other.up();
    EXPECT_NE(other.dir(), made);
    EXPECT_FALSE(fsys::exists("LOJA.CFG"));
    // Fixtures nest like a stack: the inner one must end first, and it returns to the outer one's
    // folder rather than to the starting directory.
    other.down();
    EXPECT_EQ(fsys::canonical(cwd()), fsys::canonical(made));
    d.down();
  }
  EXPECT_EQ(cwd(), before);
  EXPECT_FALSE(fsys::exists(made));
}

TEST(TempWorkDirFixture, KeptOnRequest) {
  const char* old = ::getenv("VORN_KEEP_TMP");
  // The value is copied because the setenv below may overwrite the text that getenv points to.
  // Afterwards old serves only to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  ::setenv("VORN_KEEP_TMP", "1", 1);
  std::string made;
  {
    Driven d;
    d.up();
    made = d.dir();
    write_file("kept.txt", "k");
    d.down();
  }
  // Restored before the checks, so later tests in this process clean up as usual.
  if (old) ::setenv("VORN_KEEP_TMP", saved.c_str(), 1);
  else ::unsetenv("VORN_KEEP_TMP");
  EXPECT_EQ(read_file(made + "/kept.txt"), "k");
  // The fixture left the folder in place, so the test has to remove it.
  fsys::remove_all(made);
}

TEST(ScopedWorkDirObject, IsolatesAndCleansUp) {
  const std::string before = cwd();
  std::string made;
  {
    // Here the constructor and destructor do the work of SetUp and TearDown, so the closing brace
    // is the cleanup.
    vorn::testing::ScopedWorkDir w;
    made = w.dir();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(fsys::canonical(cwd()), fsys::canonical(made));
    write_file("f", "x");
  }
  EXPECT_EQ(cwd(), before);
  EXPECT_FALSE(fsys::exists(made));
}

TEST(Pty, CarriesBytesRawBothWays) {
  PtyPair pty;
  ASSERT_GE(pty.master(), 0);
  ASSERT_GE(pty.slave(), 0);
  EXPECT_TRUE(::isatty(pty.slave()));
  struct stat st {};
  ASSERT_EQ(::stat(pty.slave_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // Close-on-exec keeps the master out of spawned programs, where a stray copy would hold the line
  // open.
  EXPECT_TRUE(::fcntl(pty.master(), F_GETFD) & FD_CLOEXEC);
  // CR, ^C, ^D, ^Z, DEL, ^S/^Q, a NUL and high bytes: no line discipline.
  const std::string bytes(
      "\r\x03\x04\x1a\x7f\x13\x11\0\n\xff\xfe"
      "ab\r\n",
      15);
  // The length 15 is given because the text holds a NUL, and the literal is split so that "ab" is
  // not read as more hex digits of \xfe.
  ASSERT_TRUE(pty.write_master(bytes));
  EXPECT_EQ(pty.read_slave(bytes.size(), 1000), bytes);
  ASSERT_TRUE(pty.write_slave(bytes));
  EXPECT_EQ(pty.read_master(bytes.size(), 1000), bytes);
  // A larger block arrives whole, in order.
  std::string block;
  // The low byte of i * 7 runs through all 256 values before it repeats, so a lost or swapped
  // piece shows; i = 37 gives 259, stored as 3.
  for (int i = 0; i < 3000; ++i) block += static_cast<char>(i * 7);
  ASSERT_TRUE(pty.write_slave(block));
  EXPECT_EQ(pty.read_master(block.size(), 1000, 200), block);
}

TEST(Pty, SlavePathOpensTheSameLine) {
  PtyPair pty;
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The second descriptor is opened first, so the slave side never drops to zero open descriptors,
  // which would hang up the line.
  pty.close_slave();
  EXPECT_EQ(pty.slave(), -1);
  ASSERT_EQ(::write(fd, "\r\x03", 2), 2);
  EXPECT_EQ(pty.read_master(2, 1000), "\r\x03");
  ASSERT_TRUE(pty.write_master("ok\r"));
  EXPECT_EQ(vorn::testing::read_fd(fd, 3, 1000), "ok\r");
  ::close(fd);
}

TEST(Pty, TimedReadWithNothingSentReturnsInTime) {
  PtyPair pty;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(pty.read_master(16, 200), "");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // The lower bound sits a little under the 200 ms asked for, to allow for rounding; the upper one
  // is wide for a busy machine.
  EXPECT_GE(ms, 190);
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(pty.read_slave(16, 0), "");
}

class Files : public vorn::testing::TempWorkDir {};

TEST_F(Files, ExactBytes) {
  // The literal has eight bytes, and the ninth is its own closing NUL, so the content has a NUL in
  // the middle and one at the end.
  const std::string bytes("a\r\nb\n\0\x1a\xff", 9);
  ASSERT_TRUE(write_file("x.bin", bytes));
  EXPECT_EQ(read_file("x.bin"), bytes);
  EXPECT_EQ(fsys::file_size("x.bin"), 9u);
  ASSERT_TRUE(write_file("x.bin", "z"));  // truncates
  EXPECT_EQ(read_file("x.bin"), "z");
  // A missing file reads like an empty one; only file_exists() tells them apart.
  EXPECT_EQ(read_file("missing"), "");
  EXPECT_TRUE(vorn::testing::file_exists("x.bin"));
  EXPECT_FALSE(vorn::testing::file_exists("missing"));
  EXPECT_FALSE(write_file("no/such/folder/x", "a"));
  // /dev/full opens normally and fails with "no space" on writing, so the error has to be noticed
  // after the open.
  EXPECT_FALSE(write_file("/dev/full", "a"));
}

TEST(BuildTree, FoldersAreKnown) {
  EXPECT_TRUE(fsys::exists(vorn::testing::build_dir() + "/lib/libvornplat.so"));
  EXPECT_TRUE(
      fsys::exists(vorn::testing::source_dir() + "/testing/include/vorn/testing/support.hpp"));
}

}  // namespace

namespace {

namespace vt = vorn::testing;

// The port a peer bound itself is read back from its own socket, and a port
// that another process holds is never taken for the peer's.
TEST(PeerPorts, ReadBackFromTheGroupsOwnSocket) {
  // The command started is timeout, which runs socat as its child, so the listening socket belongs
  // to a descendant of the first process.
  vt::PeerProcess socat({"/usr/bin/timeout", "-s", "KILL", "60", "/usr/bin/socat",
                         "TCP-LISTEN:0,bind=127.0.0.1,fork", "EXEC:cat"});
  ASSERT_TRUE(socat.running());
  const int port = vt::listening_port(socat.pid(), 10000);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(vt::wait_own_listener(socat.pid(), port, 1000));
  const int c = vt::connect_loopback(port);
  ASSERT_GE(c, 0);
  ASSERT_EQ(::write(c, "ping", 4), 4);
  char back[4] = {};
  ASSERT_EQ(::read(c, back, 4), 4);
  EXPECT_EQ(std::string(back, 4), "ping");
  ::close(c);

  // This process's listener is outside the group: no wait for it.
  vt::SilentListener other;
  ASSERT_GT(other.port(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(vt::wait_own_listener(socat.pid(), other.port(), 10000));
  // With socat's one port passed as the third argument, the lookup gives 0 instead of that port.
  EXPECT_EQ(vt::listening_port(socat.pid(), 100, port), 0);
  // The two limits above add up to 10.1 seconds, so less than 5 shows that the foreign port was
  // refused without waiting.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A group that has ended gives no port.
  socat.stop();
  const auto gone = std::chrono::steady_clock::now();
  // /bin/true ends at once and never listens; the lookup must notice that well before its limit of
  // 10 seconds.
  vt::PeerProcess quick({"/bin/true"});
  ASSERT_TRUE(quick.running());
  EXPECT_EQ(vt::listening_port(quick.pid(), 10000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(5));
}

}  // namespace
