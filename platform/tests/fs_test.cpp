/*
 * Checks the file layer on real files inside a temporary working folder: Windows names mapped to
 * Linux paths, lookups that forgive letter case, replacement through a temporary file and a
 * rename, and text streams that write LF as CR LF and read it back as LF. Failures come from a
 * scoped FailFileOp, which makes a chosen operation fail and counts operations of that kind.
 * Expected text comes from sources independent of the streams: windows_read for whole files, the
 * unix2dos tool, and TextModel, which follows a stream step by step through random operations.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace fs = vorn::plat::fs;
using vorn::plat::test::EnvVar;
using vorn::testing::read_file;
using vorn::testing::write_file;

// What Windows text mode makes of raw bytes read: CR LF becomes LF.
std::string windows_read(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Drops only a CR directly before an LF; the LF itself is added on the next turn. So CR CR LF
    // becomes CR LF, and a CR at the very end stays.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

// Reads in blocks. A block may end anywhere in a line, so the joined result must not depend on
// where the reads were cut.
std::string read_all(std::FILE* f) {
  std::string out;
  char buf[5000];  // not a divisor of the internal buffer size
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// Reads one character at a time; c is an int so that a byte 0xFF is not taken for EOF.
std::string read_by_char(std::FILE* f) {
  std::string out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out += static_cast<char>(c);
  return out;
}

std::string read_by_line(std::FILE* f) {
  std::string out;
  // Longer lines arrive in pieces of up to 332 characters, which join up again in out.
  char line[333];
  while (std::fgets(line, sizeof line, f)) out += line;  // no NUL in these files
  return out;
}

// Members are built in the order written, so both variables are in place before reload_ is made,
// and a setting of the host cannot change where drive C points.
class Paths : public vorn::testing::TempWorkDir {
 protected:
  // Resolved to the real path because that is the form in which map_path gives the working folder.
  std::string cwd() const { return vorn::plat::test::real_path(dir()); }
  EnvVar no_c_{"VORNPLAT_DRIVE_C", std::nullopt};
  EnvVar no_cfg_{"VORNPLAT_CFG", "/nonexistent/VORNPLAT.CFG"};  // no file settings at all
  vorn::plat::test::ReloadSettings reload_;
};

TEST_F(Paths, MapPathTable) {
  // The closing slash is on purpose: the mapped names must not end up with two.
  EnvVar d("VORNPLAT_DRIVE_D", "/srv/d/");
  const std::string w = cwd();
  // With no folder set for it, drive C is the working folder. A name that starts with one
  // backslash belongs to drive C, and "C:LOJA.CFG" is taken from the top of the drive. Relative
  // names only get their slashes turned, and a server name keeps both leading ones.
  const std::pair<const char*, std::string> cases[] = {
      {"C:\\VORN\\LOJA.CFG", w + "/VORN/LOJA.CFG"},
      {"c:\\x", w + "/x"},
      {"C:", w},
      {"C:LOJA.CFG", w + "/LOJA.CFG"},
      {"\\VORN\\B.CFG", w + "/VORN/B.CFG"},
      {"D:\\dados\\x.txt", "/srv/d/dados/x.txt"},
      {"d:dados\\x.txt", "/srv/d/dados/x.txt"},
      {"D:/dados/x.txt", "/srv/d/dados/x.txt"},
      {"/etc/hosts", "/etc/hosts"},
      {"rel\\dir\\a.txt", "rel/dir/a.txt"},
      {"rel/a.txt", "rel/a.txt"},
      {"a.txt", "a.txt"},
      {"\\\\server\\share\\f", "//server/share/f"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(fs::map_path(in), want) << in;
  // From here drive C has a folder of its own, and it counts at once, without another settings
  // reload.
  EnvVar c("VORNPLAT_DRIVE_C", "/srv/c");
  EXPECT_EQ(fs::map_path("\\VORN\\B.CFG"), "/srv/c/VORN/B.CFG");
  EXPECT_EQ(fs::map_path("C:\\VORN\\B.CFG"), "/srv/c/VORN/B.CFG");
}

TEST_F(Paths, CaseFallbackTable) {
  std::filesystem::create_directories("sub");
  write_file("sub/Data.CFG", "x");
  write_file("Only.txt", "y");
  // The right column is the name as it stands on disk, or empty where nothing matches.
  // "SUB/data.cfg" fails because the folder part must match exactly.
  const std::pair<const char*, std::string> cases[] = {
      {"sub/Data.CFG", "sub/Data.CFG"},
      {"sub/DATA.cfg", "sub/Data.CFG"},
      {"sub\\data.cfg", "sub/Data.CFG"},
      {"ONLY.TXT", "Only.txt"},
      {"C:\\only.txt", cwd() + "/Only.txt"},
      {"SUB/data.cfg", ""},  // only the last component is matched loosely
      {"sub/Data.CFG.bak", ""},
      {"missing", ""},
      {"sub/", "sub/"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(fs::find_existing(in), want) << in;
    // Both functions must agree, so an empty answer from find_existing has to mean false here.
    EXPECT_EQ(fs::exists(in), !want.empty()) << in;
  }
}

TEST_F(Paths, OpenUsesTheExistingFileAndCreatesAsGiven) {
  write_file("Loja.CFG", "old\n");
  {
    fs::File f(fs::open("LOJA.cfg", "rb"));
    ASSERT_TRUE(f);
    EXPECT_EQ(read_all(f.get()), "old\n");
  }
  {
    // Had the append created a second file under the new spelling, Loja.CFG would still hold only
    // "old".
    fs::File f(fs::open("LOJA.CFG", "ab"));  // appends to the one file
    ASSERT_TRUE(f);
    std::fputs("more\n", f.get());
  }
  EXPECT_EQ(read_file("Loja.CFG"), "old\nmore\n");
  {
    // Nothing matches this name in any case, so the file is created with the letters as given.
    fs::File f(fs::open("NEW.TXT", "wb"));
    ASSERT_TRUE(f);
  }
  EXPECT_TRUE(std::filesystem::exists("NEW.TXT"));
  EXPECT_FALSE(std::filesystem::exists("new.txt"));
}

TEST_F(Paths, OpenFailures) {
  errno = 0;
  EXPECT_EQ(fs::open("missing.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  std::filesystem::create_directories("folder");
  // On Linux a folder can be opened for reading at the descriptor level, so this refusal has to be
  // made explicitly.
  EXPECT_EQ(fs::open("folder", "r"), nullptr);
  EXPECT_EQ(errno, EISDIR);
  // An empty mode, an unknown letter, text and binary together, and a plus sign in front. Each
  // must be refused before a file is created, which the check after the loop confirms.
  for (const char* bad : {"", "q", "rtb", "+r"}) {
    errno = 0;
    EXPECT_EQ(fs::open("x.txt", bad), nullptr) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists("x.txt"));
}

TEST_F(Paths, DescriptorsAreCloseOnExec) {
  for (const char* mode : {"w", "wb", "wt", "r+t", "a+b", "at"}) {
    fs::File f(fs::open("cloexec.txt", mode));
    ASSERT_TRUE(f) << mode;
    // glibc gives -1 from fileno() for a plain cookie stream, so this also shows that streams of
    // that kind still answer with their real descriptor.
    const int fd = fileno(f.get());
    ASSERT_GE(fd, 0) << mode;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << mode;
    // release() gives up ownership first; otherwise the File would close the same stream again at
    // the end of the scope.
    ASSERT_EQ(std::fclose(f.release()), 0) << mode;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << mode << ": closed with the stream";
  }
}

TEST_F(Paths, FlushToDisk) {
  fs::File f(fs::open("flush.txt", "wt"));
  ASSERT_TRUE(f);
  std::fputs("line\n", f.get());
  // The order matters: fflush hands the buffered bytes to the kernel, and only then can
  // flush_to_disk commit them.
  ASSERT_EQ(std::fflush(f.get()), 0);
  EXPECT_EQ(fs::flush_to_disk(fileno(f.get())), 0);
  EXPECT_EQ(read_file("flush.txt"), "line\r\n");
  const int fd = ::open("flush.txt", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Nothing was opened since the close, so the number is still unused. Errors come back as
  // negative errno values.
  EXPECT_EQ(fs::flush_to_disk(fd), -EBADF);
  EXPECT_EQ(fs::flush_to_disk(-1), -EBADF);
}

// ---- Durable replacement ---------------------------------------------------

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename());
  // A folder is listed in no particular order, so the names are sorted to compare as a list.
  // Capitals come first: "State.TXT" stands before "new.bin".
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Paths, ReplaceFileWritesThePiecesAndLeavesNoTemporary) {
  // The length is given because the data starts with a NUL, where a plain C string would already
  // end.
  EXPECT_EQ(fs::replace_file("new.bin", std::string_view("\0first\r\n", 8)), 0);
  EXPECT_EQ(read_file("new.bin"), std::string("\0first\r\n", 8));
  write_file("State.TXT", std::string(5000, 'o'));  // longer than what replaces it
  const std::string_view pieces[] = {"head|", "", "body"};
  fs::ReplaceFailure why;
  // Set to a wrong value beforehand, so that the kNone below must have been written by the
  // successful call.
  why.step = fs::ReplaceStep::kRename;
  EXPECT_EQ(fs::replace_file("STATE.txt", pieces, fs::kCommit, &why), 0);
  EXPECT_EQ(why.step, fs::ReplaceStep::kNone);
  // 5 + 0 + 4 bytes; the empty piece adds nothing and does no harm.
  EXPECT_EQ(why.written, 9u);
  EXPECT_EQ(read_file("State.TXT"), "head|body");  // the existing name, whole and nothing more
  EXPECT_EQ(fs::replace_file("State.TXT", "", fs::kNoCommit), 0);
  EXPECT_EQ(read_file("State.TXT"), "");
  // Neither a temporary nor a second file spelled STATE.txt may remain.
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"State.TXT", "new.bin"}));
  EnvVar c("VORNPLAT_DRIVE_C", cwd());
  EXPECT_EQ(fs::replace_file("C:\\new.bin", "mapped"), 0);
  EXPECT_EQ(read_file("new.bin"), "mapped");
}

TEST_F(Paths, ReplaceFileFailuresKeepTheOldFile) {
  fs::ReplaceFailure why;
  EXPECT_EQ(fs::replace_file("missing/x.bin", "x", fs::kCommit, &why), -ENOENT);
  // The temporary would live in the missing folder, so the very first step fails.
  EXPECT_EQ(why.step, fs::ReplaceStep::kOpen);
  // A folder where the file should be: the rename fails, the temporary goes.
  std::filesystem::create_directories("taken/inside");
  EXPECT_EQ(fs::replace_file("taken", "x", fs::kCommit, &why), -EISDIR);
  EXPECT_EQ(why.step, fs::ReplaceStep::kRename);
  // The one byte had reached the temporary by then; only the last step failed.
  EXPECT_EQ(why.written, 1u);
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"taken"}));
  EXPECT_EQ(names_in("taken"), (std::vector<std::string>{"inside"}));
}

TEST_F(Paths, ReplaceFileKeepsThePermissionBitsWhenAsked) {
  const auto mode = [](const char* name) {
    struct stat st {};
    // A failed stat gives 0, which matches none of the modes expected below.
    return ::stat(name, &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
  };
  // Pinned so that new files get 0666 without 022, that is 0644, whatever mask the test was
  // started with. It is put back at the end.
  const mode_t mask = ::umask(022);
  write_file("private.cfg", "old");
  ASSERT_EQ(::chmod("private.cfg", 0640), 0);
  EXPECT_EQ(fs::replace_file("private.cfg", "new", fs::kCommit | fs::kKeepMode), 0);
  EXPECT_EQ(read_file("private.cfg"), "new");
  EXPECT_EQ(mode("private.cfg"), 0640u);
  // Also over a stale temporary file of other bits, and with the commits off.
  write_file("private.cfg.tmp", "stale");
  // The leftover has wider bits than the target. If it were reused as it stands, the result would
  // be 0666 instead of 0600.
  ASSERT_EQ(::chmod("private.cfg.tmp", 0666), 0);
  ASSERT_EQ(::chmod("private.cfg", 0600), 0);
  EXPECT_EQ(fs::replace_file("private.cfg", "newer", fs::kNoCommit | fs::kKeepMode), 0);
  EXPECT_EQ(mode("private.cfg"), 0600u);
  // Without the flag, or without an old file, the usual bits.
  EXPECT_EQ(fs::replace_file("private.cfg", "plain"), 0);
  // The replacement is a new file, so the old 0600 is lost unless kKeepMode asks for it.
  EXPECT_EQ(mode("private.cfg"), 0644u);
  EXPECT_EQ(fs::replace_file("fresh.cfg", "x", fs::kKeepMode), 0);
  EXPECT_EQ(mode("fresh.cfg"), 0644u);
  ::umask(mask);
}

TEST_F(Paths, CommitRenameMovesAWrittenFile) {
  write_file("work.tmp", "reading");
  write_file("FINAL.TXT", "old");
  // The target is matched without regard to case, so FINAL.TXT is replaced and no final.txt
  // appears beside it.
  EXPECT_EQ(fs::commit_rename("work.tmp", "final.txt"), 0);
  EXPECT_EQ(read_file("FINAL.TXT"), "reading");
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"FINAL.TXT"}));
  fs::ReplaceFailure why;
  EXPECT_EQ(fs::commit_rename("gone.tmp", "FINAL.TXT", fs::kCommit, &why), -ENOENT);
  // With commits on, the source must be opened for its sync before the rename, so a missing one
  // fails there. With commits off, the rename is the first to notice.
  EXPECT_EQ(why.step, fs::ReplaceStep::kOpen);
  EXPECT_EQ(fs::commit_rename("gone.tmp", "FINAL.TXT", fs::kNoCommit, &why), -ENOENT);
  EXPECT_EQ(why.step, fs::ReplaceStep::kRename);
  write_file("work.tmp", "again");
  EXPECT_EQ(fs::commit_rename("work.tmp", "nofolder/FINAL.TXT", fs::kCommit, &why), -ENOENT);
  EXPECT_EQ(why.step, fs::ReplaceStep::kRename);
  EXPECT_EQ(read_file("work.tmp"), "again");  // someone else's temporary stays
  EXPECT_EQ(read_file("FINAL.TXT"), "reading");
}

// Every step of a replacement failed in turn through the file-fault seam.
TEST_F(Paths, ReplaceFileStepsFailedThroughTheSeam) {
  using vorn::plat::testing::FailFileOp;
  using vorn::plat::testing::FileOp;
  struct Case {
    FileOp op;
    // Counted separately for each kind of operation. For open, sync and close, the first belongs
    // to the temporary file and the second to its folder.
    int nth;
    fs::ReplaceStep step;
    // Bytes written before the failure: 4 after "new:", 10 once "pieces" has followed.
    std::size_t written;
    bool replaced;  // the new bytes already stand (only a folder failure)
  };
  const Case cases[] = {
      {FileOp::kOpen, 1, fs::ReplaceStep::kOpen, 0, false},
      {FileOp::kWrite, 1, fs::ReplaceStep::kWrite, 0, false},
      {FileOp::kWrite, 2, fs::ReplaceStep::kWrite, 4, false},  // after the first piece
      {FileOp::kSync, 1, fs::ReplaceStep::kCommit, 10, false},
      {FileOp::kClose, 1, fs::ReplaceStep::kClose, 10, false},
      {FileOp::kRename, 1, fs::ReplaceStep::kRename, 10, false},
      {FileOp::kOpen, 2, fs::ReplaceStep::kFolder, 10, true},
      {FileOp::kSync, 2, fs::ReplaceStep::kFolder, 10, true},
      {FileOp::kClose, 2, fs::ReplaceStep::kFolder, 10, true},
  };
  const std::string_view pieces[] = {"new:", "pieces"};
  for (const Case& c : cases) {
    const std::string what =
        "op " + std::to_string(static_cast<int>(c.op)) + " #" + std::to_string(c.nth);
    // Written anew for each row, because the folder rows leave the new content behind.
    write_file("BLOCK.BIN", "old block");
    fs::ReplaceFailure why;
    {
      FailFileOp fail(c.op, c.nth, ENOSPC);
      EXPECT_EQ(fs::replace_file("BLOCK.BIN", pieces, fs::kCommit, &why), -ENOSPC) << what;
      // The count stops at the failing operation, so nothing of that kind was tried again, not
      // even while cleaning up.
      EXPECT_EQ(vorn::plat::testing::file_op_count(c.op), c.nth) << what;
    }
    EXPECT_EQ(why.step, c.step) << what;
    EXPECT_EQ(why.written, c.written) << what;
    // The rename comes before the folder commit. A failure up to the rename keeps the old block;
    // one after it reports an error although the new bytes are in place.
    EXPECT_EQ(read_file("BLOCK.BIN"), c.replaced ? "new:pieces" : "old block") << what;
    EXPECT_EQ(names_in("."), std::vector<std::string>{"BLOCK.BIN"}) << what;
  }
  // Without commits there is neither a file nor a folder commit to fail.
  FailFileOp fail(FileOp::kSync, 1, EIO, 0);
  EXPECT_EQ(fs::replace_file("BLOCK.BIN", "quick", fs::kNoCommit), 0);
  // Zero syncs shows that the armed failure had nothing to hit, not that it was ignored.
  EXPECT_EQ(vorn::plat::testing::file_op_count(FileOp::kSync), 0);
  EXPECT_EQ(read_file("BLOCK.BIN"), "quick");
}

// The seam reaches the streams of open(): their opens, the writes of their
// buffers and their closes, binary and text alike.
TEST_F(Paths, StreamsGoThroughTheSeam) {
  using vorn::plat::testing::FailFileOp;
  using vorn::plat::testing::FileOp;
  {
    // A refused open must hand its errno to the caller and leave no file behind.
    FailFileOp fail(FileOp::kOpen, 1, EMFILE);
    errno = 0;
    EXPECT_EQ(fs::open("s.bin", "wb"), nullptr);
    EXPECT_EQ(errno, EMFILE);
    EXPECT_FALSE(std::filesystem::exists("s.bin"));
  }
  for (const char* mode : {"wb", "r+b", "ab", "wt", "a+t"}) {
    write_file("s.bin", "keep");
    fs::File f(fs::open("s.bin", mode));
    ASSERT_TRUE(f) << mode;
    {
      FailFileOp fail(FileOp::kWrite, 1, EIO, 0);
      // Text streams write at once, binary ones when flushed.
      const bool put = std::fputs("lost\n", f.get()) != EOF;
      // A binary stream may accept the text into its buffer and fail only at the flush, while a
      // text stream fails in fputs. Either way the pair must not succeed.
      EXPECT_FALSE(put && std::fflush(f.get()) == 0) << mode;
      EXPECT_TRUE(std::ferror(f.get())) << mode;
    }
    // The error mark stays on a stream until cleared, and would hide whether the next write works.
    std::clearerr(f.get());
    std::fputs("kept\n", f.get());
    EXPECT_EQ(std::fflush(f.get()), 0) << mode;
    FailFileOp fail(FileOp::kClose, 1, EIO);
    // The bytes were flushed already, so the failed close is reported but the content checked
    // below is complete.
    EXPECT_EQ(std::fclose(f.release()), EOF) << mode;
    EXPECT_EQ(vorn::plat::testing::file_op_count(FileOp::kClose), 1) << mode;
    // Looking at mode[2] is fine for two-letter modes too: it is their closing NUL.
    const std::string kept = mode[1] == 't' || mode[2] == 't' ? "kept\r\n" : "kept\n";
    // "w" emptied the file, "a" adds after "keep", and "r+b" writes from the start, where the five
    // new bytes cover the four old ones.
    const std::string want = mode[0] == 'w' ? kept : (mode[0] == 'a' ? "keep" + kept : kept);
    EXPECT_EQ(read_file("s.bin"), want) << mode;
  }
  // Reading streams write nothing and are not counted.
  FailFileOp fail(FileOp::kClose, 1, EIO);
  fs::File r(fs::open("s.bin", "rb"));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::fclose(r.release()), 0);
  // The armed close failure was never used, because a stream that only reads does not pass through
  // the seam.
  EXPECT_EQ(vorn::plat::testing::file_op_count(FileOp::kClose), 0);
}

// Binary streams that write are stdio-buffered cookie streams: positions,
// appends and mixed reads and writes behave as on any stream.
TEST_F(Paths, BinaryWritingStreamsKeepStdioBehaviour) {
  write_file("b.bin", "0123456789");
  {
    fs::File f(fs::open("b.bin", "r+b"));
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fseek(f.get(), 3, SEEK_SET), 0);
    std::fputs("ab", f.get());
    // Three from the seek plus two characters still in the buffer: the position includes what is
    // not yet written out.
    EXPECT_EQ(std::ftell(f.get()), 5);
    // C requires a positioning call between writing and reading; moving by 0 is enough and leaves
    // the position at 5.
    EXPECT_EQ(std::fseek(f.get(), 0, SEEK_CUR), 0);
    EXPECT_EQ(std::fgetc(f.get()), '5');
    EXPECT_EQ(std::fseek(f.get(), -1, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(f.get()), '9');
    EXPECT_EQ(std::fgetc(f.get()), EOF);
    struct stat st {};
    ASSERT_EQ(::fstat(fileno(f.get()), &st), 0);
    // Still 10 bytes, as "ab" replaced "34" instead of being inserted.
    EXPECT_EQ(st.st_size, 10);
  }
  EXPECT_EQ(read_file("b.bin"), "012ab56789");
  {
    fs::File f(fs::open("b.bin", "a+b"));
    ASSERT_TRUE(f);
    std::fputs("XY", f.get());
    // Appending starts from the old end: 10 + 2.
    EXPECT_EQ(std::ftell(f.get()), 12);
    EXPECT_EQ(std::fseek(f.get(), 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(f.get()), '0');
    std::fputs("Z", f.get());  // appends whatever the position
  }
  EXPECT_EQ(read_file("b.bin"), "012ab56789XYZ");
}

class TextMode : public vorn::testing::TempWorkDir {};

// Lines of every shape a configuration or log file has.
std::string sample_lf() {
  // Includes an empty line and a tab. The loop below adds lines with 0 to 96 x characters, so line
  // ends fall at many different offsets.
  std::string s = "first line\n\nKEY=value with spaces\n\tindented\n";
  for (int i = 0; i < 3000; ++i)
    s += "line " + std::to_string(i) + " " + std::string(i % 97, 'x') + "\n";
  // The last line has no LF, which checks that none is added in either direction.
  s += "no newline at the end";
  return s;
}

TEST_F(TextMode, WritingEqualsUnix2dos) {
  const std::string lf = sample_lf();
  write_file("lf.txt", lf);
  // Needs the unix2dos program on the test machine; with -n it writes a second file and leaves
  // lf.txt as it was.
  ASSERT_EQ(std::system("unix2dos -q -n lf.txt ref.txt"), 0);
  const std::string ref = read_file("ref.txt");
  // Catches a reference in which nothing was converted, against which the comparisons would mean
  // little.
  ASSERT_GT(ref.size(), lf.size());
  // One stream written through every kind of call.
  {
    fs::File f(fs::open("ours.txt", "wt"));
    ASSERT_TRUE(f);
    std::size_t at = 0;
    int kind = 0;
    while (at < lf.size()) {
      // The piece runs up to and including the next LF. Without one it runs to the end of the
      // text; npos must be tested first, since npos + 1 would wrap to 0.
      const std::size_t end = std::min(
          lf.find('\n', at) == std::string::npos ? lf.size() : lf.find('\n', at) + 1, lf.size());
      const std::string piece = lf.substr(at, end - at);
      // The four ways take turns on one stream, so each has to carry on correctly from what
      // another left.
      switch (kind++ % 4) {
        case 0:
          ASSERT_EQ(std::fwrite(piece.data(), 1, piece.size(), f.get()), piece.size());
          break;
        case 1:
          ASSERT_GE(std::fputs(piece.c_str(), f.get()), 0);
          break;
        case 2:
          // The result counts the characters passed in, not the CRs added on the way to the file.
          ASSERT_EQ(std::fprintf(f.get(), "%s", piece.c_str()), static_cast<int>(piece.size()));
          break;
        default:
          for (char c : piece) ASSERT_NE(std::fputc(c, f.get()), EOF);
          break;
      }
      at = end;
    }
    ASSERT_EQ(std::fclose(f.release()), 0);
  }
  EXPECT_EQ(read_file("ours.txt"), ref);
  // Reading the unix2dos file gives the LF text, through each reader.
  for (int reader = 0; reader < 3; ++reader) {
    fs::File a(fs::open("ref.txt", "rt"));
    fs::File b(fs::open("lf.txt", "rt"));
    ASSERT_TRUE(a && b);
    // All three readers have the same signature, so one function pointer can stand for each.
    auto read = reader == 0 ? read_all : reader == 1 ? read_by_char : read_by_line;
    const std::string from_dos = read(a.get());
    EXPECT_EQ(from_dos, lf) << reader;
    // A file that never had a CR must read the same in text mode.
    EXPECT_EQ(read(b.get()), from_dos) << reader;
    // The position counts bytes in the file, so it ends at the size with the CRs and not at the
    // length of the text returned.
    EXPECT_EQ(std::ftell(a.get()), static_cast<long>(ref.size())) << reader;
  }
}

TEST_F(TextMode, ChunkBoundaries) {
  const std::size_t k = fs::kTextBufferSize;
  struct Case {
    const char* what;
    std::string raw;
  };
  // The filler length steers where the pair falls. With k - 1 letters the CR sits at offset k - 1,
  // the last byte of the first chunk, and its LF at offset k, so the reader cannot decide about
  // the CR until it has the next chunk. With k - 2 letters the pair just fits.
  const std::vector<Case> cases = {
      {"CR last byte of a chunk, LF first of the next",
       std::string(k - 1, 'a') + "\r\n" + "tail\r\n"},
      {"CR LF ending a chunk exactly", std::string(k - 2, 'a') + "\r\n" + "tail"},
      {"lone CR ending a chunk", std::string(k - 1, 'a') + "\rb"},
      {"CR as the last byte of the file at a chunk end", std::string(k - 1, 'a') + "\r"},
      {"CR LF at the second chunk's end", std::string(2 * k - 2, 'b') + "\r\n\r\n"},
      {"exactly one chunk", std::string(k, 'c')},
      {"one byte over", std::string(k, 'c') + "\n"},
      {"runs of CR", std::string(k - 3, 'd') + "\r\r\r\n\r"},
      {"only CR LF pairs",
       [&] {
         std::string s;
         while (s.size() < 2 * k + 5) s += "\r\n";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    write_file("chunk.txt", c.raw);
    const std::string want = windows_read(c.raw);
    for (int reader = 0; reader < 3; ++reader) {
      fs::File f(fs::open("chunk.txt", "rt"));
      ASSERT_TRUE(f);
      auto read = reader == 0 ? read_all : reader == 1 ? read_by_char : read_by_line;
      EXPECT_EQ(read(f.get()), want) << c.what << " reader " << reader;
      // Also holds after a lone CR at the end of the file: it is delivered as a character and
      // counted once.
      EXPECT_EQ(std::ftell(f.get()), static_cast<long>(c.raw.size())) << c.what;
    }
  }
}

TEST_F(TextMode, LoneCrAndCtrlZ) {
  // The literal is split because a c right after \x1a would be read as another hex digit. The
  // content is nine bytes: 0x1A is the fourth, and one CR LF follows it.
  write_file("z.txt", std::string("a\rb\x1a"
                                  "c\r\nd\n",
                                  9));
  {
    fs::File f(fs::open("z.txt", "rt"));
    EXPECT_EQ(read_all(f.get()), std::string("a\rb\x1a"
                                             "c\nd\n",
                                             8));
  }
  {
    fs::File f(fs::open("z.txt", "rt", fs::kCtrlZEnds));
    EXPECT_EQ(read_by_char(f.get()), "a\rb");
    EXPECT_EQ(std::fgetc(f.get()), EOF);
    // The stream stays at offset 3, on the 0x1A itself, and does not step over it.
    EXPECT_EQ(std::ftell(f.get()), 3);
  }
  {
    fs::File f(fs::open("z.txt", "rb", fs::kCtrlZEnds));  // binary: untouched
    EXPECT_EQ(read_all(f.get()), std::string("a\rb\x1a"
                                             "c\r\nd\n",
                                             9));
  }
  {
    // Writing keeps a CR and 0x1A as they are; only LF grows a CR.
    fs::File f(fs::open("w.txt", "wt"));
    std::fwrite("x\ry\x1a\r\n", 1, 6, f.get());
  }
  // The LF gets its own CR even though one already stood before it, hence two in a row.
  EXPECT_EQ(read_file("w.txt"), "x\ry\x1a\r\r\n");
}

TEST_F(TextMode, TellAndSeekUseRawOffsets) {
  write_file("t.txt", "one\r\ntwo\r\nthree\r\n");
  fs::File f(fs::open("t.txt", "rt"));
  ASSERT_TRUE(f);
  char line[32];
  ASSERT_TRUE(std::fgets(line, sizeof line, f.get()));
  EXPECT_STREQ(line, "one\n");
  // Four characters were delivered but five bytes used up. Lines start at offsets 0, 5 and 10, and
  // the file has 17 bytes.
  EXPECT_EQ(std::ftell(f.get()), 5);
  const long second = std::ftell(f.get());
  ASSERT_TRUE(std::fgets(line, sizeof line, f.get()));
  EXPECT_STREQ(line, "two\n");
  EXPECT_EQ(std::ftell(f.get()), 10);
  // A position from ftell must lead back to the same place, although the stream may have read far
  // ahead by now.
  ASSERT_EQ(std::fseek(f.get(), second, SEEK_SET), 0);
  ASSERT_TRUE(std::fgets(line, sizeof line, f.get()));
  EXPECT_STREQ(line, "two\n");  // the same line again
  EXPECT_EQ(std::ftell(f.get()), 10);
  EXPECT_EQ(std::fgetc(f.get()), 't');
  EXPECT_EQ(std::ftell(f.get()), 11);
  ASSERT_EQ(std::fseek(f.get(), -3, SEEK_END), 0);
  // Three bytes before the end is offset 14, the last e of "three", followed by one CR LF.
  EXPECT_EQ(read_all(f.get()), "e\n");
  ASSERT_EQ(std::fseek(f.get(), 3, SEEK_SET), 0);  // into a CR LF: CR then LF
  EXPECT_EQ(read_all(f.get()).substr(0, 4), "\ntwo");

  // Writing: positions count the CR that each LF grows.
  fs::File w(fs::open("u.txt", "w+t"));
  ASSERT_TRUE(w);
  std::fputs("ab\n", w.get());
  EXPECT_EQ(std::ftell(w.get()), 4);
  std::fputs("c\n", w.get());
  EXPECT_EQ(std::ftell(w.get()), 7);
  // Offset 4 is the start of "c", just behind the four bytes of the first line.
  ASSERT_EQ(std::fseek(w.get(), 4, SEEK_SET), 0);
  ASSERT_TRUE(std::fgets(line, sizeof line, w.get()));
  EXPECT_STREQ(line, "c\n");
  ASSERT_EQ(std::fseek(w.get(), 0, SEEK_SET), 0);
  std::fputs("AB", w.get());  // overwrites in place
  ASSERT_EQ(std::fseek(w.get(), 0, SEEK_END), 0);
  // Unchanged at 7, since AB took the place of ab.
  EXPECT_EQ(std::ftell(w.get()), 7);
  ASSERT_EQ(std::fclose(w.release()), 0);
  EXPECT_EQ(read_file("u.txt"), "AB\r\nc\r\n");
}

// The Windows run-time's text stream as a model over raw bytes.
struct TextModel {
  std::string raw;
  // An offset into raw, and so the very number ftell is expected to give.
  std::size_t pos = 0;
  int getc() {
    if (pos >= raw.size()) return EOF;
    // A pair counts as one character but moves pos by two. If pos already stands on the LF, the
    // test fails and the LF is returned by itself.
    if (raw[pos] == '\r' && pos + 1 < raw.size() && raw[pos + 1] == '\n') {
      pos += 2;
      return '\n';
    }
    // Through unsigned char, as fgetc does, so that no byte can equal EOF.
    return static_cast<unsigned char>(raw[pos++]);
  }
  void put(char c) {
    // Replaces a byte inside the text and adds one at its end. pos must not lie beyond the end, or
    // the byte would be stored at another offset than pos says.
    auto put_raw = [&](char b) {
      if (pos < raw.size()) raw[pos] = b;
      else raw += b;
      ++pos;
    };
    if (c == '\n') put_raw('\r');
    put_raw(c);
  }
};

TEST_F(TextMode, RandomOperationsMatchTheModel) {
  // The fixed seed repeats the same operations in each run, so the step number in a failure
  // message can be reached again.
  std::mt19937 rng(20240229);
  // Gives 0 to n - 1; n must be above zero because of the remainder.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char alphabet[] = {'a', 'b', '\n', '\r', '\x1a', ' '};
  auto random_text = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += alphabet[pick(sizeof alphabet)];
    return t;
  };
  TextModel m;
  while (m.raw.size() < 3 * fs::kTextBufferSize) m.raw += random_text(64) + "\r\n";
  write_file("r.txt", m.raw);
  fs::File f(fs::open("r.txt", "r+t"));
  ASSERT_TRUE(f);
  // Starts with one entry, so that a jump to a mark is possible before any position was recorded.
  std::vector<long> marks{0};
  bool writing = false;
  for (int step = 0; step < 20000; ++step) {
    const int op = pick(9);
    const bool write_op = op == 8;
    if (write_op != writing) {  // C asks for a positioning call between the two
      // Moves by 0, so the model needs no matching change.
      ASSERT_EQ(std::fseek(f.get(), 0, SEEK_CUR), 0);
      writing = write_op;
    }
    switch (op) {
      case 0: {
        const int c = std::fgetc(f.get());
        ASSERT_EQ(c, m.getc()) << "step " << step;
        break;
      }
      case 1: {
        const int n = 1 + pick(300);
        std::string got(static_cast<std::size_t>(n), '\0');
        // Cut to the count really read, which is shorter near the end of the file.
        got.resize(std::fread(got.data(), 1, got.size(), f.get()));
        std::string want;
        for (int i = 0, c; i < n && (c = m.getc()) != EOF; ++i) want += static_cast<char>(c);
        ASSERT_EQ(got, want) << "step " << step;
        break;
      }
      case 2: {
        char line[80];
        const char* r = std::fgets(line, sizeof line, f.get());
        std::string want;
        // Follows the rule of fgets: at most 79 characters, leaving room for the NUL, and stop
        // after an LF or at the end of the file.
        for (int c; want.size() < sizeof line - 1 && (c = m.getc()) != EOF;) {
          want += static_cast<char>(c);
          if (c == '\n') break;
        }
        // At the end of the file r is null, and the model has then collected nothing either. The
        // alphabet has no NUL, so the line converts whole.
        ASSERT_EQ(r ? std::string(line) : std::string(), want) << "step " << step;
        break;
      }
      case 3:
        ASSERT_EQ(std::ftell(f.get()), static_cast<long>(m.pos)) << "step " << step;
        marks.push_back(std::ftell(f.get()));
        break;
      case 4: {
        // Old marks stay usable because the file never shrinks, though later writes may have put
        // one in the middle of a CR LF.
        const long to = marks[static_cast<std::size_t>(pick(static_cast<int>(marks.size())))];
        ASSERT_EQ(std::fseek(f.get(), to, SEEK_SET), 0);
        m.pos = static_cast<std::size_t>(to);
        break;
      }
      case 5: {  // anywhere, also between a CR and its LF
        // The added 1 lets the draw include the end of the file itself.
        const long to = pick(static_cast<int>(m.raw.size()) + 1);
        ASSERT_EQ(std::fseek(f.get(), to, SEEK_SET), 0);
        m.pos = static_cast<std::size_t>(to);
        break;
      }
      case 6: {
        const long d = pick(40) - 20;
        // A move before the start would fail, so the step is skipped on both sides. A move past
        // the end is made, and reads there must give EOF.
        if (static_cast<long>(m.pos) + d < 0) break;
        ASSERT_EQ(std::fseek(f.get(), d, SEEK_CUR), 0);
        m.pos = static_cast<std::size_t>(static_cast<long>(m.pos) + d);
        break;
      }
      case 7: {
        const long d = pick(50);
        if (d > static_cast<long>(m.raw.size())) break;
        ASSERT_EQ(std::fseek(f.get(), -d, SEEK_END), 0);
        m.pos = m.raw.size() - static_cast<std::size_t>(d);
        break;
      }
      default: {
        if (m.pos > m.raw.size()) break;  // past the end: no holes in the model
        const std::string t = random_text(1 + pick(20));
        // The stream must report the characters given, while the model's put also stores the added
        // CRs.
        ASSERT_EQ(std::fwrite(t.data(), 1, t.size(), f.get()), t.size());
        for (char c : t) m.put(c);
        break;
      }
    }
  }
  ASSERT_EQ(std::fclose(f.release()), 0);
  // Compared after the close, when the last buffered bytes have reached the file.
  EXPECT_EQ(read_file("r.txt"), m.raw);
}

TEST_F(TextMode, AppendAndReadWrite) {
  write_file("a.txt", "head\r\n");
  {
    fs::File f(fs::open("a.txt", "at"));
    ASSERT_TRUE(f);
    std::fputs("tail\n", f.get());
    // Six bytes of "head" with its CR LF, and six more for the new line.
    EXPECT_EQ(std::ftell(f.get()), 12);
  }
  EXPECT_EQ(read_file("a.txt"), "head\r\ntail\r\n");
  {
    fs::File f(fs::open("a.txt", "r+t"));
    ASSERT_TRUE(f);
    char line[16];
    ASSERT_TRUE(std::fgets(line, sizeof line, f.get()));
    ASSERT_EQ(std::fseek(f.get(), 0, SEEK_CUR), 0);  // C requires a seek between read and write
    // Goes to offset 6, where the last line ended, and covers only four letters; the CR LF behind
    // them stays.
    std::fputs("TAIL", f.get());
  }
  EXPECT_EQ(read_file("a.txt"), "head\r\nTAIL\r\n");
}

TEST_F(TextMode, BinaryIsUntouched) {
  // The length 11 takes in the ten characters written here and the closing NUL, so there are two
  // NUL bytes, one in the middle and one at the end.
  const std::string bytes("a\nb\r\nc\r\x1a\0z", 11);
  for (const char* mode : {"wb", "w"}) {
    {
      fs::File f(fs::open("b.bin", mode));
      ASSERT_TRUE(f);
      std::fwrite(bytes.data(), 1, bytes.size(), f.get());
      EXPECT_EQ(std::ftell(f.get()), 11);
    }
    EXPECT_EQ(read_file("b.bin"), bytes) << mode;
    // Without a second letter the mode is just "w", read back with "r": a mode that names neither
    // kind is binary.
    fs::File f(fs::open("b.bin", mode[1] ? "rb" : "r"));
    EXPECT_EQ(read_all(f.get()), bytes) << mode;
  }
}

TEST_F(TextMode, WriteErrorsAreSeen) {
  // Linux accepts the open of this device and fails each write with "no space left", which gives a
  // real error without filling a disk.
  fs::File f(fs::open("/dev/full", "wt"));
  ASSERT_TRUE(f);
  EXPECT_EQ(std::fputs("line\n", f.get()), EOF);
  EXPECT_TRUE(std::ferror(f.get()));
  // Cleared so that the mark checked after the large write must come from that write.
  std::clearerr(f.get());
  // With nothing but LF, the output doubles to six buffers, so the failure also has to be noticed
  // in the middle of a large write.
  const std::string big(3 * fs::kTextBufferSize, '\n');
  EXPECT_EQ(std::fwrite(big.data(), 1, big.size(), f.get()), 0u);  // never the whole count
  EXPECT_TRUE(std::ferror(f.get()));
  EXPECT_EQ(std::fprintf(f.get(), "%d\n", 5), -1);
}

TEST_F(TextMode, ReadsMegabytesQuickly) {
  std::string raw;
  while (raw.size() < (8u << 20)) raw += "0123456789 some text of a line\r\n";
  write_file("big.txt", raw);
  // Worked out before the clock starts, so that only the stream and the line reader are timed.
  const std::string want = windows_read(raw);
  const auto t0 = std::chrono::steady_clock::now();
  fs::File f(fs::open("big.txt", "rt"));
  ASSERT_TRUE(f);
  EXPECT_EQ(read_by_line(f.get()), want);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  // A wide limit that a slow machine still meets; it is there to catch reading whose cost grows
  // out of proportion to the file.
  EXPECT_LT(ms, 15000) << "8 MB by fgets took " << ms << " ms";
  std::printf("8 MB by fgets in text mode: %lld ms\n", static_cast<long long>(ms));
}

}  // namespace
