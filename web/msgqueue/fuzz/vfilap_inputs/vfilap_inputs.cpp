// The broker parameter record from outside: a settings file and an XML
// text, each read with and without the defaults. The descriptions fit
// every size they are given (exact heap blocks, from 0 up), are the
// documented text cut to that size and never show the password; a record
// written as XML loads again and reads back as the writer's filter wrote
// it.
// Input: a byte of size and flags, the settings file, a NUL, the XML text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "vorn/dynstr.h"
#include "vorn/fuzz.hpp"
#include "vorn/msgqueue.h"
#include "vorn/xmlwrap.h"

namespace {

std::string or_null(const char* s) { return s ? s : "(null)"; }

void describe(const VFILAP* r, std::size_t size) {
  const std::string full =
      or_null(VFILAP_pega_hostname(r)) + ":" + std::to_string(VFILAP_pega_port(r)) + "[" +
      or_null(VFILAP_pega_exchange(r)) + "][" + or_null(VFILAP_pega_routingkey(r)) + "][" +
      or_null(VFILAP_pega_usuario(r)) + "][****]";
  for (std::size_t n : {size, full.size(), full.size() + 1}) {
    std::unique_ptr<char[]> out(new char[n]);
    if (VFILAP_descreve(r, out.get(), static_cast<int32_t>(n)) != out.get()) std::abort();
    if (n == 0) continue;
    const std::size_t len = strnlen(out.get(), n);
    if (len == n) std::abort();
    // Texts may hold a NUL-free prefix of the whole only.
    if (full.compare(0, len, out.get(), len) != 0 || len != std::min(full.size(), n - 1))
      std::abort();
    std::unique_ptr<char[]> brief(new char[n]);
    VFILAP_descr_resumido(r, brief.get(), static_cast<int32_t>(n));
    if (strnlen(brief.get(), n) == n) std::abort();
  }
}

std::string as_written(const char* s) {
  std::string t = s ? s : "";
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = ' ';
  return t;
}

// Written as XML, loaded again and read back: the record as written.
void xml_round_trip(const VFILAP* r) {
  XMLWRAP* w = nullptr;
  XMLWRAP_inicializa(&w);
  DYNSTR* doc = nullptr;
  const bool written = XMLWRAP_cria_escritor(&w, "config") == XMLWRAP_OK &&
                       VFILAP_gera_xml(&w, r, "broker") == MSGQUEUE_OK &&
                       XMLWRAP_fecha_escritor(&w) == XMLWRAP_OK &&
                       XMLWRAP_grava_xml_em_DYNSTR(&w, &doc) == XMLWRAP_OK;
  XMLWRAP_descarta(&w);
  if (written) {
    XMLWRAP* rd = nullptr;
    XMLWRAP_inicializa(&rd);
    if (XMLWRAP_carrega_DYNSTR(&rd, doc) != XMLWRAP_OK) std::abort();
    if (XMLWRAP_posiciona_em_tag(&rd, 0, -1, "broker") != XMLWRAP_OK) std::abort();
    VFILAP* back = nullptr;
    VFILAP_cria(&back);
    if (back) {
      if (VFILAP_extrai_def_de_xml(&rd, 0, back, 0) != MSGQUEUE_OK) std::abort();
      // The plain tag writer keeps printable ASCII only (any other byte is
      // a blank), and an unset text is written as an empty element.
      VFILAP* expect = nullptr;
      VFILAP_cria(&expect);
      VFILAP_copia(expect, r);
      VFILAP_guarda_hostname(expect, as_written(VFILAP_pega_hostname(r)).c_str());
      VFILAP_guarda_exchange(expect, as_written(VFILAP_pega_exchange(r)).c_str());
      VFILAP_guarda_routingkey(expect, as_written(VFILAP_pega_routingkey(r)).c_str());
      VFILAP_guarda_usuario(expect, as_written(VFILAP_pega_usuario(r)).c_str());
      VFILAP_guarda_senha(expect, as_written(VFILAP_pega_senha(r)).c_str());
      if (VFILAP_iguais(expect, back) != 1) std::abort();
      VFILAP_destroi(&expect);
      VFILAP_destroi(&back);
    }
    XMLWRAP_descarta(&rd);
  }
  DYNSTR_destroi(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const uint8_t head = in.byte();
  const std::size_t out_size = head % 64;
  const int32_t defaults = head & 0x40 ? 1 : 0;
  const std::string cfg = in.until('\0');
  const std::string path = vorn::fuzz::write_file(
      "BROKER.CFG", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
  VFILAP* r = nullptr;
  if (VFILAP_cria(&r) != MSGQUEUE_OK || !r) return 0;
  VFILAP_pega_de_cfg(r, path.c_str(), defaults);
  describe(r, out_size);
  xml_round_trip(r);
  VFILAP_destroi(&r);

  const auto xml = vorn::fuzz::exact_copy(in.rest());
  XMLWRAP* rd = nullptr;
  XMLWRAP_inicializa(&rd);
  if (XMLWRAP_carrega_string(&rd, xml.get()) == XMLWRAP_OK) {
    VFILAP* x = nullptr;
    VFILAP_cria(&x);
    if (x) {
      VFILAP_extrai_def_de_xml(&rd, -1, x, defaults);
      if (XMLWRAP_posiciona_em_tag(&rd, 0, -1, "broker") == XMLWRAP_OK)
        VFILAP_extrai_def_de_xml(&rd, 0, x, defaults);
      describe(x, out_size);
      xml_round_trip(x);
      VFILAP_destroi(&x);
    }
  }
  XMLWRAP_descarta(&rd);
  return 0;
}
