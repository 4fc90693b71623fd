// Value elements both ways: booleans, 32-bit integers read as the 32-bit
// atol does, doubles written and read in the C locale whatever the host's.
#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <string>

#include "log_capture.hpp"
#include "vorn/soaprt/soaprt.hpp"

namespace {

using namespace vorn::soaprt;

// Wraps the text in a v element, reads it with f under the name "ns:v" and returns the result. The
// prefix differs from the document's on purpose, as tags match by local name. The start value
// shows through if f writes nothing. The <next> after the element proves the reader stopped just
// past </v>.
template <class T, class F>
T read_value(const std::string& text, F f, T start) {
  CXml x;
  x.carrega("<v>" + text + "</v><next>");
  T v = start;
  f(x, "ns:v", v);
  // The closing tag was consumed.
  EXPECT_TRUE(x.abre_tag("next"));
  return v;
}

TEST(ValueElements, Bool) {
  EXPECT_EQ(read_value<unsigned char>("true", soap_trata_bool, 7), 1);
  EXPECT_EQ(read_value<unsigned char>("false", soap_trata_bool, 7), 0);
  // The match is exact, so an empty text, another case, a digit or a leading space all raise code
  // 22. The variable must still hold its 7 afterwards.
  for (const char* bad : {"", "TRUE", "1", " true"}) {
    soaprt_test::LogCapture log;
    CXml x;
    x.carrega(std::string("<v>") + bad + "</v>");
    unsigned char v = 7;
    try {
      soap_trata_bool(x, "v", v);
      ADD_FAILURE() << bad;
    } catch (const CVExcecao& e) {
      EXPECT_EQ(e.codigo(), 22);
    }
    EXPECT_EQ(v, 7);
    EXPECT_EQ(log.last(), "Excecao,basesoap(55):22[valor desconhecido para boolean.].");
  }
  // A CXml that was never loaded with carrega writes instead of reading. The 5 shows that a
  // nonzero byte other than 1 is still written as "true".
  CXml w;
  unsigned char t = 5, f = 0;
  soap_trata_bool(w, "a", t);
  soap_trata_bool(w, "b", f);
  EXPECT_EQ(w.texto(), "<a>true</a><b>false</b>");
}

TEST(ValueElements, Integers) {
  // Parsing stops at the first character that is not a digit, text without digits gives 0, and
  // values out of range clamp: 99999999999 becomes INT32_MAX even where the host's long has 64
  // bits.
  const std::pair<const char*, int32_t> rows[] = {
      {"12ab", 12},
      {"", 0},
      {"-5", -5},
      {"  +42", 42},
      {"abc", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"99999999999", INT32_MAX},
      {"-99999999999", INT32_MIN},
  };
  for (const auto& [text, want] : rows) {
    EXPECT_EQ(read_value<int32_t>(text, soap_trata_long, 3), want) << text;
    EXPECT_EQ(read_value<int>(text, soap_trata_int, 3), want) << text;
    EXPECT_EQ(soap_atol(text), want) << text;
  }
  CXml w;
  int32_t l = INT32_MIN;
  int i = -7;
  soap_trata_long(w, "l", l);
  soap_trata_int(w, "i", i);
  EXPECT_EQ(w.texto(), "<l>-2147483648</l><i>-7</i>");
}

TEST(ValueElements, DoublesIgnoreTheHostLocale) {
  // The string returned by setlocale may be overwritten by the next call, so it is copied before
  // the locale changes.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_ALL, "pt_BR.UTF-8")) GTEST_SKIP() << "pt_BR.UTF-8 is not installed";
  CXml w;
  double d = 10.5, big = 1.7976931348623157e308, neg = -0.25;
  soap_trata_double(w, "d", d);
  soap_trata_double(w, "b", big);
  soap_trata_double(w, "n", neg);
  // The 29 characters are 16 for the whole d element, 3 for <b> and the first 10 of the 309 digits
  // the largest double has before its point.
  EXPECT_EQ(w.texto().substr(0, 29), "<d>10.500000</d><b>1797693134");
  EXPECT_NE(w.texto().find(".000000</b><n>-0.250000</n>"), std::string::npos) << w.texto();
  EXPECT_DOUBLE_EQ(read_value<double>("10.5", soap_trata_double, 1.0), 10.5);
  EXPECT_DOUBLE_EQ(read_value<double>(" 2.5e3xyz", soap_trata_double, 1.0), 2500.0);
  // Under pt_BR the comma would be the decimal mark and give 10.5. In the C locale it ends the
  // number, leaving 10.
  EXPECT_DOUBLE_EQ(read_value<double>("10,5", soap_trata_double, 1.0), 10.0);
  EXPECT_DOUBLE_EQ(read_value<double>("", soap_trata_double, 1.0), 0.0);
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ValueElements, FalseOpenLeavesTheValue) {
  CXml x;
  x.carrega("<other>1</other><v/>");
  std::string s = "keep";
  int32_t l = 9;
  soap_trata_string(x, "v", s);  // reads <other>
  EXPECT_EQ(s, "keep");
  // The mismatched read above has already consumed <other>, so this close skips the "1" and takes
  // </other>, which brings the reader to <v/>.
  x.fecha_tag("other");
  soap_trata_long(x, "v", l);  // <v/> is an empty-element tag
  EXPECT_EQ(l, 9);
}

TEST(ValueElements, StringWritesEscapedText) {
  CXml w;
  std::string s = "1 <& 2 caf\xE9";
  soap_trata_string(w, "ns:t", s);
  EXPECT_EQ(w.texto(), "<ns:t>1 &lt;&amp; 2 caf&#xE9;</ns:t>");
}

}  // namespace
