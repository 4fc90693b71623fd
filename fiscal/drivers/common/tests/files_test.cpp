// Driver files: whole-buffer writes and reads, appends, key search, the
// report index and the line readers, each on LF files and on their unix2dos
// form.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "helpers.hpp"
#include "vorn/ecfif.h"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"

using drvtest::DriverCase;
using drvtest::Recorder;
using vorn::testing::read_file;
using vorn::testing::write_file;
namespace drv = vorn::drv;
namespace fs = vorn::plat::fs;

namespace {

// Writes an LF fixture, and its CR LF form when crlf is set (unix2dos).
void fixture(const std::string& file, const std::string& text, bool crlf) {
  // An ASSERT returns from the function it stands in, so this helper has to be void, and a failure
  // here ends the helper but not the calling test.
  ASSERT_TRUE(write_file(file, text));
  if (crlf) {
    const std::string cmd = "unix2dos -q '" + file + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

// The parameter chooses LF or CR LF files. WithParamInterface adds only the parameter, since
// DriverCase already brings the test base class.
class FileCase : public DriverCase, public ::testing::WithParamInterface<bool> {};

TEST_F(DriverCase, WholeBufferWriteAndRead) {
  EXPECT_EQ(drv::grava_buffer_em_arquivo("BMTCOOIN.TXT", "001234", 6), 0);
  EXPECT_EQ(read_file(path("BMTCOOIN.TXT")), "001234");
  // Three characters go in and four bytes reach the disk. The read below folds CR LF back, so the
  // buffer again holds three.
  EXPECT_EQ(drv::grava_buffer_em_arquivo("T.TXT", "a\nb", 3), 0);
  EXPECT_EQ(read_file(path("T.TXT")), "a\r\nb");  // text mode
  char buf[16];
  EXPECT_EQ(drv::le_arquivo_em_buffer("T.TXT", buf, 10), 0);
  EXPECT_STREQ(buf, "a\nb");
  EXPECT_TRUE(Recorder::logged("le(T.TXT)=\"a\nb\"."));
  // The count leaves out the NUL, so the buffer must have one byte more than is asked for.
  EXPECT_EQ(drv::le_arquivo_em_buffer("BMTCOOIN.TXT", buf, 3), 0);
  EXPECT_STREQ(buf, "001");
  ASSERT_TRUE(write_file(path("EMPTY.TXT"), ""));
  // The junk proves that an empty file empties the buffer and does not merely leave it alone.
  std::strcpy(buf, "junk");
  EXPECT_EQ(drv::le_arquivo_em_buffer("EMPTY.TXT", buf, 10), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(DriverCase, WholeBufferFailures) {
  Recorder::lines.clear();
  // /dev/full can be opened, but writes to it fail with errno 28 (no space). So few bytes may wait
  // in the stream's buffer, and then the error shows only when they are flushed. A missing folder
  // fails at the open instead, with errno 2.
  EXPECT_EQ(drv::grava_buffer_em_arquivo("/dev/full", "000001", 6), 82);
  EXPECT_TRUE(Recorder::logged("gr(/dev/full,6b):errno=28."))
      << (Recorder::lines.empty() ? "" : Recorder::lines[0]);
  EXPECT_EQ(drv::grava_buffer_em_arquivo("nofolder/X.TXT", "1", 1), 82);
  EXPECT_TRUE(Recorder::logged("gr(nofolder/X.TXT,1b):errno=2."));
  char buf[8];
  std::strcpy(buf, "junk");
  EXPECT_EQ(drv::le_arquivo_em_buffer("nofolder/X.TXT", buf, 6), 83);
  // A failed read must not leave old text that a caller could take for the file's contents.
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(Recorder::logged("le(nofolder/X.TXT,6b):errno=2."));
}

TEST_F(DriverCase, CooInFileOfEachDriver) {
  // Ten digits are cut to the six that fit buf with its NUL, while the shorter 42 below is taken
  // as it is.
  ASSERT_TRUE(write_file(path("BMTCOOIN.TXT"), "1234567890"));
  ASSERT_TRUE(write_file(path("DRMCOOIN.TXT"), "42"));
  char buf[7];
  EXPECT_EQ(drv::le_arquivo_cooin("BMTCOOIN.TXT", buf), 0);
  EXPECT_STREQ(buf, "123456");
  EXPECT_TRUE(Recorder::logged("le(BMTCOOIN.TXT):\"123456\"."));
  EXPECT_EQ(drv::le_arquivo_cooin("DRMCOOIN.TXT", buf), 0);
  EXPECT_STREQ(buf, "42");
  // Missing, a folder of that name, no name: 83 and an empty text.
  ASSERT_EQ(::mkdir(path("SWECOOIN.TXT").c_str(), 0755), 0);
  // The cast gives the list one element type, as a bare nullptr would not agree with the string
  // literals.
  for (const char* name : {"MCFCOOIN.TXT", "SWECOOIN.TXT", static_cast<const char*>(nullptr)}) {
    std::strcpy(buf, "junk");
    EXPECT_EQ(drv::le_arquivo_cooin(name, buf), 83) << drv::or_null(name);
    EXPECT_STREQ(buf, "");
  }
  EXPECT_TRUE(Recorder::logged("le(MCFCOOIN.TXT)=83."));
  EXPECT_EQ(drv::le_arquivo_cooin("BMTCOOIN.TXT", nullptr), 83);
}

TEST_F(DriverCase, AppendsInBinaryMode) {
  EXPECT_EQ(drv::anexa_texto_a_arquivo("COTEPE.TXT", "E01line\n"), 0);
  EXPECT_EQ(drv::anexa_texto_a_arquivo("COTEPE.TXT", "E02\n"), 0);
  EXPECT_EQ(read_file(path("COTEPE.TXT")), "E01line\nE02\n");
  Recorder::lines.clear();
  EXPECT_EQ(drv::anexa_texto_a_arquivo("nofolder/C.TXT", "abc"), 81);
  // The message carries the number of bytes that were to be appended, here 3.
  EXPECT_TRUE(Recorder::logged("an(nofolder/C.TXT,3b):errno=2."));
  EXPECT_EQ(drv::anexa_texto_a_arquivo("/dev/full", "abc"), 81);
}

TEST_F(DriverCase, AtoCotepeRecordLines) {
  // The record ends where its end says, whatever follows it in the area.
  char line[32] = "E05ABCxyzzzz";
  // The line feed and a NUL are written into the caller's area at the end pointer, over the x and
  // y, so the area needs two spare bytes there.
  EXPECT_EQ(drv::grava_registro_atocotepe(0x10, "E05", "COTEPE.TXT", line, line + 6), 0);
  EXPECT_STREQ(line, "E05ABC\n");
  std::strcpy(line, "E05DEF");
  EXPECT_EQ(drv::grava_registro_atocotepe(0x10, "E05", "COTEPE.TXT", line, line + 6), 0);
  EXPECT_EQ(read_file(path("COTEPE.TXT")), "E05ABC\nE05DEF\n");  // binary: no CR
  EXPECT_TRUE(Recorder::logged("atocotepe(E05)[E05DEF]"));
  // The trace follows its bit; a failed append answers as the append does.
  Recorder::lines.clear();
  // 0x01 lacks the 0x10 given as the first argument, so the record is not traced. The append error
  // is logged all the same, with 5 bytes: the four of E06X and the added line feed.
  Recorder::mode = 0x01;
  std::strcpy(line, "E06X");
  EXPECT_EQ(drv::grava_registro_atocotepe(0x10, "E06", "nofolder/C.TXT", line, line + 4), 81);
  EXPECT_FALSE(Recorder::logged("atocotepe(E06)[E06X]"));
  EXPECT_TRUE(Recorder::logged("an(nofolder/C.TXT,5b):errno=2."));
}

TEST_F(DriverCase, AtoCotepeContextFreed) {
  ECFIF_atocotepe ctx{};
  ASSERT_NE(MEMCAP_alocou(&ctx.area, 1102), 0);
  ctx.tamanho = 1102;
  // The area pointer has to be nulled along with the free, or the second call would free the same
  // block again.
  drv::libera_contexto_atocotepe(&ctx);
  EXPECT_EQ(ctx.area, nullptr);
  drv::libera_contexto_atocotepe(&ctx);  // again: nothing to free
  drv::libera_contexto_atocotepe(nullptr);
  EXPECT_EQ(ctx.area, nullptr);
}

TEST_P(FileCase, KeySearch) {
  const bool crlf = GetParam();
  fixture(path("F.CFG"),
          "# FORMA01 in a comment\nx=1\nforma01=Dinheiro\nFORFORMA02=Cheque\nxxFORMA04=Vale\nEND",
          crlf);
  struct Case {
    const char* key;
    int answer;
    const char* at;  // the text from the match on
  };
  // Letters match in either case, a match may begin in the middle of a line, and the FORMA01 in
  // the comment line is passed over. The answers are 0 for found, 2 for not found and 1 for an
  // empty key or a null argument.
  const Case cases[] = {
      {"FORMA01", 0, "forma01=Dinheiro"},
      // After a mismatch the search starts again at the next character, so
      // the F that broke "FORF" is not tried as a start.
      {"FORMA02", 2, nullptr},
      {"FORMA04", 0, "FORMA04=Vale"},
      {"END", 0, "END"},  // at the very end of the file
      {"FORMA03", 2, nullptr},
      {"", 1, nullptr},
  };
  for (const auto& c : cases) {
    // The file is opened again for each key, so the place where one search stopped cannot affect
    // the next.
    fs::File f(fs::open(path("F.CFG"), "rt"));
    ASSERT_TRUE(f);
    long pos = -1;
    EXPECT_EQ(drv::procura_chave_em_arquivo(f.get(), c.key, &pos), c.answer) << c.key;
    if (c.at) {
      // The position is checked against the raw bytes, so in the CR LF form it must count the
      // carriage returns that text reading hides.
      const std::string raw = read_file(path("F.CFG"));
      ASSERT_GE(pos, 0);
      EXPECT_EQ(raw.compare(static_cast<std::size_t>(pos), std::strlen(c.at), c.at), 0) << c.key;
    }
  }
  long pos = 0;
  EXPECT_EQ(drv::procura_chave_em_arquivo(nullptr, "A", &pos), 1);
  fs::File f(fs::open(path("F.CFG"), "rt"));
  EXPECT_EQ(drv::procura_chave_em_arquivo(f.get(), nullptr, &pos), 1);
  EXPECT_EQ(drv::procura_chave_em_arquivo(f.get(), "A", nullptr), 1);
}

TEST_P(FileCase, KeyValue) {
  const bool crlf = GetParam();
  fixture(path("F.CFG"), "[FORMAS]\nFORMA01=Dinheiro\nFORMA02=Cartao de credito longo\nLAST=x",
          crlf);
  fs::File f(fs::open(path("F.CFG"), "rt"));
  ASSERT_TRUE(f);
  char dest[16];
  long end = -1;
  char wide[64];
  // The whole line is returned, key and line feed included, and end receives the offset of the
  // next line, ready to be the start of another call.
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), 0, "FORMA01", wide, sizeof wide, &end), 0);
  EXPECT_STREQ(wide, "FORMA01=Dinheiro\n");
  const std::string raw = read_file(path("F.CFG"));
  EXPECT_EQ(raw.substr(static_cast<std::size_t>(end), 7), "FORMA02");
  // Starting after FORMA01, the search does not turn back. Not found answers 3, empties the text
  // and sets end to 0.
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), end, "FORMA01", wide, sizeof wide, &end), 3);
  EXPECT_STREQ(wide, "");
  EXPECT_EQ(end, 0);
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), 0, "FORMA02", dest, sizeof dest, &end),
            2);  // does not fit
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), -5, "FORMA01", dest, sizeof dest, &end), 4);
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), 0, "LAST", wide, sizeof wide, &end), 0);
  EXPECT_STREQ(wide, "LAST=x");
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), 0, "", dest, sizeof dest, &end), 1);
  EXPECT_EQ(drv::le_valor_de_chave(f.get(), 0, "A", dest, 0, &end), 1);
  EXPECT_EQ(drv::le_valor_de_chave(nullptr, 0, "A", dest, sizeof dest, &end), 1);
}

TEST_P(FileCase, ReportIndex) {
  const bool crlf = GetParam();
  struct Case {
    const char* text;
    int answer;
    int number;
  };
  // The 2 passed in the call is the most digits accepted: 12 and 05 are read, 123 is refused. The
  // number has to start the line, and on failure n keeps its -1.
  const Case cases[] = {
      {"7\n", 1, 7}, {"12\nmore\n", 1, 12}, {"123\n", 0, -1}, {"x1\n", 0, -1},
      {"\n", 0, -1}, {"05 rel\n", 1, 5},    {"9", 1, 9},      {"", 0, -1},
  };
  for (const auto& c : cases) {
    fixture(path("VRELATG.TMP"), c.text, crlf);
    int n = -1;
    EXPECT_EQ(drv::le_indice_relatorio("VRELATG.TMP", 2, &n), c.answer) << c.text;
    EXPECT_EQ(n, c.number) << c.text;
  }
  int n = -1;
  EXPECT_EQ(drv::le_indice_relatorio("NOFILE.TMP", 2, &n), 0);
  EXPECT_EQ(n, -1);
  // A first line longer than 47 characters: read in its first 47, or left
  // whole when the caller ignores such lines.
  struct Long {
    std::string text;
    int answer, ignoring;
  };
  // The lengths sit around the limit of 47: 2 + 45 is still read when long lines are ignored, 2 +
  // 46 is not. In the CR LF form the carriage return must not count, or the line of 47 would be
  // refused.
  const Long longs[] = {{"07" + std::string(50, 'x') + "\n", 1, 0},
                        {"07" + std::string(45, 'x') + "\n", 1, 1},  // 47
                        {"07" + std::string(46, 'x') + "\n", 1, 0},  // 48
                        {"07" + std::string(45, 'x'), 1, 1}};        // 47, no line end
  for (const auto& c : longs) {
    fixture(path("VRELATG.TMP"), c.text.c_str(), crlf);
    n = -1;
    EXPECT_EQ(drv::le_indice_relatorio("VRELATG.TMP", 2, &n), c.answer) << c.text.size();
    // Reset so that the 7 from the call before cannot pass for this one's result.
    n = -1;
    EXPECT_EQ(drv::le_indice_relatorio("VRELATG.TMP", 2, &n, true), c.ignoring) << c.text.size();
    EXPECT_EQ(n, c.ignoring ? 7 : -1);
  }
}

TEST_P(FileCase, LineReaders) {
  const bool crlf = GetParam();
  fixture(path("L.TXT"), "first\nsecond line\nend", crlf);
  const std::string raw = read_file(path("L.TXT"));
  fs::File f(fs::open(path("L.TXT"), "rt"));
  ASSERT_TRUE(f);
  char buf[8];
  int count = -1;
  EXPECT_EQ(drv::le_linha_do_arquivo(f.get(), 0, buf, sizeof buf, &count, true), 0);
  EXPECT_STREQ(buf, "first\n");
  EXPECT_EQ(count, 6);
  // The offset is looked up in the raw bytes, since it differs by one between the two line
  // endings.
  const long second = static_cast<long>(raw.find("second"));
  // The last argument demands a whole line: "second line" does not fit 8 bytes, so true answers 2
  // and false gives the first seven characters.
  EXPECT_EQ(drv::le_linha_do_arquivo(f.get(), second, buf, sizeof buf, &count, true), 2);
  EXPECT_EQ(drv::le_linha_do_arquivo(f.get(), second, buf, sizeof buf, &count, false), 0);
  EXPECT_STREQ(buf, "second ");
  const long last = static_cast<long>(raw.find("end"));
  EXPECT_EQ(drv::le_linha_do_arquivo(f.get(), last, buf, sizeof buf, &count, true), 0);
  EXPECT_STREQ(buf, "end");
  EXPECT_EQ(drv::le_linha_do_arquivo(f.get(), static_cast<long>(raw.size()), buf, sizeof buf,
                                     &count, true),
            3);
  EXPECT_EQ(drv::le_linha_do_arquivo(f.get(), -1, buf, sizeof buf, &count, true), 1);
  EXPECT_EQ(drv::le_linha_do_arquivo(nullptr, 0, buf, sizeof buf, &count, true), 1);

  // The reader above is given its offset, while le_linha_texto goes on from the stream's current
  // place, so the stream must be put back at the start. It also drops the line feed, which the
  // other one keeps.
  std::rewind(f.get());
  char line[16];
  EXPECT_EQ(drv::le_linha_texto(f.get(), line, sizeof line), 0);
  EXPECT_STREQ(line, "first");
  EXPECT_EQ(drv::le_linha_texto(f.get(), line, sizeof line), 0);
  EXPECT_STREQ(line, "second line");
  EXPECT_EQ(drv::le_linha_texto(f.get(), line, sizeof line), 0);
  EXPECT_STREQ(line, "end");
  EXPECT_EQ(drv::le_linha_texto(f.get(), line, sizeof line), 1);
  std::rewind(f.get());
  char small[4];
  // A line that is too long answers 2 but still leaves what fits: three characters and the NUL.
  EXPECT_EQ(drv::le_linha_texto(f.get(), small, sizeof small), 2);
  EXPECT_STREQ(small, "fir");

  // 0x1A is the old DOS end-of-text mark: reading stops there with answer 2 and keeps "ab". The
  // literal is split because c and d are hex digits and would join the escape.
  fixture(path("Z.TXT"),
          std::string("ab\x1A"
                      "cd\n"),
          crlf);
  fs::File z(fs::open(path("Z.TXT"), "rt"));
  EXPECT_EQ(drv::le_linha_texto(z.get(), line, sizeof line), 2);
  EXPECT_STREQ(line, "ab");
}

// Bool() runs each FileCase test twice, with false and with true, and the lambda names the runs Lf
// and CrLf.
INSTANTIATE_TEST_SUITE_P(LfAndCrLf, FileCase, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CrLf" : "Lf"; });

}  // namespace
