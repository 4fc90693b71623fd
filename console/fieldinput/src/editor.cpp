// The field editor over input windows, the window settings, the entry and
// display calls, and the text alteration on a numeric keypad.
//
// Only exported names of the formatting half are used here (Vformdoub,
// FIELDINPUT_aponta_VVdefform, __ptrformato), so the split build that
// carries the editor alone links the formatting build's exports.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vorn/fieldinput.h"
#include "vorn/floatmath.h"
#include "vorn/plat/boundary.hpp"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace {

// Both limits leave one byte for the NUL: inicial has 41 bytes and digitado 42, which is why a
// loop or copy may fill the full count and still terminate.
constexpr std::size_t kInicialMax = FIELDINPUT_TAM_INICIAL - 1;    // 40
constexpr std::size_t kDigitadoMax = FIELDINPUT_TAM_DIGITADO - 1;  // 41
// The cut to 70 comes before the separating blank is added in redesenha, so up to 71 characters
// can reach the cells.
constexpr std::size_t kMostrados = 70;
// A format function writes into at least this much; our own edits are
// given room for their whole output whatever the currency text.
constexpr std::size_t kAreaMinima = 512;
// With 30 decimals the longest fixed form takes 345 bytes (sign, 309 integer digits, point,
// decimals, NUL), so a work area of kAreaMinima bytes holds it.
constexpr int kMaxCasas = 30;
// The byte plays two parts: it closes an end-key list, and it stands for no key in tecinic and
// tecfim. It can therefore not be an ordinary entry of an end-key list.
constexpr int32_t kFimDaLista = 255;

// These five copies are written together at the end of an edit in manip. Callers hold their
// addresses through the FIELDINPUT_aponta_ calls, so they must stay at fixed places.
int32_t g_tecinic;
int32_t g_tecfim;
int32_t g_nantes;
int32_t g_ndepois;
int32_t g_ndigit;
int32_t g_dispfieldinput;
// Text entry calls return this when the table gives no window, so their callers get an empty
// string instead of a null pointer.
char g_vazio[1];

// Numbers of the text being altered; process-wide, as the callers expect.
struct Alteracao {
  char* buffer;
  int32_t capacidade;
  // Index into buffer, kept from 0 to capacidade - 1, so the closing NUL is never overwritten by
  // an edit.
  int32_t cursor;
  // First character shown. It may reach capacidade, where the shown text starts at the NUL and is
  // empty.
  int32_t inicio;
} g_alt;

// The C++ remainder takes the sign of w, so a negative one is lifted by n: with 6 windows, 7
// selects entry 1 and -1 selects entry 5. The table is looked up again at each call because VVjump
// may have replaced it; null means there is no table to use.
VJANELA* janela(int32_t w) {
  VJANELA* t = __JAN;
  const int32_t n = __maxjan;
  if (!t || n < 1) return nullptr;
  int32_t i = w % n;
  if (i < 0) i += n;
  return &t[i];
}

// Applies a setting to the windows of the table in use at this moment. A table installed later
// does not receive it.
template <class F>
void cada_janela(F f) {
  VJANELA* t = __JAN;
  const int32_t n = __maxjan;
  if (!t || n < 1) return;
  for (int32_t i = 0; i < n; ++i) f(t[i]);
}

const VFORMATO& formato() {
  const VFORMATO* f = __ptrformato;
  return f ? *f : *FIELDINPUT_aponta_VVdefform();
}

// Length of the currency text, needed to size the buffers given to format functions; a null text
// counts as 0.
std::size_t tam_moeda() {
  const char* m = formato().moeda;
  return m ? std::strlen(m) : 0;
}

// Clamps instead of letting the cast wrap: 300 becomes 255 rather than 44, and -5 becomes 0.
uint8_t byte_de(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

bool tem(const VJANELA& j, int32_t bit) { return (j.modo & bit) != 0; }
bool em_texto(const VJANELA& j) { return tem(j, FIELDINPUT_M_TEXTO); }

// Empties the typed text and the counts but keeps the initial text, the limits, the prompt and the
// remaining mode bits. Clearing M_TECINIC lets the next effective key be recorded as the first
// one, and clearing M_DECIMAIS sends digits back to the integer count.
void reinicia(VJANELA& j) {
  j.rolagem = 0;
  j.tecinic = 255;
  j.tecfim = 255;
  j.nantes = 0;
  j.ndepois = 0;
  j.modo &= ~(FIELDINPUT_M_TECINIC | FIELDINPUT_M_DECIMAIS);
  j.digitado[0] = '\0';
}

// Runs the format function on the text and draws the window.
void redesenha(VJANELA& j, const char* campo, std::size_t max) {
  // The format function works on a bounded copy, so it cannot reach the context's own text through
  // its source argument.
  const std::string fonte(campo, strnlen(campo, max));
  // Twice the length leaves room for thousands separators, and the rest for the currency text,
  // sign and NUL. A full typed text with "R$" needs 2 * 41 + 2 + 64 = 148, so the promised minimum
  // of 512 applies.
  std::vector<char> area(std::max(kAreaMinima, 2 * fonte.size() + tam_moeda() + 64), '\0');
  const char* r = j.formata ? j.formata(area.data(), fonte.c_str()) : fonte.c_str();
  if (!r) r = "";
  std::string s(r, strnlen(r, kMostrados));
  if (tem(j, FIELDINPUT_M_OCULTO)) {
    const char h = formato().car_oculto;
    // A hide character that is a blank or a control code shows nothing at all, leaving the cells
    // to the prompt. With a visible one, the length of the formatted text still shows.
    if (static_cast<unsigned char>(h) <= 32) s.clear();
    else s.assign(s.size(), h);
  }
  // The format function has already run at this point, so it is called even for a window that is
  // not drawn.
  if (!(j.saida & FIELDINPUT_SAIDA_MOSTRA) || !j.mostra) return;
  // The blank separates the value from a prompt to its left. An empty text gets none, so the
  // prompt may then fill the whole width.
  if (!s.empty()) s.insert(s.begin(), ' ');
  const int largura = j.largura;
  const int l = static_cast<int>(s.size());
  // Counting stops at the window width, so a longer prompt is cut and is never read past the cells
  // it can fill.
  const std::size_t n_prompt = j.prompt ? strnlen(j.prompt, largura) : 0;
  for (int c = 0; c < largura; ++c) {
    // Aligns the text to the right edge. For "123" s is " 123", l is 4; with width 10 and no
    // shift, cell 6 gets the blank and cells 7 to 9 the digits. A rolagem of 1 puts s[2] in cell
    // 9, moving the text one cell right; a negative one moves it left.
    const int i = l - largura - j.rolagem + c;
    char ch = ' ';
    if (i >= 0 && i < l) ch = s[i];
    else if (tem(j, FIELDINPUT_M_PROMPT) && static_cast<std::size_t>(c) < n_prompt)
      ch = j.prompt[c];
    // The sum is made unsigned because a position near the int32 limit would otherwise overflow a
    // signed addition. The character goes through unsigned char so that bytes from 128 up arrive
    // as 128 to 255, not as negative numbers.
    j.mostra(static_cast<int32_t>(static_cast<uint32_t>(j.posicao) + static_cast<uint32_t>(c)),
             static_cast<unsigned char>(ch));
  }
  j.mostra(-1, 0);
}

void redesenha_digitado(VJANELA& j) { redesenha(j, j.digitado, kDigitadoMax); }
void redesenha_inicial(VJANELA& j) { redesenha(j, j.inicial, kInicialMax); }

// The first call after a reset wins and later ones do nothing, so callers may invoke it for each
// accepted key.
void registra_inicio(VJANELA& j, uint8_t tecla) {
  if (tem(j, FIELDINPUT_M_TECINIC)) return;
  j.tecinic = tecla;
  j.modo |= FIELDINPUT_M_TECINIC;
}

// Before the point, and for text fields throughout, lim_antes rules; once a number has its point,
// lim_depois does. The sign has no share in either count.
bool tem_lugar(const VJANELA& j) {
  if (!em_texto(j) && tem(j, FIELDINPUT_M_DECIMAIS)) return j.ndepois < j.lim_depois;
  return j.nantes < j.lim_antes;
}

// Stops at 255, since wrapping to 0 would make a full field look empty.
void conta(uint8_t& n) {
  if (n < 255) ++n;
}

// Adds one character, updates the matching count, may end the edit and redraws. It does not check
// the limits itself: callers ask tem_lugar first, except for a number's point, which takes no
// place in the counts.
void acrescenta(VJANELA& j, char c) {
  std::size_t n = strnlen(j.digitado, kDigitadoMax);
  // Limits go up to 255 but the text holds 41 characters. On a full buffer the oldest character is
  // dropped and the new one goes last, while the counts keep growing.
  if (n >= kDigitadoMax) {
    std::memmove(j.digitado, j.digitado + 1, n - 1);
    --n;
  }
  j.digitado[n] = c;
  j.digitado[n + 1] = '\0';
  const bool texto = em_texto(j);
  if (texto || c != '.') conta(tem(j, FIELDINPUT_M_DECIMAIS) && !texto ? j.ndepois : j.nantes);
  // With the point allowed, a full integer part does not end the edit, because decimals may still
  // follow: with 2 decimals, "12.34" ends at the 4. The entry calls below pass no mode with this
  // flag, so it comes into play through FIELDINPUT_manip_info.
  if (tem(j, FIELDINPUT_M_AUTOFIM)) {
    bool cheio;
    if (texto) cheio = j.nantes >= j.lim_antes;
    else if (tem(j, FIELDINPUT_M_PONTO)) cheio = j.ndepois >= j.lim_depois;
    else cheio = j.nantes >= j.lim_antes;
    // The loop in manip sees this bit and stops. No end key was involved, so tecfim is left as it
    // was.
    if (cheio) j.modo |= FIELDINPUT_M_FIM;
  }
  redesenha_digitado(j);
}

// Reverses the counting of acrescenta for the last character. On an empty text it still redraws,
// which replaces a shown initial text with the empty typed one. Backspace is not recorded as the
// first key.
void apaga(VJANELA& j) {
  const std::size_t n = strnlen(j.digitado, kDigitadoMax);
  if (n) {
    const char c = j.digitado[n - 1];
    j.digitado[n - 1] = '\0';
    const bool texto = em_texto(j);
    if (!texto && c == '.') {
      // Removing a number's point makes the following digits count as integer digits again.
      j.modo &= ~FIELDINPUT_M_DECIMAIS;
    } else if (!texto && c == '-' && n == 1) {
      // the sign was never counted
    } else {
      uint8_t& cnt = !texto && tem(j, FIELDINPUT_M_DECIMAIS) ? j.ndepois : j.nantes;
      if (cnt) --cnt;
    }
  }
  redesenha_digitado(j);
}

// Toggles the first character: "12" becomes "-12" and then "12" again. The sign may come before
// any digit, and the counts stay unchanged.
void troca_sinal(VJANELA& j) {
  const std::size_t n = strnlen(j.digitado, kDigitadoMax);
  if (n && j.digitado[0] == '-') {
    std::memmove(j.digitado, j.digitado + 1, n);  // the NUL moves too
  } else if (n < kDigitadoMax) {
    // With 41 characters there is no room for the sign: ignored.
    std::memmove(j.digitado + 1, j.digitado, n + 1);
    j.digitado[0] = '-';
  }
  redesenha_digitado(j);
}

// Reads up to n bytes, so a table must hold that many; it has no terminator of its own. With
// repeated entries the lowest index wins, and a null table matches nothing.
int indice(const unsigned char* tabela, int n, uint8_t tecla) {
  if (!tabela) return -1;
  for (int i = 0; i < n; ++i)
    if (tabela[i] == tecla) return i;
  return -1;
}

// The end-key list may be null: a code with 1 in bits 8-15 and a low byte of 255 end the edit
// without it. For example, code 321 is 256 + 65 and ends with key 65, whatever the list holds.
bool termina(const VJANELA& j, uint32_t k) {
  if (((k >> 8) & 0xFFu) == 1) return true;
  const uint8_t tecla = k & 0xFFu;
  if (tecla == kFimDaLista) return true;
  if (const unsigned char* p = j.tec_fim)
    for (; *p != kFimDaLista; ++p)
      if (*p == tecla) return true;
  return false;
}

void especial(VJANELA& j, int idx, uint8_t tecla) {
  switch (idx) {
    case FIELDINPUT_ESP_LIMPA:
      reinicia(j);
      redesenha_inicial(j);
      break;
    case FIELDINPUT_ESP_APAGA:
      apaga(j);
      break;
    case FIELDINPUT_ESP_ZERO2:
    case FIELDINPUT_ESP_ZERO3:
      registra_inicio(j, tecla);
      for (int z = idx == FIELDINPUT_ESP_ZERO2 ? 2 : 3; z > 0; --z) {
        // Room is checked before each zero, so the key fills what is left: with a limit of 5 and 4
        // digits typed, the 000 key adds one. The end flag is checked too, because a zero may have
        // filled an auto-ending field.
        if (tem(j, FIELDINPUT_M_FIM) || !tem_lugar(j)) break;
        acrescenta(j, '0');
      }
      break;
    case FIELDINPUT_ESP_PONTO:
      if (!tem(j, FIELDINPUT_M_PONTO)) break;
      registra_inicio(j, tecla);
      // In a text field the point is an ordinary character: it may repeat, and it uses up a place
      // of lim_antes.
      if (em_texto(j)) {
        if (tem_lugar(j)) acrescenta(j, '.');
      } else if (!tem(j, FIELDINPUT_M_DECIMAIS)) {
        // A number takes one point; pressing the key again finds this bit set and does nothing.
        // From here on digits go to ndepois.
        j.modo |= FIELDINPUT_M_DECIMAIS;
        acrescenta(j, '.');
      }
      break;
    case FIELDINPUT_ESP_ROLA_MENOS:
      // The shift is an int8, so it stops at the ends of its range instead of jumping to the
      // opposite side. The redraw shows the typed text, even if the initial text was on display.
      if (j.rolagem > INT8_MIN) --j.rolagem;
      redesenha_digitado(j);
      break;
    case FIELDINPUT_ESP_ROLA_MAIS:
      if (j.rolagem < INT8_MAX) ++j.rolagem;
      redesenha_digitado(j);
      break;
    case FIELDINPUT_ESP_SINAL:
      // In a text field the key is taken without effect. It does not fall through to the character
      // table, because special keys are matched first.
      if (em_texto(j)) break;
      registra_inicio(j, tecla);
      troca_sinal(j);
      break;
    default:  // 5, 6 and 7: taken and ignored
      break;
  }
}

// The tables are tried in a fixed order: end keys, special keys, digits, then characters. A byte
// present in more than one acts by the first that holds it, so changing the order changes what
// such keys do.
void trata_tecla(VJANELA& j, uint32_t k) {
  const uint8_t tecla = k & 0xFFu;
  if (termina(j, k)) {
    j.tecfim = tecla;
    // An edit ended before any recorded key therefore has tecinic equal to tecfim.
    registra_inicio(j, tecla);
    j.modo |= FIELDINPUT_M_FIM;
    return;
  }
  int i = indice(j.tec_espec, FIELDINPUT_N_ESPECIAIS, tecla);
  if (i >= 0) return especial(j, i, tecla);
  // Sixteen entries are read in hexadecimal mode, ten otherwise, so a 10-byte table is enough for
  // the other fields.
  i = indice(j.tec_numer, tem(j, FIELDINPUT_M_HEXA) ? 16 : 10, tecla);
  if (i >= 0) {
    if (!tem_lugar(j)) return;  // swallowed
    registra_inicio(j, tecla);
    // Index 7 gives '7' and index 11 gives 'A' + 1, that is 'B'.
    acrescenta(j, static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10));
    return;
  }
  if (!em_texto(j)) return;
  i = indice(j.tec_alfa, 95, tecla);
  if (i >= 0 && j.nantes < j.lim_antes) {
    registra_inicio(j, tecla);
    // The index is the distance from the blank: entry 33 gives character 65, 'A'.
    acrescenta(j, static_cast<char>(32 + i));
  }
}

// Drives one edit: draw, read keys, publish the results. The initial text is shown but never
// copied to digitado, so an end key pressed at once leaves the typed text empty rather than
// returning the initial value.
int manip(VJANELA& j, int32_t m) {
  // Replaces the whole mode, so state bits of the previous edit, M_FIM included, vanish unless the
  // caller passes them.
  j.modo = m;
  if (m & FIELDINPUT_M_INICIA) {
    reinicia(j);
    redesenha_inicial(j);
  } else {
    // Draws an empty value, which leaves the window to the prompt; the stored initial and typed
    // texts are not changed.
    redesenha(j, "", 0);
  }
  if (!(m & FIELDINPUT_M_EDITA)) return j.nantes + j.ndepois;
  while (!tem(j, FIELDINPUT_M_FIM)) {
    // Leaving by a missing reader or a stop code does not set M_FIM. Valteratexto relies on that
    // to tell an interrupted edit from one closed by a key.
    if (!j.le_tecla) break;
    const uint32_t k = static_cast<uint32_t>(j.le_tecla());
    if (((k >> 8) & 0xFFu) == 3) break;
    trata_tecla(j, k);
  }
  g_tecinic = j.tecinic;
  g_tecfim = j.tecfim;
  g_nantes = j.nantes;
  g_ndepois = j.ndepois;
  g_ndigit = j.nantes + j.ndepois;
  return g_ndigit;
}

// Keeps the last 40 characters of a text as the initial text.
char* guarda_inicial(VJANELA& j, const char* texto, std::size_t n) {
  // A text of 45 characters starts at 5 and keeps its last 40. The source must not lie inside
  // j.inicial, since memcpy needs separate areas.
  const std::size_t de = n > kInicialMax ? n - kInicialMax : 0;
  std::memcpy(j.inicial, texto + de, n - de);
  j.inicial[n - de] = '\0';
  return j.inicial;
}

char* form_chari(VJANELA& j, const char* texto) {
  if (!texto) texto = "";
  return guarda_inicial(j, texto, std::strlen(texto));
}

char* form_inti(VJANELA& j, int32_t v) {
  // The longest value, "-2147483648", takes 11 characters. One byte is held back from to_chars
  // because it writes no NUL.
  char t[16];
  const auto r = std::to_chars(t, t + sizeof t - 1, v);
  *r.ptr = '\0';
  return guarda_inicial(j, t, static_cast<std::size_t>(r.ptr - t));
}

// Goes through two forms: with 2 decimals, 1234.5 is first "1234.50" and then, under the default
// format, "1.234,50". A null pointer gives an empty initial text.
char* form_doubi(VJANELA& j, const double* v, int32_t casas) {
  if (!v) return guarda_inicial(j, "", 0);
  const int d = casas < 0 ? 0 : (casas > kMaxCasas ? kMaxCasas : casas);
  char fixo[kAreaMinima];
  _dv_ftoa(v, fixo, d, FLOATMATH_FORMA_FIXA);
  const std::size_t n = std::strlen(fixo);
  // Sized from the actual length, since separators and a currency text of unknown length can make
  // the edited form longer than the fixed one.
  std::vector<char> editado(2 * n + tam_moeda() + 64, '\0');
  Vformdoub(editado.data(), fixo);
  return guarda_inicial(j, editado.data(), std::strlen(editado.data()));
}

enum class Ini { Limpa, Texto, Inteiro, Doub };

// A tagged value: tipo says which of the other fields roda reads. An empty initializer selects
// Limpa, which clears the window's initial text.
struct Inicial {
  Ini tipo = Ini::Limpa;
  const char* texto = nullptr;
  int32_t inteiro = 0;
  const double* doub = nullptr;
  int32_t casas = 0;
};

Inicial de_texto(const char* t) { return {Ini::Texto, t, 0, nullptr, 0}; }
Inicial de_int(int32_t v) { return {Ini::Inteiro, nullptr, v, nullptr, 0}; }
Inicial de_doub(const double* v, int32_t casas) { return {Ini::Doub, nullptr, 0, v, casas}; }

// The flag separates an absent prompt, which leaves the window's own in place, from a given null
// one, which removes it.
struct Prompt {
  bool dado;
  const char* texto;
};
constexpr Prompt kSemPrompt{false, nullptr};
Prompt com(const char* p) { return {true, p}; }

// The common road of the entry and display calls.
VJANELA* roda(int32_t w, Prompt prompt, const Inicial& ini, int32_t modo,
              int* resultado = nullptr) {
  VJANELA* j = janela(w);
  if (!j) return nullptr;
  // The pointer is stored, not the text, so the caller's string must stay alive as long as the
  // window may be redrawn with it.
  if (prompt.dado) j->prompt = prompt.texto;
  // The initial text has to be in place before manip, whose first redraw shows it.
  switch (ini.tipo) {
    case Ini::Limpa:
      j->inicial[0] = '\0';
      break;
    case Ini::Texto:
      form_chari(*j, ini.texto);
      break;
    case Ini::Inteiro:
      form_inti(*j, ini.inteiro);
      break;
    case Ini::Doub:
      form_doubi(*j, ini.doub, ini.casas);
      break;
  }
  const int r = manip(*j, modo);
  if (resultado) *resultado = r;
  return j;
}

struct Campo {
  int32_t antes;
  int32_t depois;
  const unsigned char* fim;
  FIELDINPUT_FORMATA formata;
};

// Limits, end keys and format function are set before roda, because the first redraw already calls
// formata. They stay in the window afterwards, and fim is kept as a pointer to a list that must be
// closed by 255.
VJANELA* entra(int32_t w, Prompt prompt, const Inicial& ini, const Campo& c, int32_t modo) {
  VJANELA* j = janela(w);
  if (!j) return nullptr;
  j->lim_antes = byte_de(c.antes);
  j->lim_depois = byte_de(c.depois);
  j->tec_fim = c.fim;
  j->formata = c.formata;
  return roda(w, prompt, ini, modo);
}

int32_t vint(int32_t w, Prompt p, const Inicial& ini, int32_t digitos, const unsigned char* fim,
             FIELDINPUT_FORMATA f, int32_t modo) {
  return guarded(0, [&] {
    VJANELA* j = entra(w, p, ini, {digitos, 0, fim, f}, modo);
    // The int32 is read from the typed text, so an untouched field does not yield its initial
    // value.
    return j ? vorn::plat::strtol32(j->digitado) : 0;
  });
}

char* vtexto(int32_t w, Prompt p, const Inicial& ini, int32_t antes, int32_t depois,
             const unsigned char* fim, FIELDINPUT_FORMATA f, int32_t modo) {
  char* r = g_vazio;
  if (guarded_void([&] {
        VJANELA* j = entra(w, p, ini, {antes, depois, fim, f}, modo);
        // The address lies inside the window context: the next edit or value display on that
        // window overwrites the text, so callers must copy what they want to keep.
        if (j) r = j->digitado;
      }))
    return r;
  // Reached when the guarded body did not finish; the result is then whatever typed text the
  // window holds.
  VJANELA* j = janela(w);
  return j ? j->digitado : g_vazio;
}

// Shows a value through the format function left by the last entry call on the window, since none
// is set here. The modes used include M_INICIA, so the window's typed text is cleared and the
// result is 0; the results of the last edit stay.
int vmsg(int32_t w, Prompt p, const Inicial& ini, int32_t modo) {
  return guarded(0, [&] {
    int r = 0;
    roda(w, p, ini, modo, &r);
    return r;
  });
}

char* vchar(int32_t w, Prompt p, const Inicial& ini, int32_t n, const unsigned char* fim,
            FIELDINPUT_FORMATA f, int32_t modo) {
  return vtexto(w, p, ini, n, 0, fim, f, modo);
}

char* vdoub(int32_t w, Prompt p, const Inicial& ini, int32_t inteiros, int32_t decimais,
            const unsigned char* fim, FIELDINPUT_FORMATA f, int32_t modo) {
  return vtexto(w, p, ini, inteiros, decimais, fim, f, modo);
}

}  // namespace

extern "C" {

FIELDINPUT_API VJANELA** VR_STDCALL FIELDINPUT_aponta_JAN(void) { return &__JAN; }
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_maxjan(void) { return &__maxjan; }

FIELDINPUT_API void VR_STDCALL _Vjanela(int32_t w, int32_t posicao, int32_t largura) {
  if (VJANELA* j = janela(w)) {
    // A width of 0 draws no cell, but the closing call of the redraw is still made.
    j->posicao = posicao;
    j->largura = byte_de(largura);
  }
}

FIELDINPUT_API void VR_STDCALL Vnumer(const unsigned char* t) {
  cada_janela([t](VJANELA& j) { j.tec_numer = t; });
}
FIELDINPUT_API void VR_STDCALL Valfa(const unsigned char* t) {
  cada_janela([t](VJANELA& j) { j.tec_alfa = t; });
}
FIELDINPUT_API void VR_STDCALL Vespec(const unsigned char* t) {
  cada_janela([t](VJANELA& j) { j.tec_espec = t; });
}
FIELDINPUT_API void VR_STDCALL VVnumer(int32_t w, const unsigned char* t) {
  if (VJANELA* j = janela(w)) j->tec_numer = t;
}
FIELDINPUT_API void VR_STDCALL VValfa(int32_t w, const unsigned char* t) {
  if (VJANELA* j = janela(w)) j->tec_alfa = t;
}
FIELDINPUT_API void VR_STDCALL VVespec(int32_t w, const unsigned char* t) {
  if (VJANELA* j = janela(w)) j->tec_espec = t;
}

// The value is 3 * 256 + 1, so bits 8-15 hold 3 and manip leaves its loop at the first read.
FIELDINPUT_API int VR_STDCALL _peg_tec(void) { return FIELDINPUT_TECLA_PARA; }

FIELDINPUT_API void VR_STDCALL Ventra(int32_t codigo, FIELDINPUT_LE_TECLA f) {
  if (codigo == 0) return;
  // Code 4 ignores f. With other codes f is installed as it is, and a null one makes edits stop
  // before reading a key.
  const FIELDINPUT_LE_TECLA leitor = codigo == 4 ? _peg_tec : f;
  cada_janela([leitor](VJANELA& j) { j.le_tecla = leitor; });
}

FIELDINPUT_API void VR_STDCALL VVentra(int32_t w, int32_t codigo, FIELDINPUT_LE_TECLA f) {
  if (VJANELA* j = janela(w)) j->le_tecla = codigo == 4 ? _peg_tec : f;
}

FIELDINPUT_API void VR_STDCALL Vsaida(int32_t codigo, int32_t flags) {
  if (codigo != 1) return;
  // Flags keep their low 8 bits. The display function is not touched, so a window without one
  // stays undrawn even with the flag set.
  cada_janela([flags](VJANELA& j) { j.saida = static_cast<uint8_t>(flags); });
}

FIELDINPUT_API void VR_STDCALL _VVsaida(int32_t w, int32_t flags, FIELDINPUT_MOSTRA f) {
  if (VJANELA* j = janela(w)) {
    j->saida = static_cast<uint8_t>(flags);
    j->mostra = f;
  }
}

FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_tecinic(void) { return &g_tecinic; }
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_tecfim(void) { return &g_tecfim; }
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_nantes(void) { return &g_nantes; }
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_ndepois(void) { return &g_ndepois; }
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_ndigit(void) { return &g_ndigit; }
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_dispfieldinput(void) {
  return &g_dispfieldinput;
}

FIELDINPUT_API int VR_STDCALL FIELDINPUT_manip_info(VJANELA* j, int32_t modo) {
  if (!j) return 0;
  int r = 0;
  // If the edit does not finish, the count is taken from the context, which still holds the keys
  // handled so far.
  if (guarded_void([&] { r = manip(*j, modo); })) return r;
  return j->nantes + j->ndepois;
}

FIELDINPUT_API char* VR_STDCALL _form_chari(VJANELA* j, const char* texto) {
  return j ? form_chari(*j, texto) : nullptr;
}

FIELDINPUT_API char* VR_STDCALL _form_inti(VJANELA* j, int32_t valor) {
  return j ? form_inti(*j, valor) : nullptr;
}

FIELDINPUT_API char* VR_STDCALL _form_doubi(VJANELA* j, const double* valor, int32_t casas) {
  if (!j) return nullptr;
  char* r = nullptr;
  // This path allocates memory, unlike the text and integer forms, so it alone is guarded; on
  // failure the initial text becomes empty.
  if (guarded_void([&] { r = form_doubi(*j, valor, casas); })) return r;
  j->inicial[0] = '\0';
  return j->inicial;
}

// Integers.
FIELDINPUT_API int32_t VR_STDCALL Vint(int32_t w, const char* p, int32_t n,
                                       const unsigned char* fim) {
  // Mode 7 is M_PROMPT + M_INICIA + M_EDITA (1 + 2 + 4).
  return vint(w, com(p), {}, n, fim, Vformint, 7);
}
FIELDINPUT_API int32_t VR_STDCALL _Vintc(int32_t w, const char* p, const char* ini, int32_t n,
                                         const unsigned char* fim) {
  return vint(w, com(p), de_texto(ini), n, fim, Vformint, 7);
}
FIELDINPUT_API int32_t VR_STDCALL _Vintcsl(int32_t w, const char* ini, int32_t n,
                                           const unsigned char* fim) {
  // Mode 6 is 7 without M_PROMPT: the window keeps its prompt pointer but does not draw it.
  return vint(w, kSemPrompt, de_texto(ini), n, fim, Vformint, 6);
}
FIELDINPUT_API int32_t VR_STDCALL _Vinti(int32_t w, const char* p, int32_t ini, int32_t n,
                                         const unsigned char* fim) {
  return vint(w, com(p), de_int(ini), n, fim, Vformint, 7);
}
FIELDINPUT_API int32_t VR_STDCALL _Vintisl(int32_t w, int32_t ini, int32_t n,
                                           const unsigned char* fim) {
  return vint(w, kSemPrompt, de_int(ini), n, fim, Vformint, 6);
}
FIELDINPUT_API int32_t VR_STDCALL _Vintd(int32_t w, const char* p, const double* ini, int32_t casas,
                                         int32_t n, const unsigned char* fim) {
  return vint(w, com(p), de_doub(ini, casas), n, fim, Vformint, 7);
}
FIELDINPUT_API int32_t VR_STDCALL _Vintdsl(int32_t w, const double* ini, int32_t casas, int32_t n,
                                           const unsigned char* fim) {
  return vint(w, kSemPrompt, de_doub(ini, casas), n, fim, Vformint, 6);
}
FIELDINPUT_API int32_t VR_STDCALL Vintsg(int32_t w, const char* p, int32_t n,
                                         const unsigned char* fim) {
  // Mode 15 adds M_OCULTO (8) to 7; the typed number is returned normally and just its display is
  // hidden.
  return vint(w, com(p), {}, n, fim, Vformint, 15);
}
FIELDINPUT_API int32_t VR_STDCALL Vintsl(int32_t w, int32_t n, const unsigned char* fim) {
  return vint(w, kSemPrompt, {}, n, fim, Vformint, 6);
}
FIELDINPUT_API int32_t VR_STDCALL Vintform(int32_t w, const char* p, int32_t n,
                                           const unsigned char* fim, FIELDINPUT_FORMATA f) {
  return vint(w, com(p), {}, n, fim, f, 7);
}

// Texts.
FIELDINPUT_API char* VR_STDCALL Vchar(int32_t w, const char* p, int32_t n,
                                      const unsigned char* fim) {
  // Mode 279 is 7 + M_TEXTO (16) + M_PONTO (256). Without M_PONTO the point key of the special
  // table would be ignored in texts.
  return vchar(w, com(p), {}, n, fim, Vformchar, 279);
}
FIELDINPUT_API char* VR_STDCALL _Vcharc(int32_t w, const char* p, const char* ini, int32_t n,
                                        const unsigned char* fim) {
  return vchar(w, com(p), de_texto(ini), n, fim, Vformchar, 279);
}
FIELDINPUT_API char* VR_STDCALL _Vcharcsl(int32_t w, const char* ini, int32_t n,
                                          const unsigned char* fim) {
  return vchar(w, kSemPrompt, de_texto(ini), n, fim, Vformchar, 278);
}
FIELDINPUT_API char* VR_STDCALL _Vchari(int32_t w, const char* p, int32_t ini, int32_t n,
                                        const unsigned char* fim) {
  return vchar(w, com(p), de_int(ini), n, fim, Vformchar, 279);
}
FIELDINPUT_API char* VR_STDCALL _Vcharisl(int32_t w, int32_t ini, int32_t n,
                                          const unsigned char* fim) {
  return vchar(w, kSemPrompt, de_int(ini), n, fim, Vformchar, 278);
}
FIELDINPUT_API char* VR_STDCALL _Vchard(int32_t w, const char* p, const double* ini, int32_t casas,
                                        int32_t n, const unsigned char* fim) {
  return vchar(w, com(p), de_doub(ini, casas), n, fim, Vformchar, 279);
}
FIELDINPUT_API char* VR_STDCALL _Vchardsl(int32_t w, const double* ini, int32_t casas, int32_t n,
                                          const unsigned char* fim) {
  return vchar(w, kSemPrompt, de_doub(ini, casas), n, fim, Vformchar, 278);
}
FIELDINPUT_API char* VR_STDCALL Vcharsg(int32_t w, const char* p, int32_t n,
                                        const unsigned char* fim) {
  // Mode 287 is 279 + M_OCULTO (8).
  return vchar(w, com(p), {}, n, fim, Vformchar, 287);
}
FIELDINPUT_API char* VR_STDCALL Vcharsl(int32_t w, int32_t n, const unsigned char* fim) {
  return vchar(w, kSemPrompt, {}, n, fim, Vformchar, 278);
}
FIELDINPUT_API char* VR_STDCALL Vcharform(int32_t w, const char* p, int32_t n,
                                          const unsigned char* fim, FIELDINPUT_FORMATA f) {
  return vchar(w, com(p), {}, n, fim, f, 279);
}

// Doubles.
FIELDINPUT_API char* VR_STDCALL _Vdoub(int32_t w, const char* p, int32_t a, int32_t d,
                                       const unsigned char* fim) {
  // Mode 263 is 7 + M_PONTO (256), without M_TEXTO: one decimal point, a sign, and separate limits
  // for the two parts. The form without a prompt uses 262.
  return vdoub(w, com(p), {}, a, d, fim, Vformdoub, 263);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubc(int32_t w, const char* p, const char* ini, int32_t a,
                                        int32_t d, const unsigned char* fim) {
  return vdoub(w, com(p), de_texto(ini), a, d, fim, Vformdoub, 263);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubcsl(int32_t w, const char* ini, int32_t a, int32_t d,
                                          const unsigned char* fim) {
  return vdoub(w, kSemPrompt, de_texto(ini), a, d, fim, Vformdoub, 262);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubi(int32_t w, const char* p, int32_t ini, int32_t a, int32_t d,
                                        const unsigned char* fim) {
  return vdoub(w, com(p), de_int(ini), a, d, fim, Vformdoub, 263);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubisl(int32_t w, int32_t ini, int32_t a, int32_t d,
                                          const unsigned char* fim) {
  return vdoub(w, kSemPrompt, de_int(ini), a, d, fim, Vformdoub, 262);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubd(int32_t w, const char* p, const double* ini, int32_t casas,
                                        int32_t a, int32_t d, const unsigned char* fim) {
  return vdoub(w, com(p), de_doub(ini, casas), a, d, fim, Vformdoub, 263);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubdsl(int32_t w, const double* ini, int32_t casas, int32_t a,
                                          int32_t d, const unsigned char* fim) {
  return vdoub(w, kSemPrompt, de_doub(ini, casas), a, d, fim, Vformdoub, 262);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubsg(int32_t w, const char* p, int32_t a, int32_t d,
                                         const unsigned char* fim) {
  // Mode 271 is 263 + M_OCULTO (8).
  return vdoub(w, com(p), {}, a, d, fim, Vformdoub, 271);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubsl(int32_t w, int32_t a, int32_t d,
                                         const unsigned char* fim) {
  return vdoub(w, kSemPrompt, {}, a, d, fim, Vformdoub, 262);
}
FIELDINPUT_API char* VR_STDCALL _Vdoubform(int32_t w, const char* p, int32_t a, int32_t d,
                                           const unsigned char* fim, FIELDINPUT_FORMATA f) {
  return vdoub(w, com(p), {}, a, d, fim, f, 263);
}

// Display only. Vmsg's redraw shows no value, so its initial text stays.
FIELDINPUT_API int VR_STDCALL Vmsg(int32_t w, const char* p) {
  return guarded(0, [&] {
    VJANELA* j = janela(w);
    if (!j) return 0;
    j->prompt = p;
    // Without M_INICIA the typed text and its counts survive, so the result is the count of the
    // window's last edit.
    return manip(*j, 1);
  });
}
FIELDINPUT_API int VR_STDCALL _Vmsgc(int32_t w, const char* p, const char* t) {
  // Mode 3 is M_PROMPT + M_INICIA; with no M_EDITA the key reader is not called.
  return vmsg(w, com(p), de_texto(t), 3);
}
FIELDINPUT_API int VR_STDCALL _Vmsgi(int32_t w, const char* p, int32_t v) {
  return vmsg(w, com(p), de_int(v), 3);
}
FIELDINPUT_API int VR_STDCALL _Vmsgd(int32_t w, const char* p, const double* v, int32_t casas) {
  return vmsg(w, com(p), de_doub(v, casas), 3);
}
FIELDINPUT_API int VR_STDCALL Vc(int32_t w, const char* t) {
  return vmsg(w, kSemPrompt, de_texto(t), 2);
}
FIELDINPUT_API int VR_STDCALL Vi(int32_t w, int32_t v) { return vmsg(w, kSemPrompt, de_int(v), 2); }
FIELDINPUT_API int VR_STDCALL _Vd(int32_t w, const double* v, int32_t casas) {
  return vmsg(w, kSemPrompt, de_doub(v, casas), 2);
}

FIELDINPUT_API int VR_STDCALL Valteratexto(int32_t w, const char* inicial, char* buffer, int32_t c,
                                           int32_t k0, int32_t k1, int32_t k2, int32_t k3,
                                           int32_t k4, int32_t k5, int32_t k6) {
  // A capacity below 1 has no cell for the cursor.
  if (!buffer || c < 1) return 0;
  VJANELA* j = janela(w);
  if (!j) return 0;
  const char* prompt_antes = j->prompt;
  Alteracao& a = g_alt;
  a = {buffer, c, 0, 0};
  // Cuts the initial text to c characters and fills the rest with blanks: "AB" with a capacity of
  // 5 becomes "AB" and three blanks. Cursor and shown start stay where they are.
  auto recarrega = [&] {
    const std::size_t n = inicial ? strnlen(inicial, static_cast<std::size_t>(c)) : 0;
    if (n) std::memcpy(a.buffer, inicial, n);
    std::memset(a.buffer + n, ' ', static_cast<std::size_t>(c) - n);
    a.buffer[c] = '\0';
  };
  recarrega();
  const int32_t ks[7] = {k0, k1, k2, k3, k4, k5, k6};
  unsigned char fim[8];
  // Keys are compared by low byte. None of the seven should be 255, because that byte closes the
  // list and the keys after it would not be matched.
  for (int i = 0; i < 7; ++i) fim[i] = static_cast<unsigned char>(ks[i] & 0xFF);
  fim[7] = kFimDaLista;
  for (;;) {
    const char sob_cursor = a.buffer[a.cursor];
    // The buffer itself serves as the prompt, so the mark is written into it for the time of the
    // edit. The covered character must be put back before any action or exit, or the mark would
    // stay in the caller's text.
    a.buffer[a.cursor] = static_cast<char>(254);
    const int32_t codigo = Vint(w, a.buffer + a.inicio, 3, fim);
    a.buffer[a.cursor] = sob_cursor;
    // A stop code (or no reader) ends the edit without an end key.
    if (!(j->modo & FIELDINPUT_M_FIM)) break;
    // With repeated key codes the first parameter wins, as indice returns the lowest match.
    const int acao = indice(fim, 7, j->tecfim);
    if (acao == 0) {
      // Typing 65 and pressing k0 writes 'A'. With nothing typed the code is 0, outside the range,
      // so neither text nor cursor changes.
      if (codigo >= 32 && codigo <= 95) {
        a.buffer[a.cursor] = static_cast<char>(codigo);
        // At the last character the cursor stays, and the next code replaces that same character.
        if (a.cursor < a.capacidade - 1) ++a.cursor;
      }
    } else if (acao == 1) {
      recarrega();
      break;
    } else if (acao == 2) {
      recarrega();
    } else if (acao == 3) {
      if (a.inicio < a.capacidade) ++a.inicio;
    } else if (acao == 4) {
      if (a.inicio > 0) --a.inicio;
    } else if (acao == 5) {
      if (a.cursor < a.capacidade - 1) ++a.cursor;
    } else if (acao == 6) {
      if (a.cursor > 0) --a.cursor;
    } else {
      break;
    }
  }
  // The window must not keep pointing into the caller's buffer.
  j->prompt = prompt_antes;
  return 0;
}

}  // extern "C"
