// The executor (limits, buffers, folding, the result table, the reply
// copy, the remembered operation) and the named readers, against the
// simulated printer.
#include "fixture.hpp"
#include "vorn/memcap.h"

using namespace vrtest;

namespace {

using Executor = PrinterCase;

// Walks both sides of the two length limits: a name of 256 characters goes out and one of 257 is
// refused with 32; arguments of 768 go out and 769 are refused with 32. The accepted calls end in
// 15 because the printer does not know these commands, so their frames are checked as well as the
// result.
TEST_F(Executor, NamesAndArgumentsAreSentUpToTheirLimits) {
  LogRecorder::install(0x01);
  const std::string name256(256, 'N');
  EXPECT_EQ(FPVRT_exec_argum(name256.c_str(), nullptr), 15);  // unknown to the printer
  EXPECT_EQ(last_frame().name, name256);
  const std::string name257(257, 'N');
  EXPECT_EQ(FPVRT_exec_argum(name257.c_str(), nullptr), 32);
  // The log line carries the first 30 characters of the refused name and then its full length.
  EXPECT_TRUE(LogRecorder::has(std::string(30, 'N') + ":comando muito longo (257b)!"));
  // Texto= and the opening quote make 7 characters, the 760 letters and the closing quote bring it
  // to 768, exactly the limit.
  const std::string args768 = "Texto=\"" + std::string(760, 'a') + "\"";
  ASSERT_EQ(args768.size(), 768u);
  EXPECT_EQ(FPVRT_exec_argum("EscreveTexto", args768.c_str()), 15);
  EXPECT_EQ(last_frame().args, args768);
  // Counted before the over-long arguments and the null name, so the final comparison proves that
  // neither refusal sent a frame. A null name gives 2, while null arguments, as used above, are
  // accepted.
  const std::size_t before = frames().size();
  const std::string args769 = args768 + " ";
  EXPECT_EQ(FPVRT_exec_argum("EscreveTexto", args769.c_str()), 32);
  EXPECT_TRUE(LogRecorder::has("EscreveTexto:muitos args"));
  EXPECT_EQ(FPVRT_exec_argum(nullptr, "A=1"), 2);
  EXPECT_EQ(frames().size(), before);
}

// Refuses the first, second, third and fourth allocation in turn. Whichever one fails, the call
// answers 44 and the buffers already obtained before it must be given back, so the link is left
// with four null pointers and not with a partial set.
TEST_F(Executor, ARefusedBufferFreesAllFour) {
  for (int nth = 1; nth <= 4; ++nth) {
    // The buffers outlive a call, so they are freed before the next round; otherwise there would
    // be nothing left to allocate and the refusal would not strike.
    reset_driver();
    pt::FailAllocation fail(nth);
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 44) << nth;
    const fpvrt::Link& l = fpvrt::link();
    EXPECT_EQ(l.frame, nullptr);
    EXPECT_EQ(l.name, nullptr);
    EXPECT_EQ(l.args, nullptr);
    EXPECT_EQ(l.reply, nullptr);
  }
  // Checked after all four rounds: a command without its buffers must not reach the printer.
  EXPECT_TRUE(frames().empty());
}

// C7, C3 and E9 are the Latin-1 codes of C with cedilla, A with tilde and e with acute. They
// become C, A and e, one byte for one byte and with their case kept, before the frame is built, so
// the paper shows the folded text too.
TEST_F(Executor, Latin1LettersOfTheArgumentsAreFolded) {
  EXPECT_EQ(FPVRT_exec_argum("ImprimeTexto", "TextoLivre=\"A\xC7\xC3O \xE9\""), 0);
  EXPECT_EQ(last_frame().args, "TextoLivre=\"ACAO e\"");
  EXPECT_EQ(printer.roll().back(), "ACAO e");
}

// The printer numbers and the contract results, typed from the driver's
// documented table.
struct PrinterResult {
  int printer;
  int result;
};
// Several printer numbers share one result, so the mapping cannot be turned back: 8004, 8037 and
// 11000, for example, all give 2.
constexpr PrinterResult kExecutorResults[] = {
    {7000, 39},  {7004, 11},  {8000, 1},   {8004, 2},   {8005, 1},   {8014, 1},   {8017, 1},
    {8023, 1},   {8037, 2},   {8039, 2},   {8057, 1},   {8071, 1},   {8089, 18},  {8090, 18},
    {8092, 2},   {8095, 22},  {9007, 14},  {11000, 2},  {11001, 2},  {11002, 2},  {11003, 2},
    {11005, 2},  {11006, 15}, {11007, 1},  {11010, 37}, {11016, 37}, {15007, 18}, {15008, 18},
    {15009, 16}, {15011, 11}, {15016, 39}, {15017, 39}, {15018, 12}, {15019, 17},
};

// Queues one faulty answer per row and runs the same harmless command. The last-failure cell must
// hold the contract result, not the printer's own number, and a failed command must leave the
// length of the copied reply at 0.
TEST_F(Executor, EveryPrinterNumberMapsToItsResult) {
  for (const PrinterResult& row : kExecutorResults) {
    printer.queue_fault(sim::device_fault(sim::kResult, {row.printer}));
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), row.result) << row.printer;
    EXPECT_EQ(*FPVRT_aponta_ultima_falha(), static_cast<uint32_t>(row.result)) << row.printer;
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
  }
}

// Feeds the result field of the reply as raw text. A field of one to five digits, also with blanks
// after it, is a number; an empty field, letters, a trailing letter or a sixth digit make the
// reply unreadable, which is 40. The number 12345 is not in the table and gives 1177, with 177 in
// the last-failure cell.
TEST_F(Executor, ResultFieldsOfEveryShape) {
  struct Row {
    const char* field;
    int result;
    uint32_t last_failure;
  };
  const Row rows[] = {
      {"8089", 18, 18}, {"12345", 1177, 177}, {"0    ", 0, 177},   {"", 40, 177},
      {"abc", 40, 177}, {"8089x", 40, 177},   {"123456", 40, 177},
  };
  // The cell is set to 0 before the call, so the 177 expected after a success or an unreadable
  // field was written by that call and is not left over from the row before.
  for (const Row& row : rows) {
    *FPVRT_aponta_ultima_falha() = 0;
    printer.queue_fault(sim::device_fault(sim::kResultText, {}, row.field));
    EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), row.result) << row.field;
    EXPECT_EQ(*FPVRT_aponta_ultima_falha(), row.last_failure) << row.field;
  }
  // Replies whose framing is wrong end in 40 as well: a shortened sequence, and a count one too
  // high or one too low. The plain command after them must succeed, which shows that a bad reply
  // does not spoil the next exchange.
  printer.queue_fault(sim::device_fault(sim::kShortSequence));
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 40);
  printer.queue_fault(sim::device_fault(sim::kCountOff, {1}));
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 40);
  printer.queue_fault(sim::device_fault(sim::kCountOff, {-1}));
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 40);
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
  EXPECT_EQ(*FPVRT_aponta_ultima_falha(), 177u);
}

// Compares the whole reply, framing included, with the host's maximum. On 46 nothing is copied and
// the copied length is 0, yet the length of the printer's reply is still reported in full, so the
// host can learn how much room was needed.
TEST_F(Executor, TheCopyKeepsWithinItsMaximum) {
  printer.set_text("Curto", "ABC");
  EXPECT_EQ(FPVRT_exec_argum("LeTexto", "NomeTexto=\"Curto\""), 0);
  EXPECT_EQ(copy_text(), reply_text());
  EXPECT_EQ(*ECFIF_aponta_tam_resposta_ecf(), static_cast<int>(reply_text().size()));
  // The closing 0023 counts the characters after the opening brace up to and including the
  // semicolon before the count: 4 for the sequence, 2 for the result, 16 of data and 1 separator.
  EXPECT_EQ(reply_text(), "{100;0;ValorTexto=\"ABC\";0023}");
  // The copy maximum as the host set it: above it nothing is copied, and a
  // maximum past the area acts as the area.
  struct Row {
    int maximum;
    // Length of the data field alone. The framing adds 13: 7 characters before the data, then a
    // semicolon, four count digits and the closing brace.
    int data;
    int result;
  };
  // With the 13 added, 2030 gives 2043 and fits 2048, while 2050 gives 2063 and does not. A
  // maximum of 5000 behaves as 2048: 2035 gives exactly 2048 and passes, 2040 gives 2053 and
  // fails. Under a maximum of 20, an empty data field takes 13 and 8 bytes take 21.
  const Row rows[] = {{2048, 2030, 0},  {2048, 2050, 46}, {5000, 2035, 0},
                      {5000, 2040, 46}, {20, 0, 0},       {20, 8, 46}};
  for (const Row& row : rows) {
    *ECFIF_aponta_maxtam_resposta() = row.maximum;
    printer.queue_fault(sim::device_fault(sim::kOversize, {row.data}));
    EXPECT_EQ(FPVRT_exec_argum("LeTexto", "NomeTexto=\"X\""), row.result) << row.data;
    const int count = *ECFIF_aponta_tam_resposta_ecf();
    EXPECT_EQ(count, row.data + 13);
    EXPECT_EQ(*ECFIF_aponta_tam_retorno(), row.result == 0 ? count : 0);
  }
  *ECFIF_aponta_maxtam_resposta() = 2048;
  // With the maximum back at 2048, a command the printer refuses must also leave the copied length
  // at 0, although a reply did arrive.
  EXPECT_EQ(FPVRT_exec_argum("NaoExiste", nullptr), 15);
  EXPECT_EQ(*ECFIF_aponta_tam_retorno(), 0);
}

// Operations the test registers, as the driver's operations do.
int g_runs = 0;
// Clears the remembered number first and sets it again only on failure, so a run that succeeds
// leaves nothing to repeat. The 20 must be the number under which this function is registered.
int executor_operation() {
  ++g_runs;
  fpvrt::operacao_lembrada() = 0;
  const int r = FPVRT_exec_argum("OperacaoTeste", "Valor=3");
  if (r != 0) fpvrt::lembra_operacao(20);
  return r;
}

// A repeat needs the buffers of an earlier command: it answers 44 before the first command and
// again once the memory is released. In between it sends the same name and arguments under a new
// sequence number, 101 after 100, so the frame is built anew and not replayed byte for byte.
TEST_F(Executor, RepeatResendsThePreparedCommandInOneBracket) {
  EXPECT_EQ(ECFIF_repete(), 44);  // nothing prepared yet
  Envelope::install();
  EXPECT_EQ(FPVRT_exec_argum("AbreGaveta", nullptr), 0);
  EXPECT_EQ(ECFIF_repete(), 0);
  const auto f = frames();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].raw, "{101;AbreGaveta;;0016}");
  // One bracket for the command and one for the repeat. The depth stays at 1, so the repeat must
  // not open a second bracket around the command it sends.
  EXPECT_EQ(Envelope::opened, 2);
  EXPECT_EQ(Envelope::deepest, 1);
  EXPECT_EQ(ECFIF_libera_memoria(), 0);
  EXPECT_EQ(ECFIF_repete(), 44);
  EXPECT_EQ(fpvrt::link().reply, nullptr);
}

// The operation fails with 18 and leaves 20 in the cell. The repeat then has to call the
// registered function again, not resend whatever command was prepared last; the integer reading in
// between makes the two cases differ.
TEST_F(Executor, OnlyRepeatRunsTheRememberedOperation) {
  Envelope::install();
  g_runs = 0;
  fpvrt::registra_operacao(20, executor_operation);
  printer.can("OperacaoTeste", 8089, "");
  EXPECT_EQ(executor_operation(), 18);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 20);
  // A reader in between goes out as itself and leaves the cell.
  printer.set_integer("COO", 7);
  char coo[8];
  EXPECT_EQ(fpvrt::le_inteiro("COO", coo, sizeof coo), 0);
  EXPECT_STREQ(coo, "7");
  EXPECT_EQ(last_frame().name, "LeInteiro");
  EXPECT_EQ(fpvrt::operacao_lembrada(), 20);
  printer.clear_canned();
  // The canned answer is gone, so the second run gives 15 where the first gave 18. The result
  // therefore comes from a new exchange.
  EXPECT_EQ(ECFIF_repete(), 15);  // the printer does not know the command
  EXPECT_EQ(g_runs, 2);
  const auto f = frames();
  ASSERT_EQ(f.size(), 3u);
  // Had the prepared command been resent, this frame would be LeInteiro.
  EXPECT_EQ(f[2].name, "OperacaoTeste");
  EXPECT_EQ(f[2].param("Valor"), "3");
  EXPECT_EQ(Envelope::deepest, 1);
  // Numbers without an operation send the prepared command again.
  for (int number : {27, 33}) {
    // The command prepared last is now OperacaoTeste, hence the 15, while the run count stays at 2
    // because no function was called.
    fpvrt::operacao_lembrada() = number;
    EXPECT_EQ(ECFIF_repete(), 15);
    EXPECT_EQ(g_runs, 2);
  }
}

// ---------------------------------------------------------------------------
// Readers.

using Readers = PrinterCase;

// Each value is read back both as the text handed to the caller and as the argument that asked for
// it, so a reader that sends the wrong key is caught even when its value is right.
TEST_F(Readers, EachReaderSendsItsArgumentAndTakesItsValue) {
  printer.set_integer("CRZ", 41);
  printer.set_text("Marca", "ELGIN");
  printer.set_date("Data", 17, 12, 2026);
  printer.set_time("Hora", 9, 5, 7);
  printer.set_indicator("DiaAberto", true);
  char value[64];
  EXPECT_EQ(fpvrt::le_inteiro("CRZ", value, sizeof value), 0);
  EXPECT_STREQ(value, "41");
  EXPECT_EQ(last_frame().args, "NomeInteiro=\"CRZ\"");
  EXPECT_EQ(fpvrt::le_texto("Marca", value, sizeof value), 0);
  EXPECT_STREQ(value, "ELGIN");
  EXPECT_EQ(last_frame().args, "NomeTexto=\"Marca\"");
  EXPECT_EQ(fpvrt::le_data_hora("LeData", "NomeData=", "Data", value, sizeof value), 0);
  EXPECT_STREQ(value, "17/12/2026");
  EXPECT_EQ(last_frame().args, "NomeData=\"Data\"");
  EXPECT_EQ(fpvrt::le_data_hora("LeHora", "NomeHora=", "Hora", value, sizeof value), 0);
  EXPECT_STREQ(value, "09:05:07");
  bool on = false;
  EXPECT_EQ(fpvrt::le_indicador("DiaAberto", &on), 0);
  EXPECT_TRUE(on);
  EXPECT_EQ(last_frame().args, "NomeIndicador=\"DiaAberto\"");
  // The digit stands at position 53 of the reply: 7 characters of framing and then 46 of data.
  EXPECT_EQ(reply_text().substr(53, 1), "1");
}

// Builds the data by hand with 46 filler characters before the digit. The output starts as the
// opposite of what is expected, so a reader that leaves it unwritten fails the row.
TEST_F(Readers, TheIndicatorIsOnOnlyForAOne) {
  const std::string prefix(46, 'x');
  struct Row {
    std::string digit;
    bool on;
  };
  const Row rows[] = {{"1", true}, {"0", false}, {" ", false}};
  for (const Row& row : rows) {
    printer.queue_fault(sim::device_fault(sim::kData, {}, prefix + row.digit));
    bool on = !row.on;
    EXPECT_EQ(fpvrt::le_indicador("DiaAberto", &on), 0);
    EXPECT_EQ(on, row.on) << row.digit;
  }
  // Without the digit, the separator stands at that position; the reader answers 30 instead of
  // taking it for off. This call also passes no output.
  printer.queue_fault(sim::device_fault(sim::kData, {}, prefix));
  EXPECT_EQ(fpvrt::le_indicador("DiaAberto"), 30);
}

// The low-paper sensor is asked for when the setting is on and the model is 2; with model 1 the
// setting has no effect and the paper-out indicator is read.
TEST_F(Readers, PaperIsReadByModelAndSetting) {
  printer.set_indicator("SemPapel", false);
  printer.set_indicator("SensorPoucoPapel", true);
  struct Row {
    int model, paper;
    const char* name;
  };
  const Row rows[] = {{1, 1, "SemPapel"}, {2, 0, "SemPapel"}, {2, 1, "SensorPoucoPapel"}};
  for (const Row& row : rows) {
    fpvrt::ajustes().modelo = row.model;
    fpvrt::ajustes().papel = row.paper;
    EXPECT_EQ(fpvrt::le_papel(), 0);
    EXPECT_EQ(last_frame().param("NomeIndicador"), row.name);
  }
}

// Money loses its separators and its last two decimals: 1.234,5600 becomes 12345600 and then
// 123456, and 0,0 has only two digits, so nothing is left. Leading zeros are dropped as far as the
// width requires, so 0001234 gives 001234 at width 6. Numbers still too wide give 46 and texts are
// cut.
TEST_F(Readers, NamedValuesKeepTheirDigits) {
  struct Row {
    std::string data;
    int width;
    const char* command;
    int result;
    const char* value;
  };
  const std::string money = "ValorMoeda=";
  const std::string integer = "ValorInteiro=";
  const std::string text = "ValorTexto=\"";
  const Row rows[] = {
      {money + "1.234,5600", 11, "LeMoeda", 0, "123456"},
      {integer + "12", 6, "LeInteiro", 0, "12"},
      {integer + "000123", 6, "LeInteiro", 0, "000123"},
      {integer + "0001234", 6, "LeInteiro", 0, "001234"},
      {integer + "1234567", 6, "LeInteiro", 46, ""},
      {money + "123.456.789,1234", 11, "LeMoeda", 0, "12345678912"},
      {money + "1.234.567.891,2345", 11, "LeMoeda", 46, ""},
      {money + "0,0500", 11, "LeMoeda", 0, "005"},
      {money + "0,0", 11, "LeMoeda", 0, ""},
      {text + "ABCDEFGHIJKLMNOPQRSTUVWXYZ\"", 20, "LeTexto", 0, "ABCDEFGHIJKLMNOPQRST"},
      {text + "SEM FIM", 20, "LeTexto", 0, "SEM FIM"},
      {"Curto", 6, "LeInteiro", 30, ""},
  };
  const char* key_of[] = {"NomeDadoMonetario=", "NomeInteiro=", "NomeTexto="};
  for (const Row& row : rows) {
    printer.queue_fault(sim::device_fault(sim::kData, {}, row.data));
    const std::string cmd = row.command;
    const int which = cmd == "LeMoeda" ? 0 : cmd == "LeInteiro" ? 1 : 2;
    // Offsets count from the start of the reply: 7 characters of framing plus the value's label,
    // which is 11 for money, 13 for integers and 12 for texts with their opening quote.
    const int offset = which == 0 ? 18 : which == 1 ? 20 : 19;
    char out[32];
    // The fill shows which bytes were written. A success must put zeros from the end of the text
    // through position width, so callers need width + 1 bytes, and must leave the next one alone.
    // A failure must not touch the first byte.
    std::memset(out, '#', sizeof out);
    const int r =
        fpvrt::le_valor_nomeado(out, row.width, row.command, key_of[which], "V", offset, nullptr);
    EXPECT_EQ(r, row.result) << row.data;
    if (r == 0) {
      EXPECT_STREQ(out, row.value) << row.data;
      for (int i = static_cast<int>(std::strlen(out)); i <= row.width; ++i) EXPECT_EQ(out[i], 0);
      EXPECT_EQ(out[row.width + 1], '#');
    } else {
      EXPECT_EQ(out[0], '#');
    }
  }
  char out[8];
  EXPECT_EQ(fpvrt::le_valor_nomeado(nullptr, 6, "LeInteiro", "NomeInteiro=", "V", 20, nullptr), 2);
  EXPECT_EQ(fpvrt::le_valor_nomeado(out, 0, "LeInteiro", "NomeInteiro=", "V", 20, nullptr), 2);
  // Taken after the two refused calls above, so it covers the date reader alone: a key one
  // character short, a key one too long and a null command are turned away before anything is
  // sent.
  const std::size_t sent = frames().size();
  EXPECT_EQ(fpvrt::le_data_hora("LeData", "NomeDat=", "Data"), 2);
  EXPECT_EQ(fpvrt::le_data_hora("LeData", "NomeData==", "Data"), 2);
  EXPECT_EQ(fpvrt::le_data_hora(nullptr, "NomeData=", "Data"), 2);
  EXPECT_EQ(frames().size(), sent);
}

// The reader takes the low four bits of two neighbouring reply characters. At 7 stand 5 and 9,
// giving 0x59; at 9 stand A, which is 0x41, and 5, giving 0x15. At the last character the pair
// would reach past the reply, so the answer is 0, as it is far beyond the end.
TEST_F(Readers, TheBcdReaderSeesOnlyThisReply) {
  printer.queue_fault(sim::device_fault(sim::kData, {}, "59A5"));
  EXPECT_EQ(FPVRT_exec_argum("LeTexto", "NomeTexto=\"X\""), 0);
  EXPECT_EQ(FPVRT_le_bcd2(7), 0x59);
  EXPECT_EQ(FPVRT_le_bcd2(9), 0x15);
  const int count = *ECFIF_aponta_tam_resposta_ecf();
  EXPECT_EQ(FPVRT_le_bcd2(count - 1), 0);
  EXPECT_EQ(FPVRT_le_bcd2(count + 100), 0);
}

// Checks the name, command and width behind every row from outside: a value of exactly the width
// must come back whole, and one digit more must be refused. The subscript 02 is passed for all
// rows but shows up only in the two names that carry brackets.
TEST_F(Readers, EveryCounterSendsItsNameCommandAndWidth) {
  struct Row {
    fpvrt::Contador counter;
    const char* name;
    const char* command;
    int width;
  };
  using C = fpvrt::Contador;
  const Row rows[] = {
      {C::kCfc, "CFC", "LeInteiro", 4},
      {C::kCoo, "COO", "LeInteiro", 6},
      {C::kCro, "CRO", "LeInteiro", 3},
      {C::kCrz, "CRZ", "LeInteiro", 4},
      {C::kCooInicioDia, "COOInicioDia", "LeInteiro", 6},
      {C::kEcf, "ECF", "LeInteiro", 3},
      {C::kGt, "GT", "LeMoeda", 20},
      {C::kGtInicial, "GTInicial", "LeMoeda", 20},
      {C::kNumeroSerieEcf, "NumeroSerieECF", "LeTexto", 20},
      {C::kTotalDocLiquido, "TotalDocLiquido", "LeMoeda", 11},
      {C::kTotalDocValorPago, "TotalDocValorPago", "LeMoeda", 11},
      {C::kTotalDiaAcrescimos, "TotalDiaAcrescimos", "LeMoeda", 11},
      {C::kTotalDiaCancelamentosIcms, "TotalDiaCancelamentosICMS", "LeMoeda", 11},
      {C::kTotalDiaCancelamentosIssqn, "TotalDiaCancelamentosISSQN", "LeMoeda", 11},
      {C::kTotalDiaDescontos, "TotalDiaDescontos", "LeMoeda", 11},
      {C::kTotalDiaSubstituicaoTributariaIcms, "TotalDiaSubstituicaoTributariaICMS", "LeMoeda", 11},
      {C::kTotalDiaIsencaoIcms, "TotalDiaIsencaoICMS", "LeMoeda", 11},
      {C::kTotalDiaNaoTributadoIcms, "TotalDiaNaoTributadoICMS", "LeMoeda", 11},
      {C::kTotalDiaVendaBruta, "TotalDiaVendaBruta", "LeMoeda", 11},
      {C::kTotalDiaTroco, "TotalDiaTroco", "LeMoeda", 11},
      {C::kTotalDiaNaoFiscal, "TotalDiaNaoFiscal[02]", "LeMoeda", 11},
      {C::kTotalDiaMeioPagamento, "TotalDiaMeioPagamento[02]", "LeMoeda", 11},
  };
  const char* key_of[] = {"NomeInteiro", "NomeDadoMonetario", "NomeTexto"};
  const char* prefix_of[] = {"ValorInteiro=", "ValorMoeda=", "ValorTexto=\""};
  // Money in cents with the printer's four decimals.
  auto value_of = [](int which, const std::string& digits) {
    // Eleven sevens become 777777777,7700, so that the reader, dropping the separator and the last
    // two decimals, ends with the eleven digits again.
    if (which == 1)
      return digits.substr(0, digits.size() - 2) + "," + digits.substr(digits.size() - 2) + "00";
    return which == 2 ? digits + "\"" : digits;
  };
  for (const Row& row : rows) {
    const std::string cmd = row.command;
    const int which = cmd == "LeInteiro" ? 0 : cmd == "LeMoeda" ? 1 : 2;
    // A value as wide as the counter is read whole; one digit more is too
    // wide, except for texts, which keep their first characters.
    const std::string fits(static_cast<std::size_t>(row.width), '7');
    printer.queue_fault(
        sim::device_fault(sim::kData, {}, prefix_of[which] + value_of(which, fits)));
    char out[32];
    EXPECT_EQ(fpvrt::le_contador(row.counter, out, "02"), 0) << row.name;
    EXPECT_EQ(out, fits) << row.name;
    const auto f = last_frame();
    EXPECT_EQ(f.name, row.command);
    EXPECT_EQ(f.param(key_of[which]), row.name);
    // The extra digit is a 1 and not a 0, since a leading zero would be dropped to make the number
    // fit.
    printer.queue_fault(
        sim::device_fault(sim::kData, {}, prefix_of[which] + value_of(which, "1" + fits)));
    EXPECT_EQ(fpvrt::le_contador(row.counter, out, "02"), which == 2 ? 0 : 46) << row.name;
  }
  // The serial number's width follows the model.
  printer.set_text("NumeroSerieECF", "ABCDEFGHIJKLMNOPQRSTUV");
  // The text has 22 letters, more than either width, so the length read back is the width itself:
  // 11 for models 3, 4 and 11, and 20 for model 2.
  for (int model : {3, 4, 11, 2}) {
    fpvrt::ajustes().modelo = model;
    char out[32];
    EXPECT_EQ(fpvrt::le_contador(fpvrt::Contador::kNumeroSerieEcf, out), 0);
    EXPECT_EQ(std::strlen(out), model == 2 ? 20u : 11u);
  }
  // The gross sales of the current reduction: CRZ first, then its subscript.
  printer.set_integer("CRZ", 42);
  // 12345600 stands for 1234,5600, read as 123456. The subscript 42 comes from the CRZ value set
  // above, which is why two frames are expected, in this order.
  printer.set_money("VendaBrutaReducao[42]", 12345600);
  char out[16];
  const std::size_t before = frames().size();
  EXPECT_EQ(fpvrt::le_contador(fpvrt::Contador::kVendaBrutaReducao, out), 0);
  EXPECT_STREQ(out, "123456");
  const auto f = frames();
  ASSERT_EQ(f.size(), before + 2);
  EXPECT_EQ(f[before].param("NomeInteiro"), "CRZ");
  EXPECT_EQ(f[before + 1].param("NomeDadoMonetario"), "VendaBrutaReducao[42]");
}

}  // namespace
