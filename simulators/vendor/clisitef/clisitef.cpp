// Stand-in for the SiTef interactive client library: every call journalled
// with all its arguments (texts in full), the answers from the scripts. It
// gives commands no meaning: a continue step hands back whatever the script
// says (command, field type, minimum, maximum and buffer text).
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>

#include "vorn/sim/simcore.hpp"

namespace {

namespace sim = vorn::sim;

// Each row pairs an export's name with one letter per argument, a return letter and the default
// answer. Read against the signatures below, s is a text passed in, i an integer of 16 or 32 bits,
// O and h are pointers to 32-bit and 16-bit results, o and b are character buffers to fill, and n
// is the size of the buffer before it. A signature change has to be made in three places that
// agree: the row, the export's parameters and its sim::call. ValidaCampoCodigoEmBarras, for
// example, is "sO" for a text and an int32_t pointer.
const sim::Function kFunctions[] = {
    {"ConfiguraIntSiTefInterativo", "sssi", 'i', "0"},
    {"ConfiguraIntSiTefInterativoEx", "sssis", 'i', "0"},
    {"IniciaFuncaoSiTefInterativo", "issssss", 'i', "0"},
    {"IniciaFuncaoAASiTefInterativo", "isssssis", 'i', "0"},
    {"CorrespondenteBancarioSiTefInterativo", "sssss", 'i', "0"},
    // out1 command, out2 field type, out3 minimum, out4 maximum, out5 the
    // buffer's text (a text of the capacity or longer fills it with no NUL).
    {"ContinuaFuncaoSiTefInterativo", "OOhhbni", 'i', "0"},
    {"FinalizaFuncaoSiTefInterativo", "issss", 'v', nullptr},
    {"FinalizaTransacaoSiTefInterativo", "isss", 'v', nullptr},
    {"LeCartaoInterativo", "s", 'i', "0"},
    {"LeSenhaInterativo", "s", 'i', "0"},
    {"EscreveMensagemPermanentePinPad", "s", 'i', "0"},
    {"LeSimNaoPinPad", "s", 'i', "0"},
    {"VerificaPresencaPinPad", "", 'i', "1"},
    {"ValidaCampoCodigoEmBarras", "sO", 'i', "0"},
    {"ObtemDadoPinPadEx", "sss", 'i', "0"},
    {"IniciaFuncaoSiTefInterativoConsultaPBM", "sssssss", 'i', "0"},
    {"IniciaFuncaoSiTefInterativoConsultaVidalink", "ssssss", 'i', "0"},
    {"InformaProdutoVendaVidalink", "isis", 'i', "0"},
    {"IniciaFuncaoSiTefInterativoVendaVidalink", "sissss", 'i', "0"},
    {"InformaProdutoCancelamentoVidalink", "isi", 'i', "0"},
    {"IniciaFuncaoSiTefInterativoCancelamentoVidalink", "iissssssss", 'i', "0"},
    {"ConsultaQtdeDescontoSocioTorcedor", "siss", 'i', "0"},
    {"RemoveDescontoSocioTorcedor", "si", 'i', "0"},
    {"RegistraDescontoSocioTorcedorSequencial", "ssssssi", 'i', "0"},
    // out1 the reply (cut to its size), out2 the 16-bit count word.
    {"EnviaRecebeSiTefDireto", "iiisionhissssi", 'i', "0"},
    // out1 and out2: the two version texts, cut to 67 characters.
    {"ObtemVersao", "oo", 'i', "0"},
};

// Bytes ObtemVersao may write to each caller buffer: 67 characters and the closing NUL. It is a
// std::size_t so that std::min can compare it with strlen's result, as both arguments must have
// one type.
constexpr std::size_t kVersionSize = 68;

}  // namespace

// Has to follow the table it names. The exports below keep no state and check no order among
// themselves, so a continue step is forwarded even when no start call came before it.
VORN_SIM_TABLE(kFunctions)

extern "C" {

// The exports in this file carry no VR_STDCALL, unlike those of mp2032.cpp and cis.cpp, so they
// use the compiler's default calling convention. On 32-bit Windows the caller has to declare the
// same one, or the stack is left unbalanced.
VR_DLLEXPORT int32_t ConfiguraIntSiTefInterativo(const char* address, const char* store,
                                                 const char* terminal, int32_t reserved) {
  return sim::call("ConfiguraIntSiTefInterativo", address, store, terminal, reserved).i32();
}

// Has a row and a script name of its own: it does not pass through the shorter form, so an answer
// written for one name is not an answer for the other.
VR_DLLEXPORT int32_t ConfiguraIntSiTefInterativoEx(const char* address, const char* store,
                                                   const char* terminal, int32_t reserved,
                                                   const char* parameters) {
  return sim::call("ConfiguraIntSiTefInterativoEx", address, store, terminal, reserved, parameters)
      .i32();
}

VR_DLLEXPORT int32_t IniciaFuncaoSiTefInterativo(int32_t function, const char* t1, const char* i1,
                                                 const char* i2, const char* i3, const char* t2,
                                                 const char* parameters) {
  return sim::call("IniciaFuncaoSiTefInterativo", function, t1, i1, i2, i3, t2, parameters).i32();
}

// Differs from IniciaFuncaoSiTefInterativo by the integer n, which sits between t2 and parameters.
// That is the i before the last s in its row.
VR_DLLEXPORT int32_t IniciaFuncaoAASiTefInterativo(int32_t function, const char* t1, const char* i1,
                                                   const char* i2, const char* i3, const char* t2,
                                                   int32_t n, const char* parameters) {
  return sim::call("IniciaFuncaoAASiTefInterativo", function, t1, i1, i2, i3, t2, n, parameters)
      .i32();
}

// Takes no function number: its five arguments are all texts, where the two start calls above
// begin with an integer.
VR_DLLEXPORT int32_t CorrespondenteBancarioSiTefInterativo(const char* i1, const char* i2,
                                                           const char* i3, const char* t2,
                                                           const char* parameters) {
  return sim::call("CorrespondenteBancarioSiTefInterativo", i1, i2, i3, t2, parameters).i32();
}

// The five pointers are the caller's own and go straight to the call, which fills them as out1 to
// out5; capacity and value are inputs and take no out number. Minimum and maximum are 16 bits
// wide, so the caller must not pass pointers to 32-bit variables and expect the upper half to be
// set. No terminator is added here: with a capacity of 8, a scripted text of 8 characters takes
// every byte, and the caller has to bound its own reading.
VR_DLLEXPORT int32_t ContinuaFuncaoSiTefInterativo(int32_t* command, int32_t* field_type,
                                                   int16_t* minimum, int16_t* maximum, char* buffer,
                                                   int32_t capacity, int32_t value) {
  return sim::call("ContinuaFuncaoSiTefInterativo", command, field_type, minimum, maximum, buffer,
                   capacity, value)
      .i32();
}

// A void function: its row has 'v' and a null default, so there is no i32() to read. The call is
// still made for its journal entry.
VR_DLLEXPORT void FinalizaFuncaoSiTefInterativo(int16_t n, const char* i1, const char* i2,
                                                const char* i3, const char* parameters) {
  sim::call("FinalizaFuncaoSiTefInterativo", n, i1, i2, i3, parameters);
}

VR_DLLEXPORT void FinalizaTransacaoSiTefInterativo(int16_t n, const char* i1, const char* i2,
                                                   const char* i3) {
  sim::call("FinalizaTransacaoSiTefInterativo", n, i1, i2, i3);
}

VR_DLLEXPORT int32_t LeCartaoInterativo(const char* message) {
  return sim::call("LeCartaoInterativo", message).i32();
}

VR_DLLEXPORT int32_t LeSenhaInterativo(const char* text) {
  return sim::call("LeSenhaInterativo", text).i32();
}

VR_DLLEXPORT int32_t EscreveMensagemPermanentePinPad(const char* message) {
  return sim::call("EscreveMensagemPermanentePinPad", message).i32();
}

VR_DLLEXPORT int32_t LeSimNaoPinPad(const char* message) {
  return sim::call("LeSimNaoPinPad", message).i32();
}

// The one row whose default is "1": with no script the answer is 1, where the other integer
// functions answer 0.
VR_DLLEXPORT int32_t VerificaPresencaPinPad() { return sim::call("VerificaPresencaPinPad").i32(); }

// The code is an input and type is the row's single output, so a script sets it as out1, apart
// from the returned answer.
VR_DLLEXPORT int32_t ValidaCampoCodigoEmBarras(const char* code, int32_t* type) {
  return sim::call("ValidaCampoCodigoEmBarras", code, type).i32();
}

// The parameter named second comes before first, and the call keeps that order, so the journal
// shows the arguments as they were passed.
VR_DLLEXPORT int32_t ObtemDadoPinPadEx(const char* second, const char* first, const char* request) {
  return sim::call("ObtemDadoPinPadEx", second, first, request).i32();
}

VR_DLLEXPORT int32_t IniciaFuncaoSiTefInterativoConsultaPBM(const char* a, const char* b,
                                                            const char* i1, const char* i2,
                                                            const char* i3, const char* c,
                                                            const char* d) {
  return sim::call("IniciaFuncaoSiTefInterativoConsultaPBM", a, b, i1, i2, i3, c, d).i32();
}

VR_DLLEXPORT int32_t IniciaFuncaoSiTefInterativoConsultaVidalink(const char* a, const char* b,
                                                                 const char* i1, const char* i2,
                                                                 const char* i3, const char* c) {
  return sim::call("IniciaFuncaoSiTefInterativoConsultaVidalink", a, b, i1, i2, i3, c).i32();
}

// The integers are 16 bits wide in the signature though the row marks them i, the same letter as
// for int32_t.
VR_DLLEXPORT int32_t InformaProdutoVendaVidalink(int16_t a, const char* text, int16_t b,
                                                 const char* text2) {
  return sim::call("InformaProdutoVendaVidalink", a, text, b, text2).i32();
}

VR_DLLEXPORT int32_t IniciaFuncaoSiTefInterativoVendaVidalink(const char* a, int16_t n,
                                                              const char* i1, const char* i2,
                                                              const char* i3, const char* b) {
  return sim::call("IniciaFuncaoSiTefInterativoVendaVidalink", a, n, i1, i2, i3, b).i32();
}

VR_DLLEXPORT int32_t InformaProdutoCancelamentoVidalink(int16_t a, const char* text, int16_t b) {
  return sim::call("InformaProdutoCancelamentoVidalink", a, text, b).i32();
}

VR_DLLEXPORT int32_t IniciaFuncaoSiTefInterativoCancelamentoVidalink(
    int16_t a, int16_t b, const char* a1, const char* a2, const char* t1, const char* t2,
    const char* b1, const char* b2, const char* b3, const char* t3) {
  return sim::call("IniciaFuncaoSiTefInterativoCancelamentoVidalink", a, b, a1, a2, t1, t2, b1, b2,
                   b3, t3)
      .i32();
}

VR_DLLEXPORT int32_t ConsultaQtdeDescontoSocioTorcedor(const char* t1, int32_t n, const char* t2,
                                                       const char* t3) {
  return sim::call("ConsultaQtdeDescontoSocioTorcedor", t1, n, t2, t3).i32();
}

VR_DLLEXPORT int32_t RemoveDescontoSocioTorcedor(const char* t, int32_t n) {
  return sim::call("RemoveDescontoSocioTorcedor", t, n).i32();
}

VR_DLLEXPORT int32_t RegistraDescontoSocioTorcedorSequencial(const char* t1, const char* t2,
                                                             const char* t3, const char* t4,
                                                             const char* t5, const char* t6,
                                                             int32_t n) {
  return sim::call("RegistraDescontoSocioTorcedorSequencial", t1, t2, t3, t4, t5, t6, n).i32();
}

// The size that limits the reply is the argument right after it, while length belongs to the
// request. As size is an int16_t, a reply buffer can be declared as 32767 bytes at most. The out
// pointer receives a 16-bit word.
VR_DLLEXPORT int32_t EnviaRecebeSiTefDireto(int16_t a, int16_t b, int16_t c, const char* request,
                                            int16_t length, char* reply, int16_t size, int16_t* out,
                                            int16_t d, const char* i1, const char* i2,
                                            const char* i3, const char* text, int16_t e) {
  return sim::call("EnviaRecebeSiTefDireto", a, b, c, request, length, reply, size, out, d, i1, i2,
                   i3, text, e)
      .i32();
}

// The caller gives no buffer sizes, so this export does not hand its pointers on as the others do:
// the script's texts go to local buffers first and are then cut to fit.
VR_DLLEXPORT int32_t ObtemVersao(char* first, char* second) {
  // The zero fill makes both texts empty when the script supplies none.
  std::string a(4096, '\0'), b(4096, '\0');
  // The call gets the local buffers even when first or second is null, so a null shows up only in
  // the checks below.
  const int32_t r = sim::call("ObtemVersao", a.data(), b.data()).i32();
  if (first) {
    // A text of 80 characters gives n = 67, and the NUL goes to first[67], the last of the 68
    // bytes. One of 10 gives n = 10, and the bytes after first[10] are left as they were.
    const std::size_t n = std::min(std::strlen(a.c_str()), kVersionSize - 1);
    std::memcpy(first, a.data(), n);
    first[n] = '\0';
  }
  // Checked apart from first, so a caller may ask for either text alone.
  if (second) {
    const std::size_t n = std::min(std::strlen(b.c_str()), kVersionSize - 1);
    std::memcpy(second, b.data(), n);
    second[n] = '\0';
  }
  // The texts have been copied whatever the answer is, so a scripted failure can still deliver
  // them.
  return r;
}

}  // extern "C"
