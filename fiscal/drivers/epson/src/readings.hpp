// The readings' file steps (readings.cpp), for the gross-sales reading and
// its tests.
#pragma once
#include <cstdio>

namespace fpep {

// Reads from the file's position comparing with the text; a mismatch starts
// again with the text's first character at the next character. 0 with
// *position at the raw offset of the match, 2 at the end of the file (or a
// null argument).
int busca_texto_no_arquivo(std::FILE* file, const char* text, long* position);

// The digits of the "Venda Bruta(R$)" line of a reading file, from its
// character 20 (text: at least 61 bytes; a shorter line gives ""): 0, or 3
// when the label is not in the file.
int le_venda_bruta_do_arquivo(std::FILE* file, char* text);

// FPEPSON_le_ultRZ_vb, for the information text of index 70.
int le_ultima_venda_bruta(char* text);

}  // namespace fpep
