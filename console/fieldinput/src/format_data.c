/* The library's default number format and the current-format pointer.
   Kept in C so the pointer can carry its double-underscore data name in
   builds that export it; this build reaches it through
   FIELDINPUT_aponta_ptrformato only. */
#include "vorn/fieldinput.h"

VFORMATO VVdefform = {
    .casas = 2,
    .sep_decimal = ',',
    .flags = 0,
    .sep_milhar = '.',
    .sinal_no_fim = 0,
    .car_mais = '+',
    .mostra_moeda = 0,
    .moeda_depois = 0,
    .moeda = "R$",
    .reserva1 = 0,
    .sep_data = '/',
    .reserva2 = 0,
    .sep_hora = ':',
    .mostra_segundos = 0,
    .reserva3 = ", ",
    .reserva4 = 0,
    .digitos_verif = 1,
    .sep_verif = '-',
    .car_protecao = '*',
    .car_oculto = '*',
};

/* Default visibility: whether it is exported is up to the export list. */
VR_DLLEXPORT VFORMATO* __ptrformato = &VVdefform;
