// The broker parameter record: six fields, their sources (dictionary,
// settings file, XML element), defaults, XML writing and descriptions.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "vorn/dynstr.h"
#include "vorn/keyvalue.h"
#include "vorn/msgqueue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/net.hpp"
#include "vorn/plat/settings.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/xmlwrap.h"

// Holds one broker connection's parameters and fills, compares, copies, prints and serialises
// them. A null text or a zero port means unset, and apply_defaults() fills just those fields. The
// dictionary and XML readers walk the kKeys table and pass values to store() or store_port(), then
// finish_reading() adds defaults if asked; the settings file goes through a temporary dictionary.
// The record owns its texts: store() replaces them with copies, and VFILAP_destroi wipes and
// releases them. The exported functions are thin wrappers, several of them run inside guarded().
struct VFILAP {
  char* hostname = nullptr;
  int32_t port = 0;
  char* exchange = nullptr;
  char* routingkey = nullptr;
  char* usuario = nullptr;
  char* senha = nullptr;
};

namespace {

namespace mem = vorn::plat::mem;
using vorn::plat::guarded;

constexpr int32_t kDefaultPort = 5672;
constexpr const char* kDefaultExchange = "amq.direct";
constexpr const char* kDefaultUser = "velmora";
// The password a deployment gets unless it sets MSGQUEUE_SENHA_PADRAO.
constexpr const char* kShippedPassword = "tarpine";
constexpr const char* kPasswordSetting = "MSGQUEUE_SENHA_PADRAO";
constexpr const char* kMask = "****";

// The text fields in the record's order, with their names.
enum TextField { kHostname, kExchange, kRoutingkey, kUsuario, kSenha };
// Gives the address of the field's pointer, so store() and VFILAP_destroi can handle the five
// texts with the same code.
char** field(VFILAP* r, TextField f) {
  switch (f) {
    case kHostname:
      return &r->hostname;
    case kExchange:
      return &r->exchange;
    case kRoutingkey:
      return &r->routingkey;
    case kUsuario:
      return &r->usuario;
    case kSenha:
      // The last enumerator leaves the switch for the final return, so the function returns a
      // pointer on every path.
      break;
  }
  return &r->senha;
}

// Texts are wiped before they are freed: one of them is a password.
void wipe_free(char* p) {
  if (!p) return;
  // explicit_bzero is used because a plain memset just before a release may be optimised away. It
  // needs the length, so the text must still be terminated here.
  explicit_bzero(p, std::strlen(p));
  mem::release(p);
}

// A null text clears the field and succeeds. The old text goes first, so when the copy fails the
// field is left null, not holding its former value.
int store(VFILAP* r, TextField f, const char* text) {
  if (!r) return VFILAP_NULO;
  char** slot = field(r, f);
  wipe_free(*slot);
  *slot = nullptr;
  if (!text) return MSGQUEUE_OK;
  char* copy = mem::copy_text(text);
  if (!copy) return VFILAP_SEM_MEMORIA;
  *slot = copy;
  return MSGQUEUE_OK;
}

int store_port(VFILAP* r, int32_t port) {
  if (!r) return VFILAP_NULO;
  r->port = port;
  return MSGQUEUE_OK;
}

// Two nulls are equal, and a null differs from a non-null text, so strcmp never sees a null
// pointer.
bool same_text(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// One thread's cache of the local address (80 bytes, computed once).
char g_local_ip[80];
bool g_local_ip_done = false;

const char* local_ip() {
  if (g_local_ip_done) return g_local_ip;
  // Marked done before the lookup, so a failure is cached as well: later calls return the empty
  // text without asking the resolver again.
  g_local_ip_done = true;
  g_local_ip[0] = '\0';
  char name[141] = {};
  in_addr addr{};
  if (!vorn::plat::net::host_name(name, sizeof name)) return g_local_ip;
  // Forces a terminator in case a long host name filled the whole buffer.
  name[sizeof name - 1] = '\0';
  if (!vorn::plat::net::resolve_ipv4(name, &addr)) return g_local_ip;
  char dotted[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &addr, dotted, sizeof dotted)) return g_local_ip;
  std::snprintf(g_local_ip, sizeof g_local_ip, "%s", dotted);
  return g_local_ip;
}

// Fields that already hold a value are kept. The first failure ends the run, so the fields after
// it stay as they were; a local address that can't be found stops it before the port is looked at.
int apply_defaults(VFILAP* r) {
  if (!r) return VFILAP_NULO;
  if (!r->hostname) {
    const char* ip = local_ip();
    if (!*ip) return VFILAP_SEM_ENDERECO;
    if (int rc = store(r, kHostname, ip); rc) return rc;
  }
  // Zero stands for unset, so a port stored as 0 becomes 5672 here.
  if (r->port == 0) {
    if (int rc = store_port(r, kDefaultPort); rc) return rc;
  }
  if (!r->exchange) {
    if (int rc = store(r, kExchange, kDefaultExchange); rc) return rc;
  }
  if (!r->routingkey) {
    char key[32];
    const auto seconds = static_cast<uint32_t>(vorn::plat::time::wall_us() / 1000000);
    // The key carries the clock's seconds as eight hex digits: 1700000000 gives vfilap_6553F100.
    // That is 15 characters and the terminator, well inside the 32 bytes.
    std::snprintf(key, sizeof key, "vfilap_%08X", static_cast<unsigned>(seconds));
    if (int rc = store(r, kRoutingkey, key); rc) return rc;
  }
  if (!r->usuario) {
    if (int rc = store(r, kUsuario, kDefaultUser); rc) return rc;
  }
  if (!r->senha) {
    // The setting is looked up only when the record has no password, so one stored earlier takes
    // precedence.
    const std::optional<std::string> set = vorn::plat::settings::get(kPasswordSetting);
    if (int rc = store(r, kSenha, set ? set->c_str() : kShippedPassword); rc) return rc;
  }
  return MSGQUEUE_OK;
}

// The keys and their missing codes, dictionary and XML, in record order.
struct Key {
  const char* name;
  int dictionary_missing;
  int xml_missing;
  bool is_port;
  TextField text;
};
// The order decides which missing code is returned when several keys are absent. The port row's
// kHostname is only a filler: both readers test is_port first and never use the text field of that
// row.
constexpr Key kKeys[] = {
    {"hostname", VFILAP_DIC_SEM_HOSTNAME, VFILAP_XML_SEM_HOSTNAME, false, kHostname},
    {"port", VFILAP_DIC_SEM_PORT, VFILAP_XML_SEM_PORT, true, kHostname},
    {"exchange", VFILAP_DIC_SEM_EXCHANGE, VFILAP_XML_SEM_EXCHANGE, false, kExchange},
    {"routingkey", VFILAP_DIC_SEM_ROUTINGKEY, VFILAP_XML_SEM_ROUTINGKEY, false, kRoutingkey},
    {"usuario", VFILAP_DIC_SEM_USUARIO, VFILAP_XML_SEM_USUARIO, false, kUsuario},
    {"senha", VFILAP_DIC_SEM_SENHA, VFILAP_XML_SEM_SENHA, false, kSenha},
};

// The end of a reading: the defaults when asked for, and a store that ran
// out of memory reported rather than left as a silently unset field.
int finish_reading(VFILAP* r, bool defaults, bool store_failed) {
  // Defaults are applied even after a failed store. The failed field is null and may receive a
  // default, which would hide the loss, so store_failed overrides rc.
  const int rc = defaults ? apply_defaults(r) : MSGQUEUE_OK;
  if (store_failed) return VFILAP_SEM_MEMORIA;
  return rc;
}

int read_dictionary(VFILAP* r, KEYVALUE* d, bool defaults) {
  if (!r) return VFILAP_NULO;
  bool store_failed = false;
  for (const Key& k : kKeys) {
    // A null dictionary behaves like an empty one: without defaults the result is the hostname's
    // missing code, with them the record is completed by apply_defaults().
    const char* value = d ? KEYVALUE_recupera(d, k.name) : nullptr;
    if (!value) {
      // Returns at the first absent key, with the values already read left in the record.
      if (!defaults) return k.dictionary_missing;
      // The field keeps what it held before the call; a default replaces it later only if it is
      // unset.
      continue;
    }
    if (k.is_port) {
      store_port(r, vorn::plat::strtol32(value));
    } else if (store(r, k.text, value) != MSGQUEUE_OK) {
      store_failed = true;
    }
  }
  return finish_reading(r, defaults, store_failed);
}

int read_settings_file(VFILAP* r, const char* file, bool defaults) {
  if (!r) return VFILAP_NULO;
  KEYVALUE* d = KEYVALUE_constroi();
  if (!d) return VFILAP_SEM_DICIONARIO;
  KEYVALUE_muda_opcoes(d, KEYVALUE_OPT_SEM_CAIXA | KEYVALUE_OPT_APAGA);
  // A null file name counts as no pairs, the same as a result of zero or less from the reader.
  const int pairs = file ? KEYVALUE_le_de_arquivo(d, file) : 0;
  int rc;
  if (pairs > 0) {
    // Guarded here as well as in the exported caller, so that an exception while reading the
    // dictionary still reaches KEYVALUE_destroi below.
    rc = guarded(VFILAP_SEM_MEMORIA, [&] { return read_dictionary(r, d, defaults); });
  } else {
    rc = defaults ? apply_defaults(r) : VFILAP_CFG_VAZIO;
  }
  KEYVALUE_destroi(d);
  return rc;
}

int read_xml(XMLWRAP** h, int32_t node, VFILAP* r, bool defaults) {
  if (!r) return VFILAP_NULO;
  bool store_failed = false;
  for (const Key& k : kKeys) {
    if (k.is_port) {
      unsigned char bytes[4] = {};
      // The port is stored as four binary bytes, not as decimal text, so it has its own branch.
      if (XMLWRAP_extrai_binario(h, node, k.name, bytes, 4) != XMLWRAP_OK) {
        if (!defaults) return k.xml_missing;
        continue;
      }
      // Least significant byte first: 28 16 00 00 in hex gives 0x1628, which is 5672. The bytes
      // are widened to uint32_t before shifting so that a high last byte does not overflow a
      // signed int.
      const uint32_t v = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 24;
      store_port(r, static_cast<int32_t>(v));
      continue;
    }
    DYNSTR* text = nullptr;
    const int got = XMLWRAP_extrai_DYNSTR_de_tag(h, node, k.name, &text, nullptr);
    // A string failure is not a missing element: it is remembered and the loop goes on, so
    // finish_reading() reports VFILAP_SEM_MEMORIA.
    if (got == XMLWRAP_ERRO_DYNSTR || (got == XMLWRAP_OK && !text)) {
      if (text) DYNSTR_destroi(text);
      store_failed = true;
      continue;
    }
    if (got != XMLWRAP_OK) {
      // The string is released on the failure paths too, since text may have been set although the
      // result was an error.
      if (text) DYNSTR_destroi(text);
      if (!defaults) return k.xml_missing;
      continue;
    }
    if (store(r, k.text, DYNSTR_str(text)) != MSGQUEUE_OK) store_failed = true;
    DYNSTR_destroi(text);
  }
  return finish_reading(r, defaults, store_failed);
}

int write_xml(XMLWRAP** h, const VFILAP* r, const char* element) {
  if (!r) return VFILAP_NULO;
  if (XMLWRAP_escritor_abre_elemento(h, element) != XMLWRAP_OK) return VFILAP_XML_ABRE;
  // An unset text is written with empty content, so the element has its six children whatever the
  // record holds.
  auto text = [&](const char* name, const char* value) {
    return XMLWRAP_escritor_grava_tag(h, name, value ? value : "") == XMLWRAP_OK;
  };
  unsigned char port[4];
  const auto p = static_cast<uint32_t>(r->port);
  // Mirrors the byte order read_xml() expects; going through uint32_t keeps the bits of a negative
  // port.
  for (int k = 0; k < 4; ++k) port[k] = static_cast<unsigned char>(p >> (8 * k));
  // The chain stops at the first failed write and the function returns with the element still
  // open.
  const bool ok = text("hostname", r->hostname) &&
                  XMLWRAP_escritor_grava_binario(h, "port", port, 4) == XMLWRAP_OK &&
                  text("exchange", r->exchange) && text("routingkey", r->routingkey) &&
                  text("usuario", r->usuario) && text("senha", r->senha);
  if (!ok) return VFILAP_XML_CAMPO;
  if (XMLWRAP_escritor_fecha_elemento(h) != XMLWRAP_OK) return VFILAP_XML_FECHA;
  return MSGQUEUE_OK;
}

const char* shown(const char* s) { return s ? s : "(null)"; }

// Formats the description through a dynamic string and copies it, cut,
// into the caller's buffer. Nothing is written without room for the NUL.
char* describe(const VFILAP* r, char* out, int32_t size, bool brief) {
  // The size includes the terminator, so 1 leaves room for the terminator alone.
  if (!out || size < 1) return out;
  if (!r) {
    std::snprintf(out, static_cast<std::size_t>(size), "*");
    return out;
  }
  DYNSTR* d = nullptr;
  if (DYNSTR_cria(&d) != DYNSTR_OK || !d) {
    out[0] = '\0';
    return out;
  }
  // The brief form leaves out exchange and user. The full form prints kMask in the last bracket
  // whether or not a password is set, so the text does not reveal it.
  const int rc =
      brief ? _DYNSTR_printf(d, "%s:%d[%s]", shown(r->hostname), r->port, shown(r->routingkey))
            : _DYNSTR_printf(d, "%s:%d[%s][%s][%s][%s]", shown(r->hostname), r->port,
                             shown(r->exchange), shown(r->routingkey), shown(r->usuario), kMask);
  const char* text = rc == DYNSTR_OK ? DYNSTR_str(d) : nullptr;
  // A formatting failure prints the same mark as a null record, while a failed DYNSTR_cria gives
  // an empty text.
  if (!text) text = "*";
  // With size 8, "broker:5672[fila_pdv]" has 21 characters, n is 7 and the caller gets "broker:"
  // and the terminator.
  const std::size_t n = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
  // Destroyed only after the copy, because text comes from d.
  DYNSTR_destroi(d);
  return out;
}

}  // namespace

extern "C" {

MSGQUEUE_API int VR_STDCALL VFILAP_cria(VFILAP** registro) {
  if (!registro) return VFILAP_NULO;
  // The raw block gets its initial values from the placement new below; store() relies on those
  // null pointers when it wipes the old text.
  void* raw = mem::alloc(sizeof(VFILAP));
  if (!raw) return VFILAP_SEM_MEMORIA;
  *registro = new (raw) VFILAP;
  return MSGQUEUE_OK;
}

// Takes the address of the caller's pointer and nulls it, so a second call with the same variable
// does nothing.
MSGQUEUE_API void VR_STDCALL VFILAP_destroi(VFILAP** registro) {
  if (!registro || !*registro) return;
  VFILAP* r = *registro;
  for (TextField f : {kHostname, kExchange, kRoutingkey, kUsuario, kSenha}) {
    wipe_free(*field(r, f));
  }
  r->~VFILAP();
  mem::release(r);
  *registro = nullptr;
}

MSGQUEUE_API int VR_STDCALL VFILAP_guarda_hostname(VFILAP* r, const char* texto) {
  return store(r, kHostname, texto);
}
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_port(VFILAP* r, int32_t port) {
  return store_port(r, port);
}
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_exchange(VFILAP* r, const char* texto) {
  return store(r, kExchange, texto);
}
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_routingkey(VFILAP* r, const char* texto) {
  return store(r, kRoutingkey, texto);
}
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_usuario(VFILAP* r, const char* texto) {
  return store(r, kUsuario, texto);
}
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_senha(VFILAP* r, const char* texto) {
  return store(r, kSenha, texto);
}

// The getters return the record's own pointer, which lasts until that field is stored again or the
// record is destroyed.
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_hostname(const VFILAP* r) {
  return r ? r->hostname : nullptr;
}
MSGQUEUE_API int32_t VR_STDCALL VFILAP_pega_port(const VFILAP* r) { return r ? r->port : 0; }
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_exchange(const VFILAP* r) {
  return r ? r->exchange : nullptr;
}
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_routingkey(const VFILAP* r) {
  return r ? r->routingkey : nullptr;
}
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_usuario(const VFILAP* r) {
  return r ? r->usuario : nullptr;
}
MSGQUEUE_API const char* VR_STDCALL VFILAP_pega_senha(const VFILAP* r) {
  return r ? r->senha : nullptr;
}

// Stops at the first failure, so later fields keep their old values. A null text or zero port
// unsets its field, and a null record is caught by the first store().
MSGQUEUE_API int VR_STDCALL VFILAP_guarda_parametros(VFILAP* r, const char* hostname, int32_t port,
                                                     const char* exchange, const char* routingkey,
                                                     const char* usuario, const char* senha) {
  if (int rc = store(r, kHostname, hostname); rc) return rc;
  if (int rc = store_port(r, port); rc) return rc;
  if (int rc = store(r, kExchange, exchange); rc) return rc;
  if (int rc = store(r, kRoutingkey, routingkey); rc) return rc;
  if (int rc = store(r, kUsuario, usuario); rc) return rc;
  return store(r, kSenha, senha);
}

MSGQUEUE_API int VR_STDCALL VFILAP_copia(VFILAP* destino, const VFILAP* origem) {
  if (!destino || !origem) return VFILAP_NULO;
  // Copying a record onto itself must stop here, since store() would release each text before
  // copying it.
  if (destino == origem) return MSGQUEUE_OK;
  int first = MSGQUEUE_OK;
  // Unlike VFILAP_guarda_parametros, a failure does not end the copy: the remaining fields are
  // still copied and the first code is returned.
  auto keep = [&](int rc) {
    if (first == MSGQUEUE_OK) first = rc;
  };
  keep(store(destino, kHostname, origem->hostname));
  keep(store_port(destino, origem->port));
  keep(store(destino, kExchange, origem->exchange));
  keep(store(destino, kRoutingkey, origem->routingkey));
  keep(store(destino, kUsuario, origem->usuario));
  keep(store(destino, kSenha, origem->senha));
  return first;
}

MSGQUEUE_API int VR_STDCALL VFILAP_iguais(const VFILAP* a, const VFILAP* b) {
  if (!a || !b) return a == b ? 1 : 0;
  return a->port == b->port && same_text(a->hostname, b->hostname) &&
                 same_text(a->exchange, b->exchange) && same_text(a->routingkey, b->routingkey) &&
                 same_text(a->usuario, b->usuario) && same_text(a->senha, b->senha)
             ? 1
             : 0;
}

MSGQUEUE_API int VR_STDCALL VFILAP_extrai_def_de_keyvalue(VFILAP* r, KEYVALUE* dicionario,
                                                          int32_t defaults) {
  return guarded(VFILAP_SEM_MEMORIA, [&] { return read_dictionary(r, dicionario, defaults != 0); });
}

// Turns defaults on, whereas the XML counterpart VFILAP_extrai_de_xml turns them off and so needs
// all six fields to be present.
MSGQUEUE_API int VR_STDCALL VFILAP_extrai_de_keyvalue(VFILAP* r, KEYVALUE* dicionario) {
  return VFILAP_extrai_def_de_keyvalue(r, dicionario, 1);
}

MSGQUEUE_API int VR_STDCALL VFILAP_pega_de_cfg(VFILAP* r, const char* arquivo, int32_t defaults) {
  return guarded(VFILAP_SEM_MEMORIA, [&] { return read_settings_file(r, arquivo, defaults != 0); });
}

MSGQUEUE_API int VR_STDCALL VFILAP_pega_descritor_de_cfg(VFILAP* r, const char* arquivo) {
  return VFILAP_pega_de_cfg(r, arquivo, 1);
}

MSGQUEUE_API int VR_STDCALL VFILAP_extrai_def_de_xml(XMLWRAP** xml, int32_t no, VFILAP* r,
                                                     int32_t defaults) {
  return guarded(VFILAP_SEM_MEMORIA, [&] { return read_xml(xml, no, r, defaults != 0); });
}

MSGQUEUE_API int VR_STDCALL VFILAP_extrai_de_xml(XMLWRAP** xml, int32_t no, VFILAP* r) {
  return VFILAP_extrai_def_de_xml(xml, no, r, 0);
}

MSGQUEUE_API int VR_STDCALL VFILAP_gera_xml(XMLWRAP** xml, const VFILAP* r, const char* elemento) {
  return guarded(VFILAP_XML_CAMPO, [&] { return write_xml(xml, r, elemento); });
}

MSGQUEUE_API int VR_STDCALL VFILAP_carrega_defaults(VFILAP* r) {
  return guarded(VFILAP_SEM_MEMORIA, [&] { return apply_defaults(r); });
}

MSGQUEUE_API char* VR_STDCALL VFILAP_descreve(const VFILAP* r, char* saida, int32_t tamanho) {
  // The caller's buffer is also the value handed to guarded, so the return type stays a pointer to
  // it.
  return guarded(saida, [&] { return describe(r, saida, tamanho, false); });
}

MSGQUEUE_API char* VR_STDCALL VFILAP_descr_resumido(const VFILAP* r, char* saida, int32_t tamanho) {
  return guarded(saida, [&] { return describe(r, saida, tamanho, true); });
}

MSGQUEUE_API const char* VR_STDCALL VFILAP_ip_local(void) {
  // The result points to the shared buffer, so callers must not free it; it is empty when the
  // lookup failed.
  return guarded<const char*>(g_local_ip, [] { return local_ip(); });
}

}  // extern "C"
