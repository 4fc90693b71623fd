// fplog over real logcore files: the record, installation and mode lines,
// dumps through logcore's dump forms, the folder taken from the host's
// text, flushing, and archiving through the archiver.
#include "vorn/fplog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support.hpp"
#include "vorn/archiver.h"
#include "vorn/testing/support.hpp"

namespace {

using fplog_test::entradas;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::write_file;

using Strings = std::vector<std::string>;

// The library's record is static and outlives each test, so this hook uninstalls it while the
// temporary folder still exists. It resets the installed byte alone: the mode byte, the folder
// text and the record's file field keep what a test left there, so a test that expects load values
// needs a process where no earlier test changed them.
class LogDir : public fplog_test::LogDir {
 protected:
  void desinstala() override {
    if (!*FPLOG_aponta_instalado()) return;
    // The byte must be cleared along with this call, because the library's exit handler tests it
    // and would otherwise uninstall the same record again.
    LOGCORE_desinstala(FPLOG_aponta_def());
    *FPLOG_aponta_instalado() = 0;
  }
};

class Record : public LogDir {};

TEST_F(Record, FieldsAtLoad) {
  const LOGCORE_LOG* d = FPLOG_aponta_def();
  EXPECT_STREQ(d->nome, "FPLOG");
  // Null is what makes installation derive the folder from the text; any other value is kept as it
  // is.
  EXPECT_EQ(d->arquivo, nullptr);
  EXPECT_EQ(d->tag, nullptr);
  EXPECT_EQ(d->modo_prefixo, 66);
  EXPECT_EQ(d->nivel, 0);
  // The number pins the stored value and the next line ties it to the two flags, so renumbering a
  // flag in logcore fails here.
  EXPECT_EQ(d->opcoes, 9);
  EXPECT_EQ(d->opcoes, LOGCORE_OPC_APPEND | LOGCORE_OPC_DATADO);
  EXPECT_EQ(d->mascara, 0);
  EXPECT_EQ(d->limite, 102400);
  EXPECT_EQ(d->preenchimento, 26);
  EXPECT_EQ(d->mantidos, 12);
  EXPECT_EQ(d->expurgados, 10);
  EXPECT_EQ(d->estado, nullptr);
  EXPECT_EQ(*FPLOG_aponta_modo(), 0);
  EXPECT_EQ(*FPLOG_aponta_instalado(), 0);
  EXPECT_EQ(std::string(FPLOG_aponta_path()), "\\LOG_ECF");
}

TEST_F(Record, InstallationPointsTheFileFieldAtTheFolder) {
  FPLOG_instala();
  const LOGCORE_LOG* d = FPLOG_aponta_def();
  EXPECT_EQ(*FPLOG_aponta_instalado(), 1);
  ASSERT_NE(d->arquivo, nullptr);
  // Installation drops the leading backslash while copying into a second buffer, and the field
  // points at that copy.
  EXPECT_STREQ(d->arquivo, "LOG_ECF");
  // The host's text stays as it was.
  EXPECT_EQ(std::string(FPLOG_aponta_path()), "\\LOG_ECF");
  EXPECT_NE(d->estado, nullptr);
  // Installing again changes nothing and writes nothing more.
  const std::string before = read_file(log_file());
  // The installed byte skips the first block and the mode still equals the last one logged, so
  // neither branch writes.
  FPLOG_instala();
  EXPECT_EQ(read_file(log_file()), before);
}

// ---------------------------------------------------------------------------

class ModeLines : public LogDir {};

// A new mode is noticed at the next call that installs, not when the byte is stored, so "3=>1"
// lands just before "linha tres.". The byte does not filter anything inside the library.
TEST_F(ModeLines, InstallationLineThenChangeLine) {
  *FPLOG_aponta_modo() = 3;
  _FPLOG_print("linha %d.", 1);
  _FPLOG_print("linha %d.", 2);
  *FPLOG_aponta_modo() = 1;
  _FPLOG_print("linha %s.", "tres");
  *FPLOG_aponta_modo() = 0;
  FPLOG_instala();  // an explicit installation call also logs a change
  // The mode lines survive the filter in entradas because it drops texts starting with "FPLOG "
  // with a space, and these have an underscore there.
  EXPECT_EQ(entradas(read_file(log_file())),
            (Strings{"FPLOG_modo=3.", "linha 1.", "linha 2.", "FPLOG_modo:3=>1.", "linha tres.",
                     "FPLOG_modo:1=>0."}));
}

// The mode is printed in decimal, so 0x12 appears as 18, ahead of the lines of the dump that
// caused the installation.
TEST_F(ModeLines, EveryWritingCallInstallsFirst) {
  *FPLOG_aponta_modo() = 0x12;
  FPLOG_dump("primeiro", "AB", 2);
  EXPECT_EQ(*FPLOG_aponta_instalado(), 1);
  const Strings e = entradas(read_file(log_file()));
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front(), "FPLOG_modo=18.");
}

// Flush and close test the installed byte instead of installing, so the file field stays null and
// no folder appears.
TEST_F(ModeLines, FlushBeforeAnyLineDoesNothing) {
  FPLOG_flush();
  FPLOG_fecha();
  EXPECT_EQ(*FPLOG_aponta_instalado(), 0);
  EXPECT_EQ(FPLOG_aponta_def()->arquivo, nullptr);
  struct stat sb;
  EXPECT_NE(::stat(path("LOG_ECF").c_str(), &sb), 0);
}

// Closing leaves the installed byte set, so the reopened file gets no second mode line, and
// "antes" is still there because the record appends.
TEST_F(ModeLines, FlushClosesAndTheNextLineReopens) {
  _FPLOG_print("antes");
  FPLOG_flush();
  EXPECT_EQ(FPLOG_aponta_def()->aberto, 0);
  _FPLOG_print("depois");
  FPLOG_fecha();
  EXPECT_EQ(entradas(read_file(log_file())), (Strings{"FPLOG_modo=0.", "antes", "depois"}));
}

TEST_F(ModeLines, NullArgumentsNeverCrash) {
  _FPLOG_print(nullptr);
  FPLOG_dump(nullptr, nullptr, 10);
  FPLOG_dump("t", nullptr, 0);
  FPLOG_txt_dump(nullptr, nullptr, 5);
  FPLOG_dump("neg", "abc", -3);
  // The log is already installed here, so this 0 comes from logcore and not from the fallback in
  // FPLOG_zipa.
  EXPECT_EQ(FPLOG_zipa(0), 0);
  _FPLOG_print("depois");
  FPLOG_fecha();
  const Strings e = entradas(read_file(log_file()));
  ASSERT_FALSE(e.empty());
  // Just the first and last entries are checked; the lines that null or negative arguments produce
  // in between are left open.
  EXPECT_EQ(e.front(), "FPLOG_modo=0.");
  EXPECT_EQ(e.back(), "depois");
}

// ---------------------------------------------------------------------------
// Dumps go through logcore's own dump forms: the same lines as logcore
// writes for a record of the same settings.

class Dumps : public LogDir {};

TEST_F(Dumps, SameLinesAsLogcore) {
  std::string bloco;
  // The cast wraps values past 255, so i = 37 gives 259 and stores byte 3; the block mixes
  // control, printable and high bytes.
  for (int i = 0; i < 70; ++i) bloco += static_cast<char>(i * 7);
  const std::string texto = "Cupom \x01 fiscal\n";

  FPLOG_dump("hex", bloco.data(), static_cast<int>(bloco.size()));
  FPLOG_txt_dump("txt", texto.data(), static_cast<int>(texto.size()));
  FPLOG_dump(nullptr, "AB", 2);
  FPLOG_fecha();

  LOGCORE_LOG ref = *FPLOG_aponta_def();
  ref.arquivo = "REF";
  // The copy keeps the settings but must not share the installed log's state pointer or file
  // position, so the running fields are cleared before it is installed as a log of its own.
  ref.estado = nullptr;
  ref.posicao = 0;
  ref.aberto = 0;
  ref.aberto_escrito = 0;
  LOGCORE_instala(&ref, 0);
  LOGCORE_dump(&ref, "hex", nullptr, bloco.data(), static_cast<int>(bloco.size()));
  LOGCORE_opc_dump(&ref, "txt", nullptr, texto.data(), static_cast<int>(texto.size()), 1);
  LOGCORE_dump(&ref, nullptr, nullptr, "AB", 2);
  LOGCORE_desinstala(&ref);

  Strings mine = entradas(read_file(log_file()));
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine.front(), "FPLOG_modo=0.");
  // The reference record was installed directly through logcore, which writes no mode line, so
  // fplog's own is removed before comparing.
  mine.erase(mine.begin());
  const Strings theirs = entradas(read_file(log_file("REF")));
  // Without this minimum, two empty lists would compare equal and the test would pass with nothing
  // written.
  EXPECT_GE(theirs.size(), 3u);
  EXPECT_EQ(mine, theirs);
}

// ---------------------------------------------------------------------------
// The folder: the host's text without drive and leading separators, under
// logcore's base folder (or the working folder), never at the root.

struct Folder {
  // Becomes the test's name suffix, so it must be unique and made of letters and digits.
  const char* nome;
  std::string texto;  // written to the 260-byte cell; empty: left at load
  bool base;          // a LOGCORE.CFG with BASE=<work>/base
  std::string campo;  // the record's file field after installation
};

void PrintTo(const Folder& f, std::ostream* os) { *os << f.nome; }

class Folders : public LogDir, public ::testing::WithParamInterface<Folder> {};

// With "d:\ECFLOG" and a base, the drive and the backslash go, the field reads "ECFLOG" and the
// file is base/ECFLOG/20240301.VG1.
TEST_P(Folders, LandsUnderTheBase) {
  const Folder& f = GetParam();
  std::string base_dir = dir();
  if (f.base) {
    base_dir = path("base");
    ASSERT_EQ(::mkdir(base_dir.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(path("LOGCORE.CFG"), "BASE=" + base_dir + "\r\n"));
  }
  // The text must be in place before the first print, since installation reads it once, when it
  // fills the null file field.
  if (!f.texto.empty()) std::strcpy(FPLOG_aponta_path(), f.texto.c_str());
  _FPLOG_print("linha");
  ASSERT_NE(FPLOG_aponta_def()->arquivo, nullptr);
  EXPECT_EQ(std::string(FPLOG_aponta_def()->arquivo), f.campo);
  const std::string file = base_dir + "/" + f.campo + "/" + fplog_test::kArquivo;
  EXPECT_TRUE(file_exists(file)) << file;
  EXPECT_EQ(entradas(read_file(file)), (Strings{"FPLOG_modo=0.", "linha"}));
  FPLOG_fecha();
}

INSTANTIATE_TEST_SUITE_P(Texts, Folders,
                         ::testing::Values(Folder{"AtLoad", "", false, "LOG_ECF"},
                                           Folder{"AtLoadWithBase", "", true, "LOG_ECF"},
                                           Folder{"Drive", "C:\\ECFLOG", false, "ECFLOG"},
                                           Folder{"DriveWithBase", "d:\\ECFLOG", true, "ECFLOG"},
                                           Folder{"Slash", "/ECFLOG", false, "ECFLOG"},
                                           Folder{"Doubled", "\\\\ECFLOG", false, "ECFLOG"},
                                           Folder{"Relative", "LOGS_ECF", true, "LOGS_ECF"}),
                         [](const ::testing::TestParamInfo<Folder>& i) {
                           return std::string(i.param.nome);
                         });

TEST_F(Record, HostTextWithoutNulIsCutInsideItsBuffer) {
  // The whole cell written without a terminator: read only within it.
  std::memset(FPLOG_aponta_path(), 'A', FPLOG_TAM_PATH);
  FPLOG_instala();
  ASSERT_NE(FPLOG_aponta_def()->arquivo, nullptr);
  // The scan stops at 259 characters, which leaves the last byte of the equally large folder
  // buffer for the terminator.
  EXPECT_EQ(std::string(FPLOG_aponta_def()->arquivo), std::string(FPLOG_TAM_PATH - 1, 'A'));
  FPLOG_fecha();
}

TEST_F(Record, HostFileFieldIsKept) {
  ASSERT_EQ(::mkdir(path("MEU").c_str(), 0755), 0);
  // The record holds this pointer itself, so the text must stay valid until the log is
  // uninstalled; a literal does.
  FPLOG_aponta_def()->arquivo = "MEU";
  _FPLOG_print("x");
  EXPECT_STREQ(FPLOG_aponta_def()->arquivo, "MEU");
  EXPECT_EQ(entradas(read_file(log_file("MEU"))), (Strings{"FPLOG_modo=0.", "x"}));
  FPLOG_fecha();
}

// ---------------------------------------------------------------------------

class Archive : public LogDir {};

std::string shell(const std::string& cmd) { return vorn::testing::command_output(cmd); }

TEST_F(Archive, ZipaMakesAnArchiveUnzipAccepts) {
  *FPLOG_aponta_modo() = 1;
  _FPLOG_print("venda %d.", 42);
  const std::string zip = path("logs.zip");
  // The session is identified by the address of the path text passed as an integer, so zip must
  // stay alive and unchanged across the three calls.
  const auto P = [](const std::string& s) { return reinterpret_cast<intptr_t>(s.c_str()); };
  ASSERT_EQ(PACKZIPx_sessao_inicia(P(zip)), 0);
  EXPECT_EQ(FPLOG_zipa(P(zip)), 0);
  ASSERT_EQ(PACKZIPx_sessao_encerra(P(zip)), 0);
  EXPECT_EQ(std::system(("unzip -tq " + zip + " >/dev/null").c_str()), 0);
  // Inside the archive the folder is the record's name, FPLOG, and not LOG_ECF, the folder on
  // disk.
  EXPECT_EQ(shell("unzip -Z1 " + zip), std::string("FPLOG/") + fplog_test::kArquivo + "\n");
  const std::string inside = shell("unzip -p " + zip + " FPLOG/" + fplog_test::kArquivo);
  // The "zip." entry is part of the archived copy, so it is written before the file's contents are
  // taken.
  EXPECT_EQ(entradas(inside), (Strings{"FPLOG_modo=1.", "venda 42.", "zip."}));
}

}  // namespace
