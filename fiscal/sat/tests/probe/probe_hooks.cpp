// The probe's answers, read from satsim/probe.cfg at each call:
// "init.<n>" answers the n-th SATDRV_inicializa (counted in the same file
// as "init_calls"), "info.<type>" answers SATDRV_le_info ("NULL" for a
// null answer). The extended sale's answer document is
// <retorno><pagamentos><EnviarDadosVenda><resposta>reply</resposta>...
// "ext" leaves out a level ("no_pagamentos", "no_venda", "no_resposta") or
// answers a code ("code <n>", no document); "ext.resposta" replaces the
// maker's reply with a UTF-8 text of its own. "ext_calls" counts the calls
// and "ext.number" keeps the last extension number.
#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/plat/boundary.hpp"
#include "vorn/sim/satsim_state.hpp"
#include "vorn/xmlwrap.h"

namespace st = vorn::sim::satsim;

namespace {
std::string config() { return st::folder("probe.cfg"); }
char g_info[512];  // the last information answer, valid until the next one
}  // namespace

int satdrv_probe_init_answer() {
  auto values = st::read_settings(config());
  const int32_t n = vorn::plat::strtol32(values["init_calls"].c_str()) + 1;
  values["init_calls"] = std::to_string(n);
  st::write_settings(config(), values);
  const auto it = values.find("init." + std::to_string(n));
  return it == values.end() ? 0 : vorn::plat::strtol32(it->second.c_str());
}

bool satdrv_probe_info(int32_t type, const char** text) {
  const auto values = st::read_settings(config());
  const auto it = values.find("info." + std::to_string(type));
  if (it == values.end()) return false;
  if (it->second == "NULL") {
    *text = nullptr;
    return true;
  }
  std::strncpy(g_info, it->second.c_str(), sizeof g_info - 1);
  *text = g_info;
  return true;
}

int satdrv_probe_extended(int32_t extension, const char* reply, XMLWRAP** answer) {
  auto values = st::read_settings(config());
  values["ext_calls"] = std::to_string(vorn::plat::strtol32(values["ext_calls"].c_str()) + 1);
  values["ext.number"] = std::to_string(extension);
  st::write_settings(config(), values);
  const std::string action = values["ext"];
  if (action.rfind("code ", 0) == 0) return vorn::plat::strtol32(action.c_str() + 5);
  if (!answer) return 0;
  XMLWRAP_descarta(answer);
  XMLWRAP_cria_escritor(answer, "retorno");
  const bool own = values.count("ext.resposta") != 0;
  if (action != "no_pagamentos") {
    XMLWRAP_escritor_abre_elemento(answer, "pagamentos");
    if (action != "no_venda") {
      XMLWRAP_escritor_abre_elemento(answer, "EnviarDadosVenda");
      // The maker's reply is Latin-1; a text of probe.cfg is UTF-8 already.
      if (action != "no_resposta" && (own || reply))
        XMLWRAP_escritor_grava_filtr_tag(answer, "resposta",
                                         own ? values["ext.resposta"].c_str() : reply, own ? 0 : 2);
      XMLWRAP_escritor_fecha_elemento(answer);
    }
    XMLWRAP_escritor_fecha_elemento(answer);
  }
  XMLWRAP_fecha_escritor(answer);
  return 0;
}
