// Totaliser, payment-form, rate and linkable-receipt entries read from the
// simulated printer's blocks, by firmware.
#include "setup_fixture.hpp"

namespace swtest {
namespace names_tests {

using NamesCase = SetupCase;

// gen: 0 for 0.2/0.3, 1 below 1.10, 2 for 1.10 and 1.14, 3 for 1.15.
struct Firmware {
  const char* version;
  // The version alone does not settle the generation: "1.0" is 1 with model 'E' but 2 with model
  // 'F'.
  char model;
  int gen;
};
const Firmware kOld = {"0.3", 'H', 0}, k100 = {"1.0", 'E', 1}, k1A = {"1.5", 'H', 1},
               k110 = {"1.1", 'H', 2}, k114 = {"1.0", 'F', 2}, k115 = {"1.7", 'H', 3};

// The explicit length keeps NUL bytes, so a record with a NUL in the middle or at its end is
// compared whole and not only up to the first one.
std::string bytes(const char* p, std::size_t n) { return std::string(p, n); }

TEST_F(NamesCase, RatesByBlockAndFirmware) {
  sim::Tables t;
  t.rates.clear();
  // Rate i gets the code "Tnn" and the digits of i + 1 followed by 50: rate 3 is "0450", which the
  // driver must return as "04.50".
  for (int i = 0; i < 15; ++i) {
    char code[4], digits[5];
    std::snprintf(code, sizeof code, "T%02d", i);
    std::snprintf(digits, sizeof digits, "%02d%02d", i + 1, 50);
    t.rates.push_back({code, digits});
  }
  printer.set_tables(t);
  struct Row {
    int index;
    const char* sent;
    const char* record;  // 10 bytes
  };
  // The indexes sit at the block edges: block 3 holds rates 0 to 3, block 4 holds 4 to 10 and
  // block 5 the rest up to 14. A record is the code with its NUL, then five characters and the NUL
  // of the literal: 4 + 6 = 10.
  const Row rows[] = {
      {0, "29 3",
       "T00\0"
       "01.50"},
      {3, "29 3",
       "T03\0"
       "04.50"},
      {4, "29 4",
       "T04\0"
       "05.50"},
      {10, "29 4",
       "T10\0"
       "11.50"},
      {11, "29 5",
       "T11\0"
       "12.50"},
      {14, "29 5",
       "T14\0"
       "15.50"},
  };
  for (const Firmware& fw : {kOld, k1A, k115}) {
    SCOPED_TRACE(fw.version);
    personality(fw.version, fw.model);
    configured();
    for (const Row& r : rows) {
      SCOPED_TRACE(r.index);
      clear_journal();
      char out[10];
      // The filler 0x7E does not occur in the expected records, so a byte that the driver fails to
      // write shows up in the comparison.
      std::memset(out, 0x7E, sizeof out);
      ASSERT_EQ(ECFSW_le_aliquota(r.index, out), 0);
      EXPECT_EQ(bytes(out, 10), bytes(r.record, 10));
      // Exactly one block is read for an entry; an extra or different request fails here.
      EXPECT_EQ(sent(), std::vector<std::string>{r.sent});
    }
  }
  clear_journal();
  char out[10];
  // Bad arguments are refused before anything is sent: 19 for an index outside 0 to 14, 2 for a
  // null buffer.
  EXPECT_EQ(ECFSW_le_aliquota(15, out), 19);
  EXPECT_EQ(ECFSW_le_aliquota(-1, out), 19);
  EXPECT_EQ(ECFSW_le_aliquota(0, nullptr), 2);
  EXPECT_TRUE(sent().empty());
}

TEST_F(NamesCase, PaymentFormsByColumn) {
  sim::Tables t;
  t.payment_forms.clear();
  for (int i = 0; i < 20; ++i) t.payment_forms.push_back("FORMA" + std::to_string(i));
  t.payment_forms[2] = "(PRAZO";             // first character '(' becomes '_'
  t.payment_forms[3] = "  VALE";             // leading blanks skipped
  t.payment_forms[9] = "ABCDEFGHIJKLMNOP";   // cut to the field
  t.payment_forms[12] = "QUINZE.CARACTERX";  // 16 on 1.15
  printer.set_tables(t);
  struct Row {
    int index;
    const char* sent;
    const char* name;
  };
  const std::vector<Row> common = {
      {0, "29 5", "FORMA0          "},
      {2, "29 5", "_PRAZO          "},
      {3, "29 6", "VALE            "},
  };
  for (const Firmware& fw : {kOld, k100, k1A, k110, k114, k115}) {
    SCOPED_TRACE(std::string(fw.version) + fw.model);
    personality(fw.version, fw.model);
    configured();
    // Names have 16 characters from generation 2 on. Below that the field has 15, so the long name
    // loses its 'P' and a blank fills the last place.
    const bool wide = fw.gen >= 2;
    std::vector<Row> rows = common;
    rows.push_back({9, "29 6", wide ? "ABCDEFGHIJKLMNOP" : "ABCDEFGHIJKLMNO "});
    // Only generation 3 has forms 10 to 19, read from blocks Q and R; the ten that all firmwares
    // share come from blocks 5 and 6.
    if (fw.gen == 3) {
      rows.push_back({10, "29 Q", "FORMA10         "});
      rows.push_back({12, "29 Q", "QUINZE.CARACTERX"});
      rows.push_back({19, "29 R", "FORMA19         "});
    }
    for (const Row& r : rows) {
      SCOPED_TRACE(r.index);
      clear_journal();
      char name[17];
      std::memset(name, 0x7E, sizeof name);
      ASSERT_EQ(ECFIF_le_forma_de_pagamento(r.index, name), 0);
      // 17 bytes are compared: the name padded with blanks to 16, and its NUL.
      EXPECT_EQ(bytes(name, 17), bytes(r.name, 17));
      EXPECT_EQ(sent(), std::vector<std::string>{r.sent});
    }
    clear_journal();
    char name[17];
    // The first index past the end depends on the firmware: 20 on generation 3, 10 on the others.
    EXPECT_EQ(ECFIF_le_forma_de_pagamento(fw.gen == 3 ? 20 : 10, name), 19);
    EXPECT_TRUE(sent().empty());
  }
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
}

TEST_F(NamesCase, TotalisersBySlot) {
  sim::Tables t;
  // '&' marks an unused slot; its entry is read with result 0 and an empty name.
  t.totaliser_slots.assign(56, "&");
  t.totaliser_slots[0] = "+ABERTURA      ";  // slot 0 of 0.2/0.3: entry 10
  t.totaliser_slots[2] = "+SANGRIA       ";
  t.totaliser_slots[7] = "-SUPRIMENTO    ";
  t.totaliser_slots[8] = " RECEBIMENTO   ";
  t.totaliser_slots[19] = "-ULTIMO ANTIGO ";
  t.totaliser_slots[51] = "*ESTRANHO      ";
  printer.set_tables(t);
  struct Row {
    const Firmware* fw;
    int index;
    const char* sent;
    const char* raw;  // 15
    int result;       // of ECFIF_le_cnf
    const char* cnf;  // 18
  };
  // On 1.15 entry n is slot n + 2, so entry 5 reads slot 7; on 0.3 it is slot n - 10, so entry 29
  // reads slot 19. The 18-byte form starts with 1 for a '-' sign and 0 for '+', blank or '&', then
  // the name in 16 places and a NUL. An unknown sign such as '*' gives 19.
  const Row rows[] = {
      {&k115, 0, "29 7", "+SANGRIA       ", 0, "\0SANGRIA         "},
      {&k115, 5, "29 7", "-SUPRIMENTO    ", 0, "\1SUPRIMENTO      "},
      {&k115, 6, "29 8", " RECEBIMENTO   ", 0, "\0RECEBIMENTO     "},
      {&k115, 49, "29 D", "*ESTRANHO      ", 19, nullptr},
      {&k115, 1, "29 7", "&              ", 0, "\0                "},
      {&kOld, 10, "29 7", "+ABERTURA      ", 0, "\0ABERTURA        "},
      {&kOld, 29, "29 9", "-ULTIMO ANTIGO ", 0, "\1ULTIMO ANTIGO   "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.fw->version) + " " + std::to_string(r.index));
    personality(r.fw->version, r.fw->model);
    configured();
    char raw[16];
    std::memset(raw, 0x7E, sizeof raw);
    ASSERT_EQ(ECFSW_le_cnf(r.index, raw), 0);
    EXPECT_EQ(bytes(raw, 15), r.raw);
    EXPECT_EQ(raw[15], 0x7E);  // no NUL
    EXPECT_EQ(sent(), std::vector<std::string>{r.sent});
    char cnf[19];
    std::memset(cnf, 0x7E, sizeof cnf);
    EXPECT_EQ(ECFIF_le_cnf(r.index, cnf), r.result);
    if (r.cnf) {
      EXPECT_EQ(bytes(cnf, 18), bytes(r.cnf, 18));
    } else {
      // On failure the caller's buffer must stay as it was; the raw read of the same entry
      // succeeds, since it does not judge the sign.
      EXPECT_EQ(cnf[0], 0x7E);
    }
  }
  char raw[15];
  personality("1.7", 'H');
  configured();
  // Valid entries run from 0 to 49 on 1.15 and from 10 to 29 on 0.3; the calls here try the
  // neighbours of those limits.
  EXPECT_EQ(ECFSW_le_cnf(50, raw), 19);
  EXPECT_EQ(ECFIF_le_cnf(-1, raw), 19);
  personality("0.3", 'H');
  configured();
  EXPECT_EQ(ECFSW_le_cnf(9, raw), 19);
  EXPECT_EQ(ECFSW_le_cnf(30, raw), 19);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(ECFSW_le_cnf(10, nullptr), 2);
  EXPECT_EQ(ECFIF_le_cnf(10, nullptr), 2);
}

TEST_F(NamesCase, LinkableEntries) {
  sim::Tables t;
  for (int i = 0; i < 12; ++i) {
    char e[33];
    // Each entry fills its 32 characters exactly: "VINC", two digits and 26 more.
    std::snprintf(e, sizeof e, "VINC%02d%026d", i, i);
    t.linkables.push_back(e);
  }
  printer.set_tables(t);
  for (const Firmware& fw : {k110, k114, k115}) {
    SCOPED_TRACE(fw.version);
    personality(fw.version, fw.model);
    configured();
    // A block holds three entries: 0 to 2 are in C, 3 opens D, and 11 is in F because 11 / 3 = 3
    // blocks after C.
    for (const auto& [index, sent_text] : {std::pair{0, "28 C"}, std::pair{2, "28 C"},
                                           std::pair{3, "28 D"}, std::pair{11, "28 F"}}) {
      SCOPED_TRACE(index);
      clear_journal();
      char out[33];
      std::memset(out, 0x7E, sizeof out);
      ASSERT_EQ(ECFSW_le_vinculavel(index, out), 0);
      EXPECT_EQ(bytes(out, 32), t.linkables[static_cast<std::size_t>(index)]);
      EXPECT_EQ(out[32], 0x7E);
      EXPECT_EQ(sent(), std::vector<std::string>{sent_text});
    }
  }
  // These firmwares are not asked at all: the call succeeds with 32 '0' characters, writes nothing
  // beyond them and sends no frame.
  for (const Firmware& fw : {k1A, kOld}) {
    personality(fw.version, fw.model);
    configured();
    char out[33];
    std::memset(out, 0x7E, sizeof out);
    EXPECT_EQ(ECFSW_le_vinculavel(4, out), 0);
    EXPECT_EQ(bytes(out, 33), std::string(32, '0') + "\x7E");
    EXPECT_TRUE(sent().empty());
  }
  char out[32];
  EXPECT_EQ(ECFSW_le_vinculavel(12, out), 19);
  EXPECT_EQ(ECFSW_le_vinculavel(0, nullptr), 2);
}

// An answer too short for the field: 38, the caller's buffer as it was.
TEST_F(NamesCase, ShortAnswersLeaveTheBuffer) {
  personality("1.7", 'H');
  configured();
  // After the "+0" status only a few characters follow, less than any of the fields read below.
  // The blocks cover each index used in the calls.
  for (const char* block : {"3", "4", "5", "6", "7", "Q"})
    printer.set_answer_for(29, block, "+0  ABC");
  printer.set_answer_for(28, "C", "+0  ABC");
  char buf[40];
  const auto untouched = [&] {
    for (char c : buf)
      if (c != 0x7E) return false;
    return true;
  };
  const std::function<int()> calls[] = {
      [&] { return ECFSW_le_aliquota(0, buf); },
      [&] { return ECFSW_le_aliquota(5, buf); },
      [&] { return ECFIF_le_forma_de_pagamento(0, buf); },
      [&] { return ECFIF_le_forma_de_pagamento(4, buf); },
      [&] { return ECFIF_le_forma_de_pagamento(10, buf); },
      [&] { return ECFSW_le_cnf(0, buf); },
      [&] { return ECFIF_le_cnf(0, buf); },
      [&] { return ECFSW_le_vinculavel(0, buf); },
  };
  int n = 0;
  for (const auto& call : calls) {
    // The running number tells which call of the list failed, as the lambdas have no names.
    SCOPED_TRACE(n++);
    std::memset(buf, 0x7E, sizeof buf);
    EXPECT_EQ(call(), 38);
    EXPECT_TRUE(untouched());
  }
  // A refusal comes back as it is.
  printer.set_answer_for(29, "3", "-0000E-COMANDO       ");
  // An answer that starts with '-' is reported as the printer's refusal, 1, and not as a short
  // answer, 38.
  EXPECT_EQ(ECFSW_le_aliquota(0, buf), 1);
}

}  // namespace names_tests
}  // namespace swtest
