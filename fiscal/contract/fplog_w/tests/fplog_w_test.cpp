// fplog_w over logcore_w and real logcore files: the data items, no mode
// line at installation, and its own dump format.
#include "vorn/fplog_w.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "../../fplog/tests/support.hpp"

namespace {

using fplog_test::entradas;
using vorn::testing::read_file;
using Strings = std::vector<std::string>;

// Uninstalls the static record before the working folder goes, and clears the byte so that the
// exit handler does not uninstall it again. Folder text, mode and file field are not restored
// here.
class LogDir : public fplog_test::LogDir {
 protected:
  void desinstala() override {
    if (!_FPLOG_instalado) return;
    LOGCORE_desinstala(&_FPLOG_def);
    _FPLOG_instalado = 0;
  }
};

class Items : public LogDir {};

TEST_F(Items, RecordAndCellsAtLoad) {
  EXPECT_STREQ(_FPLOG_def.nome, "FPLOG");
  EXPECT_EQ(_FPLOG_def.arquivo, nullptr);
  EXPECT_EQ(_FPLOG_def.tag, nullptr);
  EXPECT_EQ(_FPLOG_def.modo_prefixo, 66);
  EXPECT_EQ(_FPLOG_def.nivel, 0);
  EXPECT_EQ(_FPLOG_def.opcoes, 9);
  EXPECT_EQ(_FPLOG_def.mascara, 0);
  EXPECT_EQ(_FPLOG_def.limite, 102400);
  EXPECT_EQ(_FPLOG_def.preenchimento, 26);
  EXPECT_EQ(_FPLOG_def.mantidos, 12);
  EXPECT_EQ(_FPLOG_def.expurgados, 10);
  EXPECT_EQ(_FPLOG_modo, 0);
  EXPECT_EQ(_FPLOG_instalado, 0);
  EXPECT_EQ(std::string(_FPLOG_path), "\\LOG_ECF");
}

// Installation and printing never read the mode byte in this library, so changing it neither adds
// a line nor suppresses one.
TEST_F(Items, InstallationWritesNoModeLine) {
  _FPLOG_modo = 3;
  _FPLOG_print("linha %d.", 1);
  _FPLOG_modo = 1;
  _FPLOG_print("linha %d.", 2);
  EXPECT_EQ(_FPLOG_instalado, 1);
  EXPECT_STREQ(_FPLOG_def.arquivo, "LOG_ECF");
  FPLOG_flush();
  EXPECT_EQ(_FPLOG_def.aberto, 0);
  FPLOG_fecha();
  EXPECT_EQ(entradas(read_file(log_file())), (Strings{"linha 1.", "linha 2."}));
}

TEST_F(Items, FlushBeforeAnyLineDoesNothing) {
  FPLOG_flush();
  FPLOG_fecha();
  EXPECT_EQ(_FPLOG_instalado, 0);
  EXPECT_FALSE(vorn::testing::file_exists(path("LOG_ECF")));
}

// The text has to be set before installation, which drops "C:" and then the backslash.
TEST_F(Items, HostFolderText) {
  std::strcpy(_FPLOG_path, "C:\\ECF_W");
  FPLOG_instala();
  EXPECT_STREQ(_FPLOG_def.arquivo, "ECF_W");
  _FPLOG_print("x");
  FPLOG_fecha();
  EXPECT_EQ(entradas(read_file(log_file("ECF_W"))), (Strings{"x"}));
}

TEST_F(Items, ProcessExitUninstalls) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    _FPLOG_print("antes de sair.");
    // std::exit runs the handler registered at installation; _exit would skip it and leave no
    // uninstall line.
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The raw lines are used because entradas matches the caller's thread id, and the child wrote
  // these under its own.
  const auto l = fplog_test::linhas(read_file(log_file()));
  ASSERT_GE(l.size(), 2u);
  EXPECT_NE(l.back().find("FPLOG desinstalado"), std::string::npos) << l.back();
}

// ---------------------------------------------------------------------------
// The dump format: (title, bytes, lines).

struct Dump {
  const char* nome;
  const char* titulo;
  // A std::string carries its own length, so a case can hold zero bytes.
  std::string bytes;
  Strings linhas;
};

// Gives consecutive byte values: seq(49, 1) runs from 0x01 to 0x31.
std::string seq(int n, int from = 0) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(from + i);
  return s;
}
// Cycles from '!' to 'z', so every byte counts as text. The double quote is among them and the
// dump writes it unescaped.
std::string printable(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('!' + i % 90);
  return s;
}

// Line counts round up: 100 text bytes at 96 a line give two lines, the second with 4 bytes, and
// 49 binary bytes at 48 a line leave one byte, 0x31. That byte is at offset 48, a multiple of 8,
// but gets no '-' because it starts a line. In the first case the explicit length 3 keeps the zero
// byte, which turns the whole block to hex.
std::vector<Dump> dumps() {
  const std::string p100 = printable(100);
  return {
      {"NullTitleWithZero", nullptr, std::string("AB\0", 3), {"[3b]414200."}},
      {"HundredPrintable",
       "t",
       p100,
       {"t[100b;1/2]\"" + p100.substr(0, 96) + "\"", "t[100b;2/2]\"" + p100.substr(96) + "\""}},
      {"TwentyBinary", "bin", seq(20), {"bin[20b]0001020304050607-08090A0B0C0D0E0F-10111213."}},
      {"Empty", "z", "", {"z[0b]."}},
      {"NullTitleEmpty", nullptr, "", {"[0b]."}},
      {"HexOnTwoLines",
       "h",
       seq(49, 1),
       {"h[49b;1/2]0102030405060708-090A0B0C0D0E0F10-1112131415161718-191A1B1C1D1E1F20-"
        "2122232425262728-292A2B2C2D2E2F30.",
        "h[49b;2/2]31."}},
      {"Latin1IsText", "l", "Ol\xE1 \xC7", {"l[5b]\"Ol\xE1 \xC7\""}},
      {"DelIsBinary", "d", "A\x7F", {"d[2b]417F."}},
      {"ExactlyOneTextLine", "e", printable(96), {"e[96b]\"" + printable(96) + "\""}},
  };
}

void PrintTo(const Dump& d, std::ostream* os) { *os << d.nome; }

class Dumps : public LogDir, public ::testing::WithParamInterface<Dump> {};

// The empty cases pass a valid pointer with length 0, so they reach the "[0b]." line through the
// length test.
TEST_P(Dumps, Format) {
  const Dump& d = GetParam();
  FPLOG_dump(d.titulo, d.bytes.data(), static_cast<int>(d.bytes.size()));
  FPLOG_fecha();
  EXPECT_EQ(entradas(read_file(log_file())), d.linhas);
}

INSTANTIATE_TEST_SUITE_P(Table, Dumps, ::testing::ValuesIn(dumps()),
                         [](const ::testing::TestParamInfo<Dump>& i) {
                           return std::string(i.param.nome);
                         });

// The title line reports 0 rather than the length passed in, and the null format adds no entry.
TEST_F(Items, DumpOfNullBytesOrNegativeLengthIsEmpty) {
  FPLOG_dump("n", nullptr, 10);
  FPLOG_dump("m", "abc", -5);
  _FPLOG_print(nullptr);  // logcore takes a null format
  FPLOG_fecha();
  EXPECT_EQ(entradas(read_file(log_file())), (Strings{"n[0b].", "m[0b]."}));
}

}  // namespace
