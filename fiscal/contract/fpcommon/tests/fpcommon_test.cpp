// fpcommon: the cells and their defaults, the fold table against glibc's
// iconv, the common start arguments, the hooks, and one copy of the cells
// for every driver of the process.
#include "vorn/fpcommon.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/plat/dl.hpp"
#include "vorn/testing/decimal.hpp"
#include "vorn/testing/support.hpp"

namespace {

namespace dl = vorn::plat::dl;

// Takes the length explicitly, so zero bytes are kept and cells of different types can be compared
// as plain memory.
std::string bytes_of(const void* p, std::size_t n) {
  return std::string(static_cast<const char*>(p), n);
}
// Bytes in the machine's own order, as they lie in the cell.
std::string int_bytes(int v) { return bytes_of(&v, sizeof v); }

// ---------------------------------------------------------------------------
// Cells and defaults: (cell, width, bytes at load).

struct Cell {
  const char* name;
  void* address;
  // Size in bytes written out by hand, so a cell whose type shrinks or grows is noticed by the
  // tests.
  std::size_t width;
  // Must hold exactly width bytes, zeros included.
  std::string initial;
};

// Calls the accessors again each time, so comparing two results also shows whether the addresses
// stay the same. A new cell needs a row here to be covered by the tests below.
std::vector<Cell> cells() {
  return {
      {"datalida", ECFIF_aponta_datalida(), 8, std::string(8, '\0')},
      {"versao_firmware", ECFIF_aponta_versao_firmware(), 4, int_bytes(0)},
      {"porta_serial", ECFIF_aponta_porta_serial(), 4, int_bytes(1)},
      {"veloc_serial", ECFIF_aponta_veloc_serial(), 4, int_bytes(7)},
      {"paridade", ECFIF_aponta_paridade(), 4, int_bytes(0)},
      {"modo_reducao", ECFIF_aponta_modo_reducao(), 4, int_bytes(0)},
      {"inicio_dia_com_lx", ECFIF_aponta_inicio_dia_com_lx(), 4, int_bytes(0)},
      {"usando_8_bits", ECFIF_aponta_usando_8_bits(), 4, int_bytes(0)},
      {"sem_converter_brascii", ECFIF_aponta_sem_converter_brascii(), 4, int_bytes(0)},
      {"tab_brascii", ECFIF_aponta_tab_brascii(), 128,
       std::string("CueaaaaceeeiiiAA") + "E  ooouuyOU     " + "aiounN          " +
           "     AAA        " + "      aA        " + "  EEE III     I " + "O OOoO   UUUyY  " +
           "-        \"      "},
      {"modo_driver", ECFIF_aponta_modo_driver(), 1, std::string(1, '\0')},
      {"usando_driver", ECFIF_aponta_usando_driver(), 1, std::string(1, '\0')},
      {"conta_falha", ECFIF_aponta_conta_falha(), 68, std::string(68, '\0')},
      {"cfg", ECFIF_aponta_cfg(), 100, std::string(100, '\0')},
      {"cheque largura", ECFCHQ_aponta_largura(), 4, int_bytes(1696)},
      {"cheque altura", ECFCHQ_aponta_altura(), 4, int_bytes(713)},
      {"cheque ano_com_4", ECFCHQ_aponta_ano_com_4(), 4, int_bytes(0)},
      {"pfunc_aviso", ECFIF_aponta_pfunc_aviso(), sizeof(void*), std::string(sizeof(void*), '\0')},
      {"pfunc_envelope", ECFIF_aponta_pfunc_envelope(), sizeof(void*),
       std::string(sizeof(void*), '\0')},
      {"pfunc_assina_paf", ECFIF_aponta_pfunc_assina_paf(), sizeof(void*),
       std::string(sizeof(void*), '\0')},
      {"pfunc_escalador", FPCOMMON_aponta_pfunc_escalador(), sizeof(void*),
       std::string(sizeof(void*), '\0')},
  };
}

// Holds only while nothing in the process has written to a cell, so it must not follow a test that
// leaves cells changed.
TEST(Cells, DefaultsAtLoad) {
  for (const Cell& c : cells()) {
    SCOPED_TRACE(c.name);
    // Checks the row itself first: a wrong length in the table would otherwise look like a wrong
    // default.
    ASSERT_EQ(c.initial.size(), c.width);
    EXPECT_EQ(bytes_of(c.address, c.width), c.initial);
  }
}

TEST(Cells, DisjointAndStable) {
  const std::vector<Cell> first = cells();
  // Each cell is its own memory: filling one leaves every other untouched.
  for (const Cell& c : first) {
    SCOPED_TRACE(c.name);
    const std::string saved = bytes_of(c.address, c.width);
    // The fill also goes over the hook pointers, so no hook may be called until the saved bytes
    // are back.
    std::memset(c.address, 0x5A, c.width);
    // The list is fetched anew, so an accessor that returned a different address the second time
    // would fail to show the fill.
    for (const Cell& other : cells()) {
      if (other.address == c.address) {
        EXPECT_EQ(bytes_of(other.address, other.width), std::string(c.width, '\x5A'));
      } else {
        EXPECT_EQ(bytes_of(other.address, other.width), other.initial) << other.name;
      }
    }
    // Restored before the next round, because that round expects the other cells to hold their
    // initial bytes.
    std::memcpy(c.address, saved.data(), c.width);
  }
}

TEST(Cells, VersionText) {
  EXPECT_STREQ(FPCOMMON_versao_da_biblioteca(), "FPCOMMON 1.11.1");
  // Compares addresses, not text: the call must return the exported array itself.
  EXPECT_EQ(FPCOMMON_versao_da_biblioteca(), _FPCOMMON_texto_id_versao);
}

// Every non-blank entry of the fold table is what glibc's iconv makes of
// the same CP850 character with ASCII//TRANSLIT. The table folds 0xF9 (a
// diaeresis) to '"' where iconv has no transliteration.
TEST(Cells, FoldTableAgreesWithIconv) {
  // glibc takes its transliteration rules from LC_CTYPE, so the locale is set before the
  // descriptor is opened, and put back to "C" at the end.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  iconv_t cd = iconv_open("ASCII//TRANSLIT", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  const char* tab = ECFIF_aponta_tab_brascii();
  std::vector<int> differ;
  int compared = 0;
  for (int i = 0; i < 128; ++i) {
    // Blank entries are left out of the comparison, which leaves 55 of the 128.
    if (tab[i] == ' ') continue;
    char in = static_cast<char>(0x80 + i);
    char out[8] = {};
    char* pin = &in;
    char* pout = out;
    // One byte of out is held back, so the zeroed buffer stays terminated whatever iconv writes.
    std::size_t nin = 1, nout = sizeof out - 1;
    // Puts the descriptor back in its initial state, so that one character cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t r = iconv(cd, &pin, &nin, &pout, &nout);
    ASSERT_NE(r, static_cast<std::size_t>(-1)) << std::hex << 0x80 + i;
    ++compared;
    // The whole output is compared, so a transliteration to several characters counts as a
    // difference too.
    if (std::string(out) != std::string(1, tab[i])) differ.push_back(0x80 + i);
  }
  iconv_close(cd);
  std::setlocale(LC_CTYPE, "C");
  // The exact count keeps the test from passing by skipping: a letter blanked by mistake in the
  // table would lower it.
  EXPECT_EQ(compared, 55);
  EXPECT_EQ(differ, std::vector<int>{0xF9});
  EXPECT_EQ(tab[0xF9 - 0x80], '"');
}

// ---------------------------------------------------------------------------
// Common start arguments: (argument, answer, cells after), each row from
// sentinel values so that "unchanged" shows.

constexpr int kS = 77;  // sentinel

struct Arg {
  const char* argumento;
  // 1 when the argument is taken, 0 when it is left alone.
  int resposta;
  // Contents expected after the call; kS means the cell kept its sentinel.
  int paridade, veloc, modo_reducao, inicio_lx;
};

// The rows show how differently values are read: "PARX" is no parity because the word must match
// whole, while "9600bps" is still 9600 because the number ends at the first other character. Rows
// with answer 0 must leave all four cells as they were.
const Arg kArgs[] = {
    {"ECF_PARID=SEM", 1, 0, kS, kS, 0},
    {"ecf_parid=sem", 1, 0, kS, kS, 0},
    {"ECF_PARID=PAR", 1, 2, kS, kS, 0},
    {"Ecf_Parid=par", 1, 2, kS, kS, 0},
    {"ECF_PARID=IMPAR", 1, 1, kS, kS, 0},
    {"ecf_parid=Impar", 1, 1, kS, kS, 0},
    {"ECF_PARID=XYZ", 1, kS, kS, kS, 0},  // taken, parity unchanged
    {"ECF_PARID=", 1, kS, kS, kS, 0},
    {"ECF_PARID=PARX", 1, kS, kS, kS, 0},  // the value must be the whole rest
    {"ECF_PARID=SEM ", 1, kS, kS, kS, 0},
    {"ECF_VELOC=9600", 1, kS, 7, kS, 0},
    {"ECF_VELOC=19200", 1, kS, 8, kS, 0},
    {"ecf_veloc=38400", 1, kS, 9, kS, 0},
    {"ECF_VELOC=57600", 1, kS, 10, kS, 0},
    {"Ecf_Veloc=115200", 1, kS, 11, kS, 0},
    {"ECF_VELOC=230400", 1, kS, 12, kS, 0},
    {"ECF_VELOC=4800", 1, kS, kS, kS, 0},  // taken, speed unchanged
    {"ECF_VELOC=", 1, kS, kS, kS, 0},
    {"ECF_VELOC=abc", 1, kS, kS, kS, 0},
    {"ECF_VELOC= 9600", 1, kS, 7, kS, 0},  // the C library's conversion
    {"ECF_VELOC=9600bps", 1, kS, 7, kS, 0},
    {"ECF_MODO_REDUCAO=1", 1, kS, kS, 1, 0},
    {"ecf_modo_reducao=23", 1, kS, kS, 23, 0},
    {"ECF_MODO_REDUCAO=", 1, kS, kS, 0, 0},
    {"ECF_MODO_REDUCAO=-2", 1, kS, kS, -2, 0},
    {"ECF_MODO_REDUCAO=99999999999", 1, kS, kS, 2147483647, 0},
    {"ECF_INICIO_DIA_COM_LX", 1, kS, kS, kS, 1},
    {"ecf_inicio_dia_com_lx", 1, kS, kS, kS, 1},
    {"ECF_INICIO_DIA_COM_LX=1", 0, kS, kS, kS, 0},  // trailing text: not taken
    {"ECF_INICIO_DIA_COM_LXX", 0, kS, kS, kS, 0},
    {"ECF_INICIO_DIA", 0, kS, kS, kS, 0},
    {"FPBEMATECH_FLAGS=1", 0, kS, kS, kS, 0},
    {"ECF_PARIDADE=SEM", 0, kS, kS, kS, 0},
    {"ECF_PORTA=2", 0, kS, kS, kS, 0},
    {"PORT_COM=3", 0, kS, kS, kS, 0},
    {" ECF_VELOC=9600", 0, kS, kS, kS, 0},
    {"ECF_VELOC", 0, kS, kS, kS, 0},
    {"", 0, kS, kS, kS, 0},
    {nullptr, 0, kS, kS, kS, 0},
};

// The cells are reset for each row, so no row depends on the one before. The day-start flag begins
// at 0 rather than kS, since the parser only ever sets it to 1.
TEST(Arguments, CommonKeys) {
  for (const Arg& a : kArgs) {
    SCOPED_TRACE(a.argumento ? a.argumento : "(null)");
    *ECFIF_aponta_paridade() = kS;
    *ECFIF_aponta_veloc_serial() = kS;
    *ECFIF_aponta_modo_reducao() = kS;
    *ECFIF_aponta_inicio_dia_com_lx() = 0;
    EXPECT_EQ(FPCOMMON_tratou_argumento(a.argumento), a.resposta);
    EXPECT_EQ(*ECFIF_aponta_paridade(), a.paridade);
    EXPECT_EQ(*ECFIF_aponta_veloc_serial(), a.veloc);
    EXPECT_EQ(*ECFIF_aponta_modo_reducao(), a.modo_reducao);
    EXPECT_EQ(*ECFIF_aponta_inicio_dia_com_lx(), a.inicio_lx);
    // The port has no common key, so it must keep its default through all the rows, "ECF_PORTA=2"
    // included.
    EXPECT_EQ(*ECFIF_aponta_porta_serial(), 1);
  }
}

// The reduction mode is the decimal number after the key as the 32-bit
// Windows atol reads it: blanks and a sign first, saturating, up to the
// first other character.
TEST(Arguments, ReductionModeIsReadAsThe32BitAtol) {
  // The texts and their expected values come from the shared table, so this parser is held to the
  // same conversion as other users of that table.
  for (const auto& d : vorn::testing::kDecimalTexts) {
    SCOPED_TRACE(d.text);
    *ECFIF_aponta_modo_reducao() = kS;
    // The key is taken whatever follows it, so the answer is 1 even for text that is not a number.
    // The temporary string lives until the call has returned.
    EXPECT_EQ(FPCOMMON_tratou_argumento((std::string("ECF_MODO_REDUCAO=") + d.text).c_str()), 1);
    EXPECT_EQ(*ECFIF_aponta_modo_reducao(), d.atol32);
  }
}

// ---------------------------------------------------------------------------
// Hooks.

struct Recorded {
  // The hooks below append here and nothing clears it, so tests that compare whole lists need a
  // record that is empty when they start.
  std::vector<int> fases;
  // The pointers themselves are kept, to check that each call was handed the same word.
  std::vector<int*> palavras;
  std::vector<std::pair<int, std::string>> avisos;
  int yields = 0;
} g_rec;

// Adding one to the word leaves a trace in fpcommon's memory that the test can read back later.
void envelope_hook(int fase, int* palavra) {
  g_rec.fases.push_back(fase);
  g_rec.palavras.push_back(palavra);
  ++*palavra;
}
// The answer depends on the motive and differs from the 0 given without a hook: motive 3 returns
// 43. Null text is recorded as "(null)", since a std::string cannot be built from null.
int aviso_hook(int motivo, const char* texto) {
  g_rec.avisos.emplace_back(motivo, texto ? texto : "(null)");
  return 40 + motivo;
}
void yield_hook() { ++g_rec.yields; }

TEST(Hooks, EnvelopePhasesShareOneWord) {
  *ECFIF_aponta_pfunc_envelope() = envelope_hook;
  ECFIF_envelope_inicia();
  ECFIF_envelope_libera_e_retoma();
  ECFIF_envelope_termina();
  ECFIF_envelope_inicia();
  // Start is phase 0, release and resume 2, end 1, in the order of the four calls above.
  EXPECT_EQ(g_rec.fases, (std::vector<int>{0, 2, 1, 0}));
  // Must stop the test here on failure, because the lines below index the list.
  ASSERT_EQ(g_rec.palavras.size(), 4u);
  ASSERT_NE(g_rec.palavras[0], nullptr);
  for (int* p : g_rec.palavras) EXPECT_EQ(p, g_rec.palavras[0]);
  // The word is the host's: what it left there stays.
  EXPECT_EQ(*g_rec.palavras[0], 4);
}

TEST(Hooks, WarningsPassMotiveAndTextAndReturnTheAnswer) {
  *ECFIF_aponta_pfunc_aviso() = aviso_hook;
  EXPECT_EQ(ECFIF_avisa_txt_motivo(3, "Lendo status ECF"), 43);
  // The call without a text reaches the hook as null, recorded below as "(null)".
  EXPECT_EQ(ECFIF_avisa_motivo(1), 41);
  EXPECT_EQ(ECFIF_avisa_txt_motivo(0, nullptr), 40);
  const std::vector<std::pair<int, std::string>> want = {
      {3, "Lendo status ECF"}, {1, "(null)"}, {0, "(null)"}};
  EXPECT_EQ(g_rec.avisos, want);
}

TEST(Hooks, YieldOncePerCall) {
  // Would raise the count to 6 if it were held back and delivered once the hook is installed.
  FPCOMMON_escalador();  // no hook yet: nothing
  *FPCOMMON_aponta_pfunc_escalador() = yield_hook;
  for (int i = 0; i < 5; ++i) FPCOMMON_escalador();
  EXPECT_EQ(g_rec.yields, 5);
}

// Needs empty hook cells and an empty record, so it cannot follow a test that installs a hook in
// the same process.
TEST(Hooks, WithoutHooksNothingHappens) {
  EXPECT_EQ(ECFIF_avisa_txt_motivo(3, "x"), 0);
  EXPECT_EQ(ECFIF_avisa_txt_motivo(2, nullptr), 0);
  EXPECT_EQ(ECFIF_avisa_motivo(1), 0);
  ECFIF_envelope_inicia();
  ECFIF_envelope_libera_e_retoma();
  ECFIF_envelope_termina();
  FPCOMMON_escalador();
  // fpcommon offers no call that runs this hook, so only its cell can be checked.
  EXPECT_EQ(*ECFIF_aponta_pfunc_assina_paf(), nullptr);
  // A hook removed again is no longer called.
  *ECFIF_aponta_pfunc_aviso() = aviso_hook;
  *ECFIF_aponta_pfunc_aviso() = nullptr;
  EXPECT_EQ(ECFIF_avisa_motivo(2), 0);
  EXPECT_TRUE(g_rec.avisos.empty());
}

// ---------------------------------------------------------------------------
// One copy per process: two drivers loaded apart (RTLD_LOCAL) share the
// cells and hooks of the one fpcommon.

struct Library {
  // open is given the address of error, so that member must be declared before h: members are
  // initialised in order of declaration, and the string has to exist by then.
  explicit Library(const char* name) : h(dl::open(name, &error)) {}
  ~Library() {
    // A failed open leaves h null, and there is then nothing to close.
    if (h) dl::close(h);
  }
  // The caller names the function type and nothing checks it against the library, so it must match
  // the exported signature exactly.
  template <typename F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(dl::symbol(h, name));
  }
  std::string error;
  dl::Handle h;
};

TEST(OneCopy, DriversShareCellsAndHooks) {
  Library a("libfpcommon_drv_a.so");
  Library b("libfpcommon_drv_b.so");
  // Stops before any symbol is looked up through a null handle, and shows the loader's message.
  ASSERT_NE(a.h, nullptr) << a.error;
  ASSERT_NE(b.h, nullptr) << b.error;

  // The drivers' own names stay apart.
  using Texto = const char* (*)();
  ASSERT_NE(a.fn<Texto>("ECFIF_versao_da_biblioteca"), nullptr);
  EXPECT_STREQ(a.fn<Texto>("ECFIF_versao_da_biblioteca")(), "STUB a");
  EXPECT_STREQ(b.fn<Texto>("ECFIF_versao_da_biblioteca")(), "STUB b");

  // The same cells for the host and both drivers.
  using Celulas = void (*)(void**);
  // Six slots, to match what stub_celulas writes. The order is fixed: slot 1 is the speed cell,
  // used again below.
  std::array<void*, 6> ca{}, cb{};
  a.fn<Celulas>("stub_celulas")(ca.data());
  b.fn<Celulas>("stub_celulas")(cb.data());
  const std::array<void*, 6> host = {ECFIF_aponta_porta_serial(),
                                     ECFIF_aponta_veloc_serial(),
                                     ECFIF_aponta_cfg(),
                                     ECFIF_aponta_tab_brascii(),
                                     reinterpret_cast<void*>(ECFIF_aponta_pfunc_aviso()),
                                     reinterpret_cast<void*>(ECFIF_aponta_pfunc_envelope())};
  // Equal addresses, not just equal values, prove that there is a single copy.
  EXPECT_EQ(ca, host);
  EXPECT_EQ(cb, host);

  // An argument taken through one driver is seen by the other.
  using Trata = int (*)(const char*);
  EXPECT_EQ(a.fn<Trata>("ECFIF_tratou_argumento")("STUB_a"), 1);
  // Driver b does not know a's key and passes it on to fpcommon, which does not take it either.
  EXPECT_EQ(b.fn<Trata>("ECFIF_tratou_argumento")("STUB_a"), 0);
  EXPECT_EQ(a.fn<Trata>("ECFIF_tratou_argumento")("ECF_VELOC=115200"), 1);
  // Set through a and read at the address b reported: 115200 is speed code 11.
  EXPECT_EQ(*static_cast<int*>(cb[1]), 11);

  // One hook installed by the host serves both.
  *ECFIF_aponta_pfunc_aviso() = aviso_hook;
  *ECFIF_aponta_pfunc_envelope() = envelope_hook;
  using Avisa = int (*)(const char*);
  // stub_avisa sends motive 3, so the hook answers 40 + 3.
  EXPECT_EQ(a.fn<Avisa>("stub_avisa")("de a"), 43);
  EXPECT_EQ(b.fn<Avisa>("stub_avisa")("de b"), 43);
  using Troca = void (*)();
  // Each exchange starts and ends the envelope, giving 0, 1 per driver. The yield between them
  // does nothing, as no yield hook is installed here.
  a.fn<Troca>("stub_troca")();
  b.fn<Troca>("stub_troca")();
  const std::vector<std::pair<int, std::string>> want = {{3, "de a"}, {3, "de b"}};
  EXPECT_EQ(g_rec.avisos, want);
  EXPECT_EQ(g_rec.fases, (std::vector<int>{0, 1, 0, 1}));
  // Both drivers' calls hand the hook the same word, so it too exists once per process.
  for (int* p : g_rec.palavras) EXPECT_EQ(p, g_rec.palavras[0]);
}

}  // namespace
