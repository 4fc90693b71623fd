/*
 * Builds and parses simple XML through one set of calls: while lendo_ is false, abre_tag and
 * fecha_tag append to saida_, and after carrega they consume documento_ from pos_ onwards. Reading
 * is one forward pass with no tree, so elements must be asked for in document order. le_tag leaves
 * the tag name, its local part and its type attribute in the object, and le_texto uses that type
 * to decide on Base64 decoding, so it has to follow its own opening tag. Malformed input raises
 * CVExcecao.
 */
#include <cstring>

#include "origens.hpp"
#include "vorn/soaprt/soaprt.hpp"

namespace vorn::soaprt {
namespace {

// nivel is the lowest level of escreve_texto at which the row is used for writing; reading accepts
// the name at any level.
struct Entidade {
  unsigned char caractere;
  const char* nome;
  int nivel;
};

// Searched from the top: a space is found under "nbsp".
constexpr Entidade kEntidades[] = {
    {'<', "lt", 0},   {'>', "gt", 0},    {'&', "amp", 0},  {'"', "quot", 1}, {' ', "nbsp", 1},
    {0xAE, "reg", 1}, {0xA9, "copy", 1}, {' ', "ensp", 1}, {' ', "emsp", 1}, {'\'', "apos", 1},
};

const Entidade* busca_entidade(unsigned char c) noexcept {
  for (const auto& e : kEntidades)
    if (e.caractere == c) return &e;
  return nullptr;
}

// The match is exact and case-sensitive. Several names share the space, so "ensp" is read as a
// space and would be written back as "nbsp" at level 1.
const Entidade* busca_nome(const char* nome) noexcept {
  for (const auto& e : kEntidades)
    if (std::strcmp(e.nome, nome) == 0) return &e;
  return nullptr;
}

// Turns "ns:r" into "r", and a closing "/ns:r" into "r" as well.
const char* local_de(const char* nome) noexcept {
  const char* dois_pontos = std::strchr(nome, ':');
  return dois_pontos ? dois_pontos + 1 : nome;
}

[[noreturn]] void falha_xml(int32_t codigo, const char* mensagem, int linha) {
  throw CVExcecao(codigo, mensagem, origem::kXml, linha);
}

constexpr const char* kSemAbrir = "acabou sem abrir tag";
constexpr const char* kSemFechar = "acabou sem fechar tag";

int valor_digito(char c, int base) noexcept {
  // 99 lies above both bases in use, so a character that is no digit falls out at the same test as
  // an 'a' in base 10.
  int v = 99;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// One or more digits of the base and nothing else.
bool numero(const char* s, int base, int* out) noexcept {
  // Makes "&#;" and "&#x;" errors instead of zeros.
  if (!*s) return false;
  int v = 0;
  for (; *s; ++s) {
    const int d = valor_digito(*s, base);
    if (d < 0) return false;
    // Cannot overflow for le_entidade, whose buffer leaves room for six digits at most.
    v = v * base + d;
  }
  *out = v;
  return true;
}

}  // namespace

CXml::CXml() = default;

// Bytes come back as 0 to 255, so 0xFF cannot be mistaken for the -1 that marks the end.
int CXml::proximo() noexcept {
  if (pos_ >= documento_.size()) return -1;
  return static_cast<unsigned char>(documento_[pos_++]);
}

int CXml::olha() const noexcept {
  if (pos_ >= documento_.size()) return -1;
  return static_cast<unsigned char>(documento_[pos_]);
}

void CXml::carrega(std::string_view documento) {
  // Swapping with a temporary gives the output's memory back, which clear() need not do.
  std::string().swap(saida_);
  documento_.assign(documento.data(), documento.size());
  pos_ = 0;
  lendo_ = true;
}

bool CXml::abre_tag(const char* nome) {
  if (!lendo_) {
    if (nome) {
      saida_ += '<';
      saida_ += nome;
      saida_ += '>';
    }
    return true;
  }
  // When reading, a null name consumes nothing. Any other name consumes the next tag even if it
  // does not match, and prefixes are ignored on both sides: "a:x" matches "b:x".
  if (!nome) return true;
  bool vazio = false;
  le_tag(&vazio);
  return !vazio && std::strcmp(local_, local_de(nome)) == 0;
}

void CXml::fecha_tag(const char* nome) {
  if (!lendo_) {
    if (nome) {
      saida_ += "</";
      saida_ += nome;
      saida_ += '>';
    }
    return;
  }
  // Skips whatever text is left in the element. The next tag must be a closing one, but its name
  // is not compared, so an unread child element raises code 15.
  int c;
  do {
    c = proximo();
    if (c < 0) falha_xml(31, kSemAbrir, origem::kFechaSemAbrir);
  } while (c != '<');
  if (proximo() != '/') falha_xml(15, "esperava tag fechando", origem::kFechaSemBarra);
  do {
    c = proximo();
    if (c < 0) falha_xml(31, kSemFechar, origem::kFechaSemFim);
  } while (c != '>');
}

void CXml::escreve_texto(const char* texto, int nivel) {
  if (lendo_ || !texto) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(texto); *p; ++p) {
    // At level 0 a quote stays raw and 0xE7 becomes &#xE7;. At level 1 the quote becomes &quot;
    // and 0xA9 becomes &copy; in place of &#xA9;.
    const Entidade* e = busca_entidade(*p);
    if (e && e->nivel <= nivel) {
      saida_ += '&';
      saida_ += e->nome;
      saida_ += ';';
    } else if (*p >= 0x80) {
      // 0xA9 and 0xAE below their row's level too: the envelope is declared
      // UTF-8, so a raw Latin-1 byte would reach the server as garbage.
      const char ref[] = {'&', '#', 'x', kHex[*p >> 4], kHex[*p & 0xF], ';'};
      saida_.append(ref, sizeof ref);
    } else {
      saida_ += static_cast<char>(*p);
    }
  }
}

// Returns false for a closing tag and true otherwise. The state of the previous tag is wiped
// first, so an old type cannot affect the next le_texto.
bool CXml::le_tag(bool* vazio) {
  tipo_[0] = '\0';
  tag_[0] = '\0';
  local_ = tag_;
  if (vazio) *vazio = false;
  int c;
  do {
    c = proximo();
    if (c < 0) falha_xml(31, kSemAbrir, origem::kTagSemAbrir);
  } while (c != '<');

  // The name: up to a space or '>' (a NUL ends it too), 255 kept; past
  // that, what follows counts as attribute text.
  std::size_t n = 0;
  bool fim_por_maior = false;
  for (;;) {
    if (n == sizeof tag_ - 1) break;
    c = proximo();
    if (c < 0) falha_xml(31, kSemFechar, origem::kTagNomeSemFim);
    if (c == '>') {
      fim_por_maior = true;
      break;
    }
    if (c == ' ' || c == '\0') break;
    tag_[n++] = static_cast<char>(c);
  }
  tag_[n] = '\0';
  // Handles <x/>, where the slash was gathered as part of the name; with a space before it, the
  // slash shows up in the attribute text below.
  if (n > 0 && tag_[n - 1] == '/') {
    tag_[--n] = '\0';
    if (vazio) *vazio = true;
  }

  if (!fim_por_maior) {
    char atributos[1024];
    std::size_t a = 0;
    for (;;) {
      c = proximo();
      if (c < 0) falha_xml(31, kSemFechar, origem::kTagAtributosSemFim);
      if (c == '>') break;
      // Longer attribute text is still consumed up to the '>', but only the first 1023 characters
      // are searched.
      if (a < sizeof atributos - 1) atributos[a++] = static_cast<char>(c);
    }
    atributos[a] = '\0';
    const bool barra = a > 0 && atributos[a - 1] == '/';
    if (barra && vazio) *vazio = true;
    // memmem: the kept text may hold NUL bytes.
    static constexpr char kTipo[] = "type=\"";
    // Finds the attribute under any prefix, so xsi:type="xsd:int" leaves xsd:int in tipo_.
    if (const void* t = ::memmem(atributos, a, kTipo, sizeof kTipo - 1)) {
      const char* inicio = static_cast<const char*>(t) + sizeof kTipo - 1;
      const char* fim = static_cast<const char*>(
          std::memchr(inicio, '"', static_cast<std::size_t>(atributos + a - inicio)));
      if (!fim) falha_xml(20, "string n\xE3o foi fechada", origem::kTipoSemAspas);
      std::size_t m = static_cast<std::size_t>(fim - inicio);
      if (m > sizeof tipo_ - 1) m = sizeof tipo_ - 1;
      std::memcpy(tipo_, inicio, m);
      tipo_[m] = '\0';
    }
    if (barra) {
      tag_[0] = '\0';
      local_ = tag_;
      return true;
    }
  }
  local_ = local_de(tag_);
  return tag_[0] != '/';
}

void CXml::le_texto(std::string& saida) {
  saida.clear();
  for (;;) {
    // Peeks instead of reading, so the '<' stays in place for the fecha_tag or le_tag that
    // follows.
    const int c = olha();
    if (c == '<') break;
    if (c < 0) falha_xml(31, kSemFechar, origem::kTextoSemFim);
    ++pos_;
    if (c == '&') {
      saida += static_cast<char>(le_entidade() & 0xFF);
    } else {
      saida += static_cast<char>(c);
    }
  }
  // Entities are resolved before decoding, and the prefix counts: only exactly this type text
  // triggers it.
  if (std::strcmp(tipo_, "xsd:base64Binary") == 0) {
    std::string decodificado;
    codec_.decodifica(decodificado, saida);
    saida.swap(decodificado);
  }
}

int CXml::le_entidade() {
  char texto[8];
  std::size_t n = 0;
  for (;;) {
    const int c = proximo();
    if (c < 0) falha_xml(31, "acabou sem \";\"", origem::kEntidadeSemFim);
    if (c == ';') break;
    // No name of the table and no reference of a byte needs more than 7.
    if (n == sizeof texto - 1)
      falha_xml(21, "seq\xFC\xEAncia de escape desconhecida.", origem::kEntidadeDesconhecida);
    texto[n++] = static_cast<char>(c);
  }
  texto[n] = '\0';
  int valor = 0;
  if (texto[0] == '#') {
    // "#xE7" and "#231" both give 231. A failed hex attempt goes on to the decimal one, which
    // rejects the 'x'.
    if ((texto[1] == 'x' || texto[1] == 'X') && numero(texto + 2, 16, &valor)) return valor;
    if (numero(texto + 1, 10, &valor)) return valor;
  } else if (std::memchr(texto, '\0', n) == nullptr) {
    if (const Entidade* e = busca_nome(texto)) return e->caractere;
  }
  falha_xml(21, "seq\xFC\xEAncia de escape desconhecida.", origem::kEntidadeDesconhecida);
}

// Consumes the tag even when it returns false. An element holding text is skipped, one holding
// other elements raises code 15 from fecha_tag.
bool CXml::pula_elemento(const char* nome) {
  if (!abre_tag(nome)) return false;
  fecha_tag(nome);
  return true;
}

}  // namespace vorn::soaprt
