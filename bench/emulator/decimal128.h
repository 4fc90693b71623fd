/* Batches of _Decimal128 operations, compiled as C. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* C++ has no _Decimal128: the arrays are opaque 16-byte cells there. */
typedef struct {
  alignas(16) unsigned char bytes[16];
} D128Cell;
#define D128_T D128Cell
#else
#define D128_T _Decimal128
#endif

void d128_load(const int64_t* in, D128_T* out, size_t n);
void d128_add(D128_T* a, const D128_T* b, size_t n);
void d128_sub(D128_T* a, const D128_T* b, size_t n);
int d128_compare(const D128_T* a, const D128_T* b, size_t n);
void d128_ratio_share(const D128_T* a, const D128_T* b, const D128_T* x, D128_T* out, size_t n);
void d128_parse(const char* const* lines, const int* ends, D128_T* out, size_t n);

#ifdef __cplusplus
}
#endif
