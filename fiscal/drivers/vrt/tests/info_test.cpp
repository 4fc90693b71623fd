// The state, the information items and their cache, the sensors, the names
// of the payment forms and non-fiscal totals and the rates, against the
// simulated printer; the restored block of any content.
#include "fixture.hpp"

using namespace vrtest;

namespace {

using Info = PrinterCase;

// Result and text travel together because the tables also check the text left behind by a failed
// reading.
struct InfoAnswer {
  int result;
  std::string text;
};

// Reads one item into a buffer full of z. The last byte is set to zero beforehand, so the text can
// be compared even if the driver writes nothing; an expected empty string then proves that the
// driver ended the text itself.
InfoAnswer info_read(int index, int mode = 1) {
  char text[128];
  std::memset(text, 'z', sizeof text);
  text[127] = 0;
  const int r = ECFIF_le_info_modo(text, index, mode);
  return {r, text};
}

// Turns frames into the command name followed by its parameter values, for the message of a failed
// frame count.
std::vector<std::string> info_names(const std::vector<sim::Frame>& frames) {
  std::vector<std::string> names;
  for (const auto& f : frames) {
    std::string n = f.name;
    for (const auto& p : f.params) n += " " + p.value;
    names.push_back(n);
  }
  return names;
}

// Sets the printer's fiscal state, the two day indicators and the driver's day mark for each row.
// State 1 becomes 2 when the day is open, not closed and the mark is 16. A closed day clears the
// mark, while a day neither open nor closed keeps it.
TEST_F(Info, StateTable) {
  struct Row {
    const char* value;  // "EstadoFiscal"; null: the reading fails
    bool open, closed;
    uint8_t mark;
    int result;
    // The 99 in the failing rows is a filler and is not compared; the mark after the call is
    // compared in all rows.
    uint8_t state;
    uint8_t mark_after;
  };
  const Row rows[] = {
      {"1", false, false, 16, 0, 1, 16},     {"1", true, false, 16, 0, 2, 16},
      {"1", true, false, 0, 0, 1, 0},        {"1", true, true, 16, 0, 1, 0},
      {"1", false, true, 16, 0, 1, 0},       {"2", false, false, 16, 0, 3, 16},
      {"4", false, false, 0, 0, 6, 0},       {"8", false, false, 0, 0, 6, 0},
      {"16", false, false, 0, 0, 7, 0},      {"32", false, false, 0, 0, 5, 0},
      {"64", false, false, 0, 0, 5, 0},      {"128", false, false, 0, 0, 4, 0},
      {"3", false, false, 0, 1, 99, 0},      {"256", false, false, 0, 1, 99, 0},
      {"1024", false, false, 16, 1, 99, 16},  // three digits read: 102
      {nullptr, false, false, 0, 15, 99, 0},
  };
  for (const Row& row : rows) {
    // Forgets the values of the row before, so a row with a null value really asks for something
    // the printer does not have and gets 15.
    printer.clear_values();
    if (row.value) printer.set_integer("EstadoFiscal", std::stoll(row.value));
    printer.set_indicator("DiaAberto", row.open);
    printer.set_indicator("DiaFechado", row.closed);
    fpvrt::bloco().marca_dia = row.mark;
    uint8_t state = 99;
    const int r = fpvrt::le_estado(&state);
    EXPECT_EQ(r, row.result) << (row.value ? row.value : "(fails)");
    if (row.result == 0) {
      EXPECT_EQ(state, row.state) << row.value;
    }
    EXPECT_EQ(fpvrt::bloco().marca_dia, row.mark_after) << (row.value ? row.value : "-");
  }
  // A failed day reading is the state's failure.
  printer.clear_values();
  printer.set_integer("EstadoFiscal", 1);
  printer.set_indicator("DiaAberto", true);
  uint8_t state = 0;
  // DiaFechado was not set again after the clearing, so this reading fails and its 15 is passed on
  // although the fiscal state itself was read.
  EXPECT_EQ(fpvrt::le_estado(&state), 15);
  EXPECT_EQ(ECFIF_le_estado_do_ecf(nullptr), 2);
}

// The warnings and yields the host's hooks saw.
struct InfoWarning {
  // Static because the hooks are lambdas without captures and have no other place to keep what
  // they saw.
  static inline std::vector<std::pair<int, std::string>> seen;
  static inline int yields = 0;
};

// The printer tells 3 four times, which the state table refuses, and then 2, which is state 3. The
// driver must warn and wait 5 s after each refused answer, at least 20 s of virtual time, and end
// with a warning of reason 0 once the state is known.
TEST_F(Info, StateIsRetriedWithTheWarningUntilThePrinterTellsIt) {
  pt::VirtualClock clock;
  InfoWarning::seen.clear();
  InfoWarning::yields = 0;
  *ECFIF_aponta_pfunc_aviso() = [](int motivo, const char* texto) {
    InfoWarning::seen.emplace_back(motivo, texto ? texto : "");
    return 0;
  };
  *FPCOMMON_aponta_pfunc_escalador() = [] {
    // This hook takes the place of the fixture's, so it has to call the clock hold itself;
    // otherwise virtual time could run ahead of the printer and turn prompt answers into
    // time-outs.
    ClockHold::hold();
    ++InfoWarning::yields;
  };
  printer.set_integer("EstadoFiscal", 2);
  printer.script_integer("EstadoFiscal", 3, 4);
  const int64_t t0 = vorn::plat::time::mono_ms();
  uint8_t state = 0;
  EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, 3);
  const int64_t waited = vorn::plat::time::mono_ms() - t0;
  EXPECT_GE(waited, 4 * 5000);
  ASSERT_EQ(InfoWarning::seen.size(), 5u);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(InfoWarning::seen[k], std::make_pair(3, std::string("Lendo estado ECF")));
  EXPECT_EQ(InfoWarning::seen[4].first, 0);
  // The waits must keep yielding to the host, not sleep through the 5 s in one piece.
  EXPECT_GT(InfoWarning::yields, 100);
  *ECFIF_aponta_pfunc_aviso() = nullptr;
  // Puts the fixture's hook back in place of the counting one.
  ClockHold::install(&printer);
}

// The model every information row reads.
void info_model(sim::Printer& p) {
  p.set_money("TotalDocLiquido", 1234500);    // 123,45
  p.set_money("TotalDocValorPago", 1000000);  // 100,00
  // Amounts are in ten-thousandths, and the items give cents: 98765430000 is read as 987654300.
  p.set_money("GTInicial", 98765430000);
  p.set_money("GT", 99999990000);
  p.set_money("TotalDiaVendaBruta", 5000000);
  p.set_integer("ECF", 7);
  p.set_text("NumeroSerieECF", "VR0123456789012345A");
  p.set_text("Marca", "VRT");
  p.set_text("Modelo", "MP-2100 TH FI");
  p.set_text("VersaoSW", "03.03.04");
  p.set_integer("ContadorProprietarios", 2);
  p.set_text("CNPJ", "12.345.678/0001-90");
  p.set_text("IE", "111.222.333.444");
  p.set_text("IM", "99887");
  p.set_integer("PercentualMFDUtilizada", 37);
  p.set_integer("COO", 1234);
  p.set_integer("COOInicioDia", 1200);
  p.set_integer("CRZ", 321);
  p.set_integer("CFC", 4);
  p.set_integer("CRO", 2);
  p.set_integer("CCF", 77);
  p.set_integer("GNF", 12);
  p.set_integer("GRG", 3);
  p.set_integer("CDC", 1);
  // The subscript has to equal the CRZ value set above, since the driver reads CRZ first and
  // builds the name from it. The rate totals below depend on it in the same way.
  p.set_money("VendaBrutaReducao[321]", 4560000);
  p.set_money("TotalDiaSubstituicaoTributariaICMS", 10000);
  p.set_money("TotalDiaIsencaoICMS", 20000);
  p.set_money("TotalDiaNaoTributadoICMS", 30000);
  // The two cancellation totals belong together: item 300 adds them, 1500 and 500 cents, to 2000.
  p.set_money("TotalDiaCancelamentosICMS", 150000);
  p.set_money("TotalDiaCancelamentosISSQN", 50000);
  p.set_money("TotalDiaDescontos", 40000);
  p.set_money("TotalDiaAcrescimos", 60000);
  // A header with printer controls in it. The literal is split because a hex escape would
  // otherwise swallow a following letter such as E or A. Cleaned, the first line is LOJA ABC, and
  // the second stops at the quote as RUA with one blank.
  static const char kCliche[] =
      "  \x1B"
      "E\x01LOJA \x08"
      "ABC\x1B!\x05"
      "\nRUA \"X\" 1";
  p.set_text("Cliche", std::string(kCliche, sizeof kCliche - 1));
  // The second argument tells an ICMS rate from the other kind. Rates 0 and 1 are ICMS and rate 2
  // is not, which decides whether the items from 700 or those from 750 find it.
  p.set_rate(0, true, "18,00");
  p.set_rate(1, true, "7,00");
  p.set_rate(2, false, "5,00");
  p.set_money("TotalAliquota00Reducao[321]", 1112220000);
  p.set_money("TotalAliquota02Reducao[321]", 3330000);
}

// Runs through the item numbers with one set of printer values and also counts the frames, so an
// item that asks for more than it needs fails. Items built from two values show two frames: item 3
// is 12345 less 10000, which is 2345. Refused numbers send nothing and leave an empty text.
TEST_F(Info, EveryIndex) {
  info_model(printer);
  fpvrt::ajustes().modelo = 4;
  struct Row {
    int index;
    int result;
    const char* text;
    // Frames the item may send in mode 1, where nothing is answered from the cache; 0 means the
    // driver knows the answer without asking.
    std::size_t frames;
  };
  const Row rows[] = {
      {0, 0, "", 0},
      {1, 0, "12345", 1},
      {2, 0, "10000", 1},
      {3, 0, "2345", 2},
      {20, 0, "987654300", 1},
      {21, 0, "999999900", 1},
      {22, 0, "50000", 1},
      {30, 0, "0", 0},
      {31, 0, "7", 1},
      {32, 0, "VR012345678", 1},  // model 4: 11 characters
      {33, 0, "VRT", 1},
      {34, 0, "MP-2100 TH FI", 1},
      {38, 0, "MP-2100 TH FI", 1},
      {35, 0, "1", 0},
      {36, 0, "VT", 1},
      {37, 0, "2", 1},
      {40, 0, "03.03.04", 1},
      {41, 0, "20070103090807", 0},
      {42, 0, "2", 1},
      {43, 0, "12.345.678/0001-90", 1},
      {44, 0, "111.222.333.444", 1},
      {64, 0, "99887", 1},
      {45, 0, "LOJA ABC", 1},
      {46, 0, "RUA ", 1},
      {49, 0, "37", 1},
      {51, 0, "1234", 1},
      {52, 0, "1200", 1},
      {53, 0, "321", 1},
      {54, 0, "4", 1},
      {55, 0, "2", 1},
      {56, 0, "77", 1},
      {57, 0, "12", 1},
      {58, 0, "3", 1},
      {59, 0, "1", 1},
      {61, 0, "49", 1},
      {62, 0, "13", 1},
      {63, 0, "07", 2},
      {70, 0, "45600", 2},
      {100, 0, "100", 1},
      {110, 0, "200", 1},
      {120, 0, "300", 1},
      {300, 0, "2000", 2},
      {330, 0, "400", 1},
      {360, 0, "600", 1},
      {500, 15, "", 0},
      {549, 15, "", 0},
      {15, 15, "", 0},
      {999, 15, "", 0},
      {-1, 15, "", 0},
      {700, 0, "11122200", 3},  // rate 0, then CRZ and the total
      {752, 0, "33300", 5},     // rates 0-2, CRZ, total
      {751, 15, "", 16},        // rate 1 is an ICMS rate: searched to the end
      {750, 15, "", 16},        // and so is rate 0
  };
  for (const Row& row : rows) {
    // Emptied for each row so that the count below belongs to this item alone.
    printer.clear_journal();
    const InfoAnswer a = info_read(row.index);
    EXPECT_EQ(a.result, row.result) << row.index;
    EXPECT_EQ(a.text, row.text) << row.index;
    EXPECT_EQ(frames().size(), row.frames)
        << row.index << ::testing::PrintToString(info_names(frames()));
  }
}

// Needs no printer: the cleaning works on a plain range of bytes. Leading blanks and control bytes
// go, inner blanks stay, and an escape takes its two following bytes with it, but an escape with
// nothing after it is kept. A line feed or a quote ends the text.
TEST(InfoHeader, CleaningTable) {
  struct Row {
    // A string with an explicit length, since the first row holds a zero byte in its middle.
    std::string in;
    int count;
    // Set for the second header line. The line feed then leaves one blank before the text ends, so
    // AB, line feed, CD gives AB and a blank instead of AB.
    bool second;
    const char* out;
  };
  const Row rows[] = {
      {std::string("  A\0B\1C\bD", 10), 48, false, "ABCD"},
      {"\x1B"
       "E\x05X\x1B!\x01Y",
       48, false, "XY"},
      {"AB\nCD", 48, false, "AB"},
      {"AB\nCD", 48, true, "AB "},
      {"AB\"CD", 48, true, "AB"},
      {"ABCDEF", 3, false, "ABC"},
      {"   ", 48, false, ""},
      {"A B", 48, false, "A B"},
      {"\x1B", 48, false, "\x1B"},
  };
  for (const Row& row : rows) {
    char out[64];
    // The fill makes a missing terminator visible in the comparison below.
    std::memset(out, 'z', sizeof out);
    const auto* p = reinterpret_cast<const unsigned char*>(row.in.data());
    // The input is bounded by its end pointer, not by a zero byte, and the returned length leaves
    // out the terminator.
    const int n = fpvrt::limpa_cabecalho(out, p, p + row.in.size(), row.count, row.second);
    EXPECT_STREQ(out, row.out) << row.in;
    EXPECT_EQ(n, static_cast<int>(std::strlen(row.out))) << row.in;
  }
}

// Checks five items that come from brand, model and software version. A version is matched as a
// whole text within its brand and model: 03.03.02 gives 04 for PERTO, while 03.03.03 is not listed
// and gives 00. An unknown brand fails only in its code; the other items fall back to fixed
// values.
TEST_F(Info, BrandTables) {
  struct Row {
    const char* brand;
    int model;
    const char* version;
    int code_result;
    const char *code, *letter, *national, *model_code, *version_code;
  };
  const Row rows[] = {
      {"DATAREGIS", 10, "01.00.77", 0, "DT", "5", "09", "19", "02"},
      {"DATAREGIS", 1, "01.00.73", 0, "DT", "_", "09", "16", "06"},
      {"DATAREGIS", 2, "01.04.35", 0, "DT", "_", "09", "17", "06"},
      {"ELGIN", 7, "01.04.00", 0, "EL", "4", "14", "13", "03"},
      {"ELGIN", 12, "01.00.07", 0, "EL", "5", "14", "14", "01"},
      {"ELGIN", 8, "09.09.09", 0, "EL", "_", "14", "07", "00"},
      {"INTERWAY", 6, "01.01.00", 0, "IW", "_", "50", "01", "03"},
      {"PERTO", 11, "03.03.02", 0, "PE", "1", "28", "03", "04"},
      {"PERTO", 11, "03.03.03", 0, "PE", "1", "28", "03", "00"},
      {"TERMOPRINTER", 5, "01.00.00", 0, "TP", "_", "40", "06", "00"},
      {"URANO", 3, "03.03.04", 0, "UR", "4", "46", "12", "07"},
      {"URANO", 4, "03.04.00", 0, "UR", "5", "49", "13", "08"},
      {"VRT", 13, "01.04.03", 0, "VT", "5", "49", "26", "03"},
      {"VRT", 14, "01.04.00", 0, "VT", "6", "49", "27", "03"},
      {"VRT", 15, "01.04.03", 0, "VT", "7", "49", "28", "00"},
      {"VRT", 16, "01.00.06", 0, "VT", "8", "49", "29", "01"},
      {"VRT", 3, "03.02.01", 0, "VT", "1", "49", "12", "05"},
      {"OUTRA", 3, "03.02.01", 15, "", "_", "49", "00", "00"},
      // Each list with a text it does not hold.
      {"DATAREGIS", 1, "01.00.02", 0, "DT", "_", "09", "16", "00"},
      {"DATAREGIS", 2, "01.00.01", 0, "DT", "_", "09", "17", "00"},
      {"DATAREGIS", 10, "01.00.00", 0, "DT", "5", "09", "19", "00"},
      {"ELGIN", 9, "01.00.05", 0, "EL", "_", "14", "11", "03"},
      {"INTERWAY", 6, "01.00.01", 0, "IW", "_", "50", "01", "00"},
      {"URANO", 3, "03.02.02", 0, "UR", "4", "46", "12", "00"},
      {"VRT", 4, "03.03.01", 0, "VT", "2", "49", "13", "00"},
      {"URANO", 13, "01.04.00", 0, "UR", "_", "49", "26", "00"},
      {"VRT", 16, "01.00.07", 0, "VT", "8", "49", "29", "00"},
      {"URANO", 15, "01.04.00", 0, "UR", "_", "49", "28", "03"},
  };
  for (const Row& row : rows) {
    printer.set_text("Marca", row.brand);
    printer.set_text("VersaoSW", row.version);
    fpvrt::ajustes().modelo = static_cast<uint8_t>(row.model);
    // Read in mode 1, which asks the printer again; brand and version change from row to row while
    // the driver keeps running.
    const InfoAnswer code = info_read(36);
    EXPECT_EQ(code.result, row.code_result) << row.brand;
    EXPECT_EQ(code.text, row.code) << row.brand;
    EXPECT_EQ(info_read(37).text, row.letter) << row.brand << row.model;
    EXPECT_EQ(info_read(61).text, row.national) << row.brand << row.model;
    EXPECT_EQ(info_read(62).text, row.model_code) << row.brand << row.model;
    EXPECT_EQ(info_read(63).text, row.version_code) << row.brand << row.model << row.version;
  }
}

// One printer model serves several groups of checks, and their order matters: serial numbers,
// queued faults and buffers left by one group are used or cleared by the next. The virtual clock
// lets the 5 s pauses between tries pass without real waiting.
TEST_F(Info, CacheTriesAndFaults) {
  pt::VirtualClock clock;
  LogRecorder::install(0x30);
  info_model(printer);
  // Mode 0 reads the cached values once; mode 1 again every time.
  for (int index : {20, 31, 32, 33, 52, 53, 55}) {
    printer.clear_journal();
    EXPECT_EQ(info_read(index, 0).result, 0);
    EXPECT_EQ(info_read(index, 0).result, 0);
    // Two readings in mode 0 cost one frame. The two in mode 1 below add one each, which makes 3.
    EXPECT_EQ(frames().size(), 1u) << index;
    EXPECT_EQ(info_read(index, 1).result, 0);
    EXPECT_EQ(info_read(index, 1).result, 0);
    EXPECT_EQ(frames().size(), 3u) << index;
  }
  // The serial number's width by model code.
  for (int model : {3, 4, 11, 0, 5}) {
    fpvrt::ajustes().modelo = static_cast<uint8_t>(model);
    // The serial number set in the model has 19 characters, so models 0 and 5 return it whole, and
    // 3, 4 and 11 cut it to 11.
    EXPECT_EQ(info_read(32).text.size(), model == 0 || model == 5 ? 19u : 11u) << model;
  }
  // Item 39: the letter, a blank without it or when the reading fails.
  printer.set_text("NumeroSerieECF", "VR0123456789012345B");
  EXPECT_EQ(info_read(39).text, " ");
  printer.set_text("NumeroSerieECF", "VR01A");
  EXPECT_EQ(info_read(39).text, "A");
  // A single fault is enough for the blank. The reading is not tried again, or the A of the serial
  // number set above would come back.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(info_read(39).text, " ");
  // Item 49 answers "0" when its reading fails.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  // Here too one fault decides the answer; a second try would have read the 37 of the model.
  EXPECT_EQ(info_read(49).text, "0");
  EXPECT_EQ(info_read(49).result, 0);
  // Three tries 5 s apart; 15 ends at once.
  printer.clear_journal();
  // 15018 maps to 12, which is worth another try. Three tries have two pauses between them, hence
  // the 10000 ms.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}), 3);
  int64_t t0 = vorn::plat::time::mono_ms();
  EXPECT_EQ(info_read(51).result, 12);
  EXPECT_EQ(frames().size(), 3u);
  EXPECT_GE(vorn::plat::time::mono_ms() - t0, 10000);
  EXPECT_TRUE(LogRecorder::has("executa_retentando[3/3]=12."));
  printer.clear_journal();
  // With one fault the second try succeeds and no third frame is sent.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}), 1);
  EXPECT_EQ(info_read(51).result, 0);
  EXPECT_EQ(frames().size(), 2u);
  printer.clear_journal();
  t0 = vorn::plat::time::mono_ms();
  // 11006 maps to 15, for which no further try is made. Two of the three faults therefore stay
  // queued, and they have to be cleared before the next reading.
  printer.queue_fault(sim::device_fault(sim::kResult, {11006}), 3);
  EXPECT_EQ(info_read(51).result, 15);
  EXPECT_EQ(frames().size(), 1u);
  EXPECT_LT(vorn::plat::time::mono_ms() - t0, 1000);
  // A null buffer: 2 with nothing sent and no wait.
  printer.clear_journal();
  EXPECT_EQ(ECFIF_le_info_modo(nullptr, 51, 1), 2);
  EXPECT_EQ(ECFIF_le_info(nullptr, 33), 2);
  EXPECT_TRUE(frames().empty());
  EXPECT_LT(vorn::plat::time::mono_ms() - t0, 1000);
  // The cache refused: 44 on that try.
  printer.clear_faults();
  LogRecorder::install(0x10);
  info_read(33, 1);  // the protocol buffers are made
  {
    // The protocol buffers exist already from the reading before, so the first allocation refused
    // is the one for the cache. The next try gets its memory, which is why the call ends in 0 and
    // the 44 is seen only in the log.
    pt::FailAllocation fail(1);
    EXPECT_EQ(info_read(33, 1).result, 0);
  }
  EXPECT_TRUE(LogRecorder::has("le_info_modo(33,1)=44."))
      << ::testing::PrintToString(LogRecorder::lines);
}

// The bytes of the record do not follow the order of the bits: 0x02 fills the first, 0x04 the
// second, 0x10 the third and 0x01 the fourth. Bit 0x08 sends nothing, and the fifth byte stays 0.
// All bits together, 31, cost four frames.
TEST_F(Info, SensorsBitByBit) {
  printer.set_indicator("IntervencaoTecnica", true);
  printer.set_indicator("SensorGaveta", false);
  printer.set_indicator("SemPapel", true);
  printer.set_indicator("SensorPoucoPapel", false);
  printer.set_indicator("SensorAutenticacao", false);
  struct Row {
    int bits;
    // Settings that change the reading. The drawer sensor tells off in all rows, yet its byte
    // turns from 1 to 0 when the setting goes from 0 to 1. With the paper setting on, model 0
    // reads the low-paper sensor and model 1 still reads the paper-out one.
    int gaveta, modelo, papel;
    const char* record;
    std::size_t frames;
  };
  const Row rows[] = {
      {0x01, 0, 0, 0, "\0\0\0\1\0", 1}, {0x02, 0, 0, 0, "\1\0\0\0\0", 1},
      {0x02, 1, 0, 0, "\0\0\0\0\0", 1}, {0x04, 0, 0, 0, "\0\1\0\0\0", 1},
      {0x04, 0, 0, 1, "\0\0\0\0\0", 1}, {0x04, 0, 1, 1, "\0\1\0\0\0", 1},
      {0x08, 0, 0, 0, "\0\0\0\0\0", 0}, {0x10, 0, 0, 0, "\0\0\1\0\0", 1},
      {31, 0, 0, 0, "\1\1\1\1\0", 4},
  };
  for (const Row& row : rows) {
    printer.clear_journal();
    fpvrt::ajustes().gaveta_aberta = row.gaveta;
    fpvrt::ajustes().modelo = static_cast<uint8_t>(row.modelo);
    fpvrt::ajustes().papel = row.papel;
    EXPECT_EQ(ECFIF_le_selec_sensores(row.bits), 0) << row.bits;
    // Compared with an explicit length of 5, because the record is made of zero and one bytes.
    EXPECT_EQ(copy_text(), std::string(row.record, 5)) << row.bits;
    EXPECT_EQ(frames().size(), row.frames) << row.bits;
  }
  fpvrt::ajustes() = fpvrt::Ajustes{};
  // A failure on the first, second or third try.
  for (int failing = 1; failing <= 4; ++failing) {
    printer.clear_journal();
    printer.queue_fault(sim::device_fault(sim::kResult, {15018}), failing);
    // A failed try stops at its first sensor and costs one frame; a good one costs four. Two
    // faults therefore give 2 + 4 frames, and three use up the tries with 3 frames and the result
    // 12. In the last round the fourth fault stays queued and is met by the next call, which still
    // succeeds.
    EXPECT_EQ(ECFIF_le_sensores(), failing <= 2 ? 0 : 12) << failing;
    EXPECT_EQ(frames().size(), failing <= 2 ? failing + 4u : 3u) << failing;
  }
  LogRecorder::install(0x10);
  EXPECT_EQ(ECFIF_le_sensores(), 0);
  ASSERT_FALSE(LogRecorder::dumps.empty());
  EXPECT_EQ(LogRecorder::dumps.back(), "hex le_sensores() " + std::string("\1\1\1\1\0", 5));
}

// The host's index and the printer's code differ by the zero-index setting. With it off, index 0
// asks for code 01 and 13 for 14, the last one; with it on, the index is sent as it is.
// Out-of-range indexes are refused unsent, while index 5 is asked for and turns out not to be
// programmed.
TEST_F(Info, PaymentFormsAndNonFiscalNames) {
  printer.set_payment_form(1, "DINHEIRO");
  printer.set_payment_form(10, "CARTAO CREDITO1");
  printer.set_payment_form(14, "ULTIMA");
  printer.set_payment_form(0, "ZERO");
  printer.set_non_fiscal(1, "SANGRIA");
  printer.set_non_fiscal(10, "FUNDO DE TROCO");
  struct Row {
    int index;
    int zero;
    int result;
    const char* name;
    const char* code;  // the index sent; null: nothing sent
  };
  const Row forms[] = {
      {-1, 0, 19, "", nullptr},   {0, 0, 0, "DINHEIRO", "01"}, {9, 0, 0, "CARTAO CREDITO1", "10"},
      {13, 0, 0, "ULTIMA", "14"}, {14, 0, 2, "", nullptr},     {0, 1, 0, "ZERO", "00"},
      {14, 1, 0, "ULTIMA", "14"}, {15, 1, 19, "", nullptr},    {5, 0, 2, "", "06"},
  };
  for (const Row& row : forms) {
    printer.clear_journal();
    fpvrt::ajustes().indice_zero = row.zero;
    // Room for the longest name, 15 characters, and its terminator; CARTAO CREDITO1 fills it.
    char name[16];
    std::memset(name, 'z', sizeof name);
    EXPECT_EQ(ECFIF_le_forma_de_pagamento(row.index, name), row.result) << row.index;
    if (row.result == 0) {
      EXPECT_STREQ(name, row.name) << row.index;
    }
    EXPECT_EQ(frames().size(), row.code ? 1u : 0u) << row.index;
    if (row.code) {
      EXPECT_EQ(last_frame().args, std::string("CodMeioPagamentoProgram=") + row.code);
    }
  }
  fpvrt::ajustes().indice_zero = 0;
  char record[17];
  std::memset(record, 'z', sizeof record);
  EXPECT_EQ(ECFIF_le_cnf(0, record), 0);
  // The record is one type byte, 2 here, and a name field of 16 bytes filled up with zeros.
  // SANGRIA leaves 9 of them, which must replace the z fill to the end.
  EXPECT_EQ(std::string(record, 17), std::string("\2SANGRIA\0\0\0\0\0\0\0\0\0", 17));
  EXPECT_EQ(ECFIF_le_cnf(9, record), 0);
  EXPECT_EQ(std::string(record, 17), std::string("\2FUNDO DE TROCO\0", 17));
  EXPECT_EQ(last_frame().args, "CodNaoFiscal=10");
  EXPECT_EQ(ECFIF_le_cnf(0, nullptr), 2);
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, nullptr), 2);
  // A reply that holds no name: 30, not a name from an older reply.
  printer.queue_fault(sim::device_fault(sim::kData, {}, "CodNaoFiscal=1"));
  EXPECT_EQ(ECFIF_le_cnf(0, record), 30);
  printer.queue_fault(sim::device_fault(
      sim::kData, {}, "CodMeioPagamentoProgram=1 " + std::string(40, ' ') + "\""));
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, record), 30);
  // A reply typed by hand from the offsets, without the simulator's layout.
  const std::string typed = vorn::testing::command_output(
      "/usr/bin/python3 -c \"import sys; d='X'*(57-7)+'\\\"'+'Y'*20+'PIX\\\"'; "
      "sys.stdout.write(d)\"");
  // The data begins at position 7 of the reply, so 50 fillers put the quote at 57, and 20 more put
  // the name at 78. The length is asserted first, so a command that failed to run is not mistaken
  // for a reader's error.
  ASSERT_EQ(typed.size(), 50u + 1 + 20 + 4);
  printer.queue_fault(sim::device_fault(sim::kData, {}, typed));
  char name[16];
  EXPECT_EQ(ECFIF_le_forma_de_pagamento(0, name), 0);
  EXPECT_STREQ(name, "PIX");
}

// A record of 10 bytes holds the type, the index as text in 3 bytes and the rate in 6. The
// printer's 7,00 becomes 07.00, with a point and two leading digits. Indexes 16 to 18 are answered
// without the printer, and those outside the range leave the record untouched.
TEST_F(Info, Rates) {
  printer.set_rate(0, true, "18,00");
  printer.set_rate(1, true, "7,00");
  printer.set_rate(9, false, "5,00", "ISS");
  struct Row {
    int index;
    int result;
    std::string record;  // 10 bytes
    std::size_t frames;
  };
  // The literals are split after each zero byte because digits following it would be read as part
  // of the same octal escape.
  const Row rows[] = {
      {16, 0,
       std::string("\4-2\0"
                   "00.00\0",
                   10),
       0},
      {17, 0,
       std::string("\5-3\0"
                   "00.00\0",
                   10),
       0},
      {18, 0,
       std::string("\6-4\0"
                   "00.00\0",
                   10),
       0},
      {-1, 19, std::string(10, 'z'), 0},
      {19, 19, std::string(10, 'z'), 0},
      {20, 19, std::string(10, 'z'), 0},
      {0, 0,
       std::string("\0"
                   "00\0"
                   "18.00\0",
                   10),
       1},
      {1, 0,
       std::string("\0"
                   "01\0"
                   "07.00\0",
                   10),
       1},
      {9, 0,
       std::string("\x14"
                   "09\0"
                   "05.00\0",
                   10),
       1},
      {5, 0, std::string("c\0\0\0\0\0\0\0\0\0", 10), 1},  // not programmed
  };
  for (const Row& row : rows) {
    printer.clear_journal();
    ECFIF_tributacao rec;
    std::memset(&rec, 'z', sizeof rec);
    EXPECT_EQ(ECFIF_le_tributacao(row.index, &rec), row.result) << row.index;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec), 10), row.record) << row.index;
    EXPECT_EQ(frames().size(), row.frames) << row.index;
    if (row.frames) {
      char want[64];
      // The index goes out with three digits, and AliquotaICMS=0 is sent for ICMS rates as well;
      // the kind is learned from the reply.
      std::snprintf(want, sizeof want, "AliquotaICMS=0 CodAliquotaProgramavel=%03d", row.index);
      EXPECT_EQ(last_frame().args, want);
    }
  }
  EXPECT_EQ(ECFIF_le_tributacao(0, nullptr), 2);
  const std::string not_programmed("c\0\0\0\0\0\0\0\0\0", 10);
  // Five failures: the not-programmed record and 0.
  printer.clear_journal();
  // The result is 0 even after five failed tries, so a caller has to look at the type byte, c, to
  // notice that there is no rate. That record is the same as for a rate not programmed, which
  // takes a single frame.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}), 5);
  ECFIF_tributacao rec;
  std::memset(&rec, 'z', sizeof rec);
  EXPECT_EQ(ECFIF_le_tributacao(0, &rec), 0);
  EXPECT_EQ(frames().size(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec), 10), not_programmed);
  // A rate text starting with 0xFF, and a short reply, are tried again.
  printer.clear_journal();
  // The escape stands in its own literal, since the 7 after it is a hex digit and would be drawn
  // into it.
  std::string ff = sim::rate_data(1, true, "T",
                                  "\xFF"
                                  "7,0");
  printer.queue_fault(sim::device_fault(sim::kData, {}, ff));
  EXPECT_EQ(ECFIF_le_tributacao(0, &rec), 0);
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(rec.aliquota, std::string("18.00"));
  printer.clear_journal();
  printer.queue_fault(sim::device_fault(sim::kData, {}, "AliquotaICMS=Y"));
  EXPECT_EQ(ECFIF_le_tributacao(0, &rec), 0);
  // The record still holds 18.00 from the call before, so it is this count that shows the short
  // reply was dropped and the rate asked for again.
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(rec.aliquota, std::string("18.00"));
  // A reply typed by hand from the offsets: kind at 20, quote at 66, rate 21 on.
  const std::string typed = vorn::testing::command_output(
      "/usr/bin/python3 -c \"import sys; d='A'*(20-7)+'N'+'B'*(66-21)+'\\\"'+'C'*20+'12,50'; "
      "sys.stdout.write(d)\"");
  // With the data starting at 7, 13 fillers put the kind letter N at 20, 45 more put the quote at
  // 66, and 20 after it put the rate at 87. N gives type 0x14, the type of the non-ICMS rate in
  // the table above.
  ASSERT_EQ(typed.size(), 13u + 1 + 45 + 1 + 20 + 5);
  printer.queue_fault(sim::device_fault(sim::kData, {}, typed));
  EXPECT_EQ(ECFIF_le_tributacao(3, &rec), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec), 10), std::string("\x14"
                                                                              "03\0"
                                                                              "12.50\0",
                                                                              10));
}

// Fills the block with the letter Q, so that its text fields hold no terminator, and then uses the
// driver on it. Readers must stop at the size of a field and not at a zero byte, and numbers out
// of range must be brought back into it.
TEST_F(Info, ARestoredBlockOfAnyContentIsReadWithinItsFields) {
  pt::VirtualClock clock;
  fpvrt::Bloco& b = fpvrt::bloco();
  std::memset(&b, 'Q', sizeof b);
  b.num_pagamentos = 200;
  // Keeps the day marked as open, so that state 1 with an open, not closed day is read as 2.
  b.marca_dia = 16;
  info_model(printer);
  printer.set_integer("EstadoFiscal", 1);
  printer.set_indicator("DiaAberto", true);
  printer.set_indicator("DiaFechado", false);
  uint8_t state = 0;
  EXPECT_EQ(ECFIF_le_estado_do_ecf(&state), 0);
  EXPECT_EQ(state, 2);
  // The 200 stored above is cut to 30, which keeps loops over the payments within their number.
  EXPECT_EQ(fpvrt::num_pagamentos(), 30);
  // Mode 0, so that the cached items are also taken with the block in this condition. The results
  // are not compared; the readings only have to come through.
  for (int index : {1, 3, 33, 36, 45, 46, 63, 700}) info_read(index, 0);
  EXPECT_EQ(ECFIF_identifica_consumidor(2, "NOME"), 0);
  char doc[64];
  fpvrt::texto_do_bloco(doc, b.consumidor_doc, sizeof b.consumidor_doc);
  // Only the name was given to the driver, so the document field still holds its fill. The text
  // ends after 29 characters without running on into the next field, while the name written by the
  // driver ends where it should.
  EXPECT_EQ(std::string(doc), std::string(29, 'Q'));
  char name[64];
  fpvrt::texto_do_bloco(name, b.consumidor_nome, sizeof b.consumidor_nome);
  EXPECT_STREQ(name, "NOME");
  EXPECT_EQ(ECFIF_abre(), 0);
  b = fpvrt::Bloco{};
}

}  // namespace
