// The SiTef interactive client library's functions as tefsitef calls them,
// resolved by the loader from libclisitef32i.so.
#pragma once
#include <cstdint>

extern "C" {
// Gives tefsitef the C entry points that configure the client, start a function, step it and
// finish it. The configuration and start calls answer a result; when it is TEFSITEF_CONTINUA, the
// continue call is repeated until it answers something else. The finish calls return nothing. C
// linkage leaves only a name to resolve, so a parameter changed here alone would still link and
// pass wrong arguments.
int32_t ConfiguraIntSiTefInterativo(const char* address, const char* store, const char* terminal,
                                    int32_t reserved);
int32_t ConfiguraIntSiTefInterativoEx(const char* address, const char* store, const char* terminal,
                                      int32_t reserved, const char* parameters);
int32_t IniciaFuncaoSiTefInterativo(int32_t function, const char* t1, const char* i1,
                                    const char* i2, const char* i3, const char* t2,
                                    const char* parameters);
int32_t IniciaFuncaoAASiTefInterativo(int32_t function, const char* t1, const char* i1,
                                      const char* i2, const char* i3, const char* t2, int32_t n,
                                      const char* parameters);
int32_t CorrespondenteBancarioSiTefInterativo(const char* i1, const char* i2, const char* i3,
                                              const char* t2, const char* parameters);
// The command, field type and both limits go in and out through pointers, and the limits are 16
// bits wide.
int32_t ContinuaFuncaoSiTefInterativo(int32_t* command, int32_t* field_type, int16_t* minimum,
                                      int16_t* maximum, char* buffer, int32_t capacity,
                                      int32_t value);
void FinalizaFuncaoSiTefInterativo(int16_t n, const char* i1, const char* i2, const char* i3,
                                   const char* parameters);
void FinalizaTransacaoSiTefInterativo(int16_t n, const char* i1, const char* i2, const char* i3);
}
