// Contexts without the network: settings, their derivation and
// normalisation, the stores, the URL and the certificate container.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv0_support.hpp"
#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::testing::write_file;

// Gives a test one fresh context in a temporary working folder, and the cases drive that context
// through its public C functions without opening a connection. The usual path is to write a small
// settings file with write_file, load it into the context and read the derived values back through
// the getters. Loads pile up on one context, so later expectations in a case depend on what
// earlier lines loaded. Contexts a case creates itself are destroyed there, because TearDown frees
// just the shared one.
class HttpSettings : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    // The base SetUp runs first because path() and dir() need the temporary folder. TearDown goes
    // the other way round and destroys the context before the folder.
    ASSERT_EQ(HTTPCLIENT_cria(&c_, 0), 0);
  }
  void TearDown() override {
    HTTPCLIENT_destroi(c_);
    TempWorkDir::TearDown();
  }
  // Folds both outcomes into one string so a case can compare with a single EXPECT_EQ: the URL on
  // success, or the return code in angle brackets on failure. A code of 4 comes back as "<4>",
  // which cannot be mistaken for a URL.
  std::string efet_url() {
    DYNSTR* d = nullptr;
    DYNSTR_cria(&d);
    const int rc = HTTPCLIENT_pega_efet_url(c_, d);
    // The text is copied into a std::string before the DYNSTR that holds it is destroyed on the
    // next line.
    std::string s = rc == 0 ? DYNSTR_vs_str(d) : "<" + std::to_string(rc) + ">";
    DYNSTR_destroi(d);
    return s;
  }
  HTTPCLIENT* c_ = nullptr;
};

// Pins the rule that ties the two times together: the total is at least 3, the connect time at
// least 2 and below the total, and a connect time of 0 or a missing one becomes the total minus 1.
TEST_F(HttpSettings, TimeOutsAreNormalised) {
  struct Case {
    const char* file;
    int timeout, connect;
  };
  // With 2 and 5 the total rises to 3 and the connect time is then cut to 2. With 10 and 0 the
  // connect time becomes 9, and with 100 and 1 it is raised to 2. Text is read up to the first
  // non-digit, so "12s" gives 12 and "abc" gives 0, which rises to 3.
  const Case cases[] = {
      {"timeout=2\nconexao_timeout=5\n", 3, 2},     {"timeout=30\n", 30, 29},
      {"timeout=0\nconexao_timeout=0\n", 3, 2},     {"timeout=10\nconexao_timeout=0\n", 10, 9},
      {"timeout=100\nconexao_timeout=1\n", 100, 2}, {"timeout=abc\n", 3, 2},
      {"timeout=12s\nconexao_timeout=4\n", 12, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new context per row keeps one row's connect time from carrying over into a row that sets
    // just timeout.
    HTTPCLIENT* x = nullptr;
    ASSERT_EQ(HTTPCLIENT_cria(&x, 1), 0);
    ASSERT_TRUE(write_file(path("t.cfg"), c.file));
    EXPECT_EQ(HTTPCLIENT_carrega_uma_config(x, path("t.cfg").c_str()), 0);
    // The two getter names for each time must agree, so both are read for the total and for the
    // connect time.
    EXPECT_EQ(HTTPCLIENT_timeout_em_segundos(x), c.timeout);
    EXPECT_EQ(HTTPCLIENT_pega_timeout(x), c.timeout);
    EXPECT_EQ(HTTPCLIENT_cnx_timeout_em_segundos(x), c.connect);
    EXPECT_EQ(HTTPCLIENT_pega_cnx_timeout(x), c.connect);
    HTTPCLIENT_destroi(x);
  }
  // The setters normalise the pair too.
  EXPECT_EQ(HTTPCLIENT_muda_timeout(c_, 1), 0);
  // 1 is raised to the minimum of 3. The connect time of 7 set next is then measured against that
  // 3 and ends as 2, so the order of the two setters matters here.
  EXPECT_EQ(HTTPCLIENT_timeout_em_segundos(c_), 3);
  EXPECT_EQ(HTTPCLIENT_muda_cnx_timeout(c_, 7), 0);
  EXPECT_EQ(HTTPCLIENT_cnx_timeout_em_segundos(c_), 2);
}

// A numeric setting can be given by a plain key, an _or key that adds bits and an _and key that
// removes bits. The _and value names the bits to clear, not the bits to keep.
TEST_F(HttpSettings, PlainOrAndKeysAndCommands) {
  ASSERT_TRUE(write_file(path("f.cfg"),
                         "opcoes=0x10\nopcoes_or=6\nopcoes_and=2\nflags=1\nflags_or=32\n"
                         "depurando=3\ndepurando_and=1\nssl=1\n"));
  ASSERT_EQ(HTTPCLIENT_carrega_uma_config(c_, path("f.cfg").c_str()), 0);
  EXPECT_EQ(HTTPCLIENT_opcoes_de_log(c_), 4);  // "0x10" reads 0, then | 6, then & ~2
  EXPECT_EQ(HTTPCLIENT_pega_opcoes_de_log(c_), 4);
  // The plain value 1 with 32 added gives 33, which is 0x21.
  EXPECT_EQ(HTTPCLIENT_flags_gerais(c_), 0x21);
  // 3 is binary 11, and clearing the bit named by depurando_and=1 leaves 2.
  EXPECT_EQ(HTTPCLIENT_flags_depuracao(c_), 2);
  EXPECT_EQ(HTTPCLIENT_pega_modo_seguro(c_), 1);
  EXPECT_EQ(HTTPCLIENT_pega_comando_http(c_), 1);  // flags bit 5
  // Bit 7 is applied after bit 5 and wins.
  ASSERT_TRUE(write_file(path("g.cfg"), "flags_or=128\n"));
  ASSERT_EQ(HTTPCLIENT_carrega_uma_config(c_, path("g.cfg").c_str()), 0);
  EXPECT_EQ(HTTPCLIENT_pega_comando_http(c_), 2);
  EXPECT_EQ(HTTPCLIENT_descartando_sessao_SaaS(c_), 0);
  // The setter answers with the value now in force, not with a status, so 0x7f here means success.
  EXPECT_EQ(HTTPCLIENT_muda_opcoes_de_log(c_, 0x7f), 0x7f);
}

// Walks one context through the sources of the effective URL, from weakest to strongest: address
// plus path, forced path, default URL, explicit URL, and last a SaaS session. The steps build on
// each other, so moving or removing a load changes what the later expectations see.
TEST_F(HttpSettings, PathAddressAndUrls) {
  EXPECT_STREQ(HTTPCLIENT_pega_path(c_), "");
  EXPECT_EQ(efet_url(), "<4>");  // nothing to build a URL from
  ASSERT_TRUE(write_file(path("p.cfg"), "endereco=10.1.2.3:8080\npath=//svc/a\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("p.cfg").c_str());
  EXPECT_STREQ(HTTPCLIENT_le_endereco(c_), "10.1.2.3:8080");
  // Leading slashes are dropped when the path is read, and the URL builder puts a single one back:
  // "//svc/a" is kept as "svc/a" and appears as "/svc/a" after the address.
  EXPECT_STREQ(HTTPCLIENT_pega_path(c_), "svc/a");
  EXPECT_EQ(HTTPCLIENT_usando_path_forcado(c_), 0);
  EXPECT_EQ(efet_url(), "http://10.1.2.3:8080/svc/a");
  EXPECT_STREQ(HTTPCLIENT_prefixo_protocolo(c_), "http:");
  ASSERT_TRUE(write_file(path("q.cfg"), "path_forcado=/forced\nPATH=other\nSSL=1\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("q.cfg").c_str());
  // The forced path wins although the same file also sets an ordinary path. That ordinary value is
  // still stored, as the token lookup below shows.
  EXPECT_STREQ(HTTPCLIENT_pega_path(c_), "forced");
  EXPECT_EQ(HTTPCLIENT_usando_path_forcado(c_), 1);
  // The address comes from p.cfg, loaded earlier. The second load adds to the settings and does
  // not replace those it leaves out.
  EXPECT_EQ(efet_url(), "https://10.1.2.3:8080/forced");
  EXPECT_STREQ(HTTPCLIENT_prefixo_protocolo(c_), "https:");
  EXPECT_STREQ(HTTPCLIENT_cfg_le_token(c_, "Path"), "other");  // keys without case
  // A missing key answers null, while an unset path above answers an empty string, so callers must
  // treat the two differently.
  EXPECT_EQ(HTTPCLIENT_cfg_le_token(c_, "missing"), nullptr);
  // An explicit URL wins; its scheme sets the secure mode, letters in any case.
  EXPECT_STREQ(HTTPCLIENT_guarda_default_url(c_, "http://d/x"), "http://d/x");
  // The default URL has an http scheme and turns the secure mode off again, although the last file
  // loaded had set SSL=1.
  EXPECT_EQ(efet_url(), "http://d/x");
  EXPECT_STREQ(HTTPCLIENT_prefixo_protocolo(c_), "http:");
  EXPECT_STREQ(HTTPCLIENT_guarda_url(c_, "HTTPS://e/y"), "HTTPS://e/y");
  // The explicit URL now hides the default one, which stays stored and can still be read. The text
  // is handed back as given, with its capital letters.
  EXPECT_EQ(efet_url(), "HTTPS://e/y");
  EXPECT_STREQ(HTTPCLIENT_prefixo_protocolo(c_), "https:");
  EXPECT_STREQ(HTTPCLIENT_pega_url(c_), "HTTPS://e/y");
  EXPECT_STREQ(HTTPCLIENT_pega_default_url(c_), "http://d/x");
  // A SaaS session sends the request to the redirect server.
  HTTPCLIENT_SaaS_guarda_sessao(c_, "S123");
  EXPECT_EQ(HTTPCLIENT_SaaS_sessao_ativa(c_), 1);
  // The session outranks even the explicit URL. The redirect server has its own address, path and
  // ssl settings, so the secure mode that the https URL left on does not reach this address, which
  // starts with http.
  EXPECT_EQ(efet_url(), "http://saas.invalid/manager_saas/saas_redirect.php5");
  ASSERT_TRUE(write_file(path("s.cfg"), "saas_endereco=r.example:81\nsaas_path=go\nsaas_ssl=1\n"));
  HTTPCLIENT_carrega_uma_config(c_, path("s.cfg").c_str());
  EXPECT_EQ(efet_url(), "https://r.example:81/go");
  // An empty session string ends the session; there is no separate call for that here.
  HTTPCLIENT_SaaS_guarda_sessao(c_, "");
  EXPECT_EQ(HTTPCLIENT_SaaS_sessao_ativa(c_), 0);
}

// Checks how a family of settings files is layered, and that files of the family that do not exist
// are passed over without an error.
TEST_F(HttpSettings, TheLayeredFamily) {
  // prefix0000, prefixA00, prefixAC, prefixAB: later files override.
  ASSERT_TRUE(write_file(path("HC0000.CFG"), "timeout=10\npath=p0\nssl=1\n"));
  ASSERT_TRUE(write_file(path("HC0300.CFG"), "timeout=20\n"));
  ASSERT_TRUE(write_file(path("HC0305.CFG"), "path=p35\n"));
  ASSERT_TRUE(write_file(path("HC0304.CFG"), "timeout=40\n"));
  // The numbers 3, 4 and 5 are A, B and C of the naming scheme. The timeout goes from 10 to 20 to
  // 40 and the path from p0 to p35, while ssl=1 survives from the base file because no later file
  // mentions it.
  ASSERT_EQ(HTTPCLIENT_carrega_configs(c_, path("HC").c_str(), ".CFG", 3, 4, 5), 0);
  EXPECT_EQ(HTTPCLIENT_timeout_em_segundos(c_), 40);
  EXPECT_STREQ(HTTPCLIENT_pega_path(c_), "p35");
  EXPECT_EQ(HTTPCLIENT_pega_modo_seguro(c_), 1);
  EXPECT_EQ(HTTPCLIENT_le_endereco(c_), nullptr);
  // Load flags: bit 0 skips prefix0000, bit 1 supplies the address.
  HTTPCLIENT* x = nullptr;
  ASSERT_EQ(HTTPCLIENT_cria(&x, 1), 0);
  // The last argument, 3, has both load flags set. Without HC0000.CFG there is no ssl=1,
  // HC0300.CFG still supplies 20, and no file gives an address, so the built-in one appears.
  // HC0309.CFG does not exist, and the result is still 0.
  ASSERT_EQ(HTTPCLIENT_C_carrega_configs(x, path("HC").c_str(), ".CFG", 3, 9, 9, nullptr, 3), 0);
  EXPECT_EQ(HTTPCLIENT_pega_modo_seguro(x), 0);
  EXPECT_EQ(HTTPCLIENT_timeout_em_segundos(x), 20);
  EXPECT_STREQ(HTTPCLIENT_le_endereco(x), "127.0.0.1:9090");
  HTTPCLIENT_destroi(x);
  // With an infix.
  ASSERT_TRUE(write_file(path("HC0300_L.CFG"), "timeout=77\n"));
  // The infix goes between the numbers and the extension, so A=3 with "_L" finds HC0300_L.CFG. Its
  // 77 replaces the 40 left by the first load on this context.
  ASSERT_EQ(HTTPCLIENT_B_carrega_configs(c_, path("HC").c_str(), ".CFG", 3, 9, 9, "_L"), 0);
  EXPECT_EQ(HTTPCLIENT_timeout_em_segundos(c_), 77);
}

// Covers which commands have a parameter store. Commands 0 and 1 accept parameters; for other
// numbers the answer is the command minus 1, so a non-zero result alone does not prove that
// something was stored.
TEST_F(HttpSettings, ParameterStoresAndSeparators) {
  EXPECT_NE(HTTPCLIENT_param_string(c_, "b", "2"), 0);
  EXPECT_NE(HTTPCLIENT_param_cmd_inteiro(c_, 0, "a", -1), 0);
  EXPECT_NE(HTTPCLIENT_param_cmd_string(c_, 1, "f", "form"), 0);
  EXPECT_EQ(HTTPCLIENT_param_cmd_string(c_, 2, "x", "y"), 1);  // command - 1, nothing stored
  EXPECT_EQ(HTTPCLIENT_param_cmd_string(c_, 5, "x", "y"), 4);
  EXPECT_EQ(HTTPCLIENT_param_cmd_string(c_, -1, "x", "y"), -2);
  // In this case the answer equals the command in force: 0 at first, then 1 and 2 as the command
  // is changed. The last two calls use that to observe the command.
  EXPECT_EQ(HTTPCLIENT_muda_separadores(c_, ';', ','), 0);
  HTTPCLIENT_guarda_comando_http(c_, 1);
  EXPECT_EQ(HTTPCLIENT_pega_comando_http(c_), 1);
  EXPECT_EQ(HTTPCLIENT_muda_separadores(c_, '?', '&'), 1);
  EXPECT_NE(HTTPCLIENT_indireto_param_string(c_, "t", "txt"), 0);
  EXPECT_NE(HTTPCLIENT_indireto_param_booleano(c_, "y", 1), 0);
  EXPECT_NE(HTTPCLIENT_indireto_param_booleano(c_, "n", 0), 0);
  EXPECT_NE(HTTPCLIENT_indireto_param_inteiro(c_, "i", 42), 0);
  HTTPCLIENT_guarda_comando_http(c_, 2);
  // With command 2 in force the form without a command argument behaves like the explicit one
  // above: 2 minus 1 gives 1 and the parameter is not kept.
  EXPECT_EQ(HTTPCLIENT_param_string(c_, "z", "1"), 1);
  EXPECT_EQ(HTTPCLIENT_muda_separadores(c_, '!', '!'), 2);
  HTTPCLIENT_guarda_comando_http(c_, 7);
  // 7 is not taken over as a command, since the answer is still the 2 set before.
  EXPECT_EQ(HTTPCLIENT_muda_separadores(c_, '!', '!'), 2);
}

// Here 1 means accepted and 0 refused, the reverse of the status codes used by most setters in
// these cases. With a user of 60 characters, a password of 48 fits and one of 49 does not; an
// empty or null part is refused as well.
TEST_F(HttpSettings, AuthenticationLimits) {
  const std::string u60(60, 'u');
  EXPECT_EQ(HTTPCLIENT_guardou_autenticacao(c_, u60.c_str(), std::string(48, 'p').c_str()), 1);
  EXPECT_EQ(HTTPCLIENT_guardou_autenticacao(c_, u60.c_str(), std::string(49, 'p').c_str()), 0);
  EXPECT_EQ(HTTPCLIENT_guardou_autenticacao(c_, "", "p"), 0);
  EXPECT_EQ(HTTPCLIENT_guardou_autenticacao(c_, "u", ""), 0);
  EXPECT_EQ(HTTPCLIENT_guardou_autenticacao(c_, nullptr, "p"), 0);
  // The refusals before this line leave the context usable: a short pair is accepted afterwards.
  EXPECT_EQ(HTTPCLIENT_guardou_autenticacao(c_, "u", "p"), 1);
}

// Fixes the return codes for odd input. A version text with a trailing blank, an unknown one and
// null are all answered with 0, so a caller cannot learn from the code whether the text was
// recognised.
TEST_F(HttpSettings, VersionBodyAndHeaders) {
  for (const char* v : std::vector<const char*>{"1.1", "1.0", "1.1 ", "2", nullptr})
    EXPECT_EQ(HTTPCLIENT_guarda_http_version(c_, v), 0);
  // A length of -1 is accepted, as are one beyond the text, one that cuts it short and a null body
  // with a length of 5.
  EXPECT_EQ(HTTPCLIENT_guarda_http_dados(c_, "abc", -1), 0);
  EXPECT_EQ(HTTPCLIENT_guarda_http_dados(c_, "abc", 99), 0);  // kept to the text's length
  EXPECT_EQ(HTTPCLIENT_guarda_http_dados(c_, "abc", 2), 0);
  EXPECT_EQ(HTTPCLIENT_guarda_http_dados(c_, nullptr, 5), 0);
  EXPECT_EQ(HTTPCLIENT_guarda_http_header(c_, "X-A: 1"), 0);
  // A null header is reported with 1, while a null certificate file name below is accepted with 0.
  EXPECT_EQ(HTTPCLIENT_guarda_http_header(c_, nullptr), 1);
  EXPECT_EQ(HTTPCLIENT_certificados_do_servidor(c_, "ca.pem"), 0);
  EXPECT_EQ(HTTPCLIENT_certificados_do_servidor(c_, nullptr), 0);
}

TEST_F(HttpSettings, CertificateContainer) {
  // The clock takes microseconds, so this is second 1700000000. The second field of each container
  // is compared with it: 1699999999 is one second past, 1700000100 is 100 seconds ahead, and an
  // empty field sets no limit.
  vorn::plat::testing::VirtualClock clock(1'700'000'000'000'000);
  bv0test::make(dir(), "ok.bv0", bv0test::fields_payload({"n", "", "phrase", "  c.pem"}), 5);
  bv0test::make(dir(), "old.bv0", bv0test::fields_payload({"n", "1699999999", "x", "o.pem"}), 5);
  bv0test::make(dir(), "later.bv0", bv0test::fields_payload({"n", "1700000100", "y", "l.pem"}), 5);
  bv0test::make(dir(), "deep.bv0", bv0test::fields_payload({"n", "", "y", "l.pem"}), 6);
  EXPECT_EQ(HTTPCLIENT_certificado_local(c_, path("ok.bv0").c_str()), 0);
  EXPECT_EQ(HTTPCLIENT_certificado_local(c_, path("old.bv0").c_str()), 82);
  // This container was made with 6 where the accepted ones have 5, and that alone gives 56. An
  // absent file has its own code, 60, so the two causes can be told apart.
  EXPECT_EQ(HTTPCLIENT_certificado_local(c_, path("deep.bv0").c_str()), 56);
  EXPECT_EQ(HTTPCLIENT_certificado_local(c_, path("none.bv0").c_str()), 60);
  EXPECT_EQ(HTTPCLIENT_certificado_local(c_, path("later.bv0").c_str()), 0);
  // Moving the clock to second 1700000200 puts it 100 seconds past the limit in later.bv0. The
  // same file that was accepted a moment ago now answers 82, so the date is judged at each call.
  vorn::plat::testing::set_wall_us(1'700'000'200'000'000);
  EXPECT_EQ(HTTPCLIENT_certificado_local(c_, path("later.bv0").c_str()), 82);
}

TEST(HttpContext, CreationFailuresAndHolders) {
  EXPECT_EQ(HTTPCLIENT_cria(nullptr, 0), 1);
  // A pointer value that is not null to begin with lets the check below prove that a failed
  // creation writes null into the variable.
  HTTPCLIENT* c = reinterpret_cast<HTTPCLIENT*>(1);
  {
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(HTTPCLIENT_cria(&c, 0), 1);
    EXPECT_EQ(c, nullptr);
  }
  // Each dictionary's allocations in turn: a parameter set (2) or the
  // settings (3); what was made is freed (LeakSanitizer).
  bool saw2 = false, saw3 = false;
  // Each round lets a later allocation fail. Which one belongs to which dictionary is not fixed
  // here; the case asks that both codes turn up somewhere, and that a round whose failure is not
  // reached during creation yields a context to destroy.
  for (int nth = 2; nth <= 12; ++nth) {
    vorn::plat::testing::FailAllocation fail(nth);
    const int rc = HTTPCLIENT_cria(&c, 0);
    saw2 = saw2 || rc == 2;
    saw3 = saw3 || rc == 3;
    if (rc == 0) {
      HTTPCLIENT_destroi(c);
    } else {
      EXPECT_EQ(c, nullptr);
    }
  }
  EXPECT_TRUE(saw2);
  EXPECT_TRUE(saw3);
  ASSERT_EQ(HTTPCLIENT_cria(&c, 0), 0);
  HTTPCLIENT* holder[1] = {c};
  // This form takes the address of the variable, destroys the context, sets the variable to null
  // and returns the same address. The second call shows that a holder already null is accepted.
  EXPECT_EQ(HTTPCLIENT_ptr_destroi(holder), holder);
  EXPECT_EQ(holder[0], nullptr);
  EXPECT_EQ(HTTPCLIENT_ptr_destroi(holder), holder);
  HTTPCLIENT_destroi(nullptr);
  EXPECT_EQ(HTTPCLIENT_pega_efet_url(nullptr, nullptr), 4);
}

}  // namespace

namespace {

// The SOAP and FTP handles under allocation failures: 9 and 12 with the
// variable null, nothing leaked (LeakSanitizer); a reply copy that cannot
// be made is no success.
TEST(HttpContext, SoapAndFtpHandlesUnderAllocationFailures) {
  bool saw9 = false, saw10 = false, saw12 = false;
  // One failure counter spans the SOAP creation, its submit and the FTP creation. As nth grows the
  // failing point moves on through them, which is how 9, 10 and 12 can all be seen within one
  // loop.
  for (int nth = 1; nth <= 12; ++nth) {
    vorn::plat::testing::FailAllocation fail(nth);
    HTTPCLIENTSOAPCLI* s = reinterpret_cast<HTTPCLIENTSOAPCLI*>(1);
    const int rc = HTTPCLIENTSOAPCLI_C_cria(&s, 5, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0);
    saw9 = saw9 || rc == 9;
    if (rc == 9) {
      EXPECT_EQ(s, nullptr);
    } else if (rc == 0) {
      // Without a response string the submit answers 10, else 34 here.
      const int sub = HTTPCLIENTSOAPCLI_submete(s, "#a", "b", "/c", nullptr, "<d/>");
      EXPECT_TRUE(sub == 10 || sub == 34) << sub;
      saw10 = saw10 || sub == 10;
      HTTPCLIENTSOAPCLI_destroi(s);
    }
    HTTPCLIENTFTPCLI* f = reinterpret_cast<HTTPCLIENTFTPCLI*>(1);
    const int frc = HTTPCLIENTFTPCLI_cria(&f, 5, 0, nullptr, nullptr, 0, 0, 0);
    saw12 = saw12 || frc == 12;
    if (frc == 12) {
      EXPECT_EQ(f, nullptr);
    }
    // The variable is passed on after a success and replaced by null otherwise, so the starting
    // value 1 can never be freed.
    HTTPCLIENTFTPCLI_destroi(frc == 0 ? f : nullptr);
  }
  EXPECT_TRUE(saw9);
  EXPECT_TRUE(saw10);
  EXPECT_TRUE(saw12);
  EXPECT_EQ(HTTPCLIENTSOAPCLI_C_cria(nullptr, 5, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0), 9);
  EXPECT_EQ(HTTPCLIENTFTPCLI_cria(nullptr, 5, 0, nullptr, nullptr, 0, 0, 0), 12);
  // A handle without settings: the submit has no address (34); the copy
  // readers answer null.
  HTTPCLIENTSOAPCLI* s = nullptr;
  // A null prefix means that no settings are asked for, and creation succeeds with 0. The missing
  // address shows up later, at the submit.
  ASSERT_EQ(HTTPCLIENTSOAPCLI_C_cria(&s, 5, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(HTTPCLIENTSOAPCLI_submete(s, "#a", "b", "/c", nullptr, "<d/>"), 34);
  EXPECT_STREQ(HTTPCLIENTSOAPCLI_pega_resposta(s), "");
  HTTPCLIENTSOAPCLI_destroi(s);
  char* none = HTTPCLIENTSOAPCLI_C_le_ender_de_cfg(nullptr, nullptr, 0, 0, 0, nullptr, 0);
  EXPECT_EQ(none, nullptr);
  // Releasing null is allowed, so callers need not test the reader's answer before freeing it.
  HTTPCLIENTSOAPCLI_libera_memoria(none);
}

}  // namespace
