// Texts of dates and times, and the weekday names' bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dates_common.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/testing/support.hpp"

namespace {

using namespace fieldtypes_test;
using Texts = vorn::testing::TempWorkDir;

// Every row is edited by all the date functions into the same buffer, so a short text after a
// longer one comes out right only if it writes its own terminator.
TEST_F(Texts, DateEdits) {
  struct Case {
    DATAC q;
    const char *edita, *edita4, *sep, *dtoa, *dtoa4;
  };
  // The year column depends on the first argument of date(): 99 gives 1999 with 0 but 9999 with 1,
  // and 11 with 1 gives 0011. The two-digit forms show just the last two digits. The row with only
  // bit 23 set edits as all zeros.
  const Case cases[] = {
      {date(0, 5, 3, 2021), "05/03/21", "05/03/2021", "05-03-21", "050321", "05032021"},
      {date(1, 5, 3, 2021), "05/03/21", "05/03/2021", "05-03-21", "050321", "05032021"},
      {date(0, 31, 12, 99), "31/12/99", "31/12/1999", "31-12-99", "311299", "31121999"},
      {date(1, 1, 1, 11), "01/01/11", "01/01/0011", "01-01-11", "010111", "01010011"},
      {date(1, 99, 99, 99), "99/99/99", "99/99/9999", "99-99-99", "999999", "99999999"},
      {date(0, 0, 0, 0), "00/00/00", "00/00/0000", "00-00-00", "000000", "00000000"},
      {from_raw(1u << 23), "00/00/00", "00/00/0000", "00-00-00", "000000", "00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(raw(c.q));
    char buf[32];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(DATAC_edita(buf, &c.q), buf);
    EXPECT_STREQ(buf, c.edita);
    EXPECT_STREQ(DATAC_edita4(buf, &c.q), c.edita4);
    EXPECT_STREQ(DATAC_edita_sep(buf, &c.q, '-'), c.sep);
    EXPECT_STREQ(DATAC_edita_1sep(buf, &c.q, '/', 1), c.edita4);
    // The flags are tested as bits: 3 contains 1 and gives a four-digit year, while 2 does not and
    // gives two digits.
    EXPECT_STREQ(DATAC_edita_1sep(buf, &c.q, '/', 3), c.edita4);  // flag value 1 set
    EXPECT_STREQ(DATAC_edita_1sep(buf, &c.q, '/', 2), c.edita);
    EXPECT_STREQ(DATAC_dtoa(buf, &c.q), c.dtoa);
    EXPECT_STREQ(DATAC_dtoa_DDMMAAAA(buf, &c.q), c.dtoa4);
  }
}

// Dates whose fields are out of range (a repeated digit past 9, from bytes
// elsewhere or a negative text) edit within their documented sizes: each
// buffer is an allocation of exactly that size.
TEST_F(Texts, DateEditsOfOutOfRangeDatesStayInTheirSize) {
  DATAC parsed[4];
  // i / 2 and i % 2 run through the four pairs of 0 and 1, so the same text is parsed under each
  // combination.
  for (int i = 0; i < 4; ++i) DATAC_fmt_atod(&parsed[i], i / 2, i % 2, "-65");
  std::vector<DATAC> qs(parsed, parsed + 4);
  // Bits 21 and 23 are set by hand, with a low part of 10, 17 or 31, all above the digit 9.
  for (uint32_t g : {10u, 17u, 31u}) qs.push_back(from_raw((1u << 23) | (1u << 21) | g));
  for (const DATAC& q : qs) {
    SCOPED_TRACE(raw(q));
    // Ten, six and eight characters plus the terminator. Vectors of the exact size let a memory
    // checker catch a single byte too many.
    std::vector<char> edit(11), six(7), eight(9);
    for (int flags : {0, 1}) {
      EXPECT_EQ(DATAC_edita_1sep(edit.data(), &q, '/', flags), edit.data());
      EXPECT_LT(std::strlen(edit.data()), edit.size());
    }
    // The texts are not compared here: the calls are made for what they write into the 11 bytes.
    DATAC_edita(edit.data(), &q);
    DATAC_edita4(edit.data(), &q);
    DATAC_edita_sep(edit.data(), &q, '.');
    EXPECT_EQ(std::strlen(DATAC_dtoa(six.data(), &q)), 6u);
    EXPECT_EQ(std::strlen(DATAC_dtoa_DDMMAAAA(eight.data(), &q)), 8u);
  }
  std::vector<char> edit(11);
  // The last date is the one built with 31, and it edits as zeros.
  EXPECT_STREQ(DATAC_edita4(edit.data(), &qs.back()), "00/00/0000");
}

// Editing does not check the time: values out of range are still written out in full, and only the
// valida functions reject them.
TEST_F(Texts, TimeEdits) {
  struct Horac {
    unsigned v;
    const char *edita, *sep;
    int valid;
  };
  // The number holds hours times 100 plus minutes, so 930 is 9:30 and 65535 is 655:35. An hour
  // below 10 is padded with a blank, not a zero.
  const Horac hs[] = {
      {930, " 9:30", " 9h30", 1},  {0, " 0:00", " 0h00", 1},    {2359, "23:59", "23h59", 1},
      {2360, "23:60", "23h60", 0}, {2400, "24:00", "24h00", 0}, {65535, "655:35", "655h35", 0},
  };
  for (const Horac& c : hs) {
    // Stored low byte first: 930 is 0x03A2, so the bytes are A2 and 03.
    const HORAC h{{uint8_t(c.v), uint8_t(c.v >> 8)}};
    char buf[16];
    EXPECT_STREQ(HORAC_edita(buf, &h), c.edita) << c.v;
    EXPECT_STREQ(HORAC_edita_sep(buf, &h, 'h'), c.sep) << c.v;
    EXPECT_EQ(HORAC_valida(&h), c.valid) << c.v;
  }
  struct Hms {
    HHMMSS t;
    const char *edita, *hhmm, *sep;
    int valid;
  };
  // Here each part has a byte of its own. Hours stop at 23, minutes and seconds at 59, so a second
  // of 60 is invalid.
  const Hms ts[] = {
      {{23, 5, 7}, "23:05:07", "23:05", "23.05.07", 1},
      {{9, 0, 0}, " 9:00:00", " 9:00", " 9.00.00", 1},
      {{24, 0, 0}, "24:00:00", "24:00", "24.00.00", 0},
      {{23, 60, 0}, "23:60:00", "23:60", "23.60.00", 0},
      {{23, 59, 60}, "23:59:60", "23:59", "23.59.60", 0},
      {{255, 255, 255}, "255:255:255", "255:255", "255.255.255", 0},
  };
  for (const Hms& c : ts) {
    char buf[16];
    EXPECT_STREQ(HHMMSS_edita(buf, &c.t), c.edita);
    EXPECT_STREQ(HHMMSS_edita_hhmm(buf, &c.t), c.hhmm);
    EXPECT_STREQ(HHMMSS_edita_sep(buf, &c.t, '.', 0), c.sep);
    // Flag 1 leaves out the seconds. The expected text is cut from the full one at the length of
    // the hhmm form: "23.05.07" becomes "23.05".
    EXPECT_STREQ(HHMMSS_edita_sep(buf, &c.t, '.', 1),
                 std::string(c.sep).substr(0, std::strlen(c.hhmm)).c_str());
    EXPECT_EQ(HHMMSS_valida(&c.t), c.valid);
  }
  // Starts with "x" so that the empty text has to be written by the call: a null time still ends
  // the buffer.
  char buf[8] = "x";
  EXPECT_STREQ(HORAC_edita(buf, nullptr), "");
  EXPECT_EQ(HHMMSS_valida(nullptr), 0);
  EXPECT_EQ(HORAC_valida(nullptr), 0);
}

TEST_F(Texts, WeekdayNamesAreLatin1) {
  // Index 0 is Saturday. The literals are split after the hex escapes because an escape takes in
  // every hex digit that follows: unsplit, the b, a and d of "bado" would be read as part of it.
  const char* const want[7] = {
      "S\xE1"
      "bado",
      "Domingo",
      "Segunda-feira",
      "Ter\xE7"
      "a-feira",
      "Quarta-feira",
      "Quinta-feira",
      "Sexta-feira"};
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(_DATAC_txt_semana[i], nullptr);
    EXPECT_STREQ(_DATAC_txt_semana[i], want[i]) << i;
  }
  EXPECT_EQ(static_cast<unsigned char>(_DATAC_txt_semana[0][1]), 0xE1);
  EXPECT_EQ(static_cast<unsigned char>(_DATAC_txt_semana[3][3]), 0xE7);
  // Every other byte is ASCII.
  for (int i = 0; i < 7; ++i) {
    for (const char* p = _DATAC_txt_semana[i]; *p; ++p) {
      // Where char is signed, 0xE1 would be negative and never reach 0x80, so the test below needs
      // the unsigned value.
      const auto b = static_cast<unsigned char>(*p);
      if (b >= 0x80) {
        EXPECT_TRUE((i == 0 && p - _DATAC_txt_semana[i] == 1) ||
                    (i == 3 && p - _DATAC_txt_semana[i] == 3));
      }
    }
  }
}

}  // namespace
