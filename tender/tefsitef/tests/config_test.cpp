// Settings, records, the configuration calls and the buffer operations.
#include <cstring>
#include <string>

#include "tefsitef_fixture.hpp"
#include "vorn/plat/testing.hpp"

namespace tefsitef_test {
namespace {

using Configuration = Tef;

// Checks the library's settings and its record and buffer calls through the function table from
// tef(). The configuration tests store parameters and a mode first, then call configura or
// configura_ex and compare the one line this leaves in the journal of sim(). Stored settings carry
// over from call to call, so a test that loops over cases has to put them back itself. The buffer
// tests work on local records and look at pointer, capacity and length after each step.
TEST_F(Configuration, InitialCells) {
  EXPECT_EQ(tef().pega_modo(), 2);
  EXPECT_EQ(tef().mod_default(), 2);
  EXPECT_EQ(tef().pin_pega_porta(), 1);
  EXPECT_EQ(tef().pin_pega_veloc(), 8);
  EXPECT_EQ(tef().pega_falha(), 0);
  EXPECT_EQ(tef().log_pega_opcoes(), 0);
  EXPECT_EQ(tef().pin_muda_porta(3), 3);
  EXPECT_EQ(tef().pin_pega_porta(), 3);
  EXPECT_EQ(tef().pin_muda_veloc(5), 5);
  EXPECT_EQ(tef().pin_pega_veloc(), 5);
  EXPECT_STREQ(tef().versao_da_biblioteca(), "TEFSITEF 1.10.3");
  ASSERT_NE(tef().texto_id_versao, nullptr);
  EXPECT_STREQ(tef().texto_id_versao, "TEFSITEF 1.10.3");
  EXPECT_EQ(tef().tratou_argumento("-x"), 0);
  // conecta answers 0 under the initial mode 2 and 1 after muda_modo(1). Neither call reaches the
  // client, as the empty journal shows.
  EXPECT_EQ(tef().conecta(0), 0);
  tef().muda_modo(1);
  EXPECT_EQ(tef().conecta(0), 1);
  EXPECT_TRUE(sim().journal().empty());
}

struct ConfigCase {
  const char* name;
  int32_t mode;
  // Character codes of the two version digits; a negative value leaves the stored digit alone.
  // With '0','0' stored, '7' and -5 give "70".
  int32_t v1, v2;
  const char* cfg;  // TEFSITEF0.CFG, null for none
  // True calls configura_ex with the caller text; false calls configura, which has no such
  // argument.
  bool ex;
  const char* caller;
  const char* expected;  // the journal line
};

TEST_F(Configuration, TextsSent) {
  // Mode 0 uses the plain call and drops both the file's texts and the caller's. Modes 1 and 3
  // send the version in brackets, then the CONFIG texts in order of key number, then the caller's
  // text. So a file listing config03=c before Config01=a still gives ";a;c". An empty caller text
  // adds a bare ";", while a null one adds nothing.
  const ConfigCase cases[] = {
      {"mode 3", 3, '1', '2', "CONFIG00=A\nCONFIG05=B\n", true, "X",
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VersaoAutomacaoCielo=VELMORA 12];A;B;X"))"},
      {"mode 1 defaults", 1, -1, -1, nullptr, false, nullptr,
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VELMORA 00]"))"},
      {"mode 0", 0, -1, -1, "CONFIG00=A\n", true, "X",
       R"(ConfiguraIntSiTefInterativo("10.0.0.1", "00000001", "SE000001", 0))"},
      {"empty caller text", 1, -1, -1, nullptr, true, "",
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VELMORA 00];"))"},
      {"null caller text", 1, -1, -1, nullptr, true, nullptr,
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VELMORA 00]"))"},
      {"CONFIG19 counts, CONFIG20 not", 1, -1, -1, "CONFIG20=T\nCONFIG19=N\n", false, nullptr,
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VELMORA 00];N"))"},
      {"keys in any case", 1, -1, -1, "config03=c\nConfig01=a\n", false, nullptr,
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VELMORA 00];a;c"))"},
      {"negative version keeps", 1, '7', -5, nullptr, false, nullptr,
       R"(ConfiguraIntSiTefInterativoEx("10.0.0.1", "00000001", "SE000001", 0, "[VELMORA 70]"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim().reset();
    // A file written by an earlier case would otherwise feed its CONFIG texts into a case whose
    // cfg is null.
    std::remove(path("TEFSITEF0.CFG").c_str());
    if (c.cfg) {
      ASSERT_TRUE(vt::write_file(path("TEFSITEF0.CFG"), c.cfg));
    }
    tef().salva_parametros("10.0.0.1", "10.0.0.2", 4096, "00000001", "SE000001", 7);
    // Puts both digits back to '0' first, since the -1 of many cases keeps what is stored: without
    // this, the second case would still show the 12 of the first.
    tef().salva_modo_config(0, '0', '0');
    tef().salva_modo_config(c.mode, c.v1, c.v2);
    const int32_t r = c.ex ? tef().configura_ex(&info_, c.caller) : tef().configura(&info_);
    EXPECT_EQ(r, 0);
    const auto j = sim().journal();
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j[0], c.expected);
  }
}

TEST_F(Configuration, SettingsCutAndTraced) {
  tef().log_muda_opcoes(1);
  // Both addresses are longer than the 180 characters kept, and the two codes are longer than
  // their 8, so "123456789" arrives as "12345678". The cut shows in the log as well as in the
  // client call.
  const std::string a(200, 'a'), b(190, 'b');
  tef().salva_parametros(a.c_str(), b.c_str(), 80, "123456789", "ABCDEFGHIJ", 0);
  tef().salva_modo_config(1, -1, -1);
  EXPECT_EQ(tef().configura(&info_), 0);
  const auto j = sim().journal();
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0], "ConfiguraIntSiTefInterativoEx(\"" + a.substr(0, 180) +
                      "\", \"12345678\", \"ABCDEFGH\", 0, \"[VELMORA 00]\")");
  EXPECT_TRUE(logged("salva_parametros(\"" + a.substr(0, 180) + "\",\"" + b.substr(0, 180) +
                     ":80\",\"12345678\",\"ABCDEFGH\")..."));
  EXPECT_TRUE(
      logged("ConfiguraIntSiTefInterativoEx(" + a.substr(0, 180) + ",12345678,ABCDEFGH,)..."));
  EXPECT_TRUE(logged("Param.Adicionais=[VELMORA 00]"));
  EXPECT_TRUE(logged("ConfiguraIntSiTefInterativoEx()=0."));
}

TEST_F(Configuration, ResultsAndRefusals) {
  tef().salva_modo_config(1, -1, -1);
  sim().script("ConfiguraIntSiTefInterativoEx", "-5");
  EXPECT_EQ(tef().configura(&info_), -5);
  // Empties the journal of the -5 call, so that the check below speaks for the failed allocation
  // alone.
  sim().reset();
  {
    vorn::plat::testing::FailAllocation fail(1);
    // The allocation fails before the client is called, so the result is the library's own 2 and
    // not a client code.
    EXPECT_EQ(tef().configura(&info_), 2);
  }
  EXPECT_TRUE(sim().journal().empty());
}

// Mode 1: every export that calls the client library answers 1 and calls
// nothing.
TEST_F(Configuration, OtherModeCallsNothing) {
  // This is the mode that keeps the client from being called. The mode given to salva_modo_config
  // is a separate setting, and with its value 1 configura does call the client in the tests above.
  tef().muda_modo(1);
  tef().salva_modo_config(1, -1, -1);
  EXPECT_EQ(tef().configura(&info_), 1);
  EXPECT_EQ(tef().configura_ex(&info_, "X"), 1);
  EXPECT_EQ(tef().inicia_funcao(&info_, 3, "", &infs_, "", ""), 1);
  EXPECT_EQ(tef().inicia_auto_atend(&info_, 3, "", &infs_, "", 0, ""), 1);
  EXPECT_EQ(tef().corresp_bancario(&info_, &infs_, "", ""), 1);
  EXPECT_EQ(tef().continua_funcao(&info_, 0), 1);
  tef().finaliza_funcao(&info_, 1, &infs_, "x");
  tef().finaliza_transacao(&info_, 1, &infs_);
  // Unlike the calls above, which answer 1, finaliza_ex gives 0 even though nothing was sent.
  EXPECT_EQ(tef().finaliza_ex(&info_, 1, &infs_, "x"), 0);
  EXPECT_TRUE(sim().journal().empty());
}

TEST_F(Configuration, InformationRecord) {
  // The three fields keep 15, 8 and 6 characters, and each stays terminated after the cut.
  tef().prepara_informacoes(&infs_, "12345678901234567890", "ABCDEFGHIJ", "abcdefghij");
  EXPECT_STREQ(infs_.texto1, "123456789012345");
  EXPECT_STREQ(infs_.texto2, "ABCDEFGH");
  EXPECT_STREQ(infs_.texto3, "abcdef");
  // A null text empties its field and does not leave the previous value there.
  tef().prepara_informacoes(&infs_, nullptr, "x", nullptr);
  EXPECT_STREQ(infs_.texto1, "");
  EXPECT_STREQ(infs_.texto2, "x");
  tef().prepara_informacoes(nullptr, "a", "b", "c");
}

TEST_F(Configuration, Buffers) {
  TEFSITEF_MEM m;
  // Filling the record with 0x55 makes sure that mem_cria sets the fields itself and does not
  // depend on zeroed memory.
  std::memset(&m, 0x55, sizeof m);
  tef().mem_cria(&m);
  EXPECT_EQ(m.texto, nullptr);
  EXPECT_EQ(m.capacidade, 0);
  EXPECT_EQ(m.tamanho, 0);

  struct Row {
    const char* name;
    int op;  // 0 aloca, 1 guarda, 2 vazio, 3 mais_um
    int32_t size;
    const char* text;
    int32_t result, capacity, length;
    const char* content;
  };
  // Each row starts from the buffer the row before left, so their order matters. The length counts
  // the NUL: "abc" gives 4, and 25 characters need 26 bytes, which raises the capacity from 20 to
  // exactly 26. Growing through mem_aloca drops the text and sets the length to 0, while a size
  // that already fits changes nothing.
  const Row rows[] = {
      {"grow", 0, 10, nullptr, 0, 10, 0, ""},
      {"store", 1, 0, "abc", 0, 10, 4, "abc"},
      {"smaller keeps the text", 0, 4, nullptr, 0, 10, 4, "abc"},
      {"zero keeps", 0, 0, nullptr, 0, 10, 4, "abc"},
      {"negative refused", 0, -1, nullptr, 15, 10, 4, "abc"},
      {"grow anew", 0, 20, nullptr, 0, 20, 0, ""},
      {"empty", 2, 0, nullptr, 0, 20, 1, ""},
      {"store long", 1, 0, "0123456789012345678901234", 0, 26, 26, "0123456789012345678901234"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    int32_t got = 0;
    switch (r.op) {
      case 0:
        got = tef().mem_aloca(&m, r.size);
        break;
      case 1:
        got = tef().mem_guarda_texto(&m, r.text);
        break;
      default:
        got = tef().mem_deixa_vazio(&m);
        break;
    }
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(m.capacidade, r.capacity);
    EXPECT_EQ(m.tamanho, r.length);
    ASSERT_NE(m.texto, nullptr);
    // A length of 0 means no text is held, so the content is compared only above that.
    if (r.length > 0) {
      EXPECT_STREQ(m.texto, r.content);
    }
  }
  // Appending at the length, 15 when full.
  ASSERT_EQ(tef().mem_aloca(&m, 30), 0);
  ASSERT_EQ(tef().mem_guarda_texto(&m, "ab"), 0);
  m.tamanho = 2;  // the NUL position: the next byte replaces it
  EXPECT_EQ(tef().mem_mais_um(&m, 'c'), 0);
  EXPECT_EQ(m.tamanho, 3);
  // The length is given explicitly because tamanho now counts just the three characters, with no
  // NUL among them.
  EXPECT_EQ(std::string(m.texto, 3), "abc");
  m.tamanho = m.capacidade;
  EXPECT_EQ(tef().mem_mais_um(&m, 'x'), 15);
  EXPECT_EQ(m.tamanho, m.capacidade);
  m.tamanho = -1;
  EXPECT_EQ(tef().mem_mais_um(&m, 'x'), 15);
  EXPECT_EQ(tef().mem_mais_um(nullptr, 'x'), 15);

  // The allocation seam: 15 and the record unchanged.
  const TEFSITEF_MEM before = m;
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(tef().mem_aloca(&m, 100), 15);
  }
  EXPECT_EQ(m.texto, before.texto);
  EXPECT_EQ(m.capacidade, before.capacidade);
  EXPECT_EQ(m.tamanho, before.tamanho);
  {
    vorn::plat::testing::FailAllocation fail(1);
    // 100 characters need 101 bytes and the capacity is 30, so the store has to allocate and meets
    // the failure.
    EXPECT_EQ(tef().mem_guarda_texto(&m, std::string(100, 'z').c_str()), 15);
  }
  EXPECT_EQ(m.texto, before.texto);
  EXPECT_EQ(tef().mem_aloca(nullptr, 1), 15);
  EXPECT_EQ(tef().mem_guarda_texto(nullptr, "x"), 15);
  EXPECT_EQ(tef().mem_deixa_vazio(nullptr), 15);

  tef().mem_destroi(&m);
  EXPECT_EQ(m.texto, nullptr);
  EXPECT_EQ(m.capacidade, 0);
  EXPECT_EQ(m.tamanho, 0);
  tef().mem_destroi(nullptr);
  tef().info_destroi(nullptr);

  TEFSITEF_INFO info;
  // The nested buffers start with garbage pointers, which info_cria must clear before info_destroi
  // is given the record.
  std::memset(&info, 0x7f, sizeof info);
  tef().info_cria(&info);
  EXPECT_EQ(info.comando, 0);
  EXPECT_EQ(info.dados.texto, nullptr);
  EXPECT_EQ(info.titulo.capacidade, 0);
  tef().info_destroi(&info);
}

}  // namespace
}  // namespace tefsitef_test
