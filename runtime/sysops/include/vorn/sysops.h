/* sysops: running a program and waiting for it, and committing what was
 * written through a file descriptor to disk. */
#ifndef VORN_SYSOPS_H
#define VORN_SYSOPS_H

#include "vorn/abi.h"

#ifdef SYSOPS_BUILD
#define SYSOPS_API VR_DLLEXPORT
#else
#define SYSOPS_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* Runs `programa` with the argument vector arg0 and the further arguments up
 * to the first null (at most 10 entries, arg0 included; the rest are not
 * passed) and waits for it. The program is never looked up on a search path
 * nor in the working folder, and no shell is involved. Returns the exit
 * code, 128 + n when the program died by signal n, or -1 when it could not
 * be started. The caller ends the list with a null. */
SYSOPS_API int VR_CDECL _VntExecutaPrograma(const char* programa, const char* arg0, ...);

/* Commits the data written through `fd` to disk; the descriptor stays open
 * at its position. 0 on success and for descriptors with nothing to commit
 * (pipes, terminals); negative for an invalid descriptor or a failed
 * commit. */
SYSOPS_API int VR_STDCALL VntFlushEmHandle(int fd);

VR_EXTERN_C_END

#endif
