// Base64 content to a file against coreutils base64, and documents from
// outside that try to reach files or the network.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "vorn/testing/support.hpp"
#include "xmlwrap_support.hpp"

using namespace xmlwrap_test;
using vorn::testing::command_output;
using vorn::testing::file_exists;
using vorn::testing::read_file;
using vorn::testing::run_command;
using vorn::testing::write_file;

namespace {

// Checks two promises of the wrapper under test: base64 text in a child element reaches a file as
// the bytes coreutils gives, and hostile documents neither read files, reach the network nor grow
// without bound. The base64 tests go through decode(), which builds a small document around the
// text and writes out.bin in the fixture's work directory, where the test reads it back. The
// safety tests accept either a refused load or a load whose reads and saves leak nothing.
class XmlwrapBase64 : public vorn::testing::TempWorkDir {};

// The text of <d> decoded into out.bin; coreutils decodes the same text.
int decode(const std::string& text) {
  // The text goes into the document unescaped, so callers must keep '<' and '&' out of it.
  Handle h("<a><d>" + text + "</d></a>");
  return XMLWRAP_extrai_base64_para_arquivo(&h, -1, "d", "out.bin");
}

TEST_F(XmlwrapBase64, Rfc4648Vectors) {
  // Each row is the plain text, then its encoding. "foob" is one full group, Zm9v for "foo", plus
  // one byte in Yg==, so the rows cover zero, one and two padding characters.
  const char* vectors[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    SCOPED_TRACE(v[1]);
    ASSERT_EQ(decode(v[1]), 0);
    EXPECT_EQ(read_file(path("out.bin")), v[0]);
    ASSERT_TRUE(write_file(path("in.txt"), v[1]));
    EXPECT_EQ(command_output("base64 -d in.txt"), v[0]);
  }
  // Unpadded groups and a group too short to give a byte.
  ASSERT_EQ(decode("Zm9vYg"), 0);
  // Two characters left over carry 12 bits, enough for the one byte "b"; in the next case a single
  // leftover "Y" carries 6 bits and is dropped without an error.
  EXPECT_EQ(read_file(path("out.bin")), "foob");
  ASSERT_EQ(decode("Zm9vY"), 0);
  EXPECT_EQ(read_file(path("out.bin")), "foo");
  // A child without text leaves an empty file; a missing child is 7.
  ASSERT_TRUE(write_file(path("out.bin"), "old"));
  // The old content must go even though there are no bytes to write.
  ASSERT_EQ(decode(""), 0);
  EXPECT_TRUE(file_exists(path("out.bin")));
  EXPECT_EQ(read_file(path("out.bin")), "");
  Handle h("<a/>");
  EXPECT_EQ(XMLWRAP_extrai_base64_para_arquivo(&h, -1, "d", "x.bin"), 7);
}

TEST_F(XmlwrapBase64, LargeBlobWithLineBreaksAndJunk) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(20241231);
  std::string blob(65536, '\0');
  for (char& c : blob) c = static_cast<char>(rng() & 0xFF);
  ASSERT_TRUE(write_file(path("blob.bin"), blob));
  std::string b64 = command_output("base64 blob.bin");  // lines of 76
  // 65536 bytes make 21846 groups, or 87384 characters before line breaks; a smaller result means
  // the command itself failed.
  ASSERT_GT(b64.size(), 80000u);
  ASSERT_TRUE(write_file(path("b64.txt"), b64));
  EXPECT_EQ(command_output("base64 -d b64.txt"), blob);
  // Junk inside: characters outside the alphabet are skipped; '=' ends it.
  std::string junk;
  for (size_t i = 0; i < b64.size(); ++i) {
    junk += b64[i];
    // Several of these are the ASCII neighbours of the alphabet's ranges (':' after '9', '@'
    // before 'A', '[' after 'Z', '`' before 'a'), which catches range checks that are off by one.
    // None of them is special in XML text.
    if (i % 97 == 5) junk += " :@[]^_`\t!";
  }
  const size_t pad = junk.find('=');
  junk.insert(pad == std::string::npos ? junk.size() : pad, "");
  // QUFB would decode to "AAA", so a decoder that went on after '=' would leave extra bytes behind
  // the blob.
  ASSERT_EQ(decode(junk + "====QUFB"), 0);
  EXPECT_EQ(read_file(path("out.bin")), blob);
}

// A write that fails deletes the file: a child process whose file size
// limit is below the output (SIGXFSZ ignored, so the write reports EFBIG).
TEST_F(XmlwrapBase64, WriteFailureDeletesTheFile) {
  std::string blob(20000, 'x');
  ASSERT_TRUE(write_file(path("blob.bin"), blob));
  const std::string b64 = command_output("base64 -w0 blob.bin");
  const std::string out = path("limited.bin");
  // The signal disposition and the size limit hold for a whole process, so they are set in a
  // separate one and cannot disturb the other tests.
  vorn::testing::in_fresh_process([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 4096 bytes, well under the 20000 the decoder has to write.
    struct rlimit lim = {4096, 4096};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    Handle h("<a><d>" + b64 + "</d></a>");
    EXPECT_EQ(XMLWRAP_extrai_base64_para_arquivo(&h, -1, "d", out.c_str()), 41);
    EXPECT_FALSE(file_exists(out));
    // The exit code carries the outcome of the child's own checks.
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  });
  EXPECT_FALSE(file_exists(out));
}

class XmlwrapSafety : public vorn::testing::TempWorkDir {};

TEST_F(XmlwrapSafety, ExternalEntitiesNeverYieldTheFile) {
  ASSERT_TRUE(write_file(path("secret.txt"), "SEGREDO"));
  // The same file is named in three ways: relative to the work directory, by absolute path and as
  // a file URL.
  for (const std::string& sys :
       {std::string("secret.txt"), path("secret.txt"), "file://" + path("secret.txt")}) {
    SCOPED_TRACE(sys);
    const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"" + sys +
                            "\">\n<!ENTITY y \"in\">\n]>\n<r a=\"v\"><t>A&x;B&y;</t></r>";
    ASSERT_TRUE(write_file(path("e.xml"), doc));
    for (int from_file = 0; from_file < 2; ++from_file) {
      Handle h;
      const int r = from_file ? XMLWRAP_carrega_arquivo(&h, "e.xml")
                              : XMLWRAP_carrega_string(&h, doc.c_str());
      if (r != 0) continue;  // refusing the document is as safe
      ASSERT_EQ(XMLWRAP_posiciona_em_tag(&h, 0, -1, "t"), 0);
      // &x; gives nothing and the internal &y; gives "in", so A&x;B&y; reads as "ABin": blocking
      // outside entities must not block those declared inline.
      EXPECT_EQ(text_of(&h, 0), "ABin");
      EXPECT_EQ(text_of(&h, 0, true), "ABin");
      char buf[64];
      ASSERT_EQ(XMLWRAP_extrai_UTF8_texto_de_tag(&h, -1, "t", buf, sizeof buf, 0), 0);
      EXPECT_STREQ(buf, "ABin");
      DYNSTR* d = nullptr;
      ASSERT_EQ(XMLWRAP_extrai_DYNSTR_conteudo(&h, 0, &d, nullptr), 0);
      EXPECT_EQ(dyn_text(d).find("SEGREDO"), std::string::npos);
      // The saved text may still name secret.txt in its DOCTYPE; the search is for the content,
      // which differs in case.
      EXPECT_EQ(saved(&h).find("SEGREDO"), std::string::npos);
      ASSERT_EQ(XMLWRAP_grava_opc_no_em_DYNSTR(&h, 0, &d, 1), 0);
      EXPECT_EQ(dyn_text(d).find("SEGREDO"), std::string::npos);
      CNVTAB t[1] = {};
      t[0].nome = "t";
      t[0].instr.op = 1;
      t[0].instr.size = 30;
      char rec[32] = {};
      // The names after the sizes are the path to the table's parent element, ended by a null
      // pointer.
      ASSERT_EQ(_XMLWRAP_le_tabela(&h, t, 1, 0, rec, sizeof rec, "r", nullptr), 0);
      EXPECT_STREQ(rec, "ABin");
    }
  }
}

TEST_F(XmlwrapSafety, EntityExpansionIsBounded) {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY a \"aaaaaaaaaa\">\n";
  const char* names = "abcdefghij";
  // Entity a is ten characters and each later one refers ten times to the one before, so j would
  // expand to 10^10 characters.
  for (int i = 1; i < 10; ++i) {
    doc += std::string("<!ENTITY ") + names[i] + " \"";
    for (int k = 0; k < 10; ++k) doc += std::string("&") + names[i - 1] + ";";
    doc += "\">\n";
  }
  doc += "]>\n<r><t>&j;</t></r>";
  const auto start = std::chrono::steady_clock::now();
  Handle h;
  const int r = XMLWRAP_carrega_string(&h, doc.c_str());
  if (r == 0) {
    char buf[64];
    // The result is ignored: the read only has to come back without overrunning the small buffer
    // or the time limit checked at the end.
    XMLWRAP_extrai_texto_de_tag(&h, -1, "t", buf, sizeof buf, 0);
    DYNSTR* d = nullptr;
    if (XMLWRAP_extrai_DYNSTR_de_tag(&h, -1, "t", &d, nullptr) == 0) {
      EXPECT_LT(DYNSTR_tam(d), 100u * 1024 * 1024);
      DYNSTR_destroi(d);
    }
  } else {
    // Refusing the document while loading is the other accepted outcome, and it must come as the
    // load error 3.
    EXPECT_EQ(r, 3);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A DOCTYPE naming an http DTD loads without any network attempt.
TEST_F(XmlwrapSafety, NoNetworkForAnHttpDtd) {
  ASSERT_TRUE(write_file(path("dtd.xml"),
                         "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM "
                         "\"http://dtd.example.invalid:8080/r.dtd\">\n<r><t>1</t></r>"));
  const std::string prog = vorn::testing::build_dir() + "/tests/xmlwrap_load";
  const auto start = std::chrono::steady_clock::now();
  // strace follows child processes and records only connect calls. Leak detection is off because
  // LeakSanitizer does not work under ptrace.
  const auto res =
      run_command("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=connect -o trace.txt " +
                  prog + " dtd.xml");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(res.status, 0) << res.out;
  EXPECT_EQ(res.out, "0 1\n");
  const std::string trace = read_file(path("trace.txt"));
  // AF_INET is also the start of AF_INET6, so one search covers both; local sockets are not
  // counted.
  EXPECT_EQ(trace.find("AF_INET"), std::string::npos) << trace;
}

}  // namespace
