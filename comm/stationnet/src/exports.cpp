// The C exports: each forwards to the core and never lets an exception out.
#include <cstring>

#include "core.hpp"
#include "vorn/plat/boundary.hpp"

namespace sn = vorn::stationnet;
using vorn::plat::guarded;

extern "C" {

// Wraps the core's station and session calls in a C interface for the host. The first argument of
// guarded is the answer the host gets when the core throws, picked to fit each call: 103 for the
// two installs, -1 for nothing waiting, otherwise 0 or the caller's own pointer. Calls that only
// copy memory or return a cell or constant go without it. The pointer calls hand out the library's
// live cells, so a host write through them changes shared state with no further call.
STATIONNET_API int VR_CDECL VNETB_instala(void) {
  return guarded(103, [] { return sn::station::instala(); });
}
STATIONNET_API int VR_CDECL VNETB_desinstala(void) {
  return guarded(0, [] { return sn::station::desinstala(); });
}
STATIONNET_API int VR_STDCALL VNETB_endereco(int estacao) {
  return guarded(0, [=] { return sn::station::endereco(estacao); });
}
STATIONNET_API int VR_CDECL VNETB_reset(void) {
  return guarded(0, [] { return sn::station::reset(); });
}
STATIONNET_API int VR_CDECL VNETB_para(void) {
  return guarded(0, [] { return sn::station::para(); });
}
STATIONNET_API int VR_STDCALL VNETB_dispara(int estacao, const void* mensagem, int tamanho) {
  return guarded(0, [=] { return sn::station::dispara(estacao, mensagem, tamanho); });
}
STATIONNET_API int VR_STDCALL VNETB_verif(int libera, int id) {
  return guarded(0, [=] { return sn::station::verif(libera, id); });
}
STATIONNET_API int VR_CDECL VNETB_semaf(void) {
  return guarded(-1, [] { return sn::station::semaf(); });
}
// The first argument is ignored. An answer of 0 covers both no message and a throw.
STATIONNET_API int VR_STDCALL VNETB_lemsg(int, uint16_t* estacao, void* buffer) {
  return guarded(0, [=] { return sn::station::lemsg(estacao, buffer); });
}
STATIONNET_API int VR_STDCALL VNETB_notifica_falha(int estacao) {
  return guarded(0, [=] { return sn::station::notifica_falha(estacao); });
}
STATIONNET_API int VR_CDECL VNETB_real_escalador(void) {
  return guarded(0, [] {
    sn::vtcp::scheduler();
    return 0;
  });
}
STATIONNET_API int VR_STDCALL VNETB_estatistica(void* registro) {
  if (registro) std::memset(registro, 0, 288);
  return 0;
}
// The copy is 18 bytes, the full size of the block, so destino must have room for that many; null
// copies nothing.
STATIONNET_API int VR_STDCALL VNETB_leconf(void* destino) {
  if (destino) std::memcpy(destino, sn::station::config_block(), 18);
  return 0;
}
STATIONNET_API int VR_STDCALL VNETB_muda_conf(const void* origem) {
  if (origem) std::memcpy(sn::station::config_block(), origem, 18);
  return 0;
}
STATIONNET_API unsigned char* VR_CDECL VNETB_aponta_config(void) {
  return sn::station::config_block();
}
// Both ends need the same five characters here: hand_over puts them in each message and
// check_header answers 251 when they differ.
STATIONNET_API char* VR_CDECL VNETB_aponta_subrede(void) { return sn::vnetb::settings().subnet; }
STATIONNET_API char* VR_CDECL VNETB_aponta_nome_arq_dump(void) { return sn::station::dump_name(); }
STATIONNET_API int VR_CDECL VNETB_carrega_cfg(void) { return 0; }
STATIONNET_API int VR_CDECL VTCPV_pega_port_inicial(void) {
  return sn::vnetb::settings().base_port;
}
// A throw still returns texto, so the host gets its own pointer back in every case, null included.
STATIONNET_API char* VR_STDCALL VTCPV_pega_meu_ip(char* texto) {
  return guarded(texto, [=] { return sn::station::my_ip(texto); });
}

STATIONNET_API int VR_CDECL VTCP_instala(void) {
  return guarded(103, [] { return sn::vtcp::install(); });
}
STATIONNET_API int VR_CDECL VTCP_desinstala(void) {
  return guarded(0, [] {
    sn::vtcp::uninstall();
    return 0;
  });
}
STATIONNET_API int VR_CDECL VTCP_escalador(void) {
  return guarded(0, [] {
    sn::vtcp::scheduler();
    return 0;
  });
}
STATIONNET_API int VR_STDCALL VTCP_tratou_argumento(const char* texto) {
  return guarded(0, [=] { return sn::vtcp::take_argument(texto); });
}
STATIONNET_API int VR_CDECL VTCP_reset(void) { return 0; }
STATIONNET_API VTCP_CONFIG* VR_CDECL VTCP_aponta_config(void) { return &sn::vtcp::config(); }
STATIONNET_API const char* VR_CDECL VTCP_aponta_nome_cfg(void) { return sn::vtcp::cfg_name(); }
STATIONNET_API const char* VR_CDECL VTCP_aponta_nome2_cfg(void) { return sn::vtcp::cfg_name2(); }

}  // extern "C"
