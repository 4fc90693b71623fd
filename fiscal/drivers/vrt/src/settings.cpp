// The settings (start arguments and the host's cells), the persistent block,
// the day opening, the drawer, summer time, the date check, the consumer
// identification and the raw readings this driver does not offer.
#include <cstdio>

#include "driver.hpp"
#include "vorn/optfile.h"

namespace fpvrt {

namespace {

Bloco g_bloco;
// The size goes through a 16-bit cast, so Bloco must stay below 65536 bytes or the host would be
// given a wrong length.
ECFIF_nvmem g_descritor{&g_bloco, static_cast<uint16_t>(sizeof(Bloco)), 2, 0};

// Start-argument keys that set a flag: the whole rest must match.
struct Chave {
  const char* name;
  // A pointer to member, so a row names its cell without holding an address into the settings;
  // toma_argumento applies it to ajustes().
  int32_t Ajustes::*cell;
};
constexpr Chave kChaves[] = {
    {"ACERTA_RELOGIO", &Ajustes::acerta_relogio},
    {"GAVETA_ABERTA", &Ajustes::gaveta_aberta},
    {"INDICE_ZERO", &Ajustes::indice_zero},
    {"REGITEM_1LINHA", &Ajustes::regitem_1linha},
    {"SEM_AVANCAR_FORCADO", &Ajustes::sem_avancar_forcado},
};

// Receives what follows "FPVRT_". The flags are tried first, as exact words, then the keys that
// carry a value; each match returns at once, so one argument sets at most one cell.
void toma_argumento(const char* rest) {
  Ajustes& a = ajustes();
  for (const Chave& k : kChaves) {
    if (OPTFILE_compara(rest, k.name, OPTFILE_MAIUSCULAS | OPTFILE_EXATO)) {
      a.*k.cell = 1;
      return;
    }
  }
  // The comparison gives back the text after the prefix: "PARIDADE_PAR" leaves "PAR" to be looked
  // up. A word outside the table changes nothing, and the parity stays as it was.
  if (const char* word = OPTFILE_compara(rest, "PARIDADE_", OPTFILE_MAIUSCULAS)) {
    struct Paridade {
      const char* word;
      int value;
    };
    constexpr Paridade kParidades[] = {{"SEM", ECFIF_PARIDADE_NENHUMA},
                                       {"PAR", ECFIF_PARIDADE_PAR},
                                       {"IMPAR", ECFIF_PARIDADE_IMPAR}};
    for (const Paridade& p : kParidades) {
      if (OPTFILE_compara(word, p.word, OPTFILE_MAIUSCULAS | OPTFILE_EXATO)) {
        *ECFIF_aponta_paridade() = p.value;
      }
    }
    return;
  }
  // The number forces modo_multiplicacao: "MULTIPLIC=3" makes it answer 2. A number such as 300
  // stores 0, which forces nothing.
  if (OPTFILE_compara(rest, "MULTIPLIC=", OPTFILE_MAIUSCULAS)) {
    int32_t v = 0;
    OPTFILE_pegou_int(&v, rest, "MULTIPLIC=", OPTFILE_MAIUSCULAS);
    // An 8-bit cell: a number it cannot hold stores 0.
    a.multiplic = v >= 0 && v <= 255 ? static_cast<uint8_t>(v) : 0;
    return;
  }
  if (OPTFILE_compara(rest, "PAPEL=", OPTFILE_MAIUSCULAS)) {
    int32_t v = 0;
    OPTFILE_pegou_int(&v, rest, "PAPEL=", OPTFILE_MAIUSCULAS);
    // Stored as read, with no range check.
    a.papel = v;
    return;
  }
  // Any other key of the family is taken and sets nothing.
}

int abre() {
  log(kLogEntries, "abre()...");
  operacao_lembrada() = 0;
  int r = 0;
  // The X reading is issued only if the host's cell asks for it; otherwise the opening sends
  // nothing and succeeds.
  if (*ECFIF_aponta_inicio_dia_com_lx()) r = ECFIF_leitura_x();
  if (r == 0) {
    g_bloco.documento_aberto = 0;
    g_bloco.marca_dia = 16;
    marca_alterado();
  } else {
    // A failing leitura_x has already called lembra_operacao(25). This later call gives the number
    // of the whole opening, whose block fields have not been set yet.
    lembra_operacao(1);
  }
  log(kLogResults, "abre()=%d.", r);
  return r;
}

int abre_gaveta() {
  log(kLogEntries, "abre_gaveta()...");
  const int r = exec_argum("AbreGaveta", nullptr);
  if (r != 0) lembra_operacao(4);
  log(kLogResults, "abre_gaveta()=%d.", r);
  return r;
}

int leitura_x() {
  const int r = exec_argum("EmiteLeituraX", "Destino=\"I\"");
  if (r != 0) lembra_operacao(25);
  return r;
}

// Summer time: enters when the printer reads '0', leaves when it reads '1'.
int verao(bool entering) {
  const char* name = entering ? "entra_verao" : "sai_verao";
  log(kLogEntries, "%s()...", name);
  char c = 0;
  int r = le_indicador_carac("HorarioVerao", &c);
  // If the printer is already in the wanted mode no command goes out and r stays 0, so asking
  // twice does no harm. A failure here is returned but not remembered for repetition.
  if (r == 0 && c == (entering ? '0' : '1')) {
    r = exec_argum("AcertaHorarioVerao", entering ? "EntradaHV=1" : "EntradaHV=0");
  }
  log(kLogEntries, "%s()=%d.", name, r);
  return r;
}

// Stops at the first problem found: 11 for paper, then 16 for a day left open. Both dates come
// through the same reading and are compared as text, so only equality matters. Different dates
// with no day open still answer 0.
int verifica() {
  log(kLogEntries, "verifica()...");
  bool out = false;
  int r = le_papel(&out);
  if (r == 0 && out) r = 11;
  if (r == 0) {
    char today[32] = {}, opened[32] = {};
    r = le_data_hora("LeData", "NomeData=", "Data", today, sizeof today);
    if (r == 0) r = le_data_hora("LeData", "NomeData=", "DataAbertura", opened, sizeof opened);
    if (r == 0 && std::strcmp(today, opened) != 0) {
      bool open = false;
      r = le_indicador("DiaAberto", &open);
      // The open day is not today's: a Z reduction is due.
      if (r == 0 && open) r = 16;
    }
  }
  log(kLogResults, "verifica()=%d.", r);
  return r;
}

}  // namespace

Bloco& bloco() { return g_bloco; }
ECFIF_nvmem& descritor_bloco() { return g_descritor; }
void marca_alterado() { vorn::drv::mark_block_changed(); }

// Bounds the stored count, because the block persists and its count is used as an index into
// pagamentos: a larger number would reach past the array.
int num_pagamentos() {
  return g_bloco.num_pagamentos > kMaxPagamentos ? kMaxPagamentos : g_bloco.num_pagamentos;
}

// The field is a plain byte array with no alignment promised, so the value is copied out instead
// of read through a cast pointer. The byte order is the machine's own, as in grava_int32.
int32_t le_int32(const uint8_t* field) {
  int32_t v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

void grava_int32(uint8_t* field, int32_t value) {
  std::memcpy(field, &value, sizeof value);
  marca_alterado();
}

// size must be at least 1 and no larger than either the field or out. At most size - 1 characters
// are looked at, so a field that lost its end mark is cut and not overrun.
void texto_do_bloco(char* out, const char* field, int size) {
  const std::size_t n = strnlen(field, static_cast<std::size_t>(size - 1));
  std::memcpy(out, field, n);
  out[n] = 0;
}

// The numbers must match those given to lembra_operacao by the same functions, or a repetition
// would run the wrong one.
void registra_operacoes() {
  registra_operacao(1, abre);
  registra_operacao(4, abre_gaveta);
  registra_operacao(25, leitura_x);
  registra_identificacao();
  registra_operacoes_cupom();
}

namespace {
// Runs the registration while the library loads. The order of such initialisers between source
// files is not defined, so registra_operacao must not depend on another file's having run.
const bool g_registered = (registra_operacoes(), true);
}  // namespace

}  // namespace fpvrt

using namespace fpvrt;

extern "C" {

ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &descritor_bloco(); }
// This and the next three give the address of the live cell: what the host writes there takes
// effect the next time the driver reads it, with no check in between.
FPVRT_API uint8_t* VR_STDCALL FPVRT_aponta_modelo_ecf(void) { return &ajustes().modelo; }
FPVRT_API char* VR_STDCALL FPVRT_aponta_unidade_do_item(void) { return ajustes().unidade; }
FPVRT_API int32_t* VR_STDCALL FPVRT_aponta_colunas_ecf(void) { return &ajustes().colunas; }
FPVRT_API int32_t* VR_STDCALL FPVRT_aponta_tipo_relger(void) { return &ajustes().tipo_relger; }

ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento) {
  return guarded(0, [&] {
    if (!argumento) return 0;
    // Arguments without the prefix go on to the common handler, whose answer is returned. With the
    // prefix the answer is 1 even when toma_argumento knows no such key.
    const char* rest = OPTFILE_compara(argumento, "FPVRT_", OPTFILE_MAIUSCULAS);
    if (!rest) return FPCOMMON_tratou_argumento(argumento);
    toma_argumento(rest);
    return 1;
  });
}

ECFIF_API int VR_STDCALL ECFIF_abre(void) { return guarded(44, abre); }
ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void) { return guarded(44, abre_gaveta); }
ECFIF_API int VR_STDCALL ECFIF_leitura_x(void) { return guarded(44, leitura_x); }
ECFIF_API int VR_STDCALL ECFIF_entra_verao(void) {
  return guarded(44, [] { return verao(true); });
}
ECFIF_API int VR_STDCALL ECFIF_sai_verao(void) {
  return guarded(44, [] { return verao(false); });
}
ECFIF_API int VR_STDCALL ECFIF_verifica(void) { return guarded(44, verifica); }

ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto) {
  return guarded(0, [&] {
    Bloco& b = bloco();
    // Describes the three block fields to the shared routine for this one call. Each width leaves
    // out one character for the end mark.
    vorn::drv::LinhasConsumidor record;
    record.lines[0] = b.consumidor_doc;
    record.lines[1] = b.consumidor_nome;
    record.lines[2] = b.consumidor_end;
    record.widths[0] = sizeof b.consumidor_doc - 1;
    record.widths[1] = sizeof b.consumidor_nome - 1;
    record.widths[2] = sizeof b.consumidor_end - 1;
    record.mark_always = true;
    return vorn::drv::guarda_linha_consumidor(record, tipo, texto);
  });
}

ECFIF_API int VR_STDCALL ECFIF_binMF_em_arq(const char*, int* saida, ECFIF_saida_leitura_linha,
                                            int) {
  // The count is zeroed when the caller gave a place for it, so that nobody takes an old number
  // for data read; the answer is a fixed 15.
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_binMFD_por_data(const char*, int* saida, ECFIF_saida_leitura_linha,
                                               int, const char*, const char*) {
  if (saida) *saida = 0;
  return 15;
}
ECFIF_API int VR_STDCALL ECFIF_binMFD_por_coo(const char*, int* saida, ECFIF_saida_leitura_linha,
                                              int, const char*, const char*) {
  if (saida) *saida = 0;
  return 15;
}

}  // extern "C"
