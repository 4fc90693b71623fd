// Objects, memory and the try protocol: construction order, allocation
// failures, the catch table, descriptions in the log, dead contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "objcore_kit.hpp"
#include "vorn/logcore.h"
#include "vorn/objcore.h"
#include "vorn/plat/testing.hpp"

namespace exceptions_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;
namespace vt = vorn::plat::testing;

// ---- a three-level class chain that records its calls
std::string g_ordem;
// The descriptor pointer has to be the first member, where the runtime keeps the class of an
// object. The three integers show what allocation and the constructors leave behind.
struct Nivel {
  const ObjcoreRtti* rtti;
  int32_t a, b, c;
};
// Each hook appends c or d for create or destroy and the level, 1 for the root to 3 for the leaf,
// so the string is a full trace of the calls.
void VR_STDCALL raiz_cria(void*) { g_ordem += "c1"; }
void VR_STDCALL raiz_destroi(void*) { g_ordem += "d1"; }
void VR_STDCALL meio_destroi(void*) { g_ordem += "d2"; }
void VR_STDCALL folha_cria(void* o) {
  g_ordem += "c3";
  static_cast<Nivel*>(o)->c = 7;
}
void VR_STDCALL folha_destroi(void* o) {
  // The descriptor word still names the class while destructors run.
  g_ordem += static_cast<Nivel*>(o)->rtti != nullptr ? "d3" : "d3!";
}
// Declared ahead because descriptors and functions refer to each other: a descriptor names its
// base by function, and that function returns the base's descriptor.
const ObjcoreRtti* VR_CDECL raiz_rtti(void);
const ObjcoreRtti* VR_CDECL meio_rtti(void);
const ObjcoreRtti kRaizT{_Objcore_rtti, "RaizT", sizeof(Nivel), raiz_cria, raiz_destroi};
// A class may leave out its constructor. The middle level has none, so creation records c1c3 while
// destruction still records d3d2d1.
const ObjcoreRtti kMeioT{raiz_rtti, "MeioT", sizeof(Nivel), nullptr, meio_destroi};
const ObjcoreRtti kFolhaT{meio_rtti, "FolhaT", sizeof(Nivel), folha_cria, folha_destroi};
const ObjcoreRtti* VR_CDECL raiz_rtti(void) { return &kRaizT; }
const ObjcoreRtti* VR_CDECL meio_rtti(void) { return &kMeioT; }
const ObjcoreRtti* VR_CDECL folha_rtti(void) { return &kFolhaT; }

TEST(ObjcoreObjects, ConstructorsRootFirstDestructorsLeafFirst) {
  g_ordem.clear();
  Nivel* o = nullptr;
  // run supplies the try context, so a raise would come back in c instead of ending the process.
  Caught c = run([&] { _ValocaObjeto(&o, folha_rtti); });
  ASSERT_FALSE(c.raised);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->rtti, &kFolhaT);
  // No constructor touches this member, so its 0 shows that the memory is zeroed before the
  // constructors run.
  EXPECT_EQ(o->a, 0);
  EXPECT_EQ(o->c, 7);
  EXPECT_EQ(g_ordem, "c1c3");
  // Creating into a set pointer changes nothing.
  Nivel* antes = o;
  run([&] { _ValocaObjeto(&o, folha_rtti); });
  EXPECT_EQ(o, antes);
  EXPECT_EQ(g_ordem, "c1c3");
  // A null destination is accepted and makes nothing. The call stands outside run, so a raise here
  // would find no context.
  _ValocaObjeto(nullptr, folha_rtti);
  _VliberaObjeto(o);
  EXPECT_EQ(g_ordem, "c1c3d3d2d1");
  _VliberaObjeto(nullptr);
}

TEST(ObjcoreObjects, StringCopiesAndBlocks) {
  char* a = nullptr;
  char* b = nullptr;
  void* m = nullptr;
  ASSERT_FALSE(run([&] {
                 a = _VduplicaString("texto");
                 // Three characters are taken from six and a terminator is added, which gives a
                 // string of its own that must be released like the others.
                 b = _VduplicaStringTam("abcdef", 3);
                 m = _ValocaMemoria(10);
                 m = _VrealocaMemoria(m, 100);
               }).raised);
  EXPECT_STREQ(a, "texto");
  EXPECT_STREQ(b, "abc");
  EXPECT_EQ(_VduplicaString(nullptr), nullptr);
  EXPECT_EQ(_VduplicaStringTam(nullptr, 3), nullptr);
  _VliberaMemoria(a);
  _VliberaMemoria(b);
  _VliberaMemoria(m);
  _VliberaMemoria(nullptr);
}

// ---- allocation failures, with their mask-1 lines
using ObjcoreAllocLog = objcore_kit::LogFolder;

TEST_F(ObjcoreAllocLog, FailuresRaiseWithTheirMessagesAndLines) {
  vorn::testing::in_fresh_process([&] {
    // The rows below look for lines that bit 1 of the mask lets through, so it is set before the
    // first failure.
    ObjcoreLOG_muda_opcoes(1);
    struct Row {
      const char* what;
      void (*call)(void**);
      const char* mensagem;
      const char* linha;
    };
    // The second and third rows store the result themselves. When the call raises, that assignment
    // is never reached and p stays null. The resize row starts from no block at all, hence the
    // (nil) in its line.
    const Row rows[] = {
        {"object", [](void** p) { _ValocaObjeto(p, folha_rtti); }, "Falha alocando objeto.",
         "Falha ALOC-Obj rtti="},
        {"block", [](void** p) { *p = _ValocaMemoria(64); }, "Falha alocando mem\xF3ria.",
         "Falha ALOC 64b"},
        {"resize", [](void** p) { *p = _VrealocaMemoria(nullptr, 80); },
         "Falha realocando mem\xF3ria.", "Falha REALOC prev=(nil) 80b"},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      void* p = nullptr;
      Caught c;
      {
        // The guard has a block of its own so that it ends before the checks, which need memory
        // for their strings and for reading the log.
        vt::FailAllocation f(1);
        c = run([&] { r.call(&p); });
      }
      EXPECT_TRUE(c.raised);
      EXPECT_EQ(c.classe, "VExc");
      EXPECT_EQ(c.mensagem, r.mensagem);
      EXPECT_EQ(p, nullptr);
      EXPECT_NE(log_text().find(r.linha), std::string::npos) << log_text();
    }
    // Exception classes have no instances.
    void* p = nullptr;
    // No allocation is made to fail here: the class alone causes the raise, with the same message
    // as a lack of memory.
    Caught c = run([&] { _ValocaObjeto(&p, _VExc_rtti); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.mensagem, "Falha alocando objeto.");
    EXPECT_EQ(p, nullptr);
    // Traces of the successful calls: address, size, word, module and line.
    Nivel* o = nullptr;
    run([&] { _ValocaObjeto_debug(&o, folha_rtti, "teste.cpp", 42); });
    _VliberaObjeto_debug(o, "teste.cpp", 43);
    const std::string log = log_text();
    // The bracketed number is the object size. With 8-byte pointers that is 8 + 3 * 4 = 20, padded
    // to 24.
    EXPECT_NE(log.find("[" + std::to_string(sizeof(Nivel)) + "]:ALOC-Obj teste.cpp(42)"),
              std::string::npos);
    EXPECT_NE(log.find("]:FREE teste.cpp(43)"), std::string::npos);
  });
}

// ---- the try protocol
std::vector<std::string> g_eventos;
void VR_STDCALL registra_destroi(void*) { g_eventos.push_back("auto destruido"); }
const ObjcoreRtti kAuto{_Objcore_rtti, "Auto", sizeof(Objcore), nullptr, registra_destroi};
const ObjcoreRtti* VR_CDECL auto_rtti(void) { return &kAuto; }

// Throws an exception that its own catch does not match. Both automatic objects belong to the
// context and no pointer to them is kept, so their release depends on the context alone. The
// function stays out of line to give that context a stack frame of its own.
[[gnu::noinline]] void interno_lanca_io() {
  VContextoTry ctx;
  VTRY(ctx) {
    _VContextoTry_alocaObjetoAutomatico(&ctx, auto_rtti);
    _VContextoTry_alocaObjetoAutomatico(&ctx, auto_rtti);
    _VContextoTry_throw(_VExcIOError_rtti, "io", "interno", 1);
  }
  VCATCH(ctx, _VExcRede_rtti) { g_eventos.push_back("rede?!"); }
  // With no matching handler, closing the context passes the exception outwards, so the event
  // after it must never be recorded.
  VENDTRY(ctx);
  g_eventos.push_back("depois do interno?!");
}

TEST(ObjcoreTry, InnerAutomaticObjectsGoBeforeTheOuterHandler) {
  g_eventos.clear();
  VContextoTry ctx;
  VTRY(ctx) { interno_lanca_io(); }
  VCATCH(ctx, _VExcIOError_rtti) { g_eventos.push_back("handler"); }
  VENDTRY(ctx);
  // Order is the point here: the two inner objects are gone before the outer handler records its
  // event.
  const std::vector<std::string> esperado = {"auto destruido", "auto destruido", "handler"};
  EXPECT_EQ(g_eventos, esperado);
}

[[gnu::noinline]] void relanca() {
  VContextoTry ctx;
  VTRY(ctx) { _VContextoTry_throw(_VExcCodigo_rtti, "primeiro", "m", 2); }
  VCATCH(ctx, _VExc_rtti) {
    g_eventos.push_back("interno");
    // A rethrow from a handler does not come back to the same context. It goes to the one outside,
    // here the one in run, with class and message unchanged.
    _VContextoTry_rethrow();
  }
  VENDTRY(ctx);
  g_eventos.push_back("nao chega");
}

TEST(ObjcoreTry, RethrowTravelsToTheNextContext) {
  g_eventos.clear();
  Caught c = run([] { relanca(); });
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.classe, "VExcCodigo");
  EXPECT_EQ(c.mensagem, "primeiro");
  const std::vector<std::string> esperado = {"interno"};
  EXPECT_EQ(g_eventos, esperado);
}

TEST(ObjcoreTry, FormattedTextComesBeforeTheThrowMessage) {
  Caught c = run([] {
    // The formatted text waits for the next throw and is put in front of its message, so the
    // caller ends it with its own separator.
    _VContextoTry_printf("nome: %s. ", "x");
    _VContextoTry_throw(_VExc_rtti, "PortType desconhecido.", "m", 3);
  });
  EXPECT_EQ(c.mensagem, "nome: x. PortType desconhecido.");
  EXPECT_NE(c.descricao.find(" em m:3 (errno = "), std::string::npos);
}

TEST(ObjcoreTry, HandledEndEmptiesTheMessageAndKeepsTheCode) {
  VContextoTry ctx;
  // Volatile keeps the flag in memory across the setjmp and longjmp behind the macros, where a
  // copy held in a register could come back stale.
  volatile int handled = 0;
  VTRY(ctx) { _VContextoTry_throwCodigo(4711, "com codigo", "m", 4); }
  VCATCH(ctx, _VExcCodigo_rtti) { handled = 1; }
  VENDTRY(ctx);
  EXPECT_EQ(handled, 1);
  // The code outlives the handled exception, unlike the message, so it can still be read after the
  // context is closed.
  EXPECT_EQ(_VContextoTry_getCodigo(), 4711);
  // The message starts afresh: a new throw carries only its own text.
  Caught c = run([] { _VContextoTry_throw(_VExc_rtti, "novo", "m", 5); });
  EXPECT_EQ(c.mensagem, "novo");
  _VContextoTry_setCodigo(9);
  EXPECT_EQ(_VContextoTry_getCodigo(), 9);
}

// A catch matches when its class is the thrown one or a base of it. Siblings do not match, as with
// VExcIOError and VExcRede, and a derived class does not catch its base. _Objcore_rtti stands at
// the root of the chain and so matches too.
TEST(ObjcoreTry, CatchMatchesAlongTheBaseChain) {
  struct Row {
    ObjcoreRttiFn lancada;
    ObjcoreRttiFn pega;
    bool casa;
  };
  const Row rows[] = {
      {_VExc_rtti, _VExc_rtti, true},
      {_VExcChamouVirtualPura_rtti, _VExc_rtti, true},
      {_VExcCodigo_rtti, _VExc_rtti, true},
      {_VExcRede_rtti, _VExc_rtti, true},
      {_VExcNaoImplementado_rtti, _VExc_rtti, true},
      {_VExcIOError_rtti, _VExc_rtti, true},
      {_VExcIOError_rtti, _VExcRede_rtti, false},
      {_VExcRede_rtti, _VExcRede_rtti, true},
      {_VExc_rtti, _VExcIOError_rtti, false},
      {_VExcIOError_rtti, _Objcore_rtti, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lancada()->nome + std::string(" / ") + r.pega()->nome);
    static ObjcoreRttiFn s_lancada;
    static ObjcoreRttiFn s_pega;
    static volatile int s_casou;
    s_lancada = r.lancada;
    s_pega = r.pega;
    s_casou = 0;
    // run acts as the outer context: what the inner catch refuses arrives there. For each row
    // exactly one of the two sides must see the exception.
    Caught fora = run([] {
      VContextoTry ctx;
      VTRY(ctx) { _VContextoTry_throw(s_lancada, "x", "m", 6); }
      VCATCH(ctx, s_pega) { s_casou = 1; }
      VENDTRY(ctx);
    });
    EXPECT_EQ(s_casou == 1, r.casa);
    EXPECT_EQ(fora.raised, !r.casa);
  }
}

TEST(ObjcoreTry, FinallyRunsOnBothPaths) {
  static int finais;
  finais = 0;
  Caught a = run([] {
    VContextoTry ctx;
    // The empty body takes the path without an exception; the second run takes the raising one. A
    // finally block does not handle the exception, so that one still reaches run.
    VTRY(ctx) {}
    VFINALLY(ctx) { ++finais; }
    VENDTRY(ctx);
  });
  Caught b = run([] {
    VContextoTry ctx;
    VTRY(ctx) { _VchamouFuncaoVirtualPura(); }
    VFINALLY(ctx) { ++finais; }
    VENDTRY(ctx);
  });
  EXPECT_FALSE(a.raised);
  EXPECT_TRUE(b.raised);
  EXPECT_EQ(b.classe, "VExcChamouVirtualPura");
  EXPECT_EQ(b.mensagem, "tentou executar fun\xE7\xE3o virtual pura em classe abstrata.");
  EXPECT_EQ(finais, 2);
}

TEST(ObjcoreTry, LongMessagesAreCutAt2047) {
  Caught c = run([] {
    static char longo[3001];
    std::memset(longo, 'a', 3000);
    longo[3000] = '\0';
    // This text alone fills the 2047 characters, so nothing of the later throw message fits. The
    // second run sends the long text through the throw itself and meets the same limit.
    _VContextoTry_printf("%s", longo);
    _VContextoTry_throw(_VExc_rtti, "fim", "m", 7);
  });
  EXPECT_EQ(c.mensagem, std::string(2047, 'a'));
  Caught d = run([] {
    static char longo[3001];
    std::memset(longo, 'b', 3000);
    longo[3000] = '\0';
    _VContextoTry_throw(_VExc_rtti, longo, "m", 8);
  });
  EXPECT_EQ(d.mensagem, std::string(2047, 'b'));
}

TEST(ObjcoreTry, NoAllocationOpeningAndLeavingContexts) {
  vt::fail_allocation(0);
  for (int i = 0; i < 10000; ++i) {
    VContextoTry ctx;
    VTRY(ctx) {}
    VENDTRY(ctx);
  }
  // Contexts live on the stack, so 10000 rounds must leave the count at 0. A single allocation,
  // even on first use, would fail this check.
  EXPECT_EQ(vt::allocation_count(), 0);
}

// ---- descriptions in the log, by mask
using ObjcoreDescribe = objcore_kit::LogFolder;

// Counts each occurrence of the prefix, wherever it stands in a line. The search restarts one
// character after the last hit.
int frame_lines(const std::string& text, const char* prefix) {
  int n = 0;
  for (std::size_t at = text.find(prefix); at != std::string::npos;
       at = text.find(prefix, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(ObjcoreDescribe, MaskDecidesHeadlineAndFrames) {
  vorn::testing::in_fresh_process([&] {
    _ViniciaExcecoes();
    struct Row {
      int32_t mascara;
      bool headline;
      bool frames;
    };
    // The row with frames comes last: tabs carry no row number, so frames logged earlier would be
    // counted for the rows after them.
    const Row rows[] = {{0, false, false}, {2, true, false}, {2 | 4, true, true}};
    int n = 0;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.mascara);
      ObjcoreLOG_muda_opcoes(r.mascara);
      static int s_n;
      // The row number is passed as the throw's line, which makes each headline unique:
      // rede.cpp(1), then (2), then (3).
      s_n = ++n;
      VContextoTry ctx;
      VTRY(ctx) { _VContextoTry_throw(_VExcRede_rtti, "sem rede", "rede.cpp", s_n); }
      VCATCH(ctx, _VExc_rtti) { _VExc_descreve_no_log(); }
      VENDTRY(ctx);
      const std::string log = log_text();
      const std::string head =
          "Excecao VExcRede em rede.cpp(" + std::to_string(n) + "):sem rede (errno=";
      EXPECT_EQ(log.find(head) != std::string::npos, r.headline) << log;
      EXPECT_EQ(frame_lines(log, "\t") > 0, r.frames) << log;
    }
    _VfinalizaExcecoes();
  });
}

TEST_F(ObjcoreDescribe, NoFramesWhenCaptureIsOffOrNeverOpened) {
  vorn::testing::in_fresh_process([&] {
    // Never opened: no capture function.
    Caught c = run([] { _VContextoTry_throw(_VExc_rtti, "a", "m", 1); });
    // One newline means a headline with no frame below it.
    EXPECT_EQ(std::count(c.descricao.begin(), c.descricao.end(), '\n'), 1);
    _ViniciaExcecoes();
    c = run([] { _VContextoTry_throw(_VExc_rtti, "a", "m", 1); });
    EXPECT_GT(std::count(c.descricao.begin(), c.descricao.end(), '\n'), 1);
    // Each frame line is at least 8 hexadecimal digits.
    const auto eol = c.descricao.find('\n');
    // Cuts out the text between the first two newlines. In "head\n0040abcd\n" they are at 4 and
    // 13, so the length is 13 - 4 - 1 = 8.
    const std::string frame =
        c.descricao.substr(eol + 1, c.descricao.find('\n', eol + 1) - eol - 1);
    EXPECT_GE(frame.size(), 8u);
    EXPECT_EQ(frame.find_first_not_of("0123456789abcdef"), std::string::npos) << frame;
    // Capture is open at this point, yet the description falls back to its headline alone. The
    // switch is put back before the checks so that it affects just this one throw.
    vt::disable_stack_capture(true);
    c = run([] { _VContextoTry_throw(_VExc_rtti, "a", "m", 1); });
    vt::disable_stack_capture(false);
    EXPECT_EQ(std::count(c.descricao.begin(), c.descricao.end(), '\n'), 1);
    _VfinalizaExcecoes();
  });
}

TEST_F(ObjcoreDescribe, IntoALogcoreRecordAndMaskedLines) {
  vorn::testing::in_fresh_process([&] {
    const std::string arquivo = dir() + "/teste.log";
    LOGCORE_LOG r{};
    r.nome = "LGTESTE";
    // The record holds a pointer into arquivo, so that string has to outlive the installed log.
    r.arquivo = arquivo.c_str();
    r.modo_prefixo = 0;
    r.opcoes = LOGCORE_OPC_APPEND;
    LOGCORE_instala(&r, 0);
    // With mask 0 the masked print below is dropped, while the description still reaches the
    // record: writing to an explicit record does not depend on the mask.
    ObjcoreLOG_muda_opcoes(0);
    VContextoTry ctx;
    VTRY(ctx) { _VContextoTry_throw(_VExcIOError_rtti, "disco", "io.cpp", 12); }
    VCATCH(ctx, _VExc_rtti) {
      _VExc_descreveEmLogCore(&r);
      _ObjcoreLOG_masc_print(8, "%s", "mascarado");
    }
    VENDTRY(ctx);
    LOGCORE_desinstala(&r);
    const std::string texto = vorn::testing::read_file(dir() + "/teste.log");
    EXPECT_NE(texto.find("Exce\xE7\xE3o VExcIOError em io.cpp:12 (errno = "), std::string::npos)
        << texto;
    EXPECT_NE(texto.find("):disco"), std::string::npos) << texto;
    // The mask was 0 before this call, so the 8 that comes back is the new value, not the previous
    // one.
    EXPECT_EQ(ObjcoreLOG_muda_opcoes(8), 8);
    _ObjcoreLOG_masc_print(8, "%s", "com mascara 8");
    // Mask 16 shares no bit with the current 8 (16 & 8 = 0), so this line must stay out of the
    // log.
    _ObjcoreLOG_masc_print(16, "%s", "outra mascara");
    ObjcoreLOG_masc_dump(8, "bloco", "AB", 2);
    const std::string log = log_text();
    EXPECT_EQ(log.find("mascarado"), std::string::npos);
    EXPECT_EQ(log.find("outra mascara"), std::string::npos);
    EXPECT_NE(log.find("com mascara 8"), std::string::npos);
    EXPECT_NE(log.find("bloco"), std::string::npos) << log;
  });
}

// ---- dead and missing contexts end the process
[[gnu::noinline]] void abre_e_esquece(VContextoTry* ctx) {
  _VContextoTry_inicia(ctx);
  if (_setjmp(ctx->salto) != 0) std::abort();  // never: the runtime refuses the jump
}

// The context itself is a local of this function and its storage ends on return. Out of line, the
// frame is really gone before the caller throws; inlined, it could still be alive.
[[gnu::noinline]] void abre_num_quadro_que_volta() {
  VContextoTry ctx;
  abre_e_esquece(&ctx);
}

using ObjcoreDeathTest = objcore_kit::LogFolder;

TEST_F(ObjcoreDeathTest, ThrowWithoutContextOrIntoADeadOneEndsTheProcess) {
  // Forked without a new exec: the child writes its log in this folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The pattern is a regular expression matched against the child's standard error, hence the
  // escaped parentheses.
  EXPECT_DEATH(
      { _VContextoTry_throw(_VExcIOError_rtti, "sem contexto", "orfao.cpp", 5); },
      "Nenhum contexto de try aberto. Excecao VExcIOError em orfao.cpp\\(5\\):sem contexto");
  EXPECT_DEATH(
      {
        abre_num_quadro_que_volta();
        _VContextoTry_throw(_VExc_rtti, "contexto velho", "velho.cpp", 9);
      },
      "Contexto de try morto. Excecao VExc em velho.cpp\\(9\\):contexto velho");
  // The description reached the log as well, whatever the mask word held.
  EXPECT_NE(log_text().find("Excecao VExc em velho.cpp(9):contexto velho"), std::string::npos);
  EXPECT_NE(log_text().find("Excecao VExcIOError em orfao.cpp(5):sem contexto"), std::string::npos);
}

// ---- the process-wide counter from many threads
TEST(ObjcoreThreads, OpenAndCloseFromSixteenThreads) {
  // A starting gate: each thread counts itself in and spins until all 16 are there, so that their
  // opens and closes overlap.
  std::atomic<int> prontos{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 16; ++i) {
    ts.emplace_back([&] {
      ++prontos;
      while (prontos.load() < 16) std::this_thread::yield();
      for (int k = 0; k < 50; ++k) {
        _ViniciaExcecoes();
        Caught c = run([] { _VContextoTry_throw(_VExcRede_rtti, "t", "thr", 1); });
        EXPECT_EQ(c.classe, "VExcRede");
        // Each open has its close in the same round. Sixteen threads with 50 rounds make 800 of
        // both, which brings the counter back to 0.
        _VfinalizaExcecoes();
      }
    });
  }
  for (auto& t : ts) t.join();
  // Back at 0: a throw captures no frame.
  Caught c = run([] { _VContextoTry_throw(_VExc_rtti, "a", "m", 1); });
  EXPECT_EQ(std::count(c.descricao.begin(), c.descricao.end(), '\n'), 1);
}

}  // namespace
}  // namespace exceptions_test
