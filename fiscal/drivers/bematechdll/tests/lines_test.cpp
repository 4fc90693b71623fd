// The helpers of the documents: message lines, the payment table, the
// pending lines and their dispatch, and the single reads.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "vorn/persistmem.h"
#include "vorn/plat/testing.hpp"

using bdtest::DriverCase;
using bdtest::LogRecorder;

namespace {

// Checks how print lines are gathered in the persistent block and sent, together with the payment
// table and the single reads. acumula_linha() appends to pending_lines, dispara_impressao_linhas()
// sends that text in one vendor call and empties it when it counts as sent, and
// imprime_linha_agora() prints a line at once. The width of a line comes from the model, so lines
// need an open session first. Results are read from the block, the journal of calls and the nvmem
// flags, whose changed bit tells the host to save.
class Lines : public DriverCase {
 protected:
  void SetUp() override {
    DriverCase::SetUp();
    fpbd::reset_frame_state();
  }
  uint8_t flags() const { return ECFIF_aponta_nvmem()->flags; }
  // Clearing by hand means that a bit seen later was set by the step under test.
  void clear_flags() { ECFIF_aponta_nvmem()->flags = 0; }
};

TEST_F(Lines, MessageLines) {
  char line[64];
  EXPECT_EQ(fpbd::linha_da_mensagem(line, "!AB"), 0);  // no columns before the model
  open_session("MP20FI");
  // The ! mark spaces the text out: each letter is followed by a blank, so AB takes four
  // characters, and CR and LF make six.
  EXPECT_EQ(fpbd::linha_da_mensagem(line, "!AB"), 6);
  EXPECT_EQ(std::string(line), "A B \r\n");
  EXPECT_TRUE(LogRecorder::has("linha_da_mensagem(004:A B )."));
  const std::string longer(60, 'x');
  // Sixty characters are cut to this model's 48 columns; with CR and LF the answer is 50, which
  // fits the 64 bytes of the buffer.
  EXPECT_EQ(fpbd::linha_da_mensagem(line, longer.c_str()), 50);
  EXPECT_EQ(std::string(line), std::string(48, 'x') + "\r\n");
  // A null text or a null buffer gives length 0, even with a session open.
  EXPECT_EQ(fpbd::linha_da_mensagem(line, nullptr), 0);
  EXPECT_EQ(fpbd::linha_da_mensagem(nullptr, "A"), 0);
}

TEST_F(Lines, ThePaymentTableKeepsTheLastFiftyAndAnEmptyCooWhenItCannotBeRead) {
  open_session("MP7000FI");
  bf().set("coo", "000123");
  for (int k = 1; k <= 51; ++k)
    fpbd::registra_pagamento_na_tabela(k, ("FORMA" + std::to_string(k)).c_str(), "1000");
  EXPECT_EQ(fpbd::block().payment_count, 50);
  // Fifty-one entries went into fifty places: the first fell out and the others moved down, so
  // place 0 holds form 2 and place 49 form 51.
  EXPECT_EQ(fpbd::get_i32(fpbd::block().payments[0].form_index), 2);  // the first dropped
  EXPECT_STREQ(fpbd::block().payments[49].name, "FORMA51");
  EXPECT_STREQ(fpbd::block().payments[49].coo, "000123");
  // The session fails: the new entry's COO is empty, not the old one's.
  ECFIF_fim_protocolo();
  bf().set("model", "NOPE");
  // The payment is still recorded when its COO cannot be read. The last place held 000123 before
  // the shift, hence the check that it was emptied.
  fpbd::registra_pagamento_na_tabela(52, "FORMA52", "1");
  EXPECT_STREQ(fpbd::block().payments[49].name, "FORMA52");
  EXPECT_STREQ(fpbd::block().payments[49].coo, "");
  // A restored count above 50 reads as 50.
  fpbd::block().payment_count = 200;
  // A count of 200 would point far beyond the fifty places, so it is brought to 50 before the
  // entry is stored, and the table then shifts as a full one does.
  fpbd::registra_pagamento_na_tabela(53, "FORMA53", "1");
  EXPECT_EQ(fpbd::block().payment_count, 50);
  EXPECT_STREQ(fpbd::block().payments[49].name, "FORMA53");
}

TEST_F(Lines, SingleCommandTotalisersByGroup) {
  struct Case {
    const char* model;
    int index;
    int answer;
  };
  // The answer depends on the group as well as the index: 2 is a single-command totaliser on the
  // MP4200FI but not on the MP7000FI, where 29 and 30 are. A model that cannot open a session
  // answers 0.
  const Case cases[] = {{"MP20FI", 7, 1},   {"MP4200FI", 1, 1},  {"MP4200FI", 2, 1},
                        {"MP4200FI", 3, 0}, {"MP7000FI", 29, 1}, {"MP7000FI", 30, 1},
                        {"MP7000FI", 2, 0}, {"NOPE", 1, 0}};
  for (const Case& c : cases) {
    // The group follows the model of the open session, so the old session is ended before the
    // model changes.
    ECFIF_fim_protocolo();
    bf().set("model", c.model);
    EXPECT_EQ(fpbd::cnf_de_comando_unico(c.index), c.answer) << c.model << " " << c.index;
  }
}

TEST_F(Lines, PendingLinesCollectAndAreSentInOneCall) {
  EXPECT_EQ(fpbd::acumula_linha(0, "A"), 2);  // no columns yet
  open_session("MP20FI");
  clear_flags();
  EXPECT_EQ(fpbd::acumula_linha(0, ""), 0);
  // An empty text is not skipped: it leaves a lone LF, which keeps the blank line in its place.
  EXPECT_EQ(std::string(fpbd::block().pending_lines), "\n");
  EXPECT_EQ(flags() & ECFIF_NVMEM_ALTERADO, ECFIF_NVMEM_ALTERADO);  // survives a stop
  // Kind 1 puts the byte 0x0E in front of the text.
  EXPECT_EQ(fpbd::acumula_linha(1, "TITULO"), 0);
  EXPECT_EQ(fpbd::acumula_linha(0, std::string(60, 'y').c_str()), 0);
  EXPECT_EQ(std::string(fpbd::block().pending_lines),
            "\n\x0ETITULO\n" + std::string(48, 'y'));  // cut at the columns, no LF
  EXPECT_EQ(calls("RelatorioGerencial"), 0);
  EXPECT_EQ(fpbd::dispara_impressao_linhas(), 0);
  ASSERT_EQ(calls("RelatorioGerencial"), 1);
  // Emptied once sent, so that the next dispatch does not print the same text again.
  EXPECT_EQ(fpbd::block().pending_lines[0], '\0');
  EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindReport);
  // A full buffer is sent before the line that would pass 512.
  for (int k = 0; k < 13; ++k) EXPECT_EQ(fpbd::acumula_linha(0, std::string(40, 'z').c_str()), 0);
  // Each line takes 41 bytes with its LF. Twelve make 492 and the thirteenth would make 533, so
  // the twelve go out first, as the second call of this case, and the last one waits in the
  // buffer.
  EXPECT_EQ(calls("RelatorioGerencial"), 2);
  EXPECT_LT(std::strlen(fpbd::block().pending_lines), 512u);
}

TEST_F(Lines, TheDispatchByKindAndResult) {
  open_session("MP7000FI");
  // Linked receipt first with kind 4; the report call when it fails.
  fpbd::block().document_kind = fpbd::kKindLinked;
  std::strcpy(fpbd::block().pending_lines, "LINHA\n");
  bf().queue("Bematech_FI_UsaComprovanteNaoFiscalVinculado", "ret=-2");
  // With ST3 9 the vendor's -2 stands and becomes result 2, a failure, which sends the dispatch on
  // to the report call.
  bf().queue("Bematech_FI_RetornoImpressoraMFD", "ret=1;out1=6;out4=9");  // ST3 0 would be done
  EXPECT_EQ(fpbd::dispara_impressao_linhas(), 0);
  // Each print call is followed by its status read. The second read is not scripted, so it reports
  // no error and the report call counts as sent.
  EXPECT_EQ(bf().called(),
            (std::vector<std::string>{
                "Bematech_FI_UsaComprovanteNaoFiscalVinculado", "Bematech_FI_RetornoImpressoraMFD",
                "Bematech_FI_UsaRelatorioGerencialMFD", "Bematech_FI_RetornoImpressoraMFD"}));
  // The kind follows the call that worked, not the one tried first.
  EXPECT_EQ(fpbd::block().document_kind, fpbd::kKindReport);
  const auto sent = bf().calls("Bematech_FI_UsaRelatorioGerencialMFD");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("(\"LINHA\\x0A\")"), std::string::npos);
  // Results 1 and 24 count as sent; others keep the lines.
  struct Case {
    const char* st3;
    int answer;
    bool kept;
  };
  // ST3 2 maps to result 1, so the answer is 0 and the buffer is emptied. ST3 9 lets the -2
  // through as result 2, and the lines stay for a later dispatch.
  const Case cases[] = {{"2", 0, false}, {"9", 2, true}};
  for (const Case& c : cases) {
    std::strcpy(fpbd::block().pending_lines, "X\n");
    bf().clear_scripts();
    // Both print calls are made to fail, so the outcome does not depend on which is tried first.
    bf().set_default("Bematech_FI_UsaRelatorioGerencialMFD", "ret=-2");
    bf().set_default("Bematech_FI_UsaComprovanteNaoFiscalVinculado", "ret=-2");
    bf().set_default("Bematech_FI_RetornoImpressoraMFD", std::string("ret=1;out1=6;out4=") + c.st3);
    EXPECT_EQ(fpbd::dispara_impressao_linhas(), c.answer) << c.st3;
    EXPECT_EQ(fpbd::block().pending_lines[0] != '\0', c.kept) << c.st3;
  }
  bf().clear_scripts();
  // Memory refused: 44 and the lines stay.
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(fpbd::dispara_impressao_linhas(), 44);
  }
  EXPECT_STREQ(fpbd::block().pending_lines, "X\n");
  // Unterminated restored lines are read within the block.
  std::memset(fpbd::block().pending_lines, 'Q', sizeof fpbd::block().pending_lines);
  // No zero byte is left in the field, so its length has to be bounded by the field's size.
  EXPECT_EQ(fpbd::dispara_impressao_linhas(), 0);
  EXPECT_EQ(fpbd::block().pending_lines[0], '\0');
}

TEST_F(Lines, PendingLinesSurviveARestartOfTheHost) {
  // The host saves the block while its changed bit is set, as fiscalhost
  // does; after a restart (the driver's state as at load) it restores it.
  bf().set("model", "MP20FI");
  ASSERT_EQ(fpbd::garante_sessao(), 0);
  // Cleared so that the bit the save depends on can only come from the two lines added next.
  ECFIF_aponta_nvmem()->flags = 0;
  ASSERT_EQ(fpbd::acumula_linha(0, "PRIMEIRA"), 0);
  ASSERT_EQ(fpbd::acumula_linha(0, "SEGUNDA"), 0);
  // The cast relies on the driver's descriptor and the host's block type having the same layout.
  auto* saved = reinterpret_cast<PERSISTMEM_BLOCO*>(ECFIF_aponta_nvmem());
  ASSERT_EQ(PERSISTMEM_salva_se_alterado(saved), 0);
  fpbd::reset_frame_state();
  fpbd::reset_process_state();
  ECFIF_fim_protocolo();
  // Proves that the text is gone from memory, so what PERSISTMEM_le() brings back comes from the
  // saved copy.
  ASSERT_EQ(fpbd::block().pending_lines[0], '\0');
  ASSERT_EQ(PERSISTMEM_le(saved), 0);
  EXPECT_STREQ(fpbd::block().pending_lines, "PRIMEIRA\nSEGUNDA\n");
  bf().clear_journal();
  EXPECT_EQ(fpbd::dispara_impressao_linhas(), 0);
  // The second dispatch finds no text: it sends nothing and still answers 0.
  EXPECT_EQ(fpbd::dispara_impressao_linhas(), 0);
  const auto sent = bf().calls("Bematech_FI_RelatorioGerencial");
  ASSERT_EQ(sent.size(), 1u);  // sent once
  EXPECT_NE(sent[0].find("(\"PRIMEIRA\\x0ASEGUNDA\\x0A\")"), std::string::npos);
}

// Holds -1 until the host's hook has run, then the answer of the inner dispatch. It is a global
// because the hook is a plain function pointer, and a lambda turned into one cannot capture.
int g_reentered = -1;

TEST_F(Lines, TheDispatchIsNotReenteredFromTheHostsYield) {
  open_session("MP20FI");
  std::strcpy(fpbd::block().pending_lines, "L\n");
  // A line failure pauses, and the pause calls the host, which dispatches.
  bf().queue("Bematech_FI_RelatorioGerencial", "ret=0");
  bf().queue("Bematech_FI_UsaComprovanteNaoFiscalVinculado", "ret=1");
  bf().queue("Bematech_FI_RetornoImpressora", "ret=0");  // no answer: closes and pauses
  *FPCOMMON_aponta_pfunc_escalador() = [] {
    // The hook may run many times during a pause; only the first answer is kept.
    if (g_reentered < 0) g_reentered = fpbd::dispara_impressao_linhas();
  };
  fpbd::dispara_impressao_linhas();
  *FPCOMMON_aponta_pfunc_escalador() = nullptr;
  // The inner dispatch answers 0 without sending, which leaves one report call in all. A value
  // other than -1 also shows that the hook did run.
  EXPECT_EQ(g_reentered, 0);
  EXPECT_EQ(calls("RelatorioGerencial"), 1);
}

TEST_F(Lines, OneLineAtOnce) {
  open_session("MP20FI");
  // Kind 2 spaces the letters out, as the ! mark does in a message line.
  EXPECT_EQ(fpbd::imprime_linha_agora(2, "ABC"), 0);
  const auto sent = bf().calls("Bematech_FI_RelatorioGerencial");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("(\"A B C \\x0A\")"), std::string::npos);
  bf().queue("Bematech_FI_RelatorioGerencial", "ret=-1");
  bf().queue("Bematech_FI_UsaComprovanteNaoFiscalVinculado", "ret=-1");
  EXPECT_EQ(fpbd::imprime_linha_agora(0, std::string(60, 'w').c_str()), 0);  // 1: done
  EXPECT_TRUE(LogRecorder::has("imprime_linha()=1, tratado como OK."));
  // The closing quote right after the 48 letters shows both the cut at the columns and that no LF
  // follows a full line.
  EXPECT_NE(
      bf().calls("Bematech_FI_RelatorioGerencial").back().find("\"" + std::string(48, 'w') + "\""),
      std::string::npos);
}

TEST_F(Lines, LastItemAndApplicationIdentification) {
  open_session("MP7000FI");
  bf().set("last_item", "0042XYZ");
  int32_t item = -1;
  EXPECT_EQ(fpbd::ultimo_item_vendido(&item), 0);
  // The digits before XYZ are read as decimal; read as octal, 0042 would be 34.
  EXPECT_EQ(item, 42);
  EXPECT_EQ(fpbd::programa_id_aplicativo(nullptr), 2);
  // An empty text is accepted and goes out as one blank, while a null one is refused with 2.
  EXPECT_EQ(fpbd::programa_id_aplicativo(""), 0);
  EXPECT_NE(bf().calls("Bematech_FI_ProgramaIdAplicativoMFD").back().find("(\" \")"),
            std::string::npos);
  const std::string id(100, 'i');
  // A text of 100 characters is not refused but cut to 84.
  EXPECT_EQ(fpbd::programa_id_aplicativo(id.c_str()), 0);
  EXPECT_NE(bf().calls("Bematech_FI_ProgramaIdAplicativoMFD")
                .back()
                .find("(\"" + std::string(84, 'i') + "\")"),
            std::string::npos);
  ECFIF_fim_protocolo();
  bf().set("model", "MP2000FI");
  EXPECT_EQ(fpbd::programa_id_aplicativo("X"), 15);
  ECFIF_fim_protocolo();
  bf().set("model", "MP4200FI");
  EXPECT_EQ(fpbd::programa_id_aplicativo("X"), 0);
  // The MP4200FI is served by a vendor function of its own, so the count is taken under that name.
  EXPECT_EQ(calls("ProgramaIdAplicativoCV0909"), 1);
}

}  // namespace
