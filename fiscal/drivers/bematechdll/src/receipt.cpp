// The opening of a fiscal receipt with the consumer's identification, and
// the texts the host hands over before or during a sale: the consumer, the
// item-description and publicity lines, the application identification.
#include "receipt.hpp"

#include <cstring>

#include "block.hpp"
#include "driver.hpp"
#include "frame.hpp"
#include "lines.hpp"
#include "readers.hpp"
#include "vorn/ecfif.h"
#include "vorn/fpbematechdll.h"
#include "vorn/plat/boundary.hpp"

namespace fpbd {

namespace {

// Process state: the identification is sent once per process.
struct AppId {
  // Holds at most 84 characters: the 85th byte stays zero from the initialisation and ends the
  // text.
  char text[85] = {};
  bool sent = false;
};
AppId g_app;

// Points the three lines straight at the block's own fields, without copies. The widths 20, 30 and
// 79 count characters and leave one byte for the terminator in the 21, 31 and 80 byte buffers that
// inicio_venda and inicia_cf use, so widths and buffers have to change together.
vorn::drv::LinhasConsumidor consumer_lines() {
  Block& b = block();
  vorn::drv::LinhasConsumidor r;
  r.lines[0] = b.consumer_document;
  r.lines[1] = b.consumer_name;
  r.lines[2] = b.consumer_address;
  r.widths[0] = 20;
  r.widths[1] = 30;
  r.widths[2] = 79;
  r.mark_always = true;
  return r;
}

// A stored consumer text, or null when it is empty.
const char* stored(const char* field) { return field[0] ? field : nullptr; }

// Opens the receipt with the call of the current family and turns the answer into a driver result.
// The plain AbreCupom takes the document alone, so name and address go out only with the other
// variants.
int abre_cupom(const char* document, const char* name, const char* address) {
  const int s = variante(Op::AbreCupom);
  int32_t ret = 0;
  int rc;
  if (s == slot::AbreCupom) {
    log(kLogTrace, "Bematech_FI_AbreCupom(%s)...", document);
    rc = chama_vendor(s, &ret, document);
  } else {
    // Skips the 12 characters of the common prefix, already present in the format, so that it does
    // not appear twice in the log.
    log(kLogTrace, "Bematech_FI_%s(%s;%s;%s)...", slot_row(s).name + sizeof "Bematech_FI_" - 1,
        document, name, address);
    rc = chama_vendor(s, &ret, document, name, address);
  }
  if (rc != 0) return rc;  // the binding failed: nothing reached the printer
  int r = mapeia_retorno_bematech(ret, slot_row(s).name);
  if (r != 0) {
    // A receipt already open on the printer is the one the host gets.
    uint8_t state = 0;
    // The state is asked for only after a refused opening. States 3, 6 and 52 turn the refusal
    // into success; if the state cannot be read, the first error stands.
    if (le_estado_do_ecf(&state) == 0 && (state == 3 || state == 6 || state == 52)) {
      log(kLogData, "inicia_cf()=%d, tratado como OK.", r);
      r = 0;
    }
  }
  return r;
}

// Opens a receipt from the consumer texts held in the block. It works on local copies because
// inicia_cf calls ECFIF_identifica_consumidor, which works on the same block fields, while it
// still holds these pointers.
int inicio_venda() {
  log(kLogTrace, "inicio_venda()...");
  const Block& b = block();
  char document[21], name[31], address[80];
  std::memcpy(document, b.consumer_document, sizeof document);
  std::memcpy(name, b.consumer_name, sizeof name);
  std::memcpy(address, b.consumer_address, sizeof address);
  // Ends each copy by force, so a field filled to its last byte still gives a bounded text.
  document[20] = name[30] = address[79] = '\0';
  const int r = inicia_cf(stored(document), stored(name), stored(address));
  log(kLogData, "inicio_venda()=%d.", r);
  return r;
}

// The comma expression runs the registration while the module loads. 23 has to match the value
// inicia_cf leaves in last_operation() on failure.
const bool g_registered = (registra_repeticao(23, inicio_venda), true);

}  // namespace

// Checks the paper, then the session, then opens the receipt, and stops at the first failure.
// last_operation() is 0 after success and 23 after any failure returned here, the number under
// which inicio_venda is registered.
int inicia_cf(const char* document, const char* name, const char* address) {
  log(kLogTrace, "inicia_cf(%s,%s,%s)...", or_null(document), or_null(name), or_null(address));
  last_operation() = 0;
  if (const int r = verifica_sensor_papel(settings().papel)) {
    log(kLogData, "inicia_cf()=%d.", r);
    last_operation() = 23;
    return r;
  }
  int r = garante_sessao();
  if (r == 0) {
    char d[21], n[31], a[80];
    vorn::drv::formata_dados_consumidor(d, n, a, document, name, address);
    r = abre_cupom(d, n, a);
  }
  if (r == 0) {
    // Done only once the receipt is open: a failed opening leaves the held consumer texts as they
    // were, so inicio_venda can use them again.
    ECFIF_identifica_consumidor(0, nullptr);
    Block& b = block();
    // A new receipt must not inherit the payments of the one before. The day mark and the document
    // kind are what espaceja later looks at, and mark_changed comes after the last write so that
    // it covers them all.
    std::memset(b.payments, 0, sizeof b.payments);
    b.payment_count = 0;
    b.day_mark = kDayInUse;
    b.document_kind = kKindFiscal;
    mark_changed();
  }
  log(kLogData, "inicia_cf()=%d.", r);
  if (r != 0) last_operation() = 23;
  return r;
}

void reset_receipt_state() { g_app = AppId{}; }

}  // namespace fpbd

using namespace fpbd;

ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void) {
  return vorn::plat::guarded(2, [] { return inicio_venda(); });
}

ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto) {
  return vorn::plat::guarded(2, [&] {
    log(kLogTrace, "inic_venda_txt(%s)...", or_null(texto));
    const int r = ECFIF_inicio_venda();
    log(kLogData, "inic_venda_txt()=%d.", r);
    return r;
  });
}

FPBEMATECHDLL_API int VR_STDCALL FPBEMATECHDLL_inicia_cf(const char* documento, const char* nome,
                                                         const char* endereco) {
  return vorn::plat::guarded(2, [&] { return inicia_cf(documento, nome, endereco); });
}

ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  return vorn::plat::guarded(0, [&] {
    log(kLogTrace, "identifica_consumidor(%d,%s).", tipo, or_null(texto));
    return vorn::drv::guarda_linha_consumidor(consumer_lines(), tipo, texto);
  });
}

ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto) {
  return vorn::plat::guarded(2, [&] {
    log(kLogTrace, "id_aplicacao(%s)...", or_null(texto));
    // Tested before the null check: once the identification is sent, even a null text answers 0.
    if (g_app.sent) {
      log(kLogData, "id_aplicacao()=%d.", 0);
      return 0;
    }
    if (!texto) {
      log(kLogData, "id_aplicacao()=%d.", 2);
      return 2;
    }
    const int r = programa_id_aplicativo(texto);
    // Result 15 counts as done, just like 0, so the process does not ask again.
    if (r != 0 && r != 15) return r;  // not sent: the next call tries again
    if (r == 15) log(kLogData, "id_aplicacao()=%d, tratado como OK.", r);
    else log(kLogData, "id_aplicacao()=%d.", r);
    // An empty text is kept as a single blank. The limit of 84 leaves the final zero byte
    // untouched.
    std::strncpy(g_app.text, *texto ? texto : " ", 84);
    g_app.sent = true;
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto) {
  return vorn::plat::guarded(0, [&] {
    log(kLogTrace, "descritivo(%d,%s)", indice, or_null(texto));
    // Four lines are held here and eight in ECFIF_publicit. The width is st().columns, which
    // identifica_modelo sets from the model table.
    vorn::drv::guarda_linha_mensagem(block().description, 4, st().columns, indice, texto);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto) {
  return vorn::plat::guarded(0, [&] {
    log(kLogVendor, "publicit(%d,%s)", indice, or_null(texto));
    vorn::drv::guarda_linha_mensagem(block().publicity, 8, st().columns, indice, texto);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_troco(const char* valor) {
  log(kLogTrace, "troco(%s)", or_null(valor));
  return 0;
}
