// The manager and gift-card operations through libofficelinkb.so and the
// real HTTP client against the node-soap peer: arguments on the wire, each
// operation's own layers, reply documents and booleans, dump files, the
// new password kept out of the log, and concurrent movement dumps.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "vorn/xmlwrap.h"

namespace {

using officelinkb_test::Doc;
using officelinkb_test::Entry;
using officelinkb_test::json_string;
using officelinkb_test::LayerCase;
using officelinkb_test::trimmed;
using vorn::testing::file_exists;
using vorn::testing::write_file;

// Builds one peer step whose return value is a whole XML document sent as text. json_string
// escapes quotes, backslashes and newlines, so a document with attributes stays valid JSON:
// "<MOV/>" becomes {"reply": {"return": "<MOV/>"}}.
std::string text_reply(const std::string& document) {
  return "{\"reply\": {\"return\": " + json_string(document) + "}}";
}
// The value is pasted in without escaping, so pass plain words only. The explicit xsd:boolean type
// matters: InventoryBooleans shows an untyped "TRUE" ending in another result.
std::string bool_reply(const char* value) {
  return std::string("{\"reply\": {\"return\": \"") + value + "\", \"type\": \"xsd:boolean\"}}";
}

// Every case follows the same path: write the layer files, script the peer's answers, call an
// export, then check the result code, the handles and buffers, and what the peer journaled.
// LayerCase clears the log options before and after each case, because they are global to the
// process and also switch the dump files on.
class Manager : public LayerCase {
 protected:
  // endereco only in the pair's own file, path only in (service, 99).
  void layers(int service, int sub) {
    // Two digits for each number, so service 1 with sub-operation 2 gives VMWS0102.CFG and the
    // shared file VMWS0199.CFG.
    char own[32], common[32];
    std::snprintf(own, sizeof own, "VMWS%02d%02d.CFG", service, sub);
    std::snprintf(common, sizeof common, "VMWS%02d99.CFG", service);
    // Both address keys name the same peer, so the call reaches it whichever one it reads. Unlike
    // own_layer, earlier pairs stay on disk, and a case can lay down several pairs one after
    // another.
    ASSERT_TRUE(write_file(
        path(own), "endereco=" + peer().address() + "\nsaas_endereco=" + peer().address() + "\n"));
    ASSERT_TRUE(write_file(path(common), "path=x/\n"));
  }
  // The listing is used to show that a call left no new file behind, by comparing it before and
  // after, and as failure output.
  std::string folder() { return vorn::testing::command_output("cd '" + dir() + "' && ls"); }
};

// Each export with a distinct value in every argument: node-soap's parsed
// arguments give each field its own value, xmllint the element order, and
// only the operation's own layer pair names the server.
TEST_F(Manager, ArgumentsLayersAndOrder) {
  // Eleven pairs serve the thirteen rows below: the two load notices share (1, 1) and the two
  // binary movement calls share (10, 1). AtualizaDadosPDV is reached from two pairs, inventory
  // through (11, 1) and activity through (11, 2).
  for (auto [s, o] : std::vector<std::pair<int, int>>{{1, 1},
                                                      {1, 2},
                                                      {2, 1},
                                                      {2, 2},
                                                      {8, 1},
                                                      {11, 1},
                                                      {11, 2},
                                                      {10, 1},
                                                      {10, 2},
                                                      {10, 3},
                                                      {9, 1}})
    layers(s, o);
  // Each answer carries the root its operation expects, since another root is refused.
  // NotificaCargaPDV and GravaBinarioMovimento are called twice against one step, so the peer has
  // to repeat it.
  script({{"NotificaCargaPDV", text_reply("<CARGA_PDV><RESULTADO>OK</RESULTADO></CARGA_PDV>")},
          {"validarCargaPDV",
           text_reply("<VALIDA_CARGA_PDV><RESULTADO>OK</RESULTADO></VALIDA_CARGA_PDV>")},
          {"ConsultaLogin", text_reply("<FUNCIONARIO><RESULTADO>OK</RESULTADO></FUNCIONARIO>")},
          {"TrocaSenha", text_reply("<SENHA><RESULTADO>OK</RESULTADO></SENHA>")},
          {"AvisoPDV", text_reply("<AVISO><RESULTADO>OK</RESULTADO></AVISO>")},
          {"AtualizaDadosPDV", bool_reply("true")},
          {"GravaBinarioMovimento", bool_reply("true")},
          {"AtualizaMovimento", text_reply("<MOV/>")},
          {"RecuperaCupom", text_reply("<CUPOM><RESULTADO>OK</RESULTADO></CUPOM>")},
          {"Autorizador", text_reply("<GIFT/>")}});
  Doc in("<INV><i>1</i></INV>");
  // The expected argument is the handle's own serialization, not the literal above, so whatever
  // the library adds when saving is part of the comparison. Only the trailing newline or spaces
  // are cut.
  const std::string sent = trimmed(in.text());
  Doc out;
  char msg[16];
  using Fields = std::vector<std::pair<const char*, std::string>>;
  // fields are listed in wire order: the position in the vector is checked against the element's
  // position in the Body, besides its name and value.
  struct Row {
    std::function<int()> call;
    const char* op;
    const char* path;
    Fields fields;
  };
  const char* mgr = "/manager/manager_webservices.php5";
  // The numbers tell the arguments apart: 11 to 16 belong to the first row, 21 to 26 to the third,
  // so a swapped pair shows up at once. The first two arguments usually travel last, as
  // ACodLojaTrans and ACodPDVTrans. The short load notice repeats its store and terminal there,
  // the activity call sends its last two arguments instead of 71 and 72, and the gift card sends
  // neither. tx_binmov has no receipt number and sends ACOO "0"; its flag travels as "S" for 1 and
  // "N" for 0.
  const Row rows[] = {
      {[&] { return OFFICELINK_tx_notif_carga(11, 12, 13, 14, "Q15", " +16"); },
       "NotificaCargaPDV",
       mgr,
       {{"ACodLoja", "13"},
        {"ANumPDV", "14"},
        {"ASequencia", "Q15"},
        {"ADtaUnixProcessamento", "16"},
        {"ACodLojaTrans", "11"},
        {"ACodPDVTrans", "12"}}},
      {[&] { return OFFICELINK_notifica_carga(7, 3, "Q", "-5"); },
       "NotificaCargaPDV",
       mgr,
       {{"ACodLoja", "7"},
        {"ANumPDV", "3"},
        {"ASequencia", "Q"},
        {"ADtaUnixProcessamento", "-5"},
        {"ACodLojaTrans", "7"},
        {"ACodPDVTrans", "3"}}},
      {[&] { return OFFICELINK_valida_idcarga(21, 22, 23, 24, "A25", "B26", msg, 16); },
       "validarCargaPDV",
       mgr,
       {{"ACodLoja", "23"},
        {"ANumPDV", "24"},
        {"ASequencia841", "A25"},
        {"ASequencia842", "B26"},
        {"ACodLojaTrans", "21"},
        {"ACodPDVTrans", "22"}}},
      {[&] { return DEDEVUR_consulta_login(nullptr, 31, 32, 33, 34, "F35", 36, msg, 16); },
       "ConsultaLogin",
       mgr,
       {{"ACodLoja", "33"},
        {"ACodFuncionario", "F35"},
        {"ATipoLogin", "36"},
        {"ANumPDV", "34"},
        {"ACodLojaTrans", "31"},
        {"ACodPDVTrans", "32"}}},
      {[&] { return OFFICELINK_troca_senha(41, 42, 43, "F44", "P45", msg, 16); },
       "TrocaSenha",
       mgr,
       {{"ACodLoja", "43"},
        {"ACodFuncionario", "F44"},
        {"ANovaSenha", "P45"},
        {"ACodLojaTrans", "41"},
        {"ACodPDVTrans", "42"}}},
      {[&] { return OFFICELINK_aviso(51, 52, 53, 54, 55, "V56"); },
       "AvisoPDV",
       mgr,
       {{"ACodLoja", "53"},
        {"ANumPDV", "54"},
        {"AAviso", "55"},
        {"AValor", "V56"},
        {"ACodLojaTrans", "51"},
        {"ACodPDVTrans", "52"}}},
      {[&] { return OFFICELINK_tx_inventario(61, 62, &in.h); },
       "AtualizaDadosPDV",
       mgr,
       {{"AXML", sent}, {"ACodLojaTrans", "61"}, {"ACodPDVTrans", "62"}}},
      {[&] { return OFFICELINK_notifica_atividade(71, 72, 10, 2); },
       "AtualizaDadosPDV",
       mgr,
       {{"AXML", ""}, {"ACodLojaTrans", "10"}, {"ACodPDVTrans", "2"}}},
      {[&] { return OFFICELINK_tx_2binmov(81, 82, "K83", 84, 85, "D86", "1234", 0, "I88", "X89"); },
       "GravaBinarioMovimento",
       mgr,
       {{"APK", "K83"},
        {"ACodLoja", "84"},
        {"ANumPDV", "85"},
        {"AData", "D86"},
        {"AFlg37", "N"},
        {"APKInicial", "I88"},
        {"ADados", "X89"},
        {"ACOO", "1234"},
        {"ACodLojaTrans", "81"},
        {"ACodPDVTrans", "82"}}},
      {[&] { return OFFICELINK_tx_binmov(91, 92, "K93", 94, 95, "D96", 1, "I97", "X98"); },
       "GravaBinarioMovimento",
       mgr,
       {{"APK", "K93"},
        {"ACodLoja", "94"},
        {"ANumPDV", "95"},
        {"AData", "D96"},
        {"AFlg37", "S"},
        {"APKInicial", "I97"},
        {"ADados", "X98"},
        {"ACOO", "0"},
        {"ACodLojaTrans", "91"},
        {"ACodPDVTrans", "92"}}},
      {[&] { return OFFICELINK_tx_mov(101, 102, &in.h, &out.h); },
       "AtualizaMovimento",
       mgr,
       {{"AXMLMovimento", sent}, {"ACodLojaTrans", "101"}, {"ACodPDVTrans", "102"}}},
      {[&] { return OFFICELINK_recupmov(111, 112, &out.h, 113, 114, "D115", "116"); },
       "RecuperaCupom",
       mgr,
       {{"ACodLoja", "113"},
        {"ANumPDV", "114"},
        {"AData", "D115"},
        {"ACOO", "116"},
        {"ACodLojaTrans", "111"},
        {"ACodPDVTrans", "112"}}},
      {[&] { return OFFICELINK_giftcard(121, 122, &in.h, &out.h); },
       "Autorizador",
       "/manager/giftcard_autorizador.php5",
       {{"strXML", sent}}},
  };
  // Counts the calls made so far and doubles as the number of the request body, because xpath(n)
  // reads req-0001.xml for the first request, req-0002.xml for the second and so on.
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.op);
    ASSERT_EQ(row.call(), 0);
    // The handle is shared by all the rows and a call overwrites it without freeing, so a document
    // returned by this row has to be released before the next one.
    XMLWRAP_descarta(&out.h);
    const auto journal = peer().journal();
    // Exactly one new entry per call: a retry or an extra request would shift every later body
    // number.
    ASSERT_EQ(journal.size(), static_cast<size_t>(++n));
    Entry e(journal.back());
    EXPECT_EQ(e.text({"path"}), row.path);
    // The gift-card script has its own namespace; the other rows share urn:manager.
    const std::string ns =
        std::string(row.path).find("gift") != std::string::npos ? "urn:giftcard" : "urn:manager";
    // The quotes are part of the header value, for example "urn:manager#AvisoPDV" with its
    // quotation marks.
    EXPECT_EQ(e.text({"headers", "soapaction"}), "\"" + ns + "#" + row.op + "\"");
    EXPECT_EQ(xpath(n, "local-name(//*[local-name()=\"Body\"]/*)"), row.op);
    // The loop below looks only at the listed fields, so this count is what catches an extra
    // argument at the end.
    EXPECT_EQ(xpath(n, "count(//*[local-name()=\"Body\"]/*/*)"), std::to_string(row.fields.size()));
    for (size_t i = 0; i < row.fields.size(); ++i) {
      const auto& [name, value] = row.fields[i];
      // XPath positions start at 1, hence i + 1.
      const std::string at = "//*[local-name()=\"Body\"]/*/*[" + std::to_string(i + 1) + "]";
      EXPECT_EQ(xpath(n, "local-name(" + at + ")"), name);
      // The activity call's AXML is listed with an empty value: its name and position are still
      // checked, but its content is not compared.
      if (!value.empty()) {
        EXPECT_EQ(e.text({"args", name}), value) << name;
      }
    }
  }
  // A pair's endereco read under another sub-operation fails with 13.
  ASSERT_EQ(::rename(path("VMWS0202.CFG").c_str(), path("VMWS0203.CFG").c_str()), 0);
  EXPECT_EQ(OFFICELINK_troca_senha(1, 2, 3, "f", "p", msg, 16), 13);
  ASSERT_EQ(::rename(path("VMWS1001.CFG").c_str(), path("VMWS1004.CFG").c_str()), 0);
  EXPECT_EQ(OFFICELINK_tx_binmov(1, 2, "k", 3, 4, "d", 1, "i", "x"), 13);
  // Neither refused call reached the peer, so the count is still that of the table.
  EXPECT_EQ(peer().journal().size(), static_cast<size_t>(n));
}

// The text is read as a leading decimal number: blanks and a plus sign are accepted, reading stops
// at the first other character, no digits give 0, and a value too large is held at the 32-bit
// maximum, 2147483647.
TEST_F(Manager, ProcessingTimeTexts) {
  layers(1, 1);
  script({{"NotificaCargaPDV", text_reply("<CARGA_PDV><RESULTADO>OK</RESULTADO></CARGA_PDV>")}});
  const std::pair<const char*, const char*> rows[] = {
      {"12ab", "12"}, {"", "0"},    {"ab", "0"},
      {"-5", "-5"},   {" +7", "7"}, {"99999999999", "2147483647"}};
  int n = 0;
  for (const auto& [text, sent] : rows) {
    ASSERT_EQ(OFFICELINK_notifica_carga(1, 2, "s", text), 0) << text;
    EXPECT_EQ(xpath(++n, "string(//*[local-name()=\"ADtaUnixProcessamento\"])"), sent) << text;
  }
}

TEST_F(Manager, RefusalsAndMessages) {
  layers(1, 2);
  layers(2, 1);
  layers(1, 1);
  char msg[32];
  // Scripts a refusal with the given error code, or with no CODIGO_ERRO element for a null
  // pointer, and makes the call. The buffer is filled with 'X' first, so a message that was not
  // written or not terminated cannot pass as a correct one.
  const auto valida = [&](const char* code) {
    std::string doc = "<VALIDA_CARGA_PDV><RESULTADO>NOK</RESULTADO>";
    if (code) doc += std::string("<CODIGO_ERRO>") + code + "</CODIGO_ERRO>";
    script({{"validarCargaPDV", text_reply(doc + "<MSG>Carga invalida</MSG></VALIDA_CARGA_PDV>")}});
    std::memset(msg, 'X', sizeof msg);
    return OFFICELINK_valida_idcarga(1, 2, 3, 4, "a", "b", msg, sizeof msg);
  };
  // For this operation a refusal with code 0 or with no code gives 50, and 7 gives 51. The login
  // refusal further down has no code either and gives 51, so the rule is not shared.
  EXPECT_EQ(valida("0"), 50);
  EXPECT_STREQ(msg, "Carga invalida");
  EXPECT_EQ(valida(nullptr), 50);
  *OFFICELINK_aponta_log_opcoes() = 1;
  EXPECT_EQ(valida("7"), 51);
  EXPECT_STREQ(msg, "Carga invalida");
  *OFFICELINK_aponta_log_opcoes() = 0;
  // The server's own code is lost in the result, 51, so the log line written with bit 0 set is
  // where the 7 can still be found.
  EXPECT_NE(log().find("Servidor:\"VALIDA_CARGA_PDV\",erro 7."), std::string::npos) << log();
  // An "OK" copies nothing, even with a MSG in the reply.
  script(
      {{"ConsultaLogin",
        text_reply("<FUNCIONARIO><RESULTADO>OK</RESULTADO><MSG>bem-vindo</MSG></FUNCIONARIO>")}});
  std::memset(msg, 'X', sizeof msg);
  EXPECT_EQ(OFFICELINK_consulta_login(1, 2, 3, 4, "f", 1, msg, sizeof msg), 0);
  // The buffer held only 'X', so an empty string means the call cleared it, even though it had no
  // message to deliver.
  EXPECT_STREQ(msg, "");
  // Latin-1 from a UTF-8 reply; a MSG longer than the buffer is cut.
  script({{"ConsultaLogin", text_reply("<FUNCIONARIO><RESULTADO>NOK</RESULTADO><MSG>Opera\xC3\xA7"
                                       "\xC3\xA3o negada por falta de permiss\xC3\xA3o</MSG>"
                                       "</FUNCIONARIO>")}});
  // Room for eight characters and the terminator. The accented word has exactly eight characters
  // in Latin-1 but ten bytes in UTF-8, so the expected text also shows that the cut is made after
  // the conversion.
  char small[9];
  std::memset(small, 'X', sizeof small);
  EXPECT_EQ(OFFICELINK_consulta_login(1, 2, 3, 4, "f", 1, small, sizeof small), 51);
  EXPECT_STREQ(small, "Opera\xE7\xE3o");
  // Another root, a wrong RESULTADO, a response of another name.
  script({{"NotificaCargaPDV", text_reply("<OUTRO><RESULTADO>OK</RESULTADO></OUTRO>")}});
  EXPECT_EQ(OFFICELINK_notifica_carga(1, 2, "s", "1"), 54);
  script({{"NotificaCargaPDV", text_reply("<CARGA_PDV><RESULTADO>ok</RESULTADO></CARGA_PDV>")}});
  // The comparison is case-sensitive: a lower-case "ok" is not a refusal with 51 but a reply that
  // cannot be judged, 55.
  EXPECT_EQ(OFFICELINK_notifica_carga(1, 2, "s", "1"), 55);
  script({{"NotificaCargaPDV", R"({"xml": "<ns:Outra><return>x</return></ns:Outra>"})"}});
  // The response element does not match the operation, so the call ends with 53 before any
  // document inside is looked at.
  EXPECT_EQ(OFFICELINK_notifica_carga(1, 2, "s", "1"), 53);
}

TEST_F(Manager, FailuresBeforeAndAfterTheCall) {
  char msg[16];
  // No layers at all: 13, with the output handle and MSG empty.
  Doc held("<H/>");
  // A second pointer to the document that held owns. The call sets only this copy to null and does
  // not free it, so held can still release the document at the end.
  XMLWRAP* out = held.h;
  Doc in("<Q/>");
  EXPECT_EQ(OFFICELINK_tx_mov(1, 2, &in.h, &out), 13);
  EXPECT_EQ(out, nullptr);
  out = held.h;
  EXPECT_EQ(OFFICELINK_recupmov(1, 2, &out, 3, 4, "d", "1"), 13);
  EXPECT_EQ(out, nullptr);
  // Five bytes copy the terminator too, which makes the old content a valid string that the call
  // must replace with an empty one.
  std::memcpy(msg, "XXXX", 5);
  EXPECT_EQ(OFFICELINK_valida_idcarga(1, 2, 3, 4, "a", "b", msg, sizeof msg), 13);
  EXPECT_STREQ(msg, "");
  // A fault: 1, MSG empty where cleared at entry.
  layers(2, 2);
  // The SOAP fault arrives with HTTP status 200, so the result 1 has to come from reading the
  // body, not from the transport status.
  script({{"TrocaSenha",
           R"({"fault": {"faultcode": "soap:Server", "faultstring": "no"}, "status": 200})"}});
  std::memcpy(msg, "XXXX", 5);
  EXPECT_EQ(OFFICELINK_troca_senha(1, 2, 3, "f", "p", msg, sizeof msg), 1);
  EXPECT_STREQ(msg, "");
  // An input handle without a document: 56, nothing sent.
  layers(11, 1);
  // The handle is initialized but nothing was loaded into it, so there is no document to
  // serialize.
  Doc empty;
  EXPECT_EQ(OFFICELINK_tx_inventario(1, 2, &empty.h), 56);
  // The single entry is the password call answered with a fault; the calls that ended in 13 and 56
  // sent nothing.
  EXPECT_EQ(peer().journal().size(), 1u);
}

TEST_F(Manager, InventoryBooleans) {
  layers(11, 1);
  Doc in("<INV/>");
  // A false and a missing return value are the same refusal, 51. An untyped "TRUE" is neither: it
  // is not accepted as a boolean and gives 22.
  const std::pair<std::string, int> rows[] = {{bool_reply("true"), 0},
                                              {bool_reply("false"), 51},
                                              {R"({"reply": {}})", 51},
                                              {R"({"reply": {"return": "TRUE"}})", 22}};
  for (const auto& [step, result] : rows) {
    script({{"AtualizaDadosPDV", step}});
    EXPECT_EQ(OFFICELINK_tx_inventario(1, 2, &in.h), result) << step;
  }
}

TEST_F(Manager, MovementDocumentsAndDumps) {
  layers(10, 2);
  layers(10, 1);
  layers(10, 3);
  Doc in("<MOV><v>1</v></MOV>");
  // The verdict inside is not examined.
  script({{"AtualizaMovimento",
           text_reply("<MOVIMENTO><RESULTADO>NOK</RESULTADO><MSG>x</MSG></MOVIMENTO>")}});
  {
    Doc out;
    // The reply says NOK and the call still returns 0 with the document in the handle; the caller
    // has to read the verdict itself.
    ASSERT_EQ(OFFICELINK_tx_mov(1, 2, &in.h, &out.h), 0);
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "MOVIMENTO"));
  }
  // Taken after a call made with the options at zero, to show below that it wrote no dump.
  const std::string before = folder();
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The first dump is numbered 001 although a call came before it, so only calls that write a dump
  // use up a number.
  for (int i = 0; i < 3; ++i) {
    Doc out;
    ASSERT_EQ(OFFICELINK_tx_mov(1, 2, &in.h, &out.h), 0);
  }
  for (const char* name : {"movDB001.XML", "movDB002.XML", "movDB003.XML"})
    EXPECT_TRUE(file_exists(path(name))) << name << "\n" << folder();
  *OFFICELINK_aponta_log_opcoes() = 0;
  EXPECT_EQ(before.find("movDB"), std::string::npos);
  // Receipt recovery: no dump with bit 3 clear; a refusal keeps the document.
  script({{"RecuperaCupom", text_reply("<CUPOM><RESULTADO>OK</RESULTADO><COO>9</COO></CUPOM>")}});
  {
    const std::string listing = folder();
    Doc out;
    ASSERT_EQ(OFFICELINK_recupmov(1, 2, &out.h, 3, 4, "d", "9"), 0);
    // The whole listing is compared, so a file under any visible name would be noticed, not just
    // recupmov.XML.
    EXPECT_EQ(folder(), listing);
    *OFFICELINK_aponta_log_opcoes() = 8;
    Doc again;
    ASSERT_EQ(OFFICELINK_recupmov(1, 2, &again.h, 3, 4, "d", "9"), 0);
    *OFFICELINK_aponta_log_opcoes() = 0;
    ASSERT_TRUE(write_file(path("handle.xml"), again.text()));
    // Both documents are put in canonical form first, so differences such as the XML declaration
    // or attribute quoting do not count, only the content.
    const auto a = vorn::testing::run_command("xmllint --c14n '" + path("recupmov.XML") + "'");
    const auto b = vorn::testing::run_command("xmllint --c14n '" + path("handle.xml") + "'");
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
  }
  script({{"RecuperaCupom", text_reply("<CUPOM><RESULTADO>NOK</RESULTADO></CUPOM>")}});
  {
    Doc out;
    // Unlike the movement call, recovery does examine RESULTADO: a refusal gives 51 but leaves the
    // document for the caller to read.
    EXPECT_EQ(OFFICELINK_recupmov(1, 2, &out.h, 3, 4, "d", "9"), 51);
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "CUPOM"));
  }
  // The movement record: refusals, and a 10 KiB data block intact.
  const std::pair<std::string, int> rows[] = {{bool_reply("false"), 57},
                                              {R"({"reply": {}})", 57},
                                              {R"({"reply": {"return": "TRUE"}})", 22}};
  // The same three replies as for the inventory, but here false and missing give 57 where the
  // inventory gives 51; the bad boolean is 22 in both.
  for (const auto& [step, result] : rows) {
    script({{"GravaBinarioMovimento", step}});
    EXPECT_EQ(OFFICELINK_tx_binmov(1, 2, "k", 3, 4, "d", 1, "i", "x"), result) << step;
  }
  script({{"GravaBinarioMovimento", bool_reply("true")}});
  std::string data;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Within each run of 64 characters the step of 7 visits the whole alphabet once, and i / 64
  // shifts the next run by one: position 0 is 'A', position 64 is 'B'. A lost or swapped stretch
  // therefore changes the text, which a plain repetition could hide.
  for (int i = 0; i < 10240; ++i) data += alphabet[(i * 7 + i / 64) % 64];
  // Replaces the last two characters, so the length stays at 10240 and '=' is carried along with
  // '+' and '/'.
  data.replace(data.size() - 2, 2, "==");
  ASSERT_EQ(OFFICELINK_tx_binmov(1, 2, "k", 3, 4, "d", 1, "i", data.c_str()), 0);
  Entry e(peer().journal().back());
  EXPECT_EQ(e.text({"args", "ADados"}), data);
}

TEST_F(Manager, GiftCard) {
  layers(9, 1);
  Doc in("<PEDIDO_GIFT><cartao>123</cartao></PEDIDO_GIFT>");
  script(
      {{"Autorizador", text_reply("<GIFT><RESULTADO>NOK</RESULTADO><MSG>recusado</MSG></GIFT>")}});
  {
    Doc a, b;
    ASSERT_EQ(OFFICELINK_giftcard(1, 2, &in.h, &a.h), 0);
    // The store and terminal numbers differ from the call above, yet the two request bodies must
    // be identical: this operation does not send them. Both calls return 0 although the reply is a
    // refusal, which is left to the caller.
    ASSERT_EQ(OFFICELINK_giftcard(0, 0, &in.h, &b.h), 0);
    EXPECT_TRUE(XMLWRAP_root_igual(&a.h, "GIFT"));
    EXPECT_EQ(peer().body(1), peer().body(2));
  }
  *OFFICELINK_aponta_log_opcoes() = 8;
  {
    Doc out;
    ASSERT_EQ(DEDEVUR_giftcard("S1", 0, 0, &in.h, &out.h), 0);
  }
  // Numbered 0001 although two calls came first: they ran with the options at zero and used no
  // number.
  EXPECT_TRUE(file_exists(path("gift0001.XML"))) << folder();
  script({{"Autorizador", text_reply("")}});
  {
    Doc held("<H/>");
    XMLWRAP* out = held.h;
    // An empty return holds no document, so the call fails with 53 and the handle is set to null;
    // held keeps ownership of the old document.
    EXPECT_EQ(OFFICELINK_giftcard(0, 0, &in.h, &out), 53);
    EXPECT_EQ(out, nullptr);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  // Bit 3 was still set during the failed call, so the missing second file shows that a reply
  // without a document is not dumped.
  EXPECT_FALSE(file_exists(path("gift0002.XML")));
}

TEST_F(Manager, NewPasswordStaysOutOfTheLog) {
  layers(2, 2);
  script({{"TrocaSenha", text_reply("<SENHA><RESULTADO>OK</RESULTADO></SENHA>")}});
  char msg[8];
  // One run with a single bit and one with the seven low bits all set, so the secrets are looked
  // for in the fullest log as well.
  for (int32_t options : {0x04, 0x7F}) {
    *OFFICELINK_aponta_log_opcoes() = options;
    ASSERT_EQ(DEDEVUR_troca_senha("SESS7070", 1, 2, 3, "F1", "NS<&>8181", msg, sizeof msg), 0);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  const auto journal = peer().journal();
  ASSERT_EQ(journal.size(), 4u);  // each call: the inner hop, then the redirect
  // Entries 0 and 1 belong to the first call, so index 2 is the first hop of the second. The
  // password must still arrive unchanged at the peer; keeping it out of the log may not alter what
  // is sent.
  EXPECT_EQ(Entry(journal[2]).text({"args", "ANovaSenha"}), "NS<&>8181");
  // The recursive listing is added to the file contents, so a secret in a file or folder name
  // would be found too.
  const std::string all = vorn::testing::command_output(
      "cat '" + path("BASE") + "'/LGHTTPCLIENT/* 2>/dev/null; ls -R '" + path("BASE") + "'");
  // Without this check an empty log would satisfy every search below.
  ASSERT_NE(all.find("TrocaSenha"), std::string::npos) << all;
  // The password is searched for as given, in its XML-escaped form and by its tail alone, which
  // catches a partly masked copy. The session text is held to the same rule.
  for (const char* secret : {"NS<&>8181", "NS&lt;&amp;&gt;8181", "8181", "SESS7070"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << "\n" << all;
}

TEST_F(Manager, ConcurrentMovementDumpsNeverShareAName) {
  layers(10, 2);
  script({{"AtualizaMovimento", text_reply("<MOV><ok/></MOV>")}});
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The threads share this counter and the library's own state; each has its own handles. The
  // options are set before the first thread starts and cleared after the last join, so no thread
  // sees them change.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      Doc in("<M/>");
      for (int i = 0; i < 100; ++i) {
        Doc out;
        if (OFFICELINK_tx_mov(1, 2, &in.h, &out.h) != 0) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  *OFFICELINK_aponta_log_opcoes() = 0;
  EXPECT_EQ(failures.load(), 0);
  std::string want;
  // 8 threads x 100 calls give 800 dumps, below the point where n % 1000 would start again. The
  // zero-padded names sort in numeric order, so one comparison with ls finds a missing, repeated
  // or skipped number.
  for (int n = 1; n <= 800; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "movDB%03d.XML\n", n % 1000);
    want += name;
  }
  EXPECT_EQ(vorn::testing::command_output("cd '" + dir() + "' && ls movDB*.XML"), want);
  // The right set of names is not enough: two threads writing into one file would leave broken
  // XML, which the parser reports here.
  const auto lint =
      vorn::testing::run_command("cd '" + dir() + "' && xmllint --noout movDB*.XML 2>&1");
  EXPECT_EQ(lint.status, 0) << lint.out;
}

TEST_F(Manager, OrdersAndTabs) {
  layers(6, 1);
  // Codes 20 to 39 come back as code + 50, so 20 gives 70 and 39 gives 89. The neighbours 19 and
  // 40 stay at 51, as do 0 and a missing code, and 3 has its own result, 50.
  const std::pair<const char*, int> rows[] = {{"20", 70}, {"39", 89}, {"19", 51},   {"40", 51},
                                              {"3", 50},  {"0", 51},  {nullptr, 51}};
  for (const auto& [code, result] : rows) {
    std::string doc = "<PEDIDO><RESULTADO>NOK</RESULTADO>";
    if (code) doc += std::string("<CODIGO_ERRO>") + code + "</CODIGO_ERRO>";
    script({{"ConsultaPedido", text_reply(doc + "</PEDIDO>")}});
    Doc out;
    EXPECT_EQ(OFFICELINK_pedido_consulta(1, 2, &out.h, 3, "P1"), result) << (code ? code : "-");
    // The document is available in the handle for every refusal, whatever the code became.
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "PEDIDO"));
  }
  // These calls ran with the options at zero; the dump appears only for the later call with bit 3
  // set.
  EXPECT_FALSE(file_exists(path("pedido.XML")));
  script(
      {{"ConsultaPedido", text_reply("<PEDIDO><RESULTADO>OK</RESULTADO><ITEM>1</ITEM></PEDIDO>")}});
  *OFFICELINK_aponta_log_opcoes() = 8;
  {
    Doc out;
    ASSERT_EQ(OFFICELINK_pedido_consulta(1, 2, &out.h, 3, "P1"), 0);
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  EXPECT_TRUE(file_exists(path("pedido.XML")));
  // Lock is sub-operation 5, unlock 4: each reads its own layer.
  layers(6, 5);
  script({{"bloquearComanda", text_reply("<PEDIDO><RESULTADO>OK</RESULTADO></PEDIDO>")},
          {"desbloquearComanda", text_reply("<PEDIDO><RESULTADO>OK</RESULTADO></PEDIDO>")}});
  Doc out;
  EXPECT_EQ(DEDEVUR_bloquear_comanda(nullptr, 1, 2, &out.h, 3, "C9"), 0);
  XMLWRAP_descarta(&out.h);  // the call empties the handle without freeing it
  // Only the lock's layer exists at this point. The shared path file for service 6 is in place, so
  // the 13 shows that unlock does not use the lock's address.
  EXPECT_EQ(DEDEVUR_desbloquear_comanda(nullptr, 1, 2, &out.h, 3, "C9"), 13);
  layers(6, 4);
  EXPECT_EQ(DEDEVUR_desbloquear_comanda(nullptr, 1, 2, &out.h, 3, "C9"), 0);
  // The tab code travels under the same argument name as an order code.
  EXPECT_EQ(Entry(peer().journal().back()).text({"args", "ACodPedido"}), "C9");
}

// The tab lookup (6, 2) and the external order (6, 3) through the real
// HTTP client: nothing answers until the pair's own layer names the
// server.
TEST_F(Manager, TabAndExternalOrderReadTheirOwnLayers) {
  script({{"ConsultaComanda", text_reply("<PEDIDO><RESULTADO>OK</RESULTADO></PEDIDO>")},
          {"ConsultaPedidoExterno", text_reply("<PEDIDO><RESULTADO>OK</RESULTADO></PEDIDO>")}});
  struct Row {
    int sub;
    std::function<int(XMLWRAP**)> call;
    const char* op;
  };
  const Row rows[] = {
      {2, [](XMLWRAP** h) { return DEDEVUR_comanda_consulta(nullptr, 1, 2, h, 3, "C7"); },
       "ConsultaComanda"},
      {3,
       [](XMLWRAP** h) { return DEDEVUR_consulta_pedido_externo(nullptr, 1, 2, h, 3, "E8", 41); },
       "ConsultaPedidoExterno"},
  };
  for (const Row& r : rows) {
    {
      Doc out;
      // Runs before the pair's layer is written, and the temporary handle is released at the end
      // of the block.
      EXPECT_EQ(r.call(&out.h), 13) << r.op;
    }
    layers(6, r.sub);
    Doc out;
    EXPECT_EQ(r.call(&out.h), 0) << r.op;
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "PEDIDO"));
    Entry e(peer().journal().back());
    EXPECT_EQ(e.text({"headers", "soapaction"}), std::string("\"urn:manager#") + r.op + "\"");
    EXPECT_EQ(e.text({"path"}), "/manager/manager_webservices.php5");
    char own[32];
    std::snprintf(own, sizeof own, "VMWS06%02d.CFG", r.sub);
    // Removes the address again, so the second row also starts with no server named. VMWS0699.CFG,
    // which holds only the path, stays.
    ASSERT_EQ(std::remove(path(own).c_str()), 0);
  }
  // Two calls succeeded and two ended in 13, so two entries mean the failed ones never reached the
  // peer.
  EXPECT_EQ(peer().journal().size(), 2u);
  // The external order takes one argument more than the tab lookup, and it goes out as the order
  // type.
  EXPECT_EQ(Entry(peer().journal().back()).text({"args", "ATipoPedido"}), "41");
}

TEST_F(Manager, KeyedRecords) {
  layers(7, 1);
  // Accented references arrive decoded; the markup ones stay encoded.
  script({{"SolicitaRegistroPorChave",
           text_reply("<REGISTRO><RESULTADO>OK</RESULTADO><NOME>Jos&eacute; &amp; "
                      "Concei&ccedil;&atilde;o &lt;1&gt;</NOME></REGISTRO>")}});
  {
    Doc out;
    // XML predefines only amp, lt, gt, quot and apos, so a name such as eacute would stop the
    // parser in a document without a DTD. The text that comes out has plain letters in place of
    // the accented ones.
    ASSERT_EQ(OFFICELINK_solicita_por_chave(1, 2, &out.h, 3, 7, "K"), 0);
    char nome[64];
    ASSERT_EQ(XMLWRAP_extrai_texto_de_tag(&out.h, -1, "NOME", nome, sizeof nome, 0), 0);
    EXPECT_STREQ(nome, "Jose & Conceicao <1>");
  }
  EXPECT_FALSE(file_exists(path("pesq07.XML")));
  // Named and numeric references in a Latin-1 reply: 'e', 'C' and 0xE9 in
  // the handle, the markup references kept; saved again, the document is
  // well-formed.
  script({{"SolicitaRegistroPorChave",
           text_reply("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><REGISTRO><RESULTADO>OK"
                      "</RESULTADO><NOME a=\"&eacute;&amp;\">&eacute;&Ccedil;&#233;&lt;&amp;"
                      "</NOME></REGISTRO>")}});
  {
    Doc out;
    ASSERT_EQ(OFFICELINK_solicita_por_chave(1, 2, &out.h, 3, 7, "K"), 0);
    char nome[64];
    ASSERT_EQ(XMLWRAP_extrai_UTF8_texto_de_tag(&out.h, -1, "NOME", nome, sizeof nome, 0), 0);
    // Named references become the base letter, while the numeric 233 keeps its accent as the
    // Latin-1 byte 0xE9.
    EXPECT_STREQ(nome, "eC\xE9<&");
    const std::string saved = out.text();
    ASSERT_TRUE(write_file(path("resave.xml"), saved));
    const auto lint =
        vorn::testing::run_command("xmllint --noout '" + path("resave.xml") + "' 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.out << saved;
    // The markup characters have to be escaped again on saving; written raw, they would break the
    // document just checked by xmllint.
    EXPECT_NE(saved.find("&lt;&amp;"), std::string::npos) << saved;
    EXPECT_NE(saved.find("eC\xE9"), std::string::npos) << saved;
    // The attribute goes through the same treatment as the element text: the accented reference
    // becomes "e" and the ampersand survives.
    EXPECT_EQ(trimmed(vorn::testing::command_output("xmllint --xpath 'string(//NOME/@a)' '" +
                                                    path("resave.xml") + "'")),
              "e&");
  }
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The file number is padded to at least two digits and never cut: 7 gives 07, 123 stays whole,
  // and -1 already fills both places.
  for (auto [file, name] : std::vector<std::pair<int, const char*>>{
           {7, "pesq07.XML"}, {123, "pesq123.XML"}, {-1, "pesq-1.XML"}}) {
    Doc out;
    ASSERT_EQ(OFFICELINK_solicita_por_chave(1, 2, &out.h, 3, file, "K"), 0);
    EXPECT_TRUE(file_exists(path(name))) << name;
  }
  // 4 gives 69 and still dumps; 3 gives 50 without one.
  script({{"SolicitaRegistroPorChave",
           text_reply(
               "<REGISTRO><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>4</CODIGO_ERRO></REGISTRO>")}});
  {
    Doc out;
    // Not every refusal is treated alike: code 4 gives 69 and its document is dumped like a
    // success, while code 3 below gives 50 and leaves no file.
    EXPECT_EQ(OFFICELINK_solicita_por_chave(1, 2, &out.h, 3, 8, "K"), 69);
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "REGISTRO"));
    EXPECT_TRUE(file_exists(path("pesq08.XML")));
  }
  script({{"SolicitaRegistroPorChave",
           text_reply(
               "<REGISTRO><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>3</CODIGO_ERRO></REGISTRO>")}});
  {
    Doc out;
    EXPECT_EQ(OFFICELINK_solicita_por_chave(1, 2, &out.h, 3, 9, "K"), 50);
    EXPECT_FALSE(file_exists(path("pesq09.XML")));
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  // The prefixed key: at most 50 characters; an empty prefix, no limit.
  const std::string k49(49, 'k'), k50(50, 'k'), k80(80, 'k');
  Doc out;
  // "P" and 49 characters make exactly 50, so the key is sent. The 50 returned is the scripted
  // refusal with code 3 and has nothing to do with the length.
  ASSERT_EQ(DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out.h, 3, 7, k49.c_str(), "P", 9),
            50);
  EXPECT_EQ(Entry(peer().journal().back()).text({"args", "AChave"}), "P" + k49);
  XMLWRAP_descarta(&out.h);
  const size_t sent = peer().journal().size();
  // One character more makes 51, and the call ends with 59 before anything is sent.
  EXPECT_EQ(DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out.h, 3, 7, k50.c_str(), "P", 9),
            59);
  EXPECT_EQ(peer().journal().size(), sent);
  // Too long: the handle is not touched either.
  {
    Doc held("<H/>");
    XMLWRAP* h = held.h;
    EXPECT_EQ(DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &h, 3, 7, k50.c_str(), "P", 9), 59);
    // Calls that fail later set the handle to null, but this refusal comes earlier and leaves the
    // caller's pointer as it was.
    EXPECT_EQ(h, held.h);
  }
  EXPECT_EQ(DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out.h, 3, 7, k80.c_str(), "", 9),
            50);
  EXPECT_EQ(Entry(peer().journal().back()).text({"args", "AChave"}), k80);
  XMLWRAP_descarta(&out.h);
  // A null prefix behaves like the empty one: 80 characters go through and only the scripted
  // refusal comes back.
  EXPECT_EQ(
      DEDEVUR_solicita_por_prefixo_chave(nullptr, 1, 2, &out.h, 3, 7, k80.c_str(), nullptr, 9), 50);
}

TEST_F(Manager, VouchersAndReturnables) {
  layers(3, 1);
  layers(3, 2);
  layers(3, 3);
  layers(4, 1);
  const std::string ok = "<VALE_TROCA><RESULTADO>OK</RESULTADO></VALE_TROCA>";
  script({{"ConsultaValeTroca", text_reply(ok)},
          {"EmpenhaValeTroca", text_reply(ok)},
          {"CancelaEmpenhoValeTroca", text_reply(ok)},
          {"Consulta2ValeTroca", text_reply(ok)},
          {"Empenha2ValeTroca", text_reply(ok)},
          {"Cancela2EmpenhoValeTroca", text_reply(ok)}});
  char msg[32];
  Doc out;
  // Reads the journal afresh at each use, so it always refers to the latest request that reached
  // the peer. After a call refused locally it would still show the one before.
  const auto last = [&](const char* name) {
    return Entry(peer().journal().back()).text({"args", name});
  };
  // Prefixes: AB + 123, none, and the 49-character limit.
  ASSERT_EQ(DEDEVUR_voucher_consulta_por_prefixo(nullptr, 5, 6, &out.h, "123", msg, 32, "AB"), 0);
  EXPECT_EQ(last("ACodValeTroca"), "AB123");
  EXPECT_EQ(last("ACodLoja"), "5");
  XMLWRAP_descarta(&out.h);
  // A null prefix and an empty one both send the code unchanged.
  for (const char* none : {static_cast<const char*>(nullptr), ""}) {
    ASSERT_EQ(DEDEVUR_voucher_consulta_por_prefixo(nullptr, 5, 6, &out.h, "123", msg, 32, none), 0);
    EXPECT_EQ(last("ACodValeTroca"), "123");
    XMLWRAP_descarta(&out.h);
  }
  // The limit applies to prefix and code together: 20 + 29 = 49 is accepted and 20 + 30 = 50 is
  // refused. A code of 50 without any prefix is refused too, unlike the keyed records, where no
  // prefix means no limit.
  const std::string p20(20, 'p'), c29(29, 'c'), c30(30, 'c'), c50(50, 'c');
  ASSERT_EQ(DEDEVUR_voucher_empenha_por_prefixo(nullptr, 1, 2, 12, 4, &out.h, c29.c_str(), msg, 32,
                                                p20.c_str()),
            0);
  EXPECT_EQ(last("ACodValeTroca"), p20 + c29);
  // The third argument, 12, fills both store fields. The lookup above has no such argument and
  // takes ACodLoja from its first one.
  EXPECT_EQ(last("ACodLoja"), "12");
  EXPECT_EQ(last("ACodLojaReceptora"), "12");
  XMLWRAP_descarta(&out.h);
  const size_t sent = peer().journal().size();
  {
    Doc held("<H/>");
    XMLWRAP* h = held.h;
    // Nine bytes include the terminator. The word must still be there afterwards, since a code
    // that is too long is refused before the buffer or the handle is touched.
    std::memcpy(msg, "sentinel", 9);
    EXPECT_EQ(DEDEVUR_voucher_cancela_empenho_por_prefixo(nullptr, 1, 2, 3, &h, c30.c_str(), msg,
                                                          32, p20.c_str()),
              59);
    EXPECT_EQ(
        DEDEVUR_voucher_consulta_por_prefixo(nullptr, 1, 2, &h, c50.c_str(), msg, 32, nullptr), 59);
    EXPECT_EQ(h, held.h);
    EXPECT_STREQ(msg, "sentinel");
  }
  EXPECT_EQ(peer().journal().size(), sent);
  // A refusal: the document in the handle, MSG in the buffer.
  script({{"CancelaEmpenhoValeTroca",
           text_reply("<VALE_TROCA><RESULTADO>NOK</RESULTADO><MSG>ja usado</MSG></VALE_TROCA>")}});
  // A refusal fills both outputs, so the caller still has a document to free after a result of 51.
  EXPECT_EQ(OFFICELINK_voucher_cancela_empenho(1, 2, 3, &out.h, "V", msg, 32), 51);
  EXPECT_STREQ(msg, "ja usado");
  EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "VALE_TROCA"));
  XMLWRAP_descarta(&out.h);
  // Second forms: the document goes out; dumps by operation; 53 leaves MSG.
  Doc in("<VALE><codigo>9</codigo></VALE>");
  const std::string doc = trimmed(in.text());
  script({{"Consulta2ValeTroca", text_reply(ok)},
          {"Empenha2ValeTroca", text_reply(ok)},
          {"Cancela2EmpenhoValeTroca", text_reply(ok)}});
  *OFFICELINK_aponta_log_opcoes() = 8;
  // The order matters: the index gives the dump name checked in the loop, voucher0.XML for the
  // lookup, voucher1.XML for the commitment and voucher2.XML for its cancellation.
  const std::function<int()> second[] = {
      [&] { return DEDEVUR_voucher2_consulta(nullptr, 1, 2, &in.h, &out.h, msg, 32); },
      [&] { return DEDEVUR_voucher2_empenha(nullptr, 1, 2, &in.h, &out.h, msg, 32); },
      [&] { return DEDEVUR_voucher2_cancela_empenho(nullptr, 1, 2, &in.h, &out.h, msg, 32); }};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(second[i](), 0);
    XMLWRAP_descarta(&out.h);
    // These forms send the caller's whole document as one argument instead of a code.
    EXPECT_EQ(last("Axml_envio"), doc);
    EXPECT_TRUE(file_exists(path("voucher" + std::to_string(i) + ".XML"))) << i;
  }
  *OFFICELINK_aponta_log_opcoes() = 0;
  script({{"Consulta2ValeTroca", text_reply("not xml")}});
  std::memcpy(msg, "sentinel", 9);
  EXPECT_EQ(DEDEVUR_voucher2_consulta(nullptr, 1, 2, &in.h, &out.h, msg, 32), 53);
  // A reply that is not XML sets the handle to null but leaves the message as it was, so after 53
  // a caller cannot take the buffer for text from the server.
  EXPECT_STREQ(msg, "sentinel");
  EXPECT_EQ(out.h, nullptr);
  Doc empty;
  const size_t before = peer().journal().size();
  // As with the inventory, an input handle without a document gives 56 and nothing goes out.
  EXPECT_EQ(DEDEVUR_voucher2_empenha(nullptr, 1, 2, &empty.h, &out.h, msg, 32), 56);
  EXPECT_EQ(peer().journal().size(), before);
  // Returnables: 3 gives 50, 9 stays 51, each with the document.
  for (auto [code, result] : std::vector<std::pair<const char*, int>>{{"3", 50}, {"9", 51}}) {
    script({{"ConsultaVasilhame",
             text_reply(std::string("<VASILHAME><RESULTADO>NOK</RESULTADO><CODIGO_ERRO>") + code +
                        "</CODIGO_ERRO></VASILHAME>")}});
    EXPECT_EQ(OFFICELINK_vasilhame_consulta(1, 2, &out.h, 3, "G1"), result);
    EXPECT_TRUE(XMLWRAP_root_igual(&out.h, "VASILHAME"));
    XMLWRAP_descarta(&out.h);
  }
  // The journal's last entry is from the second pass of the loop; both passes sent the same code.
  EXPECT_EQ(last("ACodVasilhame"), "G1");
  script({{"ConsultaVasilhame", text_reply("<VASILHAME><RESULTADO>OK</RESULTADO></VASILHAME>")}});
  *OFFICELINK_aponta_log_opcoes() = 8;
  EXPECT_EQ(OFFICELINK_vasilhame_consulta(1, 2, &out.h, 3, "G1"), 0);
  *OFFICELINK_aponta_log_opcoes() = 0;
  // The name has no number in it, unlike the movement and gift-card dumps.
  EXPECT_TRUE(file_exists(path("vasi.XML")));
}

TEST_F(Manager, Award) {
  layers(5, 1);
  script({{"Premiacao",
           text_reply("<PREMIACAO><RESULTADO>OK</RESULTADO><PREMIO>S</PREMIO></PREMIACAO>")}});
  char msg[32];
  // The amount in no locale: pt_BR's comma changes nothing.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the string returned by setlocale may be overwritten by the calls in
  // the loop.
  const std::string saved = previous ? previous : "C";
  for (const char* locale : {"C", "pt_BR.UTF-8"}) {
    // pt_BR.UTF-8 has to be installed on the machine; without it the case stops here instead of
    // passing on the C locale alone.
    ASSERT_NE(std::setlocale(LC_NUMERIC, locale), nullptr) << locale;
    SCOPED_TRACE(locale);
    // The amount is read as a plain decimal prefix and sent with six decimals. "1,5" stops at the
    // comma and gives 1 under both locales. "inf", "nan" and "0x10", which strtod would accept,
    // count as 0, and so does 1e-400, too small for a double.
    const std::pair<const char*, const char*> rows[] = {
        {"10.5", "10.500000"}, {" -3", "-3.000000"},  {"1e3", "1000.000000"}, {"abc", "0.000000"},
        {"1,5", "1.000000"},   {"inf", "0.000000"},   {"nan", "0.000000"},    {"0x10", "0.000000"},
        {".25", "0.250000"},   {"1e-400", "0.000000"}};
    for (const auto& [text, sent] : rows) {
      // 7 is neither of the two values the call stores, so a flag left untouched would be noticed.
      int32_t flag = 7;
      ASSERT_EQ(OFFICELINK_premiacao(1, 2, 3, 4, 5, 6, text, "C7", &flag, msg, 32), 0) << text;
      EXPECT_EQ(flag, 1);
      // Bodies are numbered from 1 in order of arrival, so the journal's size is the number of the
      // latest one.
      const int n = static_cast<int>(peer().journal().size());
      EXPECT_EQ(xpath(n, "string(//*[local-name()=\"AValor\"])"), sent) << text;
    }
    const size_t sent = peer().journal().size();
    int32_t flag = 7;
    // Too large for a double, and unlike the too small value this is an error: 59, with nothing
    // sent. The flag is cleared all the same.
    EXPECT_EQ(OFFICELINK_premiacao(1, 2, 3, 4, 5, 6, "1e400", "C7", &flag, msg, 32), 59);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(peer().journal().size(), sent);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  // Fields each from their own argument.
  Entry e(peer().journal().back());
  // The entry comes from the last accepted amount of the loop, as the 1e400 call was not sent. The
  // sixth argument, 6, is the sale type that leads the list.
  const std::pair<const char*, const char*> fields[] = {
      {"ATipoVenda", "6"},     {"ANumPDV", "4"},       {"ANumCupom", "5"},   {"ACodLoja", "3"},
      {"AClienteVenda", "C7"}, {"ACodLojaTrans", "1"}, {"ACodPDVTrans", "2"}};
  for (const auto& [name, value] : fields) EXPECT_EQ(e.text({"args", name}), value) << name;
  // Only "S" sets the flag; a NULL flag is allowed.
  for (const char* premio : {"<PREMIO>s</PREMIO>", "<PREMIO>SIM</PREMIO>", ""}) {
    // A lower-case letter, a longer word and a missing element all leave the flag at 0, while the
    // call itself still succeeds.
    script({{"Premiacao", text_reply(std::string("<PREMIACAO><RESULTADO>OK</RESULTADO>") + premio +
                                     "</PREMIACAO>")}});
    int32_t flag = 7;
    EXPECT_EQ(OFFICELINK_premiacao(1, 2, 3, 4, 5, 6, "1", "C", &flag, msg, 32), 0);
    EXPECT_EQ(flag, 0) << premio;
  }
  EXPECT_EQ(OFFICELINK_premiacao(1, 2, 3, 4, 5, 6, "1", "C", nullptr, msg, 32), 0);
  script({{"Premiacao",
           text_reply("<PREMIACAO><RESULTADO>NOK</RESULTADO><MSG>sem premio</MSG></PREMIACAO>")}});
  int32_t flag = 7;
  // The form with a session argument gives the same outcome: the refusal is 51, the message is
  // delivered and the flag is cleared from 7 to 0.
  EXPECT_EQ(DEDEVUR_premiacao(nullptr, 1, 2, 3, 4, 5, 6, "1", "C", &flag, msg, 32), 51);
  EXPECT_STREQ(msg, "sem premio");
  EXPECT_EQ(flag, 0);
}

}  // namespace
