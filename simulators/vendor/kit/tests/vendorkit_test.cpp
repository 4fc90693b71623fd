// The vendor stand-in kit through a small stand-in loaded as a driver loads
// a maker's library: answers from the folder, outputs to the table's
// widths, the journal line, secrets, files, delays, counters, and the
// folder resolved at every call.
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <string>

#include "vorn/plat/dl.hpp"
#include "vorn/sim/answer.hpp"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::sim::VendorkitFolder;
namespace dl = vorn::plat::dl;

using Texto = int32_t (*)(char*);
using Soma = int32_t (*)(int32_t, int32_t, int32_t*);
using Senha = int32_t (*)(const char*, const char*);
using Nada = int32_t (*)();
using Bloco = int32_t (*)(uint8_t*);
using Imprime = int32_t (*)(const char*);

class Kit : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    // The working folder and the cleared variable must come before the open, because loading the
    // library writes its load event to the folder found at that moment.
    TempWorkDir::SetUp();
    unsetenv("VORN_VENDORKIT_DIR");
    handle_ = dl::open("libkitvendor.so");
    ASSERT_NE(handle_, nullptr);
    texto_ = reinterpret_cast<Texto>(dl::symbol(handle_, "KV_Texto"));
    soma_ = reinterpret_cast<Soma>(dl::symbol(handle_, "KV_Soma"));
    senha_ = reinterpret_cast<Senha>(dl::symbol(handle_, "KV_Senha"));
    nada_ = reinterpret_cast<Nada>(dl::symbol(handle_, "KV_Nada"));
    bloco_ = reinterpret_cast<Bloco>(dl::symbol(handle_, "KV_Bloco"));
    imprime_ = reinterpret_cast<Imprime>(dl::symbol(handle_, "KV_Imprime"));
  }
  void TearDown() override {
    // Closing writes the unload event, so it comes before the variable is cleared and the working
    // folder is torn down. The handle is null when a test closed it itself or the open failed.
    if (handle_) dl::close(handle_);
    unsetenv("VORN_VENDORKIT_DIR");
    TempWorkDir::TearDown();
  }
  dl::Handle handle_ = nullptr;
  Texto texto_ = nullptr;
  Soma soma_ = nullptr;
  Senha senha_ = nullptr;
  Nada nada_ = nullptr;
  Bloco bloco_ = nullptr;
  Imprime imprime_ = nullptr;
};

TEST_F(Kit, UnscriptedCallsAnswerOneAndTheStandInsValues) {
  VendorkitFolder f("kitvendor");
  EXPECT_EQ(f.dir(), dir() + "/vendorkit/kitvendor");
  int32_t sum = -1;
  EXPECT_EQ(soma_(2, 40, &sum), 1);
  EXPECT_EQ(sum, 42);
  // The table's width of 12 and the NUL.
  char text[13];
  std::memset(text, 'X', sizeof text);
  EXPECT_EQ(texto_(text), 1);
  EXPECT_STREQ(text, "");
  // The setting is read inside the call, so the loaded library picks it up at once.
  f.set("texto", "ABC");
  EXPECT_EQ(texto_(text), 1);
  EXPECT_STREQ(text, "ABC");
}

TEST_F(Kit, QueueThenDefaultThenUnscripted) {
  VendorkitFolder f("kitvendor");
  f.queue("KV_Soma", "ret=-2;out1=7");
  f.queue("KV_Soma", "0");
  f.set_default("KV_Soma", "ret=5");
  int32_t sum = 0;
  EXPECT_EQ(soma_(1, 1, &sum), -2);
  EXPECT_EQ(sum, 7);
  EXPECT_EQ(soma_(1, 1, &sum), 0);
  EXPECT_EQ(sum, 2);
  EXPECT_EQ(soma_(1, 1, &sum), 5);
  // Asked twice on purpose: a queued answer is used up, a default is not.
  EXPECT_EQ(soma_(1, 1, &sum), 5);
  EXPECT_TRUE(f.queued("KV_Soma").empty());
  f.set_default("KV_Soma", "");
  EXPECT_EQ(soma_(1, 1, &sum), 1);
}

TEST_F(Kit, TextOutputsAreCutToTheirWidthAndFullFillsThemWithoutANul) {
  VendorkitFolder f("kitvendor");
  f.queue("KV_Texto", "out1=0123456789ABCDEF");
  f.queue("KV_Texto", "ret=1;out1=AB;full");
  f.queue("KV_Texto", "out1=a\\;b\\x01\\n");
  // Longer than the 13 bytes a call may write, so the X filling shows where writing stopped.
  char text[20];
  std::memset(text, 'X', sizeof text);
  EXPECT_EQ(texto_(text), 1);
  EXPECT_EQ(std::string(text), "0123456789AB");  // 12, then the NUL
  std::memset(text, 'X', sizeof text);
  EXPECT_EQ(texto_(text), 1);
  // Two scripted characters, ten # to reach 12, then the untouched X that proves no NUL was
  // written.
  EXPECT_EQ(std::string(text, 13), "AB##########X");
  EXPECT_EQ(texto_(text), 1);
  EXPECT_EQ(std::string(text), "a;b\x01\n");
  const auto lines = f.calls("KV_Texto");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(VendorkitFolder::field(lines[0], "out1"), "\"0123456789AB\"");
  // The journal escapes control bytes, so a line feed in an output cannot split the entry in two.
  EXPECT_EQ(VendorkitFolder::field(lines[2], "out1"), "\"a;b\\x01\\x0A\"");
}

TEST_F(Kit, TheJournalLineRecordsSequenceMomentArgumentsResultAndOutputs) {
  VendorkitFolder f("kitvendor");
  int32_t sum = 0;
  soma_(-3, 5, &sum);
  senha_("ana \"x\"", "s3cret");
  senha_(nullptr, nullptr);
  nada_();
  const auto j = f.journal();
  // The load event and four calls; the calls counter below is 4 because a load does not add to it.
  ASSERT_EQ(j.size(), 5u);
  EXPECT_EQ(j[0].substr(0, 2), "1 ");
  EXPECT_NE(j[0].find(" load #1"), std::string::npos);
  EXPECT_EQ(j[1].substr(0, 2), "2 ");
  EXPECT_NE(j[1].find(" KV_Soma(-3, 5, out) ret=1 out1=2"), std::string::npos) << j[1];
  // The secret is its length and the start of its SHA-256, never the text.
  EXPECT_NE(j[2].find(" KV_Senha(\"ana \\\"x\\\"\", #6:"), std::string::npos) << j[2];
  EXPECT_EQ(j[2].find("s3cret"), std::string::npos);
  // sha256("s3cret") begins 1ec1c26b50d5d3c5
  EXPECT_NE(j[2].find("#6:1ec1c26b50d5d3c5) ret=1"), std::string::npos) << j[2];
  EXPECT_NE(j[3].find(" KV_Senha(NULL, NULL) ret=1"), std::string::npos) << j[3];
  EXPECT_NE(j[4].find(" KV_Nada() ret=1"), std::string::npos);
  EXPECT_LE(VendorkitFolder::moment(j[1]), VendorkitFolder::moment(j[4]));
  EXPECT_EQ(f.counter("calls"), 4);
  EXPECT_EQ(f.counter("loads"), 1);
  f.set("journal", "0");
  nada_();
  // With the journal off the line count stays at 5 while the calls counter still moves on.
  EXPECT_EQ(f.journal().size(), 5u);
  EXPECT_EQ(f.counter("calls"), 5);
}

TEST_F(Kit, FilesDelaysAndStandInFields) {
  VendorkitFolder f("kitvendor");
  f.queue("KV_Nada", "ret=1;file=Retorno.txt:linha 1\\r\\nlinha 2");
  f.queue("KV_Nada", "delay=120;ret=3");
  f.queue("KV_Nada", "ret=oops");
  EXPECT_EQ(nada_(), 1);
  EXPECT_EQ(vorn::testing::read_file(path("Retorno.txt")), "linha 1\r\nlinha 2");
  // Taken just before the delayed call, since the sleep happens inside it.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(nada_(), 3);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(120));
  EXPECT_EQ(nada_(), -99);  // a malformed answer
}

TEST_F(Kit, TheFolderIsResolvedAtEveryCallAndCountsLoadsAndUnloads) {
  VendorkitFolder here("kitvendor");
  nada_();
  // Changed while the library stays loaded, so the next call must land in the new folder.
  setenv("VORN_VENDORKIT_DIR", path("other").c_str(), 1);
  VendorkitFolder there("kitvendor");
  EXPECT_EQ(there.dir(), path("other") + "/kitvendor");
  nada_();
  EXPECT_EQ(there.calls("KV_Nada").size(), 1u);
  EXPECT_EQ(here.calls("KV_Nada").size(), 1u);
  ASSERT_EQ(dl::close(handle_), 0);
  // Keeps TearDown() from closing the same handle again if the reopen below fails.
  handle_ = nullptr;
  // The variable still points to the other folder at the close, so the unload is counted there
  // although the load was counted in the first.
  EXPECT_EQ(there.counter("unloads"), 1);
  EXPECT_NE(there.journal().back().find(" unload #1"), std::string::npos);
  handle_ = dl::open("libkitvendor.so");
  ASSERT_NE(handle_, nullptr);
  EXPECT_EQ(there.counter("loads"), 1);  // the first load was counted in the other folder
  EXPECT_EQ(here.counter("loads"), 1);
}

TEST_F(Kit, ByteBlocksIntegerFieldsWordsAndPaper) {
  VendorkitFolder f("kitvendor");
  // A byte block: exactly its width, zeros after a short value, NULs kept.
  f.queue("KV_Bloco", "out1=\\x01\\x00\\xFFab");
  f.queue("KV_Bloco", "out1=0123456789");
  // Two bytes longer than the block's width of 6; they must keep 0x55, which is the U compared
  // further down.
  uint8_t block[8];
  std::memset(block, 0x55, sizeof block);
  EXPECT_EQ(bloco_(block), 1);
  const uint8_t first[8] = {0x01, 0x00, 0xFF, 'a', 'b', 0x00, 0x55, 0x55};
  EXPECT_EQ(std::memcmp(block, first, 8), 0);
  EXPECT_EQ(bloco_(block), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 7), "012345U");
  // intN= gives an int32 output its value.
  f.queue("KV_Soma", "ret=0;int1=-77");
  int32_t sum = 0;
  EXPECT_EQ(soma_(1, 2, &sum), 0);
  EXPECT_EQ(sum, -77);
  // paper.txt takes the printed lines; nofile and act reach the stand-in.
  f.queue("KV_Imprime", "nofile");
  f.queue("KV_Imprime", "act");
  EXPECT_EQ(imprime_("N\xc3O IMPRESSA"), 0);
  EXPECT_EQ(imprime_("LINHA 1"), 0);
  EXPECT_EQ(imprime_("LINHA \xe7"), 0);
  // The first line is missing because nofile held it back; act only adds a note to the journal and
  // still prints.
  const std::vector<std::string> paper = {"LINHA 1", "LINHA \xe7"};
  EXPECT_EQ(f.paper(), paper);
  const auto lines = f.calls("KV_Imprime");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" act"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[0].find(" act"), std::string::npos) << lines[0];
}

TEST(KitAnswers, TheSharedParserTakesTheKitsFields) {
  using vorn::sim::parse_answer;
  auto a = parse_answer("ret=1;ack=21;st1=0x40;full;out2=x", 2, 'i', true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ret, "1");
  // ack, st1 and full; ret and out2 are kept apart in their own members.
  ASSERT_EQ(a->fields.size(), 3u);
  EXPECT_EQ(a->fields[0], (std::pair<std::string, std::string>("ack", "21")));
  EXPECT_EQ(a->fields[2].first, "full");
  EXPECT_EQ(a->outs[1], "x");
  // A bare number is the result; without extra fields a key is a bare value.
  EXPECT_EQ(parse_answer("-8", 0, 'i', true)->ret, "-8");
  // Refused in turn: a named field when extra fields are off, an output number above the count of
  // 2, and an unknown escape.
  EXPECT_FALSE(parse_answer("ack=1", 0, 'i', false));
  EXPECT_FALSE(parse_answer("out3=1", 2, 'i', true));
  EXPECT_FALSE(parse_answer("ret=1;bad\\q", 0, 'i', true));
}

}  // namespace
