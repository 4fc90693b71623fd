// textfilter against mawk: python3 writes 100,000 fixed-width ASCII records
// and random filter definitions, each also as an awk program of substr
// comparisons and replacements; both outputs must agree line by line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"
#include "vorn/textfilter.h"

namespace {

using vorn::testing::TempWorkDir;
using vorn::testing::write_file;

// Differential test: a Python script writes the records, the filter definitions and one awk
// program per filter, then mawk and the library process the same records. The work directory's
// files link the steps, so generation must finish before any filter is compared. Each filter is
// parsed once, applied to a fresh copy of every record until a mismatch, and released. Counts of
// nonzero results add up across filters for the closing check.
constexpr int kFilters = 24;
constexpr int kRecords = 100000;

// In each awk program, t keeps the original record for the tests while s collects the changes, so
// later changes overwrite earlier ones where they overlap. Column 5 with text "Ab0" becomes
// substr(s, 1, 4) "Ab0" substr(s, 8), which keeps the width. Columns stop at W - n + 1, so a
// 3-character field starts at 22 at the latest. No delimiter occurs in alpha, so a text cannot end
// its own quoting.
const char kGenerator[] = R"PY(import random, sys
rnd = random.Random(int(sys.argv[1]))
filters, records = int(sys.argv[2]), int(sys.argv[3])
W = 24
alpha = "AaBb01"
with open("records.txt", "w", newline="\n") as out:
    for _ in range(records):
        out.write("".join(rnd.choice(alpha) for _ in range(W)) + "\n")
ops = {".": None, "=": "==", "!": "!=", ">": ">", "]": ">=", "<": "<", "[": "<="}
delims = "'\"/#|%&*;: "

def sep():
    return "".join(rnd.choice(" \t") for _ in range(rnd.randint(0, 2)))

def field(maxlen):
    n = rnd.randint(1, maxlen)
    col = rnd.randint(1, W - n + 1)
    text = "".join(rnd.choice(alpha) for _ in range(n))
    d = rnd.choice(delims)
    return col, text, sep() + str(col) + d + text + d

with open("filters.txt", "w", newline="\n") as defs:
    for i in range(filters):
        tests, changes, definition = [], [], ""
        for _ in range(rnd.randint(1, 2)):
            letter, op = rnd.choice("Cc"), rnd.choice(list(ops))
            col, text, src = field(3)
            definition += sep() + letter + op + src
            if ops[op] is None:
                tests.append("1")
            elif letter == "C":
                tests.append('toupper(substr(t, %d, %d)) %s toupper("%s")' % (col, len(text), ops[op], text))
            else:
                tests.append('substr(t, %d, %d) %s "%s"' % (col, len(text), ops[op], text))
        for _ in range(rnd.randint(1, 4)):
            col, text, src = field(5)
            definition += sep() + src
            changes.append('s = substr(s, 1, %d) "%s" substr(s, %d)' % (col - 1, text, col + len(text)))
        defs.write(definition + "\n")
        with open("f%d.awk" % i, "w", newline="\n") as prog:
            prog.write("{ t = $0; s = $0\n  if ((%s)) {\n" % ") && (".join(tests))
            for c in changes:
                prog.write("    " + c + "\n")
            prog.write("  }\n  print s\n}\n")
)PY";

// A file that cannot be opened gives an empty vector, which the callers' size checks turn into a
// failure.
std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

class TextfilterOracle : public TempWorkDir {};

TEST_F(TextfilterOracle, AgreesWithMawkOnRandomFilters) {
  ASSERT_TRUE(write_file("gen.py", kGenerator));
  const std::string gen = "/usr/bin/python3 gen.py 20261216 " + std::to_string(kFilters) + " " +
                          std::to_string(kRecords);
  ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
  const std::vector<std::string> records = read_lines("records.txt");
  const std::vector<std::string> defs = read_lines("filters.txt");
  // These sizes guard the indexing of records and defs below.
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords));
  ASSERT_EQ(defs.size(), static_cast<std::size_t>(kFilters));

  int changed_total = 0;
  for (int i = 0; i < kFilters; ++i) {
    SCOPED_TRACE("filter " + std::to_string(i) + ": " + defs[i]);
    const std::string awk_out = "awk" + std::to_string(i) + ".txt";
    // The C locale gives byte order, where "B" (66) sorts before "a" (97), whatever the machine's
    // locale.
    const std::string cmd =
        "LC_ALL=C mawk -f f" + std::to_string(i) + ".awk records.txt > " + awk_out;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<std::string> want = read_lines(awk_out);
    ASSERT_EQ(want.size(), records.size());

    TEXTFILTER4 f;
    ASSERT_EQ(TEXTFILTER4_pegou_definicao(&f, defs[i].c_str()), 1);
    // A record needs 25 bytes here, 24 characters and the NUL.
    char buf[64];
    int changed = 0;
    for (std::size_t n = 0; n < records.size(); ++n) {
      const std::string& rec = records[n];
      std::memcpy(buf, rec.c_str(), rec.size() + 1);
      const int r = TEXTFILTER4_processa(&f, buf, rec.c_str(), sizeof buf - 1, rec.c_str());
      if (r != 0) ++changed;
      if (want[n] != buf) {
        ADD_FAILURE() << "record " << n << " " << rec << ": awk " << want[n] << ", ours " << buf;
        // The failure is non-fatal and only this loop ends, so the filter is still released and
        // the next one runs.
        break;
      }
    }
    TEXTFILTER4_destroi(&f);
    changed_total += changed;
  }
  // the filters must select some records and leave others, or the
  // comparison shows little
  EXPECT_GT(changed_total, kRecords / 10);
  // The sum must lie strictly between 10,000 and 2,400,000, the latter being every record counted
  // for every filter.
  EXPECT_LT(changed_total, kRecords * kFilters);
}
