// The pre-validation's time-outs in real time: 3 s for the first attempt,
// 20 s for the second, against a handler that answers after 4 s.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixture.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::PeerCase;
using vorn::testing::write_file;

class NfDelay : public PeerCase {};

TEST_F(NfDelay, AttemptsChooseTheirTimeOut) {
  for (const char* file : {"VMWS1250.CFG", "VMWS1251.CFG"})
    ASSERT_TRUE(write_file(path(file), "endereco=" + peer().address() + "\npath=x/\n"));
  ASSERT_TRUE(
      peer().script(R"({"preEfetivarNf": [{"reply": {"return": "<PRE/>"}, "delay_ms": 4000}]})"));
  Doc in("<NF/>");
  const auto timed = [&](int attempt, int& code) {
    XMLWRAP* out = nullptr;
    const auto t0 = std::chrono::steady_clock::now();
    code = DEDEVUR_nf_pre_efetiva(12, nullptr, 1, 2, attempt, "", "", "", "", &in.h, &out);
    XMLWRAP_descarta(&out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  int code = -1;
  const double first = timed(0, code);
  EXPECT_EQ(code, 30);
  EXPECT_GE(first, 2.9);
  const double second = timed(1, code);
  EXPECT_EQ(code, 0);
  EXPECT_GE(second, 3.9);
}

}  // namespace
