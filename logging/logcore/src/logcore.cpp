// The exports of logcore.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "logcore_internal.hpp"
#include "vorn/archiver.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/locale.hpp"

using vorn::plat::guarded_void;

namespace {

using namespace logcore;
namespace fs = vorn::plat::fs;

// Formats on the stack before the lock is taken, so a slow format does not hold up other writers.
// Text beyond 499 bytes is cut off.
void format_entry(LOGCORE_LOG* log, const char* fmt, va_list args) {
  char text[kEntry];
  int n;
  {
    vorn::plat::CLocaleScope c;
    n = std::vsnprintf(text, sizeof text, fmt, args);
  }
  // After a formatting error the buffer content cannot be relied on, so an empty entry is written
  // in its place.
  if (n < 0) text[0] = '\0';
  Locked locked(log);
  // strlen and not n, because n is the untruncated length and can be larger than the buffer.
  if (State* st = locked.get()) write_entry(log, st, std::string_view(text, std::strlen(text)));
}

// A set bit mutes its level, so a nivel of 0 lets all three levels through. The field is read here
// without the record's lock.
bool silenced(const LOGCORE_LOG* log, unsigned level_bit) { return (log->nivel & level_bit) != 0; }

bool ends_with(const char* name, const char* suffix) {
  const std::size_t n = std::strlen(name), s = std::strlen(suffix);
  // The length test must come first: for a name shorter than the suffix, the pointer would fall
  // before its start. The comparison is case-sensitive.
  return n >= s && std::memcmp(name + n - s, suffix, s) == 0;
}

bool regular_file(const std::string& dir, const dirent* e) {
  if (e->d_type == DT_REG) return true;
  // Some file systems do not report a type in the directory entry, and just those entries cost an
  // lstat. As lstat does not follow links, a symbolic link is refused on both routes.
  if (e->d_type != DT_UNKNOWN) return false;
  struct stat sb {};
  return ::lstat((dir + "/" + e->d_name).c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// Gives the session the files of this log: for a dated log, each matching file in its folder,
// otherwise the single file in arquivo. The caller has already closed the stream and still holds
// the lock.
void hand_over(LOGCORE_LOG* log, intptr_t session) {
  const auto name = reinterpret_cast<intptr_t>(log->nome);
  if (dated(log)) {
    char folder[kPath];
    if (!folder_of(log, folder)) return;
    // An empty folder means the current directory, which opendir needs spelled out as a dot.
    const std::string dir = fs::map_path(folder[0] ? folder : ".");
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
      if (!ends_with(e->d_name, ".VG1") && !ends_with(e->d_name, ".VG0")) continue;
      if (!regular_file(dir, e)) continue;
      // The full path tells where to read, while the bare entry name is passed separately. Both
      // pointers are good for this pass of the loop, since the string dies with it and the next
      // readdir may overwrite the entry.
      const std::string file = dir + "/" + e->d_name;
      PACKZIPx_sessao_insere_arq(session, reinterpret_cast<intptr_t>(file.c_str()),
                                 reinterpret_cast<intptr_t>(e->d_name), name);
    }
    ::closedir(d);
    return;
  }
  const std::string_view path = text_or_empty(log->arquivo);
  if (path.empty()) return;
  std::string file = fs::find_existing(path);
  // When no existing file is found, the mapped path is passed on anyway, so the session call is
  // still made.
  if (file.empty()) file = fs::map_path(path);
  // Either kind of slash separates, so logs\a.txt and logs/a.txt both give a.txt.
  const std::size_t cut = path.find_last_of("/\\");
  const std::string base(cut == std::string_view::npos ? path : path.substr(cut + 1));
  PACKZIPx_sessao_insere_arq(session, reinterpret_cast<intptr_t>(file.c_str()),
                             reinterpret_cast<intptr_t>(base.c_str()), name);
}

}  // namespace

extern "C" {

LOGCORE_API void VR_STDCALL LOGCORE_instala(LOGCORE_LOG* log, int reinicia) {
  if (!log) return;
  Locked locked(log);
  State* st = locked.get();
  if (!st) return;
  // The folder has to exist before restart or open_file tries to create today's file in it.
  if (dated(log)) make_folder(log);
  if (reinicia) {
    restart(log, st);
  } else {
    open_file(log, st);
    finish_entry(log, st);
  }
  // Runs with the lock still held, because purge may write default values back into the record.
  if (dated(log)) purge(log);
}

LOGCORE_API void VR_STDCALL LOGCORE_desinstala(LOGCORE_LOG* log) {
  if (!log) return;
  State* st = lock(log);
  if (!st) return;
  // The ring goes first: its note about discarded lines has to be written before the closing
  // event.
  ring_uninstall(log, st);
  close_with_event(log, st, "fechado");
  // This event comes after the file was closed, so the stream needs a second close of its own.
  if (!(log->opcoes & LOGCORE_OPC_SEM_EVENTO)) {
    event(log, st, "desinstalado");
    finish_entry(log, st);
    close_stream(log, st);
  }
  log->aberto_escrito = 0;
  // Must happen under the lock. A thread waiting in lock_existing compares the record's pointer
  // again once it has the mutex, and backs off when the state was detached meanwhile. The unlock
  // works on st, as the record no longer leads to it.
  retire(log, st);
  unlock(st);
}

// Does the same restart as LOGCORE_instala with reinicia set, but leaves the folder and the old
// files alone.
LOGCORE_API void VR_STDCALL LOGCORE_inicio_dia(LOGCORE_LOG* log) {
  if (!log) return;
  Locked locked(log);
  if (State* st = locked.get()) restart(log, st);
}

// A null texto closes with an empty word.
LOGCORE_API void VR_STDCALL LOGCORE_fech_com_texto(LOGCORE_LOG* log, const char* texto) {
  if (!log) return;
  Locked locked(log);
  if (State* st = locked.get()) close_with_event(log, st, text_or_empty(texto));
}

LOGCORE_API void VR_STDCALL LOGCORE_fecha(LOGCORE_LOG* log) {
  LOGCORE_fech_com_texto(log, "fechado");
}

// Takes no notice of nivel; the print functions test their level bit and then come here.
LOGCORE_API void VR_STDCALL LOGCORE_formata(LOGCORE_LOG* log, const char* formato, va_list args) {
  if (!log || !formato) return;
  format_entry(log, formato, args);
}

// The list is consumed through the pointer, so afterwards the caller may do no more with it than
// va_end.
LOGCORE_API void VR_STDCALL LOGCORE_p_formata(LOGCORE_LOG* log, const char* formato,
                                              va_list* pargs) {
  if (!log || !formato || !pargs) return;
  format_entry(log, formato, *pargs);
}

// The digit at the end of a name picks the mute bit, and a name without one uses level 0. A muted
// call returns before any formatting or locking.
LOGCORE_API void VR_STDCALL LOGCORE_print(LOGCORE_LOG* log, const char* formato, va_list args) {
  if (log && !silenced(log, LOGCORE_NIVEL_0)) LOGCORE_formata(log, formato, args);
}
LOGCORE_API void VR_STDCALL LOGCORE_print1(LOGCORE_LOG* log, const char* formato, va_list args) {
  if (log && !silenced(log, LOGCORE_NIVEL_1)) LOGCORE_formata(log, formato, args);
}
LOGCORE_API void VR_STDCALL LOGCORE_print2(LOGCORE_LOG* log, const char* formato, va_list args) {
  if (log && !silenced(log, LOGCORE_NIVEL_2)) LOGCORE_formata(log, formato, args);
}
LOGCORE_API void VR_STDCALL LOGCORE_p_print(LOGCORE_LOG* log, const char* formato, va_list* pargs) {
  if (log && !silenced(log, LOGCORE_NIVEL_0)) LOGCORE_p_formata(log, formato, pargs);
}
LOGCORE_API void VR_STDCALL LOGCORE_p_print1(LOGCORE_LOG* log, const char* formato,
                                             va_list* pargs) {
  if (log && !silenced(log, LOGCORE_NIVEL_1)) LOGCORE_p_formata(log, formato, pargs);
}
LOGCORE_API void VR_STDCALL LOGCORE_p_print2(LOGCORE_LOG* log, const char* formato,
                                             va_list* pargs) {
  if (log && !silenced(log, LOGCORE_NIVEL_2)) LOGCORE_p_formata(log, formato, pargs);
}

// Follows level 0 like LOGCORE_print. A null formato is dropped further down, in
// LOGCORE_p_formata.
LOGCORE_API void VR_CDECL _LOGCORE_printf(LOGCORE_LOG* log, const char* formato, ...) {
  va_list args;
  va_start(args, formato);
  LOGCORE_p_print(log, formato, &args);
  va_end(args);
}

LOGCORE_API void VR_STDCALL LOGCORE_puts(LOGCORE_LOG* log, const char* texto) {
  if (!log) return;
  State* st = ensure_state(log);
  if (!st) return;
  const char* t = text_or_empty(texto);
  write_entry(log, st, std::string_view(t, std::strlen(t)));
}

// The way into dump for all the dump exports, and the place where a null log is stopped. Bit 0 of
// opcoes selects the text form, otherwise the dump is in hex.
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump(LOGCORE_LOG* log, const char* texto1,
                                             const char* texto2, const void* bytes, int tamanho,
                                             int opcoes) {
  if (log) dump(log, texto1, texto2, bytes, tamanho, opcoes);
}
// Always hex, and written whatever nivel says; the numbered forms below add the level test.
LOGCORE_API void VR_STDCALL LOGCORE_dump(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                         const void* bytes, int tamanho) {
  LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, 0);
}
LOGCORE_API void VR_STDCALL LOGCORE_dump0(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                          const void* bytes, int tamanho) {
  if (log && !silenced(log, LOGCORE_NIVEL_0))
    LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, 0);
}
LOGCORE_API void VR_STDCALL LOGCORE_dump1(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                          const void* bytes, int tamanho) {
  if (log && !silenced(log, LOGCORE_NIVEL_1))
    LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, 0);
}
LOGCORE_API void VR_STDCALL LOGCORE_dump2(LOGCORE_LOG* log, const char* texto1, const char* texto2,
                                          const void* bytes, int tamanho) {
  if (log && !silenced(log, LOGCORE_NIVEL_2))
    LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, 0);
}
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump0(LOGCORE_LOG* log, const char* texto1,
                                              const char* texto2, const void* bytes, int tamanho,
                                              int opcoes) {
  if (log && !silenced(log, LOGCORE_NIVEL_0))
    LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, opcoes);
}
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump1(LOGCORE_LOG* log, const char* texto1,
                                              const char* texto2, const void* bytes, int tamanho,
                                              int opcoes) {
  if (log && !silenced(log, LOGCORE_NIVEL_1))
    LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, opcoes);
}
LOGCORE_API void VR_STDCALL LOGCORE_opc_dump2(LOGCORE_LOG* log, const char* texto1,
                                              const char* texto2, const void* bytes, int tamanho,
                                              int opcoes) {
  if (log && !silenced(log, LOGCORE_NIVEL_2))
    LOGCORE_opc_dump(log, texto1, texto2, bytes, tamanho, opcoes);
}

// Returns 0 on every path, so the result says nothing about whether files were handed over.
LOGCORE_API int VR_STDCALL LOGCORE_zipa(LOGCORE_LOG* log, intptr_t sessao) {
  if (!log) return 0;
  Locked locked(log);
  State* st = locked.get();
  if (!st) return 0;
  write_entry(log, st, "zip.");
  // The file is closed before the session gets it, and the lock stays held during the hand-over so
  // that other lock holders cannot write to it meanwhile.
  close_with_event(log, st, "fechado");
  guarded_void([&] { hand_over(log, sessao); });
  return 0;
}

// destino needs room for kPath (256) bytes. The result of folder_of is not passed on, so a folder
// that is too long arrives cut; a null log gives an empty text.
LOGCORE_API char* VR_STDCALL LOGCORE_monta_path(LOGCORE_LOG* log, char* destino) {
  if (!destino) return destino;
  destino[0] = '\0';
  if (log) folder_of(log, destino);
  return destino;
}

// Points to a buffer shared by the whole process, which the caller must not free. It is empty when
// no base is configured.
LOGCORE_API const char* LOGCORE_path_base(void) { return base_folder(); }

LOGCORE_API int VR_STDCALL LOGCORE_byte_compactado(int valor) {
  // Through unsigned char, so that a code above 127 comes back positive where char is signed.
  return static_cast<unsigned char>(compact(valor));
}

// Turns two BCD digits into their number first: 0x27 becomes 2 * 10 + 7 = 27, which is then
// compacted. Bits above the low eight are ignored.
LOGCORE_API int VR_STDCALL LOGCORE_bcd_compactado(int bcd) {
  return static_cast<unsigned char>(compact(((bcd >> 4) & 0x0F) * 10 + (bcd & 0x0F)));
}

}  // extern "C"
