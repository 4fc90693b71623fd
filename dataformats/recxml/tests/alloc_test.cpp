// libxml2 allocations that fail on demand: the test process installs, once
// at its start, allocators that delegate to malloc and free and fail one
// allocation only while armed around the call under test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "recxml_support.hpp"
#include "xml_alloc.hpp"
#include "vorn/testing/support.hpp"

using namespace recxml_test;

namespace {

struct Rec {
  char nome[12];
  uint8_t n[4];
};

class RecxmlAllocation : public vorn::testing::TempWorkDir {};

// Every allocation of a file write failing in turn: the writer's codes
// appear, no file is left behind, nothing leaks (LeakSanitizer at exit).
TEST_F(RecxmlAllocation, WriterCodesOnFailedAllocations) {
  ASSERT_TRUE(xml_alloc::installed());
  Rec r{};
  std::strcpy(r.nome, "caf\xe9");
  r.n[0] = 7;
  const CNVTAB t[] = {{"nome", instr(1, offsetof(Rec, nome), 11, 0)},
                      {"n", instr(0, offsetof(Rec, n), 4, 2)}};
  std::set<int> codes;
  int n = 1;
  for (; n < 2000; ++n) {
    std::remove("out.xml");
    xml_alloc::countdown = n;
    const int code = _CNVXML_grava_arquivo("out.xml", t, 2, 0x10, &r, sizeof r, nullptr, "loja",
                                           "a", "b", nullptr);
    const bool consumed = xml_alloc::countdown.load() == 0;
    xml_alloc::countdown = 0;
    if (code != 0) {
      codes.insert(code);
      EXPECT_FALSE(vorn::testing::file_exists(path("out.xml"))) << n;
    }
    if (!consumed) {
      EXPECT_EQ(code, 0);
      break;
    }
  }
  EXPECT_LT(n, 2000);
  std::string all;
  for (int c : codes) all += std::to_string(c) + " ";
  for (int want : {9, 11, 13}) EXPECT_TRUE(codes.count(want)) << want << " of " << all;
  for (int c : codes)
    EXPECT_TRUE(c == 9 || c == 10 || c == 11 || c == 13 || c == 14 || c == 15) << c;

  // A field text that cannot be had gives no element.
  std::set<std::string> seen;
  static int armed;
  for (n = 1; n < 200; ++n) {
    armed = n;
    auto els = write_table(
        t, 2, 0, &r, sizeof r, nullptr, [] { xml_alloc::countdown = armed; }, [] {});
    const bool consumed = xml_alloc::countdown.load() == 0;
    xml_alloc::countdown = 0;
    std::string s;
    for (const auto& e : els) s += e.name + "=" + e.text + ";";
    seen.insert(s);
    if (!consumed) break;
  }
  EXPECT_TRUE(seen.count("nome=caf\xc3\xa9;n=0.07;"));
}

// Reading and modifying with failing allocations end with a code or
// success, and leak nothing.
TEST_F(RecxmlAllocation, ReadAndModifyUnderFailedAllocations) {
  ASSERT_TRUE(vorn::testing::write_file(path("in.xml"),
                                        "<loja><a><nome>x&amp;y</nome><n>1.5</n></a></loja>"));
  const CNVTAB t[] = {{"n", instr(0, offsetof(Rec, n), 4, 2)},
                      {"nome", instr(1, offsetof(Rec, nome), 11, 0)}};
  for (int n = 1; n < 500; ++n) {
    Rec r{};
    xml_alloc::countdown = n;
    const int a =
        _CNVXML_le_arquivo("in.xml", t, 2, 1, &r, sizeof r, nullptr, "loja", "a", nullptr);
    const int b =
        _CNVXML_modifica_arquivo("in.xml", t, 2, 0, &r, sizeof r, nullptr, "loja", "a", nullptr);
    const bool consumed = xml_alloc::countdown.load() == 0;
    xml_alloc::countdown = 0;
    EXPECT_TRUE(a == 0 || a == 1 || a == 2 || a == 5) << a;
    EXPECT_TRUE(b == 0 || b == 1 || b == 2 || b == 5 || b == 13 || b == 15) << b;
    if (!consumed) break;
  }
}

}  // namespace
