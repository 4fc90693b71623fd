// News items: the wire form written and read, odd and broken forms.
#include <gtest/gtest.h>

#include <string>

#include "objcore_kit.hpp"
#include "vorn/objcore.h"

namespace noticia_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;

// T is not checked against c, so the caller must pair the type with its own rtti function. The
// object comes back owned by the caller and goes out through _VliberaObjeto.
template <class T>
T* novo(ObjcoreRttiFn c) {
  void* p = nullptr;
  _ValocaObjeto(&p, c);
  return static_cast<T*>(p);
}

// Built from the pointer and the length, not up to a terminator, so the comparison covers the
// stream's content from byte 0 and does not move the read position.
std::string inteiro(VStream* s) {
  int32_t n = 0;
  const char* p = VStream_strTam(s, &n);
  return std::string(p, static_cast<std::size_t>(n));
}

TEST(ObjcoreNoticia, WireFormWrittenAndReadBack) {
  auto* n = novo<VNoticia>(_VNoticia_rtti);
  VNoticia_setOnde(n, "loja1:7000");
  VNoticia_setQuando(n, 1700000000);
  _VNoticia_printf(n, "preco=%d;%s", 5, "ok");
  VNoticia_marcaComoDivulgada(n, "caixa2:7001");
  VNoticia_marcaComoDivulgada(n, "caixa1:7001");
  // Marking the same identity twice must leave one entry: the text below lists caixa1 once and the
  // map read back has two keys.
  VNoticia_marcaComoDivulgada(n, "caixa1:7001");
  EXPECT_EQ(VNoticia_foiDivulgadaPara(n, "loja1:7000"), 1);  // the origin
  EXPECT_EQ(VNoticia_foiDivulgadaPara(n, "caixa1:7001"), 1);
  EXPECT_EQ(VNoticia_foiDivulgadaPara(n, "caixa3:7001"), 0);
  auto* s = novo<VStream>(_VStream_rtti);
  VNoticia_gravaEmStream(n, s);
  // A channel never set is an empty text; identities in key order.
  EXPECT_EQ(inteiro(s),
            "quando=1700000000;onde=loja1:7000;canal=;cientes=caixa1:7001,caixa2:7001,;;"
            "preco=5;ok\n\r\n");
  auto* lida = novo<VNoticia>(_VNoticia_rtti);
  // The stream can be read here because inteiro consumed nothing.
  VNoticia_leDeStream(lida, s);
  EXPECT_EQ(VNoticia_getQuando(lida), 1700000000);
  EXPECT_STREQ(VNoticia_getOnde(lida), "loja1:7000");
  EXPECT_STREQ(VNoticia_getCanal(lida), "");
  EXPECT_STREQ(VNoticia_getTexto(lida), "preco=5;ok");
  EXPECT_EQ(VNoticia_foiDivulgadaPara(lida, "caixa2:7001"), 1);
  EXPECT_EQ(VMapa_tam(lida->cientes), 2);
  _VliberaObjeto(lida);

  // An origin without a colon gets the writing thread's id.
  VNoticia_setOnde(n, "sozinho");
  VNoticia_setCanal(n, "precos");
  // Without this the second form would be appended to the first one.
  VStream_clear(s);
  VNoticia_gravaEmStream(n, s);
  // Writing also changes the object: after gravaEmStream, getOnde itself returns the text with the
  // thread id, not just the stream.
  const std::string id = "sozinho:" + std::to_string(ObjcoreThread_getCurrentThreadId());
  EXPECT_STREQ(VNoticia_getOnde(n), id.c_str());
  EXPECT_NE(inteiro(s).find(";onde=" + id + ";canal=precos;"), std::string::npos);
  _VliberaObjeto(s);
  _VliberaObjeto(n);
}

TEST(ObjcoreNoticia, OddAndBrokenForms) {
  struct Row {
    const char* what;
    std::string wire;
    const char* erro;  // null: read
    const char* texto;
  };
  const Row rows[] = {
      {"unknown pair ignored", "quando=5;versao=2;onde=a:1;cientes=;;oi\n\r\n", nullptr, "oi"},
      {"empty text", "quando=1;;\n\r\n", nullptr, ""},
      {"pair without =", "quando=1;semigual;;x\n\r\n", "Noticia mal formada.", nullptr},
      {"header never ends", "quando=1;onde=a:1", "Noticia mal formada.", nullptr},
      {"shorter than its end bytes", "quando=1;;\n", "Noticia mal formada.", nullptr},
      {"long pair cut", "canal=" + std::string(3000, 'c') + ";;t\n\r\n", nullptr, "t"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Static storage lets the lambda use both without a capture. Fresh objects are assigned on
    // each turn and released at its end, whether or not the read raised.
    static VNoticia* s_n;
    static VStream* s_s;
    s_n = novo<VNoticia>(_VNoticia_rtti);
    s_s = novo<VStream>(_VStream_rtti);
    VStream_putBloco(s_s, r.wire.data(), static_cast<int32_t>(r.wire.size()));
    Caught c = run([] { VNoticia_leDeStream(s_n, s_s); });
    if (r.erro) {
      EXPECT_EQ(c.mensagem, r.erro);
    } else {
      EXPECT_FALSE(c.raised) << c.mensagem;
      EXPECT_STREQ(VNoticia_getTexto(s_n), r.texto);
    }
    // The pair is cut to 1023 bytes, and "canal=" takes 6 of them, so 1017 of the 3000 letters
    // remain. The text "t" checked above shows that reading still resumes after the whole pair.
    if (std::string(r.what) == "long pair cut") {
      EXPECT_EQ(std::string(VNoticia_getCanal(s_n)).size(), 1023u - 6u);
    }
    _VliberaObjeto(s_s);
    _VliberaObjeto(s_n);
  }
}

}  // namespace
}  // namespace noticia_test
