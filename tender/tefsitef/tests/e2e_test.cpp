// A host runs one card payment against the stand-in scripted as the client
// library: settings, configuration, the start, the requests it answers,
// three receipt lines collected and the finish.
#include <string>
#include <vector>

#include "tefsitef_fixture.hpp"

namespace tefsitef_test {
namespace {

using Payment = Tef;

// Plays a whole payment the way a host would: configure, start, answer requests until the result
// is no longer TEFSITEF_CONTINUA, then finish. The answers are queued in sim() beforehand, one for
// each client call, and info_ carries every request to the host and the host's reply back through
// the same dados buffer. At the end the collected texts, the full journal of client calls and the
// masked log are compared.
TEST_F(Payment, OneCardPayment) {
  const auto& t = tef();
  const auto& s = sim();
  t.log_muda_opcoes(1);
  s.script("ConfiguraIntSiTefInterativoEx", "0");
  s.script("IniciaFuncaoSiTefInterativo", "10000");
  // out1 becomes the command, out2 the field type, out3 and out4 the limits and out5 the text. An
  // escaped semicolon belongs to the text, so the menu arrives as "1:A vista;2:Parcelado".
  // Commands 4 and 14 are handled inside the library and never reach the switch below.
  const char* steps[] = {
      "10000;out1=4;out2=-1;out5=Venda Credito",
      "10000;out1=14;out2=-1;out5=",
      "10000;out1=21;out2=-1;out3=1;out4=1;out5=1:A vista\\;2:Parcelado",
      "10000;out1=34;out2=504;out3=1;out4=12;out5=Valor",
      "10000;out1=1;out2=-1;out5=COMPROVANTE LINHA 1",
      "10000;out1=2;out2=-1;out5=CARTAO ************1111",
      "10000;out1=3;out2=-1;out5=AUT 123456",
      "0",
  };
  for (const char* a : steps) ASSERT_EQ(s.script("ContinuaFuncaoSiTefInterativo", a), 0);

  t.salva_parametros("127.0.0.1", "", 0, "00000000", "SE000001", 0);
  t.salva_modo_config(3, '1', '0');
  ASSERT_EQ(t.configura(&info_), 0);
  t.info_cria(&info_);
  // The allocation has to follow info_cria, which clears the buffer fields. Its 1024 is the size
  // seen in each continue call of the journal.
  ASSERT_EQ(t.mem_aloca(&info_.dados, 1024), 0);
  t.prepara_informacoes(&infs_, "20261217", "101500", "OP01");
  int32_t r = t.inicia_funcao(&info_, 3, "1000", &infs_, "", "");
  std::vector<std::string> receipt;
  std::vector<std::string> answers;
  int rounds = 0;
  // The bound of 20 rounds ends the loop if the result stays at TEFSITEF_CONTINUA.
  while (r == TEFSITEF_CONTINUA && ++rounds < 20) {
    switch (info_.comando) {
      case 21:
        // The prompt is copied before the answer is stored, because both use the same buffer.
        answers.push_back(info_.dados.texto);
        ASSERT_EQ(t.mem_guarda_texto(&info_.dados, "1"), 0);
        break;
      case 34:
        answers.push_back(info_.dados.texto);
        ASSERT_EQ(t.mem_guarda_texto(&info_.dados, "1000"), 0);
        break;
      default:
        receipt.push_back(info_.dados.texto);
        break;
    }
    // For a receipt line the host stores no answer, so the line itself goes back as the data of
    // the next call.
    r = t.continua_funcao(&info_, 0);
  }
  EXPECT_EQ(r, 0);
  t.finaliza_funcao(&info_, 1, &infs_, "");
  // Command 4 had set the title to "Venda Credito" and command 14 cleared it again.
  EXPECT_STREQ(info_.titulo.texto, "");

  EXPECT_EQ(answers, (std::vector<std::string>{"1:A vista;2:Parcelado", "Valor"}));
  EXPECT_EQ(receipt, (std::vector<std::string>{"COMPROVANTE LINHA 1", "CARTAO ************1111",
                                               "AUT 123456"}));
  // Limits that an answer leaves out keep their earlier values: 1 and 12 come with the amount
  // request and are still passed in the calls for the receipt lines.
  const std::vector<std::string> expected = {
      R"(ConfiguraIntSiTefInterativoEx("127.0.0.1", "00000000", "SE000001", 0, "[VersaoAutomacaoCielo=VELMORA 10]"))",
      R"(IniciaFuncaoSiTefInterativo(3, "1000", "20261217", "101500", "OP01", "", ""))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 0, 0, "", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 0, 0, "Venda Credito", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 0, 0, "", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 1, 1, "1", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 1, 12, "1000", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 1, 12, "COMPROVANTE LINHA 1", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 1, 12, "CARTAO ************1111", 1024, 0))",
      R"(ContinuaFuncaoSiTefInterativo(out, out, 1, 12, "AUT 123456", 1024, 0))",
      R"(FinalizaTransacaoSiTefInterativo(1, "20261217", "101500", "OP01"))",
  };
  EXPECT_EQ(s.journal(), expected);

  const std::string log = log_text();
  // Every digit is masked and the other characters stay readable: "1:A vista" becomes "*:A vista"
  // and the answer 1000 becomes "****".
  EXPECT_NE(log.find("@21,-1,1,1[*:A vista;*:Parcelado]"), std::string::npos) << log;
  EXPECT_NE(log.find(">21,-1,1,1,f0.[*]"), std::string::npos) << log;
  EXPECT_NE(log.find(">34,504,1,12,f0.[****]"), std::string::npos) << log;
  EXPECT_EQ(log.find("[1000]"), std::string::npos) << "the answer is masked";
  EXPECT_EQ(log.find("AUT 123456"), std::string::npos);
  EXPECT_NE(log.find("AUT ******"), std::string::npos);
  EXPECT_NE(log.find("FinalizaTransacaoSiTefInterativo()."), std::string::npos);
}

}  // namespace
}  // namespace tefsitef_test
