/* Calling-convention and visibility macros shared by every public header. */
#ifndef VORN_ABI_H
#define VORN_ABI_H

#if defined(_WIN32) && !defined(_WIN64)
#define VR_STDCALL __stdcall
#define VR_CDECL __cdecl
#else
#define VR_STDCALL
#define VR_CDECL
#endif

#if defined(_WIN32)
#define VR_DLLEXPORT __declspec(dllexport)
#define VR_DLLIMPORT __declspec(dllimport)
#else
#define VR_DLLEXPORT __attribute__((visibility("default")))
#define VR_DLLIMPORT __attribute__((visibility("default")))
#endif

#if defined(__GNUC__)
#define VR_PRINTF(f, a) __attribute__((format(printf, f, a)))
/* A second ELF symbol at the address of `target` (an underscore twin). */
#define VR_ALIAS(target) __attribute__((alias(#target)))
#else
#define VR_PRINTF(f, a)
#define VR_ALIAS(target)
#endif

#ifdef __cplusplus
#define VR_EXTERN_C_BEGIN extern "C" {
#define VR_EXTERN_C_END }
#else
#define VR_EXTERN_C_BEGIN
#define VR_EXTERN_C_END
#endif

#endif
