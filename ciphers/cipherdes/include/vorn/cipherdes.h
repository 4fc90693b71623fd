/* cipherdes: DES encryption of short data under a key the caller supplies
   (8 bytes by address). DES is legacy protection, kept because existing
   keys and data depend on it; the library keeps no key, state or log.

   Framed buffers (CIPHERDES_005/_006) hold the data of L bytes (0 to
   65,535) in a frame encrypted with DES-ECB: 0x55, L as 16-bit
   little-endian, the data, 0xAA, and 0x76 up to a multiple of 8 bytes
   (CIPHERDES_007 gives that size). The key is used as given: a byte
   without odd parity or a weak or semi-weak key is refused.

   Null arguments answer 0 (the data of CIPHERDES_005 may be null when L
   is 0). */
#ifndef VORN_CIPHERDES_H
#define VORN_CIPHERDES_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef CIPHERDES_BUILD
#define CIPHERDES_API VR_DLLEXPORT
#else
#define CIPHERDES_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* The longest data a frame holds. */
#define CIPHERDES_MAX_DADOS 65535

/* 4 bytes encrypted (001) or decrypted (002) in DES-CFB-64 with the key
   brought to odd parity as key and initial vector: 1, or 0 for a weak or
   semi-weak key (output untouched). in and out may be the same. */
CIPHERDES_API int32_t VR_STDCALL CIPHERDES_001(const void* in, void* out, const void* key);
CIPHERDES_API int32_t VR_STDCALL CIPHERDES_002(const void* in, void* out, const void* key);

/* Frames L bytes of data and encrypts the frame into out, which holds
   CIPHERDES_007(L) bytes: 1, or 0 for L outside 0..65,535, no memory or a
   refused key; out is then untouched. */
CIPHERDES_API int32_t VR_STDCALL CIPHERDES_005(const void* data, int32_t length, void* out,
                                               const void* key);

/* Decrypts a framed buffer of length bytes (a positive multiple of 8) and
   checks its frame: 1, the L data bytes in out (which must hold L bytes,
   at most length - 4) and L through data_length, each when not null; a
   first call with a null out gives L. 0 for a bad length, no memory, a
   refused key or a bad frame (nothing written). The filler is not
   checked. */
CIPHERDES_API int32_t VR_STDCALL CIPHERDES_006(const void* in, int32_t length, void* out,
                                               int32_t* data_length, const void* key);

/* The framed size of L data bytes, (L + 11) / 8 * 8; 0 for L outside
   0..65,535 (no frame holds it). */
CIPHERDES_API int32_t VR_STDCALL CIPHERDES_007(int32_t length);

/* "CIPHERDES 1.2.1". */
CIPHERDES_API const char* VR_STDCALL CIPHERDES_versao_da_biblioteca(void);
CIPHERDES_API extern const char _CIPHERDES_texto_id_versao[];

VR_EXTERN_C_END

#endif
