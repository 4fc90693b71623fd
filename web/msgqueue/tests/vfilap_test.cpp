// The broker parameter record without a broker: stores, copies,
// comparisons, the dictionary, settings-file and XML readers, the XML
// writer (checked with xmllint), defaults and descriptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/keyvalue.h"
#include "vorn/msgqueue.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"
#include "vorn/xmlwrap.h"

namespace {

using vorn::plat::testing::FailAllocation;
using vorn::testing::run_command;

// VFILAP_destroi takes the address of the pointer so that it can null it. Here that is only the
// deleter's own copy, which is enough because unique_ptr drops its pointer itself.
struct RecordDeleter {
  void operator()(VFILAP* r) const { VFILAP_destroi(&r); }
};
using Record = std::unique_ptr<VFILAP, RecordDeleter>;

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. If
// creation fails, the test goes on with an empty Record.
Record make_record() {
  VFILAP* r = nullptr;
  EXPECT_EQ(VFILAP_cria(&r), MSGQUEUE_OK);
  return Record(r);
}

// Port 5673 is deliberately distinct from the default 5672 checked further down, so a default
// cannot pass for the stored value.
Record full_record() {
  Record r = make_record();
  EXPECT_EQ(VFILAP_guarda_parametros(r.get(), "broker.loja", 5673, "vendas", "pdv_07", "caixa",
                                     "segredo-da-loja"),
            MSGQUEUE_OK);
  return r;
}

// "vfilap_" and 8 upper-case hexadecimal digits.
bool is_routing_key(const std::string& s) {
  // 15 is the 7 characters of the prefix plus the 8 digits. The size is tested first, so substr(7)
  // below is exactly the digits.
  if (s.size() != 15 || s.compare(0, 7, "vfilap_") != 0) return false;
  for (char c : s.substr(7)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Four decimal numbers 0-255 joined by dots.
bool is_dotted_ipv4(const std::string& s) {
  int parts = 0, digits = 0, value = 0;
  for (std::size_t k = 0; k <= s.size(); ++k) {
    if (k == s.size() || s[k] == '.') {
      // No digits means an empty part, as in "1..2" or a trailing dot. An empty text fails here
      // too, at k == 0.
      if (digits == 0 || value > 255) return false;
      ++parts;
      digits = value = 0;
    } else if (s[k] >= '0' && s[k] <= '9' && digits < 3) {
      // At most three digits get here, so value stays at 999 or below and cannot overflow; a
      // fourth digit falls to the else branch and is refused.
      value = value * 10 + (s[k] - '0');
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4;
}

// Keeps a null apart from an empty text, which the record treats as two different values.
std::string text_or_unset(const char* s) { return s ? std::string(s) : "<unset>"; }

// Pairs each text field's store with its get so that one loop can put all five through the same
// checks. The port is an integer and is tested apart.
struct TextAccess {
  const char* name;
  int (*store)(VFILAP*, const char*);
  const char* (*get)(const VFILAP*);
};
const TextAccess kTexts[] = {
    {"hostname", VFILAP_guarda_hostname, VFILAP_pega_hostname},
    {"exchange", VFILAP_guarda_exchange, VFILAP_pega_exchange},
    {"routingkey", VFILAP_guarda_routingkey, VFILAP_pega_routingkey},
    {"usuario", VFILAP_guarda_usuario, VFILAP_pega_usuario},
    {"senha", VFILAP_guarda_senha, VFILAP_pega_senha},
};

// Each case has its own working folder and no password setting.
class Vfilap : public vorn::testing::TempWorkDir {
 protected:
  void SetUp() override {
    TempWorkDir::SetUp();
    ::unsetenv("VORNPLAT_MSGQUEUE_SENHA_PADRAO");
    ::unsetenv("VORNPLAT_CFG");
    // Reloading after the variables are removed makes the defaults the cases expect independent of
    // the environment the tests were started in.
    vorn::plat::testing::reload_settings();
  }
  void TearDown() override {
    ::unsetenv("VORNPLAT_MSGQUEUE_SENHA_PADRAO");
    // Drops a password default that a case may have set through the environment or its
    // VORNPLAT.CFG, before the folder is torn down.
    vorn::plat::testing::reload_settings();
    TempWorkDir::TearDown();
  }
};

TEST_F(Vfilap, StoresAndGets) {
  Record r = make_record();
  for (const TextAccess& t : kTexts) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.get(r.get()), nullptr);
    EXPECT_EQ(t.store(r.get(), "valor"), MSGQUEUE_OK);
    EXPECT_STREQ(t.get(r.get()), "valor");
    // An empty text is stored as a value of its own; only a null brings the field back to unset.
    EXPECT_EQ(t.store(r.get(), ""), MSGQUEUE_OK);
    EXPECT_STREQ(t.get(r.get()), "");
    EXPECT_EQ(t.store(r.get(), nullptr), MSGQUEUE_OK);  // a null text unsets
    EXPECT_EQ(t.get(r.get()), nullptr);
    // A null record: a code for stores, null for gets (no crash).
    EXPECT_EQ(t.store(nullptr, "valor"), VFILAP_NULO);
    EXPECT_EQ(t.get(nullptr), nullptr);
    // A copy that cannot be made leaves the field unset.
    EXPECT_EQ(t.store(r.get(), "antes"), MSGQUEUE_OK);
    {
      FailAllocation fail(1);
      EXPECT_EQ(t.store(r.get(), "depois"), VFILAP_SEM_MEMORIA);
    }
    // The earlier "antes" is gone as well: a failed store does not keep the old value, so callers
    // cannot rely on it after VFILAP_SEM_MEMORIA.
    EXPECT_EQ(t.get(r.get()), nullptr);
  }
  EXPECT_EQ(VFILAP_pega_port(r.get()), 0);
  EXPECT_EQ(VFILAP_guarda_port(r.get(), 5672), MSGQUEUE_OK);
  EXPECT_EQ(VFILAP_pega_port(r.get()), 5672);
  EXPECT_EQ(VFILAP_guarda_port(nullptr, 1), VFILAP_NULO);
  // For a null record the port reads 0, the same as for an unset port, so a caller cannot tell the
  // two apart by the value.
  EXPECT_EQ(VFILAP_pega_port(nullptr), 0);

  EXPECT_EQ(VFILAP_cria(nullptr), VFILAP_NULO);
  {
    VFILAP* none = nullptr;
    // Declared after the pointer so that it covers just the creation; the output must stay null
    // when no record could be made.
    FailAllocation fail(1);
    EXPECT_EQ(VFILAP_cria(&none), VFILAP_SEM_MEMORIA);
    EXPECT_EQ(none, nullptr);
  }
  // release() takes the record away from the Record, so the explicit destroi below is the only one
  // that frees it.
  VFILAP* gone = full_record().release();
  VFILAP_destroi(&gone);
  EXPECT_EQ(gone, nullptr);
  VFILAP_destroi(&gone);  // null accepted
  VFILAP_destroi(nullptr);
}

TEST_F(Vfilap, GuardaParametrosStoresInOrderAndStopsAtTheFirstFailure) {
  Record r = full_record();
  EXPECT_STREQ(VFILAP_pega_hostname(r.get()), "broker.loja");
  EXPECT_EQ(VFILAP_pega_port(r.get()), 5673);
  EXPECT_STREQ(VFILAP_pega_exchange(r.get()), "vendas");
  EXPECT_STREQ(VFILAP_pega_routingkey(r.get()), "pdv_07");
  EXPECT_STREQ(VFILAP_pega_usuario(r.get()), "caixa");
  EXPECT_STREQ(VFILAP_pega_senha(r.get()), "segredo-da-loja");
  {
    // The hostname's copy is the first allocation and the port needs none, which makes the
    // exchange's copy the second.
    FailAllocation fail(2);  // the exchange's copy
    EXPECT_EQ(VFILAP_guarda_parametros(r.get(), "h2", 1, "e2", "r2", "u2", "s2"),
              VFILAP_SEM_MEMORIA);
  }
  EXPECT_STREQ(VFILAP_pega_hostname(r.get()), "h2");
  EXPECT_EQ(VFILAP_pega_port(r.get()), 1);
  // The record is left half changed: new hostname and port, no exchange, and the old values from
  // the routing key on. There is no return to the previous state.
  EXPECT_EQ(VFILAP_pega_exchange(r.get()), nullptr);
  EXPECT_STREQ(VFILAP_pega_routingkey(r.get()), "pdv_07");  // not reached
  EXPECT_EQ(VFILAP_guarda_parametros(nullptr, "h", 1, "e", "r", "u", "s"), VFILAP_NULO);
}

TEST_F(Vfilap, CopiaAndIguais) {
  Record a = full_record();
  Record b = make_record();
  // One record is full and the other new, so this guards against a comparison that says equal to
  // everything before the copy is tested.
  EXPECT_EQ(VFILAP_iguais(a.get(), b.get()), 0);
  EXPECT_EQ(VFILAP_copia(b.get(), a.get()), MSGQUEUE_OK);
  EXPECT_EQ(VFILAP_iguais(a.get(), b.get()), 1);
  // Unset fields of the source unset the target's.
  Record partial = make_record();
  EXPECT_EQ(VFILAP_guarda_hostname(partial.get(), "so-host"), MSGQUEUE_OK);
  EXPECT_EQ(VFILAP_copia(b.get(), partial.get()), MSGQUEUE_OK);
  EXPECT_EQ(VFILAP_iguais(b.get(), partial.get()), 1);
  // The password from the first copy must not survive: copying replaces the whole record and does
  // not merge into it.
  EXPECT_EQ(VFILAP_pega_senha(b.get()), nullptr);
  EXPECT_EQ(VFILAP_pega_port(b.get()), 0);
  // A failed copy says so, whichever store failed.
  for (int nth = 1; nth <= 5; ++nth) {
    SCOPED_TRACE(nth);
    // The five text fields take one allocation each, so nth from 1 to 5 fails each of them in
    // turn; the port takes none.
    FailAllocation fail(nth);
    EXPECT_EQ(VFILAP_copia(b.get(), a.get()), VFILAP_SEM_MEMORIA);
  }
  EXPECT_EQ(VFILAP_copia(nullptr, a.get()), VFILAP_NULO);
  EXPECT_EQ(VFILAP_copia(b.get(), nullptr), VFILAP_NULO);
  EXPECT_EQ(VFILAP_copia(a.get(), a.get()), MSGQUEUE_OK);
  // Copying a record onto itself must not lose its texts, which would happen if a field were freed
  // before its own text was read.
  EXPECT_STREQ(VFILAP_pega_senha(a.get()), "segredo-da-loja");

  struct Row {
    const char* what;
    // Applied to y only; x keeps just the hostname "h", so each row describes a single difference
    // or none.
    std::function<void(VFILAP*)> change;
    int equal;
  };
  const Row rows[] = {
      {"unset equals unset", [](VFILAP*) {}, 1},
      {"unset differs from empty", [](VFILAP* r) { VFILAP_guarda_usuario(r, ""); }, 0},
      {"different port", [](VFILAP* r) { VFILAP_guarda_port(r, 5672); }, 0},
      {"same texts stored again", [](VFILAP* r) { VFILAP_guarda_hostname(r, "h"); }, 1},
      {"case counts", [](VFILAP* r) { VFILAP_guarda_hostname(r, "H"); }, 0},
      {"a different password", [](VFILAP* r) { VFILAP_guarda_senha(r, "y"); }, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Record x = make_record(), y = make_record();
    VFILAP_guarda_hostname(x.get(), "h");
    VFILAP_guarda_hostname(y.get(), "h");
    row.change(y.get());
    EXPECT_EQ(VFILAP_iguais(x.get(), y.get()), row.equal);
    // Compared the other way round too, since a check that looks at only one side's unset fields
    // would pass in one direction.
    EXPECT_EQ(VFILAP_iguais(y.get(), x.get()), row.equal);
  }
  // Two null records count as equal, while a null and a real record do not.
  EXPECT_EQ(VFILAP_iguais(nullptr, nullptr), 1);
  EXPECT_EQ(VFILAP_iguais(a.get(), nullptr), 0);
}

struct DictDeleter {
  // Calls the library's own release function; the unique_ptr does so only when the dictionary was
  // really made.
  void operator()(KEYVALUE* d) const { KEYVALUE_destroi(d); }
};
using Dict = std::unique_ptr<KEYVALUE, DictDeleter>;

// The order is part of the tests: the index of a name here is its position in fields() and its
// offset from the first missing-field code.
const char* const kKeyNames[] = {"hostname", "port", "exchange", "routingkey", "usuario", "senha"};
// The port has a leading blank on purpose, to show that the reader accepts it.
const char* const kKeyValues[] = {"10.1.2.3", " 42", "vendas", "pdv_07", "caixa", "s3nha"};

// Builds the six entries except the one at index missing; -1 matches no index and so gives the
// full dictionary.
Dict dictionary_without(int missing) {
  Dict d(KEYVALUE_constroi());
  KEYVALUE_muda_opcoes(d.get(), KEYVALUE_OPT_SEM_CAIXA);
  for (int k = 0; k < 6; ++k) {
    if (k != missing) KEYVALUE_guarda(d.get(), kKeyNames[k], kKeyValues[k]);
  }
  return d;
}

// The fields of a record in order, as texts ("<unset>" for none).
std::vector<std::string> fields(const VFILAP* r) {
  // An unset port shows as "0" because the record has no separate mark for it, unlike the texts.
  return {text_or_unset(VFILAP_pega_hostname(r)), std::to_string(VFILAP_pega_port(r)),
          text_or_unset(VFILAP_pega_exchange(r)), text_or_unset(VFILAP_pega_routingkey(r)),
          text_or_unset(VFILAP_pega_usuario(r)),  text_or_unset(VFILAP_pega_senha(r))};
}

TEST_F(Vfilap, DictionaryReader) {
  const std::vector<std::string> all = {"10.1.2.3", "42", "vendas", "pdv_07", "caixa", "s3nha"};
  {
    Record r = make_record();
    Dict d = dictionary_without(-1);
    EXPECT_EQ(VFILAP_extrai_def_de_keyvalue(r.get(), d.get(), 0), MSGQUEUE_OK);
    EXPECT_EQ(fields(r.get()), all);  // " 42" reads 42
  }
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(kKeyNames[missing]);
    Record r = make_record();
    Dict d = dictionary_without(missing);
    // The codes follow the field order from 25349: without the port (index 1) the reader gives
    // 25350, without the password (index 5) 25354.
    EXPECT_EQ(VFILAP_extrai_def_de_keyvalue(r.get(), d.get(), 0), 25349 + missing);
    const std::vector<std::string> got = fields(r.get());
    for (int k = 0; k < 6; ++k) {
      // Reading stops at the missing field. With missing == 2 the hostname and port are read,
      // while the exchange and all after it stay unset, even though the dictionary has the later
      // ones.
      if (k < missing) {
        EXPECT_EQ(got[k], all[k]) << kKeyNames[k];
      } else {
        EXPECT_EQ(got[k], k == 1 ? "0" : "<unset>") << kKeyNames[k];
      }
    }
    // With the defaults flag the missing field is filled and the rest read.
    Record f = make_record();
    // The two-argument form applies the defaults, so the same dictionary that failed above now
    // succeeds.
    EXPECT_EQ(VFILAP_extrai_de_keyvalue(f.get(), d.get()), MSGQUEUE_OK);
    const std::vector<std::string> filled = fields(f.get());
    for (int k = 0; k < 6; ++k) {
      if (k != missing) {
        EXPECT_EQ(filled[k], all[k]) << kKeyNames[k];
      }
    }
    // Entry 3 is only a placeholder: the default routing key depends on the time and is checked by
    // its form instead.
    const std::string defaults[] = {VFILAP_ip_local(), "5672",   "amq.direct", "",
                                    "velmora",         "tarpine"};
    if (missing == 3) {
      EXPECT_TRUE(is_routing_key(filled[3])) << filled[3];
    } else if (missing != 0 || *VFILAP_ip_local()) {
      // The hostname's default is the local address, so that case is left out on a machine where
      // none is found.
      EXPECT_EQ(filled[missing], defaults[missing]);
    }
  }
  Dict d = dictionary_without(-1);
  EXPECT_EQ(VFILAP_extrai_def_de_keyvalue(nullptr, d.get(), 0), VFILAP_NULO);
  // A value that cannot be stored is reported, not left silently unset.
  Record r = make_record();
  {
    // Fails the first allocation made by the reader, the hostname's copy.
    FailAllocation fail(1);
    EXPECT_EQ(VFILAP_extrai_def_de_keyvalue(r.get(), d.get(), 0), VFILAP_SEM_MEMORIA);
  }
  EXPECT_EQ(VFILAP_pega_hostname(r.get()), nullptr);
  // Unlike a missing entry, a failed store does not stop the reading: the last field is still
  // stored although the call returns VFILAP_SEM_MEMORIA.
  EXPECT_STREQ(VFILAP_pega_senha(r.get()), "s3nha");
}

TEST_F(Vfilap, SettingsFile) {
  Record r = make_record();
  // Without the defaults, a file that does not exist, one holding only a comment and a null name
  // all give the same code.
  EXPECT_EQ(VFILAP_pega_de_cfg(r.get(), "NAO_EXISTE.CFG", 0), VFILAP_CFG_VAZIO);
  EXPECT_EQ(fields(r.get())[0], "<unset>");
  ASSERT_TRUE(vorn::testing::write_file(path("VAZIO.CFG"), "# nada\r\n"));
  EXPECT_EQ(VFILAP_pega_de_cfg(r.get(), "VAZIO.CFG", 0), VFILAP_CFG_VAZIO);
  EXPECT_EQ(VFILAP_pega_de_cfg(r.get(), nullptr, 0), VFILAP_CFG_VAZIO);
  // The null record is reported even with the defaults flag set and no file to read.
  EXPECT_EQ(VFILAP_pega_de_cfg(nullptr, "NAO_EXISTE.CFG", 1), VFILAP_NULO);

  // Keys without regard to case, CR LF lines, the port as a decimal.
  ASSERT_TRUE(vorn::testing::write_file(
      path("FILA.CFG"),
      "HostName=10.9.8.7\r\nPORT=5679\r\nexchange=vendas\r\nRoutingKey=pdv_01\r\nusuario=caixa\r\n"
      "senha=da-loja\r\n"));
  EXPECT_EQ(VFILAP_pega_de_cfg(r.get(), "FILA.CFG", 0), MSGQUEUE_OK);
  EXPECT_EQ(fields(r.get()),
            (std::vector<std::string>{"10.9.8.7", "5679", "vendas", "pdv_01", "caixa", "da-loja"}));
  ASSERT_TRUE(vorn::testing::write_file(path("PARCIAL.CFG"), "hostname=10.9.8.7\nport=1\n"));
  Record p = make_record();
  // The file ends after the port, so the exchange is the first field not found and decides the
  // code.
  EXPECT_EQ(VFILAP_pega_de_cfg(p.get(), "PARCIAL.CFG", 0), VFILAP_DIC_SEM_EXCHANGE);
  EXPECT_EQ(VFILAP_pega_descritor_de_cfg(p.get(), "PARCIAL.CFG"), MSGQUEUE_OK);
  EXPECT_STREQ(VFILAP_pega_exchange(p.get()), "amq.direct");
  // The port given in the file wins over the default 5672; the defaults fill only what the file
  // left out.
  EXPECT_EQ(VFILAP_pega_port(p.get()), 1);

  // The default hostname needs a local address, so nothing below can succeed without one. The skip
  // ends the whole case, including the null-record check at its end.
  if (!*VFILAP_ip_local()) GTEST_SKIP() << "no local IPv4 address: the defaults give 25357";
  // A missing file with the defaults fills every field.
  struct Row {
    const char* what;
    // Null means that the file must not exist, which the loop enforces by removing it.
    const char* cfg;  // VORNPLAT.CFG of the working folder, or none
    const char* env;  // VORNPLAT_MSGQUEUE_SENHA_PADRAO, or none
    const char* senha;
  };
  const Row rows[] = {
      {"shipped default", nullptr, nullptr, "tarpine"},
      {"VORNPLAT.CFG", "MSGQUEUE_SENHA_PADRAO=senha-do-cfg\n", nullptr, "senha-do-cfg"},
      {"environment over the file", "MSGQUEUE_SENHA_PADRAO=senha-do-cfg\n", "senha-do-ambiente",
       "senha-do-ambiente"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.cfg) {
      ASSERT_TRUE(vorn::testing::write_file(path("VORNPLAT.CFG"), row.cfg));
    } else {
      // Removes a file left by an earlier row, so that the rows do not depend on their order. It
      // is harmless when there is none.
      std::remove(path("VORNPLAT.CFG").c_str());
    }
    if (row.env) {
      ::setenv("VORNPLAT_MSGQUEUE_SENHA_PADRAO", row.env, 1);
    } else {
      ::unsetenv("VORNPLAT_MSGQUEUE_SENHA_PADRAO");
    }
    // Has to come after both the file and the variable are in place, as the password default is
    // looked up among the loaded settings.
    vorn::plat::testing::reload_settings();
    Record d = make_record();
    EXPECT_EQ(VFILAP_pega_descritor_de_cfg(d.get(), "NAO_EXISTE.CFG"), MSGQUEUE_OK);
    const std::vector<std::string> got = fields(d.get());
    // The requested file does not exist, so all six values checked from here on come from the
    // defaults.
    EXPECT_EQ(got[0], VFILAP_ip_local());
    EXPECT_EQ(got[1], "5672");
    EXPECT_EQ(got[2], "amq.direct");
    EXPECT_TRUE(is_routing_key(got[3])) << got[3];
    EXPECT_EQ(got[4], "velmora");
    EXPECT_EQ(got[5], row.senha);
    // The defaults touch only unset fields.
    Record k = make_record();
    VFILAP_guarda_senha(k.get(), "minha");
    // 7 is neither 0, which would count as unset, nor the default 5672, so finding it afterwards
    // proves it was left alone.
    VFILAP_guarda_port(k.get(), 7);
    EXPECT_EQ(VFILAP_carrega_defaults(k.get()), MSGQUEUE_OK);
    EXPECT_STREQ(VFILAP_pega_senha(k.get()), "minha");
    EXPECT_EQ(VFILAP_pega_port(k.get()), 7);
  }
  EXPECT_EQ(VFILAP_carrega_defaults(nullptr), VFILAP_NULO);
}

TEST_F(Vfilap, RoutingKeysOfTwoSecondsDiffer) {
  // The clock counts microseconds, so this is 1765000000 seconds; fixing it makes the generated
  // keys predictable.
  vorn::plat::testing::VirtualClock clock(1'765'000'000'000'000);
  Record a = make_record(), b = make_record();
  // With a hostname already stored, the defaults do not need the local address, and the case also
  // runs where there is none.
  VFILAP_guarda_hostname(a.get(), "h");
  VFILAP_guarda_hostname(b.get(), "h");
  ASSERT_EQ(VFILAP_carrega_defaults(a.get()), MSGQUEUE_OK);
  // Moves the clock by exactly one second, the smallest step that changes the key.
  vorn::plat::testing::set_wall_us(1'765'000'001'000'000);
  ASSERT_EQ(VFILAP_carrega_defaults(b.get()), MSGQUEUE_OK);
  const std::string ka = VFILAP_pega_routingkey(a.get()), kb = VFILAP_pega_routingkey(b.get());
  EXPECT_NE(ka, kb);
  EXPECT_EQ(ka, "vfilap_6933C340");  // 1765000000 seconds
  EXPECT_EQ(kb, "vfilap_6933C341");
  // Seconds past 32 bits keep their low 32 bits.
  vorn::plat::testing::set_wall_us(int64_t{0x1'0000'0005} * 1'000'000);
  Record c = make_record();
  VFILAP_guarda_hostname(c.get(), "h");
  ASSERT_EQ(VFILAP_carrega_defaults(c.get()), MSGQUEUE_OK);
  // 0x100000005 seconds lose the bit above the low 32 and leave 5, padded with zeros so that the
  // key still has 8 digits.
  EXPECT_STREQ(VFILAP_pega_routingkey(c.get()), "vfilap_00000005");
}

// The XMLWRAP calls take the address of the handle, so the handle itself lives on the heap.
// descarta must come before the delete because it still needs that slot.
struct XmlDeleter {
  void operator()(XMLWRAP** h) const {
    XMLWRAP_descarta(h);
    delete h;
  }
};
using Xml = std::unique_ptr<XMLWRAP*, XmlDeleter>;
Xml make_xml() {
  // The slot starts as null, so that inicializa does not find an undefined pointer in it.
  Xml h(new XMLWRAP*(nullptr));
  XMLWRAP_inicializa(h.get());
  return h;
}

// Error output is merged into the result, so a failed query shows its message in the comparison.
// The expression stands in single quotes and must not contain one; the file name is not quoted and
// must have no blanks.
std::string xpath(const std::string& file, const std::string& expr) {
  std::string out = run_command("xmllint --xpath '" + expr + "' " + file + " 2>&1").out;
  // Removes the one line end that xmllint prints, so results compare directly with plain texts.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST_F(Vfilap, XmlWrittenCheckedByXmllintAndReadBack) {
  Record r = full_record();
  VFILAP_guarda_port(r.get(), 5673);
  Xml w = make_xml();
  // The order matters: open the writer with its root element, add the record, close the writer,
  // and only then save the document.
  ASSERT_EQ(XMLWRAP_cria_escritor(w.get(), "config"), XMLWRAP_OK);
  ASSERT_EQ(VFILAP_gera_xml(w.get(), r.get(), "broker"), MSGQUEUE_OK);
  ASSERT_EQ(XMLWRAP_fecha_escritor(w.get()), XMLWRAP_OK);
  ASSERT_EQ(XMLWRAP_grava_xml_em_arquivo(w.get(), "broker.xml"), XMLWRAP_OK);
  const std::string f = path("broker.xml");
  EXPECT_EQ(run_command("xmllint --noout " + f + " 2>&1").status, 0);
  const char* const order[] = {"hostname", "port", "exchange", "routingkey", "usuario", "senha"};
  for (int k = 0; k < 6; ++k) {
    // XPath counts positions from 1, hence k + 1. Checking by position also fixes the order of the
    // children, not just their presence.
    EXPECT_EQ(xpath(f, "name(/config/broker/*[" + std::to_string(k + 1) + "])"), order[k]);
  }
  // The loop above would not notice an extra child after the sixth; this count does.
  EXPECT_EQ(xpath(f, "count(/config/broker/*)"), "6");
  EXPECT_EQ(xpath(f, "string(/config/broker/port)"), "5673");
  EXPECT_EQ(xpath(f, "string(/config/broker/routingkey)"), "pdv_07");

  Xml rd = make_xml();
  ASSERT_EQ(XMLWRAP_carrega_arquivo(rd.get(), "broker.xml"), XMLWRAP_OK);
  // The 0 is the position slot in which the found tag is kept; the extrai call below must be given
  // the same number.
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(rd.get(), 0, -1, "broker"), XMLWRAP_OK);
  Record back = make_record();
  EXPECT_EQ(VFILAP_extrai_de_xml(rd.get(), 0, back.get()), MSGQUEUE_OK);
  // Compares all fields at once, the password included, so the round trip loses nothing.
  EXPECT_EQ(VFILAP_iguais(r.get(), back.get()), 1);
  EXPECT_EQ(VFILAP_extrai_de_xml(rd.get(), 0, nullptr), VFILAP_NULO);

  // A negative port travels as its 4 bytes and comes back the same.
  Record neg = full_record();
  VFILAP_guarda_port(neg.get(), -2);
  Xml w2 = make_xml();
  ASSERT_EQ(XMLWRAP_cria_escritor(w2.get(), "broker"), XMLWRAP_OK);
  ASSERT_EQ(VFILAP_gera_xml(w2.get(), neg.get(), "b"), MSGQUEUE_OK);
  ASSERT_EQ(XMLWRAP_fecha_escritor(w2.get()), XMLWRAP_OK);
  DYNSTR* out = nullptr;
  ASSERT_EQ(XMLWRAP_grava_xml_em_DYNSTR(w2.get(), &out), XMLWRAP_OK);
  Xml rd2 = make_xml();
  ASSERT_EQ(XMLWRAP_carrega_DYNSTR(rd2.get(), out), XMLWRAP_OK);
  // The text belongs to the test once it has been returned. It is released right after loading,
  // and the reader is used beyond this point without it.
  DYNSTR_destroi(out);
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(rd2.get(), 1, -1, "b"), XMLWRAP_OK);
  Record negback = make_record();
  EXPECT_EQ(VFILAP_extrai_de_xml(rd2.get(), 1, negback.get()), MSGQUEUE_OK);
  EXPECT_EQ(VFILAP_pega_port(negback.get()), -2);

  // Writer codes: no writer, a null record.
  Xml none = make_xml();
  // This handle was initialised but no writer was ever opened on it, so the record's own tag
  // cannot be opened.
  EXPECT_EQ(VFILAP_gera_xml(none.get(), r.get(), "broker"), VFILAP_XML_ABRE);
  EXPECT_EQ(VFILAP_gera_xml(w.get(), nullptr, "broker"), VFILAP_NULO);
}

TEST_F(Vfilap, XmlMissingChildren) {
  ASSERT_TRUE(vorn::testing::write_file(
      path("parcial.xml"),
      "<c><b><hostname>10.0.0.9</hostname><port>5680</port><exchange>vendas</exchange>"
      "<usuario>caixa</usuario><senha>s</senha></b></c>"));
  Xml rd = make_xml();
  ASSERT_EQ(XMLWRAP_carrega_arquivo(rd.get(), "parcial.xml"), XMLWRAP_OK);
  ASSERT_EQ(XMLWRAP_posiciona_em_tag(rd.get(), 2, -1, "b"), XMLWRAP_OK);
  Record r = make_record();
  // The user and password are in the document but stay unset: as with the dictionary, reading
  // stops at the first missing child.
  EXPECT_EQ(VFILAP_extrai_de_xml(rd.get(), 2, r.get()), VFILAP_XML_SEM_ROUTINGKEY);
  EXPECT_EQ(fields(r.get()), (std::vector<std::string>{"10.0.0.9", "5680", "vendas", "<unset>",
                                                       "<unset>", "<unset>"}));
  // With the defaults flag the missing child is skipped and the rest read.
  Record d = make_record();
  EXPECT_EQ(VFILAP_extrai_def_de_xml(rd.get(), 2, d.get(), 1), MSGQUEUE_OK);
  const std::vector<std::string> got = fields(d.get());
  EXPECT_EQ(got[0], "10.0.0.9");
  // The gap in the middle is filled with a generated key, and the children after it still come
  // from the document, not from the defaults.
  EXPECT_TRUE(is_routing_key(got[3])) << got[3];
  EXPECT_EQ(got[4], "caixa");
  EXPECT_EQ(got[5], "s");
  // Each child missing in turn gives its code.
  const char* const names[] = {"hostname", "port", "exchange", "routingkey", "usuario", "senha"};
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(names[missing]);
    std::string doc = "<b>";
    for (int k = 0; k < 6; ++k) {
      // The text "1" is valid for every child, the port included, so the missing child is the only
      // possible reason for a failure.
      if (k != missing) doc += std::string("<") + names[k] + ">1</" + names[k] + ">";
    }
    doc += "</b>";
    Xml h = make_xml();
    ASSERT_EQ(XMLWRAP_carrega_string(h.get(), doc.c_str()), XMLWRAP_OK);
    Record x = make_record();
    // No tag was positioned here: -1 reads the children of the root <b> itself. The codes run from
    // 25343 in field order, so a missing port gives 25344 and a missing password 25348.
    EXPECT_EQ(VFILAP_extrai_de_xml(h.get(), -1, x.get()), 25343 + missing);
  }
}

TEST_F(Vfilap, Descriptions) {
  Record r = full_record();
  char out[128];
  // The password is replaced by a fixed "****", so not even its length can be read from the
  // description.
  EXPECT_STREQ(VFILAP_descreve(r.get(), out, sizeof out),
               "broker.loja:5673[vendas][pdv_07][caixa][****]");
  EXPECT_STREQ(VFILAP_descr_resumido(r.get(), out, sizeof out), "broker.loja:5673[pdv_07]");
  // The size includes the closing zero, which is why 10 leaves room for 9 characters.
  EXPECT_EQ(VFILAP_descreve(r.get(), out, 10), out);
  EXPECT_STREQ(out, "broker.lo");  // the first 9 characters
  // The password shows at no output size, in neither form.
  for (int size = 1; size <= 80; ++size) {
    // Clearing the buffer removes the text of the previous size, so strstr sees only what this
    // call wrote.
    std::memset(out, 0, sizeof out);
    VFILAP_descreve(r.get(), out, size);
    EXPECT_EQ(std::strstr(out, "segredo"), nullptr) << size;
    // Strictly less, because the closing zero must fit within size too.
    EXPECT_LT(std::strlen(out), static_cast<std::size_t>(size));
    VFILAP_descr_resumido(r.get(), out, size);
    EXPECT_EQ(std::strstr(out, "segredo"), nullptr) << size;
  }
  // Sizes that leave no room write nothing and return the output as given.
  for (int32_t size : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(size);
    // Filled with a letter so that even a single closing zero written at the start would be
    // noticed.
    std::memset(out, 'Z', sizeof out);
    EXPECT_EQ(VFILAP_descreve(r.get(), out, size), out);
    EXPECT_EQ(VFILAP_descr_resumido(r.get(), out, size), out);
    EXPECT_EQ(out[0], 'Z');
  }
  EXPECT_EQ(VFILAP_descreve(r.get(), nullptr, 10), nullptr);
  EXPECT_EQ(VFILAP_descr_resumido(r.get(), nullptr, 10), nullptr);
  // Unset texts, a null record, no memory for the dynamic string.
  Record empty = make_record();
  // The password shows as "****" even when it is unset, so the description does not tell whether
  // there is one.
  EXPECT_STREQ(VFILAP_descreve(empty.get(), out, sizeof out),
               "(null):0[(null)][(null)][(null)][****]");
  EXPECT_STREQ(VFILAP_descr_resumido(empty.get(), out, sizeof out), "(null):0[(null)]");
  EXPECT_STREQ(VFILAP_descreve(nullptr, out, sizeof out), "*");
  {
    FailAllocation fail(1);
    // Without memory the output becomes an empty text, not the "*" left there by the call before,
    // so the caller can still print it.
    EXPECT_STREQ(VFILAP_descreve(r.get(), out, sizeof out), "");
  }
}

TEST_F(Vfilap, LocalAddressIsDottedOrEmptyAndKept) {
  // The pointer is used without being freed, and an empty text, not null, means that no address
  // was found.
  const char* first = VFILAP_ip_local();
  ASSERT_NE(first, nullptr);
  const std::string text = first;
  EXPECT_TRUE(text.empty() || is_dotted_ipv4(text)) << text;
  EXPECT_LT(text.size(), 80u);
  for (int k = 0; k < 3; ++k) {
    // The pointer itself must be the same on each call, so a caller may keep it; the text is
    // compared as well in case the buffer was rewritten.
    EXPECT_EQ(VFILAP_ip_local(), first);
    EXPECT_EQ(std::string(VFILAP_ip_local()), text);
  }
  // The same address the system gives for the host name.
  const std::string host = run_command("hostname").out;
  // Skipped when there is no address or no hostname command, as there is then nothing to compare.
  if (!text.empty() && !host.empty()) {
    const std::string hosts =
        run_command("getent ahostsv4 \"$(hostname)\" | awk '{print $1}' | head -1").out;
    // The command's output still has its line end, so one is added to the expected text. Only the
    // first address listed for the host name counts.
    EXPECT_EQ(hosts, text + "\n");
  }
}

}  // namespace
