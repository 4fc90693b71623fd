/* wincon: text-mode console calls (window, cursor, colours, line insertion
   and deletion, character output with scrolling, keyboard codes, rectangle
   save and restore). Every call exists under its classic name, which only
   forwards, and under a WINCON_ name.

   The older build wincon_w has the same calls less gettext, puttext,
   WINCON_gettext, WINCON_puttext and WINCON_setcursortype; its getch and
   getche return plain characters only. */
#ifndef VORN_WINCON_H
#define VORN_WINCON_H

#include <stdarg.h>
#include <stdint.h>

#include "vorn/abi.h"

#if defined(WINCON_BUILD) || defined(WINCON_W_BUILD)
#define WINCON_API VR_DLLEXPORT
#else
#define WINCON_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Written by gettextinfo: 11 bytes. Window corners are 1-based; the cursor
   is in 1-based screen-buffer coordinates. */
typedef struct WINCON_text_info {
  uint8_t winleft;
  uint8_t wintop;
  uint8_t winright;
  uint8_t winbottom;
  uint8_t attribute;    /* current text attribute */
  uint8_t normattr;     /* attribute found at initialisation */
  uint8_t currmode;     /* always 3 */
  uint8_t screenheight; /* largest possible window height */
  uint8_t screenwidth;  /* largest possible window width */
  uint8_t curx;
  uint8_t cury;
} WINCON_text_info;

/* gettext and puttext move at most this many columns and lines. */
#define WINCON_MAX_COLUNAS 80
#define WINCON_MAX_LINHAS 25

/* _cprintf shows at most this many characters. */
#define WINCON_MAX_CPRINTF 511

/* Key codes of getch besides typed characters (which come back as signed
   bytes: characters 128-255 are negative). */
#define WINCON_TECLA_F1 187
#define WINCON_TECLA_F12 198
#define WINCON_TECLA_INSERT 210
#define WINCON_TECLA_DELETE 211
#define WINCON_TECLA_HOME 199
#define WINCON_TECLA_END 207
#define WINCON_TECLA_PGUP 201
#define WINCON_TECLA_PGDN 209
#define WINCON_TECLA_CIMA 200
#define WINCON_TECLA_BAIXO 208
#define WINCON_TECLA_DIREITA 205
#define WINCON_TECLA_ESQUERDA 203
#define WINCON_TECLA_NUMLOCK 185

WINCON_API int32_t VR_STDCALL WINCON_initconio(void);
WINCON_API int32_t VR_STDCALL WINCON_doneconio(void);
WINCON_API int32_t VR_STDCALL WINCON_getch(void);
WINCON_API int32_t VR_STDCALL WINCON_getche(void);
WINCON_API int32_t VR_STDCALL WINCON_kbhit(void);
/* buf[0]: capacity (at most capacity - 1 characters), buf[1]: count read,
   text from buf[2]. Returns the text. */
WINCON_API char* VR_STDCALL WINCON_cgets(char* buf);
WINCON_API int32_t VR_STDCALL WINCON_cputs(const char* text);
WINCON_API int32_t VR_STDCALL WINCON_vcprintf(const char* format, va_list args);
WINCON_API int32_t VR_CDECL _WINCON_cprintf(const char* format, ...) VR_PRINTF(1, 2);
WINCON_API int32_t VR_STDCALL WINCON_vcscanf(const char* format, va_list args);
WINCON_API int32_t VR_CDECL _WINCON_cscanf(const char* format, ...);
WINCON_API int32_t VR_STDCALL WINCON_clreol(void);
WINCON_API int32_t VR_STDCALL WINCON_clrscr(void);
WINCON_API int32_t VR_STDCALL WINCON_delline(void);
WINCON_API int32_t VR_STDCALL WINCON_insline(void);
WINCON_API int32_t VR_STDCALL WINCON_gotoxy(int32_t x, int32_t y);
WINCON_API int32_t VR_STDCALL WINCON_wherex(void);
WINCON_API int32_t VR_STDCALL WINCON_wherey(void);
WINCON_API int32_t VR_STDCALL WINCON_window(int32_t left, int32_t top, int32_t right,
                                            int32_t bottom);
WINCON_API int32_t VR_STDCALL WINCON_putch(int32_t c);
WINCON_API int32_t VR_STDCALL WINCON_textattr(int32_t attr);
WINCON_API int32_t VR_STDCALL WINCON_textcolor(int32_t color);
WINCON_API int32_t VR_STDCALL WINCON_textbackground(int32_t color);
WINCON_API int32_t VR_STDCALL WINCON_highvideo(void);
WINCON_API int32_t VR_STDCALL WINCON_lowvideo(void);
WINCON_API int32_t VR_STDCALL WINCON_normvideo(void);
WINCON_API int32_t VR_STDCALL WINCON_textmode(int32_t mode);
WINCON_API int32_t VR_STDCALL WINCON_gettextinfo(WINCON_text_info* info);
/* Cells as character and attribute bytes, row after row; gettext adds a NUL. */
WINCON_API int32_t VR_STDCALL WINCON_gettext(int32_t left, int32_t top, int32_t right,
                                             int32_t bottom, void* dest);
WINCON_API int32_t VR_STDCALL WINCON_puttext(int32_t left, int32_t top, int32_t right,
                                             int32_t bottom, const void* src);
/* 0 hides the cursor, 1 a full cell, 2 15 % of the cell. */
WINCON_API int32_t VR_STDCALL WINCON_setcursortype(int32_t type);

/* The classic names. */
WINCON_API int32_t VR_STDCALL initconio(void);
WINCON_API int32_t VR_STDCALL doneconio(void);
WINCON_API int32_t VR_STDCALL getch(void);
WINCON_API int32_t VR_STDCALL getche(void);
WINCON_API int32_t VR_STDCALL kbhit(void);
WINCON_API char* VR_STDCALL cgets(char* buf);
WINCON_API int32_t VR_STDCALL cputs(const char* text);
WINCON_API int32_t VR_CDECL _cprintf(const char* format, ...) VR_PRINTF(1, 2);
WINCON_API int32_t VR_CDECL _cscanf(const char* format, ...);
WINCON_API int32_t VR_STDCALL clreol(void);
WINCON_API int32_t VR_STDCALL clrscr(void);
WINCON_API int32_t VR_STDCALL delline(void);
WINCON_API int32_t VR_STDCALL insline(void);
WINCON_API int32_t VR_STDCALL gotoxy(int32_t x, int32_t y);
WINCON_API int32_t VR_STDCALL wherex(void);
WINCON_API int32_t VR_STDCALL wherey(void);
WINCON_API int32_t VR_STDCALL window(int32_t left, int32_t top, int32_t right, int32_t bottom);
WINCON_API int32_t VR_STDCALL putch(int32_t c);
WINCON_API int32_t VR_STDCALL textattr(int32_t attr);
WINCON_API int32_t VR_STDCALL textcolor(int32_t color);
WINCON_API int32_t VR_STDCALL textbackground(int32_t color);
WINCON_API int32_t VR_STDCALL highvideo(void);
WINCON_API int32_t VR_STDCALL lowvideo(void);
WINCON_API int32_t VR_STDCALL normvideo(void);
WINCON_API int32_t VR_STDCALL textmode(int32_t mode);
WINCON_API int32_t VR_STDCALL gettextinfo(WINCON_text_info* info);
/* The classic gettext shares its name with the C library's message
   catalogue call: not declared next to <libintl.h>, nor with
   WINCON_NO_CLASSIC_GETTEXT. */
#if !defined(_LIBINTL_H) && !defined(WINCON_NO_CLASSIC_GETTEXT)
WINCON_API int32_t VR_STDCALL gettext(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      void* dest);
#endif
WINCON_API int32_t VR_STDCALL puttext(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                      const void* src);

VR_EXTERN_C_END

#endif
