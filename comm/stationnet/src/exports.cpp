// The C exports: each forwards to the core and never lets an exception out.
#include <cstring>
#include <exception>

#include "core.hpp"

namespace sn = vorn::stationnet;

namespace {

template <class F>
auto guarded(F f, decltype(f()) failed) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception&) {
    return failed;
  }
}

}  // namespace

extern "C" {

STATIONNET_API int VR_CDECL VNETB_instala(void) {
  return guarded([] { return sn::station::instala(); }, 103);
}
STATIONNET_API int VR_CDECL VNETB_desinstala(void) {
  return guarded([] { return sn::station::desinstala(); }, 0);
}
STATIONNET_API int VR_STDCALL VNETB_endereco(int estacao) {
  return guarded([=] { return sn::station::endereco(estacao); }, 0);
}
STATIONNET_API int VR_CDECL VNETB_reset(void) {
  return guarded([] { return sn::station::reset(); }, 0);
}
STATIONNET_API int VR_CDECL VNETB_para(void) {
  return guarded([] { return sn::station::para(); }, 0);
}
STATIONNET_API int VR_STDCALL VNETB_dispara(int estacao, const void* mensagem, int tamanho) {
  return guarded([=] { return sn::station::dispara(estacao, mensagem, tamanho); }, 0);
}
STATIONNET_API int VR_STDCALL VNETB_verif(int libera, int id) {
  return guarded([=] { return sn::station::verif(libera, id); }, 0);
}
STATIONNET_API int VR_CDECL VNETB_semaf(void) {
  return guarded([] { return sn::station::semaf(); }, -1);
}
STATIONNET_API int VR_STDCALL VNETB_lemsg(int, uint16_t* estacao, void* buffer) {
  return guarded([=] { return sn::station::lemsg(estacao, buffer); }, 0);
}
STATIONNET_API int VR_STDCALL VNETB_notifica_falha(int estacao) {
  return guarded([=] { return sn::station::notifica_falha(estacao); }, 0);
}
STATIONNET_API int VR_CDECL VNETB_real_escalador(void) {
  return guarded(
      [] {
        sn::vtcp::scheduler();
        return 0;
      },
      0);
}
STATIONNET_API int VR_STDCALL VNETB_estatistica(void* registro) {
  if (registro) std::memset(registro, 0, 288);
  return 0;
}
STATIONNET_API int VR_STDCALL VNETB_leconf(void* destino) {
  if (destino) std::memcpy(destino, sn::station::config_block(), 18);
  return 0;
}
STATIONNET_API int VR_STDCALL VNETB_muda_conf(const void* origem) {
  if (origem) std::memcpy(sn::station::config_block(), origem, 18);
  return 0;
}
STATIONNET_API unsigned char* VR_CDECL VNETB_aponta_config(void) { return sn::station::config_block(); }
STATIONNET_API char* VR_CDECL VNETB_aponta_subrede(void) { return sn::vnetb::settings().subnet; }
STATIONNET_API char* VR_CDECL VNETB_aponta_nome_arq_dump(void) { return sn::station::dump_name(); }
STATIONNET_API int VR_CDECL VNETB_carrega_cfg(void) { return 0; }
STATIONNET_API int VR_CDECL VTCPV_pega_port_inicial(void) { return sn::vnetb::settings().base_port; }
STATIONNET_API char* VR_STDCALL VTCPV_pega_meu_ip(char* texto) {
  return guarded([=] { return sn::station::my_ip(texto); }, texto);
}

STATIONNET_API int VR_CDECL VTCP_instala(void) {
  return guarded([] { return sn::vtcp::install(); }, 103);
}
STATIONNET_API int VR_CDECL VTCP_desinstala(void) {
  return guarded(
      [] {
        sn::vtcp::uninstall();
        return 0;
      },
      0);
}
STATIONNET_API int VR_CDECL VTCP_escalador(void) {
  return guarded(
      [] {
        sn::vtcp::scheduler();
        return 0;
      },
      0);
}
STATIONNET_API int VR_STDCALL VTCP_tratou_argumento(const char* texto) {
  return guarded([=] { return sn::vtcp::take_argument(texto); }, 0);
}
STATIONNET_API int VR_CDECL VTCP_reset(void) { return 0; }
STATIONNET_API VTCP_CONFIG* VR_CDECL VTCP_aponta_config(void) { return &sn::vtcp::config(); }
STATIONNET_API const char* VR_CDECL VTCP_aponta_nome_cfg(void) { return sn::vtcp::cfg_name(); }
STATIONNET_API const char* VR_CDECL VTCP_aponta_nome2_cfg(void) { return sn::vtcp::cfg_name2(); }

}  // extern "C"
