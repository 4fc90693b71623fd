// The fiscal receipt's steps shared between its source files (receipt.cpp,
// closing.cpp, payment.cpp).
#pragma once

namespace fpep {

// The item counter of 0x0903 (first data field), up to 4 tries: 0 or the
// last failure.
int le_contador_itens(int* counter);
// The consumer data command 0x0A20 (texts may be null).
int dados_consumidor(const char* document, const char* name, const char* address1,
                     const char* address2, int extension);
// The application identification of 0x0A23 (2 for a null text).
int imprime_id_aplicacao(const char* text);
// The stored application identification, null when none.
const char* id_aplicacao();
// Forgets the process-wide receipt state (quantity decimals, application
// identification), as at load.
void esquece_recibo();
// Waits until the printer reports no failure, cover or paper problem,
// showing the warnings; the hook's last answer, or 0.
int aguarda_falha_resolvida();
// 1 while a closing was entered from the non-fiscal closing.
bool closing_from_nonfiscal();
// The non-fiscal closing of 0x0E06.
int cnf_fechamento(int extension);

}  // namespace fpep
