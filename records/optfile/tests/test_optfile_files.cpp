// optfile: option files written by python3 with LF and with CR LF line ends,
// read back through the handler; pieces of 300 bytes, markers, the two
// separator modes, and the files that are missing or cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "vorn/optfile.h"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::TempWorkDir;
using vorn::testing::write_file;

// What collect has received. Its address travels through the reader as the first pointer-sized
// argument, so the object must outlive the call.
struct Calls {
  std::vector<std::string> tokens;
  std::vector<intptr_t> seconds;
};

// Copies the token into a string and so doesn't depend on the reader's buffer after returning. It
// returns 1 where the handler named including returns 0, and reading goes on after both.
int VR_STDCALL collect(char* token, intptr_t first, intptr_t second) {
  auto* calls = reinterpret_cast<Calls*>(first);
  calls->tokens.emplace_back(token);
  calls->seconds.push_back(second);
  return 1;
}

// The content crosses a shell command line; as hex digits, its quotes, NULs and bytes above 7F
// can't be changed on the way.
std::string files_hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// python3 writes the file; with crlf every LF becomes CR LF.
void python_write(const std::string& name, const std::string& content, bool crlf) {
  // The four backslashes are two after the C++ compiler and one after the shell's double quotes,
  // so Python sees b'\n'. The name stands in single quotes and must not contain one.
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys; open(sys.argv[1], 'wb').write(bytes.fromhex(sys.argv[2])" +
      std::string(crlf ? ".replace(b'\\\\n', b'\\\\r\\\\n')" : "") + ")\" '" + name + "' '" +
      files_hex(content) + "'";
  // ASSERT_EQ returns from the function it stands in, so this helper has to be void.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Adds no line end; the cases append it themselves where they want one.
std::string line(char c, std::size_t n) { return std::string(n, c); }

struct FileCase {
  const char* name;
  std::string content;
  // Bit 1 hands over only the first token of each piece; bit 2 keeps blanks inside tokens, which
  // then end at a tab or a 7F byte, among others.
  int32_t flags;
  // A line whose first token equals this text is skipped whole; null skips none.
  const char* marker;
  std::vector<std::string> want;
  friend void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }
};

struct Param {
  FileCase c;
  bool crlf;
  friend void PrintTo(const Param& p, std::ostream* os) {
    *os << p.c.name << (p.crlf ? " crlf" : " lf");
  }
};

// Lines are scanned in pieces of at most 300 bytes, and a token never spans two. With 298 letters,
// a blank and bcdef, the first piece ends after b and cdef starts the next. Flag 1 counts anew in
// each piece, so there "bc de" gives c. Text that reaches the end of the file without a line feed
// is dropped: of 450 such bytes the first 300 are handed over and the last 150 are not, and a last
// line of exactly 300 gives nothing.
std::vector<FileCase> file_cases() {
  return {
      {"marker_line_then_two_tokens",
       "#OPT a b\nPORTA=3 VELOC=9600\n",
       0,
       "#OPT",
       {"PORTA=3", "VELOC=9600"}},
      {"marker_line_first_token_only", "#OPT a b\nPORTA=3 VELOC=9600\n", 1, "#OPT", {"PORTA=3"}},
      {"marker_is_case_sensitive", "#opt a\n", 0, "#OPT", {"#opt", "a"}},
      {"marker_is_a_whole_token", "#OPTX a\n#OP b\n", 0, "#OPT", {"#OPTX", "a", "#OP", "b"}},
      {"marker_only_as_first_token", "a #OPT b\n", 0, "#OPT", {"a", "#OPT", "b"}},
      {"marker_after_blanks", "   #OPT a\nB\n", 0, "#OPT", {"B"}},
      {"marker_does_not_end_the_file", "#OPT\nA\n#OPT x\nB\n", 0, "#OPT", {"A", "B"}},
      {"no_marker", "#OPT a\n", 0, nullptr, {"#OPT", "a"}},
      {"last_line_without_line_feed", "A B\nC D", 0, nullptr, {"A", "B"}},
      {"only_line_without_line_feed", "A", 0, nullptr, {}},
      {"line_of_450", line('x', 450) + "\n", 0, nullptr, {line('x', 300), line('x', 150)}},
      {"line_of_600", line('y', 600) + "\n", 0, nullptr, {line('y', 300), line('y', 300)}},
      {"line_of_300", line('z', 300) + "\nB\n", 0, nullptr, {line('z', 300), "B"}},
      {"line_of_299", line('w', 299) + "\n", 0, nullptr, {line('w', 299)}},
      {"last_line_of_450_without_line_feed",
       "A\n" + line('v', 450),
       0,
       nullptr,
       {"A", line('v', 300)}},
      {"last_line_of_300_without_line_feed", line('u', 300), 0, nullptr, {}},
      // the piece ends inside the second token, which goes on as a new piece
      {"token_cut_at_the_piece_end",
       line('a', 298) + " bcdef\n",
       0,
       nullptr,
       {line('a', 298), "b", "cdef"}},
      {"first_token_of_each_piece", line('a', 298) + " bc de\n", 1, nullptr, {line('a', 298), "c"}},
      {"separators", "\tA\vB\fC  D\n", 0, nullptr, {"A", "B", "C", "D"}},
      {"lone_carriage_return_separates", "A\rB\n", 0, nullptr, {"A", "B"}},
      {"first_token_only", "  A B\n\tC D\n", 1, nullptr, {"A", "C"}},
      {"blank_lines", "\n\n  \t\n", 0, nullptr, {}},
      {"empty_file", "", 0, nullptr, {}},
      {"blanks_inside_tokens",
       "PROMPT=Digite o valor\tX=1\n",
       2,
       nullptr,
       {"PROMPT=Digite o valor", "X=1"}},
      {"blanks_mode_skips_leading_blanks", "  A B  \n", 2, nullptr, {"A B  "}},
      {"delete_ends_a_token_in_blanks_mode",
       "A B\x7F"
       "C D\n",
       2,
       nullptr,
       {"A B", "C D"}},
      {"delete_runs_skipped_in_blanks_mode",
       "\x7F"
       "A\x7F\x7F"
       "B\n",
       2,
       nullptr,
       {"A", "B"}},
      {"delete_inside_a_token_otherwise",
       "A\x7F"
       "B C\n",
       0,
       nullptr,
       {"A\x7F"
        "B",
        "C"}},
      {"blanks_mode_first_token_only",
       "A B\x7F"
       "C\nD E\n",
       3,
       nullptr,
       {"A B", "D E"}},
      {"marker_in_blanks_mode", "#OPT\nA B\n", 2, "#OPT", {"A B"}},
      {"latin1_bytes_inside_tokens",
       "CAF\xC9=\xE7\xE3o \xA0\xFF\n",
       0,
       nullptr,
       {"CAF\xC9=\xE7\xE3o", "\xA0\xFF"}},
      {"latin1_bytes_in_blanks_mode",
       "CAF\xC9=\xE7\xE3o \xA0\xFF\x80\n",
       2,
       nullptr,
       {"CAF\xC9=\xE7\xE3o \xA0\xFF\x80"}},
      {"ctrl_z_is_an_ordinary_byte",
       "A\x1A"
       "B C\n\x1A\nD\n",
       0,
       nullptr,
       {"A\x1A"
        "B",
        "C", "\x1A", "D"}},
      {"other_controls_continue_a_token",
       "A\x01"
       "B\x1F"
       "C\n",
       0,
       nullptr,
       {"A\x01"
        "B\x1F"
        "C"}},
      // the piece is a C text: a NUL ends what is scanned of it
      {"nul_ends_the_piece", std::string("A\0B C\nD\n", 8), 0, nullptr, {"A", "D"}},
  };
}

// Both forms of a case share one expected list, so the CR before a line feed must leave no trace,
// even in blanks mode, where "A B  " keeps its trailing blanks. With 300 letters the CR falls into
// the second piece and must not become a token.
std::vector<Param> params() {
  std::vector<Param> out;
  for (const FileCase& c : file_cases()) {
    out.push_back({c, false});
    out.push_back({c, true});
  }
  return out;
}

class OptfileRead : public TempWorkDir, public ::testing::WithParamInterface<Param> {};

TEST_P(OptfileRead, HandsTheTokensInOrder) {
  const Param& p = GetParam();
  python_write("OPCOES.CFG", p.c.content, p.crlf);
  Calls calls;
  // The result is 0 for files without tokens too. The -42 shows that a negative second argument
  // reaches the handler unchanged.
  EXPECT_EQ(OPTFILE_le_arquivo(p.c.flags, "OPCOES.CFG", p.c.marker, collect,
                               reinterpret_cast<intptr_t>(&calls), -42),
            0);
  EXPECT_EQ(calls.tokens, p.c.want);
  // One entry for each expected token, so this also checks the number of calls.
  EXPECT_EQ(calls.seconds, std::vector<intptr_t>(p.c.want.size(), -42));
}

// Each case occurs twice, and the suffix keeps the test names unique, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, OptfileRead, ::testing::ValuesIn(params()), [](const auto& info) {
  return std::string(info.param.c.name) + (info.param.crlf ? "_crlf" : "_lf");
});

class OptfileOpen : public TempWorkDir {};

TEST_F(OptfileOpen, MissingFileOrNullArgumentsCallNothing) {
  Calls calls;
  const intptr_t first = reinterpret_cast<intptr_t>(&calls);
  EXPECT_EQ(OPTFILE_le_arquivo(0, "NAOEXISTE.CFG", nullptr, collect, first, 0), -1);
  EXPECT_EQ(OPTFILE_le_arquivo(0, nullptr, nullptr, collect, first, 0), -1);
  // The file has to exist here, so that the -1 below comes from the null handler and not from a
  // missing file.
  ASSERT_TRUE(write_file("OPCOES.CFG", "A B\n"));
  EXPECT_EQ(OPTFILE_le_arquivo(0, "OPCOES.CFG", nullptr, nullptr, first, 0), -1);
  EXPECT_TRUE(calls.tokens.empty());
}

// The file layer's name rules apply: another case of the name, a Windows path.
TEST_F(OptfileOpen, NameFoundThroughTheFileLayer) {
  ASSERT_TRUE(write_file("opcoes.cfg", "A\n"));
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  ASSERT_TRUE(write_file("SUB/B.CFG", "B\n"));
  Calls calls;
  const intptr_t first = reinterpret_cast<intptr_t>(&calls);
  EXPECT_EQ(OPTFILE_le_arquivo(0, "OPCOES.CFG", nullptr, collect, first, 0), 0);
  // The doubled backslash is a single one in the name, and it must lead into the folder SUB.
  EXPECT_EQ(OPTFILE_le_arquivo(0, "SUB\\B.CFG", nullptr, collect, first, 0), 0);
  EXPECT_EQ(calls.tokens, (std::vector<std::string>{"A", "B"}));
}

TEST_F(OptfileOpen, FolderExistsButCannotBeOpened) {
  ASSERT_EQ(mkdir("PASTA.CFG", 0755), 0);
  Calls calls;
  // The name exists, so the result is 0 and not the -1 of a missing file; 0 alone doesn't tell
  // that anything was read.
  EXPECT_EQ(
      OPTFILE_le_arquivo(0, "PASTA.CFG", nullptr, collect, reinterpret_cast<intptr_t>(&calls), 0),
      0);
  EXPECT_TRUE(calls.tokens.empty());
}

// A child whose descriptors are used up: the file exists but the open fails
// with EMFILE.
TEST_F(OptfileOpen, NoDescriptorLeftGivesZero) {
  ASSERT_TRUE(write_file("OPCOES.CFG", "A B\n"));
  // The limit is lowered in a child because it holds for the whole process and would hit the tests
  // that follow. Assertions made there would not reach the parent, so the child reports through
  // its exit code.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    // A low soft limit keeps the loop below short.
    rl.rlim_cur = 32;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(90);
    // The descriptors are left open on purpose: together they use up the limit until the child
    // ends.
    while (open("/dev/null", O_RDONLY) >= 0) {}
    // Read straight after the failed open, before another call can change errno.
    if (errno != EMFILE) _exit(91);
    Calls calls;
    const int r = OPTFILE_le_arquivo(0, "OPCOES.CFG", nullptr, collect,
                                     reinterpret_cast<intptr_t>(&calls), 0);
    // _exit skips the exit handlers and stdio buffers inherited from the parent. Code 0 is
    // success, 9 means the reader returned -1, and 10 means it returned 0 but handed over tokens.
    _exit(r == 0 && calls.tokens.empty() ? 0 : 10 + r);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal must fail
  // here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A handler may read another option file from inside a call.
struct Nested {
  std::vector<std::string> tokens;
};

// Starts a second read while the first is still inside its call. The file name is the rest of the
// token itself, so that text must stay intact while the inner read runs; passing first and second
// on puts the tokens of both files into one list.
int VR_STDCALL including(char* token, intptr_t first, intptr_t second) {
  auto* n = reinterpret_cast<Nested*>(first);
  if (const char* file = OPTFILE_compara(token, "INCLUI=", 1)) {
    OPTFILE_le_arquivo(0, file, nullptr, including, first, second);
  } else {
    n->tokens.emplace_back(token);
  }
  return 0;
}

TEST_F(OptfileOpen, HandlerReadsAnotherFile) {
  ASSERT_TRUE(write_file("A.CFG", "X=1 incluir=B.CFG INCLUI=B.CFG Y=2\n"));
  ASSERT_TRUE(write_file("B.CFG", "#\nZ=3\n"));
  Nested n;
  EXPECT_EQ(OPTFILE_le_arquivo(0, "A.CFG", nullptr, including, reinterpret_cast<intptr_t>(&n), 0),
            0);
  // B.CFG's tokens stand between those of A.CFG, and Y=2 still follows, so the inner read didn't
  // disturb the outer one. The token incluir=B.CFG stays ordinary, because its seventh letter
  // folds to R where the name has an equals sign.
  EXPECT_EQ(n.tokens, (std::vector<std::string>{"X=1", "incluir=B.CFG", "#", "Z=3", "Y=2"}));
}

// A handler that throws something that is no std::exception ends the
// reading with 0, as a file that cannot be read, and the file is closed.
struct HandlerAbort {};
int VR_STDCALL handler_that_throws(char*, intptr_t, intptr_t) { throw HandlerAbort{}; }

// The descriptor that lists the folder is itself in the count, but in both counts alike, so
// comparing them still works.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
    n += e.exists() ? 1 : 0;
  return n;
}

TEST_F(OptfileOpen, AHandlerThatThrowsEndsTheReadingWithZero) {
  ASSERT_TRUE(write_file("OPCOES.CFG", "A B\n"));
  // Taken after the file is written, so that only the read can make a difference.
  const std::size_t before = open_descriptors();
  EXPECT_EQ(OPTFILE_le_arquivo(0, "OPCOES.CFG", nullptr, handler_that_throws, 0, 0), 0);
  EXPECT_EQ(open_descriptors(), before);
  // A second read with an ordinary handler shows that the exception left nothing behind that
  // blocks or shifts later reads.
  Calls calls;
  EXPECT_EQ(
      OPTFILE_le_arquivo(0, "OPCOES.CFG", nullptr, collect, reinterpret_cast<intptr_t>(&calls), 0),
      0);
  EXPECT_EQ(calls.tokens, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
