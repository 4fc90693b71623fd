// Printed layout: fields, templates, the document frame, header files and
// the line counter, as the recording back-end receives them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace {

using fpemu::Field;
using fpemu::FieldKind;

// The text is built from the returned length, not from a terminator. A room of 58 stays within the
// 64-byte buffer.
std::string field_text(const Field& f, int room = 58) {
  char out[64] = {};
  const int n = fpemu::format_field(f, out, room);
  return std::string(out, static_cast<std::size_t>(n));
}

TEST(Fields, PrintedForms) {
  const uint8_t zero[8] = {};
  // Amounts are eight BCD bytes holding hundredths: 00...123456 prints as 1234,56. Length 24 gives
  // a field 17 wide, length 22 one 13 wide, which keeps just the last twelve digits, so big loses
  // its leading 1234.
  const uint8_t amount[8] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56};
  const uint8_t big[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56};
  const uint8_t coo[3] = {0x00, 0x01, 0x23};
  const uint8_t coo_zero[3] = {};
  // Dates are BCD day, month and two-digit year, and the century is chosen from the year: 99 gives
  // 1999, while 05 and 90 give 2005 and 2090.
  const uint8_t d1999[3] = {0x15, 0x03, 0x99};
  const uint8_t d2005[3] = {0x01, 0x12, 0x05};
  const uint8_t d2090[3] = {0x31, 0x12, 0x90};
  // The first byte is the ordinal of the century, whose last year is written 00. So 21 with 24 is
  // 2024, 21 with 00 is 2100, 20 with 99 is 1999 and 20 with 00 is 2000.
  const uint8_t clock[9] = {0x21, 0x24, 0x05, 0x17, 0x09, 0x30, 0x00, 0, 0};
  // The last byte set to 1 turns the closing blank of the printed time into a V.
  const uint8_t clock_summer[9] = {0x21, 0x24, 0x05, 0x17, 0x09, 0x30, 0x00, 0, 1};
  const uint8_t clock_2100[9] = {0x21, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0};
  const uint8_t clock_1999[9] = {0x20, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0, 0};
  const uint8_t clock_2000[9] = {0x20, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0};
  // The literal is split because C and D are hex digits and would otherwise join the \x7F escape.
  // The two control bytes print as blanks, while 0xC9 passes through.
  const char text[] =
      "AB\x01\x7F"
      "CD\xC9";
  // For kDigits a length of 3 prints all six digits of three bytes, zeros included. Length 19
  // covers the same three bytes but blanks the leading zeros, keeping one digit for a value of
  // zero.
  struct Case {
    Field field;
    std::string expected;
  } cases[] = {
      {{FieldKind::kAmount, 24, zero}, std::string(13, ' ') + "0,00"},
      {{FieldKind::kAmount, 24, amount}, std::string(10, ' ') + "1234,56"},
      {{FieldKind::kAmount, 24, big}, "12345678901234,56"},
      {{FieldKind::kAmount, 22, zero}, std::string(9, ' ') + "0,00"},
      {{FieldKind::kAmount, 22, big}, "5678901234,56"},
      {{FieldKind::kAmount, 22, amount}, "      1234,56"},
      {{FieldKind::kDigits, 3, coo}, "000123"},
      {{FieldKind::kDigits, 19, coo}, "   123"},
      {{FieldKind::kDigits, 19, coo_zero}, "     0"},
      {{FieldKind::kDigits, 2, coo + 1}, "0123"},
      {{FieldKind::kDate, 9, d1999}, "15/03/1999"},
      {{FieldKind::kDate, 9, d2005}, "01/12/2005"},
      {{FieldKind::kDate, 9, d2090}, "31/12/2090"},
      {{FieldKind::kDateTime, 7, clock}, "17/05/2024 09:30 "},
      {{FieldKind::kDateTime, 7, clock_summer}, "17/05/2024 09:30V"},
      {{FieldKind::kDateTime, 7, clock_2100}, "01/01/2100 00:00 "},
      {{FieldKind::kDateTime, 7, clock_1999}, "31/12/1999 23:59 "},
      {{FieldKind::kDateTime, 7, clock_2000}, "01/01/2000 00:00 "},
      {{FieldKind::kText, 7, text}, "AB  CD\xC9"},
      {{FieldKind::kText, 3, text}, "AB "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(field_text(c.field), c.expected)
        << static_cast<int>(c.field.kind) << "/" << c.field.length;
  // The full field is 17 wide with ten leading blanks, so its first five characters hold no digit.
  EXPECT_EQ(field_text({FieldKind::kAmount, 24, amount}, 5), "     ");  // cut at the room left
}

class Layout : public CoreTest {};

TEST_F(Layout, TitleIsCentredAndExpanded) {
  rec::script().columns = 48;
  fpemu::print_title("LEITURA X");
  const auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 2u);  // no header or owner lines in the image
  // Expanded characters take two columns, so 48 columns hold 24 of them, and the nine-character
  // title gets (24 - 9) / 2 = 7 leading blanks. Mark, blanks and title make 17, and 31 blanks fill
  // the line to 48.
  const std::string expected = "!" + std::string(7, ' ') + "LEITURA X" + std::string(31, ' ');
  EXPECT_EQ(lines[1], expected);
  EXPECT_EQ(lines[1].size(), 48u);  // '!' mark counted, as the line is w wide
  // A title of half the width or more gets no leading blanks.
  rec::reset();
  rec::script().columns = 40;
  // With the flag cleared the second title starts a document afresh, as the first one did, and is
  // again the second line recorded.
  fpemu::clear_header_printed();
  fpemu::print_title("RELAT\xD3RIO GERENCIAL DE VENDAS");
  EXPECT_EQ(rec::printed()[1], "!RELAT\xD3RIO GERENCIAL DE VENDAS" + std::string(10, ' '));
}

TEST_F(Layout, HeaderBlockPrintsHeaderThenOwnerLinesOnce) {
  rec::script().columns = 48;
  put_text(fpemu::image.header_lines[0], "LOJA EXEMPLO LTDA");
  put_text(fpemu::image.header_lines[2], "!  OFERTAS");
  put_text(fpemu::image.owner_lines[0], "CNPJ 00.000.000/0001-00");
  // header_lines[1] and the other lines start with a zero byte: skipped
  EXPECT_EQ(fpemu::print_header_block(), 0);
  auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 3u);
  // An image line is 44 wide and is centred as a whole field, not by its text: (48 - 44) / 2 gives
  // two blanks before it, whatever its length.
  EXPECT_EQ(lines[0], "  LOJA EXEMPLO LTDA" + std::string(29, ' '));
  // expanded: (24 - 22) / 2 leading blanks, the leading blanks of the text kept
  EXPECT_EQ(lines[1], "! " + std::string("  OFERTAS") + std::string(38, ' '));
  EXPECT_EQ(lines[2], "  CNPJ 00.000.000/0001-00" + std::string(23, ' '));
  EXPECT_TRUE(fpemu::header_printed());
  rec::reset();
  rec::script().columns = 48;
  // The flag set by the first call makes this one succeed without printing. The closing lines
  // clear it, so the next document gets its header again.
  EXPECT_EQ(fpemu::print_header_block(), 0);
  EXPECT_TRUE(rec::printed().empty());
  fpemu::print_closing_lines();
  EXPECT_FALSE(fpemu::header_printed());
}

TEST_F(Layout, HeaderBlockOnNarrowPaper) {
  rec::script().columns = 40;
  const std::string long_line = "1234567890123456789012345678901234567890ABCD";
  put_text(fpemu::image.header_lines[0], long_line);
  // The fifth and last owner line is set alone, which shows that empty lines before it do not end
  // the block.
  put_text(fpemu::image.owner_lines[4], "!EXPANDIDO");
  fpemu::print_header_block();
  const auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], long_line.substr(0, 40));
  EXPECT_EQ(lines[1], "!EXPANDIDO" + std::string(31, ' '));  // half width 20: no leading blanks
}

TEST_F(Layout, ClosingLinesWithAndWithoutIdentificationText) {
  rec::script().columns = 48;
  put_text(fpemu::image.brand, "VELMORA SISTEMAS");
  put_text(fpemu::image.model, "VR4M-E");
  const uint8_t serial[4] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(fpemu::image.identification, serial, 4);
  fpemu::print_closing_lines();
  auto lines = rec::printed();
  ASSERT_EQ(lines.size(), 2u);
  // Without an identification text the line is built from the image: the model is cut to five
  // characters, losing its E, and the four BCD serial bytes print as eight digits.
  EXPECT_EQ(lines[1], "VELMORA  VR4M-  Fabr:12345678");
  rec::reset();
  rec::script().columns = 48;
  // Once a text is set, fixed names replace the image's brand and model, and the text takes the
  // place of the serial number.
  fpemu::set_identification_text("LOJA 7 CAIXA 2");
  fpemu::print_closing_lines();
  lines = rec::printed();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Velmora  FPEMU  LOJA 7 CAIXA 2");
  // The text is cut at 20 characters.
  fpemu::set_identification_text("123456789012345678901234");
  rec::reset();
  fpemu::print_closing_lines();
  EXPECT_EQ(rec::printed()[1], "Velmora  FPEMU  12345678901234567890");
}

TEST_F(Layout, HeaderFileLines) {
  rec::script().columns = 48;
  // The first character of each line decides its form: '!' prints expanded and stays as the mark,
  // '_' prints normally and is dropped, and a line with another first character, or an empty one,
  // is skipped. At 48 columns an expanded line keeps 24 characters after its mark.
  std::string text = "!GRANDE TITULO DO CABECALHO MUITO LONGO DEMAIS\n";  // cut at 24
  text += "_linha normal\n";
  text += "comentario ignorado\n";
  text += "\n";
  // The rest of this line begins with '!', so reading on from the cut as if it were a new line
  // would print a fifth, expanded line. The count of 4 rules that out.
  text += "_" + std::string(88, 'A') + "!depois do corte\n";  // rest beyond 89 skipped
  text += "_" + std::string(60, 'B') + "\n";                  // cut at the width
  ASSERT_TRUE(vorn::testing::write_file(path("CAB.TXT"), text));
  fpemu::set_header_file(path("CAB.TXT").c_str());
  EXPECT_EQ(fpemu::print_header_file_lines(), 4);
  const std::vector<std::string> expected = {"!GRANDE TITULO DO CABECAL", "linha normal",
                                             std::string(48, 'A'), std::string(48, 'B')};
  EXPECT_EQ(rec::printed(), expected);

  // The same file with CR LF line ends prints the same.
  rec::reset();
  rec::script().columns = 48;
  ASSERT_EQ(vorn::testing::run_command("unix2dos -q " + path("CAB.TXT")).status, 0);
  // Makes sure the conversion took place; otherwise the second pass would merely repeat the LF
  // case.
  ASSERT_NE(vorn::testing::read_file(path("CAB.TXT")).find("\r\n"), std::string::npos);
  EXPECT_EQ(fpemu::print_header_file_lines(), 4);
  EXPECT_EQ(rec::printed(), expected);
}

TEST_F(Layout, HeaderFileLimitsAndOddBytes) {
  rec::script().columns = 48;
  std::string text;
  // Twelve valid lines against a limit of nine: printing stops after index 8.
  for (int i = 0; i < 12; ++i) text += "_linha " + std::to_string(i) + "\n";
  ASSERT_TRUE(vorn::testing::write_file(path("MUITAS.TXT"), text));
  fpemu::set_header_file(path("MUITAS.TXT").c_str());
  EXPECT_EQ(fpemu::print_header_file_lines(), 9);
  EXPECT_EQ(rec::printed().back(), "linha 8");

  rec::reset();
  // The explicit length of 14 keeps the embedded zero byte, at which a plain literal would end.
  // The zero cuts the text of its own line, yet the next line is still read, even without a
  // newline at its end.
  ASSERT_TRUE(vorn::testing::write_file(path("NUL.TXT"), std::string("_ab\0cd\n_ultima", 14)));
  fpemu::set_header_file(path("NUL.TXT").c_str());
  EXPECT_EQ(fpemu::print_header_file_lines(), 2);
  const std::vector<std::string> expected = {"ab", "ultima"};
  EXPECT_EQ(rec::printed(), expected);

  fpemu::set_header_file(path("FALTA.TXT").c_str());
  EXPECT_EQ(fpemu::print_header_file_lines(), 0);
}

TEST_F(Layout, HeaderBlockFromFileElseFromTheImage) {
  rec::script().columns = 48;
  put_text(fpemu::image.header_lines[0], "DA MEMORIA");
  ASSERT_TRUE(vorn::testing::write_file(path("CAB.TXT"), "_DO ARQUIVO\n"));
  ASSERT_TRUE(vorn::testing::write_file(path("VAZIO.TXT"), "nada para imprimir\n"));
  fpemu::set_header_file(path("CAB.TXT").c_str());
  fpemu::print_header_block();
  ASSERT_EQ(rec::printed().size(), 1u);
  EXPECT_EQ(rec::printed()[0], "DO ARQUIVO");
  // A file that yields no lines falls back to the image's lines.
  rec::reset();
  // Without this the flag set by the first print would make the next block print nothing.
  fpemu::clear_header_printed();
  fpemu::set_header_file(path("VAZIO.TXT").c_str());
  fpemu::print_header_block();
  ASSERT_EQ(rec::printed().size(), 1u);
  EXPECT_EQ(rec::printed()[0].substr(0, 12), "  DA MEMORIA");
}

TEST_F(Layout, TemplatesBuildLinesInBlanksCutAtTheWidth) {
  rec::script().columns = 40;
  const uint8_t total[8] = {0, 0, 0, 0, 0, 0, 0x10, 0x50};
  const Field fields[] = {{FieldKind::kAmount, 24, total}, {FieldKind::kText, 4, "ABCD"}};
  // Each '@' takes the next field and '\r' ends a line; the field position runs on across lines,
  // so the second line gets ABCD. The text after the last '\r' prints as well. The amount is 17
  // wide: twelve blanks and 10,50.
  fpemu::print_template("!TOTAL R$ @\r@ fim\rsem campo @ @\rultima", fields, 2);
  const std::vector<std::string> expected = {
      "!TOTAL R$ " + std::string(12, ' ') + "10,50",  // expanded, '!' removed
      "ABCD fim",
      "sem campo  ",  // fields run out: nothing printed for them
      "ultima",
  };
  EXPECT_EQ(rec::printed(), expected);
  rec::reset();
  rec::script().columns = 40;
  fpemu::print_template(("X" + std::string(60, '=') + "\r").c_str(), nullptr, 0);
  EXPECT_EQ(rec::printed()[0], "X" + std::string(39, '='));
}

// The short rule (31 + 14) and the item rule (10 + 35) both end at column 45, three short of the
// full width; the argument of the item rule is its indent.
TEST_F(Layout, Rules) {
  rec::script().columns = 48;
  fpemu::print_rule();
  fpemu::print_short_rule();
  fpemu::print_item_rule(10);
  const std::vector<std::string> expected = {std::string(48, '-'),
                                             std::string(31, ' ') + std::string(14, '-'),
                                             std::string(10, ' ') + std::string(35, '-')};
  EXPECT_EQ(rec::printed(), expected);
}

TEST_F(Layout, LineCounter) {
  rec::script().columns = 48;
  fpemu::image.state = 4;  // a non-fiscal voucher: its lines are counted
  std::vector<int> seen;
  for (int i = 0; i < 12; ++i) {
    fpemu::print_document_line("linha");
    seen.push_back(fpemu::image.line_counter);
  }
  // The counter goes from 10 back to 1, not to 0; 0 is left to the cases below, where counting
  // starts over.
  const std::vector<int> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2};
  EXPECT_EQ(seen, expected);
  fpemu::print_plain_line("!expandida");
  EXPECT_EQ(fpemu::image.line_counter, 0);
  fpemu::print_document_line("linha");
  EXPECT_EQ(fpemu::image.line_counter, 1);
  // In these states a document line clears the counter instead of raising it, so the 5 set
  // beforehand must be gone.
  for (uint8_t state : {3, 6, 7, 8}) {
    fpemu::image.state = state;
    fpemu::image.line_counter = 5;
    fpemu::print_document_line("item");
    EXPECT_EQ(fpemu::image.line_counter, 0) << int{state};
  }
  const auto lines = rec::printed();
  EXPECT_EQ(lines[12], "!expandida");
  EXPECT_EQ(lines[13], "linha");  // document lines are never expanded
}

TEST_F(Layout, LineAnsweredOneIsRepeatedAtMostThreeTimes) {
  // line_answers is used up one line at a time, while line_answer below holds for each attempt. An
  // answer of 1 asks for a repeat, and the third 1 becomes kPrinterError. Another code, such as
  // 11, is passed on after a single attempt.
  rec::script().line_answers = {1, 0};
  EXPECT_EQ(fpemu::emit_line("a", false), 0);
  EXPECT_EQ(rec::count(rec::Op::kImprimeLinha), 2);
  rec::reset();
  rec::script().line_answer = 1;
  EXPECT_EQ(fpemu::emit_line("b", false), fpemu::kPrinterError);
  EXPECT_EQ(rec::count(rec::Op::kImprimeLinha), 3);
  rec::reset();
  rec::script().line_answers = {11};
  EXPECT_EQ(fpemu::emit_line("c", true), 11);
  EXPECT_EQ(rec::count(rec::Op::kImprimeLinha), 1);
}

}  // namespace
