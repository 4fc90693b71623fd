/* fieldinput: the field editor over input windows (integers, texts and
   doubles typed by an operator, read with the host's key reader and drawn
   through the host's display function), the process's current number
   format and the edits made under it (numbers, masks, dates, times, check
   digits), double truncation, date and time checks, and the 6-bit packing
   of short upper-case codes.

   Texts returned by Veddata, Veddigit, Vedhora, _Vedmasc.._Vedmasc9,
   _Vedprot and Vdescomp live in static buffers of the library, one per
   function, valid until the next call of the same function. The current
   format, those buffers, the window table and the results of the last edit
   are process-wide and unlocked: one thread edits at a time.

   The older split builds of the same sources export the same calls with
   the table, its size and the current-format pointer as data (__JAN,
   __maxjan, __ptrformato): fieldinput0_w the formatting, fieldinput_w the
   editor and the entry calls, vvjump_w VVjump. */
#ifndef VORN_FIELDINPUT_H
#define VORN_FIELDINPUT_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef FIELDINPUT_BUILD
#define FIELDINPUT_API VR_DLLEXPORT
#else
#define FIELDINPUT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Number format record. The library's default record (the values in the
   comments) is current at load; a record installed with Vformdef must stay
   alive while it is current. Every edit reads the record at its call. */
typedef struct VFORMATO {
  int8_t casas;            /* 2: decimals of _edmasc, _Vedmasc*, _Vedprot, _Vtrunca */
  char sep_decimal;        /* ',': replaces the point of the edited text */
  uint32_t flags;          /* 0: bit 0 drops the decimal separator; bit k (k >= 1)
                              leaves out the k-th thousands separator counted
                              from the decimal point */
  char sep_milhar;         /* '.': between groups of three integer digits */
  uint8_t sinal_no_fim;    /* 0: nonzero puts the sign after the number */
  char car_mais;           /* '+': shown for a leading '+' */
  uint8_t mostra_moeda;    /* 0: nonzero adds the currency text */
  uint8_t moeda_depois;    /* 0: nonzero appends it, zero puts it in front */
  const char* moeda;       /* "R$": added as it is, no blank between */
  char reserva1;           /* 0: not read */
  char sep_data;           /* '/': Vformdata */
  char reserva2;           /* 0: not read */
  char sep_hora;           /* ':': Vformhora */
  uint8_t mostra_segundos; /* 0: nonzero makes Vformhora show a third group */
  const char* reserva3;    /* ", ": not read */
  uint8_t reserva4;        /* 0: not read */
  uint8_t digitos_verif;   /* 1: trailing check digits for Vformcheck */
  char sep_verif;          /* '-': put before the check digits */
  char car_protecao;       /* '*': put in front of protected amounts */
  char car_oculto;         /* '*': shown for each character of a hidden field */
} VFORMATO;

#define FIELDINPUT_TAM_FORMATO 48
#ifdef __cplusplus
static_assert(sizeof(VFORMATO) == FIELDINPUT_TAM_FORMATO, "VFORMATO layout");
#else
_Static_assert(sizeof(VFORMATO) == FIELDINPUT_TAM_FORMATO, "VFORMATO layout");
#endif

/* Sizes of the static result buffers, NUL included. */
#define FIELDINPUT_TAM_EDDATA 12
#define FIELDINPUT_TAM_EDDIGIT 16
#define FIELDINPUT_TAM_EDHORA 12
#define FIELDINPUT_TAM_EDMASC 28 /* _Vedmasc.._Vedmasc9 and _Vedprot: longer texts are cut to 27 */
#define FIELDINPUT_TAM_DESCOMP 61

/* The current format. A null current pointer edits with the default record. */
FIELDINPUT_API VFORMATO** VR_STDCALL FIELDINPUT_aponta_ptrformato(void);
FIELDINPUT_API VFORMATO* VR_STDCALL FIELDINPUT_aponta_VVdefform(void);
/* Makes the record current; returns it. */
FIELDINPUT_API VFORMATO* VR_STDCALL Vformdef(VFORMATO* formato);

/* Edits. Each returns dest; dest may be the source. */
/* "1234567.89" -> "1.234.567,89" under the current format. */
FIELDINPUT_API char* VR_STDCALL Vformdoub(char* dest, const char* src);
/* Plain copies. */
FIELDINPUT_API char* VR_STDCALL Vformint(char* dest, const char* src);
FIELDINPUT_API char* VR_STDCALL Vformchar(char* dest, const char* src);
/* "12345" -> "1234-5": the check separator before the last digitos_verif characters. */
FIELDINPUT_API char* VR_STDCALL Vformcheck(char* dest, const char* src);
/* The protection character, then Vformdoub of the source. */
FIELDINPUT_API char* VR_STDCALL Vformprot(char* dest, const char* src);
/* Each '@' of the mask takes the next source character (a blank once the
   source is exhausted); other mask characters are copied. */
FIELDINPUT_API char* VR_STDCALL Vformmasc(char* dest, const char* src, const char* mask);
/* Masks @@/@@/@@ and @@:@@ (@@:@@:@@ with seconds) with the format's separators. */
FIELDINPUT_API char* VR_STDCALL Vformdata(char* dest, const char* src);
FIELDINPUT_API char* VR_STDCALL Vformhora(char* dest, const char* src);

/* Static texts: a DDMMYY date, a number with its check separator, and the
   current local time HH:MM. */
FIELDINPUT_API char* VR_STDCALL Veddata(int32_t ddmmyy);
FIELDINPUT_API char* VR_STDCALL Veddigit(uint32_t numero);
FIELDINPUT_API char* VR_STDCALL Vedhora(void);

/* The double in fixed form with the format's decimals (0 to 30), with a '.'
   appended when they are 0. dest holds up to 345 bytes (sign, 309 integer
   digits, point, 30 decimals, NUL). */
FIELDINPUT_API char* VR_STDCALL _edmasc(char* dest, const double* valor);
/* _edmasc then Vformdoub, each into its own static buffer. */
FIELDINPUT_API char* VR_STDCALL _Vedmasc(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc1(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc2(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc3(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc4(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc5(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc6(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc7(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc8(const double* valor);
FIELDINPUT_API char* VR_STDCALL _Vedmasc9(const double* valor);
/* The fixed form with the format's decimals, then Vformprot. */
FIELDINPUT_API char* VR_STDCALL _Vedprot(const double* valor);

/* Cuts *valor in place to d decimals (0 to 30) after rounding at d + 3;
   infinities and NaN stay as they are. Returns valor. */
FIELDINPUT_API double* VR_STDCALL Vtrunca_c(double* valor, int32_t d);
/* Vtrunca_c with the format's decimals. */
FIELDINPUT_API double* VR_STDCALL _Vtrunca(double* valor);

/* Dates DDMMYY and times HHMM as integers. */
FIELDINPUT_API int VR_STDCALL Vdata_valida(int32_t ddmmyy);
FIELDINPUT_API int VR_STDCALL Vhora_valida(int32_t hhmm);
/* Day number from 1 on 01/01/80; 0 for years 00-79 and months outside 1-12. */
FIELDINPUT_API int32_t VR_STDCALL Vdias(int32_t ddmmyy);
/* Vdias(b) - Vdias(a). */
FIELDINPUT_API int32_t VR_STDCALL Vdifdata(int32_t a, int32_t b);

/* Packed text: n characters of 6 bits (code = character - 32, blank to
   '_'), most significant bit first, in (6n + 7) / 8 bytes. Lower case packs
   as upper case; other characters, bytes from 128 up included, as blank. */
FIELDINPUT_API int VR_STDCALL Valfapack(unsigned char* dest, const char* texto, int32_t n);
/* Unpacks n characters and a NUL into dest (n + 1 bytes); returns n. */
FIELDINPUT_API int VR_STDCALL Valfaunpack(char* dest, const unsigned char* packed, int32_t n);
/* Valfaunpack of at most 60 characters into a static buffer. */
FIELDINPUT_API char* VR_STDCALL Vdescomp(const unsigned char* packed, int32_t n);

/* ---- Input windows and the field editor ---- */

/* Key reader: returns the next key code. Codes are 32-bit; bits 8-15 equal
   to 1 always end an edit, equal to 3 stop it at once. */
typedef int(VR_STDCALL* FIELDINPUT_LE_TECLA)(void);
/* Display function: draws one cell (position, character 0-255); called with
   (-1, 0) at the end of each redraw. Its result is ignored. */
typedef int(VR_STDCALL* FIELDINPUT_MOSTRA)(int32_t posicao, int32_t caractere);
/* Format function: turns the typed text into the shown text (Vformint,
   Vformchar and Vformdoub are such functions). dest is a work area of at
   least 512 bytes; only the first 70 characters returned are shown. */
typedef char*(VR_STDCALL* FIELDINPUT_FORMATA)(char* dest, const char* src);

/* Texts of a window context, NUL included. */
#define FIELDINPUT_TAM_INICIAL 41  /* initial text: up to 40 characters */
#define FIELDINPUT_TAM_DIGITADO 42 /* typed text: up to 41 characters */

/* Window context. Key tables hold the low bytes of the codes they match:
   10 digit keys (16 with hexadecimal digits, 0-9 then A-F), 95 character
   keys (characters 32 to 126 in order), 11 special keys (FIELDINPUT_ESP_*),
   and end keys closed by the byte 255. */
typedef struct VJANELA {
  int32_t posicao;              /* position of cell 0; cell s is posicao + s */
  uint8_t largura;              /* cells of the window */
  FIELDINPUT_LE_TECLA le_tecla; /* null stops editing */
  uint8_t saida;                /* display flags: FIELDINPUT_SAIDA_MOSTRA draws */
  FIELDINPUT_MOSTRA mostra;
  FIELDINPUT_FORMATA formata; /* null shows the text as it is */
  int8_t rolagem;             /* horizontal shift of the shown text */
  const unsigned char* tec_numer;
  const unsigned char* tec_alfa;
  const unsigned char* tec_espec;
  const unsigned char* tec_fim;
  uint8_t tecinic;    /* first effective key of the last edit; 255 none */
  uint8_t tecfim;     /* key that ended it; 255 none */
  uint8_t lim_antes;  /* most digits before the point, or characters */
  uint8_t lim_depois; /* most digits after the point */
  uint8_t nantes;     /* digits (characters) typed before the point */
  uint8_t ndepois;    /* digits typed after it */
  const char* prompt; /* shown at the left with FIELDINPUT_M_PROMPT */
  int32_t modo;       /* mode flags of the current edit */
  char inicial[FIELDINPUT_TAM_INICIAL];
  char digitado[FIELDINPUT_TAM_DIGITADO]; /* a leading '-' is the sign */
} VJANELA;

#define FIELDINPUT_TAM_JANELA 184
#ifdef __cplusplus
static_assert(sizeof(VJANELA) == FIELDINPUT_TAM_JANELA, "VJANELA layout");
#else
_Static_assert(sizeof(VJANELA) == FIELDINPUT_TAM_JANELA, "VJANELA layout");
#endif

/* Mode flags of FIELDINPUT_manip_info. */
#define FIELDINPUT_M_PROMPT 1     /* the prompt in the cells left free */
#define FIELDINPUT_M_INICIA 2     /* reset the edit, show the initial text */
#define FIELDINPUT_M_EDITA 4      /* read keys */
#define FIELDINPUT_M_OCULTO 8     /* show the format's hide character instead */
#define FIELDINPUT_M_TEXTO 16     /* text field */
#define FIELDINPUT_M_HEXA 32      /* 16 digit keys */
#define FIELDINPUT_M_AUTOFIM 64   /* end by itself when the field is full */
#define FIELDINPUT_M_TECINIC 128  /* set: the first key was recorded */
#define FIELDINPUT_M_PONTO 256    /* the point key is accepted */
#define FIELDINPUT_M_DECIMAIS 512 /* set: digits count as decimals */
#define FIELDINPUT_M_FIM 1024     /* set: the edit has ended */

#define FIELDINPUT_SAIDA_MOSTRA 8 /* display flag: the window is drawn */

/* Indices of the special-key table. */
#define FIELDINPUT_ESP_LIMPA 0 /* reset and show the initial text */
#define FIELDINPUT_ESP_APAGA 1 /* backspace */
#define FIELDINPUT_ESP_ZERO2 2 /* 00 */
#define FIELDINPUT_ESP_ZERO3 3 /* 000 */
#define FIELDINPUT_ESP_PONTO 4 /* decimal point */
#define FIELDINPUT_ESP_ROLA_MENOS 8
#define FIELDINPUT_ESP_ROLA_MAIS 9
#define FIELDINPUT_ESP_SINAL 10 /* toggles a leading '-' of a number */
#define FIELDINPUT_N_ESPECIAIS 11

/* The code _peg_tec returns: a stop code. */
#define FIELDINPUT_TECLA_PARA 769

/* The window table. At load the library uses 6 zeroed contexts of its own.
   Window n is entry n modulo the table size, taken as a non-negative
   remainder. VVjump installs the caller's table (which stays the caller's,
   alive while in use); a null table or fewer than 1 entry is refused and
   the table in use stays. */
FIELDINPUT_API void VR_STDCALL VVjump(VJANELA* tabela, int32_t n);
FIELDINPUT_API VJANELA** VR_STDCALL FIELDINPUT_aponta_JAN(void);
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_maxjan(void);

/* Window settings. */
FIELDINPUT_API void VR_STDCALL _Vjanela(int32_t janela, int32_t posicao, int32_t largura);
/* Key tables of every window, and of one window. */
FIELDINPUT_API void VR_STDCALL Vnumer(const unsigned char* tabela);
FIELDINPUT_API void VR_STDCALL Valfa(const unsigned char* tabela);
FIELDINPUT_API void VR_STDCALL Vespec(const unsigned char* tabela);
FIELDINPUT_API void VR_STDCALL VVnumer(int32_t janela, const unsigned char* tabela);
FIELDINPUT_API void VR_STDCALL VValfa(int32_t janela, const unsigned char* tabela);
FIELDINPUT_API void VR_STDCALL VVespec(int32_t janela, const unsigned char* tabela);
/* Key reader of every window when codigo is not 0 (codigo 4: _peg_tec). */
FIELDINPUT_API void VR_STDCALL Ventra(int32_t codigo, FIELDINPUT_LE_TECLA f);
/* The same for one window, codigo 0 included. */
FIELDINPUT_API void VR_STDCALL VVentra(int32_t janela, int32_t codigo, FIELDINPUT_LE_TECLA f);
/* Display flags of every window when codigo is 1. */
FIELDINPUT_API void VR_STDCALL Vsaida(int32_t codigo, int32_t flags);
FIELDINPUT_API void VR_STDCALL _VVsaida(int32_t janela, int32_t flags, FIELDINPUT_MOSTRA f);
/* The built-in key reader: always FIELDINPUT_TECLA_PARA. */
FIELDINPUT_API int VR_STDCALL _peg_tec(void);

/* Results of the last edit, and a setting the library never reads. */
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_tecinic(void);
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_tecfim(void);
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_nantes(void);
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_ndepois(void);
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_ndigit(void);
FIELDINPUT_API int32_t* VR_STDCALL FIELDINPUT_aponta_dispfieldinput(void);

/* The field editor on one context. With FIELDINPUT_M_EDITA it reads keys
   until an end key, a stop code or a full field, sets the five results and
   returns the digits typed (integer + decimal count); without it the
   results are left alone and the result is the context's count. */
FIELDINPUT_API int VR_STDCALL FIELDINPUT_manip_info(VJANELA* janela, int32_t modo);
/* Initial texts: the last 40 characters of a text; an int in decimal; a
   double with `casas` fixed decimals (0 to 30) edited by Vformdoub, its
   last 40 characters. Each returns the context's initial text. */
FIELDINPUT_API char* VR_STDCALL _form_chari(VJANELA* janela, const char* texto);
FIELDINPUT_API char* VR_STDCALL _form_inti(VJANELA* janela, int32_t valor);
FIELDINPUT_API char* VR_STDCALL _form_doubi(VJANELA* janela, const double* valor, int32_t casas);

/* Entry calls on window `janela` (modulo the table size). Each sets the
   arguments it has (prompt, initial text, limits, end keys, format
   function; without an initial argument the initial text is cleared,
   without a prompt the window's prompt stays) and runs the editor. Vint*
   return the typed text as a decimal integer clamped to the int32 range;
   Vchar* and _Vdoub* the address of the typed text inside the context. */
FIELDINPUT_API int32_t VR_STDCALL Vint(int32_t janela, const char* prompt, int32_t digitos,
                                       const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL _Vintc(int32_t janela, const char* prompt, const char* inicial,
                                         int32_t digitos, const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL _Vintcsl(int32_t janela, const char* inicial, int32_t digitos,
                                           const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL _Vinti(int32_t janela, const char* prompt, int32_t inicial,
                                         int32_t digitos, const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL _Vintisl(int32_t janela, int32_t inicial, int32_t digitos,
                                           const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL _Vintd(int32_t janela, const char* prompt, const double* inicial,
                                         int32_t casas, int32_t digitos, const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL _Vintdsl(int32_t janela, const double* inicial, int32_t casas,
                                           int32_t digitos, const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL Vintsg(int32_t janela, const char* prompt, int32_t digitos,
                                         const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL Vintsl(int32_t janela, int32_t digitos, const unsigned char* fim);
FIELDINPUT_API int32_t VR_STDCALL Vintform(int32_t janela, const char* prompt, int32_t digitos,
                                           const unsigned char* fim, FIELDINPUT_FORMATA formata);

FIELDINPUT_API char* VR_STDCALL Vchar(int32_t janela, const char* prompt, int32_t tamanho,
                                      const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vcharc(int32_t janela, const char* prompt, const char* inicial,
                                        int32_t tamanho, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vcharcsl(int32_t janela, const char* inicial, int32_t tamanho,
                                          const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vchari(int32_t janela, const char* prompt, int32_t inicial,
                                        int32_t tamanho, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vcharisl(int32_t janela, int32_t inicial, int32_t tamanho,
                                          const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vchard(int32_t janela, const char* prompt, const double* inicial,
                                        int32_t casas, int32_t tamanho, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vchardsl(int32_t janela, const double* inicial, int32_t casas,
                                          int32_t tamanho, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL Vcharsg(int32_t janela, const char* prompt, int32_t tamanho,
                                        const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL Vcharsl(int32_t janela, int32_t tamanho, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL Vcharform(int32_t janela, const char* prompt, int32_t tamanho,
                                          const unsigned char* fim, FIELDINPUT_FORMATA formata);

FIELDINPUT_API char* VR_STDCALL _Vdoub(int32_t janela, const char* prompt, int32_t inteiros,
                                       int32_t decimais, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubc(int32_t janela, const char* prompt, const char* inicial,
                                        int32_t inteiros, int32_t decimais,
                                        const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubcsl(int32_t janela, const char* inicial, int32_t inteiros,
                                          int32_t decimais, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubi(int32_t janela, const char* prompt, int32_t inicial,
                                        int32_t inteiros, int32_t decimais,
                                        const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubisl(int32_t janela, int32_t inicial, int32_t inteiros,
                                          int32_t decimais, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubd(int32_t janela, const char* prompt, const double* inicial,
                                        int32_t casas, int32_t inteiros, int32_t decimais,
                                        const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubdsl(int32_t janela, const double* inicial, int32_t casas,
                                          int32_t inteiros, int32_t decimais,
                                          const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubsg(int32_t janela, const char* prompt, int32_t inteiros,
                                         int32_t decimais, const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubsl(int32_t janela, int32_t inteiros, int32_t decimais,
                                         const unsigned char* fim);
FIELDINPUT_API char* VR_STDCALL _Vdoubform(int32_t janela, const char* prompt, int32_t inteiros,
                                           int32_t decimais, const unsigned char* fim,
                                           FIELDINPUT_FORMATA formata);

/* Display only, no keys read; each returns the editor's result. */
FIELDINPUT_API int VR_STDCALL Vmsg(int32_t janela, const char* prompt);
FIELDINPUT_API int VR_STDCALL _Vmsgc(int32_t janela, const char* prompt, const char* texto);
FIELDINPUT_API int VR_STDCALL _Vmsgi(int32_t janela, const char* prompt, int32_t valor);
FIELDINPUT_API int VR_STDCALL _Vmsgd(int32_t janela, const char* prompt, const double* valor,
                                     int32_t casas);
FIELDINPUT_API int VR_STDCALL Vc(int32_t janela, const char* texto);
FIELDINPUT_API int VR_STDCALL Vi(int32_t janela, int32_t valor);
FIELDINPUT_API int VR_STDCALL _Vd(int32_t janela, const double* valor, int32_t casas);

/* Edits `buffer` (capacity c: c characters and the NUL, so c + 1 bytes)
   with a numeric keypad on window `janela`: the buffer gets the initial
   text padded with blanks; the character under the cursor shows as the
   byte 254. End keys: k0 writes the typed code (32 to 95) at the cursor and
   advances it, k1 reloads the initial text and ends, k2 reloads it, k3/k4
   move the shown start right/left, k5/k6 the cursor; any other end ends.
   A capacity below 1 changes nothing. Returns 0. */
FIELDINPUT_API int VR_STDCALL Valteratexto(int32_t janela, const char* inicial, char* buffer,
                                           int32_t c, int32_t k0, int32_t k1, int32_t k2,
                                           int32_t k3, int32_t k4, int32_t k5, int32_t k6);

/* ---- Older split builds ---- */
/* Data exports in place of the FIELDINPUT_aponta_ calls: fieldinput_w
   exports the table pointer and its size, fieldinput0_w the current-format
   pointer. fieldinput itself exports none of them. */
FIELDINPUT_API extern VJANELA* __JAN;
FIELDINPUT_API extern int32_t __maxjan;
FIELDINPUT_API extern VFORMATO* __ptrformato;

VR_EXTERN_C_END

#endif
