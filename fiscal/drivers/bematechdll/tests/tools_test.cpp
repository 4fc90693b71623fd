// The shared tools: the three-attempt rule, the paper-sensor check and the
// reader of the vendor's separated records.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"

using bdtest::DriverCase;
using bdtest::Hooks;
using bdtest::LogRecorder;

namespace {

TEST_F(DriverCase, ThreeAttemptsStopAtTheFirstSuccess) {
  int n = 0;
  EXPECT_EQ(fpbd::executa_retentando([&] { return ++n == 2 ? 0 : 7; }), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(LogRecorder::lines, (std::vector<std::string>{"executa_retentando[1/3]=7."}));
  LogRecorder::lines.clear();
  n = 0;
  // Every attempt fails with its own code, 31, 32 and 33, which shows that the last one is
  // returned.
  EXPECT_EQ(fpbd::executa_retentando([&] { return 30 + ++n; }), 33);
  EXPECT_EQ(LogRecorder::lines,
            (std::vector<std::string>{"executa_retentando[1/3]=31.", "executa_retentando[2/3]=32.",
                                      "executa_retentando[3/3]=33."}));
  n = 0;
  // A code in the optional list ends the retries at once: 16 is returned after one attempt,
  // although the second would have succeeded.
  EXPECT_EQ(fpbd::executa_retentando([&] { return ++n == 1 ? 16 : 0; }, {16, 18}), 16);
  EXPECT_EQ(n, 1);
}

struct PaperCase {
  int family;
  int mode;
  int st1;
  int answer;
  int warning;  // -1 none, 0 cleared, 3 "Pouco papel"
};

TEST_F(DriverCase, PaperCheckByModeAndStatus) {
  // Alone, bit 0x80 answers 11 and 0x10 answers 12 in both modes, while 0x40 is only a warning in
  // mode 0 and answers 11 in mode 1. When bits combine, 0x10 decides in mode 1, so 0x90 gives 12.
  // In mode 0, 0xC0 gives 11 with no warning, while 0x50 gives 12 and still raises the warning.
  const PaperCase cases[] = {
      {1, 0, 0x00, 0, 0},   {1, 0, 0x80, 11, -1},  {1, 0, 0x40, 0, 3},    {1, 0, 0x10, 12, 0},
      {1, 0, 0x50, 12, 3},  {1, 0, 0xC0, 11, -1},  {1, 1, 0x00, 0, -1},   {1, 1, 0x80, 11, -1},
      {1, 1, 0x40, 11, -1}, {1, 1, 0x10, 12, -1},  {1, 1, 0x50, 12, -1},  {1, 1, 0x90, 12, -1},
      {13, 0, 0x40, 0, 3},  {13, 1, 0x40, 11, -1}, {10, 0, 0x80, 11, -1},
  };
  const char* models[16] = {};
  models[1] = "MP20FI";
  models[10] = "MP4200FI";
  models[13] = "MP7000FI";
  for (const PaperCase& c : cases) {
    SCOPED_TRACE("family " + std::to_string(c.family) + " mode " + std::to_string(c.mode) +
                 " st1 " + std::to_string(c.st1));
    open_session(models[c.family]);
    // Empties the record after the session is open, so the last warning seen belongs to this
    // check.
    Hooks::warnings.clear();
    // A default reply, not a queued one, since a failing check calls the function three times and
    // each attempt must see the same status.
    bf().set_default("Bematech_FI_VerificaEstadoImpressora",
                     "ret=1;out1=6;out2=" + std::to_string(c.st1) + ";out3=0");
    EXPECT_EQ(fpbd::verifica_sensor_papel(c.mode), c.answer);
    // Each attempt that fails is traced; a success ends at the first.
    EXPECT_EQ(calls("VerificaEstadoImpressora"), c.answer == 0 ? 1 : 3);
    if (c.warning < 0) {
      EXPECT_TRUE(Hooks::warnings.empty());
    } else {
      ASSERT_FALSE(Hooks::warnings.empty());
      EXPECT_EQ(Hooks::warnings.back().first, c.warning);
      EXPECT_EQ(Hooks::warnings.back().second, c.warning == 3 ? "Pouco papel" : "(null)");
    }
    char line[96];
    std::snprintf(line, sizeof line,
                  "Bematech_FI_VerificaEstadoImpressora(0x0006,0x%04X,0x0000)=0.", c.st1);
    EXPECT_TRUE(LogRecorder::has(line));
    EXPECT_TRUE(LogRecorder::has("verifica_sensor_papel(" + std::to_string(c.mode) + ")..."));
    EXPECT_TRUE(LogRecorder::has("verifica_sensor_papel()=" + std::to_string(c.answer) + "."));
    if (c.answer != 0) {
      EXPECT_TRUE(LogRecorder::has("executa_retentando[3/3]=" + std::to_string(c.answer) + "."));
    }
    bf().set_default("Bematech_FI_VerificaEstadoImpressora", "");
    // Closes the session, or the next case would keep this model's family.
    ECFIF_fim_protocolo();
  }
}

TEST_F(DriverCase, PaperCheckTakesExtendedStatusSevenAndEightAsDoneOutsideThePlainGroup) {
  struct Case {
    const char* model;
    int st3;
    int answer;
    bool treated;
  };
  // A return of -2 leads to the status call, whose out4 is the extended status. Values 7 and 8
  // turn the answer into 0, while 2 leaves the mapped 1. MP20FI is in the plain group, where the 7
  // scripted for the MFD call has no effect and the answer is 2.
  const Case cases[] = {{"MP7000FI", 7, 0, true},
                        {"MP4200FI", 8, 0, true},
                        {"MP7000FI", 2, 1, false},
                        {"MP20FI", 7, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.st3));
    open_session(c.model);
    bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=-2");
    bf().set_default("Bematech_FI_RetornoImpressoraMFD",
                     "ret=1;out1=6;out2=0;out3=0;out4=" + std::to_string(c.st3));
    EXPECT_EQ(fpbd::verifica_sensor_papel(0), c.answer);
    char line[80];
    std::snprintf(line, sizeof line, "verifica_sensor_papel()=%d, tratado como OK.", 1);
    EXPECT_EQ(LogRecorder::has(line), c.treated);
    bf().clear_scripts();
    ECFIF_fim_protocolo();
  }
  // An extended status found by an earlier mapping does not count.
  open_session("MP7000FI");
  // Plants a stale 7. The new status brings 9, so the check must answer 2; judging by the stored 7
  // would give 0.
  fpbd::st().last_extended = 7;
  bf().set_default("Bematech_FI_VerificaEstadoImpressora", "ret=-2");
  bf().set_default("Bematech_FI_RetornoImpressoraMFD", "ret=1;out1=6;out4=9");
  EXPECT_EQ(fpbd::verifica_sensor_papel(0), 2);
}

// The session is opened inside the retried operation, so three attempts mean three identifications
// and no status call.
TEST_F(DriverCase, PaperCheckAnswersTheSessionFailure) {
  bf().set("model", "NOPE");
  EXPECT_EQ(fpbd::verifica_sensor_papel(0), 39);
  EXPECT_EQ(calls("ModeloImpressora"), 3);
  EXPECT_EQ(calls("VerificaEstadoImpressora"), 0);
}

struct RecordCase {
  const char* text;
  int max;
  int index;
  int sub;
  int fields;
  const char* field;
};

TEST_F(DriverCase, RecordFields) {
  // Both ',' and '|' separate fields, and index counts from 0. A missing field gives "0" where it
  // fits, a missing sub-field gives an empty text. With fields at 3, index 3 still reads D and
  // index 5 gives "0".
  const RecordCase cases[] = {
      {"A,B|C", 20, 2, 0, 99, "C"},
      {"A,B|C", 20, 0, 0, 99, "A"},
      {"A,B|C", 20, 1, 0, 99, "B"},
      {"A,B,C,D", 20, 5, 0, 3, "0"},  // the number of fields comes first
      {"A,B,C,D", 20, 3, 0, 3, "D"},
      {"A,B,C,D", 20, 4, 0, 99, "0"},  // the text ends first
      {"A,B,C,D", 20, 1, 1, 99, "C"},  // one sub-field skipped
      {"A,B,C,D", 20, 1, 2, 99, "D"},
      {"A,B,C,D", 20, 1, 5, 99, ""},
      {"AA,BBBBBB|C", 3, 1, 0, 99, "BBB"},
      {"AA,BBBBBB|C", 0, 1, 0, 99, ""},
      {"A,,C", 20, 1, 0, 99, ""},
      {"ABCDEF", 4, 0, 0, 99, "ABCD"},  // no separators
      {"ABCDEF", 4, 1, 0, 99, "0"},
      {"", 4, 0, 0, 99, ""},
      {"", 4, 1, 0, 99, "0"},
      {nullptr, 4, 0, 0, 99, "0"},
      {"|,|", 4, 3, 0, 99, ""},
      {"A,B", 0, 5, 0, 99, ""},  // "0" would not fit in max + 1 bytes
      {nullptr, 0, 0, 0, 99, ""},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " " + std::to_string(c.index));
    // The buffer has exactly max + 1 bytes, the room the function may use, and the X filling shows
    // up if the NUL is not written.
    std::vector<char> out(static_cast<std::size_t>(c.max) + 1, 'X');  // as ASan sees it
    LogRecorder::lines.clear();
    fpbd::pega_dado_coletado(out.data(), c.text, c.max, c.index, c.sub, c.fields);
    EXPECT_STREQ(out.data(), c.field);
    char line[64];
    std::snprintf(line, sizeof line, "DadoColetado=%02d:[%s].", c.index, c.field);
    EXPECT_EQ(LogRecorder::lines, (std::vector<std::string>{line}));
  }
  LogRecorder::lines.clear();
  fpbd::pega_dado_coletado(nullptr, "A,B", 4, 0, 0, 9);  // no destination: nothing
  EXPECT_TRUE(LogRecorder::lines.empty());
}

}  // namespace
