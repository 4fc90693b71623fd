// The argument texts of the document commands: pairs in a fixed order, each
// after the first with its leading blank, quoted texts with '"' made a blank
// and '\' doubled, money 9,2 and quantities 4,3. The builders only write;
// they never send, so the fuzz target runs them alone.
#include <cstdio>
#include <cstring>

#include "driver.hpp"

namespace fpvrt {

namespace {

bool letra_ou_digito(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Blanks are skipped on both sides of one run of digits, so " 00120 " gives "120", while "12 3"
// stops at the 3 and is refused. An empty or all-blank text is not an error: it gives "0" like a
// written zero. Callers that need a real amount test the first character for '0', which after the
// zeros are dropped can only mean zero.
int digitos_valor(const char* text, int max, char* out) {
  if (!text) return 2;
  const char* a = text;
  while (*a == ' ') ++a;
  const char* e = a;
  while (*e >= '0' && *e <= '9') ++e;
  const char* z = e;
  while (*z == ' ') ++z;
  if (*z != '\0') return 2;  // something that is not a digit
  while (a < e - 1 && *a == '0') ++a;
  const int n = static_cast<int>(e - a);
  // The limit applies after leading zeros are gone, so a zero-padded text longer than max can
  // still pass.
  if (n > max) return 2;
  if (n == 0) {
    out[0] = '0';
    out[1] = '\0';
    return 0;
  }
  std::memcpy(out, a, static_cast<std::size_t>(n));
  out[n] = '\0';
  return 0;
}

bool codigo_de_aliquota(const char* code) {
  if (!code || !*code || std::strlen(code) > 3) return false;
  for (const char* p = code; *p; ++p) {
    if (!letra_ou_digito(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

// Nothing here checks the room left; the caller's buffer must hold the text and its end mark.
void poe(char** cursor, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(*cursor, text, n);
  *cursor += n;
  **cursor = '\0';
}

// The limit counts characters taken from the text, not bytes written. Doubled backslashes can make
// the output twice the limit, plus the end mark, and buffers must be sized for that. A null text
// writes nothing but the end mark.
int poe_texto(char** cursor, const char* text, int limit) {
  char* out = *cursor;
  int taken = 0;
  for (const char* p = text ? text : ""; *p && taken < limit; ++p, ++taken) {
    if (*p == '"') {
      *out++ = ' ';
    } else if (*p == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else {
      *out++ = *p;
    }
  }
  *out = '\0';
  *cursor = out;
  return taken;
}

void poe_texto_aspas(char** cursor, const char* key, const char* text, int limit) {
  poe(cursor, key);
  poe(cursor, "\"");
  poe_texto(cursor, text, limit);
  poe(cursor, "\"");
}

// The digit count is a minimum width: 7 in three digits is 007, but a wider number is not cut, so
// callers check the range first.
void poe_numero(char** cursor, const char* key, int value, int digits) {
  char field[16];
  std::snprintf(field, sizeof field, "%0*d", digits, value);
  poe(cursor, key);
  poe(cursor, field);
}

void poe_dinheiro(char** cursor, const char* digits) {
  vorn::drv::formata_valor_com_virgula(cursor, digits, 12, 3);
}

void poe_quantidade(char** cursor, const char* digits) {
  vorn::drv::formata_valor_com_virgula(cursor, digits, 8, 4);
}

int copia_limitada(char* out, int n, const char* text) {
  int k = 0;
  if (text) {
    for (; k < n && text[k]; ++k) out[k] = text[k];
  }
  out[k] = '\0';
  return k;
}

int formata_linha_texto(char* out, const char* line) {
  const int columns = ajustes().colunas;
  // A null line adds nothing, while an empty one still adds a full line of blanks.
  if (!line || columns <= 0) return 0;
  char* at = out + std::strlen(out);
  char* const start = at;
  const bool wide = line[0] == '!';
  // Each character takes two columns on a double-width line; a line is cut
  // at the columns, so the closing text always fits its buffer.
  const int room = wide ? columns / 2 : columns;
  const char* p = wide ? line + 1 : line;
  int used = 0;
  for (; *p && used < room; ++p, ++used) {
    if (*p == '\\') {
      *at++ = '\\';
      *at++ = '\\';
    } else {
      *at++ = *p == '"' ? ' ' : *p;
    }
    // At 48 columns "!AB" becomes "A B " and then 44 blanks. The fill counts columns rather than
    // bytes, so a doubled backslash makes the returned length exceed the columns.
    if (wide) *at++ = ' ';
  }
  for (int c = wide ? used * 2 : used; c < columns; ++c) *at++ = ' ';
  *at = '\0';
  return static_cast<int>(at - start);
}

int monta_identifica_consumidor(char* out, const char* documento, const char* nome,
                                const char* endereco) {
  if (!out) return 2;
  char* at = out;
  *at = '\0';
  // Each absent or empty text drops its whole pair; with none given the result is an empty text
  // and still 0.
  if (endereco && *endereco) poe_texto_aspas(&at, "EnderecoConsumidor=", endereco, 80);
  if (documento && *documento) poe_texto_aspas(&at, " IdConsumidor=", documento, 29);
  if (nome && *nome) poe_texto_aspas(&at, " NomeConsumidor=", nome, 30);
  return 0;
}

int monta_nome_produto(char* out, const char* nome) {
  const int columns = ajustes().colunas;
  int count = 0;
  // The name and the description lines share one count, so together they stop at kMaxNomeProduto.
  // Each character stays one byte because backslashes and quotes become blanks, which lets the
  // caller put the result between quotes without escaping it.
  auto append = [&](const char* text) {
    for (const char* p = text; *p && count < kMaxNomeProduto; ++p) {
      int c = ECFIF_ajusta_carac(static_cast<unsigned char>(*p)) & 0xFF;
      if (c == '\\' || c == '"' || c == 0) c = ' ';
      out[count++] = static_cast<char>(c);
    }
  };
  const char* n = nome ? nome : "";
  while (*n == ' ') ++n;
  append(n);
  const Bloco& b = bloco();
  for (const auto& line : b.descritivo) {
    if (line[0] == 0) continue;  // {used flag, text}
    char text[sizeof line];
    texto_do_bloco(text, reinterpret_cast<const char*>(line + 1), sizeof line - 1);
    append(text);
    // The next line starts a new printed line: the name's first line holds
    // 30 characters and the characters past them make whole lines of the
    // printer's columns.
    while (columns > 0 && count < kMaxNomeProduto && (count < 30 || (count - 30) % columns != 0)) {
      // At 48 columns, 14 characters are filled to 30, and 20 more bring 50, filled to 78, which
      // is 30 plus one line of 48. The test on columns also keeps the remainder from dividing by
      // zero.
      out[count++] = ' ';
    }
  }
  out[count] = '\0';
  return count;
}

int monta_vende_item(char* out, const ItemTextos& item) {
  const Ajustes& a = ajustes();
  // The checks all come before the first write, so a refused item leaves out untouched.
  if (a.colunas <= 0 || a.modelo < 1 || a.modelo > 16) return 2;
  if (!codigo_de_aliquota(item.aliquota)) return 2;
  char preco[16], quantidade[16];
  if (digitos_valor(item.preco, 11, preco) != 0 || preco[0] == '0') return 2;
  if (digitos_valor(item.quantidade, 7, quantidade) != 0) return 2;
  char* at = out;
  *at = '\0';
  poe(&at, "CodAliquota=");
  vorn::drv::poe_campo_formatado(&at, item.aliquota, 2 | 4, 3, 0);
  if (a.multiplic == 1) poe(&at, " CodDepartamento=0");
  const char* code = item.codigo ? item.codigo : "";
  while (*code == ' ') ++code;
  poe_texto_aspas(&at, " CodProduto=", code, 13);
  poe(&at, " NomeProduto=\"");
  char nome[kMaxNomeProduto + 1];
  monta_nome_produto(nome, item.nome);
  poe(&at, nome);
  poe(&at, "\" PrecoUnitario=");
  poe_dinheiro(&at, preco);
  poe(&at, " Quantidade=");
  poe_quantidade(&at, quantidade);
  char unit[4];
  vorn::drv::formata_unidade(unit, item.unidade ? item.unidade : "");
  poe_texto_aspas(&at, " Unidade=", unit, 2);
  return 0;
}

int monta_acrescimo(char* out, int numero, const char* valor, char sinal) {
  char digits[16];
  if (digitos_valor(valor, 11, digits) != 0 || digits[0] == '0') return 2;
  // Number 0 leaves NumItem out of the text; others must fit the three digits written below.
  if (numero != 0 && (numero < 1 || numero > kMaximoItens)) return 2;
  char* at = out;
  *at = '\0';
  poe(&at, "Cancelar=0");
  if (numero != 0) poe_numero(&at, " NumItem=", numero, 3);
  poe(&at, " ValorAcrescimo=");
  if (sinal) {
    *at++ = sinal;
    *at = '\0';
  }
  poe_dinheiro(&at, digits);
  return 0;
}

int monta_pagamento(char* out, int codigo, const char* valor, const char* texto1,
                    const char* texto2) {
  char digits[16];
  if (codigo < 0 || codigo > 15 || digitos_valor(valor, 11, digits) != 0) return 2;
  char* at = out;
  *at = '\0';
  poe_numero(&at, "CodMeioPagamento=", codigo, 2);
  poe(&at, " TextoAdicional=\"");
  // Both texts run into a single quoted value, so the quotes are written here instead of by
  // poe_texto_aspas, which would close the value after the first.
  poe_texto(&at, texto1, 40);
  poe_texto(&at, texto2, 40);
  poe(&at, "\" Valor=");
  poe_dinheiro(&at, digits);
  return 0;
}

int tamanho_texto_fechamento() {
  const int columns = ajustes().colunas > 0 ? ajustes().colunas : 0;
  // Eight lines of the columns, every character possibly a doubled '\'.
  return 8 * (2 * columns) + 32;
}

int monta_texto_fechamento(char* out, const char* key, const char* const linhas[8]) {
  char* at = out;
  *at = '\0';
  poe(&at, key);
  poe(&at, "\"");
  // Each call finds its end from the end mark left by the one before, and the returned length
  // moves the cursor past any doubled backslashes. The array must have eight entries, though
  // entries may be null.
  for (int k = 0; k < 8; ++k) at += formata_linha_texto(at, linhas[k]);
  poe(&at, "\"");
  return static_cast<int>(at - out);
}

}  // namespace fpvrt
