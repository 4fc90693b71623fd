// The exports of the InterfaceEpson stand-in, one line each: every function
// hands its arguments to the stand-in's answer (interfaceepson.cpp). The
// old-library build leaves out the EPSON_SCU_ functions.
#include "standin.hpp"

extern "C" {
// Gives each library function a C entry point that packs its arguments, in order, into a braced
// list and returns what interfaceepson::answer gives for the function's name. No state is kept and
// no argument is checked or changed here, so behaviour is decided behind answer(). Parameter types
// carry the meaning: const char* is text going in, int32_t a number, and a non-const pointer a
// place the callee can write to. The EPSON_SCU_ functions take only text pointers, even where the
// plain function of similar name takes numbers.
IE_EXPORT EPSON_Serial_Abrir_PortaEX(void) {
  return interfaceepson::answer("EPSON_Serial_Abrir_PortaEX", {});
}
IE_EXPORT EPSON_Serial_Fechar_Porta(void) {
  return interfaceepson::answer("EPSON_Serial_Fechar_Porta", {});
}
// Text and number travel in one list, each with its own type, so the list must keep the order of
// the parameters.
IE_EXPORT EPSON_Sys_Log(const char* a0, int32_t a1) {
  return interfaceepson::answer("EPSON_Sys_Log", {a0, a1});
}
IE_EXPORT EPSON_Impressora_Abrir_Gaveta(void) {
  return interfaceepson::answer("EPSON_Impressora_Abrir_Gaveta", {});
}
#if !INTERFACEEPSON_NOSCU
// An undefined INTERFACEEPSON_NOSCU counts as 0 in #if, so these functions are built in by
// default. With the macro set to 1 the symbol does not exist at all, and a lookup by name cannot
// find it.
IE_EXPORT EPSON_SCU_Impressora_Abrir_Gaveta(void) {
  return interfaceepson::answer("EPSON_SCU_Impressora_Abrir_Gaveta", {});
}
#endif
// The quoted name has to equal the export's name. The compiler does not compare them, so a copied
// line with an old string would answer for the wrong function.
IE_EXPORT EPSON_Autenticar_Imprimir(const char* a0) {
  return interfaceepson::answer("EPSON_Autenticar_Imprimir", {a0});
}
IE_EXPORT EPSON_Autenticar_Reimprimir(void) {
  return interfaceepson::answer("EPSON_Autenticar_Reimprimir", {});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_Cancela_Cupom_Fiscal_Nao_Fiscal(void) {
  return interfaceepson::answer("EPSON_SCU_Cancela_Cupom_Fiscal_Nao_Fiscal", {});
}
#endif
IE_EXPORT EPSON_Cheque_Cancelar_Impressao(void) {
  return interfaceepson::answer("EPSON_Cheque_Cancelar_Impressao", {});
}
IE_EXPORT EPSON_Cheque_Configurar_Moeda(const char* a0, const char* a1) {
  return interfaceepson::answer("EPSON_Cheque_Configurar_Moeda", {a0, a1});
}
IE_EXPORT EPSON_Cheque_Ejetar_Endosso(void) {
  return interfaceepson::answer("EPSON_Cheque_Ejetar_Endosso", {});
}
// Numbers sit at a2 and a4 between the texts. C linkage puts no parameter types in the exported
// name, so a caller that declares another order still links and passes wrong values.
IE_EXPORT EPSON_Cheque_Endosso_EstacaoCFG(const char* a0, const char* a1, int32_t a2,
                                          const char* a3, int32_t a4) {
  return interfaceepson::answer("EPSON_Cheque_Endosso_EstacaoCFG", {a0, a1, a2, a3, a4});
}
IE_EXPORT EPSON_Cheque_ImprimirEX(const char* a0, const char* a1, int32_t a2, const char* a3,
                                  const char* a4, const char* a5, const char* a6) {
  return interfaceepson::answer("EPSON_Cheque_ImprimirEX", {a0, a1, a2, a3, a4, a5, a6});
}
// The pointer is not const because the callee may write into it. No size is passed, so the
// caller's buffer must be large enough for whatever text is answered.
IE_EXPORT EPSON_Cheque_Ler_MICR(char* a0) {
  return interfaceepson::answer("EPSON_Cheque_Ler_MICR", {a0});
}
IE_EXPORT EPSON_Fiscal_Cancelar_Cupom(void) {
  return interfaceepson::answer("EPSON_Fiscal_Cancelar_Cupom", {});
}
#if !INTERFACEEPSON_NOSCU
// Takes a text, while EPSON_Fiscal_Cancelar_Cupom takes nothing; the two cannot share one function
// pointer type.
IE_EXPORT EPSON_SCU_Fiscal_Cancelar_Cupom(const char* a0) {
  return interfaceepson::answer("EPSON_SCU_Fiscal_Cancelar_Cupom", {a0});
}
#endif
IE_EXPORT EPSON_Fiscal_Cancelar_Item(const char* a0) {
  return interfaceepson::answer("EPSON_Fiscal_Cancelar_Item", {a0});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_Fiscal_Cancelar_ItemEX(const char* a0) {
  return interfaceepson::answer("EPSON_SCU_Fiscal_Cancelar_ItemEX", {a0});
}
#endif
IE_EXPORT EPSON_Impressora_Cortar_Papel(void) {
  return interfaceepson::answer("EPSON_Impressora_Cortar_Papel", {});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_Impressora_Cortar_Papel(void) {
  return interfaceepson::answer("EPSON_SCU_Impressora_Cortar_Papel", {});
}
#endif
// A single number still goes in braces, since answer() takes its arguments as a list whatever
// their count.
IE_EXPORT EPSON_Config_Habilita_EAD(int32_t a0) {
  return interfaceepson::answer("EPSON_Config_Habilita_EAD", {a0});
}
IE_EXPORT EPSON_Config_Horario_Verao(void) {
  return interfaceepson::answer("EPSON_Config_Horario_Verao", {});
}
IE_EXPORT EPSON_Config_Aliquota(const char* a0, int32_t a1) {
  return interfaceepson::answer("EPSON_Config_Aliquota", {a0, a1});
}
#if !INTERFACEEPSON_NOSCU
// Three texts here against a text and a number in EPSON_Config_Aliquota, so a caller switching
// between them has to convert the number and supply one more argument.
IE_EXPORT EPSON_SCU_Config_Aliquota(const char* a0, const char* a1, const char* a2) {
  return interfaceepson::answer("EPSON_SCU_Config_Aliquota", {a0, a1, a2});
}
#endif
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_NaoFiscal_Sangria_Fundo_TrocoEX(const char* a0, const char* a1,
                                                    const char* a2) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Sangria_Fundo_TrocoEX", {a0, a1, a2});
}
#endif
#if !INTERFACEEPSON_NOSCU
// The plain EPSON_Config_Horario_Verao has no parameter, but this one needs a text.
IE_EXPORT EPSON_SCU_Config_Horario_Verao(const char* a0) {
  return interfaceepson::answer("EPSON_SCU_Config_Horario_Verao", {a0});
}
#endif
IE_EXPORT EPSON_Obter_Dados_Impressora(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Dados_Impressora", {a0});
}
IE_EXPORT EPSON_Obter_Dados_Usuario(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Dados_Usuario", {a0});
}
IE_EXPORT EPSON_Fiscal_Desconto_Acrescimo_Item(const char* a0, int32_t a1, int32_t a2, int32_t a3) {
  return interfaceepson::answer("EPSON_Fiscal_Desconto_Acrescimo_Item", {a0, a1, a2, a3});
}
// The second text pushes the three numbers to a2, a3 and a4; in
// EPSON_Fiscal_Desconto_Acrescimo_Item they are a1, a2 and a3.
IE_EXPORT EPSON_Fiscal_Desconto_Acrescimo_ItemEX(const char* a0, const char* a1, int32_t a2,
                                                 int32_t a3, int32_t a4) {
  return interfaceepson::answer("EPSON_Fiscal_Desconto_Acrescimo_ItemEX", {a0, a1, a2, a3, a4});
}
#if !INTERFACEEPSON_NOSCU
// The name has no "Fiscal_" part, unlike the plain function's. Building it by putting "SCU_" into
// the plain name would give a symbol that is not exported.
IE_EXPORT EPSON_SCU_Desconto_Acrescimo_ItemEX(const char* a0, const char* a1, const char* a2,
                                              const char* a3) {
  return interfaceepson::answer("EPSON_SCU_Desconto_Acrescimo_ItemEX", {a0, a1, a2, a3});
}
#endif
IE_EXPORT EPSON_Fiscal_Desconto_Acrescimo_Subtotal(const char* a0, int32_t a1, int32_t a2,
                                                   int32_t a3) {
  return interfaceepson::answer("EPSON_Fiscal_Desconto_Acrescimo_Subtotal", {a0, a1, a2, a3});
}
#if !INTERFACEEPSON_NOSCU
// "Fiscal_" is absent here as well, and an "EX" ends the name although the plain subtotal function
// has none.
IE_EXPORT EPSON_SCU_Desconto_Acrescimo_SubtotalEX(const char* a0, const char* a1, const char* a2) {
  return interfaceepson::answer("EPSON_SCU_Desconto_Acrescimo_SubtotalEX", {a0, a1, a2});
}
#endif
IE_EXPORT EPSON_Fiscal_Abrir_Cupom(const char* a0, const char* a1, const char* a2, const char* a3,
                                   int32_t a4) {
  return interfaceepson::answer("EPSON_Fiscal_Abrir_Cupom", {a0, a1, a2, a3, a4});
}
#if !INTERFACEEPSON_NOSCU
// Three texts only: the plain EPSON_Fiscal_Abrir_Cupom has four and a number after them.
IE_EXPORT EPSON_SCU_Fiscal_Abrir_CupomEX(const char* a0, const char* a1, const char* a2) {
  return interfaceepson::answer("EPSON_SCU_Fiscal_Abrir_CupomEX", {a0, a1, a2});
}
#endif
IE_EXPORT EPSON_Fiscal_Fechar_Cupom(int32_t a0, int32_t a1) {
  return interfaceepson::answer("EPSON_Fiscal_Fechar_Cupom", {a0, a1});
}
IE_EXPORT EPSON_Fiscal_Imprimir_MensagemEX(const char* a0) {
  return interfaceepson::answer("EPSON_Fiscal_Imprimir_MensagemEX", {a0});
}
// The number is the third argument, between two pairs of texts; EPSON_NaoFiscal_Pagamento has the
// same layout but answers under its own name.
IE_EXPORT EPSON_Fiscal_Pagamento(const char* a0, const char* a1, int32_t a2, const char* a3,
                                 const char* a4) {
  return interfaceepson::answer("EPSON_Fiscal_Pagamento", {a0, a1, a2, a3, a4});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_Fiscal_PagamentoEX(const char* a0, const char* a1, const char* a2,
                                       const char* a3, const char* a4) {
  return interfaceepson::answer("EPSON_SCU_Fiscal_PagamentoEX", {a0, a1, a2, a3, a4});
}
#endif
// Numbers are at a3, a6 and a8, and the other six arguments are texts. With this many neighbours
// of the same type, swapping two in the list would still compile.
IE_EXPORT EPSON_Fiscal_Vender_Item(const char* a0, const char* a1, const char* a2, int32_t a3,
                                   const char* a4, const char* a5, int32_t a6, const char* a7,
                                   int32_t a8) {
  return interfaceepson::answer("EPSON_Fiscal_Vender_Item", {a0, a1, a2, a3, a4, a5, a6, a7, a8});
}
// The first nine parameters match EPSON_Fiscal_Vender_Item in type and order, and two more numbers
// follow them.
IE_EXPORT EPSON_Fiscal_Vender_Item_AD(const char* a0, const char* a1, const char* a2, int32_t a3,
                                      const char* a4, const char* a5, int32_t a6, const char* a7,
                                      int32_t a8, int32_t a9, int32_t a10) {
  return interfaceepson::answer("EPSON_Fiscal_Vender_Item_AD",
                                {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10});
}
#if !INTERFACEEPSON_NOSCU
// Nine arguments again, but all are texts, so the numbers at a3, a6 and a8 of the plain function
// must arrive here as strings.
IE_EXPORT EPSON_SCU_Fiscal_Vender_ItemEX(const char* a0, const char* a1, const char* a2,
                                         const char* a3, const char* a4, const char* a5,
                                         const char* a6, const char* a7, const char* a8) {
  return interfaceepson::answer("EPSON_SCU_Fiscal_Vender_ItemEX",
                                {a0, a1, a2, a3, a4, a5, a6, a7, a8});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Abrir_CCD(const char* a0, const char* a1, int32_t a2, const char* a3) {
  return interfaceepson::answer("EPSON_NaoFiscal_Abrir_CCD", {a0, a1, a2, a3});
}
#if !INTERFACEEPSON_NOSCU
// Seven texts, against three texts and a number in EPSON_NaoFiscal_Abrir_CCD.
IE_EXPORT EPSON_SCU_NaoFiscal_Abrir_CCDEX(const char* a0, const char* a1, const char* a2,
                                          const char* a3, const char* a4, const char* a5,
                                          const char* a6) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Abrir_CCDEX", {a0, a1, a2, a3, a4, a5, a6});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Abrir_Comprovante(const char* a0, const char* a1, const char* a2,
                                            const char* a3, int32_t a4) {
  return interfaceepson::answer("EPSON_NaoFiscal_Abrir_Comprovante", {a0, a1, a2, a3, a4});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_NaoFiscal_Abrir_ComprovanteEX(const char* a0, const char* a1, const char* a2) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Abrir_ComprovanteEX", {a0, a1, a2});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Abrir_Relatorio_Gerencial(const char* a0) {
  return interfaceepson::answer("EPSON_NaoFiscal_Abrir_Relatorio_Gerencial", {a0});
}
#if !INTERFACEEPSON_NOSCU
// Same parameter as the plain function, so one function pointer type fits both and only the
// looked-up name differs.
IE_EXPORT EPSON_SCU_NaoFiscal_Abrir_Relatorio_GerencialEX(const char* a0) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Abrir_Relatorio_GerencialEX", {a0});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Cancelar_Comprovante(void) {
  return interfaceepson::answer("EPSON_NaoFiscal_Cancelar_Comprovante", {});
}
IE_EXPORT EPSON_NaoFiscal_Fechar_CCD(int32_t a0) {
  return interfaceepson::answer("EPSON_NaoFiscal_Fechar_CCD", {a0});
}
IE_EXPORT EPSON_NaoFiscal_Fechar_Comprovante(int32_t a0) {
  return interfaceepson::answer("EPSON_NaoFiscal_Fechar_Comprovante", {a0});
}
#if !INTERFACEEPSON_NOSCU
// Two texts replace the single number of EPSON_NaoFiscal_Fechar_Comprovante.
IE_EXPORT EPSON_SCU_NaoFiscal_Fechar_ComprovanteEX(const char* a0, const char* a1) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Fechar_ComprovanteEX", {a0, a1});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Fechar_Relatorio_Gerencial(int32_t a0) {
  return interfaceepson::answer("EPSON_NaoFiscal_Fechar_Relatorio_Gerencial", {a0});
}
#if !INTERFACEEPSON_NOSCU
// Takes one text, where the plain closing calls EPSON_NaoFiscal_Fechar_CCD and
// EPSON_NaoFiscal_Fechar_Relatorio_Gerencial each take one number.
IE_EXPORT EPSON_SCU_NaoFiscal_Fechar_CCD_RGEX(const char* a0) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Fechar_CCD_RGEX", {a0});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Fundo_Troco(const char* a0, int32_t a1) {
  return interfaceepson::answer("EPSON_NaoFiscal_Fundo_Troco", {a0, a1});
}
IE_EXPORT EPSON_NaoFiscal_Nova_Via_CCD(void) {
  return interfaceepson::answer("EPSON_NaoFiscal_Nova_Via_CCD", {});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_NaoFiscal_Nova_Via_CCD(void) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Nova_Via_CCD", {});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Imprimir_Linha(const char* a0) {
  return interfaceepson::answer("EPSON_NaoFiscal_Imprimir_Linha", {a0});
}
IE_EXPORT EPSON_NaoFiscal_Imprimir_LinhaEX(const char* a0) {
  return interfaceepson::answer("EPSON_NaoFiscal_Imprimir_LinhaEX", {a0});
}
// Five numbers come first and the text last, the reverse of the text-first order used by most
// functions here.
IE_EXPORT EPSON_NaoFiscal_Imprimir_Codigo_Barras(int32_t a0, int32_t a1, int32_t a2, int32_t a3,
                                                 int32_t a4, const char* a5) {
  return interfaceepson::answer("EPSON_NaoFiscal_Imprimir_Codigo_Barras", {a0, a1, a2, a3, a4, a5});
}
IE_EXPORT EPSON_NaoFiscal_Reimprimir_CCD(void) {
  return interfaceepson::answer("EPSON_NaoFiscal_Reimprimir_CCD", {});
}
IE_EXPORT EPSON_NaoFiscal_Pagamento(const char* a0, const char* a1, int32_t a2, const char* a3,
                                    const char* a4) {
  return interfaceepson::answer("EPSON_NaoFiscal_Pagamento", {a0, a1, a2, a3, a4});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_NaoFiscal_Reimprimir_CCD(void) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Reimprimir_CCD", {});
}
#endif
IE_EXPORT EPSON_NaoFiscal_Sangria(const char* a0, int32_t a1) {
  return interfaceepson::answer("EPSON_NaoFiscal_Sangria", {a0, a1});
}
IE_EXPORT EPSON_NaoFiscal_Vender_Item(const char* a0, const char* a1, int32_t a2) {
  return interfaceepson::answer("EPSON_NaoFiscal_Vender_Item", {a0, a1, a2});
}
#if !INTERFACEEPSON_NOSCU
// Drops the number that EPSON_NaoFiscal_Vender_Item takes as its third argument and keeps the two
// texts.
IE_EXPORT EPSON_SCU_NaoFiscal_Vender_ItemEX(const char* a0, const char* a1) {
  return interfaceepson::answer("EPSON_SCU_NaoFiscal_Vender_ItemEX", {a0, a1});
}
#endif
// Two separate writable buffers: both need room, as neither size is known to the callee.
IE_EXPORT EPSON_Obter_Arredonda_Trunca_Fabricacao(char* a0, char* a1) {
  return interfaceepson::answer("EPSON_Obter_Arredonda_Trunca_Fabricacao", {a0, a1});
}
// Despite the Obter in its name, no parameter is writable: four texts and a number go in, and the
// only thing that comes back is the return value.
IE_EXPORT EPSON_Obter_Arquivos_Binarios(const char* a0, const char* a1, int32_t a2, const char* a3,
                                        const char* a4) {
  return interfaceepson::answer("EPSON_Obter_Arquivos_Binarios", {a0, a1, a2, a3, a4});
}
IE_EXPORT EPSON_Obter_Arquivo_Binario_MF(const char* a0) {
  return interfaceepson::answer("EPSON_Obter_Arquivo_Binario_MF", {a0});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_Obter_Binario_MF(const char* a0, const char* a1, const char* a2,
                                     const char* a3) {
  return interfaceepson::answer("EPSON_SCU_Obter_Binario_MF", {a0, a1, a2, a3});
}
#endif
#if !INTERFACEEPSON_NOSCU
// The parameter list is identical to EPSON_SCU_Obter_Binario_MF, so only the quoted name keeps
// their answers apart.
IE_EXPORT EPSON_SCU_Obter_Binario_MFD(const char* a0, const char* a1, const char* a2,
                                      const char* a3) {
  return interfaceepson::answer("EPSON_SCU_Obter_Binario_MFD", {a0, a1, a2, a3});
}
#endif
IE_EXPORT EPSON_Obter_Caracteres_Linha(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Caracteres_Linha", {a0});
}
IE_EXPORT EPSON_Obter_Casas_Decimais(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Casas_Decimais", {a0});
}
// Mixed directions: a0 is read and a1 can be written, with const the only difference between them.
// The name has no "SCU_" part and the function stands outside the guard, so it stays in either
// build.
IE_EXPORT EPSON_ESC_ECF_Obter_Chave_Busca_CFE(const char* a0, char* a1) {
  return interfaceepson::answer("EPSON_ESC_ECF_Obter_Chave_Busca_CFE", {a0, a1});
}
IE_EXPORT EPSON_Obter_Cliche_UsuarioEX(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Cliche_UsuarioEX", {a0});
}
IE_EXPORT EPSON_Obter_Contadores(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Contadores", {a0});
}
#if !INTERFACEEPSON_NOSCU
// The result buffer comes last, after two input texts. It is one of the two EPSON_SCU_ functions
// with a writable parameter.
IE_EXPORT EPSON_SCU_Obter_Dados(const char* a0, const char* a1, char* a2) {
  return interfaceepson::answer("EPSON_SCU_Obter_Dados", {a0, a1, a2});
}
#endif
IE_EXPORT EPSON_Obter_Dados_Jornada(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Dados_Jornada", {a0});
}
// Four numbers stand between two leading texts and a closing one, and all of the texts are inputs.
IE_EXPORT EPSON_Obter_Dados_MF_MFD(const char* a0, const char* a1, int32_t a2, int32_t a3,
                                   int32_t a4, int32_t a5, const char* a6) {
  return interfaceepson::answer("EPSON_Obter_Dados_MF_MFD", {a0, a1, a2, a3, a4, a5, a6});
}
IE_EXPORT EPSON_Obter_Dados_Ultima_RZ(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Dados_Ultima_RZ", {a0});
}
IE_EXPORT EPSON_Obter_Data_Hora_Jornada(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Data_Hora_Jornada", {a0});
}
IE_EXPORT EPSON_Obter_Desconto_Iss(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Desconto_Iss", {a0});
}
IE_EXPORT EPSON_Obter_Estado_Cupom(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Estado_Cupom", {a0});
}
// A pointer to a 32-bit integer, not a text buffer: a caller that passes the address of a narrower
// variable would have its neighbours overwritten by a full-width store.
IE_EXPORT EPSON_Obter_Estado_Horario_Verao(int32_t* a0) {
  return interfaceepson::answer("EPSON_Obter_Estado_Horario_Verao", {a0});
}
// Four buffers in one call, listed in the order declared; mixing up two would still compile,
// because all have the type char*.
IE_EXPORT EPSON_Obter_Estado_ImpressoraEX(char* a0, char* a1, char* a2, char* a3) {
  return interfaceepson::answer("EPSON_Obter_Estado_ImpressoraEX", {a0, a1, a2, a3});
}
IE_EXPORT EPSON_Obter_Estado_Memoria_Fiscal(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Estado_Memoria_Fiscal", {a0});
}
IE_EXPORT EPSON_Obter_Estado_MFD(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Estado_MFD", {a0});
}
IE_EXPORT EPSON_Obter_GT(char* a0) { return interfaceepson::answer("EPSON_Obter_GT", {a0}); }
IE_EXPORT EPSON_Obter_Hora_Relogio(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Hora_Relogio", {a0});
}
IE_EXPORT EPSON_Obter_Informacao_Ultimo_Documento(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Informacao_Ultimo_Documento", {a0});
}
IE_EXPORT EPSON_Obter_Numero_ECF_Loja(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Numero_ECF_Loja", {a0});
}
IE_EXPORT EPSON_Obter_Numero_Ultimo_Item(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Numero_Ultimo_Item", {a0});
}
IE_EXPORT EPSON_Obter_Numero_Usuario(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Numero_Usuario", {a0});
}
IE_EXPORT EPSON_Obter_Simbolo_Moeda(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Simbolo_Moeda", {a0});
}
IE_EXPORT EPSON_Obter_Tabela_Aliquotas(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Tabela_Aliquotas", {a0});
}
IE_EXPORT EPSON_Obter_Tabela_NaoFiscais(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Tabela_NaoFiscais", {a0});
}
IE_EXPORT EPSON_Obter_Tabela_Pagamentos(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Tabela_Pagamentos", {a0});
}
IE_EXPORT EPSON_Obter_Total_Acrescimos(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Total_Acrescimos", {a0});
}
IE_EXPORT EPSON_Obter_Total_Bruto(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Total_Bruto", {a0});
}
IE_EXPORT EPSON_Obter_Total_Cancelado(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Total_Cancelado", {a0});
}
IE_EXPORT EPSON_Obter_Total_Descontos(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Total_Descontos", {a0});
}
IE_EXPORT EPSON_Obter_Total_Troco(char* a0) {
  return interfaceepson::answer("EPSON_Obter_Total_Troco", {a0});
}
// Both buffers belong to a single answer, so they are handed over together instead of in two
// calls.
IE_EXPORT EPSON_Obter_Venda_Bruta(char* a0, char* a1) {
  return interfaceepson::answer("EPSON_Obter_Venda_Bruta", {a0, a1});
}
IE_EXPORT EPSON_Obter_Versao_SWBasicoEX(char* a0, char* a1, char* a2) {
  return interfaceepson::answer("EPSON_Obter_Versao_SWBasicoEX", {a0, a1, a2});
}
IE_EXPORT EPSON_RelatorioFiscal_Abrir_Jornada(void) {
  return interfaceepson::answer("EPSON_RelatorioFiscal_Abrir_Jornada", {});
}
// Each kind of argument meets here: input texts (a0, a1, a4), numbers by value (a2, a6), a
// writable text buffer (a3) and a writable integer (a5). Changing a type or dropping const would
// change what reaches answer().
IE_EXPORT EPSON_RelatorioFiscal_Leitura_MF(const char* a0, const char* a1, int32_t a2, char* a3,
                                           const char* a4, int32_t* a5, int32_t a6) {
  return interfaceepson::answer("EPSON_RelatorioFiscal_Leitura_MF", {a0, a1, a2, a3, a4, a5, a6});
}
#if !INTERFACEEPSON_NOSCU
// Five input texts and then the writable buffer at a5. The plain function has its buffer at a3,
// and its writable integer has no counterpart here.
IE_EXPORT EPSON_SCU_RelatorioFiscal_Leitura_MF(const char* a0, const char* a1, const char* a2,
                                               const char* a3, const char* a4, char* a5) {
  return interfaceepson::answer("EPSON_SCU_RelatorioFiscal_Leitura_MF", {a0, a1, a2, a3, a4, a5});
}
#endif
IE_EXPORT EPSON_RelatorioFiscal_LeituraX(void) {
  return interfaceepson::answer("EPSON_RelatorioFiscal_LeituraX", {});
}
#if !INTERFACEEPSON_NOSCU
IE_EXPORT EPSON_SCU_RelatorioFiscal_LeituraX(void) {
  return interfaceepson::answer("EPSON_SCU_RelatorioFiscal_LeituraX", {});
}
#endif
// The fourth argument is a writable buffer, so a caller has to provide storage for it as well as
// the two texts and the number.
IE_EXPORT EPSON_RelatorioFiscal_RZ(const char* a0, const char* a1, int32_t a2, char* a3) {
  return interfaceepson::answer("EPSON_RelatorioFiscal_RZ", {a0, a1, a2, a3});
}
#if !INTERFACEEPSON_NOSCU
// Three input texts and no buffer: text that the plain EPSON_RelatorioFiscal_RZ could write to a3
// has no place to go in this call.
IE_EXPORT EPSON_SCU_RelatorioFiscal_RZEX(const char* a0, const char* a1, const char* a2) {
  return interfaceepson::answer("EPSON_SCU_RelatorioFiscal_RZEX", {a0, a1, a2});
}
#endif
}  // extern "C"
