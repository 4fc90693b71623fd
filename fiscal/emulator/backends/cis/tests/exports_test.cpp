// fpemu_cis through its exports, loaded by its Windows name, against the
// stand-in of miniImpressorasCIS.dll: the status reply, and E04's day on
// the PR-3000 at 56 columns: every line within them, and the paper, with
// the reference folded to ASCII and the blank after each letter of expanded
// lines taken out, the reference paper of the same scripts at 56.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "fpemu/exports_test.hpp"
#include "fpemu/paper_lines.hpp"
#include "vorn/latin1.h"
#include "vorn/plat/testing.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/testing/support.hpp"

namespace {

using fpemu::testing::Harness;
using fpemu::testing::rstrip;

struct PaperLine {
  std::string text;
  bool expanded;
};

// The reference paper's lines folded to ASCII as this build sends them:
// markers and empty lines dropped, each line noting whether it was
// expanded.
std::vector<PaperLine> reference_lines(const std::vector<std::string>& paper) {
  std::vector<PaperLine> out;
  bool expanded = false;
  for (std::string l : paper) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    for (char& c : l) c = static_cast<char>(LATIN1_filtra_carac(static_cast<unsigned char>(c)));
    l = rstrip(l);
    if (!l.empty()) out.push_back({l, expanded});
    expanded = false;
  }
  return out;
}

// The stand-in's paper with the build's own changes undone: markers and
// empty lines dropped, the blank after each letter taken out of the lines
// the reference has expanded (they carry no mark here).
std::vector<std::string> undone(const std::vector<std::string>& paper,
                                const std::vector<PaperLine>& reference) {
  std::vector<std::string> out;
  for (const std::string& l : paper) {
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    if (rstrip(l).empty()) continue;
    std::string line = l;
    const std::size_t k = out.size();
    if (k < reference.size() && reference[k].expanded) {
      line.clear();
      for (std::size_t c = 0; c < l.size(); c += 2) line += l[c];
    }
    out.push_back(rstrip(line));
  }
  return out;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

class CisExports : public fpemu::testing::ExportsTest {
 protected:
  CisExports() : ExportsTest("miniImpressorasCIS.dll") {}
};

TEST_F(CisExports, StatusReply) {
  enter("status");
  Harness h("FPEMU_CIS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  const auto a = h.run('0');
  h.unload();
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(a.reply.size(), 24u);
  const auto byte = [&](int k) { return static_cast<unsigned char>(a.reply[k]); };
  EXPECT_EQ(byte(2), 98);
  EXPECT_EQ(byte(3), 56);
  EXPECT_EQ(byte(4), 2);
  EXPECT_EQ(byte(7), 0x81);
  EXPECT_EQ(byte(8), 0);
  EXPECT_EQ(byte(22), 0);
}

TEST_F(CisExports, DayWithinTheColumnsAndAsTheReferencePaper) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  const std::string sale = path("sale");
  ASSERT_EQ(::mkdir(sale.c_str(), 0700), 0);
  ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " 56 " + sale).status, 0);
  // The cut that ends the day.
  ASSERT_TRUE(vorn::testing::write_file(sale + "/cut.cmds", "'U' \"00\" = 0\n"));
  const std::vector<std::string> scripts = {sale + "/provision.cmds", sale + "/day.cmds",
                                            sale + "/cut.cmds"};
  const auto reference =
      reference_lines(fpemu::testing::reference_paper(scripts, 56, path("reference")));
  ASSERT_GT(reference.size(), 20u);

  enter("cis");
  Harness h("FPEMU_CIS.DLL");
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  for (const auto& s : scripts) ASSERT_TRUE(h.run_script(s));
  h.unload();
  const auto paper = split(vorn::testing::read_file("miniImpressorasCIS.paper"));
  bool total = false, cut = false;
  for (const auto& l : paper) {
    if (l == "[corte]") cut = true;
    if (!l.empty() && l.front() == '[') continue;
    EXPECT_LE(l.size(), 56u) << l;
    if (l.find("TOTAL") != std::string::npos) total = true;
  }
  EXPECT_TRUE(total);
  EXPECT_TRUE(cut);
  std::vector<std::string> want;
  for (const auto& r : reference) want.push_back(r.text);
  EXPECT_EQ(undone(paper, reference), want);
}

}  // namespace
