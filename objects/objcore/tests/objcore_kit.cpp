/*
 * Turns a raise of the runtime into a plain value that a test can compare. A call runs inside a
 * try context, the catch branch has the current exception described into a stream, and that text
 * is copied to a fixed buffer. Only after the context is closed are C++ strings built and the
 * class name and message cut out of it. The log folder helpers and the counting class stand apart
 * from that path.
 */
#include "objcore_kit.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace objcore_kit {

namespace {

// Plain data only, so a jump out of the context leaves no destructor pending.
struct Raw {
  int raised;
  char descricao[8192];
};

void copia_descricao(Raw* out) {
  void* s = nullptr;
  _ValocaObjeto(&s, _VStream_rtti);
  _VExc_descreveEmStream(static_cast<VStream*>(s));
  int32_t n = 0;
  const char* t = VStream_strTam(static_cast<VStream*>(s), &n);
  std::snprintf(out->descricao, sizeof out->descricao, "%s", t);
  _VliberaObjeto(s);
}

void run_in_context(void (*fn)(void*), void* arg, Raw* out) {
  out->raised = 0;
  out->descricao[0] = '\0';
  VContextoTry ctx;
  VTRY(ctx) { fn(arg); }
  VCATCH(ctx, _VExc_rtti) {
    out->raised = 1;
    copia_descricao(out);
  }
  VENDTRY(ctx);
}

}  // namespace

Caught run_raw(void (*fn)(void*), void* arg) {
  // Reused by later calls on the thread, which is why run_in_context resets both fields first.
  static thread_local Raw raw;
  run_in_context(fn, arg, &raw);
  Caught c;
  c.raised = raw.raised != 0;
  if (!c.raised) return c;
  c.descricao = raw.descricao;
  // "Exce\xE7\xE3o <classe> em <arquivo>:<linha> (errno = N):<mensagem>\n"
  const std::string& d = c.descricao;
  // For "Exce\xE7\xE3o VExc em a.cpp:12 (errno = 0):Faltou a porta.\n" the class is "VExc" and the
  // message "Faltou a porta.". A text of another shape leaves both empty.
  const std::string head = "Exce\xE7\xE3o ";
  if (d.compare(0, head.size(), head) == 0) {
    const auto em = d.find(" em ", head.size());
    if (em != std::string::npos) c.classe = d.substr(head.size(), em - head.size());
    const auto colon = d.find("):", em);
    const auto eol = d.find('\n', colon);
    if (colon != std::string::npos) c.mensagem = d.substr(colon + 2, eol - colon - 2);
  }
  return c;
}

void LogFolder::SetUp() {
  TempWorkDir::SetUp();
  ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
  ASSERT_TRUE(vorn::testing::write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
}

// Files are joined in readdir order, which is unspecified, so callers should search the text and
// not rely on the order between files. A missing folder gives an empty text.
std::string LogFolder::log_text() const {
  std::string all;
  const std::string folder = path("BASE/LGOBJCORE");
  DIR* d = ::opendir(folder.c_str());
  if (!d) return all;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    all += vorn::testing::read_file(folder + "/" + e->d_name);
  }
  ::closedir(d);
  return all;
}

// Nothing here sets the counters back to zero.
int g_construidos = 0;
int g_destruidos = 0;

namespace {
void VR_STDCALL contado_cria(void*) { ++g_construidos; }
void VR_STDCALL contado_destroi(void*) { ++g_destruidos; }
const ObjcoreRtti kContado{_Objcore_rtti, "Contado", sizeof(Contado), contado_cria,
                           contado_destroi};
}  // namespace

const ObjcoreRtti* VR_CDECL contado_rtti(void) { return &kContado; }

}  // namespace objcore_kit
