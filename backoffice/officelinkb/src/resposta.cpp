/*
 * Turns a server's reply text into a result code, loading it into an XML handle on the way. The
 * fullest path copies the text, decodes its character references in place, makes sure there is a
 * handle to load into, then checks the root and the RESULTADO tag. A caller may enter at a later
 * stage with text that needs no decoding or with its own handle. Error number and message are
 * optional outputs, filled from the document when the server refuses.
 */
#include "vorn/officelinkb_resposta.hpp"

#include <cstring>
#include <string_view>

#include "vorn/officelinkb.h"
#include "vorn/plat/mem.hpp"

namespace officelinkb {
namespace {

struct Entidade {
  std::string_view nome;
  char valor;
};

// The XML five, then the accented letters, each giving its base letter.
constexpr Entidade kEntidades[] = {
    {"lt", '<'},     {"gt", '>'},     {"amp", '&'},    {"quot", '"'},   {"apos", '\''},
    {"aacute", 'a'}, {"eacute", 'e'}, {"iacute", 'i'}, {"oacute", 'o'}, {"uacute", 'u'},
    {"Aacute", 'A'}, {"Eacute", 'E'}, {"Iacute", 'I'}, {"Oacute", 'O'}, {"Uacute", 'U'},
    {"agrave", 'a'}, {"egrave", 'e'}, {"igrave", 'i'}, {"ograve", 'o'}, {"ugrave", 'u'},
    {"Agrave", 'A'}, {"Egrave", 'E'}, {"Igrave", 'I'}, {"Ograve", 'O'}, {"Ugrave", 'U'},
    {"acirc", 'a'},  {"ecirc", 'e'},  {"icirc", 'i'},  {"ocirc", 'o'},  {"ucirc", 'u'},
    {"Acirc", 'A'},  {"Ecirc", 'E'},  {"Icirc", 'I'},  {"Ocirc", 'O'},  {"Ucirc", 'U'},
    {"atilde", 'a'}, {"otilde", 'o'}, {"Atilde", 'A'}, {"Otilde", 'O'}, {"ccedil", 'c'},
    {"Ccedil", 'C'}, {"auml", 'a'},   {"euml", 'e'},   {"iuml", 'i'},   {"ouml", 'o'},
    {"uuml", 'u'},   {"Auml", 'A'},   {"Euml", 'E'},   {"Iuml", 'I'},   {"Ouml", 'O'},
    {"Uuml", 'U'},   {"ntilde", 'n'}, {"Ntilde", 'N'},
};
// Catches an entry dropped or added by accident; the number must be changed together with the
// table.
static_assert(std::size(kEntidades) == 53);

// Characters after '&' searched for the ';'.
constexpr std::size_t kMaxReferencia = 15;

// Gives -1 for a character that is not a digit of the base, which makes numero reject the whole
// text.
int digito(char c, int base) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number of one base, the whole text; only its low byte counts, so the
// arithmetic is modulo 256 and no length overflows.
bool numero(std::string_view s, int base, unsigned& baixo) noexcept {
  if (s.empty()) return false;
  baixo = 0;
  for (char c : s) {
    const int d = digito(c, base);
    if (d < 0) return false;
    baixo = (baixo * static_cast<unsigned>(base) + static_cast<unsigned>(d)) & 0xFFu;
  }
  return true;
}

unsigned char resolve(std::string_view nome) noexcept {
  unsigned n = 0;
  if (nome.size() > 1 && nome[0] == '#') {
    // For "#xE9" the value is 14 * 16 + 9 = 233, the same as "#233". A bad hexadecimal number
    // fails the decimal reading too, because of its x, and ends as a space.
    if ((nome[1] == 'x' || nome[1] == 'X') && numero(nome.substr(2), 16, n))
      return static_cast<unsigned char>(n);
    if (numero(nome.substr(1), 10, n)) return static_cast<unsigned char>(n);
  }
  for (const auto& e : kEntidades)
    if (e.nome == nome) return static_cast<unsigned char>(e.valor);
  // An unknown name becomes one space, so the words around it stay apart.
  return ' ';
}

}  // namespace

char* decodifica_entidades_resposta(char* texto) noexcept {
  if (!texto) return texto;
  // Writing in place works because a reference is never shorter than the single byte replacing it,
  // so escrita cannot pass leitura.
  char* escrita = texto;
  const char* leitura = texto;
  while (*leitura) {
    if (*leitura != '&') {
      *escrita++ = *leitura++;
      continue;
    }
    std::size_t n = 1;
    while (n <= kMaxReferencia && leitura[n] && leitura[n] != ';') ++n;
    // With no ';' in reach this is a plain ampersand: it is copied alone and reading resumes at
    // the next character.
    if (n > kMaxReferencia || leitura[n] != ';') {
      *escrita++ = *leitura++;
      continue;
    }
    // The name lies between '&' and ';'. For "&lt;" n is 3 and the name has 2 characters.
    const unsigned char c = resolve(std::string_view(leitura + 1, n - 1));
    // The four the parser needs stay encoded; a zero byte would cut the
    // text, so that reference stays too and the parser refuses it.
    if (c == '"' || c == '&' || c == '<' || c == '>' || c == 0) {
      *escrita++ = *leitura++;
      continue;
    }
    *escrita++ = static_cast<char>(c);
    leitura += n + 1;
  }
  *escrita = '\0';
  return texto;
}

// Gives 0 for OK, 51 for NOK, 53 for text that does not load or lacks RESULTADO, 54 for another
// root and 55 for any other result. codigo and msg are written only on the NOK path.
int32_t confere_resposta(int32_t opcoes, XMLWRAP** h, const char* texto, const char* raiz,
                         int32_t* codigo, char* msg, int32_t tamanho) {
  if (!texto || XMLWRAP_carrega_string(h, texto) != 0) return 53;
  if (!XMLWRAP_root_igual(h, raiz)) return 54;
  if (XMLWRAP_posiciona_em_tag(h, 0, -1, "RESULTADO") != 0) return 53;
  if (XMLWRAP_compara_conteudo(h, 0, "OK") == 0) return 0;
  if (XMLWRAP_compara_conteudo(h, 0, "NOK") != 0) return 55;
  uint32_t lido = 0;
  int32_t erro = 0;
  if (XMLWRAP_extrai_binario(h, -1, "CODIGO_ERRO", reinterpret_cast<unsigned char*>(&lido), 4) ==
      0) {
    // Copies the bits into the signed type, so 0xFFFFFFFF is reported as -1. Without a readable
    // CODIGO_ERRO the code stays 0.
    std::memcpy(&erro, &lido, sizeof erro);
    if (opcoes & 1) _OFFICELINK_log_print("Servidor:\"%s\",erro %d.", raiz, static_cast<int>(erro));
  }
  if (codigo) *codigo = erro;
  if (msg && tamanho > 0 && XMLWRAP_posiciona_em_tag(h, 0, -1, "MSG") == 0)
    (void)XMLWRAP_extrai_UTF8_conteudo(h, 0, msg, tamanho, 0);
  return 51;
}

int32_t confere_resposta_texto(int32_t opcoes, const char* texto, const char* raiz, XMLWRAP** h,
                               int32_t* codigo, char* msg, int32_t tamanho) {
  // Emptied first, so a result without a message does not leave old text in the caller's buffer.
  if (msg && tamanho > 0) msg[0] = '\0';
  if (h) return confere_resposta(opcoes, h, texto, raiz, codigo, msg, tamanho);
  XMLWRAP* proprio = nullptr;
  XMLWRAP_inicializa(&proprio);
  // Frees the private handle on return, after the check has copied out code and message.
  struct Descarta {
    XMLWRAP** h;
    ~Descarta() { XMLWRAP_descarta(h); }
  } descarta{&proprio};
  return confere_resposta(opcoes, &proprio, texto, raiz, codigo, msg, tamanho);
}

int32_t confere_resposta_decodificada(int32_t opcoes, const char* texto, const char* raiz,
                                      XMLWRAP** h, int32_t* codigo, char* msg, int32_t tamanho) {
  // A null text is treated as an empty one, so there is always a terminated copy to decode.
  const std::size_t n = texto ? std::strlen(texto) : 0;
  char* copia = static_cast<char*>(vorn::plat::mem::alloc(n + 1));
  if (!copia) return 58;
  // Decoding overwrites its input, hence the private copy; it is released only after the check
  // below has finished with it.
  struct Libera {
    char* p;
    ~Libera() { vorn::plat::mem::release(p); }
  } libera{copia};
  if (texto) std::memcpy(copia, texto, n);
  copia[n] = '\0';
  return confere_resposta_texto(opcoes, decodifica_entidades_resposta(copia), raiz, h, codigo, msg,
                                tamanho);
}

}  // namespace officelinkb
