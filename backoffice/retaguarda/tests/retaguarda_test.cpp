// The server selection of request records, each read from a buffer of its
// exact size, so a read past the end shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "vorn/retaguarda.hpp"

namespace {

// Lays fields over a record of '0' characters that starts with 'Z'. Each replacement is as long as
// its text, so the length holds only while a field ends inside the record; an offset beyond the
// end throws.
std::string record(size_t length, const std::map<size_t, std::string>& at) {
  std::string r(length, '0');
  if (length) r[0] = 'Z';
  for (const auto& [offset, text] : at) r.replace(offset, text.size(), text);
  return r;
}

TEST(RoutedRecords, SelectionOfEachShape) {
  struct Row {
    std::string text;
    const char* prefix;
    int service, sub, qualifier;
    const char* qualifier_text;
  };
  // The 185-character row ends after "12" at 183, so the three absent positions count 0 and give
  // 12000; likewise a lone "9" at 44 gives 900. "=0?" counts 13, 0 and 15, so 1300 + 0 + 15 =
  // 1315. The 'A' row sets its fields one lower so that they land at 7 and 9, leaving the first
  // letter as the only reason for VRTG.
  const Row rows[] = {
      {record(188, {{7, "01"}, {9, "01"}, {44, "005"}, {183, "00123"}}), "RT01", 1, 5, 123,
       "00123"},
      {record(188, {{7, "01"}, {9, "02"}, {44, "007"}, {183, "00000"}}), "RT01", 2, 7, 0, ""},
      {record(188, {{7, "01"}, {9, "03"}, {44, "007"}, {183, "00123"}}), "RT01", 3, 0, 0, ""},
      {record(188, {{7, "02"}, {9, "01"}}), "VRTG", 0, 0, 0, ""},
      {"A" + record(187, {{6, "01"}, {8, "01"}}), "VRTG", 0, 0, 0, ""},
      {"", "VRTG", 0, 0, 0, ""},
      {"Z", "VRTG", 0, 0, 0, ""},
      {"Z0000000", "VRTG", 0, 0, 0, ""},
      {"Z00000001", "RT01", 0, 0, 0, ""},
      {"Z0000000101", "RT01", 1, 0, 0, ""},
      {record(45, {{7, "01"}, {9, "02"}, {44, "9"}}), "RT01", 2, 900, 0, ""},
      {record(100, {{7, "01"}, {9, "01"}, {44, "005"}}), "RT01", 1, 5, 0, ""},
      {record(185, {{7, "01"}, {9, "02"}, {44, "009"}, {183, "12"}}), "RT01", 2, 9, 12000, "12000"},
      // Each position counts its character's low four bits.
      {record(188, {{7, "01"}, {9, "0A"}}), "RT01", 1, 0, 0, ""},
      {record(188, {{7, "01"}, {9, "01"}, {44, "=0?"}, {183, "99999"}}), "RT01", 1, 1315, 99999,
       "99999"},
  };
  for (const Row& r : rows) {
    // A std::string may hold spare capacity that hides an overread, hence a heap block of just the
    // text and its terminator.
    const auto exact = std::make_unique<char[]>(r.text.size() + 1);
    std::memcpy(exact.get(), r.text.c_str(), r.text.size() + 1);
    const Retaguarda::Selecao s = Retaguarda::le_registro_roteado(exact.get());
    EXPECT_STREQ(s.prefixo, r.prefix) << r.text;
    EXPECT_EQ(s.servico, r.service) << r.text;
    EXPECT_EQ(s.sub_operacao, r.sub) << r.text;
    EXPECT_EQ(s.qualificador, r.qualifier) << r.text;
    EXPECT_EQ(s.qualificador_texto(), r.qualifier_text) << r.text;
  }
  EXPECT_STREQ(Retaguarda::le_registro_roteado(nullptr).prefixo, "VRTG");
}

}  // namespace
