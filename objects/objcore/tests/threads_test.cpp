// Runtime threads, thread objects, the recursive mutex, resource groups,
// holders and handle strings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "objcore_kit.hpp"
#include "vorn/objcore.h"
#include "vorn/plat/testing.hpp"

namespace threads_test {
namespace {

using objcore_kit::Caught;
using objcore_kit::run;
namespace vt = vorn::plat::testing;

// Drives the object runtime from real threads and judges it by the log text, by the message that
// run() captures and by fields read straight from the objects. Progress between threads travels
// through atomics that the test polls in 1 ms sleeps, so a check follows the event it depends on.
// Cases that count or order log lines set the log options first and do their work inside
// in_fresh_process. Objects come from _ValocaObjeto with a descriptor function and go back through
// _VliberaObjeto, once no thread still runs on them.
std::atomic<int> g_visto{0};
// Leaves 1 in g_visto when the argument points to 41 and -1 otherwise; 0 means the thread has not
// got this far, which is what the test polls for.
void VR_STDCALL guarda_argumento(void* a) {
  // The starter's frame may be gone by now: only the copy is read.
  g_visto.store(*static_cast<int*>(a) == 41 ? 1 : -1);
}

// Kept out of line so that it has a frame of its own, which is gone once the call returns and the
// test starts polling.
[[gnu::noinline]] void inicia_com_local() {
  // Static storage keeps the address valid after this function returns, however late the thread
  // reads it.
  static int valor;
  valor = 41;
  _VexecutaThread(guarda_argumento, &valor);
}

// Lets an exception leave the thread's function. Class, file, line and message come back in the
// log as "Excecao VExcRede em thr.cpp(77):falhou na thread".
void VR_STDCALL lanca_na_thread(void*) {
  _VContextoTry_throw(_VExcRede_rtti, "falhou na thread", "thr.cpp", 77);
}

using ObjcoreThreadLog = objcore_kit::LogFolder;

TEST_F(ObjcoreThreadLog, ThreadsRunDescribeAndFailToStart) {
  vorn::testing::in_fresh_process([&] {
    ObjcoreLOG_muda_opcoes(2);
    g_visto = 0;
    inicia_com_local();
    // At most 5000 sleeps of 1 ms: a thread that never runs makes the check below fail instead of
    // hanging the test.
    for (int i = 0; i < 5000 && g_visto == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(g_visto.load(), 1);
    _VexecutaThread(lanca_na_thread, nullptr);
    std::string log;
    // The first thread may log a "Terminando" of its own, so finding one is not enough: the loop
    // ends early only when one stands after the text of the exception.
    for (int i = 0; i < 5000; ++i) {
      log = log_text();
      if (log.rfind("Terminando") != std::string::npos &&
          log.find("falhou na thread") != std::string::npos &&
          log.find("Terminando", log.find("falhou na thread")) != std::string::npos) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The throwing thread was started second, so the last start line is its own. Searching from
    // the end avoids taking the first thread's lines for it.
    const auto inicio = log.rfind("========== Iniciando thread(args=");
    const auto desc = log.find("Excecao VExcRede em thr.cpp(77):falhou na thread");
    const auto fim = log.rfind("========== Terminando thread(args=");
    // Checked apart because npos is the largest position: with the description missing, inicio <
    // desc would still hold.
    EXPECT_NE(desc, std::string::npos) << log;
    EXPECT_LT(inicio, desc);
    EXPECT_LT(desc, fim);
    EXPECT_NE(log.find("TASKTHREADS_disparado."), std::string::npos);
    EXPECT_NE(log.find("Thread filho copiou!"), std::string::npos);
    Caught c;
    {
      // The braces end f before log_text() and the string comparisons, which need memory
      // themselves; c is declared outside so that the result survives them.
      vt::FailAllocation f(1);
      c = run([] { _VexecutaThread(guarda_argumento, nullptr); });
    }
    EXPECT_EQ(c.mensagem, "falha criando thread.");
    EXPECT_NE(log_text().find("TASKTHREADS_cria() falhou."), std::string::npos);
  });
}

// A thread object whose run loops while alive, counting its rounds.
struct Contador {
  // Must stay the first member: contador_run casts the ObjcoreThread pointer it gets to a
  // Contador, which needs both at the same address.
  ObjcoreThread base;
  std::atomic<int> voltas;
  int para_si;  // stop itself after this many rounds (0: never)
};
void VR_STDCALL contador_run(ObjcoreThread* t) {
  auto* c = reinterpret_cast<Contador*>(t);
  while (ObjcoreThread_isAlive(t)) {
    // Compares the count after raising it: with voltas at 5 and para_si at 7, the second round
    // from there stops the thread.
    if (++c->voltas == c->para_si) ObjcoreThread_stop(t);  // returns at once
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
void VR_STDCALL contador_start(ObjcoreThread* t) { _ObjcoreThread_startImpl(t); }
void VR_STDCALL contador_stop(ObjcoreThread* t) { _ObjcoreThread_stopImpl(t); }
// Derives from the runtime's thread class and supplies its own run, while start and stop forward
// to the stock implementations. The size is that of the whole Contador, so the allocated object
// has room for the two fields after base.
const ObjcoreThreadRtti kContador{
    {_ObjcoreThread_rtti, "Contador", sizeof(Contador), nullptr, nullptr},
    contador_run,
    contador_start,
    contador_stop};
const ObjcoreRtti* VR_CDECL contador_rtti(void) { return &kContador.base; }

// The state word is written by the object's thread.
int32_t estado_de(ObjcoreThread* t) { return __atomic_load_n(&t->estado, __ATOMIC_ACQUIRE); }

// Takes one object through start, stop from outside, restart and stop from its own run, then frees
// a second one whose run is abstract.
TEST(ObjcoreThreadObject, StartStopAndStopFromItsOwnRun) {
  Contador* c = nullptr;
  ASSERT_FALSE(run([&] { _ValocaObjeto(&c, contador_rtti); }).raised);
  EXPECT_EQ(ObjcoreThread_isAlive(&c->base), 0);
  ObjcoreThread_stop(&c->base);  // not running: returns at once
  ObjcoreThread_start(&c->base);
  EXPECT_EQ(ObjcoreThread_isAlive(&c->base), 1);
  ObjcoreThread_start(&c->base);  // running: nothing
  while (c->voltas < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Called from another thread, stop returns only after the run has ended: the state word is
  // expected to be 0 at once, with no polling.
  ObjcoreThread_stop(&c->base);
  EXPECT_EQ(estado_de(&c->base), 0);
  // The thread is stopped here, so para_si can be a plain int: it is written before the next
  // start. With voltas at 4 it becomes 6.
  c->para_si = c->voltas + 2;
  ObjcoreThread_start(&c->base);
  // A stop from inside the run returns before that run is over, so alive may drop while the state
  // word is not yet 0. Both are awaited before the object is freed.
  while (ObjcoreThread_isAlive(&c->base) || estado_de(&c->base) != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(c->voltas.load(), c->para_si);
  _VliberaObjeto(c);  // stopped already
  // An abstract run raises inside the thread, which ends it.
  ObjcoreThread* abstrato = nullptr;
  ASSERT_FALSE(run([&] { _ValocaObjeto(&abstrato, _ObjcoreThread_rtti); }).raised);
  ObjcoreThread_start(abstrato);
  for (int i = 0; i < 5000 && estado_de(abstrato) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  _VliberaObjeto(abstrato);
}

// Returns a new mutex that the caller frees with _VliberaObjeto.
ObjcoreMutex* novo_mutex() {
  void* p = nullptr;
  _ValocaObjeto(&p, _ObjcoreMutex_rtti);
  return static_cast<ObjcoreMutex*>(p);
}

using ObjcoreMutexLog = objcore_kit::LogFolder;

TEST_F(ObjcoreMutexLog, NestedLocksWaitingLineAndNonOwnerUnlock) {
  vorn::testing::in_fresh_process([&] {
    ObjcoreLOG_muda_opcoes(8 | 16);
    ObjcoreMutex* m = novo_mutex();
    ObjcoreMutex_setId(m, 12);
    for (int i = 0; i < 3; ++i) ObjcoreMutex_requisita0(m, "dono.cpp", 30 + i);
    EXPECT_EQ(m->contagem, 3);
    EXPECT_EQ(m->dono, ObjcoreThread_getCurrentThreadId());
    std::atomic<int> fase{0};
    std::string erro_outra;
    // erro_outra is a plain string: this thread writes it before setting fase, and the test reads
    // it only after join().
    std::thread outra([&] {
      // Not the owner: raises and changes nothing.
      Caught c = run([&] { ObjcoreMutex_libera(m); });
      erro_outra = c.mensagem;
      fase = 1;
      ObjcoreMutex_requisita0(m, "outra.cpp", 5);  // waits for the last unlock
      fase = 2;
      ObjcoreMutex_libera(m);
    });
    while (fase < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives the other thread time to reach its lock request; fase still at 1 then shows that it is
    // blocked there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fase.load(), 1);
    EXPECT_EQ(m->contagem, 3);
    // Takes the count from 3 to 1, which must not let the waiter in; only the third unlock below
    // does.
    ObjcoreMutex_libera(m);
    ObjcoreMutex_libera(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fase.load(), 1);
    ObjcoreMutex_libera(m);
    outra.join();
    EXPECT_EQ(fase.load(), 2);
    EXPECT_EQ(erro_outra, "eu->thread != estaThread");
    EXPECT_EQ(m->dono, 0u);
    ObjcoreMutex_libera(m);  // free: nothing
    _VliberaObjeto(m);
    const std::string log = log_text();
    const std::string eu = std::to_string(ObjcoreThread_getCurrentThreadId());
    auto conta = [&](const std::string& s) {
      int n = 0;
      for (auto at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
      return n;
    };
    // Three locks and three unlocks by this thread give one line each: nested steps are not
    // logged, nor is the extra unlock of the free mutex.
    EXPECT_EQ(conta("ObjcoreMutex: Thread " + eu + " requisitou mutex 12."), 1) << log;
    EXPECT_EQ(conta("ObjcoreMutex: Thread " + eu + " liberou mutex 12."), 1) << log;
    EXPECT_EQ(conta("esperando mutex 12, requisitado por thread " + eu + " em dono.cpp:30."), 1)
        << log;
  });
}

TEST(ObjcoreResources, GlobalGroupSerialisesHoldersAndHoldersMoveOn) {
  // A null group means the global one, which does not exist until _ViniciaExcecoes has run, so
  // this request raises.
  Caught c = run([] { _VrequisitaRecurso0(nullptr, 7, "x", 1); });
  EXPECT_EQ(c.mensagem, "Grupo global de recursos inexistente.");
  _ViniciaExcecoes();
  VRetentor* a = nullptr;
  VRetentor* b = nullptr;
  ASSERT_FALSE(run([&] {
                 _ValocaObjeto(&a, _VRetentor_rtti);
                 _ValocaObjeto(&b, _VRetentor_rtti);
               }).raised);
  VRetentor_requisita0(a, nullptr, 7, "a.cpp", 1);
  std::atomic<int> entrou{0};
  std::chrono::steady_clock::time_point quando_b, quando_liberou;
  std::thread t([&] {
    VRetentor_requisita0(b, nullptr, 7, "b.cpp", 2);
    quando_b = std::chrono::steady_clock::now();
    entrou = 1;
    VRetentor_libera(b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(entrou.load(), 0);
  // Taking another number releases 7 first.
  quando_liberou = std::chrono::steady_clock::now();
  // quando_liberou is taken just before this call on the same steady clock, so b's later entry
  // time proves that it got 7 only once a moved on.
  VRetentor_requisita0(a, nullptr, 8, "a.cpp", 3);
  t.join();
  EXPECT_EQ(entrou.load(), 1);
  EXPECT_GE(quando_b, quando_liberou);
  EXPECT_EQ(a->numero, 8);
  // A group of its own is independent of the global one.
  void* g = nullptr;
  _ValocaObjeto(&g, _VGrupoDeRecursos_rtti);
  // a still holds 8 in the global group, so this call would block if the two groups shared their
  // numbers.
  VGrupoDeRecursos_requisita0(static_cast<VGrupoDeRecursos*>(g), 8, "g.cpp", 1);
  VGrupoDeRecursos_libera(static_cast<VGrupoDeRecursos*>(g), 8);
  // The released number keeps its entry in the group's map, hence a size of 1 and not 0.
  EXPECT_EQ(VMapa_tam(static_cast<VMapa*>(g)), 1);
  _VliberaObjeto(g);
  _VliberaObjeto(a);  // releases 8
  _VliberaObjeto(b);
  // Comes after the frees, since freeing a still gives back number 8 in the global group.
  _VfinalizaExcecoes();
}

TEST(ObjcoreHandles, RoundTripAndEveryCheck) {
  int alvo = 0;
  char buf[128];
  ASSERT_FALSE(run([&] { _ObjcorePtrToStr(buf, sizeof buf, &alvo); }).raised);
  const std::string texto = buf;
  char host[256] = {};
  gethostname(host, sizeof host);
  // Searching backwards from position 0 makes this a prefix test. The host name is cut to 31
  // characters, followed by the process id and the address; the sum after them is not compared
  // here.
  EXPECT_EQ(
      texto.rfind(std::string(host).substr(0, 31) + " " + std::to_string(getpid()) + " 0x", 0), 0u)
      << texto;
  EXPECT_EQ(_ObjcoreStrToPtr(buf), &alvo);
  EXPECT_EQ(_ObjcoreStrToPtr(nullptr), nullptr);
  EXPECT_EQ(_ObjcoreStrToPtr(""), nullptr);
  // One byte short of the text and its terminator.
  static char curto[128];
  static int32_t s_tam;
  s_tam = static_cast<int32_t>(texto.size());
  Caught c = run([] { _ObjcorePtrToStr(curto, s_tam, curto); });
  EXPECT_EQ(c.mensagem, "Estouro de buffer tentando converter ponteiro em string.");

  struct Row {
    std::string texto;
    const char* mensagem;
  };
  std::string digito = texto;
  // Skips the three characters of " 0x" and the first hex digit, so the second digit is swapped.
  // The layout stays valid and only the sum stops matching.
  const auto p = digito.find(" 0x") + 4;
  digito[p] = digito[p] == '1' ? '2' : '1';
  // Cuts at the last space, which drops the sum and leaves host, process and address.
  const std::string tres = texto.substr(0, texto.rfind(' '));
  const Row rows[] = {
      {digito, "Handle string corrompido."},
      {tres, "Faltam componentes no handle string."},
      {std::string(1000, 'h') + " 1 0x10 5", "Handle string corrompido."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.texto);
    // Static because the lambda below captures nothing and so cannot reach a local.
    static const char* s_t;
    s_t = r.texto.c_str();
    c = run([] { _ObjcoreStrToPtr(s_t); });
    EXPECT_EQ(c.mensagem, r.mensagem);
  }
  // Another host: a text made with a different name and its own sum.
  auto com_soma = [](const std::string& base) {
    // Doubles the sum and mixes in each character as a signed byte: "ab" gives 97, then 194 xor 98
    // = 160. With a matching sum the text gets past that check and fails on its host name.
    uint32_t s = 0;
    for (char ch : base)
      s = (s * 2u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ch)));
    return base + " " + std::to_string(s);
  };
  static std::string s_outro;
  s_outro = com_soma("outro-host " + std::to_string(getpid()) + " 0x1234");
  c = run([] { _ObjcoreStrToPtr(s_outro.c_str()); });
  EXPECT_EQ(c.mensagem, "Handle string de outro host.");
  // Another process: a forked child (no new exec) reads this one's text.
  static std::string s_meu;
  s_meu = texto;
  // The fast style forks without starting the program again, so the child has s_meu in memory but
  // a process id of its own.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        Caught filho = run([] { _ObjcoreStrToPtr(s_meu.c_str()); });
        std::fprintf(stderr, "[%s]\n", filho.mensagem.c_str());
        std::fflush(stderr);
        _exit(filho.mensagem == "Handle de outro processo." ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Handle de outro processo");
}

}  // namespace
}  // namespace threads_test
