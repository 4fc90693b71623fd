/* ecfif: the contract between the point-of-sale host and every fiscal-printer
 * driver. Each driver library exports the ECFIF_* and ECFCHQ_* operations it
 * offers (an absent one is either not exported or answers 15); the shared
 * settings cells, the hook cells and the calls that reach the hooks live in
 * fpcommon, one copy per process; fpnotsup answers 15 for three optional
 * operations a host may bind from it when a driver lacks them.
 *
 * Every operation returns an int: a result code below, a yes/no answer
 * (1/0) for the capability queries named pode_, suporta_, tem_ and
 * ECFIF_envelope_suportado, or a cell address for the aponta_ calls. Texts
 * go in NUL-terminated; texts come back in caller buffers. Amounts,
 * quantities and counters travel as decimal digit text without a decimal
 * point.
 *
 * A driver defines ECFIF_DRIVER_BUILD before including this header so that
 * its definitions of the contract operations are exported. */
#ifndef VORN_ECFIF_H
#define VORN_ECFIF_H

#include <stddef.h>
#include <stdint.h>

#include "vorn/abi.h"
#include "vorn/serialport.h"

#ifdef ECFIF_DRIVER_BUILD
#define ECFIF_API VR_DLLEXPORT
#else
#define ECFIF_API VR_DLLIMPORT
#endif

#ifdef FPCOMMON_BUILD
#define FPCOMMON_API VR_DLLEXPORT
#else
#define FPCOMMON_API VR_DLLIMPORT
#endif

#ifdef __cplusplus
#define ECFIF_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ECFIF_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

VR_EXTERN_C_BEGIN

/* ------------------------------------------------------------------------
 * ECFIF_resultado: result codes, the same meaning across the drivers. */
typedef int ECFIF_resultado;

enum {
  ECFIF_OK = 0,
  ECFIF_R_ESTADO = 1,               /* not allowed in the current state */
  ECFIF_R_ARGUMENTO = 2,            /* bad argument */
  ECFIF_R_NAO_PROGRAMADO = 4,       /* not programmed; the file-signing hook failed */
  ECFIF_R_MF_CHEIA = 5,             /* fiscal memory full */
  ECFIF_R_RECUSADO_ECF = 9,         /* the printer refused the command */
  ECFIF_R_PAPEL = 11,               /* paper out or near end */
  ECFIF_R_ERRO_ECF = 12,            /* printer error; a reply of unexpected length */
  ECFIF_R_VIOLACAO = 13,            /* violation detected by the printer */
  ECFIF_R_MF_AUSENTE = 14,          /* fiscal memory or tape memory absent */
  ECFIF_R_NAO_SUPORTADO = 15,       /* not supported; unknown command */
  ECFIF_R_Z_PENDENTE = 16,          /* the day must be closed first */
  ECFIF_R_EM_INTERVENCAO = 17,      /* the printer is in technical intervention */
  ECFIF_R_DIA_FECHADO = 18,         /* the day is already closed */
  ECFIF_R_TABELA = 19,              /* table full or index out of range */
  ECFIF_R_RAM = 20,                 /* printer RAM error; clock before the movement date */
  ECFIF_R_AUTENTICACAO = 22,        /* authentication or bank failure */
  ECFIF_R_RECUSADO = 24,            /* refused */
  ECFIF_R_INTERVENCAO = 29,         /* intervention required */
  ECFIF_R_RELOGIO_CURTO = 30,       /* clock reply too short */
  ECFIF_R_ARG_LONGO = 32,           /* argument too long */
  ECFIF_R_STATUS_DESCONHECIDO = 34, /* printer status not in the driver's tables */
  ECFIF_R_TRANSMISSAO = 36,         /* NAK after the last retry, or a transmit queue error */
  ECFIF_R_TEMPO_ESGOTADO = 37,      /* time-out waiting for the printer */
  ECFIF_R_SEM_COMUNICACAO = 39,     /* no port, no communication, model not recognised */
  ECFIF_R_ERROS_LINHA = 40,         /* parity, overrun or framing errors, then a time-out */
  ECFIF_R_CHECAGEM = 41,            /* reply check failed */
  ECFIF_R_SEM_MEMORIA = 42,         /* no memory for a work area */
  ECFIF_R_OCUPADO = 43,             /* printer busy */
  ECFIF_R_BUFFERS = 44,          /* no protocol buffers; a reading's output file failed to open */
  ECFIF_R_GRAVACAO_LEITURA = 45, /* writing a streamed reading failed, or the callback stopped it */
  ECFIF_R_RESPOSTA_LONGA = 46,   /* reply too long */
  ECFIF_R_X_PENDENTE = 47,       /* an X reading is due */
  ECFIF_R_SEM_CHEQUE = 61,       /* cheque printing not available */
  ECFIF_R_SEM_ACESSORIO = 69,    /* no CMC-7 reader, or a bar-code type the printer lacks */
  ECFIF_R_ARQ_LEITURA = 81,      /* the fiscal-memory reading file could not be created */
  ECFIF_R_GRAVA_PROX_DOC = 82,   /* the next-document-number file could not be written */
  ECFIF_R_LE_PROX_DOC = 83       /* the next-document-number file could not be read */
};

/* A printer error code n that the driver's table does not map. */
#define ECFIF_R_BASE_ERRO_ECF 1000
#define ECFIF_R_ERRO_ECF_N(n) (ECFIF_R_BASE_ERRO_ECF + (n))
/* An outside vendor library or one of its functions could not be bound;
 * n is the slot registry's code. */
#define ECFIF_R_BASE_VINCULO 20900
#define ECFIF_R_VINCULO_N(n) (ECFIF_R_BASE_VINCULO + (n))

/* ------------------------------------------------------------------------
 * ECFIF_estado: document states, as the state readers answer them and as
 * byte 46 of ECFIF_cfg keeps them. */
typedef int ECFIF_estado;

enum {
  ECFIF_ESTADO_SEM_DIA = 1,      /* idle, fiscal day not opened */
  ECFIF_ESTADO_LIVRE = 2,        /* idle, day open */
  ECFIF_ESTADO_CUPOM = 3,        /* fiscal receipt open, items being registered */
  ECFIF_ESTADO_CNF = 4,          /* non-fiscal receipt open */
  ECFIF_ESTADO_VINCULADO = 5,    /* linked (credit/debit) receipt open */
  ECFIF_ESTADO_PAGAMENTO = 6,    /* fiscal receipt totalled, payment in progress */
  ECFIF_ESTADO_FECHAMENTO = 7,   /* fiscal receipt paid, closing pending */
  ECFIF_ESTADO_FECHAMENTO2 = 8,  /* later closing stage (printer-specific) */
  ECFIF_ESTADO_RELGER = 9,       /* management report open */
  ECFIF_ESTADO_FAMILIA = 10,     /* a state of one printer family only */
  ECFIF_ESTADO_DIA_FECHADO = 51, /* day closed by a Z reading */
  ECFIF_ESTADO_SUMIU = 52        /* the document the driver had opened is gone (idle) */
};

/* Serial speed codes of the speed cell: serialport's codes of nSERIALconf. */
#define ECFIF_VELOC_9600 SERIALPORT_VELOC_9600
#define ECFIF_VELOC_19200 SERIALPORT_VELOC_19200
#define ECFIF_VELOC_38400 SERIALPORT_VELOC_38400
#define ECFIF_VELOC_57600 SERIALPORT_VELOC_57600
#define ECFIF_VELOC_115200 SERIALPORT_VELOC_115200
#define ECFIF_VELOC_230400 SERIALPORT_VELOC_230400

/* Parity cell. */
#define ECFIF_PARIDADE_NENHUMA 0
#define ECFIF_PARIDADE_IMPAR 1
#define ECFIF_PARIDADE_PAR 2

/* ------------------------------------------------------------------------
 * Records that cross the boundary. Every record with a byte layout is
 * packed; its offsets are part of the interface. */
#pragma pack(push, 1)

/* ECFIF_descritor: the capability descriptor that ECFIF_versao leaves in
 * the retained reply (24 bytes) and that fills bytes 2-25 of ECFIF_cfg.
 * Bytes not named here hold driver-specific constants. */
typedef struct ECFIF_descritor {
  uint8_t versao[2];       /* 0: firmware major, minor */
  char letra;              /* 2: driver letter ('Q' for the Bematech serial driver) */
  uint8_t colunas;         /* 3: printer columns */
  uint8_t linhas_corte;    /* 4: lines to feed at the end of a report before cutting */
  uint8_t especifico5[2];  /* 5-6 */
  uint8_t recursos;        /* 7: ECFIF_DESC_CORTA */
  uint8_t recursos_doc;    /* 8: ECFIF_DESC_CHEQUE, ECFIF_DESC_AUTENTICA, ECFIF_DESC_VERSO */
  uint8_t especifico9[13]; /* 9-21 */
  uint8_t tem_cmc7;        /* 22: 1 when the printer has a CMC-7 reader */
  uint8_t especifico23;    /* 23 */
} ECFIF_descritor;

#define ECFIF_DESC_CORTA 0x01u     /* byte 7: the printer cuts paper */
#define ECFIF_DESC_CHEQUE 0x01u    /* byte 8: cheque printing */
#define ECFIF_DESC_AUTENTICA 0x02u /* byte 8: document authentication */
#define ECFIF_DESC_VERSO 0x08u     /* byte 8: back of the cheque (drivers that use it) */

/* ECFIF_cfg: the printer configuration record (100 bytes), owned by
 * fpcommon (ECFIF_aponta_cfg), filled by ECFIF_le_configuracao and kept by
 * ECFIF_pega_configuracao. It counts as read while byte 2 or 3 is not zero.
 * A failed reading leaves it zeroed except the driver's defaults in bytes
 * 5-8 (5 = '0' or, on fpepson, 50 columns and on fpvrt the columns cell's
 * low byte; 6 = 0, or 4 on fpvrt; 7 = 1, 8 = '-'). How the firmware is
 * stored in bytes 0-1 is the driver's (fpepson: a 16-bit number, major * 256
 * + minor, little-endian; fpvrt: the same two bytes as 2-3, the BCD word of
 * "VersaoSW" high byte first, 03.03.04 being 03 04). */
typedef struct ECFIF_cfg {
  uint8_t versao_firmware[2]; /* 0: per driver (see above) */
  ECFIF_descritor descritor;  /* 2 */
  uint8_t fabricacao[18];     /* 26: the fabrication record of ECFIF_le_fabricacao */
  uint8_t num_ecf[2];         /* 44: ECF number, 4 BCD digits */
  uint8_t estado;             /* 46: ECFIF_estado when read */
  uint8_t data_movimento[3];  /* 47: BCD day, month, year; zero with no day open */
  uint8_t coo[3];             /* 50: last fiscal document number, 6 BCD digits */
  char marca[21];             /* 53: blank-padded to 20, NUL */
  char modelo[21];            /* 74: blank-padded to 20, NUL */
  uint8_t zero[5];            /* 95 */
} ECFIF_cfg;

/* datalida: the 8-byte date-time of ECFIF_le_datalida (fpcommon keeps a
 * cell for it). */
typedef struct ECFIF_datalida {
  uint8_t dia;     /* BCD */
  uint8_t mes;     /* BCD */
  uint8_t seculo;  /* 0x20 */
  uint8_t ano;     /* BCD */
  uint8_t hora;    /* BCD */
  uint8_t minuto;  /* BCD */
  uint8_t segundo; /* BCD */
  uint8_t verao;   /* summer time: 0 or 1 */
} ECFIF_datalida;

/* The tax-rate record of ECFIF_le_tributacao (10 bytes). */
typedef struct ECFIF_tributacao {
  uint8_t tipo;     /* 0 ICMS, 20 ISS, 99 not programmed, 4 substitution, 5 exempt,
                       6 not taxed, 24-26 their ISS counterparts */
  char codigo[3];   /* "01"-"16", "FF", "II", "NN", "SF", "SI", "SN" and NUL */
  char aliquota[6]; /* "dd.dd" and NUL */
} ECFIF_tributacao;

/* ECFIF_rz: the last-Z record of ECFIF_le_rz (960 bytes): 120 slots of
 * unsigned 64-bit little-endian numbers. A driver writes the slots its
 * printer provides and leaves the others as the caller put them. */
#define ECFIF_RZ_SLOTS 120
#define ECFIF_RZ_ALIQUOTAS 20
typedef struct ECFIF_rz {
  uint64_t data;                              /* 0: date of the Z as the number ddmmyyyy */
  uint64_t coo;                               /* 8 */
  uint64_t crz;                               /* 16 */
  uint64_t cro;                               /* 24 */
  uint64_t contador32;                        /* 32: driver-specific counter */
  uint64_t gt_inicial;                        /* 40: grand total at the start of the day */
  uint64_t gt;                                /* 48: grand total */
  uint64_t canc_icms;                         /* 56 */
  uint64_t canc_iss;                          /* 64 */
  uint64_t acresc_icms;                       /* 72 */
  uint64_t acresc_iss;                        /* 80 */
  uint64_t desc_icms;                         /* 88 */
  uint64_t desc_iss;                          /* 96 */
  uint64_t f1;                                /* 104: substitution */
  uint64_t i1;                                /* 112: exempt */
  uint64_t n1;                                /* 120: not taxed */
  uint64_t fs1;                               /* 128: the same three for ISS */
  uint64_t is1;                               /* 136 */
  uint64_t ns1;                               /* 144 */
  uint64_t coo_inicial;                       /* 152: COO at the start of the day */
  uint64_t reservado[20];                     /* 160-319 */
  uint64_t icms_total[ECFIF_RZ_ALIQUOTAS];    /* 320 + 8k */
  uint64_t icms_aliquota[ECFIF_RZ_ALIQUOTAS]; /* 480 + 8k */
  uint64_t iss_total[ECFIF_RZ_ALIQUOTAS];     /* 640 + 8k */
  uint64_t iss_aliquota[ECFIF_RZ_ALIQUOTAS];  /* 800 + 8k */
} ECFIF_rz;

#pragma pack(pop)

/* ECFIF_nvmem: the descriptor of a driver's persistent block, returned by
 * ECFIF_aponta_nvmem. Same layout as the persistent-memory library's block
 * record, so the host hands it to that library unchanged. The driver sets
 * ECFIF_NVMEM_ALTERADO on every change of the block; the host saves the
 * block when it sees the bit and restores it before the driver is used. */
typedef struct ECFIF_nvmem {
  void* dados;
  uint16_t tamanho;
  uint8_t id;
  uint8_t flags;
} ECFIF_nvmem;

#define ECFIF_NVMEM_ALTERADO 0x01u

/* Ato COTEPE 17/04 context, in the host's memory: the driver's work area
 * and its size. */
typedef struct ECFIF_atocotepe {
  void* area;
  int32_t tamanho;
} ECFIF_atocotepe;

ECFIF_STATIC_ASSERT(sizeof(ECFIF_descritor) == 24, "ECFIF_descritor size");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_descritor, letra) == 2, "ECFIF_descritor letra");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_descritor, colunas) == 3, "ECFIF_descritor colunas");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_descritor, linhas_corte) == 4, "ECFIF_descritor linhas_corte");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_descritor, recursos) == 7, "ECFIF_descritor recursos");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_descritor, recursos_doc) == 8, "ECFIF_descritor recursos_doc");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_descritor, tem_cmc7) == 22, "ECFIF_descritor tem_cmc7");
ECFIF_STATIC_ASSERT(sizeof(ECFIF_cfg) == 100, "ECFIF_cfg size");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, versao_firmware) == 0, "ECFIF_cfg versao_firmware");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, descritor) == 2, "ECFIF_cfg descritor");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, fabricacao) == 26, "ECFIF_cfg fabricacao");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, num_ecf) == 44, "ECFIF_cfg num_ecf");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, estado) == 46, "ECFIF_cfg estado");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, data_movimento) == 47, "ECFIF_cfg data_movimento");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, coo) == 50, "ECFIF_cfg coo");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, marca) == 53, "ECFIF_cfg marca");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, modelo) == 74, "ECFIF_cfg modelo");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_cfg, zero) == 95, "ECFIF_cfg zero");
ECFIF_STATIC_ASSERT(sizeof(ECFIF_datalida) == 8, "ECFIF_datalida size");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_datalida, seculo) == 2, "ECFIF_datalida seculo");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_datalida, verao) == 7, "ECFIF_datalida verao");
ECFIF_STATIC_ASSERT(sizeof(ECFIF_tributacao) == 10, "ECFIF_tributacao size");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_tributacao, codigo) == 1, "ECFIF_tributacao codigo");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_tributacao, aliquota) == 4, "ECFIF_tributacao aliquota");
ECFIF_STATIC_ASSERT(sizeof(ECFIF_rz) == 960, "ECFIF_rz size");
ECFIF_STATIC_ASSERT(sizeof(ECFIF_rz) == 8 * ECFIF_RZ_SLOTS, "ECFIF_rz slots");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, coo) == 8, "ECFIF_rz coo");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, crz) == 16, "ECFIF_rz crz");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, cro) == 24, "ECFIF_rz cro");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, contador32) == 32, "ECFIF_rz contador32");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, gt_inicial) == 40, "ECFIF_rz gt_inicial");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, gt) == 48, "ECFIF_rz gt");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, canc_icms) == 56, "ECFIF_rz canc_icms");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, acresc_iss) == 80, "ECFIF_rz acresc_iss");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, desc_icms) == 88, "ECFIF_rz desc_icms");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, desc_iss) == 96, "ECFIF_rz desc_iss");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, f1) == 104, "ECFIF_rz f1");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, ns1) == 144, "ECFIF_rz ns1");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, coo_inicial) == 152, "ECFIF_rz coo_inicial");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, icms_total) == 320, "ECFIF_rz icms_total");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, icms_aliquota) == 480, "ECFIF_rz icms_aliquota");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, iss_total) == 640, "ECFIF_rz iss_total");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_rz, iss_aliquota) == 800, "ECFIF_rz iss_aliquota");
/* The persistent-memory block record: {data pointer, u16 size, u8 number,
 * u8 flags} with this ABI's padding. */
ECFIF_STATIC_ASSERT(offsetof(ECFIF_nvmem, dados) == 0, "ECFIF_nvmem dados");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_nvmem, tamanho) == sizeof(void*), "ECFIF_nvmem tamanho");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_nvmem, id) == sizeof(void*) + 2, "ECFIF_nvmem id");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_nvmem, flags) == sizeof(void*) + 3, "ECFIF_nvmem flags");
ECFIF_STATIC_ASSERT(sizeof(ECFIF_nvmem) == 2 * sizeof(void*), "ECFIF_nvmem size");
ECFIF_STATIC_ASSERT(offsetof(ECFIF_atocotepe, tamanho) == sizeof(void*), "ECFIF_atocotepe tamanho");

/* ------------------------------------------------------------------------
 * Reading callbacks of the fiscal-memory readings to the host. Either may
 * be null, not both. A non-zero answer stops the reading. */
typedef int (*ECFIF_saida_leitura)(int caractere);           /* every character */
typedef int (*ECFIF_saida_leitura_linha)(const char* texto); /* progress after each line */

/* Host hooks (plain C convention, caller pops), installed in fpcommon's
 * cells; an empty cell means no hook. */

/* Warning to the operator. motivo: ECFIF_AVISO_*; texto may be null. */
typedef int (*ECFIF_pfunc_aviso)(int motivo, const char* texto);
#define ECFIF_AVISO_LIMPA 0  /* clears the warning */
#define ECFIF_AVISO_INSIRA 1 /* asks the operator to insert the document */
#define ECFIF_AVISO_RETIRE 2 /* asks the operator to remove it */
#define ECFIF_AVISO_TEXTO 3  /* shows a short text (at most 16 characters) */

/* Exclusive-access bracket: fase ECFIF_ENVELOPE_*, and the address of the
 * envelope word that fpcommon keeps for the host's bookkeeping. */
typedef void (*ECFIF_pfunc_envelope)(int fase, int* palavra);
#define ECFIF_ENVELOPE_INICIA 0          /* before an exchange */
#define ECFIF_ENVELOPE_TERMINA 1         /* after it */
#define ECFIF_ENVELOPE_LIBERA_E_RETOMA 2 /* the driver lets go of the device for a moment */

/* Signs a generated fiscal file: 0 when the signed file was produced under
 * the final name. */
typedef int (*ECFIF_pfunc_assina_paf)(const char* temporario, const char* arquivo_final);

/* Yield, called from every busy-wait loop of every driver. */
typedef void (*FPCOMMON_pfunc_escalador)(void);

/* ------------------------------------------------------------------------
 * fpcommon: settings cells (each call returns the address of its cell),
 * hook cells, and the calls that reach the hooks. */
FPCOMMON_API ECFIF_datalida* VR_STDCALL ECFIF_aponta_datalida(void);
FPCOMMON_API int* VR_STDCALL
ECFIF_aponta_versao_firmware(void);                           /* major * 256 + minor; 0 unknown */
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_porta_serial(void); /* 1 */
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_veloc_serial(void); /* ECFIF_VELOC_9600 */
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_paridade(void);     /* ECFIF_PARIDADE_NENHUMA */
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_modo_reducao(void); /* 0 */
FPCOMMON_API int* VR_STDCALL
ECFIF_aponta_inicio_dia_com_lx(void); /* 1: opening the day prints an X */
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_usando_8_bits(void);
FPCOMMON_API int* VR_STDCALL ECFIF_aponta_sem_converter_brascii(void);
/* 128 entries: the plain-ASCII replacement of code-page 850 character 0x80 + i. */
FPCOMMON_API char* VR_STDCALL ECFIF_aponta_tab_brascii(void);
FPCOMMON_API uint8_t* VR_STDCALL ECFIF_aponta_modo_driver(void);
FPCOMMON_API uint8_t* VR_STDCALL ECFIF_aponta_usando_driver(void);
#define ECFIF_TAM_CONTA_FALHA 68
FPCOMMON_API uint8_t* VR_STDCALL ECFIF_aponta_conta_falha(void); /* 68 bytes kept for the host */
FPCOMMON_API ECFIF_cfg* VR_STDCALL ECFIF_aponta_cfg(void);
FPCOMMON_API int* VR_STDCALL ECFCHQ_aponta_largura(void); /* 1696 */
FPCOMMON_API int* VR_STDCALL ECFCHQ_aponta_altura(void);  /* 713 */
FPCOMMON_API int* VR_STDCALL ECFCHQ_aponta_ano_com_4(void);

FPCOMMON_API ECFIF_pfunc_aviso* VR_STDCALL ECFIF_aponta_pfunc_aviso(void);
FPCOMMON_API ECFIF_pfunc_envelope* VR_STDCALL ECFIF_aponta_pfunc_envelope(void);
FPCOMMON_API ECFIF_pfunc_assina_paf* VR_STDCALL ECFIF_aponta_pfunc_assina_paf(void);
FPCOMMON_API FPCOMMON_pfunc_escalador* VR_STDCALL FPCOMMON_aponta_pfunc_escalador(void);

/* Envelope hook with phase 0, 1 or 2; nothing without a hook. */
FPCOMMON_API void VR_STDCALL ECFIF_envelope_inicia(void);
FPCOMMON_API void VR_STDCALL ECFIF_envelope_termina(void);
FPCOMMON_API void VR_STDCALL ECFIF_envelope_libera_e_retoma(void);
/* The warning hook's answer; 0 without a hook. */
FPCOMMON_API int VR_STDCALL ECFIF_avisa_txt_motivo(int motivo, const char* texto);
FPCOMMON_API int VR_STDCALL ECFIF_avisa_motivo(int motivo);
/* Common start arguments "ECF_PARID=" (SEM, PAR, IMPAR), "ECF_VELOC="
 * (9600 to 230400), "ECF_MODO_REDUCAO=" (a number), "ECF_INICIO_DIA_COM_LX",
 * any case: 1 when taken (an unknown parity or speed is taken and
 * ignored), 0 otherwise. */
FPCOMMON_API int VR_STDCALL FPCOMMON_tratou_argumento(const char* argumento);
/* The yield hook, when installed. */
FPCOMMON_API void VR_STDCALL FPCOMMON_escalador(void);
/* "FPCOMMON 1.11.1", also the data item _FPCOMMON_texto_id_versao. */
FPCOMMON_API const char* VR_STDCALL FPCOMMON_versao_da_biblioteca(void);
FPCOMMON_API extern const char _FPCOMMON_texto_id_versao[];

/* ------------------------------------------------------------------------
 * Driver operations. */

/* Opening, closing and raw access. */
ECFIF_API int VR_STDCALL ECFIF_tratou_argumento(const char* argumento); /* 1 taken, 0 not */
ECFIF_API int VR_STDCALL ECFIF_abre(void);
ECFIF_API int VR_STDCALL ECFIF_abre_com_relat(void);
ECFIF_API int VR_STDCALL ECFIF_fim_protocolo(void);
ECFIF_API int VR_STDCALL ECFIF_libera_memoria(void);
ECFIF_API int VR_STDCALL ECFIF_verifica(void);
ECFIF_API int VR_STDCALL ECFIF_le_configuracao(ECFIF_cfg* cfg);
ECFIF_API int VR_STDCALL ECFIF_pega_configuracao(void);
ECFIF_API int VR_STDCALL ECFIF_versao(void);
ECFIF_API int VR_STDCALL ECFIF_apenas_versao(void);
ECFIF_API const char* VR_STDCALL ECFIF_versao_da_biblioteca(void);
ECFIF_API extern const char _ECFIF_texto_id_versao[];
ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void);
ECFIF_API int VR_STDCALL ECFIF_repete(void);
ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void);
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void);
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void);
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void); /* default 300 */
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void);
ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void);
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void);
ECFIF_API int VR_STDCALL ECFIF_ajusta_carac(int c);

/* Receipt. identifica_consumidor tipo: 0 clears all, 1 document number,
 * 2 name, 3 address. */
ECFIF_API int VR_STDCALL ECFIF_inicio_venda(void);
ECFIF_API int VR_STDCALL ECFIF_inic_venda_txt(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_identifica_consumidor(int tipo, const char* texto);
ECFIF_API int VR_STDCALL ECFIF_suporta_id_consumidor(void);
ECFIF_API int VR_STDCALL ECFIF_id_aplicacao(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_cabecalho(void);
ECFIF_API int VR_STDCALL ECFIF_descritivo(int indice, const char* texto);
ECFIF_API int VR_STDCALL ECFIF_publicit(int indice, const char* texto);
ECFIF_API int VR_STDCALL ECFIF_guarda_subtotal(const char* valor);
ECFIF_API int VR_STDCALL ECFIF_imprime_total(const char* valor);
ECFIF_API int VR_STDCALL ECFIF_troco(const char* valor);
ECFIF_API int VR_STDCALL ECFIF_fim_venda(void);
ECFIF_API int VR_STDCALL ECFIF_canc_cupom(void);
ECFIF_API int VR_STDCALL ECFIF_canc_anterior(void);
ECFIF_API int VR_STDCALL ECFIF_pode_canc_anterior(void);
ECFIF_API int VR_STDCALL ECFIF_cancela(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_maximo_de_itens(void);
ECFIF_API int VR_STDCALL ECFIF_max_itens_anteriores(void);
ECFIF_API int VR_STDCALL ECFIF_modo_multiplicacao(void);
ECFIF_API int VR_STDCALL ECFIF_consiste_linha(const char* texto);

/* Items and adjustments (item registration is in each driver's family). */
ECFIF_API int VR_STDCALL ECFIF_canc_it_posic(unsigned int posicao);
ECFIF_API int VR_STDCALL ECFIF_desc_item_pos(int posicao, const char* valor);
ECFIF_API int VR_STDCALL ECFIF_acresc_item_pos(int posicao, const char* valor);
ECFIF_API int VR_STDCALL ECFIF_desconto_subtot(const char* valor);
ECFIF_API int VR_STDCALL ECFIF_acresc_subtot(const char* valor);
ECFIF_API int VR_STDCALL ECFIF_canc_desconto(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_pode_desc_item(void);
ECFIF_API int VR_STDCALL ECFIF_pode_acres_item(void);
ECFIF_API int VR_STDCALL ECFIF_suporta_desc_item_pos(void);

/* Payment (payment itself is in each driver's family). nome: at least 17
 * bytes. */
ECFIF_API int VR_STDCALL ECFIF_le_forma_de_pagamento(int indice, char* nome);

/* X and Z readings. */
ECFIF_API int VR_STDCALL ECFIF_leitura_x(void);
ECFIF_API int VR_STDCALL ECFIF_leitura_x_com_relat(void);
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca1(void);
ECFIF_API int VR_STDCALL ECFIF_leit_x_troca2(void);
ECFIF_API int VR_STDCALL ECFIF_reducao_z(void);
ECFIF_API int VR_STDCALL ECFIF_reducao_z_com_relat(void);
ECFIF_API int VR_STDCALL ECFIF_rz_sem_esperar(void);
ECFIF_API int VR_STDCALL ECFIF_espera_terminar_reducao(void);
ECFIF_API int VR_STDCALL ECFIF_pode_reduzir(void);
ECFIF_API int VR_STDCALL ECFIF_pode_ler_rz(void);
ECFIF_API int VR_STDCALL ECFIF_pode_ler_dados_antes_da_rz(void);
ECFIF_API int VR_STDCALL ECFIF_le_rz(ECFIF_rz* rz, int n);
ECFIF_API int VR_STDCALL ECFIF_mf_dia_livre(void); /* 5 when the fiscal memory is full */

/* Non-fiscal documents and reports. */
ECFIF_API int VR_STDCALL ECFIF_inicia_cnf(int indice);
ECFIF_API int VR_STDCALL ECFIF_fim_cnf(void);
ECFIF_API int VR_STDCALL ECFIF_le_cnf(int indice, char* nome);
ECFIF_API int VR_STDCALL ECFIF_cnf_vinculado(void);
ECFIF_API int VR_STDCALL ECFIF_copia_de_cnf_vinculado(void);
ECFIF_API int VR_STDCALL ECFIF_fim_cnf_vinc(void);
ECFIF_API int VR_STDCALL ECFIF_inicio_nao_icms(void);
ECFIF_API int VR_STDCALL ECFIF_final_nao_icms(void);
ECFIF_API int VR_STDCALL ECFIF_abre_relatorio(void);
ECFIF_API int VR_STDCALL ECFIF_tem_relger(void);
ECFIF_API int VR_STDCALL ECFIF_fim_relat(void);
ECFIF_API int VR_STDCALL ECFIF_imprime_linha(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_imprime_expandido(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_linha_marcacao(int n);
ECFIF_API int VR_STDCALL ECFIF_espaceja(int n);
/* texto: a caption for the drivers that print one; others ignore it. */
ECFIF_API int VR_STDCALL ECFIF_imprime_codbarras(int tipo, const char* codigo, const char* texto);
/* A result code, not yes/no: 0 bar codes can be printed, 15 not. */
ECFIF_API int VR_STDCALL ECFIF_permite_imprimir_codbarras(void);

/* Cheques and authentication. */
ECFIF_API int VR_STDCALL ECFIF_autenticacao(const char* texto);
ECFIF_API int VR_STDCALL ECFIF_tem_doc_autent(void);
ECFIF_API int VR_STDCALL ECFIF_le_cmc7(char* buffer, int tamanho);
ECFIF_API int VR_STDCALL ECFCHQ_imprime_cheque(const char* favorecido, const char* cidade,
                                               const char* data, const char* banco,
                                               const char* valor, const char* texto1,
                                               const char* texto2, const char* opcao);
ECFIF_API int VR_STDCALL ECFCHQ_cancela_cheque(void);
ECFIF_API int VR_STDCALL ECFCHQ_usa_verso_cheque(const char* a, const char* b);
ECFIF_API int VR_STDCALL ECFCHQ_imprime_verso_cheque(const char* a, const char* b, const char* c);

/* Readers. le_info is le_info_modo with mode 1. */
ECFIF_API int VR_STDCALL ECFIF_le_info(char* texto, int indice);
ECFIF_API int VR_STDCALL ECFIF_le_info_modo(char* texto, int indice, int modo);
ECFIF_API int VR_STDCALL ECFIF_le_fabricacao(void);
ECFIF_API int VR_STDCALL ECFIF_le_relogio(void);
ECFIF_API int VR_STDCALL ECFIF_le_datalida(ECFIF_datalida* data);
ECFIF_API int VR_STDCALL ECFIF_le_tributacao(int indice, ECFIF_tributacao* registro);
ECFIF_API int VR_STDCALL ECFIF_le_sensores(void);
ECFIF_API int VR_STDCALL ECFIF_le_selec_sensores(int seletor);
ECFIF_API int VR_STDCALL ECFIF_sensores_ok(void);

/* Drawer and clock. */
ECFIF_API int VR_STDCALL ECFIF_abre_gaveta(void);
ECFIF_API int VR_STDCALL ECFIF_entra_verao(void);
ECFIF_API int VR_STDCALL ECFIF_sai_verao(void);

/* Fiscal memory and fiscal files. Ranges are texts: by date DDMMYYDDMMYY
 * (12 characters), by Z two 4-digit numbers (8), by COO 12 characters. The
 * int at saida, when given, is set by the driver. */
ECFIF_API int VR_STDCALL ECFIF_mf_le_por_data(const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_data(const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mf_le_por_reducoes(const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mf_le_simpl_por_reducoes(const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco(ECFIF_saida_leitura fnc, ECFIF_saida_leitura_linha fnl);
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_data(ECFIF_saida_leitura fnc,
                                                    ECFIF_saida_leitura_linha fnl,
                                                    const char* faixa, int tipo);
ECFIF_API int VR_STDCALL ECFIF_mf_em_disco_por_reducao(ECFIF_saida_leitura fnc,
                                                       ECFIF_saida_leitura_linha fnl,
                                                       const char* faixa, int tipo);
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_data(const char* arquivo, int* saida,
                                                  const char* faixa, int tipo);
ECFIF_API int VR_STDCALL ECFIF_mf_em_arq_por_reducao(const char* arquivo, int* saida,
                                                     const char* faixa, int tipo);
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo(const char* arquivo, int* saida,
                                                  const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_data(const char* arquivo, int* saida,
                                                   const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mfd_em_arq_por_coo_com_refer(const char* arquivo, int* saida,
                                                            const char* faixa,
                                                            const char* referencia);
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_coo(ECFIF_saida_leitura fnc,
                                                    ECFIF_saida_leitura_linha fnl,
                                                    const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mfd_em_disco_por_data(ECFIF_saida_leitura fnc,
                                                     ECFIF_saida_leitura_linha fnl,
                                                     const char* faixa);
ECFIF_API int VR_STDCALL ECFIF_mf_aborta_leitura(void);
ECFIF_API int VR_STDCALL ECFIF_mf_estat(void);
ECFIF_API int VR_STDCALL ECFIF_atocotepe_inicia(ECFIF_atocotepe* ctx, int n);
ECFIF_API int VR_STDCALL ECFIF_atocotepe_gera(ECFIF_atocotepe* ctx, const char* tipo_registro,
                                              const char* arquivo, int n);
ECFIF_API int VR_STDCALL ECFIF_atocotepe_termina(ECFIF_atocotepe* ctx);
/* Without a signing hook the temporary file is renamed to the final one. */
ECFIF_API int VR_STDCALL ECFIF_assina_paf(const char* temporario, const char* arquivo_final);

/* Optional operations some drivers export (declared by those drivers), all
 * ECFIF_-prefixed, argument count in brackets: aponta_argum_x30,
 * aponta_id_protocolo, aponta_redir_local, aponta_redir_ativo1,
 * aponta_redir_ativo2, exec [1], exec_argum [2], exec_argum_ [2],
 * exec_arg_rep [2], cmd_string [2], suporta_cmd_string [1], pode_arredondar,
 * registra [1], canc_item [2], desconto_item [1], desconta [1],
 * desc_subtot [1], forma_de_pagamento [4], pagamento [1], pagto [5],
 * permite_vincular [1], abre_cdc [1], c85_abrir_relatorio [1],
 * registra_em_cnf [2], texto_avulso [2], configura_avulso [4],
 * imprime_avulso, imprime_qrcode [1], permite_imprimir_qrcode, le_dados [2],
 * le_chave_de_busca_cfe_por_coo [2], corrige_relogio, mf_em_planilha [2],
 * mf_em_disco_0, c85_mfd_em_disco [2], c85_mfd_le_por_coo [1],
 * c85_mfd_le_por_data [1], binMF_em_arq [4], binMF_por_crz [6],
 * binMF_por_data [6], binMFD_por_coo [6], binMFD_por_data [6],
 * AC1704_por_coo [6], AC1704_por_data [6], gera_arquivo_NFP [3].
 *
 * fpnotsup exports ECFIF_mfd_em_arq_por_coo_com_refer (sets *saida to 0
 * when given), ECFIF_permite_imprimir_codbarras and ECFIF_imprime_codbarras,
 * each answering 15. */

VR_EXTERN_C_END

#endif
