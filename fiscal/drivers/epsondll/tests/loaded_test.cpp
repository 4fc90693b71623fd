// The deliverable as the host loads it: its exports, the libraries it
// needs, and the dynamic loader's own account of the binding of every slot.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/testing/support.hpp"

namespace {

std::vector<std::string> command_lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    out.push_back(l);
  }
  pclose(p);
  return out;
}

using vorn::testing::libraries_brought;
using vorn::testing::needed_libraries;
using vorn::testing::system_library;

// Gives the exported names that carry a default version, with address, type letter and version cut
// away. Lines without "@@" are dropped, so a name exported without a version does not show up in
// the result.
std::set<std::string> defined(const std::string& file) {
  std::set<std::string> out;
  for (const std::string& l : command_lines("nm -D --defined-only '" + file + "'")) {
    // "<value> <type> <name>@@<version node>"; the node itself has no "@@".
    const std::size_t a = l.rfind(' ');
    const std::size_t at = l.find("@@");
    // Requiring the "@@" to come after the last space keeps the length at - a - 1 from wrapping
    // around.
    if (a != std::string::npos && at != std::string::npos && at > a)
      out.insert(l.substr(a + 1, at - a - 1));
  }
  return out;
}

std::string sim_dir() {
  const std::string file = VORN_FPEPSONDLL;
  // Two cuts at the last slash lead to the sibling directory: "/b/lib/x.so" becomes "/b/lib", then
  // "/b", then "/b/sim". The path therefore needs a directory above the one that holds the file.
  const std::string lib = file.substr(0, file.rfind('/'));
  return lib.substr(0, lib.rfind('/')) + "/sim";
}

TEST(Loaded, ExportsTheCoreAndNothingElse) {
  const std::set<std::string> expected = {"ECFIF_versao",
                                          "ECFIF_apenas_versao",
                                          "ECFIF_versao_da_biblioteca",
                                          "_ECFIF_texto_id_versao",
                                          "ECFIF_fim_protocolo",
                                          "ECFIF_repete",
                                          "ECFIF_envelope_suportado",
                                          "ECFIF_libera_memoria",
                                          "ECFIF_tratou_argumento",
                                          "ECFIF_ajusta_carac",
                                          "FPEPSONDLL_aponta_colunas_ecf",
                                          "FPEPSONDLL_aponta_tipo_relger",
                                          "FPEPSONDLL_aponta_ultima_falha",
                                          "FPEPSONDLL_aponta_unidade_do_item",
                                          "ECFIF_aponta_buffer_protocolo",
                                          "ECFIF_aponta_maxtam_resposta",
                                          "ECFIF_aponta_tam_resposta_ecf",
                                          "ECFIF_aponta_retornado",
                                          "ECFIF_aponta_tam_retorno",
                                          "ECFIF_aponta_ultimo_comando",
                                          "ECFIF_aponta_nvmem",
                                          "ECFIF_le_sensores",
                                          "ECFIF_le_selec_sensores",
                                          "ECFIF_sensores_ok",
                                          "ECFIF_verifica",
                                          "ECFIF_mf_dia_livre",
                                          "ECFIF_mf_estat",
                                          "ECFIF_le_chave_de_busca_cfe_por_coo",
                                          "ECFIF_le_estado_do_ecf",
                                          "ECFIF_le_configuracao",
                                          "ECFIF_pega_configuracao",
                                          "ECFIF_le_fabricacao",
                                          "ECFIF_le_info",
                                          "ECFIF_le_info_modo",
                                          "ECFIF_le_tributacao",
                                          "ECFIF_le_cnf",
                                          "ECFIF_le_forma_de_pagamento"};
  // Equality of the sets fails on a missing name as well as on an extra one, so a change to the
  // versioned exports has to be made in the list above too.
  EXPECT_EQ(defined(VORN_FPEPSONDLL), expected);
}

TEST(Loaded, TheStandInsExportTheLibraryAndTheOldLibrary) {
  const std::set<std::string> all = defined(sim_dir() + "/libinterfaceepson.so");
  const std::set<std::string> old = defined(sim_dir() + "/libinterfaceepson_noscu.so");
  // The counts and the loop work together: every old name is also in the full library, which
  // leaves 111 - 84 = 27 names that only the full one has.
  EXPECT_EQ(all.size(), 111u);
  EXPECT_EQ(old.size(), 84u);
  for (const std::string& n : old) {
    EXPECT_TRUE(all.count(n)) << n;
    // A search with rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(n.rfind("EPSON_SCU_", 0), std::string::npos) << n;
  }
}

TEST(Loaded, NeedsTheTenLibrariesAndNeverTheMakersLibrary) {
  const std::string file = VORN_FPEPSONDLL;
  // The + 1 keeps the trailing slash, unlike the cut in sim_dir.
  const std::string lib = file.substr(0, file.rfind('/') + 1);
  const std::set<std::string> ten = {
      "libfpcommon.so", "libfplog.so",  "libserialport.so", "liboptfile.so",  "libmoneyval2.so",
      "liblibslots.so", "liblatin1.so", "libmemcap.so",     "libclocklib.so", "libnumwords.so"};
  const std::set<std::string> mine = needed_libraries(file);
  for (const std::string& n : ten) EXPECT_TRUE(mine.count(n)) << n;
  // The vendor library is opened at run time. As a needed entry it would have to be present before
  // the driver could load at all, and choosing another one by a setting would come too late.
  EXPECT_FALSE(mine.count("libinterfaceepson.so"));
  std::set<std::string> brought = libraries_brought(lib, ten);
  brought.insert("libvornplat.so");
  for (const std::string& n : mine) {
    // What remains after the system libraries and the ten must come in through one of the ten, or
    // be libvornplat.so, which is accepted by hand.
    if (system_library(n) || ten.count(n)) continue;
    EXPECT_TRUE(brought.count(n)) << n << " is needed by the driver alone";
  }
}

}  // namespace
