// The Ato COTEPE 17/04 records that describe the printer: one fixed-width
// line per record appended to the host's file, from the printer's named
// values and a once-per-area cache.
#include <cstdio>
#include <string_view>

#include "driver.hpp"
#include "vorn/memcap.h"

namespace fpvrt {

namespace {

// The work area (167 bytes in the host's handle): the values several
// records repeat and the flags of those read.
struct AreaCotepe {
  char serie[21];
  char crz[5];
  char cnpj[21];
  char proprietarios[3];
  char modelo[21];
  uint8_t lidos;
  uint8_t reservado[95];
};
static_assert(sizeof(AreaCotepe) == 167);

enum : uint8_t { kSerie = 1, kCrz = 2, kCnpj = 4, kProprietarios = 8, kModelo = 16 };

constexpr int kTextA = 4;  // left-aligned, blank-filled
constexpr int kNumN = 7;   // right-aligned, zero-filled

AreaCotepe* area_de(ECFIF_atocotepe* ctx) {
  if (!ctx || !ctx->area || ctx->tamanho < static_cast<int32_t>(sizeof(AreaCotepe))) {
    return nullptr;
  }
  return static_cast<AreaCotepe*>(ctx->area);
}

int inteiro(char* out, const char* name, int n) {
  return le_valor_nomeado(out, n, "LeInteiro", "NomeInteiro=", name, 20, nullptr);
}

// One cached value: read once per area, its flag set only on success.
template <class Reader>
int em_area(AreaCotepe& a, uint8_t bit, char* slot, Reader read) {
  if (a.lidos & bit) return 0;
  const int r = read(slot);
  if (r == 0) a.lidos |= bit;
  return r;
}

int le_cache(AreaCotepe& a) {
  int r = em_area(a, kSerie, a.serie,
                  [](char* s) { return le_contador(Contador::kNumeroSerieEcf, s); });
  if (r == 0)
    r = em_area(a, kModelo, a.modelo, [](char* s) { return le_texto_cru(s, "Modelo", 20); });
  return r;
}

// The line being built, with room for the line feed and the end mark.
struct Linha {
  char text[512];
  char* p = text;
  void a(const char* value, int width) {
    vorn::drv::poe_campo_formatado(&p, value, kTextA, width, 0);
  }
  void n(const char* value, int width) {
    vorn::drv::poe_campo_formatado(&p, value, kNumN, width, 0);
  }
};

int cabecalho(Linha& l, AreaCotepe& a, const char* type) {
  if (const int r = le_cache(a)) return r;
  l.a(type, 3);
  l.a(a.serie, 20);
  l.a(" ", 1);
  l.a(a.modelo, 20);
  return 0;
}

int cnpj(Linha& l, AreaCotepe& a) {
  if (const int r =
          em_area(a, kCnpj, a.cnpj, [](char* s) { return le_texto_cru(s, "CNPJ", 20); })) {
    return r;
  }
  char digits[16] = {};
  int n = 0;
  for (const char* c = a.cnpj; *c && n < 14; ++c) {
    if (*c != ' ' && *c != '.' && *c != '/' && *c != '-') digits[n++] = *c;
  }
  l.a(digits, 14);
  return 0;
}

int grava(Linha& l, const char* type, const char* file) {
  *l.p = 0;
  log(kLogResults, "AtoCotepe(%s)[%s]", type, l.text);
  // A line the file did not take is a failure of the record type.
  return vorn::drv::grava_registro_atocotepe(0, type, file, l.text, l.p) == 0 ? 0 : 15;
}

// The number of the next reduction: the cached CRZ plus one, 0 as 1.
void proxima_reducao(const AreaCotepe& a, char* out) {
  int v = (vorn::plat::strtol32(a.crz) + 1) % 10000;
  if (v == 0) v = 1;
  std::snprintf(out, 8, "%d", v);
}

int por_item(AreaCotepe& a, const char* type, const char* file, bool forms) {
  if (const int r = em_area(a, kProprietarios, a.proprietarios,
                            [](char* s) { return inteiro(s, "ContadorProprietarios", 2); })) {
    return r;
  }
  if (const int r =
          em_area(a, kCrz, a.crz, [](char* s) { return le_contador(Contador::kCrz, s); })) {
    return r;
  }
  char next[8];
  proxima_reducao(a, next);
  auto record = [&](const char* name, const char* total) {
    Linha l;
    if (const int r = cabecalho(l, a, type)) return r;
    l.n(a.proprietarios, 2);
    l.n(next, 6);
    l.a(name, 15);
    l.n(total, 13);
    return grava(l, type, file);
  };
  if (forms) {
    char change[16];
    if (const int r = le_contador(Contador::kTotalDiaTroco, change)) return r;
    if (const int r = record("TROCO", change)) return r;
  }
  for (int index = 0; index <= 14; ++index) {
    char name[20] = {};
    const char* text = name;
    if (forms) {
      if (ECFIF_le_forma_de_pagamento(index, name) != 0) continue;
    } else {
      if (ECFIF_le_cnf(index, name) != 0) continue;
      text = name + 1;
    }
    char subscript[4];
    std::snprintf(subscript, sizeof subscript, "%02d",
                  (ajustes().indice_zero ? index : index + 1) % 100);
    char total[16];
    if (le_contador(forms ? Contador::kTotalDiaMeioPagamento : Contador::kTotalDiaNaoFiscal, total,
                    subscript) != 0) {
      continue;
    }
    if (const int r = record(text, total)) return r;
  }
  return 0;
}

// The digits of a value without its leading zeros, for a field of width.
bool cabe(const char* digits, int width) {
  while (*digits == '0' && digits[1]) ++digits;
  return static_cast<int>(std::strlen(digits)) <= width;
}

int e11(AreaCotepe& a, const char* file) {
  Linha l;
  if (const int r = cabecalho(l, a, "E11")) return r;
  if (const int r =
          em_area(a, kCrz, a.crz, [](char* s) { return le_contador(Contador::kCrz, s); })) {
    return r;
  }
  char cro[8], coo[8], gnf[8], ccf[8], grg[8], cfd[8], gt[24], date[16] = {}, hour[16] = {};
  int r = le_contador(Contador::kCro, cro);
  if (r == 0) r = le_contador(Contador::kCoo, coo);
  if (r == 0) r = inteiro(gnf, "GNF", 6);
  if (r == 0) r = inteiro(ccf, "CCF", 6);
  if (r == 0) r = inteiro(grg, "GRG", 6);
  if (r == 0) r = inteiro(cfd, "CFD", 6);
  if (r == 0) r = le_contador(Contador::kGt, gt);
  if (r == 0 && !cabe(gt, 18)) r = 46;  // a total the field cannot hold
  if (r == 0) r = le_data_hora("LeData", "NomeData=", "Data", date, sizeof date);
  if (r == 0) r = le_data_hora("LeHora", "NomeHora=", "Hora", hour, sizeof hour);
  if (r != 0) return r;
  char d[12] = {}, h[8] = {};
  for (int i = 0, n = 0; date[i] && n < 8; ++i) {
    if (date[i] != '/') d[n++] = date[i];
  }
  for (int i = 0, n = 0; hour[i] && n < 6; ++i) {
    if (hour[i] != ':') h[n++] = hour[i];
  }
  l.n(a.crz, 6);
  l.n(cro, 6);
  l.n(coo, 6);
  l.n(gnf, 6);
  l.n(ccf, 6);
  l.n("0", 6);
  l.n("0", 6);
  l.n(grg, 6);
  l.n("0", 6);
  l.n(cfd, 6);
  l.n(gt, 18);
  char part[8];
  std::snprintf(part, sizeof part, "%.4s", d + 4);
  l.a(part, 4);
  std::snprintf(part, sizeof part, "%.2s", d + 2);
  l.a(part, 2);
  std::snprintf(part, sizeof part, "%.2s", d);
  l.a(part, 2);
  l.a(h, 6);
  return grava(l, "E11", file);
}

int gera(AreaCotepe& a, const char* type, const char* file) {
  const std::string_view t = type;
  Linha l;
  if (t == "E11") return e11(a, file);
  if (t == "E17") return por_item(a, type, file, false);
  if (t == "E18") return por_item(a, type, file, true);
  if (t != "E06" && t != "E07" && t != "E08" && t != "E10") return 15;
  if (const int r = cabecalho(l, a, type)) return r;
  char value[24] = {};
  if (t == "E06") {
    if (const int r = cnpj(l, a)) return r;
    if (const int r = le_texto_cru(value, "SimboloMoeda", 4)) return r;
    l.a("", 8);
    l.a("", 6);
    l.a(value, 4);
  } else if (t == "E07") {
    if (const int r = le_texto_cru(value, "VersaoSW", 10)) return r;
    l.a(value, 10);
    l.a("", 8);
  } else if (t == "E08") {
    if (const int r = cnpj(l, a)) return r;
    if (const int r = le_texto_cru(value, "NumeroSerieMFD", 20)) return r;
    l.a(value, 20);
  } else {
    if (const int r = inteiro(value, "CFD", 6)) return r;
    l.n(value, 6);
    l.a("", 8);
    l.n("0", 6);
    l.n("0", 6);
    if (const int r = cnpj(l, a)) return r;
  }
  return grava(l, type, file);
}

}  // namespace

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

ECFIF_API int VR_STDCALL ECFIF_atocotepe_inicia(ECFIF_atocotepe* ctx, int n) {
  return guarded(44, [&] {
    log(kLogResults, "AtoCotepe_inicia(%d).", n);
    if (!ctx) return 44;
    // An area the handle holds must be one of ours, not a smaller block.
    if (ctx->area && ctx->tamanho < static_cast<int32_t>(sizeof(AreaCotepe))) return 44;
    if (!MEMCAP_alocou(&ctx->area, sizeof(AreaCotepe)) || !ctx->area) return 44;
    // A handle kept from another generation starts with an empty cache too.
    std::memset(ctx->area, 0, sizeof(AreaCotepe));
    ctx->tamanho = sizeof(AreaCotepe);
    return 0;
  });
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_gera(ECFIF_atocotepe* ctx, const char* tipo_registro,
                                              const char* arquivo, int n) {
  return guarded(44, [&] {
    log(kLogResults, "AtoCotepe(%s,opc=%d).", vorn::drv::or_null(tipo_registro), n);
    AreaCotepe* a = area_de(ctx);
    if (!a) return 44;
    if (!tipo_registro || !arquivo) return 15;
    // Every failure inside a record type is the host's 15.
    return gera(*a, tipo_registro, arquivo) == 0 ? 0 : 15;
  });
}

ECFIF_API int VR_STDCALL ECFIF_atocotepe_termina(ECFIF_atocotepe* ctx) {
  return guarded(0, [&] {
    log(kLogResults, "AtoCotepe_termina.");
    vorn::drv::libera_contexto_atocotepe(ctx);
    if (ctx) ctx->area = nullptr;
    return 0;
  });
}

}  // extern "C"
