// The simulator's own transcription of what the printers send: the result
// numbers by meaning and the text before each reading's value
// (NOTES.md says what each row stands for).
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

}  // namespace vorn::sim::vrt
