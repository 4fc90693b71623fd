// The signature written into a document with each of libxml2's
// allocations failing in turn: every failure is the command's parse,
// signature or serialisation code (nothing drawn, nothing sent) or a
// whole operation, and nothing leaks.
#include <set>
#include <string>

#include "satcore_support.hpp"
#include "vorn/satcore.h"
#include "xml_alloc.hpp"

namespace satcore_test {
namespace {

using vorn::sim::SatsimFolder;
using vorn::testing::read_file;

using SatSignatureFailures = SatFolder;

TEST_F(SatSignatureFailures, EveryCodeOfEachTrio) {
  ASSERT_TRUE(xml_alloc::installed());
  config("SIMULADO");
  SATCORE_CTX* ctx = nullptr;
  ASSERT_EQ(SATCORE_p_cria(&ctx), 0);
  ASSERT_EQ(SATCORE_p_inicializa(ctx), 0);
  SATCORE_p_guarda_signAC(ctx, "QXNzaW5hdHVyYQ==");
  const std::string doc = "<CFe><infCFe><ide><signAC>x</signAC></ide><total/></infCFe></CFe>";
  struct Row {
    std::string text;
    std::set<int> trio;
  } rows[] = {
      {"3|0|0|" + doc, {25216, 25217, 25218}},
      {"4|0|0|CFe1|" + doc, {25219, 25220, 25221}},
      {"6|0|0|" + doc, {25222, 25223, 25224}},
  };
  SatsimFolder dev("SAT");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 2));
    std::set<int> seen;
    // Once whole, so libxml2's own start-up is behind.
    DYNSTR* first = nullptr;
    SATCORE_p_processa_comando(ctx, row.text.c_str(), &first, nullptr);
    DYNSTR_destroi(first);
    for (int n = 1; n < 2000; ++n) {
      const std::size_t calls = dev.journal().size();
      const std::string session = read_file(path("SAT_SESSAO.CFG"));
      DYNSTR* reply = nullptr;
      int rc = -1;
      const bool reached = xml_alloc::with_failure(
          n, [&] { rc = SATCORE_p_processa_comando(ctx, row.text.c_str(), &reply, nullptr); });
      DYNSTR_destroi(reply);
      if (row.trio.count(rc)) {
        seen.insert(rc);
        EXPECT_EQ(dev.journal().size(), calls) << n;
        EXPECT_EQ(read_file(path("SAT_SESSAO.CFG")), session) << n;
      } else {
        // Past the signature: the operation ran (the device's own
        // libxml2 may have failed too and refused the document).
        EXPECT_EQ(rc, 0) << n;
        if (rc != 0) break;
      }
      if (!reached || (rc == 0 && seen.size() == row.trio.size())) break;
    }
    EXPECT_EQ(seen, row.trio);
  }
  SATCORE_p_destroi(ctx);
}

}  // namespace
}  // namespace satcore_test
