// What the builds' export tests compare papers with: lines at LF, trailing
// blanks cut, one folder a run, the fiscal day they print on each build and
// on the text-file build, and emuhost's day laid out at a build's columns.
#pragma once
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fpemu/harness.hpp"
#include "vorn/testing/support.hpp"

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

// --- emuhost's day ------------------------------------------------------------

// The identification the reference paper and a build print the day with.
inline constexpr const char* kSaleIdent =
    "ECF=0001\nSERIE=00001234\nPROPRIETARIO1=MERCADO BOA VISTA LTDA\n"
    "PROPRIETARIO2=RUA DAS ACACIAS 120 - CENTRO\nPROPRIETARIO3=CNPJ 12.345.678/0001-95\n";

// emuhost's provision and day laid out at `columns` by make_sale.py in
// `folder` (made here), then the cut that ends the day and sends what a
// queue still holds: the three scripts into `scripts`.
inline void sale_day(const std::string& folder, int columns, std::vector<std::string>* scripts) {
  const std::string tool =
      vorn::testing::source_dir() + "/fiscal/emulator/tests/sales/make_sale.py";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(vorn::testing::run_command("/usr/bin/python3 " + tool + " " + std::to_string(columns) +
                                       " " + folder)
                .status,
            0);
  ASSERT_TRUE(vorn::testing::write_file(folder + "/cut.cmds", "'U' \"00\" = 0\n"));
  *scripts = {folder + "/provision.cmds", folder + "/day.cmds", folder + "/cut.cmds"};
}

// The build `dll` loaded in the working folder, put in mode 1 and run
// through `scripts`, then unloaded.
inline void run_day(const char* dll, const std::vector<std::string>& scripts) {
  Harness h(dll);
  ASSERT_TRUE(h.load()) << h.error();
  h.set_mode();
  for (const auto& s : scripts) ASSERT_TRUE(h.run_script(s));
  h.unload();
}

// A line of the reference paper, and whether it was printed expanded.
struct PaperLine {
  std::string text;
  bool expanded;
};

// The reference paper's lines: markers and empty lines dropped, trailing
// blanks cut, each noting whether it was expanded; each character through
// `fold` when given (a build that folds its text to ASCII).
inline std::vector<PaperLine> reference_lines(const std::vector<std::string>& paper,
                                              char (*fold)(char) = nullptr) {
  std::vector<PaperLine> out;
  bool expanded = false;
  for (std::string l : paper) {
    if (l == "[exp]") {
      expanded = true;
      continue;
    }
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    if (fold)
      for (char& c : l) c = fold(c);
    l = rstrip(l);
    if (!l.empty()) out.push_back({l, expanded});
    expanded = false;
  }
  return out;
}

// The texts of the reference paper's lines.
inline std::vector<std::string> texts(const std::vector<PaperLine>& reference) {
  std::vector<std::string> out;
  for (const auto& r : reference) out.push_back(r.text);
  return out;
}

// A stand-in's paper with the build's own layout undone: markers and empty
// lines dropped, `indent` taken off the lines that start with it, and the
// blank after each letter taken out of the lines the reference has
// expanded (they carry no mark there).
inline std::vector<std::string> undone(const std::vector<std::string>& paper,
                                       const std::vector<PaperLine>& reference,
                                       const std::string& indent = "") {
  std::vector<std::string> out;
  for (const std::string& l : paper) {
    if (!l.empty() && l.front() == '[' && l.back() == ']') continue;
    std::string line = l.compare(0, indent.size(), indent) == 0 ? l.substr(indent.size()) : l;
    if (rstrip(line).empty()) continue;
    const std::size_t k = out.size();
    if (k < reference.size() && reference[k].expanded) {
      std::string letters;
      for (std::size_t c = 0; c < line.size(); c += 2) letters += line[c];
      line = letters;
    }
    out.push_back(rstrip(line));
  }
  return out;
}

}  // namespace fpemu::testing
