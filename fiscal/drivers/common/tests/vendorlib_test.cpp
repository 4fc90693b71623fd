// The routines of the drivers that work through a maker's library: the
// decimal field with a comma, binding by name through libslots, and the
// log bits of the pause.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "helpers.hpp"
#include "vorn/libslots.h"
#include "vorn/plat/testing.hpp"

using drvtest::DriverCase;
using drvtest::Recorder;

namespace {

struct CommaCase {
  const char* digits;
  int width;
  int decimals;
  const char* field;
};

TEST(CommaField, WritesTheFieldAndAdvances) {
  const CommaCase cases[] = {
      {"12345", 14, 3, "00000000123,45"},
      {"", 14, 3, "00000000000,00"},
      {nullptr, 14, 3, "00000000000000"},
      // A longer text loses its leading digits.
      {"987654321012345", 14, 3, "76543210123,45"},
      {"12345", 8, 1, "0012345,"},
      // No comma position inside the field: all digits, never past it.
      {"12345", 8, 0, "00012345"},
      {"12345", 8, -2, "00012345"},
      {"12345", 4, 9, ",345"},
      {"7", 1, 1, ","},
  };
  for (const CommaCase& c : cases) {
    char buffer[32];
    std::memset(buffer, 'X', sizeof buffer);
    char* cursor = buffer;
    vorn::drv::formata_valor_com_virgula(&cursor, c.digits, c.width, c.decimals);
    EXPECT_STREQ(buffer, c.field) << (c.digits ? c.digits : "(null)") << " " << c.decimals;
    EXPECT_EQ(cursor, buffer + c.width);
    EXPECT_EQ(buffer[c.width + 1], 'X');  // nothing written past the NUL
  }
  // The fields of a record follow one another.
  char record[32];
  char* cursor = record;
  vorn::drv::formata_valor_com_virgula(&cursor, "150", 6, 3);
  vorn::drv::formata_valor_com_virgula(&cursor, "5", 4, 3);
  EXPECT_STREQ(record, "001,500,05");
}

TEST(ConsumerFields, PadCutAndEmpty) {
  char doc[21], name[31], address[80];
  EXPECT_EQ(vorn::drv::formata_dados_consumidor(doc, name, address, "123",
                                                std::string(40, 'N').c_str(), nullptr),
            0);
  EXPECT_EQ(std::string(doc), "123" + std::string(17, ' '));
  EXPECT_EQ(std::string(name), std::string(30, 'N'));
  EXPECT_STREQ(address, "");
  std::memset(doc, 'X', sizeof doc);
  EXPECT_EQ(vorn::drv::formata_dados_consumidor(doc, nullptr, address, "1", "2", "3"), 2);
  EXPECT_EQ(doc[0], 'X');  // nothing written
}

TEST(AdjustedCopy, FoldsAndStopsAtN) {
  char out[16];
  std::memset(out, 'X', sizeof out);
  char* end = vorn::drv::copia_ajustando_caracteres(out,
                                                    "P\xC3O \xE7"
                                                    "a",
                                                    16);
  EXPECT_STREQ(out, "PAO ca");
  EXPECT_EQ(end, out + 6);
  end = vorn::drv::copia_ajustando_caracteres(out, "ABCDEF", 3);
  EXPECT_STREQ(out, "ABC");
  EXPECT_EQ(*end, '\0');
  vorn::drv::copia_ajustando_caracteres(out, nullptr, 3);
  EXPECT_STREQ(out, "");
  // Each Latin-1 letter as iconv transliterates it (the printer's table
  // has no letter for the slashed O).
  for (int c = 0xC0; c <= 0xFF; ++c) {
    if (c == 0xC6 || c == 0xD0 || c == 0xD7 || c == 0xD8 || c == 0xDE || c == 0xDF || c == 0xE6 ||
        c == 0xF0 || c == 0xF7 || c == 0xF8 || c == 0xFE)
      continue;
    const char in[2] = {static_cast<char>(c), '\0'};
    char folded[4];
    vorn::drv::copia_ajustando_caracteres(folded, in, 1);
    char command[160];
    std::snprintf(command, sizeof command,
                  "printf '\\%03o' | iconv -f ISO-8859-1 -t ASCII//TRANSLIT 2>/dev/null", c);
    FILE* p = popen(command, "r");
    ASSERT_NE(p, nullptr);
    char expected[8] = "";
    const std::size_t n = std::fread(expected, 1, sizeof expected - 1, p);
    pclose(p);
    expected[n] = '\0';
    if (n == 1 && expected[0] != '?') {
      EXPECT_EQ(folded[0], expected[0]) << std::hex << c << " " << std::string(expected);
    }
  }
}

class Binding : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    vorn::drv::Binding b = vorn::drv::binding();
    b.bits.binding = 0x40;
    b.bits.pause = 0x08;
    vorn::drv::bind(b);
  }
  void TearDown() override {
    vorn::drv::destroi_tabela_funcoes(&registry_);
    DriverCase::TearDown();
  }
  int bind(const char* file, int slot, const char* name) {
    return vorn::drv::pega_funcao_fabricante(&function_, &registry_, 5, "PRB1", file, slot, name);
  }
  LIBSLOTS* registry_ = nullptr;
  void* function_ = nullptr;
};

TEST_F(Binding, MakesTheRegistryOnceAndBindsBySlot) {
  ASSERT_EQ(bind("slotprobe_a.dll", 2, "probe_value"), 0);
  ASSERT_NE(registry_, nullptr);
  LIBSLOTS* const made = registry_;
  ASSERT_NE(function_, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(function_)(), 1);
  // A later bind reuses the registry; an occupied slot keeps its name.
  void* first = function_;
  function_ = nullptr;
  EXPECT_EQ(bind("slotprobe_a.dll", 2, "probe_twice"), 0);
  EXPECT_EQ(registry_, made);
  EXPECT_EQ(function_, first);
  EXPECT_TRUE(Recorder::lines.empty());
}

TEST_F(Binding, FailuresAnswerTheBaseAndTheCodeAndAreLogged) {
  EXPECT_EQ(bind("slotprobe_a.dll", 3, "no_such_function"), 20904);
  EXPECT_TRUE(Recorder::logged("pega_funcao(,,5,PRB1,slotprobe_a.dll,3,no_such_function)=20904."));
  EXPECT_EQ(bind("slotprobe_a.dll", 9, "probe_value"), 20911);  // slot out of range
  vorn::drv::destroi_tabela_funcoes(&registry_);
  EXPECT_EQ(registry_, nullptr);
  vorn::drv::destroi_tabela_funcoes(&registry_);  // an empty cell is left alone
  EXPECT_EQ(bind("no_such_library.dll", 1, "probe_value"), 20903);
  // The failure is remembered (17); without the binding bit it is silent.
  Recorder::lines.clear();
  Recorder::mode = 0xFF & ~0x40u;
  EXPECT_EQ(bind("no_such_library.dll", 1, "probe_value"), 20917);
  EXPECT_TRUE(Recorder::lines.empty());
}

TEST_F(Binding, ARegistryThatCannotBeMadeAnswers20900) {
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(bind("slotprobe_a.dll", 1, "probe_value"), 20900);
  }
  EXPECT_EQ(registry_, nullptr);
  EXPECT_TRUE(Recorder::logged("pega_funcao(,,5,PRB1,slotprobe_a.dll,1,probe_value)=20900."));
  EXPECT_EQ(bind("slotprobe_a.dll", 1, "probe_value"), 0);  // made on the next call
}

TEST_F(Binding, ThePauseWritesUnderItsOwnBitOrTheTraceBit) {
  vorn::plat::testing::VirtualClock clock;
  Recorder::mode = 0x08;
  vorn::drv::retardo(0);
  EXPECT_TRUE(Recorder::logged("retardo(0s)..."));
  EXPECT_TRUE(Recorder::logged("retardo()."));
  Recorder::lines.clear();
  Recorder::mode = 0x02;  // the trace bit alone: the pause has its own
  vorn::drv::retardo(0);
  EXPECT_TRUE(Recorder::lines.empty());
  vorn::drv::Binding b = vorn::drv::binding();
  b.bits.pause = 0;
  vorn::drv::bind(b);
  vorn::drv::retardo(0);
  EXPECT_TRUE(Recorder::logged("retardo(0s)..."));
}

}  // namespace
