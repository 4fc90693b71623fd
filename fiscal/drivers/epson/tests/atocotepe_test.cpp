// The Ato COTEPE records against the simulator's model: every record type
// line by line from the model's values, the fresh file per call, one read
// of each record per context, the entry lines and the failures.
#include <algorithm>

#include "fixture.hpp"

using namespace eptest;
using vorn::testing::read_file;

namespace {

std::string padded(const std::string& s, int width) {
  return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class AtoCotepe : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    model.forms[0].total = 1500;
    model.forms[2].total = 250;
    printer.set_model(model);
    printer.set_answer(0x0561, -1, {{"0123456789"}, -1});
    printer.set_answer(0x0581, -1, {{"AB12"}, -1});
    ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 4), 0);
    ASSERT_NE(ctx.area, nullptr);
    ASSERT_EQ(ctx.tamanho, 1102);
  }
  void TearDown() override {
    EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);
    EXPECT_EQ(ctx.area, nullptr);
    DriverCase::TearDown();
  }
  std::string file() const { return path("COTEPE.TXT"); }
  int gera(const char* type) { return ECFIF_atocotepe_gera(&ctx, type, file().c_str(), 3); }
  // The file after a successful call for the type.
  std::string lines(const char* type) {
    EXPECT_EQ(gera(type), 0) << type;
    return read_file(file());
  }
  std::string head(const std::string& type) const {
    return type + model.serial + " " + padded(sim::model_text(model.model), 20);
  }
  // Frames of a command sent since `from`.
  int sent(int command, std::size_t from) {
    settle(commands().size() * 2);
    const auto c = commands();
    int n = 0;
    for (std::size_t k = from; k < c.size(); ++k) n += c[k].command == command;
    return n;
  }
  // The date and time of the 0x0502 answer as the record writes them: the
  // answer's data fields DDMMYYYY and hhmmss end it.
  std::string clock_answered() {
    settle(commands().size() * 2);
    for (const auto& f : commands()) {
      if (f.command != 0x0502) continue;
      const std::size_t at = f.answer.find_last_of('\x1c');
      if (at == std::string::npos || at < 9) break;
      const std::string d = f.answer.substr(at - 8, 8), t = f.answer.substr(at + 1, 6);
      return d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2) + t;
    }
    return "<none>";
  }

  sim::Model model;
  ECFIF_atocotepe ctx{};
};

const std::string kTax = "12345678000195";  // "12.345.678/0001-95"

TEST_F(AtoCotepe, OneLineRecordsFromTheModel) {
  struct Case {
    const char* type;
    std::string rest;
  };
  const Case cases[] = {
      {"E05", kTax + blanks(14) + "0123456789"},
      {"E06", kTax + blanks(14) + "AB12"},
      {"E07", "01.03.00" + blanks(2) + "20240615"},
      {"E08", kTax + padded("ECF-IF", 20)},
      // NCN, 8 blanks, two zero fields, the tax number.
      {"E10", "000005" + blanks(8) + "000000000000" + kTax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lines(c.type), head(c.type) + c.rest + "\n") << c.type;
  }
  // CRZ, CRO, COO, GNF, CDC, zeros, zeros, GRG, zeros, NCN, the grand
  // total's first 17 digits after a "0", the printer's date and time.
  const std::string e11 = lines("E11");
  EXPECT_EQ(e11, head("E11") + "000041000002000123000017000000" + "000000000000" + "000003" +
                     "000000" + "000005" + "0" + "00000000123456789" + clock_answered() + "\n");
  EXPECT_EQ(e11.size(), 44u + 92u + 1u);
}

TEST_F(AtoCotepe, EntryLinesAndTheChange) {
  // E17: the non-fiscal totalizers, the registration number and the next Z.
  std::string want;
  for (const char* n : {"SANGRIA", "SUPRIMENTO"})
    want += head("E17") + "01" + "000042" + padded(n, 15) + "0000000000000\n";
  EXPECT_EQ(lines("E17"), want);
  // E11 after E17 in the same context: the stored counters are untouched.
  EXPECT_NE(lines("E11").find("000041000002000123"), std::string::npos);
  // E18: the payment forms with what was paid, then the change line.
  want.clear();
  const std::pair<const char*, const char*> forms[] = {
      {"DINHEIRO", "0000000001500"}, {"CARTAO", "0000000000000"}, {"CHEQUE", "0000000000250"}};
  for (const auto& [name, value] : forms)
    want += head("E18") + "01000042" + padded(name, 15) + value + "\n";
  want += head("E18") + "01000042" + padded("TROCO", 15) + "0000000000140\n";
  EXPECT_EQ(lines("E18"), want);
  // Each list under its extension, the entries by their two-digit number.
  settle(commands().size() * 2);
  std::vector<std::pair<int, std::string>> asked;
  for (const auto& f : commands()) {
    if (f.command == 0x0902) asked.emplace_back(f.extension, f.params().at(0));
  }
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "01"}, {1, "02"}, {0, "01"}, {0, "02"}, {0, "03"}};
  EXPECT_EQ(asked, expected);
}

TEST_F(AtoCotepe, NextReductionCounterWraps) {
  struct Case {
    int64_t crz;
    const char* next;
  };
  for (const Case& c : {Case{999999, "000001"}, Case{999998, "999999"}, Case{0, "000001"}}) {
    ECFIF_atocotepe_termina(&ctx);
    ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 0), 0);
    printer.update_model([&](sim::Model& m) {
      m.counters[1] = c.crz;
      m.nonfiscal = {"SANGRIA"};
    });
    EXPECT_EQ(lines("E17"), head("E17") + "01" + c.next + padded("SANGRIA", 15) + "0000000000000\n")
        << c.crz;
  }
}

TEST_F(AtoCotepe, FreshFileAndOneReadPerContext) {
  ASSERT_TRUE(vorn::testing::write_file(file(), "old line\n"));
  // A type not built: 15, the file already deleted.
  for (const char* type : {"E03", "E04", "E09", "E5", "E055", "e05", ""}) {
    ASSERT_TRUE(vorn::testing::write_file(file(), "old line\n"));
    EXPECT_EQ(gera(type), 15) << type;
    EXPECT_EQ(read_file(file()), "") << type;
  }
  EXPECT_EQ(gera(nullptr), 15);
  // Two calls for E05 leave only the second's line.
  const std::string once = lines("E05");
  EXPECT_EQ(lines("E05"), once);
  // E05 then E06 within one context: identification and registration once.
  const std::size_t from = commands().size();
  ECFIF_atocotepe_termina(&ctx);
  ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 0), 0);
  lines("E05");
  lines("E06");
  lines("E08");
  EXPECT_EQ(sent(0x0402, from), 1);
  EXPECT_EQ(sent(0x0507, from), 1);
  EXPECT_EQ(sent(0x0561, from), 1);
  EXPECT_EQ(sent(0x0581, from), 1);
  // A new context reads them again.
  ECFIF_atocotepe other{};  // zeroed: the area comes with the first call
  const std::size_t again = commands().size();
  EXPECT_EQ(ECFIF_atocotepe_gera(&other, "E05", file().c_str(), 0), 0);
  EXPECT_EQ(other.tamanho, 1102);
  EXPECT_EQ(sent(0x0402, again), 1);
  EXPECT_EQ(ECFIF_atocotepe_termina(&other), 0);
  EXPECT_EQ(other.area, nullptr);
}

TEST_F(AtoCotepe, ZeroEntriesWriteNothing) {
  printer.update_model([](sim::Model& m) { m.nonfiscal.clear(); });
  const std::size_t from = commands().size();
  EXPECT_EQ(gera("E17"), 0);
  EXPECT_EQ(read_file(file()), "");
  EXPECT_EQ(sent(0x0902, from), 0);
  EXPECT_EQ(sent(0x0402, from), 0);
}

TEST_F(AtoCotepe, TaxNumberDigits) {
  struct Case {
    const char* written;
    std::string digits;
  };
  const Case cases[] = {
      {"12.345.678/0001-95", "12345678000195"},
      {"98 765.432/0001-1077", "98765432000110"},  // the first 14 only
      {"123-4", padded("1234", 14)},
  };
  for (const auto& c : cases) {
    ECFIF_atocotepe_termina(&ctx);
    ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 0), 0);
    printer.update_model([&](sim::Model& m) { m.tax_number = c.written; });
    EXPECT_EQ(lines("E08"), head("E08") + c.digits + padded("ECF-IF", 20) + "\n") << c.written;
  }
}

TEST_F(AtoCotepe, FailuresAnswer15) {
  // The change line's totals refused: the entry lines already written stay.
  printer.set_answer(0x0906, -1, {{}, 0x0201});
  EXPECT_EQ(gera("E18"), 15);
  const std::string left = read_file(file());
  EXPECT_EQ(std::count(left.begin(), left.end(), '\n'), 3) << left;
  EXPECT_EQ(left.find("TROCO"), std::string::npos);
  // A refused entry stops at once.
  printer.set_answer(0x0902, -1, {{}, 0x0201});
  EXPECT_EQ(gera("E17"), 15);
  EXPECT_EQ(read_file(file()), "");
  // A refused record read leaves its flag clear: the next call reads it.
  ECFIF_atocotepe_termina(&ctx);
  ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 0), 0);
  printer.set_answer(0x0402, -1, {{}, 0x0201});
  EXPECT_EQ(gera("E07"), 15);
  printer.clear_answers();
  const std::size_t from = commands().size();
  EXPECT_FALSE(lines("E07").empty());
  EXPECT_EQ(sent(0x0402, from), 1);
  // A short 0x0561 answer, an unwritable file, a context too small.
  printer.set_answer(0x0561, -1, {{"0123"}, -1});
  EXPECT_EQ(gera("E05"), 15);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", path("nofolder/C.TXT").c_str(), 0), 15);
  ECFIF_atocotepe small{ctx.area, 1000};
  EXPECT_EQ(ECFIF_atocotepe_gera(&small, "E07", file().c_str(), 0), 15);
  EXPECT_EQ(ECFIF_atocotepe_gera(nullptr, "E07", file().c_str(), 0), 15);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", nullptr, 0), 15);
  EXPECT_EQ(ECFIF_atocotepe_inicia(nullptr, 0), 2);
}

TEST_F(AtoCotepe, TraceLines) {
  LogRecorder::install(0x10);
  ECFIF_atocotepe_termina(&ctx);
  ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 7), 0);
  EXPECT_TRUE(LogRecorder::has("atocotepe_inicia(7)."));
  const std::string line = lines("E06");
  EXPECT_TRUE(LogRecorder::has("atocotepe_gera(E06," + file() + ",opc=3)."));
  EXPECT_TRUE(LogRecorder::has("atocotepe(E06)[" + line.substr(0, line.size() - 1) + "]"));
  LogRecorder::install(0x01);
  EXPECT_EQ(gera("E06"), 0);
  EXPECT_TRUE(LogRecorder::lines.empty() || !LogRecorder::starts("atocotepe"));
}

}  // namespace
