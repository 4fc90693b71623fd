// The function-slot registry over real stand-ins (slotprobe_a answers 1,
// slotprobe_b answers 2) and real system libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "vorn/libslots.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using ProbeFn = int32_t (*)(int32_t);
using CounterFn = int32_t (*)();

// Drives the registry through its exported functions and checks result codes, bound addresses and
// which libraries stay mapped in the process. Two tables of scenarios are played by run, which
// turns each Step into a call; the other tests cover what a table cannot express, often through
// mappings, which reads the process's own memory map. All tests may share one process, so the
// mapping checks rely on earlier registries being gone, which Registry sees to at the end of its
// scope. A call through a bound address tells the two probes apart by the answer, 1 or 2.
struct RegistryDelete {
  void operator()(LIBSLOTS* r) const { LIBSLOTS_destroi(r); }
};
using Registry = std::unique_ptr<LIBSLOTS, RegistryDelete>;

// The lines of /proc/self/maps that name a file ending in `file`.
std::vector<std::string> mappings(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::vector<std::string> out;
  std::string line;
  while (std::getline(maps, line)) {
    const std::size_t slash = line.rfind('/');
    // Lines without a slash are mappings that belong to no file path, such as the heap or the
    // stack.
    if (slash == std::string::npos) continue;
    // "libz.so.1" also names its real file "libz.so.1.2.13".
    const std::string base = line.substr(slash + 1);
    // The added dot lets "libz.so.1" accept "libz.so.1.2.13" but not "libz.so.10". The text kept
    // starts at the first slash, so it is the full path without the address columns, ready for use
    // as a file name.
    if (base == file || base.rfind(file + ".", 0) == 0) out.push_back(line.substr(line.find('/')));
  }
  return out;
}
bool mapped(const std::string& file) { return !mappings(file).empty(); }

// One scripted step on a registry; a table of them is one scenario.
constexpr int kNoValue = -999;
enum class Op { kCreate, kLib, kFn, kGet, kFail };
// The fields are shared between the operations, so a step's meaning depends on op; the helper
// functions below fill them in the right places.
struct Step {
  Op op;
  int32_t n;      // slot, library slots (create) or allocation number (fail)
  int32_t m;      // function slots (create)
  const char* a;  // alias or function name
  const char* b;  // file name
  int expect;     // result code
  int value;      // what probe_value(0) answers through the bound address
};
Step Create(int32_t libs, int32_t fns) {
  return {Op::kCreate, libs, fns, nullptr, nullptr, 0, kNoValue};
}
Step Lib(const char* alias, const char* file, int expect = 0) {
  return {Op::kLib, 0, 0, alias, file, expect, kNoValue};
}
Step Fn(int32_t slot, const char* name, int expect = 0) {
  return {Op::kFn, slot, 0, name, nullptr, expect, kNoValue};
}
// The code has no default here, so each request in a table states its result. Leaving value out
// checks only that the address is not null and calls nothing.
Step Get(int32_t slot, const char* alias, int expect, int value = kNoValue) {
  return {Op::kGet, slot, 0, alias, nullptr, expect, value};
}
// Counts from this step on: 1 fails the next allocation, 2 lets one pass and fails the one after.
// The step itself makes no call on the registry.
Step FailAlloc(int32_t nth) { return {Op::kFail, nth, 0, nullptr, nullptr, 0, kNoValue}; }

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Starts from a default registry, so a scenario without Create has 4 library slots and 10 function
// slots. A failed ASSERT leaves only this function, so the caller's loop still goes on to the next
// scenario.
void run(const Scenario& s) {
  SCOPED_TRACE(s.name);
  Registry r(LIBSLOTS_cria(0, 0));
  ASSERT_NE(r, nullptr);
  int k = 0;
  for (const Step& st : s.steps) {
    SCOPED_TRACE("step " + std::to_string(++k));
    switch (st.op) {
      case Op::kCreate:
        // The new registry is made before reset destroys the old one.
        r.reset(LIBSLOTS_cria(st.n, st.m));
        ASSERT_NE(r, nullptr);
        break;
      case Op::kLib:
        EXPECT_EQ(LIBSLOTS_registra_biblioteca(r.get(), st.a, st.b), st.expect);
        break;
      case Op::kFn:
        EXPECT_EQ(LIBSLOTS_registra_funcao(r.get(), st.n, st.a), st.expect);
        break;
      case Op::kFail:
        vorn::plat::testing::fail_allocation(st.n);
        break;
      case Op::kGet: {
        // The address of a local variable is neither null nor a library function, so a failed
        // request that wrote anything, even null, is noticed.
        void* const sentinel = &k;
        void* p = sentinel;
        const int rc = LIBSLOTS_pega_funcao(r.get(), st.n, st.a, &p);
        EXPECT_EQ(rc, st.expect);
        if (rc != 0) {
          EXPECT_EQ(p, sentinel) << "a failed request changed the address";
        } else {
          EXPECT_NE(p, nullptr);
          if (st.value != kNoValue && p) {
            // The argument is 0 throughout the tables; the answer shows which probe the address
            // belongs to.
            EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(0), st.value);
          }
        }
        break;
      }
    }
  }
  vorn::plat::testing::fail_allocation(0);
}

// Covers the limits and the matching of null aliases. In the case of the first cell in use, the
// request for B fails with 21 and takes cell 0, so a null request meets that cell and gets 17. A
// then binds cell 1 and answers 1, yet the next null request still meets cell 0 first and gets 17
// again.
TEST(LibslotsEdges, Table) {
  // In the first case A to D fill the 4 library slots, so E gets 9; slot 9 is the last of 10, and
  // D's file is probe B, hence 2. Where a library without alias comes first, the later entry for A
  // returns 0 but is not stored, so every request answers 2. A cell bound for a null alias holds
  // probe A's address, so asking for B gives 1 although B is registered.
  const Scenario scenarios[] = {
      {"create(0, 0) gives 4 library slots and 10 function slots",
       {Create(0, 0), Lib("A", "SLOTPROBE_A.DLL"), Lib("B", "SLOTPROBE_B.DLL"),
        Lib("C", "SLOTPROBE_A.DLL"), Lib("D", "SLOTPROBE_B.DLL"), Lib("E", "SLOTPROBE_A.DLL", 9),
        Fn(9, "probe_value"), Fn(10, "probe_value", 11), Get(9, "D", 0, 2), Get(10, "D", 14)}},
      {"create(-5, -1) takes the defaults too",
       {Create(-5, -1), Fn(9, "probe_value"), Fn(10, "probe_value", 11), Get(10, "A", 14)}},
      {"a second registration of an alias keeps the first file",
       {Lib("P", "SLOTPROBE_A.DLL"), Lib("P", "SLOTPROBE_B.DLL"), Fn(0, "probe_value"),
        Get(0, "P", 0, 1)}},
      {"a named slot keeps its first name",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), Fn(0, "no_such_function"),
        Get(0, "A", 0, 1)}},
      {"a function the library does not export: 4, then 17",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "no_such_function"), Get(0, "A", 4), Get(0, "A", 17)}},
      {"an alias never registered: 21, then 17",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), Get(0, "Z", 21), Get(0, "Z", 17),
        Get(0, "A", 0, 1)}},
      {"a library without alias answers every alias",
       {Lib(nullptr, "SLOTPROBE_B.DLL"), Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"),
        Get(0, "A", 0, 2), Get(0, "anything", 0, 2), Get(0, "", 0, 2), Get(0, nullptr, 0, 2)}},
      {"a null alias registers only while no library is registered",
       {Lib("A", "SLOTPROBE_A.DLL"), Lib(nullptr, "SLOTPROBE_B.DLL"), Fn(0, "probe_value"),
        Get(0, nullptr, 0, 1)}},
      {"a null alias request takes the first cell in use, whatever it holds",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), Get(0, "B", 21), Get(0, nullptr, 17),
        Get(0, "A", 0, 1), Get(0, nullptr, 17)}},
      {"a cell bound for a null alias answers every alias",
       {Lib("A", "SLOTPROBE_A.DLL"), Lib("B", "SLOTPROBE_B.DLL"), Fn(0, "probe_value"),
        Get(0, nullptr, 0, 1), Get(0, "B", 0, 1)}},
      {"slot number equal to the function slots: 11 and 14; below 0 too",
       {Create(2, 3), Lib("A", "SLOTPROBE_A.DLL"), Fn(3, "probe_value", 11),
        Fn(-1, "probe_value", 11), Get(3, "A", 14), Get(-1, "A", 14), Fn(2, "probe_value"),
        Get(2, "A", 0, 1)}},
  };
  for (const Scenario& s : scenarios) run(s);
}

// Takes the codes one by one, mostly together with the state they leave behind. The allocation
// numbers follow the order in the registry: for a library the alias copy is 1 and the file copy 2,
// for a function the name copy is 1 and the cells 2. Changing that order in the source would make
// these cases test something else.
TEST(LibslotsCodes, Table) {
  // In the case for 9, registering A again gives 0 although both slots are taken, because a match
  // is looked for before a free entry. In the case for 12, the request after three failed namings
  // gives 15, which shows that no half-named slot was left. In the last case for 18, Create(2, 1)
  // gives the slot two cells; X and Y take them with 21, so A finds none, while X is answered from
  // its own cell with 17.
  const Scenario scenarios[] = {
      {"3: the file cannot be loaded, then 17",
       {Lib("M", "NO_SUCH_LIBRARY.DLL"), Fn(0, "probe_value"), Get(0, "M", 3), Get(0, "M", 17)}},
      {"4 then 17",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(1, "no_such_function"), Get(1, "A", 4), Get(1, "A", 17)}},
      {"6: no memory for the cell's alias; the cell stays free",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), FailAlloc(1), Get(0, "A", 6),
        Get(0, "A", 0, 1)}},
      {"8: no memory for the alias or the file copy; nothing is kept",
       {FailAlloc(1), Lib("A", "SLOTPROBE_A.DLL", 8), FailAlloc(2), Lib("A", "SLOTPROBE_A.DLL", 8),
        Lib("A", "SLOTPROBE_B.DLL"), Fn(0, "probe_value"), Get(0, "A", 0, 2)}},
      {"8: no file name",
       {Lib("A", nullptr, 8), Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"),
        Get(0, "A", 0, 1)}},
      {"9: every library slot taken",
       {Create(2, 2), Lib("A", "SLOTPROBE_A.DLL"), Lib("B", "SLOTPROBE_B.DLL"),
        Lib("C", "SLOTPROBE_A.DLL", 9), Lib("A", "SLOTPROBE_B.DLL"), Fn(0, "probe_value"),
        Get(0, "C", 21)}},
      {"11 and 14 at the slot count", {Create(1, 5), Fn(5, "probe_value", 11), Get(5, "A", 14)}},
      {"12: no memory for the name or the cells, or no name",
       {Lib("A", "SLOTPROBE_A.DLL"), FailAlloc(1), Fn(0, "probe_value", 12), FailAlloc(2),
        Fn(0, "probe_value", 12), Fn(0, nullptr, 12), Get(0, "A", 15), Fn(0, "probe_value"),
        Get(0, "A", 0, 1)}},
      {"15: slot not registered",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), Get(1, "A", 15)}},
      {"18: every cell of the slot belongs to other aliases",
       {Create(2, 1), Lib("A", "SLOTPROBE_A.DLL"), Lib("B", "SLOTPROBE_B.DLL"),
        Fn(0, "probe_value"), Get(0, "A", 0, 1), Get(0, "B", 0, 2), Get(0, "C", 18),
        Get(0, "A", 0, 1)}},
      {"18 also after failed attempts fill the cells",
       {Create(2, 1), Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), Get(0, "X", 21),
        Get(0, "Y", 21), Get(0, "A", 18), Get(0, "X", 17)}},
      {"21 then 17",
       {Lib("A", "SLOTPROBE_A.DLL"), Fn(0, "probe_value"), Get(0, "B", 21), Get(0, "B", 17)}},
  };
  for (const Scenario& s : scenarios) run(s);
}

// Each function has its own code for a null registry, and p must stay null because a failing
// request does not write it.
TEST(LibslotsCodes, NullRegistry) {
  void* p = nullptr;
  EXPECT_EQ(LIBSLOTS_registra_biblioteca(nullptr, "A", "SLOTPROBE_A.DLL"), 7);
  EXPECT_EQ(LIBSLOTS_registra_funcao(nullptr, 0, "probe_value"), 10);
  EXPECT_EQ(LIBSLOTS_pega_funcao(nullptr, 0, "A", &p), 13);
  EXPECT_EQ(p, nullptr);
  LIBSLOTS_destroi(nullptr);
  _LIBSLOTS_destroi(nullptr);
}

TEST(LibslotsCodes, CreateFailsWhole) {
  // The registry, the library table and the function table: any of the
  // three failing gives null with nothing left allocated.
  for (int nth = 1; nth <= 3; ++nth) {
    {
      // The inner block ends this guard before the next one is made, so that each create runs
      // under a count of its own.
      vorn::plat::testing::FailAllocation fail(nth);
      EXPECT_EQ(LIBSLOTS_cria(3, 3), nullptr) << nth;
    }
    vorn::plat::testing::FailAllocation fail(nth);
    EXPECT_EQ(_LIBSLOTS_cria_lazy(3, 3), nullptr) << nth;
  }
  // With the guards out of scope, a lazy registry must be creatable again, here with the default
  // sizes.
  Registry r(_LIBSLOTS_cria_lazy(0, 0));
  ASSERT_NE(r, nullptr);
}

TEST(LibslotsBinding, UnderscoreTwinsWork) {
  Registry r(_LIBSLOTS_cria(1, 1));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(_LIBSLOTS_registra_biblioteca(r.get(), "A", "SLOTPROBE_A.DLL"), 0);
  EXPECT_EQ(_LIBSLOTS_registra_funcao(r.get(), 0, "probe_value"), 0);
  void* p = nullptr;
  EXPECT_EQ(_LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(0), 1);
  // release gives up ownership first; otherwise Registry would destroy the same registry a second
  // time at the end of the scope.
  _LIBSLOTS_destroi(r.release());
}

TEST(LibslotsBinding, SystemLibrariesByTheirOwnNames) {
  // Something else in the process may already hold zlib. Its mapping would then outlast the
  // registry, so the check at the end applies only when it was absent here.
  const bool zlib_before = mapped("libz.so.1");
  {
    Registry r(LIBSLOTS_cria(2, 2));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "M", "libm.so.6"), 0);
    ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "Z", "libz.so.1"), 0);
    ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "cos"), 0);
    ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 1, "zlibVersion"), 0);
    void* cosp = nullptr;
    void* verp = nullptr;
    ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "M", &cosp), 0);
    ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 1, "Z", &verp), 0);
    // Two known values, cos(0) = 1 and cos(pi) = -1, show that the address is the right function
    // and not merely a non-null one.
    EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(cosp)(0.0), 1.0);
    EXPECT_DOUBLE_EQ(reinterpret_cast<double (*)(double)>(cosp)(M_PI), -1.0);
    const char* version = reinterpret_cast<const char* (*)()>(verp)();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version[0], '1') << version;
    EXPECT_TRUE(mapped("libz.so.1"));
    // Each library answers only for its own functions.
    void* p = nullptr;
    // Slot 1 has 2 cells and Z took the first, so M takes the second and fails because libm does
    // not export zlibVersion. With only one cell the code would be 18.
    EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 1, "M", &p), 4);
  }
  if (!zlib_before) {
    EXPECT_FALSE(mapped("libz.so.1"));
  }
}

// On Linux a lookup through a library's handle normally also searches the libraries it depends on,
// and would find printf in the C library. The expected 4 requires that only the library's own
// exports count.
TEST(LibslotsBinding, ImportedButNotExportedIsMissingAndTheLibraryIsReleased) {
  // If the probe were already mapped, the checks below for its release could not succeed.
  ASSERT_FALSE(mapped("libslotprobe_a.so"));
  Registry r(LIBSLOTS_cria(0, 0));
  ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "A", "SLOTPROBE_A.DLL"), 0);
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "printf"), 0);
  void* p = nullptr;
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 4);
  // The library was loaded only for this lookup, so the failure must have unloaded it at once.
  EXPECT_FALSE(mapped("libslotprobe_a.so"));
  // This answer comes from the remembered cell, so the library must not be mapped again
  // afterwards.
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 17);
  EXPECT_FALSE(mapped("libslotprobe_a.so"));
  EXPECT_EQ(p, nullptr);
  // A library already loaded by an earlier binding stays loaded.
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 1, "probe_value"), 0);
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 2, "puts"), 0);
  ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 1, "A", &p), 0);
  // The failed request leaves p as it was, so it still holds probe_value from slot 1, which is
  // called below.
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 2, "A", &p), 4);
  EXPECT_TRUE(mapped("libslotprobe_a.so"));
  EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(0), 1);
  // Destroying the registry closes the module kept for slot 1, the last hold on the probe. p must
  // not be called after this.
  r.reset();
  EXPECT_FALSE(mapped("libslotprobe_a.so"));
}

class LibslotsFiles : public vorn::testing::TempWorkDir {};

// The decoys make a wrong lookup visible: if a bare name were taken from the working folder, the
// call would answer 2 instead of 1.
TEST_F(LibslotsFiles, WindowsNamesResolveInSimAndNeverInTheWorkingFolder) {
  // Decoys in the working folder: probe B under every spelling of A.
  const std::string real_b = vorn::testing::build_dir() + "/sim/libslotprobe_b.so";
  for (const char* decoy :
       {"libslotprobe_a.so", "SLOTPROBE_A.DLL", "slotprobe_a.dll", "slotprobe_a"}) {
    std::filesystem::copy_file(real_b, path(decoy));
  }
  const std::string want =
      std::filesystem::canonical(vorn::testing::build_dir() + "/sim/libslotprobe_a.so");
  for (const char* name : {"SLOTPROBE_A.DLL", "slotprobe_a.dll", "SlotProbe_A.Dll", "slotprobe_a",
                           "libslotprobe_a.so"}) {
    SCOPED_TRACE(name);
    // Each name gets its own registry, destroyed at the end of the pass, so the probe is loaded
    // afresh and not found already open under an earlier spelling.
    Registry r(LIBSLOTS_cria(0, 0));
    ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "A", name), 0);
    ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "probe_value"), 0);
    void* p = nullptr;
    ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 0);
    EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(0), 1);
    // The answer alone does not show which file was loaded, so the mapped path is compared too.
    // Both sides are made canonical, because the same file can be reached through different paths.
    for (const std::string& m : mappings("libslotprobe_a.so"))
      EXPECT_EQ(std::filesystem::canonical(m), want);
    EXPECT_FALSE(mapped("libslotprobe_b.so"));
  }
  // A name with a folder part is taken from that folder only.
  Registry r(LIBSLOTS_cria(0, 0));
  // The full path leads to the decoy, which is probe B under A's file name, so the call below
  // answers 2.
  ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "A", path("libslotprobe_a.so").c_str()), 0);
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "probe_value"), 0);
  void* p = nullptr;
  ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 0);
  EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(0), 2);
}

// Aliases are compared byte for byte, so "A" and "a" are two libraries with a cell each in slot 0.
TEST(LibslotsBinding, AliasesAreCaseSensitive) {
  Registry r(LIBSLOTS_cria(0, 0));
  ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "A", "SLOTPROBE_A.DLL"), 0);
  ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "a", "SLOTPROBE_B.DLL"), 0);
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "probe_value"), 0);
  void* pa = nullptr;
  void* pb = nullptr;
  ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &pa), 0);
  ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "a", &pb), 0);
  EXPECT_EQ(reinterpret_cast<ProbeFn>(pa)(0), 1);
  EXPECT_EQ(reinterpret_cast<ProbeFn>(pb)(0), 2);
  void* p = nullptr;
  // The trailing space makes this a third alias, which no library has. It still finds a free cell
  // among the 4, so the code is 21 and not 18.
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A ", &p), 21);
}

// Control and the registry must end up with the same loaded copy of the probe; with two copies,
// neither the scripted answer nor the journal would match.
TEST(LibslotsBinding, CallsReachTheSameCopyTheTestControls) {
  vorn::sim::Control a("slotprobe_a");
  ASSERT_TRUE(a.loaded()) << a.error();
  a.reset();
  // One answer is scripted, so the first call returns 42 and the second falls back to the probe's
  // usual 1.
  ASSERT_EQ(a.script("probe_value", "42"), 0);
  Registry r(LIBSLOTS_cria(0, 0));
  ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "A", "SLOTPROBE_A.DLL"), 0);
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "probe_value"), 0);
  void* p = nullptr;
  ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 0);
  EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(5), 42);
  EXPECT_EQ(reinterpret_cast<ProbeFn>(p)(6), 1);
  // The address is kept: a second request does not look it up again.
  void* q = nullptr;
  ASSERT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &q), 0);
  EXPECT_EQ(p, q);
  // Exactly these two calls in this order show that the requests for the address did not
  // themselves call the function.
  EXPECT_EQ(a.journal(), (std::vector<std::string>{"probe_value(5)", "probe_value(6)"}));
}

// Checks that destruction really unloads, by way of a counter inside the library that starts again
// only when the library is loaded anew.
TEST(LibslotsBinding, DestroyUnloadsAndANewRegistryStartsFresh) {
  ASSERT_FALSE(mapped("libslotprobe_a.so"));
  ASSERT_FALSE(mapped("libslotprobe_b.so"));
  // Uses EXPECT throughout, since ASSERT returns without a value and cannot be used in a function
  // that returns one. A failure shows up as a null pointer, which the caller asserts on.
  auto bind_counter = [](LIBSLOTS* r) -> CounterFn {
    EXPECT_EQ(LIBSLOTS_registra_biblioteca(r, "A", "SLOTPROBE_A.DLL"), 0);
    // A2 is an entry of its own with its own module, although the file is the same one as A's in
    // another spelling.
    EXPECT_EQ(LIBSLOTS_registra_biblioteca(r, "A2", "slotprobe_a.dll"), 0);  // the same file twice
    EXPECT_EQ(LIBSLOTS_registra_biblioteca(r, "B", "SLOTPROBE_B.DLL"), 0);
    EXPECT_EQ(LIBSLOTS_registra_funcao(r, 0, "probe_twice"), 0);
    EXPECT_EQ(LIBSLOTS_registra_funcao(r, 1, "probe_value"), 0);
    void* p = nullptr;
    EXPECT_EQ(LIBSLOTS_pega_funcao(r, 1, "B", &p), 0);
    EXPECT_EQ(LIBSLOTS_pega_funcao(r, 1, "A2", &p), 0);
    // Cleared so that a failed request for slot 0 returns null and not the probe_value address
    // left by the previous one.
    p = nullptr;
    EXPECT_EQ(LIBSLOTS_pega_funcao(r, 0, "A", &p), 0);
    return reinterpret_cast<CounterFn>(p);
  };
  Registry r(LIBSLOTS_cria(0, 0));
  CounterFn twice = bind_counter(r.get());
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice(), 1);
  EXPECT_EQ(twice(), 2);
  EXPECT_TRUE(mapped("libslotprobe_a.so"));
  EXPECT_TRUE(mapped("libslotprobe_b.so"));
  // A and A2 each hold the same file open, and the system unloads it only when the last hold is
  // closed. The check below would therefore fail if just one of the two were released.
  r.reset();
  EXPECT_FALSE(mapped("libslotprobe_a.so"));
  EXPECT_FALSE(mapped("libslotprobe_b.so"));

  r.reset(LIBSLOTS_cria(0, 0));
  twice = bind_counter(r.get());
  ASSERT_NE(twice, nullptr);
  // A library that had stayed loaded would go on counting and answer 3 here.
  EXPECT_EQ(twice(), 1);
}

// The first request binds the cell and the second is answered from it, so both places that store
// the address are tried with a null pointer. The last request shows that the address was kept all
// the same.
TEST(LibslotsBinding, NullAddressVariableIsNotWritten) {
  Registry r(LIBSLOTS_cria(0, 0));
  ASSERT_EQ(LIBSLOTS_registra_biblioteca(r.get(), "A", "SLOTPROBE_A.DLL"), 0);
  ASSERT_EQ(LIBSLOTS_registra_funcao(r.get(), 0, "probe_value"), 0);
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", nullptr), 0);
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", nullptr), 0);
  void* p = nullptr;
  EXPECT_EQ(LIBSLOTS_pega_funcao(r.get(), 0, "A", &p), 0);
  EXPECT_NE(p, nullptr);
}

}  // namespace
