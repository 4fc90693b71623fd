// dynstr: edge cases, result codes, growth, fault injection, files, locale.
#include "vorn/dynstr.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace {

using vorn::plat::testing::FailAllocation;
using vorn::testing::read_file;
using vorn::testing::TempWorkDir;
using vorn::testing::write_file;

// The handle's documented field order, to check capacity, which no export shows.
struct Fields {
  // Null on a new handle and again after destaca; reserve or aloca allocates it, even for an empty
  // text.
  char* text;
  // Excludes the final NUL, so the block behind text is capacity + 1 bytes.
  uint32_t capacity;
  // Must never exceed length: the library computes the unread count as length - readpos in
  // unsigned arithmetic, which would wrap.
  uint32_t readpos;
  uint32_t length;
  uint32_t options;
};
// The cast holds only while Fields repeats the member order and types of struct DYNSTR in
// dynstr.cpp; change both together. The result is a live view of the handle, so a value needed
// after a later call has to be copied out first.
const Fields& fields(const DYNSTR* h) { return *reinterpret_cast<const Fields*>(h); }

struct Destroy {
  void operator()(DYNSTR* h) const { DYNSTR_destroi(h); }
};
using Handle = std::unique_ptr<DYNSTR, Destroy>;

// With no argument the handle has no buffer at all, whereas make("") would go through DYNSTR_puts
// and allocate one. EXPECT is used because the ASSERT macros return without a value and cannot
// appear in a function that returns a Handle.
Handle make(const char* text = nullptr) {
  DYNSTR* h = nullptr;
  EXPECT_EQ(DYNSTR_cria(&h), 0);
  if (text) {
    EXPECT_EQ(DYNSTR_puts(h, text), 0);
  }
  return Handle(h);
}

// Whole stored content, embedded NULs included.
std::string whole(const DYNSTR* h) {
  // The 99 is a marker the call must overwrite: a handle without a buffer has to report 0, and a
  // leftover 99 would read past the one-byte empty text.
  uint32_t n = 99;
  const char* p = DYNSTR_texto_e_tamanho(h, &n);
  return std::string(p, n);
}

// Text detached by DYNSTR_destaca came from the library's allocator, so it goes back through
// DYNSTR_libera_memoria and not through delete.
struct Freed {
  void operator()(char* p) const { DYNSTR_libera_memoria(p); }
};

// ---------------------------------------------------------------------------
// The edge cases worth testing, one table; each case runs in its own folder.

struct EdgeCase {
  // Becomes part of the gtest test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<void()> run;
};

// The table is a function-local static, built on the first call. The suite instantiation below
// asks for its size while tests are being registered, and this way it cannot meet a table that is
// not constructed yet.
const std::vector<EdgeCase>& edge_cases() {
  static const std::vector<EdgeCase> cases = {
      {"StrOfNullOrEmptyHandleIsEmptyText",
       [] {
         ASSERT_NE(DYNSTR_str(nullptr), nullptr);
         EXPECT_STREQ(DYNSTR_str(nullptr), "");
         Handle h = make();
         ASSERT_NE(DYNSTR_str(h.get()), nullptr);
         EXPECT_STREQ(DYNSTR_str(h.get()), "");
         EXPECT_STREQ(DYNSTR_vs_str(h.get()), "");
         // The underscore name is an alias of the same function, so it has to accept a null handle
         // as well.
         EXPECT_STREQ(_DYNSTR_vs_str(nullptr), "");
       }},
      {"EmptyPutsAllocatesCapacity128",
       [] {
         Handle h = make();
         EXPECT_EQ(fields(h.get()).text, nullptr);
         // Even zero bytes pass through reserve: the needed capacity is 0 + 1 = 1, the present one
         // is 0, and the minimum step raises it to 128.
         EXPECT_EQ(DYNSTR_puts(h.get(), ""), 0);
         EXPECT_NE(fields(h.get()).text, nullptr);
         EXPECT_EQ(fields(h.get()).capacity, 128u);
         EXPECT_EQ(DYNSTR_tam(h.get()), 0u);
         EXPECT_STREQ(DYNSTR_str(h.get()), "");
       }},
      {"BlockWithEmbeddedNuls",
       [] {
         Handle h = make();
         // The count decides how much is stored, so the length is 5, while a reader of the C
         // string stops at the NUL after "ab".
         EXPECT_EQ(DYNSTR_put_bloco(h.get(), "ab\0cd", 5), 0);
         EXPECT_EQ(DYNSTR_tam(h.get()), 5u);
         EXPECT_STREQ(DYNSTR_str(h.get()), "ab");
         EXPECT_EQ(whole(h.get()), std::string("ab\0cd", 5));
       }},
      {"ReadPositionAfterThreeGetc",
       [] {
         Handle h = make("abcdef");
         EXPECT_EQ(DYNSTR_getc(h.get()), 'a');
         EXPECT_EQ(DYNSTR_getc(h.get()), 'b');
         EXPECT_EQ(DYNSTR_getc(h.get()), 'c');
         EXPECT_STREQ(DYNSTR_str(h.get()), "def");
         EXPECT_EQ(DYNSTR_tam(h.get()), 3u);
         uint32_t n = 0;
         // Unlike DYNSTR_str and DYNSTR_tam, this call ignores the read position and answers with
         // the stored text from its first byte.
         EXPECT_STREQ(DYNSTR_texto_e_tamanho(h.get(), &n), "abcdef");
         EXPECT_EQ(n, 6u);
         // destaca moves the unread "def" and its NUL to the front and shrinks the block to 3 + 1
         // bytes, so exactly four bytes may be examined below.
         std::unique_ptr<char, Freed> out(DYNSTR_destaca(h.get()));
         ASSERT_NE(out, nullptr);
         EXPECT_EQ(std::string(out.get(), 4), std::string("def\0", 4));
         EXPECT_EQ(DYNSTR_tam(h.get()), 0u);
         EXPECT_STREQ(DYNSTR_str(h.get()), "");
         EXPECT_EQ(fields(h.get()).text, nullptr);
       }},
      {"StripLeadingZeros",
       [] {
         Handle a = make("000");
         // The run of three covers the entire unread text, so it is cut to two and one zero stays;
         // a number made of zeros does not become empty.
         EXPECT_EQ(DYNSTR_tirou_caracteres_do_inicio(a.get(), '0'), 2u);
         EXPECT_EQ(whole(a.get()), "0");
         Handle b = make("0012");
         EXPECT_EQ(DYNSTR_tirou_caracteres_do_inicio(b.get(), '0'), 2u);
         EXPECT_EQ(whole(b.get()), "12");
       }},
      {"TrailingBlanksNeverBeforeReadPosition",
       [] {
         Handle h = make("a   ");
         DYNSTR_getc(h.get());
         DYNSTR_getc(h.get());
         // Two reads put the read position at 2 and the length is 4. Trimming stops when the
         // length reaches 2, so the blank already read stays stored and nothing is left unread.
         EXPECT_EQ(DYNSTR_tirou_brancos_do_final(h.get()), 2u);
         EXPECT_EQ(whole(h.get()), "a ");
         EXPECT_EQ(DYNSTR_tam(h.get()), 0u);
         EXPECT_EQ(DYNSTR_tirou_brancos_do_final(h.get()), 0u);
       }},
      {"LineRebreaking",
       [] {
         Handle h = make("abc def");
         // At index 3 the line is 3 long, but the backward search starts at index 2 and finds no
         // blank. At index 4 it finds the one at 3 and turns it into a line feed. The result 7 is
         // the unread length, not the number of breaks.
         EXPECT_EQ(DYNSTR_ajusta_quebras_de_linha(h.get(), 3), 7u);
         EXPECT_EQ(whole(h.get()), "abc\ndef");
         Handle w = make("abcdefgh");
         // Without a blank there is nowhere to break, so the line stays longer than the width and
         // the text is unchanged.
         EXPECT_EQ(DYNSTR_ajusta_quebras_de_linha(w.get(), 3), 8u);
         EXPECT_EQ(whole(w.get()), "abcdefgh");
       }},
      {"FileWithNulAppendedUpToIt",
       [] {
         // The explicit size 9 is needed because building the string from the literal alone would
         // stop at the NUL and lose "tail".
         ASSERT_TRUE(write_file("nul.bin", std::string("head\0tail", 9)));
         Handle h = make();
         EXPECT_EQ(DYNSTR_le_arquivo(h.get(), "nul.bin"), 0);
         EXPECT_EQ(whole(h.get()), "head");
         ASSERT_TRUE(write_file("empty.txt", ""));
         Handle e = make();
         // The first read returns 0 bytes, so nothing is appended and the handle still has no
         // buffer; the calls below answer from the shared empty text.
         EXPECT_EQ(DYNSTR_le_arquivo(e.get(), "empty.txt"), 0);
         EXPECT_EQ(DYNSTR_tam(e.get()), 0u);
         EXPECT_STREQ(DYNSTR_str(e.get()), "");
       }},
      {"CreateFromMissingFile",
       [] {
         DYNSTR* h = reinterpret_cast<DYNSTR*>(&h);  // anything but null
         EXPECT_EQ(DYNSTR_cria_lendo_arquivo(&h, "missing.txt"), 6);
         EXPECT_EQ(h, nullptr);
       }},
  };
  return cases;
}

// The parameter is an index into edge_cases(), not the case itself.
class DynstrEdge : public TempWorkDir, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DynstrEdge, Case) { edge_cases()[GetParam()].run(); }

// Range excludes its end, so the indexes run from 0 to size - 1 and a new table entry becomes a
// test without changes here.
INSTANTIATE_TEST_SUITE_P(All, DynstrEdge, ::testing::Range<std::size_t>(0, edge_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& i) {
                           return std::string(edge_cases()[i.param].name);
                         });

// ---------------------------------------------------------------------------
// Result codes.

struct CodeCase {
  const char* name;
  // Written as a plain number, so renumbering a DYNSTR_ERR_ constant, which callers see as part of
  // the interface, makes the case fail.
  int expected;
  std::function<int()> call;
};

// One int is always passed, so fmt may consume at most one int argument.
int printf_into(DYNSTR* h, const char* fmt) { return _DYNSTR_printf(h, fmt, 1); }

const std::vector<CodeCase>& code_cases() {
  // Static, so the lambdas in the table can use it without a capture.
  static DYNSTR* const null_h = nullptr;
  static const std::vector<CodeCase> cases = {
      {"CriaNullVariable", 2, [] { return DYNSTR_cria(nullptr); }},
      {"PutsNullHandle", 2, [] { return DYNSTR_puts(null_h, "x"); }},
      {"PutcNullHandle", 2, [] { return DYNSTR_putc(null_h, 'x'); }},
      {"PutBlocoNullHandle", 2, [] { return DYNSTR_put_bloco(null_h, "x", 1); }},
      {"AppendNullHandle", 2, [] { return DYNSTR_append(null_h, make("x").get()); }},
      {"PrintfNullHandle", 2, [] { return printf_into(null_h, "%d"); }},
      {"AlocaNullHandle", 2, [] { return DYNSTR_aloca(null_h, 10); }},
      {"LeArquivoNullHandle", 2, [] { return DYNSTR_le_arquivo(null_h, "x"); }},
      {"EscreveArquivoNullHandle", 2, [] { return DYNSTR_escreve_arquivo(null_h, "x"); }},
      {"DestroiNullHandle", 0, [] { return DYNSTR_destroi(null_h) + _DYNSTR_vs_destroi(null_h); }},
      {"PutsNullText", 8, [] { return DYNSTR_puts(make().get(), nullptr); }},
      {"PutBlocoNullBytes", 8, [] { return DYNSTR_put_bloco(make().get(), nullptr, 1); }},
      {"PutBlocoNullBytesNoCount", 0, [] { return DYNSTR_put_bloco(make().get(), nullptr, 0); }},
      {"AppendNullSource", 5, [] { return DYNSTR_append(make().get(), nullptr); }},
      {"LeArquivoNullName", 8, [] { return DYNSTR_le_arquivo(make().get(), nullptr); }},
      {"EscreveArquivoNullName", 8, [] { return DYNSTR_escreve_arquivo(make().get(), nullptr); }},
      {"LeArquivoMissing", 6, [] { return DYNSTR_le_arquivo(make().get(), "missing.txt"); }},
      {"LeArquivoUnderAFile", 6,
       [] {
         // A regular file cannot act as a folder, so opening a path below it fails.
         write_file("plain.txt", "x");
         return DYNSTR_le_arquivo(make().get(), "plain.txt/inner.txt");
       }},
      {"LeArquivoDirectory", 6, [] { return DYNSTR_le_arquivo(make().get(), "."); }},
      {"LeArquivoReadError", 7,
       [] {
         // Reading this process's memory at offset 0 fails with EIO.
         Handle h = make("kept");
         const int rc = DYNSTR_le_arquivo(h.get(), "/proc/self/mem");
         // No result code is -1, so the case also fails when the earlier content was altered, even
         // if the code itself was right.
         return whole(h.get()) == "kept" ? rc : -1;
       }},
      {"EscreveArquivoNoFolder", 6,
       [] { return DYNSTR_escreve_arquivo(make("x").get(), "no/such/folder.txt"); }},
      {"EscreveArquivoFullDevice", 9,
       [] { return DYNSTR_escreve_arquivo(make("x").get(), "/dev/full"); }},
      {"PrintfFormatError", 4,
       [] {
         // A wide character the "C" locale cannot convert makes vsnprintf fail.
         static const wchar_t bad[] = {0x20AC, 0};
         // The measuring call of vsnprintf, which has no destination, already fails here, so the
         // handle is left before it reserves memory.
         return _DYNSTR_printf(make().get(), "%ls", bad);
       }},
      {"CriaInicNullText", 8,
       [] {
         DYNSTR* h = nullptr;
         // The handle is created first and the null text is found only when filling it;
         // create_with must then destroy the handle and clear the variable. A handle left behind
         // shows up as -1.
         const int rc = DYNSTR_cria_inic(&h, nullptr);
         return h ? -1 : rc;
       }},
      {"CriaPrintfFormatError", 4,
       [] {
         static const wchar_t bad[] = {0x20AC, 0};
         DYNSTR* h = nullptr;
         // This path does not use create_with: DYNSTR_cria_vprintf has its own cleanup through
         // DYNSTR_ptr_destroi, so it needs its own case.
         const int rc = _DYNSTR_cria_printf(&h, "%ls", bad);
         return h ? -1 : rc;
       }},
      {"CriaLendoArquivoNullName", 8,
       [] {
         DYNSTR* h = nullptr;
         const int rc = DYNSTR_cria_lendo_arquivo(&h, nullptr);
         return h ? -1 : rc;
       }},
      {"LengthPastLimit", 3,
       [] {
         // The limit is checked before a single byte is read.
         Handle h = make("ab");
         // 2 + 0xFFFFFFFE is 0x100000000, above the limit of 0xFFFFFFFE. The sum is made in 64
         // bits; in 32 bits it would wrap to 0 and pass the check, and the copy would run far past
         // the one-character literal.
         const int rc = DYNSTR_put_bloco(h.get(), "x", 0xFFFFFFFEu);
         return whole(h.get()) == "ab" ? rc : -1;
       }},
  };
  return cases;
}

class DynstrCode : public TempWorkDir, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(DynstrCode, Result) {
  const CodeCase& c = code_cases()[GetParam()];
  EXPECT_EQ(c.call(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, DynstrCode, ::testing::Range<std::size_t>(0, code_cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& i) {
                           return std::string(code_cases()[i.param].name);
                         });

TEST(DynstrCode, NullFormatOfVprintfIsNullText) {
  Handle h = make();
  const char* no_format = nullptr;
  // Through a variable so the format check of the compiler does not object.
  EXPECT_EQ(_DYNSTR_printf(h.get(), no_format), 8);
}

TEST(DynstrCode, ReadersOnNullHandle) {
  EXPECT_EQ(DYNSTR_getc(nullptr), -1);
  EXPECT_EQ(DYNSTR_peek(nullptr), -1);
  EXPECT_EQ(DYNSTR_tam(nullptr), 0u);
  EXPECT_EQ(DYNSTR_disponiveis(nullptr), 0u);
  char buf[4];
  // A null handle returns before the destination is touched, so buf may stay uninitialised.
  EXPECT_EQ(DYNSTR_get_bloco(nullptr, buf, 4), 0u);
  EXPECT_STREQ(DYNSTR_pulando_brancos(nullptr), "");
  // Starts at 7 to show that the length is set to 0 for a null handle too, rather than left alone.
  uint32_t n = 7;
  EXPECT_STREQ(DYNSTR_texto_e_tamanho(nullptr, &n), "");
  EXPECT_EQ(n, 0u);
  // A null handle gives null, while a valid handle with nothing stored gives an empty text the
  // caller must free.
  EXPECT_EQ(DYNSTR_destaca(nullptr), nullptr);
  DYNSTR_rewind(nullptr);
  DYNSTR_limpa(nullptr);
  DYNSTR_salva_opcoes(nullptr, 1);
  // The call hands back its own argument, whether that pointer is null or points to a null handle.
  EXPECT_EQ(DYNSTR_ptr_destroi(nullptr), nullptr);
  DYNSTR* none = nullptr;
  EXPECT_EQ(DYNSTR_ptr_destroi(&none), &none);
}

// ---------------------------------------------------------------------------
// Growth.

TEST(DynstrGrowth, FirstAppendThenGeometric) {
  Handle h = make();
  std::vector<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(DYNSTR_putc(h.get(), 'a' + i % 26), 0);
    const Fields& f = fields(h.get());
    if (seen.empty() || seen.back() != f.capacity) seen.push_back(f.capacity);
    // reserve asks for one character more than the text, so after an append the length stays
    // strictly below the capacity.
    ASSERT_LT(f.length, f.capacity);
    ASSERT_EQ(f.text[f.length], '\0');
  }
  // The step is half the capacity but at least 128. At length 127 putc lacks its spare byte and
  // 128 grows to 256, then 384; from there halves win: 384 + 192 = 576, 576 + 288 = 864, up to
  // 1944 + 972 = 2916. A build with DYNSTR_GROWTH_STRICT grows by 128 each time here and would not
  // match this list.
  EXPECT_EQ(seen, (std::vector<uint32_t>{128, 256, 384, 576, 864, 1296, 1944, 2916}));
  EXPECT_EQ(DYNSTR_tam(h.get()), 2000u);
  EXPECT_EQ(DYNSTR_str(h.get())[1999], 'a' + 1999 % 26);
}

TEST(DynstrGrowth, LargeAppendTakesWhatItNeeds) {
  Handle h = make("x");
  const std::string big(5000, 'b');
  ASSERT_EQ(DYNSTR_puts(h.get(), big.c_str()), 0);
  // The new length is 5001 and one spare makes 5002. A normal step would only reach 128 + 128 =
  // 256, so the larger figure is taken as it is.
  EXPECT_EQ(fields(h.get()).capacity, 5002u);
  EXPECT_EQ(whole(h.get()), "x" + big);
}

TEST(DynstrGrowth, LimpaKeepsBuffer) {
  Handle h = make(std::string(300, 'z').c_str());
  // 301 here: 300 characters plus the spare one, as the first step of 128 is too small.
  const uint32_t cap = fields(h.get()).capacity;
  DYNSTR_getc(h.get());
  DYNSTR_limpa(h.get());
  EXPECT_EQ(fields(h.get()).capacity, cap);
  EXPECT_EQ(DYNSTR_tam(h.get()), 0u);
  EXPECT_EQ(fields(h.get()).readpos, 0u);
  EXPECT_STREQ(DYNSTR_str(h.get()), "");
}

TEST(DynstrGrowth, AlocaSetsCapacityAndNeverCutsText) {
  Handle h = make("abcdef");
  EXPECT_EQ(DYNSTR_aloca(h.get(), 1000), 0);
  EXPECT_EQ(fields(h.get()).capacity, 1000u);
  EXPECT_EQ(DYNSTR_aloca(h.get(), 2), 0);  // below the length: raised to it
  EXPECT_EQ(fields(h.get()).capacity, 6u);
  EXPECT_EQ(whole(h.get()), "abcdef");
  // Capacity and length are both 6, so the fast path of putc has no room; the slow one needs 8 and
  // grows to 6 + 128 = 134.
  EXPECT_EQ(DYNSTR_putc(h.get(), 'g'), 0);
  EXPECT_EQ(whole(h.get()), "abcdefg");

  Handle fresh = make();
  // A capacity of 0 already equals the request, but there is no buffer yet, so the call must still
  // allocate the single byte for the NUL.
  EXPECT_EQ(DYNSTR_aloca(fresh.get(), 0), 0);
  EXPECT_NE(fields(fresh.get()).text, nullptr);
  EXPECT_STREQ(DYNSTR_str(fresh.get()), "");
  EXPECT_EQ(DYNSTR_puts(fresh.get(), "ok"), 0);
  EXPECT_EQ(whole(fresh.get()), "ok");
}

TEST(DynstrGrowth, WipeOptionKeepsContentAcrossGrowth) {
  Handle h = make("secret");
  // The option has to be set before the growth below, since reallocate looks at it on each call.
  // The extra bit 0x10 shows that the value is stored whole, without masking.
  DYNSTR_salva_opcoes(h.get(), DYNSTR_OPT_WIPE | 0x10);
  EXPECT_EQ(fields(h.get()).options, 0x11u);
  const std::string more(1000, 's');
  // 6 + 1000 characters do not fit in 128, so the text is copied to a new block and the old one
  // zeroed before release; destaca then takes the same path when it shrinks.
  EXPECT_EQ(DYNSTR_puts(h.get(), more.c_str()), 0);
  EXPECT_EQ(whole(h.get()), "secret" + more);
  std::unique_ptr<char, Freed> out(DYNSTR_destaca(h.get()));
  EXPECT_EQ(std::string(out.get()), "secret" + more);
}

// ---------------------------------------------------------------------------
// Fault injection: failures leave everything as it was.

TEST(DynstrFault, FailedGrowthKeepsContentAndCapacity) {
  using Append = std::function<int(DYNSTR*, const DYNSTR*)>;
  // Must be long enough to outgrow the first 128 bytes: 4 + 200 + 1 = 205. A text that fitted
  // would cause no allocation and the injected failure would never be met.
  const std::string big(200, 'q');
  const std::vector<std::pair<const char*, Append>> appends = {
      {"puts", [&](DYNSTR* h, const DYNSTR*) { return DYNSTR_puts(h, big.c_str()); }},
      {"put_bloco", [&](DYNSTR* h, const DYNSTR*) { return DYNSTR_put_bloco(h, big.data(), 200); }},
      {"printf", [&](DYNSTR* h, const DYNSTR*) { return _DYNSTR_printf(h, "%s", big.c_str()); }},
      {"append", [](DYNSTR* h, const DYNSTR* src) { return DYNSTR_append(h, src); }},
      {"aloca", [](DYNSTR* h, const DYNSTR*) { return DYNSTR_aloca(h, 4096); }},
  };
  for (const auto& [name, append] : appends) {
    for (uint32_t options : {0u, 1u}) {  // realloc path and wiping copy path
      SCOPED_TRACE(std::string(name) + " options " + std::to_string(options));
      Handle h = make("keep");
      Handle src = make(big.c_str());  // made before the failure is armed
      DYNSTR_salva_opcoes(h.get(), options);
      // A copy, not a reference, because a reference would follow the handle and compare its
      // fields with themselves.
      const Fields before = fields(h.get());
      int rc;
      {
        // Kept in its own block so that the injection ends before the handle is checked and the
        // append repeated.
        FailAllocation fail(1);
        rc = append(h.get(), src.get());
      }
      EXPECT_EQ(rc, 3);
      EXPECT_EQ(whole(h.get()), "keep");
      EXPECT_EQ(fields(h.get()).capacity, before.capacity);
      // The old block must still be in place: reallocate stores the new pointer and capacity only
      // after the allocation has succeeded.
      EXPECT_EQ(fields(h.get()).text, before.text);
      EXPECT_EQ(append(h.get(), src.get()), 0);  // works once memory is back
    }
  }
}

TEST(DynstrFault, PutcFailingToGrow) {
  Handle h = make(std::string(127, 'p').c_str());  // capacity 128, no room for one more
  ASSERT_EQ(fields(h.get()).capacity, 128u);
  // The object lives to the end of the test, so the second putc succeeds while it is still active.
  FailAllocation fail(1);
  EXPECT_EQ(DYNSTR_putc(h.get(), 'x'), 3);
  EXPECT_EQ(whole(h.get()), std::string(127, 'p'));
  EXPECT_EQ(DYNSTR_putc(h.get(), 'x'), 0);  // only the first allocation failed
  EXPECT_EQ(DYNSTR_tam(h.get()), 128u);
}

TEST(DynstrFault, FailedCreationLeavesVariableNull) {
  // Static, so the lambdas below can name it without a capture.
  static const char* const kName = "data.txt";
  struct Create {
    const char* name;
    // Allocation 1 is the handle and allocation 2 its text buffer, which is why the expected code
    // changes from 1 to 3.
    int nth;  // which allocation fails
    int expected;
    std::function<int(DYNSTR**)> call;
  };
  const std::vector<Create> creates = {
      {"cria", 1, 1, [](DYNSTR** pp) { return DYNSTR_cria(pp); }},
      {"cria_inic handle", 1, 1, [](DYNSTR** pp) { return DYNSTR_cria_inic(pp, "x"); }},
      {"cria_inic buffer", 2, 3, [](DYNSTR** pp) { return DYNSTR_cria_inic(pp, "x"); }},
      {"cria_printf handle", 1, 1, [](DYNSTR** pp) { return _DYNSTR_cria_printf(pp, "%d", 5); }},
      {"cria_printf buffer", 2, 3, [](DYNSTR** pp) { return _DYNSTR_cria_printf(pp, "%d", 5); }},
      {"cria_lendo_arquivo handle", 1, 1,
       [](DYNSTR** pp) { return DYNSTR_cria_lendo_arquivo(pp, kName); }},
      {"cria_lendo_arquivo buffer", 2, 3,
       [](DYNSTR** pp) { return DYNSTR_cria_lendo_arquivo(pp, kName); }},
  };
  // This is a plain TEST without a folder fixture, so it makes its own working folder, which must
  // outlive the calls that read the file.
  vorn::testing::ScopedWorkDir wd;
  ASSERT_TRUE(write_file(kName, "content"));
  for (const Create& c : creates) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null address, so the null check after the call proves that the failing call
    // wrote to the variable.
    DYNSTR* h = reinterpret_cast<DYNSTR*>(&h);
    {
      FailAllocation fail(c.nth);
      EXPECT_EQ(c.call(&h), c.expected);
    }
    EXPECT_EQ(h, nullptr);
  }
  // Without a failure every form works.
  DYNSTR* h = nullptr;
  ASSERT_EQ(DYNSTR_cria_lendo_arquivo(&h, kName), 0);
  EXPECT_STREQ(DYNSTR_str(h), "content");
  EXPECT_EQ(DYNSTR_ptr_destroi(&h), &h);
  EXPECT_EQ(h, nullptr);
}

TEST(DynstrFault, FailedShrinkOfDestacaKeepsHandle) {
  Handle h = make("abcdef");
  DYNSTR_getc(h.get());
  {
    FailAllocation fail(1);
    // By the time the shrink fails, the unread bytes have already been moved to the front. The
    // handle is right only because length and read position were updated to 5 and 0 before that;
    // with the old position of 1 it would show "cdef".
    EXPECT_EQ(DYNSTR_destaca(h.get()), nullptr);
  }
  EXPECT_STREQ(DYNSTR_str(h.get()), "bcdef");
  EXPECT_EQ(DYNSTR_tam(h.get()), 5u);
  std::unique_ptr<char, Freed> out(DYNSTR_destaca(h.get()));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out.get(), "bcdef");
}

// ---------------------------------------------------------------------------
// Reading.

TEST(DynstrRead, StreamCalls) {
  Handle h = make("xyz");
  EXPECT_EQ(DYNSTR_peek(h.get()), 'x');
  EXPECT_EQ(DYNSTR_peek(h.get()), 'x');
  EXPECT_EQ(DYNSTR_getc(h.get()), 'x');
  // Zeroed because get_bloco copies bytes without adding a NUL; the string comparison below relies
  // on these zeros.
  char buf[8] = {};
  EXPECT_EQ(DYNSTR_get_bloco(h.get(), buf, 8), 2u);
  EXPECT_STREQ(buf, "yz");
  EXPECT_EQ(DYNSTR_getc(h.get()), -1);
  EXPECT_EQ(DYNSTR_peek(h.get()), -1);
  EXPECT_EQ(DYNSTR_get_bloco(h.get(), buf, 8), 0u);
  DYNSTR_rewind(h.get());
  EXPECT_EQ(DYNSTR_disponiveis(h.get()), 3u);
  EXPECT_EQ(DYNSTR_get_bloco(h.get(), buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "xy");
  EXPECT_STREQ(DYNSTR_str(h.get()), "z");

  // Bytes from 0x80 up come back as 128 to 255, so 0xff is 255 and cannot be taken for the -1 that
  // marks the end.
  Handle high = make("\xe9\xff");
  EXPECT_EQ(DYNSTR_peek(high.get()), 0xe9);
  EXPECT_EQ(DYNSTR_getc(high.get()), 0xe9);
  EXPECT_EQ(DYNSTR_getc(high.get()), 0xff);

  Handle fresh = make();
  EXPECT_EQ(DYNSTR_getc(fresh.get()), -1);
  EXPECT_EQ(DYNSTR_get_bloco(fresh.get(), buf, 8), 0u);
}

TEST(DynstrRead, SkippingWhiteSpace) {
  Handle h = make(" \t\n\v\f\rword ");
  // The six characters skipped are the whole white-space set of is_space. The call returns a
  // pointer past them and does not move the read position.
  EXPECT_STREQ(DYNSTR_pulando_brancos(h.get()), "word ");
  Handle latin = make("\xa0word");  // no-break space is not C white space
  EXPECT_STREQ(DYNSTR_pulando_brancos(latin.get()), "\xa0word");
  Handle fresh = make();
  EXPECT_STREQ(DYNSTR_pulando_brancos(fresh.get()), "");
}

TEST(DynstrRead, AppendTakesWholeSourceAndItself) {
  Handle src = make("hello");
  DYNSTR_getc(src.get());
  DYNSTR_getc(src.get());
  Handle dst = make(">");
  // append copies the source from its first stored byte, so the two characters already read are
  // included and the source's read position stays where it was.
  EXPECT_EQ(DYNSTR_append(dst.get(), src.get()), 0);
  EXPECT_EQ(whole(dst.get()), ">hello");
  EXPECT_EQ(DYNSTR_str(src.get()), std::string("llo"));

  Handle self = make(std::string(100, 'r').c_str());
  // Doubling gives 200, 400, 800 and 1600 characters, and the buffer has to grow in each round.
  // The source pointer must therefore be fetched after the growth, as the block may have moved.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(DYNSTR_append(self.get(), self.get()), 0);
  EXPECT_EQ(whole(self.get()), std::string(1600, 'r'));

  Handle empty_src = make();
  EXPECT_EQ(DYNSTR_append(dst.get(), empty_src.get()), 0);
  EXPECT_EQ(whole(dst.get()), ">hello");
}

TEST(DynstrRead, DestacaHandsOverFreeableText) {
  Handle fresh = make();
  std::unique_ptr<char, Freed> empty(DYNSTR_destaca(fresh.get()));
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty.get(), "");

  Handle h = make(std::string(1000, 'd').c_str());
  std::unique_ptr<char, Freed> out(DYNSTR_destaca(h.get()));
  EXPECT_EQ(std::string(out.get()), std::string(1000, 'd'));
  // The handle stays usable.
  EXPECT_EQ(DYNSTR_puts(h.get(), "again"), 0);
  // After destaca the capacity is 0 again, so the next append starts with the minimum of 128.
  EXPECT_EQ(fields(h.get()).capacity, 128u);
  EXPECT_STREQ(DYNSTR_str(h.get()), "again");
}

// ---------------------------------------------------------------------------
// Formatted append.

TEST(DynstrPrintf, AppendsAndGrows) {
  Handle h = make("n=");
  EXPECT_EQ(_DYNSTR_printf(h.get(), "%d;%s;%c", 42, "txt", 'z'), 0);
  EXPECT_EQ(whole(h.get()), "n=42;txt;z");
  const std::string big(500, 'f');
  // The output adds 502 characters to the 10 stored, so the buffer grows between the measuring and
  // the writing call; the argument list is copied for both because using it consumes it.
  EXPECT_EQ(_DYNSTR_printf(h.get(), "[%s]", big.c_str()), 0);
  EXPECT_EQ(whole(h.get()), "n=42;txt;z[" + big + "]");
  EXPECT_EQ(_DYNSTR_printf(h.get(), "%s", ""), 0);
  EXPECT_EQ(DYNSTR_tam(h.get()), 512u);

  DYNSTR* c = nullptr;
  ASSERT_EQ(_DYNSTR_cria_printf(&c, "%05.1f|%x", 3.14159, 255u), 0);
  EXPECT_STREQ(DYNSTR_str(c), "003.1|ff");
  DYNSTR_vs_destroi(c);
}

TEST(DynstrPrintf, CLocaleUnderHostPtBr) {
  // Copied into a string because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "pt_BR.UTF-8"))
    GTEST_SKIP() << "pt_BR.UTF-8 locale not installed";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  EXPECT_STREQ(probe, "1,50");  // the host really formats with a comma
  Handle h = make();
  const int rc = _DYNSTR_printf(h.get(), "%.2f", 1.5);
  DYNSTR* c = nullptr;
  const int rc2 = _DYNSTR_cria_printf(&c, "%.3f", 2.25);
  // Put back before the results are checked, since the locale setting belongs to the process and
  // would affect the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(DYNSTR_str(h.get()), "1.50");
  EXPECT_EQ(rc2, 0);
  EXPECT_STREQ(DYNSTR_str(c), "2.250");
  DYNSTR_destroi(c);
}

// ---------------------------------------------------------------------------
// Editing in place.

TEST(DynstrEdit, NullHandleAndFreshHandleAnswerZero) {
  Handle fresh = make();
  // The cast gives both list elements the type DYNSTR*; a bare nullptr would keep the list type
  // from being deduced.
  for (DYNSTR* h : {static_cast<DYNSTR*>(nullptr), fresh.get()}) {
    EXPECT_EQ(DYNSTR_tirou_brancos_do_final(h), 0u);
    EXPECT_EQ(DYNSTR_tirou_brancos_e_lf_do_final(h), 0u);
    EXPECT_EQ(DYNSTR_tirou_caracteres_do_inicio(h, '0'), 0u);
    EXPECT_EQ(DYNSTR_tirou_caracteres_consecutivos(h, ' '), 0u);
    EXPECT_EQ(DYNSTR_trocou_primeira_ocorrencia(h, 'a', 'b'), 0);
    EXPECT_EQ(DYNSTR_ajusta_quebras_de_linha(h, 10), 0u);
  }
  // Editing a handle without a buffer must not allocate one.
  EXPECT_EQ(fields(fresh.get()).text, nullptr);
}

TEST(DynstrEdit, Table) {
  struct Case {
    const char* name;
    const char* text;
    int skip;  // getc calls first
    std::function<uint32_t(DYNSTR*)> edit;
    // Depends on the call: characters removed, 1 or 0 for a replacement, or the unread length for
    // line breaking.
    uint32_t result;
    std::string after;  // whole stored content
  };
  // In "aa bb cc dd" with width 5, index 5 is a blank, but the search starts one before it and
  // breaks at index 2; the next line starts at 3 and is broken at 5 in the same way, and the last
  // five characters fit. In ",,,,a" after two reads, the commas already read do not count as a
  // previous one, so one of the two unread commas stays and one is removed.
  const std::vector<Case> cases = {
      {"blanks end", "ab  ", 0, DYNSTR_tirou_brancos_do_final, 2, "ab"},
      {"blanks end keeps lf", "ab \n", 0, DYNSTR_tirou_brancos_do_final, 0, "ab \n"},
      {"blanks only", "   ", 0, DYNSTR_tirou_brancos_do_final, 3, ""},
      {"blanks lf cr", "ab \r\n \n", 0, DYNSTR_tirou_brancos_e_lf_do_final, 5, "ab"},
      {"blanks lf cr after read", "a\r\n", 2, DYNSTR_tirou_brancos_e_lf_do_final, 1, "a\r"},
      {"leading after read", "x--y", 1,
       [](DYNSTR* h) { return DYNSTR_tirou_caracteres_do_inicio(h, '-'); }, 2, "xy"},
      {"leading none", "12", 0, [](DYNSTR* h) { return DYNSTR_tirou_caracteres_do_inicio(h, '0'); },
       0, "12"},
      {"leading single", "0", 0,
       [](DYNSTR* h) { return DYNSTR_tirou_caracteres_do_inicio(h, '0'); }, 0, "0"},
      {"consecutive", "a,,b,,,c,", 0,
       [](DYNSTR* h) { return DYNSTR_tirou_caracteres_consecutivos(h, ','); }, 3, "a,b,c,"},
      {"consecutive after read", ",,,,a", 2,
       [](DYNSTR* h) { return DYNSTR_tirou_caracteres_consecutivos(h, ','); }, 1, ",,,a"},
      {"consecutive blanks", "  a  b  ", 0,
       [](DYNSTR* h) { return DYNSTR_tirou_caracteres_consecutivos(h, ' '); }, 3, " a b "},
      {"replace first", "a.b.c", 0,
       [](DYNSTR* h) {
         return static_cast<uint32_t>(DYNSTR_trocou_primeira_ocorrencia(h, '.', ','));
       },
       1, "a,b.c"},
      {"replace with nul cuts", "key=value", 0,
       [](DYNSTR* h) {
         // Writing a NUL ends the text there, so the length must drop to 3, the index of the
         // replaced character.
         return static_cast<uint32_t>(DYNSTR_trocou_primeira_ocorrencia(h, '=', 0));
       },
       1, "key"},
      {"replace only unread", "=a", 1,
       [](DYNSTR* h) {
         // The search starts at the read position, so a match at index 0 is not seen after one
         // read.
         return static_cast<uint32_t>(DYNSTR_trocou_primeira_ocorrencia(h, '=', '-'));
       },
       0, "=a"},
      {"replace missing", "abc", 0,
       [](DYNSTR* h) {
         return static_cast<uint32_t>(DYNSTR_trocou_primeira_ocorrencia(h, 'z', 'y'));
       },
       0, "abc"},
      {"rebreak keeps lf", "ab cd\nef gh ij", 0,
       [](DYNSTR* h) { return DYNSTR_ajusta_quebras_de_linha(h, 5); }, 14, "ab cd\nef\ngh ij"},
      {"rebreak long word then blank", "abcdefg hi", 0,
       [](DYNSTR* h) { return DYNSTR_ajusta_quebras_de_linha(h, 3); }, 10, "abcdefg\nhi"},
      {"rebreak several", "aa bb cc dd", 0,
       [](DYNSTR* h) { return DYNSTR_ajusta_quebras_de_linha(h, 5); }, 11, "aa\nbb\ncc dd"},
      {"rebreak after read", "xx yy zz", 3,
       [](DYNSTR* h) { return DYNSTR_ajusta_quebras_de_linha(h, 2); }, 5, "xx yy\nzz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h = make(c.text);
    for (int i = 0; i < c.skip; ++i) DYNSTR_getc(h.get());
    EXPECT_EQ(c.edit(h.get()), c.result);
    EXPECT_EQ(whole(h.get()), c.after);
    const Fields& f = fields(h.get());
    // The two rules an edit has to keep: a NUL right at the length, and a read position not past
    // it.
    EXPECT_EQ(f.text[f.length], '\0');
    EXPECT_LE(f.readpos, f.length);
  }
}

TEST(DynstrEdit, ConsecutiveStopsAtFirstNul) {
  Handle h = make();
  ASSERT_EQ(DYNSTR_put_bloco(h.get(), "a  b\0  c", 8), 0);
  // Only "a  b" is squeezed, and the text is then ended at its new length of 3. The bytes behind
  // the NUL are dropped but not counted, hence 1.
  EXPECT_EQ(DYNSTR_tirou_caracteres_consecutivos(h.get(), ' '), 1u);
  EXPECT_EQ(whole(h.get()), "a b");
}

// ---------------------------------------------------------------------------
// Files.

class DynstrFile : public TempWorkDir {};

TEST_F(DynstrFile, ReadsInChunksAndAppends) {
  std::string content;
  // 1000 letters and the 4 bytes added below make 1004, which takes three full reads of 256 and
  // one of 236. None of them is a NUL, which would end the reading early.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>('A' + i % 26);
  content += "\r\n\x1a\xff";
  ASSERT_TRUE(write_file("big.txt", content));
  Handle h = make("pre:");
  EXPECT_EQ(DYNSTR_le_arquivo(h.get(), "big.txt"), 0);
  EXPECT_EQ(whole(h.get()), "pre:" + content);  // binary: CR LF and 0x1A kept
}

TEST_F(DynstrFile, NulPositionsAroundChunks) {
  for (std::size_t size : {255u, 256u, 257u, 512u, 600u}) {
    // A position equal to the size means a file without a NUL. Position 255 is the last byte of
    // the first chunk and 256 the first of the second, where the second chunk adds nothing and
    // ends the loop.
    for (std::size_t nul : {std::size_t{0}, std::size_t{255}, std::size_t{256}, size}) {
      if (nul > size) continue;
      SCOPED_TRACE("size " + std::to_string(size) + " nul " + std::to_string(nul));
      std::string content(size, 'k');
      if (nul < size) content[nul] = '\0';
      ASSERT_TRUE(write_file("f.bin", content));
      Handle h = make();
      EXPECT_EQ(DYNSTR_le_arquivo(h.get(), "f.bin"), 0);
      EXPECT_EQ(whole(h.get()), content.substr(0, nul));
    }
  }
}

TEST_F(DynstrFile, WritesUnreadBytesBinary) {
  Handle h = make();
  // The literal has 12 characters, so the count of 13 stores its terminating NUL as well; the 8
  // bytes expected in the file include it.
  ASSERT_EQ(DYNSTR_put_bloco(h.get(), "skip|a\nb\0c\r\n", 13), 0);
  for (int i = 0; i < 5; ++i) DYNSTR_getc(h.get());
  // Writing goes by count from the read position and passes over NULs, unlike le_arquivo, which
  // stops at the first one.
  EXPECT_EQ(DYNSTR_escreve_arquivo(h.get(), "out.bin"), 0);
  EXPECT_EQ(read_file("out.bin"), std::string("a\nb\0c\r\n", 8));

  // Truncates an existing file; an empty or fresh handle writes an empty file.
  Handle fresh = make();
  // There is nothing to write, but opening with "wb" has already emptied the file left by the
  // previous step.
  EXPECT_EQ(DYNSTR_escreve_arquivo(fresh.get(), "out.bin"), 0);
  EXPECT_TRUE(vorn::testing::file_exists("out.bin"));
  EXPECT_EQ(read_file("out.bin"), "");
  Handle read_all = make("gone");
  char sink[8];
  DYNSTR_get_bloco(read_all.get(), sink, 8);
  ASSERT_TRUE(write_file("old.txt", "previous content"));
  EXPECT_EQ(DYNSTR_escreve_arquivo(read_all.get(), "old.txt"), 0);
  EXPECT_EQ(read_file("old.txt"), "");
}

TEST_F(DynstrFile, RoundTripThroughCreation) {
  std::string content;
  // Values run from 1 to 255. Zero is left out because reading the file back would stop there and
  // the round trip would not match.
  for (int i = 0; i < 3000; ++i) content += static_cast<char>(1 + i % 255);
  Handle h = make();
  ASSERT_EQ(DYNSTR_put_bloco(h.get(), content.data(), static_cast<uint32_t>(content.size())), 0);
  ASSERT_EQ(DYNSTR_escreve_arquivo(h.get(), "rt.bin"), 0);
  DYNSTR* back = nullptr;
  ASSERT_EQ(DYNSTR_cria_lendo_arquivo(&back, "rt.bin"), 0);
  EXPECT_EQ(whole(back), content);
  // The creation call filled a raw pointer that no Handle owns, so it is released by hand.
  DYNSTR_destroi(back);
}

}  // namespace
