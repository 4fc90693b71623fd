// The JSON description of a prepared context, read back by jq.
#include <gtest/gtest.h>

#include <string>

#include "vorn/httpclient.h"
#include "vorn/jsonparse.h"
#include "vorn/testing/support.hpp"

namespace {

class HttpDescription : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ASSERT_EQ(HTTPCLIENT_cria(&c_, 1), 0);
  }
  void TearDown() override {
    HTTPCLIENT_destroi(c_);
    TempWorkDir::TearDown();
  }
  // The description printed, then as jq -c prints it (member order kept).
  std::string described(int* rc) {
    VJSON* j = nullptr;
    *rc = HTTPCLIENT_indireto_prepara_string(c_, &j);
    if (*rc != 0) return j ? "<touched>" : "<none>";
    char* text = VJSON_print(j, 1);
    VJSON_destroi(j);
    vorn::testing::write_file(path("d.json"), text);
    VJSON_free(text);
    const auto jq = vorn::testing::run_command("jq -c . '" + path("d.json") + "'");
    return jq.status == 0 ? jq.out : "<jq refused>";
  }
  HTTPCLIENT* c_ = nullptr;
};

TEST_F(HttpDescription, TypedParametersWithoutHeadersOrBody) {
  HTTPCLIENT_indireto_param_string(c_, "a", "x");
  HTTPCLIENT_indireto_param_inteiro(c_, "b", 7);
  HTTPCLIENT_indireto_param_booleano(c_, "c", 1);
  HTTPCLIENT_indireto_param_booleano(c_, "d", 0);
  HTTPCLIENT_param_string(c_, "e", "abc");  // no mark: the number 0
  HTTPCLIENT_indireto_param_inteiro(c_, "f", -12);
  HTTPCLIENT_param_cmd_string(c_, 1, "form", "absent");  // the form set is not described
  int rc = -1;
  EXPECT_EQ(described(&rc),
            "{\"CURLOPT_HTTPHEADER\":\" \",\"a\":\"x\",\"b\":7,\"c\":true,\"d\":false,\"e\":0,"
            "\"f\":-12}\n");
  EXPECT_EQ(rc, 0);
}

TEST_F(HttpDescription, HeadersAndAJsonBody) {
  HTTPCLIENT_guarda_http_header(c_, "Content-Type: application/json");
  HTTPCLIENT_guarda_http_header(c_, "X-Two: 2");
  HTTPCLIENT_guarda_http_dados(c_, " {\"k\":1,\"s\":[\"\\u00e9\"]}", -1);
  int rc = -1;
  EXPECT_EQ(described(&rc),
            "{\"CURLOPT_HTTPHEADER\":[\"Content-Type: application/json\",\"X-Two: 2\"],"
            "\"CURLOPT_POSTFIELDS\":{\"k\":1,\"s\":[\"\xc3\xa9\"]}}\n");
  EXPECT_EQ(rc, 0);
}

TEST_F(HttpDescription, ABodyThatIsNotJsonLeavesTheVariableAlone) {
  HTTPCLIENT_guarda_http_dados(c_, "a=1&b=2", -1);
  VJSON* mine = reinterpret_cast<VJSON*>(0x1234);
  EXPECT_EQ(HTTPCLIENT_indireto_prepara_string(c_, &mine), 3);
  EXPECT_EQ(mine, reinterpret_cast<VJSON*>(0x1234));
  EXPECT_EQ(HTTPCLIENT_indireto_prepara_string(nullptr, &mine), 2);
  EXPECT_EQ(HTTPCLIENT_indireto_prepara_string(c_, nullptr), 2);
}

}  // namespace
