// Start arguments, the persistent block, the day opening, the drawer, summer
// time, the date check, the consumer identification, the state, the
// information items, the sensors, the table names and the rates, against
// the simulated printer.
#include <cstddef>

#include "fixture.hpp"
#include "vorn/memcap.h"

using namespace vrtest;

namespace {

using Day = PrinterCase;

// Runs each argument against a freshly reset driver and reads back the cell it should have
// changed.
TEST(DayArguments, EachKeyInBothCases) {
  struct Row {
    const char* argument;
    int taken;
    // A pointer to member lets one loop check a different setting in each row.
    int fpvrt::Ajustes::*cell;  // null: none of these
    int value;
    // With -1 the parity cell is not checked at all. A row that must prove the cell untouched
    // expects 9, the value put there before the call.
    int parity;  // expected parity cell, -1 untouched
  };
  // An unknown name that begins with the FPVRT_ prefix still counts as taken and changes nothing,
  // as FPVRT_PARIDADE_X and the bare prefix show. A suffix too many, as in FPVRT_GAVETA_ABERTA_1,
  // is taken but leaves the setting at 0.
  const Row rows[] = {
      {"FPVRT_ACERTA_RELOGIO", 1, &fpvrt::Ajustes::acerta_relogio, 1, -1},
      {"fpvrt_acerta_relogio", 1, &fpvrt::Ajustes::acerta_relogio, 1, -1},
      {"FPVRT_GAVETA_ABERTA", 1, &fpvrt::Ajustes::gaveta_aberta, 1, -1},
      {"fpvrt_gaveta_aberta", 1, &fpvrt::Ajustes::gaveta_aberta, 1, -1},
      {"FPVRT_GAVETA_ABERTA_1", 1, &fpvrt::Ajustes::gaveta_aberta, 0, -1},
      {"FPVRT_INDICE_ZERO", 1, &fpvrt::Ajustes::indice_zero, 1, -1},
      {"Fpvrt_Indice_Zero", 1, &fpvrt::Ajustes::indice_zero, 1, -1},
      {"FPVRT_REGITEM_1LINHA", 1, &fpvrt::Ajustes::regitem_1linha, 1, -1},
      {"fpvrt_regitem_1linha", 1, &fpvrt::Ajustes::regitem_1linha, 1, -1},
      {"FPVRT_SEM_AVANCAR_FORCADO", 1, &fpvrt::Ajustes::sem_avancar_forcado, 1, -1},
      {"fpvrt_sem_avancar_forcado", 1, &fpvrt::Ajustes::sem_avancar_forcado, 1, -1},
      {"FPVRT_PAPEL=1", 1, &fpvrt::Ajustes::papel, 1, -1},
      {"fpvrt_papel=7", 1, &fpvrt::Ajustes::papel, 7, -1},
      {"FPVRT_PAPEL=x", 1, &fpvrt::Ajustes::papel, 0, -1},
      {"FPVRT_PARIDADE_IMPAR", 1, nullptr, 0, ECFIF_PARIDADE_IMPAR},
      {"fpvrt_paridade_impar", 1, nullptr, 0, ECFIF_PARIDADE_IMPAR},
      {"FPVRT_PARIDADE_PAR", 1, nullptr, 0, ECFIF_PARIDADE_PAR},
      {"FPVRT_PARIDADE_SEM", 1, nullptr, 0, ECFIF_PARIDADE_NENHUMA},
      {"FPVRT_PARIDADE_X", 1, nullptr, 0, 9},
      {"FPVRT_XYZ", 1, nullptr, 0, 9},
      {"FPVRT_", 1, nullptr, 0, 9},
  };
  for (const Row& row : rows) {
    // Without the reset, the value left by the upper-case row would let the lower-case row pass
    // even if it did nothing.
    reset_driver();
    *ECFIF_aponta_paridade() = 9;
    EXPECT_EQ(ECFIF_tratou_argumento(row.argument), row.taken) << row.argument;
    if (row.cell) {
      EXPECT_EQ(fpvrt::ajustes().*row.cell, row.value) << row.argument;
    }
    if (row.parity >= 0) {
      EXPECT_EQ(*ECFIF_aponta_paridade(), row.parity) << row.argument;
    }
  }
  struct Multiplic {
    const char* argument;
    int value;
  };
  // 255 is accepted, while 300, a negative number, plain text and a number too big for an int all
  // give 0.
  const Multiplic mults[] = {{"FPVRT_MULTIPLIC=2", 2},   {"fpvrt_multiplic=255", 255},
                             {"FPVRT_MULTIPLIC=300", 0}, {"FPVRT_MULTIPLIC=abc", 0},
                             {"FPVRT_MULTIPLIC=-1", 0},  {"FPVRT_MULTIPLIC=99999999999", 0}};
  for (const Multiplic& m : mults) {
    reset_driver();
    // Starting from 77 shows that a refused value is stored as 0 and does not leave the old
    // setting in place.
    fpvrt::ajustes().multiplic = 77;
    EXPECT_EQ(ECFIF_tratou_argumento(m.argument), 1) << m.argument;
    EXPECT_EQ(fpvrt::ajustes().multiplic, m.value) << m.argument;
  }
  // The common services' own arguments reach them.
  reset_driver();
  // Kept so that the speed can be put back after the check.
  const int speed = *ECFIF_aponta_veloc_serial();
  EXPECT_EQ(ECFIF_tratou_argumento("ECF_VELOC=19200"), 1);
  // The cell holds 8 for this speed, not the number 19200 from the argument.
  EXPECT_EQ(*ECFIF_aponta_veloc_serial(), 8);
  *ECFIF_aponta_veloc_serial() = speed;
  // An argument of another family and a null one return 0, in contrast to an unknown FPVRT_ name,
  // which returns 1.
  EXPECT_EQ(ECFIF_tratou_argumento("OUTRO_ARG"), 0);
  EXPECT_EQ(ECFIF_tratou_argumento(nullptr), 0);
  // The cells and their defaults.
  EXPECT_EQ(FPVRT_aponta_modelo_ecf(), &fpvrt::ajustes().modelo);
  EXPECT_STREQ(FPVRT_aponta_unidade_do_item(), "UN");
  EXPECT_EQ(*FPVRT_aponta_colunas_ecf(), 0);
  EXPECT_EQ(*FPVRT_aponta_tipo_relger(), 1);
  EXPECT_EQ(fpvrt::ajustes().primeira_forma, 1);
}

// Pins the byte layout of the block that is kept between runs: a field added, widened or padded by
// the compiler would shift what an already saved block means.
TEST(DayBlock, LayoutAndDescriptor) {
  using fpvrt::Bloco;
  struct Field {
    std::size_t at, want;
  };
  // The offsets leave no gaps. A payment record is 4 + 7 + 12 = 23 bytes, and 30 of them from 601
  // end at 601 + 690 = 1291, where item begins.
  const Field fields[] = {
      {offsetof(Bloco, publicidade), 0},
      {offsetof(Bloco, descritivo), 400},
      {offsetof(Bloco, num_pagamentos), 600},
      {offsetof(Bloco, pagamentos), 601},
      {offsetof(Bloco, item), 1291},
      {offsetof(Bloco, pagamento), 1533},
      {offsetof(Bloco, consumidor_doc), 1647},
      {offsetof(Bloco, consumidor_nome), 1677},
      {offsetof(Bloco, consumidor_end), 1708},
      {offsetof(Bloco, texto_pendente), 1789},
      {offsetof(Bloco, item_numero), 2382},
      {offsetof(Bloco, relatorio_codigo), 2386},
      {offsetof(Bloco, cnf_codigo), 2390},
      {offsetof(Bloco, valor), 2394},
      {offsetof(Bloco, livre), 2406},
      {offsetof(Bloco, documento_aberto), 2667},
      {offsetof(Bloco, marca_dia), 2668},
      {sizeof(Bloco), 2669},
      {offsetof(fpvrt::ArgsItem, descricao), 14},
      {offsetof(fpvrt::ArgsItem, quantidade), 215},
      {offsetof(fpvrt::ArgsItem, unidade), 223},
      {offsetof(fpvrt::ArgsItem, valor), 226},
      {offsetof(fpvrt::ArgsItem, aliquota), 238},
      {offsetof(fpvrt::ArgsPagamento, valor), 4},
      {offsetof(fpvrt::ArgsPagamento, texto1), 16},
      {offsetof(fpvrt::ArgsPagamento, texto2), 65},
      {offsetof(fpvrt::RegistroPagamento, coo), 4},
      {offsetof(fpvrt::RegistroPagamento, valor), 11},
  };
  for (const Field& f : fields) EXPECT_EQ(f.at, f.want);
  ECFIF_nvmem* d = ECFIF_aponta_nvmem();
  EXPECT_EQ(d->dados, &fpvrt::bloco());
  EXPECT_EQ(d->tamanho, 2669);
  EXPECT_EQ(d->id, 2);
  // The int32 fields at odd offsets, and a restored count read as 30.
  fpvrt::grava_int32(fpvrt::bloco().pagamentos[3].forma, -123456);
  // Record 3 starts at 601 + 3 * 23 = 670, which is not a multiple of 4, so the number goes
  // through the two helpers instead of being accessed as an int.
  EXPECT_EQ(fpvrt::le_int32(fpvrt::bloco().pagamentos[3].forma), -123456);
  // 200 stands for a damaged count. The limit of 30 is the number of records the array has room
  // for, so loops over the count stay inside it.
  fpvrt::bloco().num_pagamentos = 200;
  EXPECT_EQ(fpvrt::num_pagamentos(), 30);
  fpvrt::bloco() = fpvrt::Bloco{};
}

// The rows build on one another, as the block is not cleared between them; each expects the
// lengths of all three texts after its call.
TEST_F(Day, ConsumerIdentificationAndStubs) {
  struct Row {
    int field;
    const char* text;
    // Lengths left in the fields of 30, 31 and 81 bytes. The longest text kept is one less than
    // the field, for the terminator.
    std::size_t doc, name, address;
  };
  const std::string forty(40, 'N'), hundred(100, 'E');
  // A null text empties its own field and leaves the others. Field 7 changes nothing, and field 0
  // empties all three even though it comes with a text.
  const Row rows[] = {
      {1, hundred.c_str(), 29, 0, 0},
      {2, forty.c_str(), 29, 30, 0},
      {3, hundred.c_str(), 29, 30, 80},
      {2, nullptr, 29, 0, 80},
      {7, "X", 29, 0, 80},
      {0, "X", 0, 0, 0},
  };
  for (const Row& row : rows) {
    // Cleared for each row, so that the bit found afterwards was set by this call, including the
    // one with the unknown field 7.
    ECFIF_aponta_nvmem()->flags = 0;
    EXPECT_EQ(ECFIF_identifica_consumidor(row.field, row.text), 0);
    const fpvrt::Bloco& b = fpvrt::bloco();
    // Bounded by the size of the field, so a text that lost its terminator would show as 30
    // instead of reading on into the next field.
    EXPECT_EQ(strnlen(b.consumidor_doc, 30), row.doc) << row.field;
    EXPECT_EQ(strnlen(b.consumidor_nome, 31), row.name) << row.field;
    EXPECT_EQ(strnlen(b.consumidor_end, 81), row.address) << row.field;
    EXPECT_EQ(ECFIF_aponta_nvmem()->flags & 1, 1) << row.field;
  }
  // A value other than 0, to show that the refused calls write 0 to the output and do not just
  // leave it alone.
  int out = 5;
  EXPECT_EQ(ECFIF_binMF_em_arq("A", &out, nullptr, 0), 15);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(ECFIF_binMFD_por_data("A", &out, nullptr, 0, "01012026", "02012026"), 15);
  EXPECT_EQ(out, 0);
  out = 5;
  EXPECT_EQ(ECFIF_binMFD_por_coo("A", &out, nullptr, 0, "1", "2"), 15);
  EXPECT_EQ(out, 0);
  // The same refusal must hold when there is no output to write to.
  EXPECT_EQ(ECFIF_binMF_em_arq(nullptr, nullptr, nullptr, 0), 15);
  EXPECT_TRUE(frames().empty());
}

TEST_F(Day, OpeningRunsTheXOnlyWhenAskedAndIsRepeated) {
  // Any value other than 0 would do; the opening has to clear it.
  fpvrt::bloco().documento_aberto = 8;
  EXPECT_EQ(ECFIF_abre(), 0);
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(fpvrt::bloco().marca_dia, 16);
  EXPECT_EQ(fpvrt::bloco().documento_aberto, 0);
  EXPECT_EQ(ECFIF_aponta_nvmem()->flags & 1, 1);

  *ECFIF_aponta_inicio_dia_com_lx() = 1;
  // Wiped so that the marks left by the first opening cannot pass for marks of the second.
  fpvrt::bloco() = fpvrt::Bloco{};
  fpvrt::bloco().documento_aberto = 8;
  // The fault changes the reply and not the work: the printer carries out the command, then
  // answers with error 15018, which the driver reports as 12.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(ECFIF_abre(), 12);
  ASSERT_EQ(frames().size(), 1u);
  EXPECT_EQ(last_frame().name, "EmiteLeituraX");
  EXPECT_EQ(last_frame().args, "Destino=\"I\"");
  // A failed opening leaves the block as it was: no day mark, and the open document still noted.
  EXPECT_EQ(fpvrt::bloco().marca_dia, 0);
  EXPECT_EQ(fpvrt::bloco().documento_aberto, 8);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 1);
  // The simulator printed it; the driver was told it failed.
  EXPECT_EQ(printer.x_readings(), 1);
  // The opening again, X included.
  EXPECT_EQ(ECFIF_repete(), 0);
  // One more frame and one more printed X: the repetition ran the whole opening, and then set the
  // day mark that the failure had held back.
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(printer.x_readings(), 2);
  EXPECT_EQ(fpvrt::bloco().marca_dia, 16);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 0);
  // The X alone, and its failure remembered as its own.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(ECFIF_leitura_x(), 12);
  // 25 and not 1: an X asked for directly is repeated as an X and does not open the day.
  EXPECT_EQ(fpvrt::operacao_lembrada(), 25);
  EXPECT_EQ(ECFIF_repete(), 0);
  // Two from before, the one reported as failed, and its repetition.
  EXPECT_EQ(printer.x_readings(), 4);
}

TEST_F(Day, DrawerAndSummerTime) {
  EXPECT_EQ(ECFIF_abre_gaveta(), 0);
  EXPECT_EQ(last_frame().raw, "{100;AbreGaveta;;0016}");
  EXPECT_EQ(printer.drawer_openings(), 1);
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(ECFIF_abre_gaveta(), 12);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 4);
  EXPECT_EQ(ECFIF_repete(), 0);
  // One normal opening, one whose reply was an error, and the repeated one. The drawer did open on
  // the failed call, so repeating opens it again.
  EXPECT_EQ(printer.drawer_openings(), 3);

  struct Row {
    bool entering;
    // Used as the reply to the reading of the summer time indicator.
    const char* indicator;  // the data field, or null for a failure
    int result;
    const char* sent;  // the EntradaHV value sent, or null
  };
  const std::string on = std::string(sim::indicator_prefix()) + "1";
  const std::string off = std::string(sim::indicator_prefix()) + "0";
  // Neither 0 nor 1, for a state the driver cannot read as on or off.
  const std::string other = std::string(sim::indicator_prefix()) + "?";
  // The switch is sent only when the printer reports the opposite state. If it is already set, or
  // the answer is neither on nor off, the call succeeds without sending it; a failed reading ends
  // the call with 12.
  const Row rows[] = {
      {true, off.c_str(), 0, "1"},        {true, on.c_str(), 0, nullptr},
      {true, other.c_str(), 0, nullptr},  {true, nullptr, 12, nullptr},
      {false, on.c_str(), 0, "0"},        {false, off.c_str(), 0, nullptr},
      {false, other.c_str(), 0, nullptr}, {false, nullptr, 12, nullptr},
  };
  for (const Row& row : rows) {
    const std::size_t before = frames().size();
    // The queued reply is used up by the indicator reading, so the switch that may follow gets the
    // simulator's normal answer.
    printer.queue_fault(row.indicator ? sim::device_fault(sim::kData, {}, row.indicator)
                                      : sim::device_fault(sim::kResult, {15018}));
    EXPECT_EQ(row.entering ? ECFIF_entra_verao() : ECFIF_sai_verao(), row.result);
    const auto f = frames();
    // An assertion that stops the test, because the next lines index the frames from before
    // onward.
    ASSERT_EQ(f.size(), before + (row.sent ? 2 : 1));
    EXPECT_EQ(f[before].param("NomeIndicador"), "HorarioVerao");
    if (row.sent) {
      EXPECT_EQ(f.back().name, "AcertaHorarioVerao");
      EXPECT_EQ(f.back().args, std::string("EntradaHV=") + row.sent);
    }
  }
  // The simulator keeps the switch.
  printer.set_indicator("HorarioVerao", false);
  EXPECT_EQ(ECFIF_entra_verao(), 0);
  bool summer = false;
  EXPECT_EQ(fpvrt::le_indicador("HorarioVerao", &summer), 0);
  EXPECT_TRUE(summer);
}

// The check reads the paper indicator, the current date and the opening date, and asks whether the
// day is open only when the two dates differ. The frame count of a row shows where it stopped.
TEST_F(Day, DateCheck) {
  struct Row {
    int modelo, papel;
    bool paper_out;
    // The month and year are the same for both dates, so the day alone makes them differ.
    int today, opened;  // day of month; 0: the reading fails
    bool day_open;
    int result;
    std::size_t frames;
    const char* paper_name;
  };
  // Paper out stops after one frame with 11. Equal dates stop after three with 0. Days 5 and 4
  // cost a fourth frame: 16 if the day is still open, 0 if it is closed. The third row shows that
  // model 1 asks for SemPapel although papel is 1.
  const Row rows[] = {
      {0, 0, true, 5, 5, false, 11, 1, "SemPapel"},
      {0, 1, false, 5, 5, false, 0, 3, "SensorPoucoPapel"},
      {1, 1, false, 5, 5, false, 0, 3, "SemPapel"},
      {0, 0, false, 5, 4, true, 16, 4, "SemPapel"},
      {0, 0, false, 5, 4, false, 0, 4, "SemPapel"},
      {0, 0, false, 0, 4, false, 15, 2, "SemPapel"},
      {0, 0, false, 5, 0, false, 15, 3, "SemPapel"},
  };
  for (const Row& row : rows) {
    // Also forgets the dates of the row before; otherwise a row with a 0 day would find an old
    // date and its reading would not fail.
    printer.clear_values();
    printer.clear_journal();
    fpvrt::ajustes().modelo = static_cast<uint8_t>(row.modelo);
    fpvrt::ajustes().papel = row.papel;
    printer.set_indicator(row.paper_name, row.paper_out);
    printer.set_indicator("DiaAberto", row.day_open);
    // A date the printer does not know is a failed reading (15).
    if (row.today) printer.set_date("Data", row.today, 3, 2026);
    if (row.opened) printer.set_date("DataAbertura", row.opened, 3, 2026);
    EXPECT_EQ(ECFIF_verifica(), row.result) << row.today << "/" << row.opened;
    const auto f = frames();
    EXPECT_EQ(f.size(), row.frames) << row.today << "/" << row.opened;
    if (!f.empty()) {
      EXPECT_EQ(f[0].param("NomeIndicador"), row.paper_name);
    }
  }
}

// Gives the simulator one model name after another and checks the model code, the columns and the
// 24-byte record that the identification produces.
TEST_F(Day, IdentificationByTheModelTable) {
  struct Row {
    const char* model;  // "Modelo" as the printer reports it
    int result;
    int code, columns;
    // Record bytes 4, 7, 8, 18, 19, 22.
    int b4, b7, b8, b18, b19, b22;
  };
  // Different names may share a code, as the two for code 3 do. Trailing blanks are ignored but
  // case is not: "X5   " is code 7 and "x5" is refused with 39. An empty or blank name gives 29
  // instead.
  const Row rows[] = {
      {"VRT/2NPQ LOGGER", 0, 4, 48, 4, 1, 11, 1, 50, 1},
      {"TPF1004", 0, 5, 57, 0, 1, 0, 0, 0, 0},
      {"MT100", 0, 10, 57, 0, 1, 0, 0, 0, 0},
      {"5404VM", 0, 1, 48, 4, 0, 0, 0, 0, 0},
      {"8100VK", 0, 2, 48, 4, 1, 11, 1, 50, 1},
      {"URANO/1FIT LOGGER", 0, 3, 48, 4, 0, 0, 0, 0, 0},
      {"VRT/1KLM LOGGER", 0, 3, 48, 4, 0, 0, 0, 0, 0},
      {"PERTOPAY 2023", 0, 11, 48, 4, 0, 11, 1, 50, 1},
      {"X5   ", 0, 7, 48, 4, 1, 0, 0, 0, 0},
      {"K", 0, 12, 48, 4, 1, 0, 0, 0, 0},
      {"VRT-130", 0, 14, 48, 4, 1, 11, 1, 50, 1},
      {"VRT-150", 0, 16, 48, 4, 0, 0, 0, 0, 0},
      {"x5", 39, 0, 0, 0, 0, 0, 0, 0, 0},
      {"VRT-160", 39, 0, 0, 0, 0, 0, 0, 0, 0},
      {"", 29, 0, 0, 0, 0, 0, 0, 0, 0},
      {"    ", 29, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  printer.set_text("VersaoSW", "03.03.04");
  for (const Row& row : rows) {
    // An identification is kept once made, so without the reset the next row would send no frames.
    reset_driver();
    printer.clear_journal();
    printer.set_text("Modelo", row.model);
    EXPECT_EQ(ECFIF_versao(), row.result) << row.model;
    const auto f = frames();
    // The model is the last of the three exchanges, so a refused name costs as many frames as an
    // accepted one.
    ASSERT_EQ(f.size(), 3u) << row.model;
    EXPECT_EQ(f[1].args, "NomeInteiro=\"ImprimeItem1Linha\" ValorInteiro=0");
    if (row.result != 0) {
      // The version had been read by then, but the cell stays 0 until the model is known too, and
      // so the driver still counts as not identified.
      EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0) << row.model;
      EXPECT_EQ(fpvrt::operacao_lembrada(), 32) << row.model;
      continue;
    }
    // The first and third parts of the version make the two bytes: 03.03.04 gives 0x0304. The case
    // further down shows that the middle part is dropped, as 01.00.06 gives 0x0106.
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0304) << row.model;
    EXPECT_EQ(*FPVRT_aponta_modelo_ecf(), row.code) << row.model;
    EXPECT_EQ(*FPVRT_aponta_colunas_ecf(), row.columns) << row.model;
    const std::string rec = copy_text();
    ASSERT_EQ(rec.size(), 24u) << row.model;
    // Goes through unsigned char so that a byte above 127 would not come out negative where char
    // is signed.
    const auto b = [&](int k) { return static_cast<int>(static_cast<unsigned char>(rec[k])); };
    EXPECT_EQ(b(0), 0x03);
    EXPECT_EQ(b(1), 0x04);
    EXPECT_EQ(b(2), 121);
    EXPECT_EQ(b(3), row.columns);
    EXPECT_EQ(b(4), row.b4) << row.model;
    EXPECT_EQ(b(7), row.b7) << row.model;
    EXPECT_EQ(b(8), row.b8) << row.model;
    EXPECT_EQ(b(18), row.b18) << row.model;
    EXPECT_EQ(b(19), row.b19) << row.model;
    EXPECT_EQ(b(22), row.b22) << row.model;
    // Pairs of index and value that are the same for every model. With the bytes checked above
    // they cover all 24.
    const int fixed[][2] = {{5, 1},  {6, 45},  {9, 0},   {10, 1}, {11, 0},  {12, 0}, {13, 4},
                            {14, 2}, {15, 15}, {16, 15}, {17, 1}, {20, 12}, {21, 4}, {23, 0}};
    for (const auto& x : fixed) EXPECT_EQ(b(x[0]), x[1]) << row.model << " byte " << x[0];
  }
  // Identified once: the next call sends nothing.
  reset_driver();
  printer.set_model(14);
  printer.set_text("VersaoSW", "03.03.04");
  printer.clear_journal();
  EXPECT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(ECFIF_versao(), 0);
  EXPECT_EQ(frames().size(), 3u);
  // The one-line item setting, the reduction-mode trace and the version trace.
  reset_driver();
  LogRecorder::install(0x31);
  fpvrt::ajustes().regitem_1linha = 1;
  // Set to show that the identification zeroes it: the trace has forc=0, while the 2 comes from
  // the common services' cell.
  fpvrt::ajustes().modo_reducao = 3;
  *ECFIF_aponta_modo_reducao() = 2;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_apenas_versao(), 0);
  EXPECT_EQ(frames()[1].args, "NomeInteiro=\"ImprimeItem1Linha\" ValorInteiro=1");
  EXPECT_EQ(fpvrt::ajustes().modo_reducao, 0);
  // Each line is looked up by itself, so their order is not checked.
  for (const char* line :
       {"apenas_versao()...", "versao()...", "Modo reducao=2(forc=0)", "vfw=[304].",
        "ImprimeItem1Linha(1)=0.", "modelo=[VRT-130].", "apenas_versao()=0."}) {
    EXPECT_TRUE(LogRecorder::has(line)) << line << ::testing::PrintToString(LogRecorder::lines);
  }
  *ECFIF_aponta_modo_reducao() = 0;
  // Failures: no "VersaoSW" 39, a short reply 30, no "Modelo" 39; each
  // remembered and run again by the repetition.
  struct Failure {
    const char* data;  // the first reply's data field, or null for the model's
    bool version_known, model_known;
    int result;
  };
  // In the first row the version is unknown to the printer. In the second the version reply is cut
  // to one character. In the third the version is fine and the model is unknown.
  const Failure failures[] = {
      {nullptr, false, true, 39},
      {"ValorTexto=\"1\"", true, true, 30},
      {nullptr, true, false, 39},
  };
  for (const Failure& x : failures) {
    reset_driver();
    printer.clear_values();
    if (x.version_known) printer.set_text("VersaoSW", "01.00.06");
    if (x.model_known) printer.set_text("Modelo", "VRT-150");
    // Replaces the first reply only, which is the one to VersaoSW.
    if (x.data) printer.queue_fault(sim::device_fault(sim::kData, {}, x.data));
    EXPECT_EQ(ECFIF_apenas_versao(), x.result) << x.result;
    EXPECT_EQ(fpvrt::operacao_lembrada(), 32);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0);
    // Supplies what was missing, so that the repetition can go through from the start.
    printer.set_text("VersaoSW", "01.00.06");
    printer.set_text("Modelo", "VRT-150");
    EXPECT_EQ(ECFIF_repete(), 0);
    EXPECT_EQ(*ECFIF_aponta_versao_firmware(), 0x0106);
    EXPECT_EQ(*FPVRT_aponta_modelo_ecf(), 16);
  }
}

// Checks the 18-byte record as hex text, where decimal digits packed two to a byte can be read
// straight off.
TEST_F(Day, FabricationRecord) {
  struct Row {
    int model;
    const char* serial;
    const char* fab;  // bytes 0-3 as hex
  };
  // For both serial lengths the eight digits are those just before the last character. A serial
  // too short to hold them gives zeros, and the call still succeeds.
  const Row rows[] = {
      {4, "VR012345678", "12345678"},            // characters 3 to 10 of 11
      {11, "PE09876543210", "98765432"},         // read as 11: "PE098765432"
      {0, "VR0000000000112233445", "11223344"},  // characters 12 to 19 of 20
      {16, "SHORT", "00000000"},
  };
  printer.set_integer("CRO", 7);
  printer.set_integer("CRZ", 1234);
  printer.set_integer("CRZRestantes", 98765);  // four characters kept: 9876
  LogRecorder::install(0x02);
  for (const Row& row : rows) {
    // Set directly, without an identification, because the model decides how many characters of
    // the serial are read.
    fpvrt::ajustes().modelo = static_cast<uint8_t>(row.model);
    printer.set_text("NumeroSerieECF", row.serial);
    EXPECT_EQ(ECFIF_le_fabricacao(), 0) << row.serial;
    const std::string rec = copy_text();
    ASSERT_EQ(rec.size(), 18u);
    char hex[64] = {};
    for (int k = 0; k < 18; ++k) {
      // Size 3 is two digits and the terminator; the next pass overwrites that terminator, and the
      // last one ends the text at 36 characters.
      std::snprintf(hex + 2 * k, 3, "%02x",
                    static_cast<unsigned char>(rec[static_cast<std::size_t>(k)]));
    }
    EXPECT_EQ(std::string(hex, 8), row.fab) << row.serial;
    // From byte 4 on, two bytes each: CRO 0007, CRZ 1234, then 0019 and 0020, which the trace
    // shows as v and t, and the remaining count 9876. The last four bytes are the same for every
    // row.
    EXPECT_EQ(std::string(hex + 8),
              "000712340019002098763196"
              "3196")
        << row.serial;
  }
  EXPECT_TRUE(LogRecorder::has("le_fabricacao()..."));
  EXPECT_TRUE(
      LogRecorder::has("le_fabricacao():CGC=v0019,t0020 CRZ_t=9876 CRO=0007 CRZ=1234 "
                       "FAB=00000000."))
      << ::testing::PrintToString(LogRecorder::lines);
  // A failed reading is remembered and run again.
  printer.queue_fault(sim::device_fault(sim::kResult, {15018}));
  EXPECT_EQ(ECFIF_le_fabricacao(), 12);
  EXPECT_EQ(fpvrt::operacao_lembrada(), 23);
  EXPECT_EQ(ECFIF_repete(), 0);
  EXPECT_EQ(copy_text().size(), 18u);
}

TEST_F(Day, ConfigurationRecord) {
  printer.set_model(4);
  printer.set_text("VersaoSW", "03.03.04");
  printer.set_text("NumeroSerieECF", "VR012345678");
  printer.set_integer("CRO", 7);
  printer.set_integer("CRZ", 1234);
  printer.set_integer("CRZRestantes", 9876);
  printer.set_integer("ECF", 12);
  printer.set_date("Data", 17, 12, 2026);
  printer.set_integer("COO", 4711);
  printer.set_integer("EstadoFiscal", 2);
  LogRecorder::install(0x10);
  ECFIF_cfg cfg;
  // Filled with a pattern so that a byte the driver never writes shows up, above all the five
  // zeros expected at the end.
  std::memset(&cfg, 0x5A, sizeof cfg);
  EXPECT_EQ(ECFIF_le_configuracao(&cfg), 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&cfg);
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(b[1], 0x04);
  // The version appears twice, in bytes 0 and 1 and again in 2 and 3; the second pair also tells
  // whether a kept record has been read.
  EXPECT_EQ(b[2], 0x03);
  EXPECT_EQ(b[3], 0x04);
  EXPECT_EQ(b[4], 121);
  EXPECT_EQ(b[5], 48);
  EXPECT_EQ(b[10], 11);
  // The same eight serial digits, packed in the same way, as in the fabrication record.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 26), 4), "\x12\x34\x56\x78");
  // Packed decimal from here on: ECF 12 is 00 12, the date 17/12/2026 is 17 12 26, and COO 4711
  // fills six digits as 00 47 11.
  EXPECT_EQ(b[44], 0x00);
  EXPECT_EQ(b[45], 0x12);
  EXPECT_EQ(b[46], 3);
  EXPECT_EQ(b[47], 0x17);
  EXPECT_EQ(b[48], 0x12);
  EXPECT_EQ(b[49], 0x26);
  EXPECT_EQ(b[50], 0x00);
  EXPECT_EQ(b[51], 0x47);
  EXPECT_EQ(b[52], 0x11);
  // Padded with blanks to 20 characters and then terminated, as the comparison reads it as a C
  // string.
  EXPECT_EQ(std::string(cfg.marca), "VRT                 ");
  EXPECT_EQ(std::string(cfg.modelo), "ECF-IF VRT/2NPQ     ");
  for (int k = 95; k < 100; ++k) EXPECT_EQ(b[k], 0) << k;
  EXPECT_TRUE(LogRecorder::has(
      "le_configuracao():v03 VRT                  ECF-IF VRT/2NPQ      0012 171226 COO=004711 e3."))
      << ::testing::PrintToString(LogRecorder::lines);
  EXPECT_EQ(ECFIF_le_configuracao(nullptr), 2);
  // Kept: read while bytes 2 and 3 are both 0.
  ECFIF_cfg* kept = ECFIF_aponta_cfg();
  // The record and the version cell are both zeroed, so the next call has to identify the printer
  // again as well as read the record.
  std::memset(kept, 0, sizeof *kept);
  *ECFIF_aponta_versao_firmware() = 0;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  const std::size_t read = frames().size();
  // A loose lower bound: it only shows that the first call really did talk to the printer. The
  // exact count matters below, where it must not grow.
  EXPECT_GT(read, 5u);
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_EQ(frames().size(), read);
  // A failure: three tries, then the record zeroed but the fixed bytes.
  std::memset(kept, 0, sizeof *kept);
  printer.set_text("Modelo", "NENHUM");
  printer.clear_journal();
  EXPECT_EQ(ECFIF_pega_configuracao(), 39);
  EXPECT_EQ(frames().size(), 9u);  // three of "VersaoSW", "EscreveInteiro", "Modelo"
  const auto* k = reinterpret_cast<const uint8_t*>(kept);
  for (int i = 0; i < 100; ++i) {
    // Bytes 2 and 3 are among the zeros, so a failed record still counts as unread, and the call
    // after the model is put right reads again without any clearing.
    const int want = i == 5 ? 48 : i == 6 ? 4 : i == 7 ? 1 : i == 8 ? 45 : 0;
    EXPECT_EQ(k[i], want) << i;
  }
  printer.set_model(4);
  EXPECT_EQ(ECFIF_pega_configuracao(), 0);
  EXPECT_EQ(k[2], 0x03);
  // The kept record belongs to the driver and outlives this test, so it is left unread for
  // whatever runs next.
  std::memset(kept, 0, sizeof *kept);
}

// Covers a whole cycle: refused before the start, one file that grows by a record type per call,
// failed writes, the end and a second start.
TEST_F(Day, FiscalDataFileRecords) {
  printer.set_model(4);
  printer.set_text("NumeroSerieECF", "VR012345678");
  printer.set_text("CNPJ", "12.345.678/0001-95");
  printer.set_text("SimboloMoeda", "R$");
  printer.set_text("VersaoSW", "03.03.04");
  printer.set_text("NumeroSerieMFD", "MFD0001");
  printer.set_integer("ContadorProprietarios", 1);
  printer.set_integer("CRZ", 9999);
  printer.set_integer("CRO", 3);
  printer.set_integer("COO", 4711);
  printer.set_integer("GNF", 5);
  printer.set_integer("CCF", 6);
  printer.set_integer("GRG", 7);
  printer.set_integer("CFD", 8);
  // Amounts are given to the simulator in ten-thousandths and written to the file in cents: this
  // one comes out as 1234567800.
  printer.set_money("GT", 123456780000);
  printer.set_date("Data", 17, 12, 2026);
  printer.set_time("Hora", 9, 8, 7);
  printer.set_money("TotalDiaTroco", 50000);
  for (int k = 1; k <= 15; ++k) {
    char sub[8];
    std::snprintf(sub, sizeof sub, "[%02d]", k);
    printer.set_non_fiscal(k, "TOTAL " + std::to_string(k));
    printer.set_money(std::string("TotalDiaNaoFiscal") + sub, 10000 * k);
    // Form 3 is left without a name, to show that a nameless form gets no line.
    if (k != 3) printer.set_payment_form(k, "FORMA " + std::to_string(k));
    printer.set_money(std::string("TotalDiaMeioPagamento") + sub, 20000 * k);
  }
  const std::string file = path("COTEPE.TXT");
  ECFIF_atocotepe ctx{nullptr, 0};
  // The handle has no area before the start, which gives 44; once started, a type that is not
  // supported gives 15.
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", file.c_str(), 0), 44);
  EXPECT_EQ(ECFIF_atocotepe_inicia(&ctx, 1), 0);
  EXPECT_EQ(ctx.tamanho, 167);
  for (const char* type : {"E03", "E04", "E05", "E09", "X99"}) {
    EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, type, file.c_str(), 0), 15) << type;
  }
  // A refused type must not even create the file.
  EXPECT_FALSE(vorn::testing::file_exists(file));
  printer.clear_journal();
  // Every call adds to the same file, so the text read further down holds all seven types.
  for (const char* type : {"E06", "E07", "E08", "E10", "E11", "E17", "E18"}) {
    EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, type, file.c_str(), 0), 0) << type;
  }
  // The cached values were read once over every record.
  int serial_reads = 0, crz_reads = 0;
  // Several records carry the serial and the CRZ, but each may be asked of the printer only once
  // per start.
  for (const auto& f : frames()) {
    serial_reads += f.param("NomeTexto") == "NumeroSerieECF";
    crz_reads += f.param("NomeInteiro") == "CRZ";
  }
  EXPECT_EQ(serial_reads, 1);
  EXPECT_EQ(crz_reads, 1);
  const std::string text = vorn::testing::read_file(file);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Each line's type and width.
  const std::string widths = vorn::testing::command_output(
      "mawk '{ print substr($0, 1, 3), length($0) }' " + file + " | sort | uniq -c");
  // Columns are line count, type and width without the line end. The E18 count includes the TROCO
  // line.
  EXPECT_EQ(widths,
            "      1 E06 76\n      1 E07 62\n      1 E08 78\n      1 E10 84\n      1 E11 136\n"
            "     14 E17 80\n     14 E18 80\n");  // host index 14 is printer total 15: none
  // 21 characters of serial and 20 of model. With the three of the type, the fields of a record's
  // own begin at offset 44.
  const std::string head = "VR012345678          VRT/2NPQ LOGGER     ";
  EXPECT_NE(text.find("E07" + head + "03.03.04          \n"), std::string::npos) << text;
  EXPECT_NE(text.find("E06" + head + "12345678000195              R$  \n"), std::string::npos);
  EXPECT_NE(text.find("E17" + head + "01000001TOTAL 1        0000000000100\n"), std::string::npos);
  EXPECT_NE(text.find("E18" + head + "01000001TROCO          0000000000500\n"), std::string::npos);
  EXPECT_EQ(text.find("FORMA 3 "), std::string::npos);
  EXPECT_NE(text.find("FORMA 4 "), std::string::npos);
  // Ten counters of six digits, with zeros where none was set, then the grand total in 18 digits,
  // then date and time: 44 + 60 + 18 + 14 = 136, the width listed above.
  EXPECT_NE(
      text.find("E11" + head + "009999000003004711000005000006000000000000000007000000000008" +
                "000000001234567800" + "20261217090807\n"),
      std::string::npos)
      << text;
  // A total the field cannot hold, and a file that takes nothing.
  printer.can("LeMoeda", 0, "ValorMoeda=12345678901234567,8900");  // 19 digits of cents
  // The field has 18 digits, so the record is refused instead of being written with a digit cut
  // off.
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E11", file.c_str(), 0), 15);
  printer.clear_canned();
  // This device opens normally and fails when written to, whereas the next path cannot be opened
  // at all, since it uses a plain file as a directory. Both give 15.
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", "/dev/full", 0), 15);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", (file + "/sub").c_str(), 0), 15);
  // The refused total and the failed writes added nothing to the file.
  EXPECT_EQ(vorn::testing::read_file(file), text);
  EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);
  EXPECT_EQ(ctx.area, nullptr);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", file.c_str(), 0), 44);
  // An area of 100 bytes where 167 are needed is refused by both calls; the start does not replace
  // it with a larger one.
  ECFIF_atocotepe small{nullptr, 100};
  uint8_t bytes[100];
  small.area = bytes;
  EXPECT_EQ(ECFIF_atocotepe_gera(&small, "E07", file.c_str(), 0), 44);
  EXPECT_EQ(ECFIF_atocotepe_inicia(&small, 1), 44);
  // A second start on the same handle reads the cache again.
  EXPECT_EQ(ECFIF_atocotepe_inicia(&ctx, 1), 0);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", file.c_str(), 0), 0);
  void* kept = ctx.area;
  printer.clear_journal();
  EXPECT_EQ(ECFIF_atocotepe_inicia(&ctx, 1), 0);
  // A handle that is already started keeps its area, so no second one is allocated.
  EXPECT_EQ(ctx.area, kept);
  EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E07", file.c_str(), 0), 0);
  // The serial is asked for again, so the restart did empty the cache although the area stayed the
  // same.
  EXPECT_EQ(frames().front().param("NomeTexto"), "NumeroSerieECF");
  EXPECT_EQ(ECFIF_atocotepe_termina(&ctx), 0);
}

// Compares the CNPJ digits of an E08 record with what the Python stdnum library makes of the same
// printed text.
TEST_F(Day, CnpjFieldAgainstTheReference) {
  // The usual punctuation, a leading blank, bare digits, and separators in unusual places.
  const char* printed[] = {"12.345.678/0001-95", "11.222.333/0001-81", " 33.000.167/0001-01",
                           "12345678000195", "12-345.678 0001/95"};
  printer.set_model(4);
  printer.set_text("NumeroSerieECF", "VR012345678");
  printer.set_text("NumeroSerieMFD", "M");
  const std::string file = path("CNPJ.TXT");
  for (const char* text : printed) {
    printer.set_text("CNPJ", text);
    ECFIF_atocotepe ctx{nullptr, 0};
    ASSERT_EQ(ECFIF_atocotepe_inicia(&ctx, 1), 0);
    // Records are added at the end of the file, so without this the check would keep reading the
    // line of the first text.
    std::remove(file.c_str());
    EXPECT_EQ(ECFIF_atocotepe_gera(&ctx, "E08", file.c_str(), 0), 0);
    ECFIF_atocotepe_termina(&ctx);
    const std::string line = vorn::testing::read_file(file);
    // The text is placed between single quotes for the shell, so an entry added to the list must
    // not contain one. The output has no line end, which lets it be compared as it is.
    const std::string want = vorn::testing::command_output(
        std::string("/usr/bin/python3 -c \"import sys, stdnum.br.cnpj as c; "
                    "sys.stdout.write(c.compact(sys.argv[1]))\" '") +
        text + "'");
    // 44 characters before the field and 14 digits in it; a shorter line stops the test before the
    // field is cut out.
    ASSERT_GE(line.size(), 58u);
    EXPECT_EQ(line.substr(44, 14), want) << text;
  }
}

}  // namespace
