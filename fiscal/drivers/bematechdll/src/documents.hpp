// What the closings of the documents share: the closing message, the
// clean-up after a document, the value and consumer fields as the printer
// takes them, and which answers come from the printer about the document.
#pragma once
#include <cstdint>

namespace fpbd {

// The closing message: each publicity line in use through
// linha_da_mensagem, in order. out holds kMessageMax bytes.
inline constexpr int kMessageMax = 8 * 51 + 1;
void mensagem_de_fechamento(char* out);

// Publicity lines and the saved value cleared, no document any more.
void limpa_documento();

// A value as the printer takes it (150 gives 1,50, 50 gives ,50); out holds
// 16 bytes.
void valor_com_virgula(char* out, const char* digits);
// The saved value text, ended within its field (15 bytes).
void valor_guardado(char* out);
// The stored consumer texts formatted as the opening does (21, 31, 80 bytes).
void campos_do_consumidor(char* document, char* name, char* address);

// The last mapping found this extended status.
bool estado_estendido(int code);
// An answer of the printer about the document: not a line, session or
// binding failure, after which the state cannot be read nor the document
// judged.
inline bool resposta_do_documento(int r) {
  return r != 0 && r != 34 && r != 36 && r != 39 && (r < 40 || r > 43) && r < 20900;
}
// After a refused closing: the state says the printer closed the document
// (1, 2, 51, 52).
bool documento_ja_fechado();

// The operations the others hand over to (0 or a result).
int fim_venda();
int fim_cnf();
int fim_cnf_vinc();
int fim_relat();
int abre_relatorio();
// Sends the pending lines, a failure written and the lines dropped.
void esvazia_linhas_pendentes(unsigned bit);

}  // namespace fpbd
