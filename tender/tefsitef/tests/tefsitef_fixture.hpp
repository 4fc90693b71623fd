// The test side: the stand-in of the client library opened first through
// its control export, then tefsitef by its Windows name, in a fresh working
// folder whose LOGCORE.CFG points into it.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "vorn/plat/dl.hpp"
#include "vorn/sim/control.hpp"
#include "vorn/tefsitef.h"
#include "vorn/testing/support.hpp"

namespace tefsitef_test {

namespace vt = vorn::testing;

// Loads the library at run time and gives the test cases its exports as typed function pointers,
// together with a private working folder. Tef::SetUp prepares the folder and its log
// configuration, resets the simulator, opens the library and fills the Api table; TearDown undoes
// this in reverse. Cases call the library through tef(), steer the simulator through sim(), and
// judge the outcome by the simulator's journal and the log files.
template <class F>
F load(vorn::plat::dl::Handle h, const char* name) {
  return reinterpret_cast<F>(vorn::plat::dl::symbol(h, name));
}

// Takes the pointer type from the declaration in the header, so a changed signature reaches the
// tests by recompiling. decltype does not evaluate its operand, so the test needs no link to the
// library. The name h must be the handle in scope.
#define TEFSITEF_FN(n) decltype(&TEFSITEF_##n) n = load<decltype(&TEFSITEF_##n)>(h, "TEFSITEF_" #n)

// Every export of the library, by its short name.
struct Api {
  explicit Api(vorn::plat::dl::Handle h) : h(h) {}
  // Must stay the first member: the initialisers below read it, and members are initialised in
  // declaration order.
  vorn::plat::dl::Handle h;
  TEFSITEF_FN(salva_parametros);
  TEFSITEF_FN(salva_modo_config);
  TEFSITEF_FN(configura);
  TEFSITEF_FN(configura_ex);
  TEFSITEF_FN(conecta);
  TEFSITEF_FN(desconecta);
  TEFSITEF_FN(prepara_informacoes);
  TEFSITEF_FN(info_cria);
  TEFSITEF_FN(info_destroi);
  TEFSITEF_FN(mem_cria);
  TEFSITEF_FN(mem_destroi);
  TEFSITEF_FN(mem_aloca);
  TEFSITEF_FN(mem_guarda_texto);
  TEFSITEF_FN(mem_deixa_vazio);
  TEFSITEF_FN(mem_mais_um);
  TEFSITEF_FN(inicia_funcao);
  TEFSITEF_FN(inicia_auto_atend);
  TEFSITEF_FN(corresp_bancario);
  TEFSITEF_FN(continua_funcao);
  TEFSITEF_FN(finaliza_funcao);
  TEFSITEF_FN(finaliza_transacao);
  TEFSITEF_FN(finaliza_ex);
  TEFSITEF_FN(programa_escalador);
  TEFSITEF_FN(programa_exibidor);
  TEFSITEF_FN(tratou_argumento);
  TEFSITEF_FN(versao_da_biblioteca);
  TEFSITEF_FN(pega_modo);
  TEFSITEF_FN(muda_modo);
  TEFSITEF_FN(mod_default);
  TEFSITEF_FN(pin_pega_porta);
  TEFSITEF_FN(pin_muda_porta);
  TEFSITEF_FN(pin_pega_veloc);
  TEFSITEF_FN(pin_muda_veloc);
  TEFSITEF_FN(pega_falha);
  TEFSITEF_FN(log_string);
  TEFSITEF_FN(log_dump);
  TEFSITEF_FN(log_zipa);
  TEFSITEF_FN(log_pega_opcoes);
  TEFSITEF_FN(log_muda_opcoes);
  // The leading underscore does not fit the prefix the macro adds, so these are written out.
  decltype(&_TEFSITEF_log_print) log_print =
      load<decltype(&_TEFSITEF_log_print)>(h, "_TEFSITEF_log_print");
  decltype(&_TEFSITEF_log_buf_print) log_buf_print =
      load<decltype(&_TEFSITEF_log_buf_print)>(h, "_TEFSITEF_log_buf_print");
  // A data export: the symbol's address is itself the start of the text, with no pointer to
  // follow.
  const char* texto_id_versao =
      static_cast<const char*>(vorn::plat::dl::symbol(h, "_TEFSITEF_texto_id_versao"));
};

#undef TEFSITEF_FN

class Tef : public vt::TempWorkDir {
 protected:
  void SetUp() override {
    vt::TempWorkDir::SetUp();
    ASSERT_EQ(::mkdir(path("BASE").c_str(), 0755), 0);
    // Written before the library is opened, so it is in place whenever the library first looks for
    // it.
    ASSERT_TRUE(vt::write_file(path("LOGCORE.CFG"), "BASE=" + path("BASE") + "\r\n"));
    ASSERT_TRUE(sim_.loaded()) << sim_.error();
    sim_.reset();
    std::string error;
    handle_ = vorn::plat::dl::open("TEFSITEF.DLL", &error);
    ASSERT_NE(handle_, nullptr) << error;
    api_ = new Api(handle_);
    ASSERT_NE(api_->configura, nullptr);
    api_->info_cria(&info_);
  }
  // Also runs after a SetUp that failed halfway or after unload(), hence the null checks.
  // info_destroi is code of the library, so it must run before the close.
  void TearDown() override {
    if (api_) {
      api_->info_destroi(&info_);
      delete api_;
    }
    if (handle_) vorn::plat::dl::close(handle_);
    vt::TempWorkDir::TearDown();
  }

  // Unloads tefsitef before the case ends.
  void unload() {
    // The table's pointers are void once the library is closed. Clearing both members makes
    // TearDown skip them; tef() must not be used afterwards.
    delete api_;
    api_ = nullptr;
    if (handle_) vorn::plat::dl::close(handle_);
    handle_ = nullptr;
  }

  const Api& tef() const { return *api_; }
  const vorn::sim::Control& sim() const { return sim_; }

  // Every line of every file of the log folder.
  std::string log_text() const {
    // The * stands outside the quotes so that the shell expands it. Files come in name order, and
    // a missing folder gives an empty text.
    return vt::command_output("cat '" + path("BASE") + "'/LGTEFSITEF/* 2>/dev/null");
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::string all = log_text();
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t nl = all.find('\n', start);
      // A last line without a newline still counts, and a final newline adds no empty line:
      // "a\r\nb\n" gives "a" and "b".
      if (nl == std::string::npos) nl = all.size();
      std::string l = all.substr(start, nl - start);
      if (!l.empty() && l.back() == '\r') l.pop_back();
      out.push_back(l);
      start = nl + 1;
    }
    return out;
  }
  bool logged(const std::string& text) const { return log_text().find(text) != std::string::npos; }

  // The journal lines of one function.
  std::vector<std::string> calls(const std::string& name) const {
    // The parenthesis belongs to the match, so a name that merely begins with the given one is
    // left out.
    std::vector<std::string> out;
    for (const auto& l : sim_.journal())
      if (l.compare(0, name.size() + 1, name + "(") == 0) out.push_back(l);
    return out;
  }

  TEFSITEF_INFO info_{};
  TEFSITEF_INFORMACOES infs_{};

 private:
  // Constructed with the fixture, before SetUp opens the library, and destroyed after TearDown has
  // closed it.
  vorn::sim::Control sim_{"libclisitef32i.so"};
  vorn::plat::dl::Handle handle_ = nullptr;
  Api* api_ = nullptr;
};

}  // namespace tefsitef_test
