// The fiscal family of the DarumaFrameWork stand-in against its folder:
// loaded with dlopen and unloaded again, as the driver does, so the state
// is seen to live in the folder only.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "vorn/sim/daruma_table.hpp"
#include "vorn/sim/vendorkit_folder.hpp"
#include "vorn/testing/support.hpp"

namespace {

using Fn0 = int32_t (*)();
using FnText = int32_t (*)(char*);
using FnInfo = int32_t (*)(const char*, char*);
using FnSet = int32_t (*)(const char*, const char*);
using FnLast = int32_t (*)(char*, char*, int32_t*, int32_t*);

// The result contains a slash, so dlopen takes it as a path and does not search the system's
// library directories. Without VORNPLAT_LIBPATH the library is looked for in the current
// directory.
std::string sim_file(const char* name) {
  const char* dir = std::getenv("VORNPLAT_LIBPATH");
  return std::string(dir ? dir : ".") + "/" + name;
}

class Framework : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // Cleared before the folder object is made, so a value inherited from the environment cannot
    // influence it.
    unsetenv("VORN_VENDORKIT_DIR");
    folder_ = std::make_unique<vorn::sim::VendorkitFolder>("daruma");
  }
  void TearDown() override {
    // The library goes first, because unloading adds a line to the folder's journal and the folder
    // must still be there.
    unload();
    folder_.reset();
    TempWorkDir::TearDown();
  }
  void load(const char* file = "libdarumaframework.so") {
    // RTLD_NOW resolves undefined functions here, so a library that lacks one fails at load and
    // not in the middle of a test.
    handle_ = dlopen(sim_file(file).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }
  void unload() {
    if (handle_) dlclose(handle_);
    // Clearing the handle makes a second call harmless: TearDown unloads again after tests that
    // already did.
    handle_ = nullptr;
  }
  template <class F>
  F fn(const char* name) {
    // Looked up on each use, so no function pointer outlives an unload. The cast is unchecked: F
    // has to match the export's real signature.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  int32_t open_port() { return fn<Fn0>("eBuscarPortaVelocidade_ECF_Daruma")(); }
  std::string info(int index, int32_t* ret = nullptr) {
    // Filled with a nonzero byte and 64 bytes longer than the widest item, so a terminator found
    // in it was written by the library; strnlen stops at the end when there is none.
    std::vector<char> buffer(darumafw::kWidestInformation + 64, '\x7f');
    const int32_t r =
        fn<FnInfo>("rRetornarInformacao_ECF_Daruma")(std::to_string(index).c_str(), buffer.data());
    if (ret) *ret = r;
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  }
  // Each call counts as one status read in state.cfg and so moves the station script forward.
  std::string status() {
    char s[64] = {};
    fn<FnText>("rStatusImpressoraBinario_ECF_Daruma")(s);
    return s;
  }
  vorn::sim::VendorkitFolder& f() { return *folder_; }

  void* handle_ = nullptr;
  std::unique_ptr<vorn::sim::VendorkitFolder> folder_;
};

TEST_F(Framework, EveryCallButThePortSearchAnswersZeroWhileThePortIsClosed) {
  load();
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 0);
  // The closed port is tested before anything else, so the refusal's 0 wins over the queued 1.
  f().queue("iLeituraX_ECF_Daruma", "1");
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 0) << "a queued answer does not open the port";
  EXPECT_EQ(open_port(), 1);
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 1);
  EXPECT_EQ(fn<Fn0>("eFecharSerial_Daruma")(), 1);
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 0);
  EXPECT_EQ(fn<FnSet>("regAlterarValor_Daruma")("ECF\\X", "1"), 1) << "the settings need no port";
}

TEST_F(Framework, QueuedAnswersComeInOrderAndSetTheLastCommandNumbers) {
  load();
  ASSERT_EQ(open_port(), 1);
  f().queue("iLeituraX_ECF_Daruma", "ret=1;err=78;warn=3");
  // No err field here, so the saved error number goes back to 0 although the call returns -6.
  f().queue("iLeituraX_ECF_Daruma", "ret=-6");
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 1);
  char e[8] = {}, w[8] = {};
  int32_t en = -1, wn = -1;
  EXPECT_EQ(fn<FnLast>("rStatusUltimoCmd_ECF_Daruma")(e, w, &en, &wn), 1);
  EXPECT_STREQ(e, "078");
  EXPECT_STREQ(w, "003");
  EXPECT_EQ(en, 78);
  EXPECT_EQ(wn, 3);
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), -6);
  // Last-command queries do not overwrite the saved numbers, so they can be repeated; the 0 seen
  // here comes from the call above.
  EXPECT_EQ(fn<FnLast>("rStatusUltimoCmd_ECF_Daruma")(e, w, &en, &wn), 1);
  EXPECT_EQ(en, 0);
  f().queue("rStatusUltimoCmd_ECF_Daruma", "ret=0");
  EXPECT_EQ(fn<FnLast>("rStatusUltimoCmd_ECF_Daruma")(e, w, &en, &wn), 0);
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 1) << "an empty queue answers 1";
}

TEST_F(Framework, TheModelAnswersItsIdentityItemsAndZerosOfTheirWidth) {
  f().set("model", "FS700 H");
  f().set("info.110", "0");
  load();
  ASSERT_EQ(open_port(), 1);
  // 81 and 110 come from the knobs set above, 83 and 26 from the model's defaults, 58 and 21 are
  // zeros of their widths since no coupon was opened, and 9999 is unknown and therefore empty.
  const struct {
    int index;
    std::string value;
  } rows[] = {{81, "FS700 H"}, {83, "010300"}, {110, "0"},
              {26, "000001"},  {58, "000"},    {21, std::string(65, '0')},
              {9999, ""}};
  for (const auto& r : rows) EXPECT_EQ(info(r.index), r.value) << r.index;
  f().queue("rRetornarInformacao_ECF_Daruma", "out=ABC;full");
  const std::string full = info(81);
  // The strnlen in info() finds no terminator in the answer and runs on through the 64 filler
  // bytes, hence the sum.
  EXPECT_EQ(full.size(), static_cast<std::size_t>(darumafw::kWidestInformation) + 64)
      << "every byte of the width written, no NUL";
}

TEST_F(Framework, TheChangingKnobAndTheStationScript) {
  f().set("changing.20", "3");
  f().set("changing.21", "-1");
  f().set("station_script", "2:1,4:0");
  load();
  ASSERT_EQ(open_port(), 1);
  std::vector<std::string> seen;
  for (int k = 0; k < 5; ++k) seen.push_back(info(20));
  // The settled value ends in 0, so the three changing reads end in 1, 2 and 3, and from the
  // fourth on the settled zeros return.
  for (int k = 1; k < 4; ++k) EXPECT_NE(seen[k], seen[k - 1]) << k;
  EXPECT_EQ(seen[3], std::string(11, '0'));
  EXPECT_EQ(seen[4], seen[3]);
  std::string last = info(21);
  // A negative count never settles: the last digit runs from 1 to 9 and wraps to 1, so 30
  // comparisons cross the wrap several times.
  for (int k = 0; k < 30; ++k) {
    const std::string now = info(21);
    EXPECT_NE(now, last);
    last = now;
  }
  std::string station;
  for (int k = 0; k < 6; ++k) station += status()[15];
  // A step applies once the read count exceeds its number: "2:1" shows 1 on reads 3 and 4, and
  // "4:0" turns it back from read 5.
  EXPECT_EQ(station, "001100");
  f().set("paper_low", "1");
  EXPECT_EQ(status(), "000000100000000000");
}

TEST_F(Framework, StateSurvivesAnUnloadAndASecondProcess) {
  load();
  ASSERT_EQ(open_port(), 1);
  EXPECT_EQ(fn<FnSet>("regAlterarValor_Daruma")("START\\LocalArquivos", ".\\"), 1);
  unload();
  load();
  EXPECT_EQ(fn<Fn0>("iLeituraX_ECF_Daruma")(), 1) << "the port stays open across the unload";
  unload();
  // A second process (forked, so it shares the working folder) finds the
  // port open too.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    load();
    const int32_t r = fn<Fn0>("iLeituraX_ECF_Daruma")();
    unload();
    // _exit ends the child at once, without the fixture's TearDown or the remaining tests, which
    // belong to the parent.
    _exit(r == 1 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto journal = f().journal();
  std::vector<std::string> events;
  for (const auto& l : journal)
    if (l.find(" load #") != std::string::npos || l.find(" unload #") != std::string::npos)
      events.push_back(l.substr(l.find(' ', l.find(' ') + 1) + 1));
  // The third pair is the child's: the load number carries on across processes.
  EXPECT_EQ(events, (std::vector<std::string>{"load #1", "unload #1", "load #2", "unload #2",
                                              "load #3", "unload #3"}));
  EXPECT_NE(vorn::sim::satsim::read_file(f().path("settings.cfg"))
                .value_or("")
                .find("START\\LocalArquivos=.\\"),
            std::string::npos);
}

TEST_F(Framework, TheOldBuildLacksOnlyTheMirror) {
  void* full = dlopen(sim_file("libdarumaframework.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  void* old = dlopen(sim_file("libdarumaframework_old.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(full && old);
  const auto& t = darumafw::table();
  for (std::size_t k = 0; k < t.count; ++k) {
    const std::string name = t.entries[k].name;
    EXPECT_NE(dlsym(full, name.c_str()), nullptr) << name;
    // Compares two truths, so the test fails both when the old build lacks another function and
    // when it does have the mirror.
    EXPECT_EQ(dlsym(old, name.c_str()) != nullptr, name != "rGerarEspelhoMFD_ECF_Daruma") << name;
  }
  dlclose(old);
  dlclose(full);
}

}  // namespace
