// Data-entry fill: the parameter texts, the entry on a scripted window, the
// handler slots and the entry of big quantities.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor_support.hpp"
#include "vorn/fieldtypes.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using namespace edtest;

// The editor's fixture in a working folder of its own, window 0 the entry
// window.
class Fill : public EditorTest {
 protected:
  // The base fixture goes first, then the window index is saved before being set to 0, so TearDown
  // can put back what was there.
  void SetUp() override {
    EditorTest::SetUp();
    window_ = *MONEYVAL_aponta_pree_janela();
    *MONEYVAL_aponta_pree_janela() = 0;
  }
  // Both handler slots are emptied here because they outlive the fixture: a handler left by one
  // case would take over the entries of the next. The base teardown comes last, mirroring SetUp.
  void TearDown() override {
    *MONEYVAL_aponta_pree_janela() = window_;
    FIELDTYPES_setTratadorDePreenchef(nullptr);
    FIELDTYPES_p_salva_tratador(nullptr);
    EditorTest::TearDown();
  }
  // Built before SetUp and destroyed after TearDown, so the whole case, fixture steps included,
  // runs inside this folder.
  vorn::testing::ScopedWorkDir dir_;

 private:
  int32_t window_ = 0;
};

// Gives the keys of a typed number followed by the key that ends the entry. Without that last key
// the entry would need a full field and an automatic end to finish.
std::vector<int> digitos(const std::string& s, int end = kEnter) {
  std::vector<int> t = de_texto(s);
  t.push_back(end);
  return t;
}
std::vector<int> mais_teclas(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Passes the address of its own list, so letters without "=" draw their values from the arguments
// after the text, in the order of the letters. The caller owns the result and must destroy it.
PARPREE* make(const char* text, ...) {
  va_list ap;
  va_start(ap, text);
  PARPREE* o = PARPREE_cria_montando(text, &ap);
  va_end(ap);
  return o;
}

// Goes in through the entry point that takes a list by pointer, with kFim as the end keys.
// Arguments after params feed the letters that have no "=".
int fill(const char* prompt, int32_t digits, unsigned char* field, const char* params, ...) {
  va_list ap;
  va_start(ap, params);
  const int r = FIELDTYPES_p_vpreenche(prompt, digits, field, kFim, params, &ap);
  va_end(ap);
  return r;
}

// Owns one parameter record and destroys it at the end of the scope, also when a failed ASSERT
// leaves the case early.
struct Object {
  PARPREE* o;
  explicit Object(PARPREE* p) : o(p) {}
  ~Object() { PARPREE_destroi(o); }
};

// Only its address matters to the case below, which compares it with the stored function.
char* VR_STDCALL my_format(char* dest, const char* src) { return std::strcpy(dest, src); }

// Each row parses one text and compares every getter. A letter with "=" reads its value from the
// text, a bare letter takes the next argument, and z, g and e take none.
TEST_F(Fill, ParameterTexts) {
  int data = 0;
  struct Expect {
    int zero, secret, autoenter, key, decimals, size;
    char hide;
    const char* initial;
    int type;
  };
  // Takes ownership of the record at once, so the row needs no cleanup of its own. A null initial
  // value is turned into "(null)" because EXPECT_STREQ would otherwise compare a null pointer with
  // text.
  auto check = [](const char* what, PARPREE* p, const Expect& e) {
    Object obj(p);
    SCOPED_TRACE(what);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PARPREE_deve_zerar_antes(p), e.zero);
    EXPECT_EQ(PARPREE_com_sigilo(p), e.secret);
    EXPECT_EQ(PARPREE_com_auto_enter(p), e.autoenter);
    EXPECT_EQ(PARPREE_tecla_para_automatico(p), e.key);
    EXPECT_EQ(PARPREE_casas_decimais(p), e.decimals);
    EXPECT_EQ(PARPREE_tamanho_na_memoria(p), e.size);
    EXPECT_EQ(PARPREE_caracter_para_ocultar(p), e.hide);
    EXPECT_STREQ(PARPREE_valor_inicial(p) ? PARPREE_valor_inicial(p) : "(null)", e.initial);
    EXPECT_EQ(PARPREE_tipo_de_campo(p), e.type);
  };
  check("s=9,c=2,z", make("s=9,c=2,z"), {1, 0, 0, 0, 2, 9, 0, "(null)", 0});
  check("s,c", make("s,c", 4, 0), {0, 0, 0, 0, 0, 4, 0, "(null)", 0});
  // Blanks around letters and commas are skipped: s still takes 7 and c takes 3.
  check(" s, c ,z", make(" s, c ,z", 7, 3), {1, 0, 0, 0, 3, 7, 0, "(null)", 0});
  // v= swallows the rest of the text, commas included, so s=4 becomes part of the initial value
  // and the size stays 0. Hence v= has to be the last option.
  check("v=123,s=4", make("v=123,s=4"), {0, 0, 0, 0, 0, 0, 0, "123,s=4", 0});
  // A bare v takes its text from the list and ends at the comma, so the s after it is still read.
  check("v then s", make("v,s", "abc", 5), {0, 0, 0, 0, 0, 5, 0, "abc", 0});
  // A hide character also turns on secrecy and clearing, though neither g nor z was given.
  check("o=*", make("o=*"), {1, 1, 0, 0, 0, 0, '*', "(null)", 0});
  check("o", make("o,s=2", '#'), {1, 1, 0, 0, 0, 2, '#', "(null)", 0});
  check("g", make("g"), {1, 1, 0, 0, 0, 0, 0, "(null)", 0});
  check("e", make("e,s=1"), {0, 0, 1, 0, 0, 1, 0, "(null)", 0});
  check("E=CR", make("E=\r,s=1"), {0, 0, 1, 13, 0, 1, 0, "(null)", 0});
  // Only the low byte of the key argument is kept: 0x10D becomes 0x0D, which is 13.
  check("E arg", make("E,s", 0x10D, 3), {0, 0, 1, 13, 0, 3, 0, "(null)", 0});
  check("k", make("k,s=2", 77), {0, 0, 0, 0, 0, 2, 0, "(null)", 77});
  // Unknown letters are passed over with or without a value, and the s=3 behind them still counts.
  check("unknown", make("x=9,q,s=3"), {0, 0, 0, 0, 0, 3, 0, "(null)", 0});
  check("s=12", make("s=12"), {0, 0, 0, 0, 0, 12, 0, "(null)", 0});
  // f and d take two pointers in a row, so the arguments must stand in the order of the letters.
  Object f(make("f,d,s=1", my_format, &data));
  EXPECT_EQ(PARPREE_funcao_de_formatacao(f.o), my_format);
  EXPECT_EQ(PARPREE_aponta_dados_adicionais(f.o), &data);
  // Without f the formatting function is Vformint, not null.
  Object d(make("s=1"));
  EXPECT_EQ(PARPREE_funcao_de_formatacao(d.o), Vformint);
  Object empty(PARPREE_cria_vazio());
  EXPECT_EQ(PARPREE_tamanho_na_memoria(empty.o), 0);
  PARPREE_monta(empty.o, nullptr, nullptr);  // nothing for a null text
  PARPREE_monta(empty.o, "s=5,c", nullptr);  // a missing list reads zeros
  EXPECT_EQ(PARPREE_tamanho_na_memoria(empty.o), 5);
  EXPECT_EQ(PARPREE_casas_decimais(empty.o), 0);
  EXPECT_EQ(PARPREE_bits_preenchimento(empty.o), 0);
  // The options add up in one word of bits: 256 + 8 + 64 is 328.
  Object bits(make("c=2,g,e"));
  EXPECT_EQ(PARPREE_bits_preenchimento(bits.o), 256 | 8 | 64);
}

// a parses a copy of the inner list (it does not move), b the list itself.
int g_after = 0;
// Handed over from nested() to the case, which wraps it in an Object and so destroys it.
PARPREE* g_nested = nullptr;
// The option text starts with a or b, which takes &inner, and the inner text "c,s" reads its two
// values there. The 9 stays in the outer list for k. The next int read from inner then tells
// whether the parser moved it.
void nested(const char* option, ...) {
  va_list inner;
  va_start(inner, option);
  g_nested = make(option, "c,s", &inner, 9);  // then one more outer argument for k
  g_after = va_arg(inner, int);
  va_end(inner);
}

TEST_F(Fill, NestedLists) {
  // c takes 3 and s takes 5 from the inner list, and k takes 9 from the outer one. Since a works
  // on a copy, the read afterwards finds 3 again.
  nested("a,k", 3, 5, 99);
  {
    Object o(g_nested);
    EXPECT_EQ(PARPREE_casas_decimais(o.o), 3);
    EXPECT_EQ(PARPREE_tamanho_na_memoria(o.o), 5);
    EXPECT_EQ(PARPREE_tipo_de_campo(o.o), 9);
    EXPECT_EQ(g_after, 3);  // the copy moved, the list did not
  }
  // With b the 3 and the 5 are used up, so the read afterwards finds 99.
  nested("b,k", 3, 5, 99);
  Object o(g_nested);
  EXPECT_EQ(PARPREE_casas_decimais(o.o), 3);
  EXPECT_EQ(PARPREE_tamanho_na_memoria(o.o), 5);
  EXPECT_EQ(PARPREE_tipo_de_campo(o.o), 9);
  EXPECT_EQ(g_after, 99);
}

// One record goes through three parses. The conversion is worked out again each time and follows
// the size: 9 gives bin 9, then 4 gives bin 4.
TEST_F(Fill, CallerSideRecord) {
  FIELDTYPES_PARAMETROS* r = FIELDTYPES_criaParametrosDePreenchef();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tamanho_registro, 64);
  EXPECT_EQ(r->funcao_de_formatacao, Vformint);
  FIELDTYPES_quebraParametros(r, "v=abc");
  EXPECT_STREQ(r->valor_inicial, "abc");
  // No size has been given yet, and the conversion is the one for a single byte.
  EXPECT_EQ(r->conversao, MISTERBIN_getBin(1));
  // e and E are not known here: they take no argument.
  FIELDTYPES_quebraParametros(r, "E,e,s,c=2,o=*", 9);
  EXPECT_EQ(r->tamanho_na_memoria, 9);
  EXPECT_EQ(r->casas_decimais, 2);
  EXPECT_EQ(r->caracter_para_ocultar, '*');
  EXPECT_EQ(r->sigilo, 1);
  EXPECT_EQ(r->zerar_antes, 1);
  EXPECT_EQ(r->conversao, MISTERBIN_getBin(9));
  FIELDTYPES_quebraParametros(r, "s=4,k", 12);
  EXPECT_EQ(r->conversao, MISTERBIN_getBin(4));
  EXPECT_EQ(r->tipo_de_campo, 12);
  FIELDTYPES_liberaParametrosDePreenchef(r);
  FIELDTYPES_liberaParametrosDePreenchef(nullptr);
}

// Reads n bytes as a little-endian number, from the highest byte down: 4D 00 00 00 gives 77. n may
// be at most 8, or the high bytes are shifted out.
uint64_t preenche_value_of(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

TEST_F(Fill, EntryStoresTheTypedValue) {
  // Four bytes more than the field, filled with 0x11, so that a write past the ninth byte shows.
  unsigned char q9[9 + 4];
  std::memset(q9, 0x11, sizeof q9);
  // 12.5 with two decimals is stored scaled by 100, as 1250.
  teclas({'1', '2', kPonto, '5', kEnter});
  EXPECT_EQ(_FIELDTYPES_p_preenche("Valor", 9, q9, kFim, "s=9,c=2,z"), 1);
  char text[64];
  EXPECT_STREQ(BINQ9_btoa(text, q9), "1250");
  EXPECT_EQ(q9[9], 0x11);
  EXPECT_STREQ(jan().inicial, "0.00");  // the cleared field, shown with its decimals
  EXPECT_EQ(redesenhos()[0], "Valor   0.00");
  // The nine digits are split by c=2 into seven before the point and two after it.
  EXPECT_EQ(jan().lim_antes, 7);
  EXPECT_EQ(jan().lim_depois, 2);

  // No z here, so the old bytes are still in place when 77 is stored. The value read back is 77
  // only if all four are overwritten.
  unsigned char u4[4] = {1, 2, 3, 4};
  teclas(digitos("77"));
  EXPECT_EQ(fill("N", 5, u4, "s,c", 4, 0), 1);
  EXPECT_EQ(preenche_value_of(u4, 4), 77u);

  // Only the end key: the field stays.
  teclas({kEnter});
  EXPECT_EQ(fill("N", 5, u4, "s=4"), 1);
  EXPECT_EQ(preenche_value_of(u4, 4), 77u);
}

TEST_F(Fill, InitialValueSecretAndHideCharacter) {
  unsigned char u4[4] = {5, 0, 0, 0};
  teclas({kEnter});
  // s=4 belongs to the initial text here, as in ParameterTexts, so the entry runs with size 0.
  fill("N", 5, u4, "v=123,s=4");
  EXPECT_STREQ(jan().inicial, "123,s=4");
  EXPECT_EQ(preenche_value_of(u4, 4), 5u);  // size 0: nothing stored
  teclas(digitos("42"));
  fill("N", 5, u4, "v=123,s=4");
  EXPECT_EQ(preenche_value_of(u4, 4), 5u);

  teclas(digitos("42"));
  // A real size this time: the same digits that were dropped above are now stored. The last redraw
  // shows one # for each of the two digits.
  fill("P", 5, u4, "s=4,o=#");
  EXPECT_STREQ(jan().inicial, "");  // secret: nothing shown at start
  EXPECT_EQ(preenche_value_of(u4, 4), 42u);
  EXPECT_EQ(formato_.car_oculto, '#');  // and it stays the format's
  EXPECT_EQ(redesenhos().back(), "P         ##");
}

TEST_F(Fill, AutomaticEndKey) {
  unsigned char b[1] = {0};
  teclas({'1', '2'});  // the field is full after two digits
  fill("N", 2, b, "s=1,E=\r");
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), 13);
  EXPECT_EQ(b[0], 12);
  teclas({'3', '4'});
  fill("N", 2, b, "s=1,e");
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), 255);  // no automatic key
  EXPECT_EQ(b[0], 34);
  // One digit does not fill the field, so Esc ends the entry and the automatic 13 is not put in
  // its place.
  teclas({'5', kEsc});
  fill("N", 2, b, "s=1,E=\r");
  EXPECT_EQ(*FIELDINPUT_aponta_tecfim(), kEsc);  // ended by a key: kept
}

TEST_F(Fill, ValuesThatDoNotFitAreAskedAgain) {
  unsigned char b[1 + 4] = {7, 0xEE, 0xEE, 0xEE, 0xEE};
  // 300 is above 255, the most one byte holds, so the entry starts over and takes 25. That makes
  // four keys and then three.
  teclas(mais_teclas(digitos("300"), digitos("25")));
  EXPECT_EQ(fill("N", 3, b, "s=1"), 1);
  EXPECT_EQ(b[0], 25);
  EXPECT_EQ(b[1], 0xEE);
  EXPECT_EQ(g_lidas, 7u);  // both entries' keys were read
  // The largest values fit, one more does not.
  unsigned char w[8];
  // The first number is 2 to the 64th, one too many for eight bytes. The second is the largest
  // that fits.
  teclas(mais_teclas(digitos("18446744073709551616"), digitos("18446744073709551615")));
  fill("N", 20, w, "s=8");
  EXPECT_EQ(preenche_value_of(w, 8), UINT64_MAX);
  unsigned char q9[9];
  teclas({'2', kPonto, '5', '6', kEnter, '2', kPonto, '5', '5', kEnter});
  fill("N", 22, q9, "s=1,c=2");
  EXPECT_EQ(q9[0], 255);  // 2.56 scaled by 100 is 256: asked again
  // Nine bytes could hold about 4.7 times 10 to the 21st, yet the limit is 21 decimal digits: 21
  // nines convert, and the next number is refused.
  const PARPREE* o = make("s=9");
  EXPECT_EQ(PARPREE_converteu_para_binario(o, q9, "999999999999999999999"), 1);
  EXPECT_EQ(PARPREE_converteu_para_binario(o, q9, "1000000000000000000000"), 0);
  PARPREE_destroi(const_cast<PARPREE*>(o));
}

// Sizes outside 1-21 store and clear nothing, and the entry ends.
TEST_F(Fill, SizesOutsideTheTable) {
  // The last text has no s at all, which leaves the size at 0. Each text carries z, so a clear
  // that ignored the bounds would show too.
  for (const char* params : {"s=0,z", "s=22,z", "s=100,z", "s=-1,z", "z"}) {
    // Larger than the biggest size tried, so a wrong clear of 100 bytes would stay inside the
    // array and be seen.
    unsigned char field[128];
    std::memset(field, 0x5A, sizeof field);
    teclas(digitos("5"));
    EXPECT_EQ(fill("N", 3, field, params), 1) << params;
    for (unsigned char c : field) EXPECT_EQ(c, 0x5A) << params;
  }
}

TEST_F(Fill, NoWindowTable) {
  *FIELDINPUT_aponta_maxjan() = 0;
  unsigned char b[9] = {3};
  teclas(digitos("5"));
  // The entry gives up with 0 before z can clear the field and before a key is read.
  EXPECT_EQ(fill("N", 3, b, "s=1,z"), 0);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(g_lidas, 0u);
  BINQ9_pree_z("N", 5, b, kFim);
  EXPECT_EQ(b[0], 3);
  EXPECT_TRUE(g_chamadas.empty());
}

TEST_F(Fill, FailedAllocation) {
  unsigned char b[1] = {3};
  teclas(digitos("5"));
  {
    // The guard lives only in this block. With the parameter record not allocated, the entry
    // returns 0, and z has not touched the field.
    vorn::plat::testing::FailAllocation fail(1);
    EXPECT_EQ(fill("N", 3, b, "s=1,z"), 0);
  }
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(g_lidas, 0u);
  vorn::plat::testing::FailAllocation fail(1);
  EXPECT_EQ(PARPREE_cria_vazio(), nullptr);
  vorn::plat::testing::FailAllocation again(1);
  EXPECT_EQ(FIELDTYPES_criaParametrosDePreenchef(), nullptr);
}

// Adds the first list argument to digits, so the result proves that both arrived. The sum is cut
// to a signed char: 3 + 125 is 128 and comes back as -128.
signed char VR_CDECL format_handler(const char*, int32_t digits, unsigned char*,
                                    const unsigned char*, const char*, va_list args) {
  return static_cast<signed char>(digits + va_arg(args, int));
}

// Leaves the list alone, since the case that uses it passes none and there would be no argument to
// read.
signed char VR_CDECL format_handler_without_arguments(const char*, int32_t digits, unsigned char*,
                                                      const unsigned char*, const char*, va_list) {
  return static_cast<signed char>(digits);
}

int g_seen = 0;
// Leaves traces of what it received: the argument in g_seen and the length of params in the field.
// 17 cannot be mistaken for the 0 or 1 of the built-in entry.
int VR_CDECL host_handler(const char*, int32_t, unsigned char* field, const unsigned char*,
                          const char* params, va_list* args) {
  g_seen = va_arg(*args, int);
  field[0] = static_cast<unsigned char>(std::strlen(params));
  return 17;
}

TEST_F(Fill, HandlerSlots) {
  EXPECT_EQ(FIELDTYPES_getTratadorDePreenchef(), nullptr);
  EXPECT_EQ(FIELDTYPES_p_salva_tratador(host_handler), host_handler);
  unsigned char b[1] = {0};
  // "s=1,c" reaches the handler unparsed: its length, 5, lands in the field, and 41 is still the
  // first argument in the list.
  EXPECT_EQ(_FIELDTYPES_p_preenche("N", 3, b, kFim, "s=1,c", 41), 17);
  EXPECT_EQ(g_seen, 41);
  EXPECT_EQ(b[0], 5);
  EXPECT_EQ(FIELDTYPES_vpreenchef("N", 3, b, kFim, "x", 0), 1);
  // The format-fill handler comes first, and its byte is sign-extended.
  EXPECT_EQ(FIELDTYPES_setTratadorDePreenchef(format_handler), format_handler);
  EXPECT_EQ(FIELDTYPES_getTratadorDePreenchef(), format_handler);
  g_seen = 0;
  // 3 + -10 is -7. The g_seen check below shows that host_handler, although still set, is not
  // called.
  EXPECT_EQ(_FIELDTYPES_p_preenche("N", 3, b, kFim, "s=1", -10), -7);
  EXPECT_EQ(_FIELDTYPES_preenchef("N", 3, b, kFim, "s=1", 125), 128 - 256);
  EXPECT_EQ(FIELDTYPES_vpreenchef("N", 3, b, kFim, "s=1", -3), 0);
  EXPECT_EQ(g_seen, 0);
  EXPECT_EQ(g_lidas, 0u);  // the built-in entry never ran
  // Without a list the handler gets an empty one.
  FIELDTYPES_setTratadorDePreenchef(format_handler_without_arguments);
  EXPECT_EQ(FIELDTYPES_p_vpreenche("N", 3, b, kFim, "s=1", nullptr), 3);
  // A null fill handler is the built-in one again.
  FIELDTYPES_setTratadorDePreenchef(nullptr);
  FIELDTYPES_p_salva_tratador(nullptr);
  teclas(digitos("9"));
  EXPECT_EQ(_FIELDTYPES_p_preenche("N", 3, b, kFim, "s=1"), 1);
  EXPECT_EQ(b[0], 9);
}

TEST_F(Fill, BigQuantityEntry) {
  // One row per quantity type: its size in bytes and the functions that enter, clear and enter,
  // read and write it.
  struct Member {
    int n;
    void (*pree)(const char*, int32_t, unsigned char*, const unsigned char*);
    void (*pree_z)(const char*, int32_t, unsigned char*, const unsigned char*);
    int (*atob)(unsigned char*, const char*);
    char* (*btoa)(char*, const unsigned char*);
  };
  const Member members[] = {{9, BINQ9_pree, BINQ9_pree_z, BINQ9_atob, BINQ9_btoa},
                            {16, BINQ16_pree, BINQ16_pree_z, BINQ16_atob, BINQ16_btoa},
                            {21, BINQ21_pree, BINQ21_pree_z, BINQ21_atob, BINQ21_btoa}};
  for (const Member& m : members) {
    SCOPED_TRACE(m.n);
    // Sized for the largest type plus four guard bytes. For each type q[m.n] is the first byte
    // past the value.
    unsigned char q[21 + 4];
    std::memset(q, 0xEE, sizeof q);
    m.atob(q, "123");
    char text[64];
    teclas({kEnter});  // only the end key: the old value stays
    m.pree("Q", 30, q, kFim);
    EXPECT_STREQ(m.btoa(text, q), "123");
    EXPECT_STREQ(jan().inicial, "123");
    teclas(digitos("4567"));
    m.pree("Q", 30, q, kFim);
    EXPECT_STREQ(m.btoa(text, q), "4567");
    teclas({kEnter});  // cleared first, then only the end key
    m.pree_z("Q", 30, q, kFim);
    EXPECT_STREQ(m.btoa(text, q), "0");
    EXPECT_EQ(q[m.n], 0xEE);
    EXPECT_EQ(jan().lim_antes, 30);
    EXPECT_EQ(jan().lim_depois, 0);
  }
  // A 50-digit value shows its last 40 digits.
  unsigned char q21[21];
  const std::string fifty = "12345678901234567890123456789012345678901234567890";
  BINQ21_atob(q21, fifty.c_str());
  teclas({kEnter});
  BINQ21_pree("Q", 50, q21, kFim);
  // Fifty digits less the first ten leaves forty.
  EXPECT_EQ(std::string(jan().inicial), fifty.substr(10));
  // A 21-byte field with decimals shown for the fill: its last 40 characters.
  teclas({kEnter});
  fill("Q", 60, q21, "s=21,c=5");
  // The point goes in after 45 digits, making 51 characters, and dropping the first 11 leaves the
  // last 40.
  EXPECT_EQ(std::string(jan().inicial), (fifty.substr(0, 45) + "." + fifty.substr(45)).substr(11));
}

}  // namespace
