// The small calls around the operations: prefix markers, layer names, the
// server each service's layers describe, the log channel forwarded to the
// HTTP client's, and the release of a file name.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export.hpp"
#include "vorn/dynstr.h"
#include "vorn/httpclient.h"
#include "vorn/officelinkb.h"
#include "vorn/plat/fs.hpp"

namespace officelinkb {
namespace {

using vorn::soaprt::CServidorSoap;

// Picks which text le_servidor writes once the lookup is done. The three public readers differ in
// nothing else, so a change to the lookup rules reaches all of them.
enum class Leitura { kEndereco, kPath, kUrl };

// Both texts, or neither: the HTTP client gives nothing unless the layers
// hold an address and a path, whatever each reader alone would say.
char* le_servidor(Leitura qual, char* buf, int32_t size, const char* prefixo, int32_t servico,
                  int32_t sub_operacao, int32_t camada) {
  // There is no room even for a terminator here, so the buffer comes back untouched and no server
  // is configured.
  if (!buf || size < 1) return buf;
  // One byte holds just the terminator, so the answer must be empty and the lookup is skipped.
  if (size == 1) {
    buf[0] = '\0';
    return buf;
  }
  // Emptied before the guarded work, so a throw or a failed DYNSTR leaves an empty string and not
  // the host's old bytes.
  buf[0] = '\0';
  vorn::plat::guarded_void([&] {
    CServidorSoap servidor("OFFICELINK", 5, opcoes_de_log());
    servidor.configura(prefixo, ".CFG", servico, sub_operacao, camada);
    std::string endereco = servidor.endereco();
    std::string path = servidor.path();
    if (endereco.empty() || path.empty()) endereco.clear(), path.clear();
    // One leading slash is dropped because kUrl puts its own between the texts: address "h" and
    // path "/a/b" give "h/a/b", and kPath gives "a/b". A second slash is kept, so "//a" becomes
    // "/a".
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    switch (qual) {
      case Leitura::kEndereco:
        copia_com_terminador(buf, size, endereco.c_str());
        break;
      case Leitura::kPath:
        copia_com_terminador(buf, size, path.c_str());
        break;
      case Leitura::kUrl: {
        DYNSTR* url = nullptr;
        if (DYNSTR_cria(&url) != 0 || !url) break;
        // The appends stop at the first failure and nothing is copied then, so a partly built URL
        // does not reach the host.
        if (DYNSTR_puts(url, endereco.c_str()) == 0 && DYNSTR_puts(url, "/") == 0 &&
            DYNSTR_puts(url, path.c_str()) == 0)
          copia_com_terminador(buf, size, DYNSTR_str(url));
        // Destroyed after the copy, since the text copied above is read from this DYNSTR.
        DYNSTR_destroi(url);
        break;
      }
    }
  });
  return buf;
}

// Written in text mode through the platform's files; true when complete.
bool grava_marcador(const char* arquivo, const char* prefixo) {
  std::FILE* f = vorn::plat::fs::open(arquivo, "wt");
  if (!f) return false;
  // A buffered write may fail as late as the close, so both results count. The close stands first
  // in the return below, so the file is closed even when the write failed.
  const bool escrito = std::fputs(prefixo, f) >= 0;
  return std::fclose(f) == 0 && escrito;
}

// 0 when absent or removed, -1 when it could not be removed.
int remove_marcador(const char* arquivo) {
  // The unlink acts on the path the lookup found, which need not be spelled like the name passed
  // in.
  const std::string existente = vorn::plat::fs::find_existing(arquivo);
  if (existente.empty()) return 0;
  return ::unlink(existente.c_str()) == 0 ? 0 : -1;
}

}  // namespace

char* le_endereco_servidor(char* buf, int32_t size, const char* prefixo, int32_t servico,
                           int32_t sub_operacao, int32_t camada) {
  return le_servidor(Leitura::kEndereco, buf, size, prefixo, servico, sub_operacao, camada);
}
char* le_path_servidor(char* buf, int32_t size, const char* prefixo, int32_t servico,
                       int32_t sub_operacao, int32_t camada) {
  return le_servidor(Leitura::kPath, buf, size, prefixo, servico, sub_operacao, camada);
}
char* le_url_servidor(char* buf, int32_t size, const char* prefixo, int32_t servico,
                      int32_t sub_operacao, int32_t camada) {
  return le_servidor(Leitura::kUrl, buf, size, prefixo, servico, sub_operacao, camada);
}

}  // namespace officelinkb

extern "C" {

// The argument list goes on by address and is ended here, in the function that started it, as the
// language requires.
OFFICELINKB_API void VR_CDECL _OFFICELINK_log_print(const char* formato, ...) {
  if (!formato) return;
  std::va_list args;
  va_start(args, formato);
  HTTPCLIENT_log_p_lista_print(formato, &args);
  va_end(args);
}

OFFICELINKB_API void VR_STDCALL OFFICELINK_log_dump(const char* nome, const char* texto,
                                                    int32_t tamanho) {
  HTTPCLIENT_log_txt_dump(nome, texto, tamanho);
}

OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_log_zipa(void* /*sessao*/) { return 0; }

// Null comes back once a name was released; otherwise the argument itself does. The name must come
// from the C heap, because std::free releases it.
OFFICELINKB_API char** VR_STDCALL OFFICELINK_descarta_arquivo(char** nome) {
  if (!nome || !*nome) return nome;
  // The guard covers the path mapping alone, so a throw there cannot skip the free below. The
  // unlink result is dropped: the name is released even when its file was already gone.
  vorn::plat::guarded_void([&] {
    const std::string arquivo = vorn::plat::fs::map_path(*nome);
    (void)::unlink(arquivo.c_str());
  });
  std::free(*nome);
  *nome = nullptr;
  return nullptr;
}

// At most one marker is meant to remain: 1 writes the first and removes the second, 2 does the
// reverse, another number removes both. The result speaks of VMBBSERV.TXT alone: for 2 it is 1
// when written and 0 when not, otherwise 0 or -1 from its removal.
OFFICELINKB_API int32_t VR_STDCALL OFFICELINK_seta_servidor(int32_t numero) {
  return vorn::plat::guarded(int32_t{-1}, [&]() -> int32_t {
    if (numero == 1) (void)officelinkb::grava_marcador("VMAASERV.TXT", "VMAA");
    else (void)officelinkb::remove_marcador("VMAASERV.TXT");
    if (numero == 2) return officelinkb::grava_marcador("VMBBSERV.TXT", "VMBB") ? 1 : 0;
    return officelinkb::remove_marcador("VMBBSERV.TXT");
  });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_prefixo_cfg(char* buf, int32_t size) {
  // A throw while the prefix is chosen gives the buffer back before anything was copied into it.
  return vorn::plat::guarded(buf, [&] {
    return officelinkb::copia_com_terminador(buf, size, vorn::soaprt::escolhe_prefixo_cfg());
  });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_sufixo_cfg(char* buf, int32_t size) {
  return officelinkb::copia_com_terminador(buf, size, ".CFG");
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_nome_cfg(char* buf, int32_t size, int32_t primeiro,
                                                     int32_t segundo) {
  if (!buf || size < 1) return buf;
  return vorn::plat::guarded(buf, [&] {
    // Each number is cut to its last two digits and padded: with a prefix "P", 7 and 123 give
    // "P0723.CFG". A name longer than size - 1 is cut short.
    std::snprintf(buf, static_cast<std::size_t>(size), "%s%02d%02d%s",
                  vorn::soaprt::escolhe_prefixo_cfg(), static_cast<int>(primeiro % 100),
                  static_cast<int>(segundo % 100), ".CFG");
    return buf;
  });
}

// This call and the two below fix the sub-operation at 1 and the layer argument at 99, so they
// describe that one entry of the service and no other sub-operation.
OFFICELINKB_API char* VR_STDCALL OFFICELINK_descreve_servidor(char* buf, int32_t size,
                                                              int32_t servico) {
  return vorn::plat::guarded(buf, [&] {
    return officelinkb::le_endereco_servidor(buf, size, vorn::soaprt::escolhe_prefixo_cfg(),
                                             servico, 1, 99);
  });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_pega_path_servidor(char* buf, int32_t size,
                                                               int32_t servico) {
  return vorn::plat::guarded(buf, [&] {
    return officelinkb::le_path_servidor(buf, size, vorn::soaprt::escolhe_prefixo_cfg(), servico, 1,
                                         99);
  });
}

OFFICELINKB_API char* VR_STDCALL OFFICELINK_pega_url(char* buf, int32_t size, int32_t servico) {
  return vorn::plat::guarded(buf, [&] {
    return officelinkb::le_url_servidor(buf, size, vorn::soaprt::escolhe_prefixo_cfg(), servico, 1,
                                        99);
  });
}

}  // extern "C"
