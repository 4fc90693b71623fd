/* serialport: serial ports by number (port n is COMn, 0 to 16), each served
 * by a reader and a writer thread with 512-byte queues; no call blocks. */
#ifndef VORN_SERIALPORT_H
#define VORN_SERIALPORT_H

#include <stdint.h>

#include "vorn/abi.h"

#ifdef SERIALPORT_BUILD
#define SERIALPORT_API VR_DLLEXPORT
#else
#define SERIALPORT_API VR_DLLIMPORT
#endif

VR_EXTERN_C_BEGIN

/* A handler of received bytes: (special-handling tag, byte); nonzero when it
 * took the byte. */
typedef int(VR_CDECL* SERIALPORT_TRATADOR)(int tag, int byte);
/* A receive function stored in the cell of SERIALPORT_aponta_pf_leRX: the
 * next byte of the port (0-255) or -1. */
typedef int(VR_CDECL* SERIALPORT_LERX)(int port);

/* Speed codes of nSERIALconf. Codes 0 and 1 are both 110 baud; every code
 * not named here opens the line at 9600. */
enum {
  SERIALPORT_VELOC_110 = 1,
  SERIALPORT_VELOC_300 = 2,
  SERIALPORT_VELOC_600 = 3,
  SERIALPORT_VELOC_1200 = 4,
  SERIALPORT_VELOC_2400 = 5,
  SERIALPORT_VELOC_4800 = 6,
  SERIALPORT_VELOC_9600 = 7,
  SERIALPORT_VELOC_19200 = 8,
  SERIALPORT_VELOC_38400 = 9,
  SERIALPORT_VELOC_57600 = 10,
  SERIALPORT_VELOC_115200 = 11,
  SERIALPORT_VELOC_230400 = 12
};

/* Library start and end. */
SERIALPORT_API int VR_CDECL SERIALPORT_inicia_serial(void);
SERIALPORT_API void VR_CDECL SERIALPORT_encerra_serial(void);
SERIALPORT_API int VR_STDCALL SERIALPORT_tratou_argumento(const char* argumento);
SERIALPORT_API void VR_STDCALL SERIALPORT_proibe_porta(int porta);
SERIALPORT_API void VR_STDCALL SERIALPORT_controla_fluxo(int porta, int linhas);
SERIALPORT_API int32_t* VR_CDECL SERIALPORT_aponta_max_portas(void);
SERIALPORT_API int32_t* VR_CDECL SERIALPORT_aponta_flags_select(void);
SERIALPORT_API SERIALPORT_LERX* VR_CDECL SERIALPORT_aponta_pf_leRX(void);

/* Opening, configuring, closing. */
SERIALPORT_API void VR_STDCALL nSERIALconf(int porta, int velocidade, int stop_bits, int paridade,
                                           int bits_dados, int ignorado);
SERIALPORT_API void VR_STDCALL nSERIALabre_serial(int porta);
SERIALPORT_API void VR_STDCALL nSERIALfecha_serial(int porta);
SERIALPORT_API int VR_STDCALL nSERIALreset(int porta);

/* Transmit. */
SERIALPORT_API int VR_STDCALL nSERIALtransm(int porta, int byte);
SERIALPORT_API int VR_STDCALL nSERIALbloco(int porta, unsigned char** ponteiro, int* contagem);
SERIALPORT_API int VR_STDCALL nSERIALblocoapl(int porta, const unsigned char* ponteiro,
                                              int contagem);
SERIALPORT_API int VR_STDCALL nSERIALiniciaTX(int porta);
SERIALPORT_API int VR_STDCALL nSERIALstatusTX(int porta);

/* Receive. */
SERIALPORT_API int VR_STDCALL nSERIALleRX(int porta);
SERIALPORT_API int VR_STDCALL nSERIALleRX_real(int porta);
SERIALPORT_API int VR_STDCALL nSERIALiniciaRX(int porta);
SERIALPORT_API int VR_STDCALL nSERIALerro(int porta, int limpa);

/* Lines. */
SERIALPORT_API int VR_STDCALL nSERIALativaRTS(int porta);
SERIALPORT_API int VR_STDCALL nSERIALdesativaRTS(int porta);
SERIALPORT_API int VR_STDCALL nSERIALativaDTR(int porta);
SERIALPORT_API int VR_STDCALL n_ativaSERIAL(int porta);
SERIALPORT_API int VR_STDCALL nSERIALdesativaDTR(int porta);
SERIALPORT_API int VR_STDCALL nSERIAL_CTSativo(int porta);
SERIALPORT_API int VR_STDCALL nSERIAL_DSRativo(int porta);

/* Special handling and the scheduler hook. The event of
 * SERIALPORT_Ev_tratamento_especial is an eventfd descriptor owned by the
 * caller (0 or less: none). */
SERIALPORT_API int VR_STDCALL SERIALPORT_tratamento_func_especial(int porta, int marca,
                                                                  SERIALPORT_TRATADOR tratador);
SERIALPORT_API int VR_STDCALL SERIALPORT_registrou_func_tratamento(SERIALPORT_TRATADOR tratador);
SERIALPORT_API void VR_STDCALL SERIALPORT_Ev_tratamento_especial(int porta, intptr_t evento);
SERIALPORT_API void VR_CDECL SERIALPORT_escalador(void);

/* Kept for older callers; they do nothing. */
SERIALPORT_API void VR_STDCALL nSERIALmodoRTS(int porta, int modo);
SERIALPORT_API void VR_STDCALL SERIALPORT_limpa_aux_rx(int porta);
SERIALPORT_API void VR_STDCALL SERIALPORT_ativa_break(int porta, int valor);
SERIALPORT_API void VR_STDCALL SERIALPORT_muda_io(int porta, int endereco);
SERIALPORT_API int VR_STDCALL SERIALPORT_mudou_irq(int porta, int irq);
SERIALPORT_API int VR_STDCALL SERIALPORT_testa_uart(int porta);

VR_EXTERN_C_END

#endif
