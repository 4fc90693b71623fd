// The check of a manager reply document (root, RESULTADO "OK"/"NOK",
// CODIGO_ERRO, MSG) and the pre-decoding of its character references.
// Inside the library and its tests only.
#pragma once

#include <cstdint>

#include "vorn/xmlwrap.h"

namespace officelinkb {

// 0 "OK"; 51 "NOK" (the code through `codigo`, MSG into `msg`); 53 not XML
// or no RESULTADO; 54 another root; 55 any other RESULTADO. The document
// stays in the handle.
int32_t confere_resposta(int32_t opcoes, XMLWRAP** h, const char* texto, const char* raiz,
                         int32_t* codigo, char* msg, int32_t tamanho);
// Empties msg first; a null handle checks in a handle of its own.
int32_t confere_resposta_texto(int32_t opcoes, const char* texto, const char* raiz, XMLWRAP** h,
                               int32_t* codigo, char* msg, int32_t tamanho);
// The same over a pre-decoded copy of the text; 58 when no copy is made.
int32_t confere_resposta_decodificada(int32_t opcoes, const char* texto, const char* raiz,
                                      XMLWRAP** h, int32_t* codigo, char* msg, int32_t tamanho);
// In place: named and numeric references become one byte, except those
// giving '"', '&', '<' or '>'; an unknown name becomes a blank.
char* decodifica_entidades_resposta(char* texto) noexcept;

}  // namespace officelinkb
