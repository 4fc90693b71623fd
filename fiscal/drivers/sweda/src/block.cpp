// The persistent block, its descriptor and the consumer lines kept in it.
#include "block.hpp"

#include "driver.hpp"

namespace fpsw {

namespace {
// Static storage, so it starts all zero: no text line set and document marker 0 until the host
// restores a saved block.
Bloco g_bloco;
ECFIF_nvmem g_descritor = {&g_bloco, static_cast<uint16_t>(sizeof(Bloco)), 2, 0};

// The consumer lines at 547, 568 and 599; every call marks the block.
vorn::drv::LinhasConsumidor linhas_consumidor() {
  vorn::drv::LinhasConsumidor r;
  r.lines[0] = g_bloco.consumidor1;
  r.lines[1] = g_bloco.consumidor2;
  r.lines[2] = g_bloco.consumidor3;
  // Each width is one less than its field (21, 31 and 76 bytes), which leaves room for the NUL.
  r.widths[0] = 20;
  r.widths[1] = 30;
  r.widths[2] = 75;
  r.mark_always = true;
  return r;
}

}  // namespace

Bloco& bloco() { return g_bloco; }
ECFIF_nvmem& descritor_bloco() { return g_descritor; }
void marca_bloco_alterado() { g_descritor.flags |= ECFIF_NVMEM_ALTERADO; }

int marcador_documento() {
  const int m = g_bloco.marcador;
  return m == kMarcadorVinculado || m == kMarcadorNaoFiscal ? m : 0;
}

void define_marcador_documento(int m) {
  // Stored as one byte without a check; marcador_documento does the filtering on each read.
  g_bloco.marcador = static_cast<uint8_t>(m);
  marca_bloco_alterado();
}

uint32_t le_u32(const unsigned char* at) {
  uint32_t v = 0;
  // The fields lie at offsets 963 and 967, so a direct 32-bit load could be misaligned. The bytes
  // are taken in the host's own order.
  std::memcpy(&v, at, sizeof v);
  return v;
}

void grava_u32(unsigned char* at, uint32_t v) {
  std::memcpy(at, &v, sizeof v);
  // Marks the block wherever the pointer leads, so it is meant for fields of the block.
  marca_bloco_alterado();
}

}  // namespace fpsw

using namespace fpsw;

extern "C" {

ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &descritor_bloco(); }

ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  return guarded(0, [&] {
    log(kLogTrace, "identifica_consumidor(%d,%s)", tipo, vorn::drv::or_null(texto));
    return vorn::drv::guarda_linha_consumidor(linhas_consumidor(), tipo, texto);
  });
}

}  // extern "C"
