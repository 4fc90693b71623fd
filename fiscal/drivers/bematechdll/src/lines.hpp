// The helpers of the documents: message lines, saved arguments, the
// payment table, single-command non-fiscal totalisers, the pending lines
// of reports and linked receipts, and two single vendor reads.
#pragma once
#include <cstdint>

namespace fpbd {

// One line of a closing message into destination (columns + 3 bytes): the
// length with its CR LF, or 0 (nothing to write, or no columns).
int linha_da_mensagem(char* destination, const char* text);
void guarda_args_registra_item(const char* code, const char* description, const char* quantity,
                               const char* unit, const char* price, const char* tax);
void guarda_args_forma_pagamento(int32_t index, const char* amount, const char* text1,
                                 const char* text2);
// Appends a payment (the oldest dropped past 50); its COO is the printer's,
// or empty when it cannot be read.
void registra_pagamento_na_tabela(int32_t index, const char* name, const char* amount);
int cnf_de_comando_unico(int index);
// Pending lines (kind 0 normal, 1 expanded); 0 or a result.
int acumula_linha(int kind, const char* text);
// One line at once (kind 0 normal, 1 expanded, 2 spaced).
int imprime_linha_agora(int kind, const char* text);
int dispara_impressao_linhas();
int ultimo_item_vendido(int32_t* destination);
int programa_id_aplicativo(const char* text);

}  // namespace fpbd
