// What differs between the seven brands: their two-letter codes, the model
// letters and the national brand, model and firmware-version codes.
#include <iterator>

#include "driver.hpp"

namespace fpvrt {

namespace {

// A null marca matches no name, so a lookup with an unset brand falls through to its default. name
// goes straight to strcmp and must not be null.
bool is(const char* marca, const char* name) { return marca && std::strcmp(marca, name) == 0; }
bool urano_ou_vrt(const char* marca) { return is(marca, "URANO") || is(marca, "VRT"); }

// A text pair used in two ways: brand to code, and firmware version to code.
struct Par {
  const char* key;
  const char* value;
};
constexpr Par kCodigosMarca[] = {
    {"DATAREGIS", "DT"},    {"ELGIN", "EL"}, {"INTERWAY", "IW"}, {"PERTO", "PE"},
    {"TERMOPRINTER", "TP"}, {"URANO", "UR"}, {"VRT", "VT"},
};

// One row of a brand and model table; por_modelo returns value for the first row that fits.
struct PorModelo {
  const char* marca;  // null: URANO or VRT
  int modelo;
  const char* value;
};
// URANO and VRT need rows of their own here because they differ for the same model: model 3 gives
// 4 for URANO and 1 for VRT. A pair without a row, such as ELGIN 8, ends as '_' in letra_modelo.
constexpr PorModelo kLetras[] = {
    {"DATAREGIS", 10, "5"}, {"ELGIN", 7, "4"}, {"ELGIN", 12, "5"}, {"PERTO", 11, "1"},
    {"URANO", 3, "4"},      {"URANO", 4, "5"}, {"VRT", 3, "1"},    {"VRT", 4, "2"},
    {"VRT", 13, "5"},       {"VRT", 14, "6"},  {"VRT", 15, "7"},   {"VRT", 16, "8"},
};
constexpr PorModelo kModelos[] = {
    {"DATAREGIS", 1, "16"},    {"DATAREGIS", 2, "17"}, {"DATAREGIS", 10, "19"},
    {"ELGIN", 7, "13"},        {"ELGIN", 8, "07"},     {"ELGIN", 9, "11"},
    {"ELGIN", 12, "14"},       {"INTERWAY", 6, "01"},  {"PERTO", 11, "03"},
    {"TERMOPRINTER", 5, "06"}, {nullptr, 3, "12"},     {nullptr, 4, "13"},
    {nullptr, 13, "26"},       {nullptr, 14, "27"},    {nullptr, 15, "28"},
    {nullptr, 16, "29"},
};

// Tests row for null first, since is() would hand a null name to strcmp.
bool brand_matches(const char* row, const char* marca) {
  return row ? is(marca, row) : urano_ou_vrt(marca);
}

// Returns null when no row fits, and each caller puts in its own default.
const char* por_modelo(const PorModelo* rows, std::size_t count, const char* marca, int modelo) {
  for (std::size_t i = 0; i < count; ++i) {
    if (rows[i].modelo == modelo && brand_matches(rows[i].marca, marca)) return rows[i].value;
  }
  return nullptr;
}

// The firmware-version lists, each for a brand and a model (-1 any model;
// null brand: URANO or VRT); version text and code in order.
struct Versoes {
  const char* marca;
  // An inclusive range of models: 14 and 15 share one list. A negative modelo switches the model
  // test off.
  int modelo, modelo2;
  const Par* list;
  std::size_t count;
};
constexpr Par kDr1[] = {{"01.00.00", "01"}, {"01.00.01", "02"}, {"01.00.15", "03"},
                        {"01.00.16", "04"}, {"01.00.25", "05"}, {"01.00.73", "06"}};
constexpr Par kDr2[] = {{"01.00.00", "01"}, {"01.00.03", "02"}, {"01.03.19", "03"},
                        {"01.03.22", "04"}, {"01.03.31", "05"}, {"01.04.35", "06"}};
constexpr Par kDr10[] = {{"01.00.47", "01"}, {"01.00.77", "02"}};
// Codes repeat in this list: 01.00.00 and 01.00.07 both give 01, so a code does not lead back to
// one version.
constexpr Par kElgin[] = {{"01.00.00", "01"}, {"01.00.04", "02"}, {"01.00.05", "03"},
                          {"01.00.07", "01"}, {"01.00.08", "02"}, {"01.04.00", "03"}};
constexpr Par kInterway[] = {{"01.00.00", "01"}, {"01.00.07", "02"}, {"01.01.00", "03"}};
constexpr Par kPerto[] = {
    {"03.00.00", "02"}, {"03.03.01", "03"}, {"03.03.02", "04"}, {"03.03.04", "05"}};
constexpr Par kUv3[] = {{"03.00.00", "03"},
                        {"03.02.00", "04"},
                        {"03.02.01", "05"},
                        {"03.03.00", "06"},
                        {"03.03.04", "07"}};
// The same version has another code than in the list for model 3: 03.02.00 is 03 here and 04
// there.
constexpr Par kUv4[] = {{"03.00.00", "02"}, {"03.02.00", "03"}, {"03.02.01", "04"},
                        {"03.03.00", "05"}, {"03.03.02", "06"}, {"03.03.04", "07"},
                        {"03.04.00", "08"}};
constexpr Par kUv13[] = {{"01.02.03", "01"}, {"01.03.00", "02"}, {"01.04.03", "03"}};
constexpr Par kUv14[] = {{"01.02.03", "01"}, {"01.03.00", "02"}, {"01.04.00", "03"}};
constexpr Par kUv16[] = {{"01.00.06", "01"}};

// Takes the array by reference so that N is deduced, which keeps the count in step when versions
// are added to a list.
template <std::size_t N>
constexpr Versoes lista(const char* marca, int modelo, int modelo2, const Par (&list)[N]) {
  return {marca, modelo, modelo2, list, N};
}
// TERMOPRINTER has no row, so its versions come out as "00". The first row that fits brand and
// model decides.
constexpr Versoes kVersoes[] = {
    lista("DATAREGIS", 1, 1, kDr1),       lista("DATAREGIS", 2, 2, kDr2),
    lista("DATAREGIS", 10, 10, kDr10),    lista("ELGIN", -1, -1, kElgin),
    lista("INTERWAY", -1, -1, kInterway), lista("PERTO", -1, -1, kPerto),
    lista(nullptr, 3, 3, kUv3),           lista(nullptr, 4, 4, kUv4),
    lista(nullptr, 13, 13, kUv13),        lista(nullptr, 14, 15, kUv14),
    lista(nullptr, 16, 16, kUv16),
};

}  // namespace

// Unlike the national codes below, an unknown brand gives null here, so a caller has to check
// before using the text.
const char* codigo_marca(const char* marca) {
  for (const Par& p : kCodigosMarca) {
    if (is(marca, p.key)) return p.value;
  }
  return nullptr;
}

char letra_modelo(const char* marca, int modelo) {
  const char* v = por_modelo(kLetras, std::size(kLetras), marca, modelo);
  return v ? v[0] : '_';
}

// The final "49" serves VRT, URANO outside model 3, and also an unknown or null brand.
const char* codigo_nacional_marca(const char* marca, int modelo) {
  constexpr Par kNacionais[] = {{"DATAREGIS", "09"},
                                {"ELGIN", "14"},
                                {"INTERWAY", "50"},
                                {"PERTO", "28"},
                                {"TERMOPRINTER", "40"}};
  for (const Par& p : kNacionais) {
    if (is(marca, p.key)) return p.value;
  }
  if (is(marca, "URANO") && modelo == 3) return "46";
  return "49";
}

const char* codigo_nacional_modelo(const char* marca, int modelo) {
  const char* v = por_modelo(kModelos, std::size(kModelos), marca, modelo);
  return v ? v : "00";
}

const char* codigo_nacional_versao(const char* marca, int modelo, const char* versao) {
  for (const Versoes& l : kVersoes) {
    if (!brand_matches(l.marca, marca)) continue;
    // Model 15 passes the row for 14 to 15 and is skipped by the row for 16.
    if (l.modelo >= 0 && (modelo < l.modelo || modelo > l.modelo2)) continue;
    for (std::size_t i = 0; i < l.count; ++i) {
      if (versao && std::strcmp(l.list[i].key, versao) == 0) return l.list[i].value;
    }
    // Ends the search at the first list that fits, even when the version is not in it; later rows
    // are not tried.
    return "00";
  }
  return "00";
}

}  // namespace fpvrt
