// The simulator's own transcription of what the printers send: the result
// numbers by meaning and the text before each reading's value
// (NOTES.md says what each row stands for).
#include <string>

#include "vorn/sim/vrt.hpp"

namespace vorn::sim::vrt {

namespace {

struct MeaningRow {
  Meaning meaning;
  int number;
};
constexpr MeaningRow kResults[] = {
    {Meaning::kOk, 0},
    {Meaning::kUnknownCommand, 11006},
    {Meaning::kUnknownName, 11006},
    {Meaning::kBadParameter, 11002},
    {Meaning::kMissingParameter, 11000},
    {Meaning::kNotProgrammed, 8004},
    {Meaning::kWrongState, 8000},
    {Meaning::kPrinterError, 15018},
};

struct PrefixRow {
  std::string_view command;
  std::string_view prefix;
};
// The data field starts at offset 7 of a successful reply; each prefix ends
// where the reading's value begins.
constexpr PrefixRow kPrefixes[] = {
    {"LeInteiro", "ValorInteiro="},  // value at 20
    {"LeTexto", "ValorTexto=\""},    // quote at 18, value at 19
    {"LeData", "ValorData=#"},       // value at 18
    {"LeHora", "ValorHora=#"},       // value at 18
    {"LeMoeda", "ValorMoeda="},      // value at 18
};

// 46 characters before the indicator's digit at offset 53.
constexpr std::string_view kIndicator = "TipoIndicador=Sensor Origem=Impressora  Valor=";
static_assert(kIndicator.size() == 46);

}  // namespace

int result_number(Meaning m) {
  for (const MeaningRow& r : kResults) {
    if (r.meaning == m) return r.number;
  }
  return 11006;
}

std::string_view value_prefix(std::string_view command) {
  for (const PrefixRow& r : kPrefixes) {
    if (r.command == command) return r.prefix;
  }
  return {};
}

std::string_view indicator_prefix() { return kIndicator; }

bool identity_of_model(int code, std::string* brand, std::string* model) {
  struct Row {
    int code;
    const char* brand;
    const char* model;
  };
  // The names the printers report, by model code (two printers are code 3).
  static constexpr Row kModels[] = {
      {1, "DATAREGIS", "5404VM"},
      {2, "DATAREGIS", "8100VK"},
      {3, "URANO", "URANO/1FIT LOGGER"},
      {3, "VRT", "VRT/1KLM LOGGER"},
      {4, "VRT", "VRT/2NPQ LOGGER"},
      {5, "TERMOPRINTER", "TPF1004"},
      {6, "INTERWAY", "PRT100 - FI"},
      {7, "ELGIN", "X5"},
      {8, "ELGIN", "ELGIN FIT"},
      {9, "ELGIN", "IF 6000TH"},
      {10, "DATAREGIS", "MT100"},
      {11, "PERTO", "PERTOPAY 2023"},
      {12, "ELGIN", "K"},
      {13, "VRT", "VRT-120"},
      {14, "VRT", "VRT-130"},
      {15, "VRT", "VRT-140"},
      {16, "VRT", "VRT-150"},
  };

  for (const Row& r : kModels) {
    if (r.code == code) {
      *brand = r.brand;
      *model = r.model;
      return true;
    }
  }
  return false;
}

// The data field starts at offset 7. The fillers put, for a one-digit index,
// the payment form's quote at 57 with its name 21 after it, the non-fiscal
// total's quote at 42 with its name 17 after it, and the rate name's closing
// quote at 66 with the rate 21 after it; a two-digit index moves each one
// place on. A rate's reply numbers it from 1 (index 9 is "10"). The rate's
// kind letter ('Y' ICMS) stands at offset 20.
std::string payment_form_data(int index, const std::string& name) {
  return "CodMeioPagamentoProgram=" + std::to_string(index) +
         " PermiteVinculado=1 Tipo=" + "\"Livre\" DescricaoMP=\"" + name + "\"";
}

std::string non_fiscal_data(int index, const std::string& name) {
  return "CodNaoFiscal=" + std::to_string(index) +
         " Sinal=1 Vinculo=0 T=" + "\"S\" DescricaoNF=\"" + name + "\"";
}

std::string rate_data(int index, bool icms, const std::string& name, const std::string& rate) {
  std::string fixed = name.substr(0, 5);
  fixed.resize(5, ' ');
  return std::string("AliquotaICMS=") + (icms ? "Y" : "N") +
         " CodAliquotaProgramavel=" + std::to_string(index + 1) + " NomeAliquota=\"" + fixed +
         "\" PercentualAliquota=" + rate;
}

}  // namespace vorn::sim::vrt
