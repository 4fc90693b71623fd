// VStream and VFileStream: growth, reading, formatting under a host
// locale, entities and folding against Python's tables, compression and
// file streams.
#include <gtest/gtest.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "objcore_kit.hpp"
#include "vorn/objcore.h"
#include "vorn/plat/testing.hpp"
#include "vorn/testing/support.hpp"

namespace streams_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;
namespace vt = vorn::plat::testing;

// A stream made and destroyed by the runtime for one case.
class Stream {
 public:
  explicit Stream(ObjcoreRttiFn classe = _VStream_rtti) {
    void* p = nullptr;
    _ValocaObjeto(&p, classe);
    s_ = static_cast<VStream*>(p);
  }
  // The wrapper owns the object, which is why copying is deleted: two copies would release it
  // twice.
  ~Stream() { _VliberaObjeto(s_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  VStream* operator->() const { return s_; }
  VStream* get() const { return s_; }
  // Gives the content from byte 0, including bytes already read and embedded zeros. VStream_str
  // differs: it starts at the read position.
  std::string whole() const {
    int32_t n = 0;
    const char* p = VStream_strTam(s_, &n);
    return std::string(p, static_cast<std::size_t>(n));
  }

 private:
  VStream* s_ = nullptr;
};

TEST(ObjcoreStream, GrowthRuleUpTo4KiB) {
  struct Row {
    int32_t append;  // bytes appended (negative: VStream_aloca of -n)
    int32_t capacidade;
  };
  // The new capacity is the larger of what is needed, terminator included, and the old capacity
  // plus 32. With 72 bytes held, 73 are needed and 64 + 32 gives 96; with 172 held, 173 is more
  // than 128 and is taken as it is. VStream_aloca takes a total size: 1000 needs 1001, a second
  // call changes nothing, and 1010 needs 1011 but gets 1001 + 32 = 1033.
  const Row rows[] = {{1, 32},       {30, 32},      {1, 64},       {40, 96},
                      {100, 173},    {1, 205},      {-1000, 1001}, {-1000, 1001},
                      {-1010, 1033}, {-4000, 4001}, {-4020, 4033}};
  Stream s;
  const std::string bytes(4096, 'x');
  for (const Row& r : rows) {
    SCOPED_TRACE(r.append);
    if (r.append > 0) {
      VStream_putBloco(s.get(), bytes.data(), r.append);
    } else {
      VStream_aloca(s.get(), -r.append);
    }
    EXPECT_EQ(s->capacidade, r.capacidade);
    // The terminator must follow the content after a bare reservation too.
    EXPECT_EQ(s->buffer[s->tamanho], '\0');
  }
  // The appends add up to 173; the reservations raised the capacity but not the size.
  EXPECT_EQ(s->tamanho, 173);
  // A reservation past the 32-bit limit raises and changes nothing.
  Caught c = run([&] { VStream_aloca(s.get(), INT32_MAX); });
  EXPECT_EQ(c.mensagem, "Falha realocando mem\xF3ria.");
  EXPECT_EQ(s->capacidade, 4033);
}

TEST(ObjcoreStream, ReadingAndHandingOver) {
  Stream s;
  // Without a buffer.
  EXPECT_STREQ(VStream_str(s.get()), "");
  int32_t n = -1;
  EXPECT_STREQ(VStream_strTam(s.get(), &n), "");
  EXPECT_EQ(n, 0);
  // With no buffer there is nothing to hand over, so the caller must expect null.
  EXPECT_EQ(VStream_detach(s.get()), nullptr);
  Caught c = run([&] { VStream_get(s.get()); });
  EXPECT_EQ(c.mensagem, "Tentativa de ler ap\xF3s o fim de VStream.");

  VStream_puts(s.get(), "abcdef");
  VStream_puts(s.get(), nullptr);
  EXPECT_EQ(VStream_get(s.get()), 'a');
  EXPECT_EQ(VStream_peek(s.get()), 'b');
  EXPECT_EQ(VStream_get(s.get()), 'b');
  // Two bytes have been read, so str starts at "c" while whole still shows all six.
  EXPECT_STREQ(VStream_str(s.get()), "cdef");
  EXPECT_EQ(s.whole(), "abcdef");
  // Both counts are of unread bytes: 6 - 2 = 4.
  EXPECT_EQ(VStream_disponiveis(s.get()), 4);
  EXPECT_EQ(VStream_tam(s.get()), 4);
  char buf[8] = {};
  EXPECT_EQ(VStream_getBloco(s.get(), buf, 3), 3);
  EXPECT_STREQ(buf, "cde");
  // A block read at the end gives a short count and then 0, without raising; peek and get raise
  // there.
  EXPECT_EQ(VStream_getBloco(s.get(), buf, 10), 1);
  EXPECT_EQ(VStream_getBloco(s.get(), buf, 10), 0);
  c = run([&] { VStream_peek(s.get()); });
  EXPECT_EQ(c.mensagem, "Tentativa de ler ap\xF3s o fim de VStream.");
  // The refused peek left the position at the end.
  EXPECT_EQ(s->posLeitura, 6);
  VStream_rewind(s.get());
  EXPECT_EQ(VStream_get(s.get()), 'a');

  // Forces a position beyond the 6 bytes held, which makes the unread count 6 - 9 = -3. It is put
  // back to 2 afterwards so that detach has "cdef" to return.
  s->posLeitura = 9;
  c = run([&] { VStream_disponiveis(s.get()); });
  EXPECT_EQ(c.mensagem, "tamanho negativo!?");
  s->posLeitura = 2;

  // Detach returns the unread part only. The block then belongs to the caller, who frees it with
  // _VliberaMemoria, and the stream is left without a buffer.
  char* bloco = VStream_detach(s.get());
  EXPECT_STREQ(bloco, "cdef");
  _VliberaMemoria(bloco);
  EXPECT_EQ(s->buffer, nullptr);
  EXPECT_EQ(s->tamanho, 0);

  VStream_vaiLer(s.get(), "xyz", 3);
  // vaiLer replaces the content, so nothing of "xyz" remains.
  VStream_vaiLer(s.get(), "12", 2);
  EXPECT_EQ(s.whole(), "12");
  Stream outro;
  VStream_puts(outro.get(), "+tail");
  VStream_append(s.get(), outro.get());
  // Source and destination are the same stream. Its 7 bytes must be doubled once, so the length to
  // copy cannot follow the growing size.
  VStream_append(s.get(), s.get());
  EXPECT_EQ(s.whole(), "12+tail12+tail");
  VStream_put(s.get(), 0xE9);
  // char may be signed, so the byte is compared as unsigned.
  EXPECT_EQ(static_cast<unsigned char>(s.whole().back()), 0xE9);
  VStream_clear(s.get());
  EXPECT_EQ(s.whole(), "");
  EXPECT_STREQ(VStream_str(s.get()), "");

  // Safe mode frees the same way; the content is untouched meanwhile.
  VStream_setModoSeguro(s.get(), 1);
  VStream_puts(s.get(), std::string(100, 'q').c_str());
  VStream_puts(s.get(), std::string(300, 'r').c_str());
  EXPECT_EQ(s.whole(), std::string(100, 'q') + std::string(300, 'r'));
  char* seguro = VStream_detach(s.get());
  EXPECT_EQ(std::strlen(seguro), 400u);
  _VliberaMemoria(seguro);
}

// The same formats through glibc in the C locale, while the process runs
// under pt_BR.
TEST(ObjcoreStream, PrintfAndScanfIgnoreTheHostLocale) {
  // Formats take a double, an int and a string in this order, so one call serves every row.
  struct Row {
    const char* formato;
    double d;
    int i;
    const char* s;
  };
  const Row rows[] = {
      {"%.2f|%d|%s", 1234.5, 7, "x"},
      {"%g %05d [%-6s]", 0.000125, -42, "ab"},
      {"%10.3f%%%i%s", -3.14159, 0, ""},
      {"%e/%x/%.1s", 6.02e23, 255, "zz"},
  };
  // The expected texts are made before the locale changes, because snprintf follows the locale in
  // force.
  std::vector<std::string> esperado;
  for (const Row& r : rows) {
    char b[256];
    std::snprintf(b, sizeof b, r.formato, r.d, r.i, r.s);
    esperado.push_back(b);
  }
  // Copied to a string because a later setlocale may overwrite the text it returned.
  const std::string antes = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
  char virgula[16];
  std::snprintf(virgula, sizeof virgula, "%.1f", 1.5);
  EXPECT_STREQ(virgula, "1,5");  // the host's locale does give commas
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].formato);
    Stream s;
    _VStream_printf(s.get(), rows[k].formato, rows[k].d, rows[k].i, rows[k].s);
    EXPECT_EQ(s.whole(), esperado[k]);
  }
  // Long output grows the stream exactly once per attempt.
  Stream longo;
  // 5000 letters are far more than a new stream holds, so the output has to be formatted again
  // after growing.
  _VStream_printf(longo.get(), "%s|%d", std::string(5000, 'w').c_str(), 12);
  EXPECT_EQ(longo.whole(), std::string(5000, 'w') + "|12");
  Stream scan;
  VStream_puts(scan.get(), "12.5 ab 7");
  double d = 0;
  char palavra[8] = {};
  int i = 0;
  // %7s leaves room for the terminator in the 8 bytes of palavra.
  EXPECT_EQ(_VStream_scanf(scan.get(), "%lf %7s %d", &d, palavra, &i), 3);
  EXPECT_EQ(d, 12.5);
  EXPECT_STREQ(palavra, "ab");
  EXPECT_EQ(i, 7);
  double ref = 0;
  // The reference sscanf does obey the locale and would stop at the point under pt_BR.
  ASSERT_EQ(setlocale(LC_ALL, "C") != nullptr, true);
  EXPECT_EQ(std::sscanf("12.5", "%lf", &ref), 1);
  EXPECT_EQ(d, ref);
  setlocale(LC_ALL, antes.c_str());
  Stream vazio;
  // An empty stream gives 0 here, where sscanf on an empty text would give EOF.
  EXPECT_EQ(_VStream_scanf(vazio.get(), "%d", &i), 0);
}

// ---- entities and folding against Python's tables
std::string python(const std::string& script) {
  // The script is put between single quotes for the shell, so it must not contain one; use double
  // quotes inside it.
  return vorn::testing::command_output("/usr/bin/python3 -c '" + script + "'");
}

TEST(ObjcoreStream, EntityTableAgainstPython) {
  // Python's name of every byte that has one, "-" for the rest.
  const std::string nomes = python(
      "import html.entities as h\n"
      "for c in range(256): print(h.codepoint2name.get(c, \"-\"))");
  // print ends each name with a newline, so the loop must produce one entry per byte value and the
  // index is the byte itself.
  std::vector<std::string> py;
  for (std::size_t at = 0; at < nomes.size();) {
    const auto eol = nomes.find('\n', at);
    py.push_back(nomes.substr(at, eol - at));
    at = eol + 1;
  }
  ASSERT_EQ(py.size(), 256u);
  // The bytes expected as a named entity: eleven listed ones and the letters from 192 up, without
  // the signs 215 and 247. Other bytes from 128 are expected in hexadecimal even if Python has a
  // name for them: 233 gives "&eacute;", but 163 gives "&#xA3;".
  auto com_nome = [](int c) {
    switch (c) {
      case 34:
      case 38:
      case 60:
      case 62:
      case 165:
      case 169:
      case 174:
      case 178:
      case 179:
      case 185:
      case 191:
        return true;
      default:
        return c >= 192 && c != 215 && c != 247;
    }
  };
  for (int c = 1; c < 256; ++c) {
    SCOPED_TRACE(c);
    Stream s;
    VStream_putHtmlChar(s.get(), c);
    std::string esperado;
    if (com_nome(c)) {
      esperado = "&" + py[static_cast<std::size_t>(c)] + ";";
    } else if (c >= 128) {
      char b[8];
      std::snprintf(b, sizeof b, "&#x%02X;", c);
      esperado = b;
    } else {
      esperado = std::string(1, static_cast<char>(c));
    }
    EXPECT_EQ(s.whole(), esperado);
    // And back.
    EXPECT_EQ(VStream_getHtmlChar(s.get()), c);
  }
}

TEST(ObjcoreStream, FoldingAgainstUnicodeDecomposition) {
  // NFD base letters, except the twelve that stay, and the seven symbols.
  const std::string py = python(
      "import unicodedata as u, sys\n"
      "keep = {197,198,208,216,222,223,229,230,240,248,253,254}\n"
      "sym = {165:89,169:67,174:82,178:50,179:51,185:49,191:63}\n"
      "out = []\n"
      "for c in range(1, 256):\n"
      "  d = u.normalize(\"NFD\", chr(c))\n"
      "  if c in sym: out.append(sym[c])\n"
      "  elif c >= 128 and c not in keep and len(d) > 1 and ord(d[0]) < 128: "
      "out.append(ord(d[0]))\n"
      "  else: out.append(c)\n"
      "sys.stdout.write(\" \".join(map(str, out)))");
  // Entry c - 1 belongs to byte c, as the script starts at 1. atoi stops at the space after each
  // number.
  std::vector<int> esperado;
  for (std::size_t at = 0; at < py.size();) {
    esperado.push_back(std::atoi(py.c_str() + at));
    const auto sp = py.find(' ', at);
    if (sp == std::string::npos) break;
    at = sp + 1;
  }
  ASSERT_EQ(esperado.size(), 255u);
  std::string todos;
  // Starts at 1 because the text is passed as a C string, which a zero byte would end.
  for (int c = 1; c < 256; ++c) todos += static_cast<char>(c);
  Stream s;
  VStream_putTirandoAcentos(s.get(), todos.c_str());
  const std::string got = s.whole();
  ASSERT_EQ(got.size(), 255u);
  for (int c = 1; c < 256; ++c) {
    EXPECT_EQ(static_cast<unsigned char>(got[static_cast<std::size_t>(c - 1)]),
              esperado[static_cast<std::size_t>(c - 1)])
        << c;
  }
  Stream t;
  VStream_putTirandoAcentos(t.get(), "A\xE7\xE3o");
  EXPECT_EQ(t.whole(), "Acao");
}

TEST(ObjcoreStream, HtmlEdgeCases) {
  Stream s;
  // 0xD7 is 215, one of the two signs without a name here, so it takes the hexadecimal form.
  VStream_putHtmlString(s.get(), "a<\xE9\xD7");
  EXPECT_EQ(s.whole(), "a&lt;&eacute;&#xD7;");
  struct Row {
    const char* texto;
    int esperado;  // -1: raises
    const char* mensagem;
  };
  // Numbers above 255 keep their low byte: 321 is 0x141 and gives 0x41. Incomplete names are
  // accepted in two rows, "&a;" as '&' and "&;" as a double quote, while a name that fits nothing,
  // a number without digits or a missing semicolon raises.
  const Row rows[] = {
      {"&#65;", 'A', nullptr},
      {"&#x41;", 'A', nullptr},
      {"&#X41;", 'A', nullptr},
      {"&#321;", 321 & 0xFF, nullptr},
      {"&#x141;", 0x41, nullptr},
      {"&a;", '&', nullptr},
      {"&;", '"', nullptr},
      {"&eacute;", 0xE9, nullptr},
      {"&amp", -1, "Faltou finalizador na seq\xFC\xEAncia de escape."},
      {"&zzz;", -1, "Seq\xFC\xEAncia de escape inv\xE1lida."},
      {"&#;", -1, "Seq\xFC\xEAncia de escape inv\xE1lida."},
      {"&#x;", -1, "Seq\xFC\xEAncia de escape inv\xE1lida."},
      {"x", 'x', nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.texto);
    Stream in;
    VStream_puts(in.get(), r.texto);
    static int s_lido;
    static VStream* s_in;
    s_in = in.get();
    // A value that no row expects, so a result left over from the row before cannot pass for a new
    // one.
    s_lido = -2;
    Caught c = run([] { s_lido = VStream_getHtmlChar(s_in); });
    if (r.esperado < 0) {
      EXPECT_TRUE(c.raised);
      EXPECT_EQ(c.mensagem, r.mensagem);
      EXPECT_EQ(in->posLeitura, 0);  // a failed read moves nothing
    } else {
      EXPECT_FALSE(c.raised);
      EXPECT_EQ(s_lido, r.esperado);
      // A successful read consumes the whole sequence, semicolon included.
      EXPECT_EQ(in->posLeitura, in->tamanho);
    }
  }
}

// ---- compression
std::string comprime(const std::string& dados) {
  // Returns the tokens alone. The compressor does not write the length that expansion needs; bloco
  // adds it.
  Stream s;
  VStream_putComprimindo(s.get(), dados.data(), static_cast<int32_t>(dados.size()));
  return s.whole();
}

// Puts the original length before the tokens in two bytes, low byte first: 20 becomes 14 00. This
// limits a block to 65535 original bytes.
std::string bloco(const std::string& original, const std::string& tokens) {
  std::string b;
  b += static_cast<char>(original.size() & 0xFF);
  b += static_cast<char>((original.size() >> 8) & 0xFF);
  return b + tokens;
}

// putExpandindo receives no size for b, so the block must be complete and begin with its true
// length.
std::string expande(const std::string& b) {
  Stream s;
  VStream_putExpandindo(s.get(), b.data());
  return s.whole();
}

TEST(ObjcoreCompression, TwentyLettersAndTheMarker) {
  const std::string vinte(20, 'a');
  const std::string tokens = comprime(vinte);
  // Five letters go out as they are, since a copy may only use bytes before the current one and
  // must be at least 5 long. At position 5 a copy of 5 from 0 is possible, at position 10 one of
  // 10, and that reaches 20.
  const std::string esperado("aaaaa\x7E\x05\x00\x00\x7E\x0A\x00\x00", 13);
  EXPECT_EQ(tokens, esperado);
  EXPECT_EQ(expande(bloco(vinte, tokens)), vinte);
  const std::string com_marca = "a~b~~c~~~~~~~~~~~~d";
  const std::string t = comprime(com_marca);
  // A literal 0x7E is followed by a zero byte, which tells it from a copy, whose count is not
  // zero.
  EXPECT_EQ(t.substr(0, 4), std::string("a\x7E\x00", 3) + "b");
  EXPECT_EQ(expande(bloco(com_marca, t)), com_marca);
  // The stream lives outside the context: the jump skips no destructor.
  static std::string s_grande;
  // One byte more than the two-byte length can express; 65535 is still accepted in a later test.
  s_grande.assign(65536, 'z');
  static Stream* s_destino;
  Stream destino;
  s_destino = &destino;
  Caught c = run([] { VStream_putComprimindo(s_destino->get(), s_grande.data(), 65536); });
  EXPECT_EQ(c.mensagem, "Buffer grande demais.");
  EXPECT_EQ(destino.whole(), "");
}

std::vector<std::string> corpus_files() {
  std::vector<std::string> files = {
      "/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
      "/usr/share/common-licenses/BSD", "/usr/share/common-licenses/MPL-2.0"};
  // The module's own sources are found from this file's path, by replacing what follows the last
  // "/tests/" part.
  const std::string here = __FILE__;
  const std::string src = here.substr(0, here.rfind("/tests/")) + "/src/";
  for (const char* f : {"vstream.cpp", "objcore.cpp", "containers.cpp"}) files.push_back(src + f);
  return files;
}

// The search exactly as stated: every earlier position holding the byte is
// a candidate, from the first upward; the first of the greatest length,
// counted while the copy stays before p and within the input, wins.
std::string comprime_por_definicao(const std::string& dados) {
  const auto* in = reinterpret_cast<const unsigned char*>(dados.data());
  const auto n = static_cast<int32_t>(dados.size());
  std::string out;
  // For "abcabcabcabcabc" positions 0 to 5 find at most 3 equal bytes and go out as literals. At 6
  // the search finds 6 from offset 0, giving 7E 06 00 00, and the last three bytes are literals
  // again: 13 bytes in all.
  for (int32_t p = 0; p < n;) {
    int32_t melhor = 0, onde = 0;
    for (int32_t q = 0; q < p; ++q) {
      if (in[q] != in[p]) continue;
      int32_t L = 0;
      while (q + L < p && p + L < n && in[q + L] == in[p + L]) ++L;
      // Strictly greater, so among equal lengths the earliest offset stays. Accepting equals would
      // change the tokens.
      if (L > melhor) {
        melhor = L;
        onde = q;
      }
    }
    // A copy token takes 4 bytes, so 5 is the shortest length that saves anything. The count has
    // one byte, hence the cap at 255, and the offset follows low byte first.
    if (melhor >= 5) {
      const int32_t c = melhor > 255 ? 255 : melhor;
      out += '\x7E';
      out += static_cast<char>(c);
      out += static_cast<char>(onde & 0xFF);
      out += static_cast<char>(onde >> 8);
      p += c;
    } else {
      out += static_cast<char>(in[p]);
      if (in[p] == 126) out += '\0';
      ++p;
    }
  }
  return out;
}

TEST(ObjcoreCompression, RoundTripsOverRealTextsWithTheStatedTokens) {
  for (const std::string& f : corpus_files()) {
    SCOPED_TRACE(f);
    std::string dados = vorn::testing::read_file(f);
    // A corpus file that reads as empty is skipped, so the test does not depend on which licences
    // are installed.
    if (dados.empty()) continue;
    // The stated search is quadratic: a slice keeps the check quick.
    if (dados.size() > 8000) dados.resize(8000);
    const std::string t = comprime(dados);
    EXPECT_LT(t.size(), dados.size());
    // Expanding correctly is not enough: the tokens must match the definition byte for byte, which
    // also fixes the choice between equally long copies.
    EXPECT_EQ(t, comprime_por_definicao(dados));
    EXPECT_EQ(expande(bloco(dados, t)), dados);
  }
  // A long run (round trip only: the stated search is slow on it), then
  // the marker and the 255-byte cap.
  const std::string corrida(65535, 'r');
  // 65535 is the largest length the two-byte prefix can hold.
  EXPECT_EQ(expande(bloco(corrida, comprime(corrida))), corrida);
  // In the run of 1000, after five literals, the copies double from 5 to 160 and reach position
  // 320. There 320 bytes would match, so the cap gives 255 twice and a last copy of 170 completes
  // the text.
  for (const std::string& dados :
       {std::string(1000, 'r'), std::string(600, '~') + "abcabcabcabcabc~~~~~~~",
        std::string("xyzxyzxyzxyzxyzxyz") + std::string(300, '\0')}) {
    const std::string t = comprime(dados);
    EXPECT_EQ(t, comprime_por_definicao(dados));
    EXPECT_EQ(expande(bloco(dados, t)), dados);
  }
}

TEST(ObjcoreCompression, MalformedBlocksRaiseAndAppendNothing) {
  struct Row {
    const char* what;
    std::string b;
  };
  // In the first two rows only the source is wrong: 2 + 5 and 0 + 4 pass the 3 bytes already
  // produced. In the last two the copy also passes the declared length: 3 + 5 over 4 and 1 + 5
  // over 2. The literals are split because "abc" right after \x00 would be read as more
  // hexadecimal digits, and the explicit sizes keep the zero bytes.
  const Row rows[] = {
      {"offset past the output", std::string("\x08\x00"
                                             "abc"
                                             "\x7E\x05\x02\x00",
                                             9)},
      {"copy reaching the current byte", std::string("\x08\x00"
                                                     "abc"
                                                     "\x7E\x04\x00\x00",
                                                     9)},
      {"count beyond the block", std::string("\x04\x00"
                                             "abc"
                                             "\x7E\x05\x00\x00",
                                             9)},
      {"long block", std::string("\x02\x00"
                                 "a"
                                 "\x7E\x05\x00\x00",
                                 7)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Stream s;
    // Earlier content shows that a failed expansion also takes back its valid start, here "abc" or
    // "a", and leaves the rest alone.
    VStream_puts(s.get(), "antes");
    static VStream* s_s;
    static const char* s_b;
    s_s = s.get();
    s_b = r.b.data();
    Caught c = run([] { VStream_putExpandindo(s_s, s_b); });
    EXPECT_EQ(c.mensagem, "Bloco comprimido inv\xE1lido.");
    EXPECT_EQ(s.whole(), "antes");
  }
}

// ---- file streams
using ObjcoreFileStream = vorn::testing::TempWorkDir;

// Owns one file stream for a test. The VStream calls go to the stream embedded in it, through s().
struct Arquivo {
  VFileStream* f = nullptr;
  Arquivo() {
    void* p = nullptr;
    _ValocaObjeto(&p, _VFileStream_rtti);
    f = static_cast<VFileStream*>(p);
  }
  ~Arquivo() { _VliberaObjeto(f); }
  VStream* s() const { return &f->stream; }
};

TEST_F(ObjcoreFileStream, HoldsUpTo1024BytesThenWritesThrough) {
  const std::string nome = path("saida.txt");
  Arquivo a;
  EXPECT_EQ(VFileStream_abreArquivo(a.f, nome.c_str(), "wt"), 1);
  const std::string linha = std::string(99, 'x') + "\n";
  for (int i = 0; i < 10; ++i) VStream_puts(a.s(), linha.c_str());
  VStream_puts(a.s(), "abcd\n");
  EXPECT_EQ(vorn::testing::read_file(nome), "");          // 1,005 bytes held
  _VStream_printf(a.s(), "%s", "0123456789012345678\n");  // 1,025 held
  EXPECT_NE(vorn::testing::read_file(nome), "");
  VStream_puts(a.s(), "fim\n");
  VFileStream_fechaArquivo(a.f);
  EXPECT_EQ(a.f->arquivo, nullptr);
  // Windows text mode, as unix2dos makes it.
  std::string unix;
  for (int i = 0; i < 10; ++i) unix += linha;
  // The same text with plain newlines; unix2dos turns it into the CR LF form that mode "wt" must
  // produce.
  unix += "abcd\n0123456789012345678\nfim\n";
  ASSERT_TRUE(vorn::testing::write_file(path("ref.txt"), unix));
  ASSERT_EQ(vorn::testing::run_command("unix2dos -q " + path("ref.txt")).status, 0);
  // Compared only after fechaArquivo, which writes what was still held, "fim" included.
  EXPECT_EQ(vorn::testing::read_file(nome), vorn::testing::read_file(path("ref.txt")));

  // Flush alone writes too; reading through the file.
  Arquivo b;
  EXPECT_EQ(VFileStream_abreArquivo(b.f, path("b.bin").c_str(), "wb"), 1);
  VStream_puts(b.s(), "xyz");
  VFileStream_flush(b.f);
  EXPECT_EQ(vorn::testing::read_file(path("b.bin")), "xyz");
  // The same object is opened again without a close in between, and from here on it reads the
  // file.
  EXPECT_EQ(VFileStream_abreArquivo(b.f, path("b.bin").c_str(), "rb"), 0);
  char buf[8] = {};
  // Fewer bytes than asked for is a short count, not an error.
  EXPECT_EQ(VFileStream_getBloco(b.f, buf, 8), 3);
  EXPECT_STREQ(buf, "xyz");
  VFileStream_fechaArquivo(b.f);
  // With no file open the object works as a memory stream, and getBloco reads back what was put.
  VStream_puts(b.s(), "mem");
  EXPECT_EQ(VFileStream_getBloco(b.f, buf, 8), 3);
}

TEST_F(ObjcoreFileStream, FailedOpenAndShortWriteRaiseIoError) {
  Arquivo a;
  static VFileStream* s_f;
  s_f = a.f;
  // Kept outside the lambda so that no string with a destructor is built in the frames a raise
  // jumps over.
  static std::string s_nome;
  s_nome = path("nao/existe.txt");
  Caught c = run([] { VFileStream_abreArquivo(s_f, s_nome.c_str(), "r"); });
  EXPECT_EQ(c.classe, "VExcIOError");
  EXPECT_EQ(c.mensagem, "Falha abrindo arquivo \"" + s_nome + "\" no modo \"r\".");
  // A failed open leaves no file set, and the same object is opened with success next.
  EXPECT_EQ(a.f->arquivo, nullptr);

  s_nome = path("curto.txt");
  ASSERT_FALSE(run([] { VFileStream_abreArquivo(s_f, s_nome.c_str(), "wb"); }).raised);
  // Five bytes stay below the 1024 limit, so nothing is written until the flush, where the failure
  // has to appear.
  VStream_puts(a.s(), "dados");
  {
    // The braces end the injected failure right after the flush, before the file stream is
    // released.
    vt::FailFileOp falha(vt::FileOp::kWrite, 1, ENOSPC);
    c = run([] { VFileStream_flush(s_f); });
  }
  EXPECT_EQ(c.classe, "VExcIOError");
  EXPECT_EQ(c.mensagem, "Falha escrevendo em arquivo.");
}

}  // namespace
}  // namespace streams_test
