// key=value files on disk: reading, writing, standard output and file
// families, in a fresh working folder per case.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "keyvalue_test_util.hpp"
#include "vorn/testing/support.hpp"

using kvtest::Dict;
using kvtest::make;
using kvtest::Pairs;
using kvtest::pairs;
using kvtest::value_or;
using vorn::testing::read_file;
using vorn::testing::write_file;

namespace kvfiles {

// The suite's parameter: a named namespace, as the suite's class has linkage.
struct ReadCase {
  // Also used as the test name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string content;
  uint32_t options;
  // The return value of the read: lines stored, not distinct keys. A file that sets the same key
  // twice counts 2 and leaves one pair.
  int count;
  Pairs expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

}  // namespace kvfiles
using kvfiles::ReadCase;

namespace {

// unix2dos is the reference for Windows text files.
void to_dos(const std::string& from, const std::string& to) {
  // The -n form writes the result to a second file and leaves the source as it was.
  const std::string cmd = "unix2dos -q -n '" + from + "' '" + to + "'";
  // A fatal assertion leaves only this helper. The calling test is marked as failed but carries on
  // with its next statement.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Builds a "key=fill" line of exactly total characters without a line end. The key and '=' take
// two, so a total of 511 gives a value of 509. The total must be at least 2, or the unsigned
// subtraction wraps.
std::string line_of(char key, char fill, std::size_t total) {
  // Braces make a string of these two characters; parentheses would mean a repeat count and a
  // character.
  std::string s{key, '='};
  s.append(total - 2, fill);
  return s;
}

// Lines are read in pieces of at most 511 characters, and the long cases sit around that limit. In
// line_of_512 the twelfth-hour character '=' falls into the next piece, which is then an empty key
// with an empty value, so the count is 3. A carriage return inside a line stays in the value; only
// those at its ends are trimmed.
std::vector<ReadCase> read_cases() {
  return {
      {"comment_and_override", "A=1\n#A=2\na = 3 \n", 1, 2, {{"A", "3"}}},
      {"no_separator_empty_key_and_value",
       "sem igual\n=x\nK=\nK2=a=b\n",
       1,
       3,
       {{"", "x"}, {"K", ""}, {"K2", "a=b"}}},
      {"crlf_lines", "A=1\r\nB = 2\r\n\r\n", 1, 2, {{"A", "1"}, {"B", "2"}}},
      {"last_line_without_end_and_lone_cr", "A=1\rB=2", 1, 1, {{"A", "1\rB=2"}}},
      {"no_final_line_end", "A=1\nB=2", 1, 2, {{"A", "1"}, {"B", "2"}}},
      {"case_sensitive_keeps_both", "a=1\nA=2\n", 0, 2, {{"A", "2"}, {"a", "1"}}},
      {"empty_file", "", 1, 0, {}},
      // 600 characters: the first 511 and the remaining 89 are two lines
      {"line_of_600",
       line_of('A', 'a', 511) + line_of('B', 'b', 89) + "\n",
       1,
       2,
       {{"A", std::string(509, 'a')}, {"B", std::string(87, 'b')}}},
      // exactly 511 before the line end: the line end is read alone
      {"line_of_511",
       line_of('A', 'a', 511) + "\nB=1\n",
       1,
       2,
       {{"A", std::string(509, 'a')}, {"B", "1"}}},
      {"line_of_512",
       line_of('A', 'a', 511) + "=\nB=1\n",
       1,
       3,
       {{"", ""}, {"A", std::string(509, 'a')}, {"B", "1"}}},
  };
}

}  // namespace

// The folder fixture already brings the GoogleTest base class, so only the parameter interface is
// added. TestWithParam would bring that base in a second time.
class KeyvalueRead : public vorn::testing::TempWorkDir,
                     public ::testing::WithParamInterface<ReadCase> {};

TEST_P(KeyvalueRead, ReadsTheFile) {
  const ReadCase& c = GetParam();
  ASSERT_TRUE(write_file("IN.CFG", c.content));
  Dict d = make(c.options);
  EXPECT_EQ(KEYVALUE_le_de_arquivo(d.get(), "IN.CFG"), c.count);
  EXPECT_EQ(pairs(d.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyvalueRead, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

using KeyvalueFiles = vorn::testing::TempWorkDir;

TEST_F(KeyvalueFiles, MissingFileCountsZeroAndChangesNothing) {
  Dict d = make(1);
  KEYVALUE_guarda(d.get(), "K", "V");
  // A missing file and an empty one both give 0, so the count alone does not tell them apart.
  EXPECT_EQ(KEYVALUE_le_de_arquivo(d.get(), "NAO_EXISTE.CFG"), 0);
  EXPECT_EQ(pairs(d.get()), (Pairs{{"K", "V"}}));
}

TEST_F(KeyvalueFiles, LaterFileOverridesAndKeepsTheFirstSpelling) {
  ASSERT_TRUE(write_file("A.CFG", "Porta=1\nNome=loja\n"));
  ASSERT_TRUE(write_file("B.CFG", "PORTA=2\n"));
  Dict d = make(1);
  EXPECT_EQ(KEYVALUE_le_de_arquivo(d.get(), "A.CFG"), 2);
  // Reading adds to what is already there. The overriding line counts as 1 although the number of
  // pairs does not grow, and the key keeps the spelling of the first file.
  EXPECT_EQ(KEYVALUE_le_de_arquivo(d.get(), "B.CFG"), 1);
  EXPECT_EQ(pairs(d.get()), (Pairs{{"Nome", "loja"}, {"Porta", "2"}}));
}

// The written file is CR LF text, byte for byte what unix2dos makes of the
// same LF lines, in key order.
TEST_F(KeyvalueFiles, WrittenFileIsCrLfInKeyOrder) {
  // The stores are out of order on purpose. Folded, CAIXA is a prefix of CAIXA_2 and so comes
  // first, whatever the case of the stored keys.
  Dict d = make(1);
  KEYVALUE_guarda(d.get(), "ZONA", "sul");
  KEYVALUE_guarda(d.get(), "caixa_2", "");
  KEYVALUE_guarda(d.get(), "CAIXA", "a=b");
  KEYVALUE_guarda(d.get(), "Acento", "\xe7\xe3o");
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(d.get(), "OUT.CFG"), 4);
  const std::string lf = "Acento=\xe7\xe3o\nCAIXA=a=b\ncaixa_2=\nZONA=sul\n";
  ASSERT_TRUE(write_file("LF.TXT", lf));
  to_dos("LF.TXT", "DOS.TXT");
  // The result is compared both with the converter's output and with a literal, so a wrong
  // expectation in either one would show.
  EXPECT_EQ(read_file("OUT.CFG"), read_file("DOS.TXT"));
  EXPECT_EQ(read_file("OUT.CFG"), "Acento=\xe7\xe3o\r\nCAIXA=a=b\r\ncaixa_2=\r\nZONA=sul\r\n");
}

// More than one block of lines, and a value longer than a block.
TEST_F(KeyvalueFiles, LargeDictionaryIsWrittenWhole) {
  Dict d = make(1);
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    char k[16];
    // Zero padding makes key order equal numeric order, so the expected text can be built in the
    // same loop as the stores.
    std::snprintf(k, sizeof k, "K%04d", i);
    const std::string v = i == 700 ? std::string(9000, 'v') : std::to_string(i * 7);
    ASSERT_NE(KEYVALUE_guarda(d.get(), k, v.c_str()), nullptr);
    expected += std::string(k) + "=" + v + "\r\n";
  }
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(d.get(), "GRANDE.CFG"), 1500);
  EXPECT_EQ(read_file("GRANDE.CFG"), expected);
}

// The pairs read back are listed apart from those stored because the file is in key order and
// reading trims the values. The stored keys must be distinct under the case's options, since the
// size of the list is also the expected count.
struct RoundTripCase {
  uint32_t options;
  Pairs stored;
  Pairs read_back;
  friend void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << "options " << c.options << ", " << c.stored.size() << " pairs";
  }
};

class KeyvalueRoundTrip : public vorn::testing::TempWorkDir,
                          public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(KeyvalueRoundTrip, WrittenFileReadsBackTheSamePairs) {
  const RoundTripCase& c = GetParam();
  Dict out = make(c.options);
  for (const auto& [k, v] : c.stored)
    ASSERT_NE(KEYVALUE_guarda(out.get(), k.c_str(), v.c_str()), nullptr);
  ASSERT_EQ(KEYVALUE_salva_em_arquivo(out.get(), "RT.CFG"), static_cast<int>(c.stored.size()));
  Dict in = make(c.options);
  EXPECT_EQ(KEYVALUE_le_de_arquivo(in.get(), "RT.CFG"), static_cast<int>(c.stored.size()));
  EXPECT_EQ(pairs(in.get()), c.read_back);
}

// A value of a single tab comes back empty, and an empty key survives as a line starting with '='.
// With options 0, "a" and "A" remain two pairs through the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyvalueRoundTrip,
    ::testing::Values(
        RoundTripCase{
            1, {{"b", "2"}, {"A", "1"}, {"C_D", "x=y"}}, {{"A", "1"}, {"b", "2"}, {"C_D", "x=y"}}},
        // values that begin or end with blanks come back trimmed
        RoundTripCase{1, {{"K", "  meio  "}, {"V", "\t"}}, {{"K", "meio"}, {"V", ""}}},
        RoundTripCase{0,
                      {{"a", "1"}, {"A", "2"}, {"\xe9", "\xe7"}},
                      {{"A", "2"}, {"a", "1"}, {"\xe9", "\xe7"}}},
        RoundTripCase{
            1 | 2, {{"SENHA", "segredo"}, {"", "vazia"}}, {{"", "vazia"}, {"SENHA", "segredo"}}}));

TEST_F(KeyvalueFiles, WriteFailureGivesZero) {
  Dict d = make(1);
  // A full disk fails when the buffered lines are flushed at close.
  KEYVALUE_guarda(d.get(), "K", "V");
  // On Linux each write to this device fails for lack of space. One short line fits in the output
  // buffer, so success can be reported only after the close has been checked.
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(d.get(), "/dev/full"), 0);
  // These lines come to about 35 KB, so a failure can also surface while lines are still being
  // written, not just at the close.
  for (int i = 0; i < 2000; ++i)
    KEYVALUE_guarda(d.get(), ("K" + std::to_string(i)).c_str(), "0123456789");
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(d.get(), "/dev/full"), 0);
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(d.get(), "SEM_PASTA/OUT.CFG"), 0);
  // An empty dictionary writes an empty file.
  Dict empty = make(1);
  // Here 0 is the number of pairs written, not a failure. The existence check that follows tells
  // the two apart.
  EXPECT_EQ(KEYVALUE_salva_em_arquivo(empty.get(), "VAZIO.CFG"), 0);
  EXPECT_TRUE(vorn::testing::file_exists(path("VAZIO.CFG")));
  EXPECT_EQ(read_file("VAZIO.CFG"), "");
}

TEST_F(KeyvalueFiles, DumpWritesLfLinesToStandardOutput) {
  Dict d = make(1);
  KEYVALUE_guarda(d.get(), "b", "2");
  KEYVALUE_guarda(d.get(), "A", "1");
  // Standard output is buffered. The flush here keeps earlier text out of the capture, and the one
  // after the dump brings its lines into it.
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  const int n = KEYVALUE_dump(d.get());
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(n, 2);
  // The dump uses the same key order as a saved file but ends its lines with LF alone.
  EXPECT_EQ(out, "A=1\nb=2\n");
}

// A family whose every file sets the keys S<n> for n from its place in the
// read order on: S<n> ends up naming the n-th file read.
class KeyvalueFamily : public vorn::testing::TempWorkDir {
 protected:
  // The read order for the numbers 1, 2 and 3: the 0000 file, the first number alone, then with
  // the third, then with the second, and the same four again with the infix. Later files override
  // earlier ones, so the second number beats the third.
  static constexpr const char* kOrder[] = {"P0000.CFG",   "P0100.CFG",   "P0103.CFG",
                                           "P0102.CFG",   "P0000_X.CFG", "P0100_X.CFG",
                                           "P0103_X.CFG", "P0102_X.CFG"};

  void write_family(const std::string& folder, bool dos) {
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (int place = 0; place < 8; ++place) {
      std::string text = "# " + std::string(kOrder[place]) + "\n";
      // The file at place p sets 8 - p keys: the first sets S1 to S8 and the last only S8. With
      // all eight read, S<n> is last written by the n-th file, so one lookup per key reveals the
      // whole order.
      for (int n = place + 1; n <= 8; ++n) {
        // every other file spells the keys in lower case
        text += (place % 2 ? "s" : "S") + std::to_string(n) + " = " + kOrder[place] + "\n";
      }
      const std::string name = folder + "/" + kOrder[place];
      if (dos) {
        // The LF text goes to a side file, is converted, and is then removed, leaving only family
        // names in the folder.
        ASSERT_TRUE(write_file(name + ".lf", text));
        to_dos(name + ".lf", name);
        ASSERT_EQ(::unlink((name + ".lf").c_str()), 0);
        // Confirms that the conversion took effect; otherwise the "dos" folder would just repeat
        // the LF case.
        ASSERT_NE(read_file(name).find("\r\n"), std::string::npos);
      } else {
        ASSERT_TRUE(write_file(name, text));
      }
    }
  }

  void SetUp() override {
    // The base set-up runs first because both families are created by relative name inside its
    // working folder.
    TempWorkDir::SetUp();
    write_family("lf", false);
    write_family("dos", true);
  }
};

struct FamilyCase {
  const char* name;
  int b, c;
  const char* infix;
  uint32_t flags;
  std::vector<const char*> s;  // S1..S8, null when absent
  // The sum of stored lines over the files read, overrides included: a file at place p adds 8 - p.
  int count;
  friend void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }
};

class KeyvalueFamilyOrder : public KeyvalueFamily,
                            public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(KeyvalueFamilyOrder, ReadsFromTheGeneralToTheSpecific) {
  const FamilyCase& c = GetParam();
  for (const char* folder : {"lf", "dos"}) {
    // The family is looked up relative to the current folder, so the test steps into each variant
    // and back out before the next.
    ASSERT_EQ(::chdir(folder), 0);
    Dict d = make(1);
    EXPECT_EQ(KEYVALUE_le_arquivos_3cfg(d.get(), "P", ".CFG", 1, c.b, c.c, c.infix, c.flags),
              c.count)
        << folder;
    for (int n = 1; n <= 8; ++n) {
      const std::string key = "S" + std::to_string(n);
      EXPECT_EQ(value_or(d.get(), key.c_str()), c.s[n - 1] ? c.s[n - 1] : "<absent>")
          << folder << " " << key;
    }
    // The first 1 is the option word and the later 1 is the first file number. Creating and
    // reading in one call must give the same pairs as the two separate steps.
    Dict made(KEYVALUE_cria_lendo_3cfg(1, "P", ".CFG", 1, c.b, c.c, c.infix, c.flags));
    ASSERT_TRUE(made);
    EXPECT_EQ(pairs(made.get()), pairs(d.get()));
    ASSERT_EQ(::chdir(".."), 0);
  }
}

// All eight files give 8 + 7 + ... + 1 = 36. Flag bit 0 drops both 0000 files, 36 - 8 - 4 = 24, so
// S1 is absent and S5 falls back to P0102.CFG. A negative second or third number skips its files,
// and a null or empty infix skips the second half of the order.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyvalueFamilyOrder,
    ::testing::Values(FamilyCase{"all_eight",
                                 2,
                                 3,
                                 "_X",
                                 0,
                                 {"P0000.CFG", "P0100.CFG", "P0103.CFG", "P0102.CFG", "P0000_X.CFG",
                                  "P0100_X.CFG", "P0103_X.CFG", "P0102_X.CFG"},
                                 36},
                      FamilyCase{"flag_drops_0000",
                                 2,
                                 3,
                                 "_X",
                                 1,
                                 {nullptr, "P0100.CFG", "P0103.CFG", "P0102.CFG", "P0102.CFG",
                                  "P0100_X.CFG", "P0103_X.CFG", "P0102_X.CFG"},
                                 24},
                      FamilyCase{"b_and_c_negative",
                                 -1,
                                 -1,
                                 "_X",
                                 0,
                                 {"P0000.CFG", "P0100.CFG", "P0100.CFG", "P0100.CFG", "P0000_X.CFG",
                                  "P0100_X.CFG", "P0100_X.CFG", "P0100_X.CFG"},
                                 8 + 7 + 4 + 3},
                      FamilyCase{"no_infix",
                                 2,
                                 3,
                                 nullptr,
                                 0,
                                 {"P0000.CFG", "P0100.CFG", "P0103.CFG", "P0102.CFG", "P0102.CFG",
                                  "P0102.CFG", "P0102.CFG", "P0102.CFG"},
                                 8 + 7 + 6 + 5},
                      FamilyCase{"empty_infix",
                                 2,
                                 -1,
                                 "",
                                 0,
                                 {"P0000.CFG", "P0100.CFG", "P0100.CFG", "P0102.CFG", "P0102.CFG",
                                  "P0102.CFG", "P0102.CFG", "P0102.CFG"},
                                 8 + 7 + 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyvalueFamily, CrLfAndLfFamiliesGiveIdenticalDictionaries) {
  // Declared ahead of the folder changes, so that each is filled in its own folder and both are
  // still alive for the comparison.
  Dict lf, dos;
  ASSERT_EQ(::chdir("lf"), 0);
  lf.reset(KEYVALUE_cria_lendo_3cfg(1, "P", ".CFG", 1, 2, 3, "_X", 0));
  ASSERT_EQ(::chdir("../dos"), 0);
  dos.reset(KEYVALUE_cria_lendo_3cfg(1, "P", ".CFG", 1, 2, 3, "_X", 0));
  ASSERT_EQ(::chdir(".."), 0);
  // Files alternate between "S" and "s", so eight keys also means that folding merged the two
  // spellings.
  ASSERT_EQ(KEYVALUE_tam(lf.get()), 8);
  EXPECT_EQ(pairs(lf.get()), pairs(dos.get()));
  for (const auto& [k, v] : pairs(dos.get())) EXPECT_EQ(v.find('\r'), std::string::npos) << k;
}

TEST_F(KeyvalueFamily, ShorterFormsUseNoInfixAndNoFlags) {
  ASSERT_EQ(::chdir("dos"), 0);
  // This form takes an infix but no flags and must equal the full form with flags 0. The shortest
  // form has no infix either and reads the first four files, 8 + 7 + 6 + 5 = 26 lines.
  Dict two(KEYVALUE_cria_lendo_2cfg(1, "P", ".CFG", 1, 2, 3, "_X"));
  Dict full(KEYVALUE_cria_lendo_3cfg(1, "P", ".CFG", 1, 2, 3, "_X", 0));
  EXPECT_EQ(pairs(two.get()), pairs(full.get()));
  Dict one(KEYVALUE_cria_lendo_cfg(1, "P", ".CFG", 1, 2, 3));
  Dict plain = make(1);
  EXPECT_EQ(KEYVALUE_le_arquivos_cfg(plain.get(), "P", ".CFG", 1, 2, 3), 26);
  EXPECT_EQ(pairs(one.get()), pairs(plain.get()));
  EXPECT_EQ(value_or(one.get(), "S8"), "P0102.CFG");
  Dict via2 = make(1);
  EXPECT_EQ(KEYVALUE_le_arquivos_2cfg(via2.get(), "P", ".CFG", 1, 2, 3, "_X"), 36);
  ASSERT_EQ(::chdir(".."), 0);
}

TEST_F(KeyvalueFiles, MissingFamilyGivesAnEmptyDictionary) {
  Dict d(KEYVALUE_cria_lendo_3cfg(1, "NADA", ".CFG", 1, 2, 3, "_X", 0));
  // Finding no files is not an error: the dictionary exists, is empty and still accepts options.
  ASSERT_TRUE(d);
  EXPECT_EQ(KEYVALUE_tam(d.get()), 0);
  EXPECT_EQ(KEYVALUE_muda_opcoes(d.get(), 1), 1u);
}

struct NameCase {
  const char* name;
  std::string prefix, suffix, infix;
  int a;
  std::string file;  // the file that exists
  bool read;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class KeyvalueFamilyName : public vorn::testing::TempWorkDir,
                           public ::testing::WithParamInterface<NameCase> {};

// Names are bounded: one that does not fit is a missing file, even when a
// file with the cut name exists.
TEST_P(KeyvalueFamilyName, FormsTheName) {
  const NameCase& c = GetParam();
  ASSERT_TRUE(write_file(c.file, "ACHOU=1\n")) << c.file.size();
  Dict d = make(1);
  // Negative second and third numbers and flag bit 0 leave just the first number's files, so the
  // count is 1 when the expected name is formed and 0 otherwise.
  const int n = KEYVALUE_le_arquivos_3cfg(d.get(), c.prefix.c_str(), c.suffix.c_str(), c.a, -1, -1,
                                          c.infix.empty() ? nullptr : c.infix.c_str(), 1);
  EXPECT_EQ(n, c.read ? 1 : 0);
  EXPECT_EQ(value_or(d.get(), "ACHOU"), c.read ? "1" : "<absent>");
}

// A name may have 255 characters: 247 + 4 digits + 4 for ".CFG" just fits, and 248 does not. Infix
// and suffix are each cut to 20 characters, the infix to '_' and the letters A to S. Numbers have
// at least two digits and are not cut, so 123 gives "12300".
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyvalueFamilyName,
    ::testing::Values(NameCase{"longest_that_fits", std::string(247, 'P'), ".CFG", "", 1,
                               std::string(247, 'P') + "0100.CFG", true},
                      NameCase{"one_too_long", std::string(248, 'P'), ".CFG", "", 1,
                               std::string(248, 'P') + "0100.CF", false},
                      NameCase{"prefix_of_300", std::string(300, 'P'), ".CFG", "", 1,
                               std::string(255, 'P'), false},
                      NameCase{"numbers_above_99", "P", ".CFG", "", 123, "P12300.CFG", true},
                      NameCase{"infix_and_suffix_cut_at_20", "P", ".CONFIGURACAO_DA_LOJA_X",
                               "_ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1,
                               "P0100_ABCDEFGHIJKLMNOPQRS.CONFIGURACAO_DA_LOJ", true},
                      NameCase{"empty_prefix", "", ".CFG", "", 1, "0100.CFG", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyvalueFiles, NullPrefixAndSuffixReadAsEmpty) {
  // With prefix, suffix and infix all null the name is only the digits: 1 gives "01", followed by
  // "00".
  ASSERT_TRUE(write_file("0100", "K=1\n"));
  Dict d = make(1);
  EXPECT_EQ(KEYVALUE_le_arquivos_3cfg(d.get(), nullptr, nullptr, 1, -1, -1, nullptr, 1), 1);
  EXPECT_EQ(value_or(d.get(), "K"), "1");
}
