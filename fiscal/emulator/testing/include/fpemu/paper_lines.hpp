// What the builds' export tests compare papers with: lines at LF, trailing
// blanks cut, one folder a run, and the fiscal day they print on each
// build and on the text-file build.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fpemu/harness.hpp"

namespace fpemu::testing {

// The lines of `text` at each LF; a last line without one is kept.
inline std::vector<std::string> split_lf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

inline std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Makes `folder` and enters it: the builds keep their files in the working
// folder, so each run gets one of its own.
inline void enter_folder(const std::string& folder) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
}

// A print line of `width`: `left` from column 4, `right` ending at the
// last column.
inline std::string line(int width, const std::string& left, const std::string& right) {
  std::string l = "    " + left;
  if (static_cast<int>(l.size() + right.size()) > width) l.resize(width - right.size());
  return l + std::string(width - l.size() - right.size(), ' ') + right;
}

// Three items, the payment, the end, and the feed and cut (the lines still
// queued go out).
inline void coupon(Harness& h, int width) {
  const std::string pay = "01 DINHEIRO";
  h.run_rows({
      {'8', "", 0},
      {';', line(width, "ARROZ 5KG", "T18.00%  10,00 T#"), 0},
      {';', line(width, "FEIJ\xC3O 1KG", "T12.00%  5,50 T#"), 0},
      {';', line(width, "SAL 1KG", "1,00 I#"), 0},
      {'O', "", 0},
      {'i', pay + std::string(width - pay.size() - 5 - 3, ' ') + "20,00   ", 0},
      {'j', "", 0},
      {'9', "", 0},
      {'U', "00", 0},
  });
}

// The day opening, four rates, and a coupon.
inline void day(Harness& h, int width = 56) {
  Provisioning p;
  p.rates = {"001800", "011200", "020700", "100500"};
  ASSERT_EQ(h.provision(p), 0);
  ASSERT_EQ(h.result('1'), 0);
  coupon(h, width);
}

}  // namespace fpemu::testing
