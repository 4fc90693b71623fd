/* b64codec: bytes to and from Base64 text (standard alphabet, = padding).
   Whole-buffer calls, and beneath them streaming encoder and decoder objects
   that take one byte or character at a time and hand finished groups to a
   caller's writer. */
#ifndef VORN_B64CODEC_H
#define VORN_B64CODEC_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef B64CODEC_BUILD
#define B64CODEC_API VR_DLLEXPORT
#else
#define B64CODEC_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Status codes: decoder from 25800, encoder from 25810. */
#define B64DECOD_SEM_MEMORIA 25800      /* no memory for the object */
#define B64DECOD_BLOCO_NAO_SALVO 25801  /* a character came before the ready block was saved */
#define B64DECOD_GRUPO_INCOMPLETO 25802 /* the text ended inside a group of four */
#define B64DECOD_DADO_APOS_PAD 25804    /* a data character after = padding */
#define B64CODIF_SEM_MEMORIA 25810      /* no memory for the object */
#define B64CODIF_BLOCO_NAO_SALVO 25811  /* a byte came before the ready block was saved */
#define B64DECOD_BUFFER_CHEIO 25820     /* buffer writer of B64CODEC_decodifica: full */
#define B64DECOD_MAIS 25821             /* character taken or skipped, more input needed */
#define B64DECOD_BLOCO_PRONTO 25822     /* up to 3 bytes ready to save */
#define B64DECOD_PARE 25823             /* decoder writer: stop (success for the whole call) */
#define B64CODIF_BUFFER_CHEIO 25830     /* buffer writer of B64CODEC_codifica: full */
#define B64CODIF_MAIS 25831             /* byte taken, more input needed */
#define B64CODIF_BLOCO_PRONTO 25832     /* a block is ready to save */
#define B64CODIF_PARE 25833             /* encoder writer: stop (success for the whole call) */

/* Writer: stores one output byte at `position` (from 0 over the whole
   output) and returns 0, or a non-zero code that the save call returns. */
typedef int(VR_STDCALL* B64CODEC_ESCRITOR)(int32_t position, int32_t byte, void* dest,
                                           int32_t size);

/* Opaque objects owned by the library. */
typedef struct VB64CODIF VB64CODIF;
typedef struct VB64DECOD VB64DECOD;

/* Whole buffers. A size of 0 or less means unbounded; a null destination
   counts only. line_len 0 or less: no line breaks. */
B64CODEC_API int VR_STDCALL B64CODEC_codifica(char* dest, int32_t size, const void* bytes,
                                              int32_t count, int32_t line_len);
B64CODEC_API int VR_STDCALL B64CODEC_decodifica(void* dest, int32_t size, int32_t* count,
                                                const char* text);

/* Streaming encoder: feed bytes 0-255, then -1 for the end of input. */
B64CODEC_API int VR_STDCALL VB64CODIF_cria(VB64CODIF** pp, int32_t line_len);
B64CODEC_API int VR_STDCALL VB64CODIF_trata_um_byte(VB64CODIF* o, int32_t byte);
B64CODEC_API int VR_STDCALL VB64CODIF_salva_bloco(VB64CODIF* o, B64CODEC_ESCRITOR writer,
                                                  void* dest, int32_t size);
B64CODEC_API void VR_STDCALL VB64CODIF_destroi(VB64CODIF* o);

/* Streaming decoder: feed characters, then the NUL that ends the text. */
B64CODEC_API int VR_STDCALL VB64DECOD_cria(VB64DECOD** pp);
B64CODEC_API int VR_STDCALL VB64DECOD_trata_um_caracter(VB64DECOD* o, int c);
B64CODEC_API int VR_STDCALL VB64DECOD_salva_bloco(VB64DECOD* o, B64CODEC_ESCRITOR writer,
                                                  void* dest, int32_t size);
B64CODEC_API int32_t VR_STDCALL VB64DECOD_tot_decodificados(const VB64DECOD* o);
B64CODEC_API void VR_STDCALL VB64DECOD_destroi(VB64DECOD* o);

VR_EXTERN_C_END

#endif
