// The interpreter on the byte sequences the back-end sends and on the
// standard forms of other encoders, whole and a byte at a time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorn/sim/escposinterp.hpp"
#include "vorn/sim/receiptkit.hpp"

namespace es = vorn::sim::escpos;

namespace {

// Takes the bytes as integers, so a NUL or a value above 0x7F can stand inside a command; a string
// literal made into a std::string would stop at the NUL.
std::string b(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(static_cast<char>(c));
  return s;
}

const std::string ESC = "\x1b", GS = "\x1d";

// GS ( k with its two count bytes.
std::string gs_k(const std::string& body) {
  // The count goes low byte first and covers the body alone: a 3-byte body gives 03 00, a 300-byte
  // one 2C 01.
  return GS + "(k" + b({static_cast<int>(body.size() & 0xFF), static_cast<int>(body.size() >> 8)}) +
         body;
}

struct Case {
  // Becomes the test's name suffix through the lambda of INSTANTIATE_TEST_SUITE_P, so it must be
  // unique in the list and made of letters and digits.
  const char* name;
  int model;
  std::string bytes;
  // Compared in both passes, so an empty list asserts that nothing is printed, unlike an empty
  // `labels`.
  std::vector<std::string> paper;
  std::vector<std::string> labels;  // empty: not checked
};

std::vector<Case> cases() {
  const std::string qr_data = "https://vorn.example/nfce?p=1";
  // The settings and the data come before function 81, which prints what function 80 stored; 81
  // alone is an error, as QrPrintWithoutDataIsAnError shows. The data body is 3 header bytes and
  // 29 of text, so its count is 20 00 in hex.
  std::string qr = GS + "a" + b({1}) + gs_k(b({49, 65, 50, 0})) + gs_k(b({49, 67, 4})) +
                   gs_k(b({49, 69, 48})) + ESC + "$" + b({174, 0}) +
                   gs_k("\x31\x50\x30" + qr_data) + gs_k(b({49, 81, 48})) + GS + "a" + b({0});
  // Expected paper is Latin-1: the page-850 bytes 87 C6 come out as E7 E3. In the counted CODE128
  // form the count includes the code-set marks, so "{C" and 12, 34, 50 make 5 and print 123450. A
  // set C value below ten keeps its zero (7 gives 07), "{{" stands for one brace, and a value of
  // 100 turns the whole command into an error. The self-checkout ITF carries its length (6 for
  // 012345), while its EAN13 runs up to the next ESC.
  return {
      {"InitialisationLeavesNoPaper",
       1,
       ESC + "@" + ESC + "t" + b({2}) + ESC + "3" + b({40}),
       {},
       {"ESC @", "ESC t", "ESC 3"}},
      {"TextFromCodePage850",
       1,
       ESC + "!" + b({1}) + "a\x87\xc6o\n",
       {"a\xe7\xe3o"},
       {"ESC !", "TEXT", "LF"}},
      {"ExpandedLineMarked",
       0,
       ESC + "!" + b({0x21}) + "TOTAL\n" + ESC + "!" + b({1}) + "item\n" + GS + "!" + b({0x10}) +
           "wide\n",
       {"[exp]", "TOTAL", "item", "[exp]", "wide"},
       {}},
      {"EmptyLine", 1, ESC + "3" + b({40}) + ESC + "!" + b({0}) + "\n", {""}, {}},
      {"Drawer",
       1,
       ESC + "p" + b({0, 10, 50}) + ESC + "p" + b({1, 10, 50}),
       {"[gaveta]", "[gaveta]"},
       {"ESC p", "ESC p"}},
      {"FeedPrintsWaitingTextThenCut",
       1,
       "fim" + ESC + "d" + b({6}) + GS + "V" + b({1}),
       {"fim", "[corte]"},
       {"TEXT", "ESC d", "GS V"}},
      {"CutForms",
       1,
       GS + "V" + b({48}) + GS + "V" + b({66, 3}) + GS + "V" + b({0}),
       {"[corte]", "[corte]", "[corte]"},
       {}},
      {"Ean13NulEnded",
       1,
       GS + "w" + b({3}) + GS + "h" + b({48}) + GS + "H" + b({0}) + GS + "f" + b({1}) + GS + "k" +
           b({2}) + "7891234567895" + b({0}),
       {"[barras EAN13 7891234567895]"},
       {"GS w", "GS h", "GS H", "GS f", "GS k"}},
      {"ItfOddLengthPadded", 1, GS + "k" + b({5}) + "012345" + b({0}), {"[barras ITF 012345]"}, {}},
      {"Code128CodeSetCPairs",
       1,
       GS + "k" + b({73, 5}) + "{C" + b({12, 34, 50}),
       {"[barras CODE128 123450]"},
       {"GS k"}},
      {"Code128CodeSetsBAndA",
       1,
       GS + "k" + b({73, 11}) + "{BAb-{C" + b({7, 99}) + "{{" + GS + "k" + b({73, 5}) + "{AXY1",
       {"[barras CODE128 Ab-0799{]", "[barras CODE128 XY1]"},
       {}},
      {"CountedForms",
       1,
       GS + "k" + b({67, 13}) + "7891234567895" + GS + "k" + b({69, 4}) + "AB12" + GS + "k" +
           b({70, 4}) + "1234" + GS + "k" + b({71, 5}) + "A123B" + GS + "k" + b({68, 8}) +
           "12345670",
       {"[barras EAN13 7891234567895]", "[barras CODE39 AB12]", "[barras ITF 1234]",
        "[barras CODABAR A123B]", "[barras EAN8 12345670]"},
       {}},
      {"QrCodeSequence",
       2,
       qr,
       {"[qrcode " + qr_data + "]"},
       {"GS a", "GS ( k 65", "GS ( k 67", "GS ( k 69", "ESC $", "GS ( k 80", "GS ( k 81", "GS a"}},
      {"SelfCheckoutEan13EndsAtTheNextCommand",
       2,
       ESC + "|0" + b({8, 2}) + "0" + "7891234567895" + ESC + "3" + b({56}) + ESC + "!" + b({0}) +
           "\n",
       {"[barras EAN13 7891234567895]", ""},
       {"ESC |", "ESC 3", "ESC !", "LF"}},
      {"SelfCheckoutItfCounted",
       2,
       ESC + "|1" + b({8, 6}) + "0" + "012345",
       {"[barras ITF 012345]"},
       {"ESC |"}},
      {"SelfCheckoutCode128",
       2,
       ESC + "(B" + b({8, 0, 6, 2, 0, 10, 0, 0}) + "C" + "12345",
       {"[barras CODE128 12345]"},
       {"ESC ( B"}},
      {"SelfCheckoutFormsUnknownElsewhere",
       1,
       ESC + "|1" + b({8, 2}) + "012",
       {"[? 1B 7C 31 08 02 30 31 32]"},
       {"ERROR"}},
      {"UnknownSequences",
       1,
       "ab" + ESC + "x" + "c\n" + b({7}) + GS + "k" + b({99}) + GS + "k" + b({73, 2}) + "{C" + GS +
           "k" + b({73, 3}) + "{C" + b({100}),
       {"ab", "[? 1B 78]", "c", "[? 07]", "[? 1D 6B 63]", "[barras CODE128 ]",
        "[? 1D 6B 49 03 7B 43 64]"},
       {"TEXT", "ERROR", "TEXT", "LF", "ERROR", "ERROR", "GS k", "ERROR"}},
      {"QrPrintWithoutDataIsAnError",
       1,
       gs_k(b({49, 81, 48})),
       {"[? 1D 28 6B 03 00 31 51 30]"},
       {"ERROR"}},
      {"ResetDropsTheWaitingText", 1, "lost" + ESC + "@" + "kept\n", {"kept"}, {}},
  };
}

class InterpCases : public ::testing::TestWithParam<Case> {};

// Feeds each case twice. The whole pass also checks the journal; the slow one compares just the
// paper, because a text run fed in pieces may fill several entries.
TEST_P(InterpCases, WholeAndByteByByte) {
  const Case& c = GetParam();
  // This pass ends without finish(), so the bytes of a case must end on a complete command or the
  // comparison with the journal fails.
  es::Interpreter whole(c.model);
  whole.feed(c.bytes);
  EXPECT_EQ(whole.paper(), c.paper);
  std::string journaled;
  std::vector<std::string> labels;
  for (const es::Entry& e : whole.journal()) {
    journaled += e.bytes;
    labels.push_back(e.label);
    // Holds both ways: a flagged entry is labelled ERROR, and an entry with that label is flagged.
    EXPECT_EQ(e.error, e.label == "ERROR");
  }
  // Every byte is journaled, in order.
  EXPECT_EQ(journaled, c.bytes);
  if (!c.labels.empty()) {
    EXPECT_EQ(labels, c.labels);
  }

  // Bytes arriving one at a time make the same commands (text runs apart).
  es::Interpreter slow(c.model);
  // The one-character string keeps a NUL as a byte of its own, which the NUL-ended barcode forms
  // depend on.
  for (char ch : c.bytes) slow.feed(std::string(1, ch));
  slow.finish();
  EXPECT_EQ(slow.paper(), c.paper);
}

INSTANTIATE_TEST_SUITE_P(Sequences, InterpCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Interp, StatusRequestAnswersTheStatusByte) {
  es::Interpreter in;
  EXPECT_EQ(in.feed(b({0x10, 0x04, 1})), b({0x16}));
  in.set_status(0x12);
  // Two requests in one feed give their answers joined in order, one byte for each.
  EXPECT_EQ(in.feed(b({0x10, 0x04, 1, 0x10, 0x04, 4})), b({0x12, 0x12}));
  EXPECT_EQ(in.journal().back().label, "DLE EOT");
  EXPECT_EQ(in.journal().back().answer, b({0x12}));
  // No such status: an error, no answer.
  EXPECT_EQ(in.feed(b({0x10, 0x04, 9})), "");
  EXPECT_TRUE(in.journal().back().error);
  // The refused request also shows on the paper, as its three bytes in hex.
  EXPECT_EQ(in.paper().back(), "[? 10 04 09]");
}

TEST(Interp, WaitsForArgumentsAndTakesACutShortCommandAtTheEnd) {
  EXPECT_EQ(es::measure(ESC).kind, es::Span::kNeedMore);
  EXPECT_EQ(es::measure(ESC + "p" + b({0, 10})).kind, es::Span::kNeedMore);
  // This barcode form has no count, so without its closing NUL the command is still open.
  EXPECT_EQ(es::measure(GS + "k" + b({2}) + "789").kind, es::Span::kNeedMore);
  EXPECT_EQ(es::measure(GS + "k" + b({73, 5}) + "{C").kind, es::Span::kNeedMore);
  // The literal is split because \x30abc would be read as one long hex escape. The full command is
  // 11 bytes: 3 of prefix, 2 of count and a body of 6; cutting at 7 leaves 2 bytes of the body.
  EXPECT_EQ(es::measure(gs_k("\x31\x50\x30"
                             "abc")
                            .substr(0, 7))
                .kind,
            es::Span::kNeedMore);
  // A text run stops in front of the ESC, so 3 of the 5 bytes are measured.
  const es::Span text = es::measure("abc\x1b@");
  EXPECT_EQ(text.kind, es::Span::kCommand);
  EXPECT_EQ(text.size, 3u);

  es::Interpreter in;
  // The open command leaves no paper until finish(), which turns the waiting bytes into an error
  // line.
  in.feed(GS + "k" + b({2}) + "789");
  EXPECT_TRUE(in.paper().empty());
  in.finish();
  EXPECT_EQ(in.paper(), std::vector<std::string>{"[? 1D 6B 02 37 38 39]"});
}

TEST(Interp, CodePage850TableAgainstTheLetters) {
  // The letters the back-end sends, by their code-page-850 codes.
  const struct {
    int cp850, latin1;
  } letters[] = {{0xB7, 0xC0}, {0xB5, 0xC1}, {0xB6, 0xC2}, {0xC7, 0xC3}, {0x80, 0xC7},
                 {0x90, 0xC9}, {0xD2, 0xCA}, {0xD6, 0xCD}, {0xE0, 0xD3}, {0xE2, 0xD4},
                 {0xE5, 0xD5}, {0xE9, 0xDA}, {0x85, 0xE0}, {0xA0, 0xE1}, {0x83, 0xE2},
                 {0xC6, 0xE3}, {0x87, 0xE7}, {0x82, 0xE9}, {0x88, 0xEA}, {0xA1, 0xED},
                 {0xA2, 0xF3}, {0x93, 0xF4}, {0xE4, 0xF5}, {0xA3, 0xFA}};
  // Calls the conversion directly, apart from feed(); the streamed code names the failing letter.
  for (const auto& l : letters) EXPECT_EQ(es::latin1_of_cp850(l.cp850), l.latin1) << l.cp850;
  EXPECT_EQ(es::latin1_of_cp850('A'), 'A');
  EXPECT_EQ(es::latin1_of_cp850(0xC4), '?');  // a box-drawing sign
}

}  // namespace

namespace {

// The stand-in kit writes the same paper for the same receipt.
TEST(Interp, PaperMatchesTheStandInKit) {
  const std::string esc = "\x1b", gs = "\x1d";
  es::Interpreter in(1);
  // The second pair of count bytes, 7 and 0, covers the 3 header bytes and the 4 of "abcd". Mode
  // 0x21 must come out as the kit's bold line does.
  in.feed(esc + "!" + b({1}) + "Cafe\n" + esc + "!" + b({0x21}) + "TOTAL 7,50\n" + gs + "k" +
          b({73, 5}) + "{C" + b({12, 34, 50}) + gs + "(k" + b({7, 0, 49, 80, 48}) + "abcd" + gs +
          "(k" + b({3, 0, 49, 81, 48}));
  const std::string kit = vorn::sim::receipt::parse_tagged(
      "Cafe\n<b>TOTAL 7,50</b>\n<code128c>123450</code128c>"
      "<qrcode>abcd</qrcode>");
  EXPECT_EQ(es::paper_text(in.paper()), kit + "\n");
}

// Bematech's own forms, read with its personality, whole and byte by
// byte; the plain reading takes them as unknown sequences.
TEST(Interp, BematechForms) {
  const std::string esc = "\x1b", gs = "\x1d";
  const std::string data = "https://example.com/q";
  // After "GS kQ" come four parameter bytes, then the length, low byte first, and the data. The
  // high byte is fixed at 0, so `data` must stay under 256 bytes; here it has 21.
  const std::string bytes = esc + "3" + b({18}) + esc + b({0x0F}) + "   LINHA\n" + esc + "v" +
                            b({2}) + esc + "a" + b({1}) + gs + "kQ" + b({2, 4, 9, 1}) +
                            b({static_cast<int>(data.size()), 0}) + data + esc + "a" + b({0});
  const std::vector<std::string> paper = {"   LINHA", "[gaveta]", "[qrcode " + data + "]"};
  for (bool bytewise : {false, true}) {
    SCOPED_TRACE(bytewise);
    es::Interpreter in(1);
    in.set_personality(es::kBematech);
    if (bytewise)
      for (char c : bytes) in.feed(std::string(1, c));
    else in.feed(bytes);
    in.finish();
    EXPECT_EQ(in.paper(), paper);
    std::string seen;
    for (const auto& e : in.journal()) {
      // With the personality set no piece may be refused, in either way of feeding.
      EXPECT_FALSE(e.error) << es::spaced_hex(e.bytes);
      seen += e.bytes;
    }
    EXPECT_EQ(seen, bytes);
  }
  es::Interpreter plain(1);
  plain.feed(esc + "v" + b({2}) + gs + "kQ" + b({2, 4, 9, 1, 1, 0}) + "x");
  plain.finish();
  bool errors = false;
  // One error entry is enough, since the plain reading may split these bytes into several entries.
  for (const auto& e : plain.journal()) errors = errors || e.error;
  EXPECT_TRUE(errors);
}

}  // namespace
