// Test fixture of the field editor: a scripted key reader (a table of
// codes, then stop codes) and a recording display function (the cells of
// every redraw, closed by the (-1, 0) call), over a table of windows owned
// by the test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vorn/fieldinput.h"

namespace edtest {

// Key codes of the tables below.
constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr int kPara = FIELDINPUT_TECLA_PARA;
constexpr int esp(int i) { return 128 + i; }  // special key i
constexpr int kLimpa = esp(FIELDINPUT_ESP_LIMPA);
constexpr int kApaga = esp(FIELDINPUT_ESP_APAGA);
constexpr int kZero2 = esp(FIELDINPUT_ESP_ZERO2);
constexpr int kZero3 = esp(FIELDINPUT_ESP_ZERO3);
constexpr int kPonto = esp(FIELDINPUT_ESP_PONTO);
constexpr int kRolaMenos = esp(FIELDINPUT_ESP_ROLA_MENOS);
constexpr int kRolaMais = esp(FIELDINPUT_ESP_ROLA_MAIS);
constexpr int kSinal = esp(FIELDINPUT_ESP_SINAL);

inline const unsigned char kDigitos[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
inline const unsigned char* alfa() {
  static unsigned char t[95];
  for (int i = 0; i < 95; ++i) t[i] = static_cast<unsigned char>(32 + i);
  return t;
}
inline const unsigned char* especiais() {
  static unsigned char t[FIELDINPUT_N_ESPECIAIS];
  for (int i = 0; i < FIELDINPUT_N_ESPECIAIS; ++i) t[i] = static_cast<unsigned char>(esp(i));
  return t;
}
inline const unsigned char kFim[] = {kEnter, kEsc, 255};

// The reader's script; once it is used up the reader answers stop codes.
inline std::vector<int> g_teclas;
inline std::size_t g_lidas = 0;
inline int VR_STDCALL le_tecla(void) {
  return g_lidas < g_teclas.size() ? g_teclas[g_lidas++] : (++g_lidas, kPara);
}
inline void teclas(std::vector<int> t) {
  g_teclas = std::move(t);
  g_lidas = 0;
}
// Characters of a text as key codes.
inline std::vector<int> de_texto(const std::string& s) {
  std::vector<int> t;
  for (unsigned char c : s) t.push_back(c);
  return t;
}

struct Chamada {
  int32_t pos, ch;
};
inline std::vector<Chamada> g_chamadas;
inline int VR_STDCALL mostra(int32_t pos, int32_t ch) {
  g_chamadas.push_back({pos, ch});
  return 0;
}
// The cells of every complete redraw, as texts.
inline std::vector<std::string> redesenhos() {
  std::vector<std::string> r;
  std::string cur;
  for (const Chamada& c : g_chamadas) {
    if (c.pos == -1 && c.ch == 0) {
      r.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(c.ch);
    }
  }
  return r;
}
inline std::string ultimo() {
  const auto r = redesenhos();
  return r.empty() ? std::string("<none>") : r.back();
}

// Each case runs on a table of its own, restored afterwards; window 0 has
// the reader, the display function at position 100, width 12, and the key
// tables above, as do the others.
class EditorTest : public ::testing::Test {
 protected:
  static constexpr int kJanelas = 4;
  void SetUp() override {
    antes_ = *FIELDINPUT_aponta_JAN();
    n_antes_ = *FIELDINPUT_aponta_maxjan();
    VVjump(tabela_, kJanelas);
    Vnumer(kDigitos);
    Valfa(alfa());
    Vespec(especiais());
    Ventra(1, le_tecla);
    Vsaida(1, FIELDINPUT_SAIDA_MOSTRA);
    for (int w = 0; w < kJanelas; ++w) {
      _VVsaida(w, FIELDINPUT_SAIDA_MOSTRA, mostra);
      _Vjanela(w, 100 * (w + 1), 12);
    }
    teclas({});
    g_chamadas.clear();
    formato_ = *FIELDINPUT_aponta_VVdefform();
    formato_antes_ = *FIELDINPUT_aponta_ptrformato();
    Vformdef(&formato_);
  }
  void TearDown() override {
    *FIELDINPUT_aponta_JAN() = antes_;
    *FIELDINPUT_aponta_maxjan() = n_antes_;
    Vformdef(formato_antes_);
  }
  VJANELA& jan(int w = 0) { return tabela_[w]; }

  VJANELA tabela_[kJanelas]{};
  VFORMATO formato_{};

 private:
  VJANELA* antes_ = nullptr;
  int32_t n_antes_ = 0;
  VFORMATO* formato_antes_ = nullptr;
};

}  // namespace edtest
