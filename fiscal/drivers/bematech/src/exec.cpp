// The table-driven executor and its raw entries.
#include <cstdio>

#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/plat/fs.hpp"

namespace fpbm {

namespace {

struct ParamRow {
  int parameter;
  int bytes;
};

// Command 35: answer length by parameter number.
constexpr ParamRow kParameters[] = {
    {0, 15},    {1, 2},     {2, 33},   {3, 9},    {4, 7},    {5, 7},    {6, 3},    {7, 3},
    {8, 2},     {9, 2},     {10, 2},   {11, 2},   {12, 2},   {13, 186}, {14, 2},   {15, 2},
    {16, 2},    {17, 1},    {18, 2},   {19, 2},   {20, 1},   {21, 1},   {22, 7},   {23, 6},
    {24, 9},    {25, 171},  {26, 6},   {27, 3},   {28, 1},   {29, 2},   {30, 7},   {31, 3},
    {32, 1925}, {33, 1550}, {34, 600}, {40, 20},  {41, 3},   {42, 20},  {43, 20},  {44, 20},
    {45, 2},    {46, 2},    {47, 60},  {48, 570}, {49, 620}, {50, 780}, {51, 570}, {52, 2},
    {53, 2},    {54, 3},    {55, 3},   {56, 3},   {57, 2},   {58, 20},  {59, 2},   {60, 42},
    {61, 6},    {62, 10},   {63, 10},  {64, 6},   {65, 1},   {66, 7},   {67, 3},   {68, 9},
    {70, 2},    {71, 2},    {72, 6},   {73, 18},  {74, 1},   {75, 1},   {253, 3},
};

struct LengthRow {
  int command;
  int bytes;
};
// Data bytes only, without ACK and status. Commands not listed answer 0 bytes. Command 35 is
// missing because its length depends on the parameter, which exec_argum looks up in kParameters.
constexpr LengthRow kLengths[] = {
    {8, 1925}, {23, 1},  {26, 33},  {27, 219}, {29, 7},   {30, 3},     {69, 1925},
    {71, 2},   {76, 39}, {87, 436}, {88, 621}, {6254, 2}, {6255, 308},
};

constexpr int kDataFirstCommands[] = {23, 26, 27, 29, 30, 35, 71, 76, 87, 88};
constexpr int kRawCommands[] = {22, 32, 35, 39, 57, 60, 61, 167, 6260, 6264, 6273, 6287};
// Commands sent without flushing the pending report text first. The tables here use the driver's
// command numbers, so they must be consulted before wire_command converts them.
constexpr int kNoFlush[] = {0, 19, 23, 26, 27, 29, 30, 34, 35, 71, 76, 87, 88};
constexpr int kExtended[] = {6248, 6249, 6250, 6251, 6252, 6254, 6255, 6260, 6264, 6273, 6287};

template <std::size_t N>
bool in(const int (&table)[N], int v) {
  for (int x : table) {
    if (x == v) return true;
  }
  return false;
}

}  // namespace

// An unknown parameter gives -1 rather than 0, so that exec_argum can tell it apart and fall back
// to its own length.
int parameter_length(int parameter) {
  for (const auto& r : kParameters) {
    if (r.parameter == parameter) return r.bytes;
  }
  return -1;
}

int table_answer_length(int command) {
  for (const auto& r : kLengths) {
    if (r.command == command) return r.bytes;
  }
  return 0;
}

unsigned table_flags(int command) {
  unsigned f = 0;
  if (in(kDataFirstCommands, command)) f |= kDataFirst;
  if (in(kRawCommands, command)) f |= kRaw;
  if (command == 8) f |= kStream | kStreamMf;
  if (command == 69) f |= kStream | kStreamLx;
  return f;
}

bool flushes_first(int command) { return !in(kNoFlush, command); }

int wire_command(int command) {
  // The 62xx commands travel as a two-byte code with 62 in the high byte: 6248 becomes 62 * 256 +
  // 48 = 15920.
  if (in(kExtended, command)) return 62 * 256 + (command - 6200);
  return command;
}

// ---------------------------------------------------------------------------

namespace {

// Sends the stored command: the command-34 check, the frame, the exchange.
int send_stored() {
  State& s = st();
  // Reached with nothing stored when a resend comes before any command, or after one refused for
  // missing parameters.
  if (!s.have_command || !s.params.data || !s.frame.data || !s.reply.data) return 44;
  // ACK and two status bytes make 3; the extended protocol adds a two-byte word. The sum is redone
  // at each send, so a resend follows the protocol then in force.
  s.expected = s.answer_length + (extended() ? 5 : 3);
  s.stream_file = nullptr;
  if (s.flags & kStreamMf) s.stream_file = "ARQ_MF.TXT";
  if (s.flags & kStreamLx) s.stream_file = "ARQ_LX.TXT";
  // An earlier reading's file is removed first, so that it cannot be taken for the result of this
  // one.
  if (s.stream_file) std::remove(vorn::plat::fs::map_path(s.stream_file).c_str());

  if (s.command == 34 && document_state() != kNonFiscal) {
    // Only with a receipt open (bit 0 of parameter 17) is command 34 sent.
    const int command = s.command;
    // The query borrows the exchange fields of the state, so the values of command 34 are set
    // aside here and put back after it.
    const int expected = s.expected;
    const unsigned flags = s.flags;
    const char* file = s.stream_file;
    // A local frame and parameter leave the stored parameters of command 34 untouched for the
    // frame built below.
    unsigned char frame[16];
    const unsigned char param = 17;
    s.command = 35;
    s.flags = kDataFirst | kRaw;
    // Parameter 17 answers one byte, so 4 bytes are expected, or 6 with the extended protocol.
    s.expected = 1 + (extended() ? 5 : 3);
    s.stream_file = nullptr;
    const int n = monta_quadro(frame, 35, &param, 1);
    const int r = transmite_comando(frame, n);
    const bool open = r == 0 && reply_length() > 3 && (s.reply.data[3] & 0x01);
    // Restored before either return below, so that resend_last repeats command 34 and not the
    // query.
    s.command = command;
    s.expected = expected;
    s.flags = flags;
    s.stream_file = file;
    if (r != 0) return r;
    // With no receipt open, command 34 is not sent and the caller gets success.
    if (!open) return 0;
  }
  const int n = monta_quadro(s.frame.data, s.command, s.params.data, s.param_count);
  return transmite_comando(s.frame.data, n);
}

// Checks the request, stores it in the state and sends it. The stored copy is what resend_last
// uses later, so the caller's parameters need not outlive the call.
int executa_inner(int command, const unsigned char* params, int count, int answer_length,
                  unsigned flags) {
  State& s = st();
  if (command < 0) return 15;
  if (count < 0 || answer_length < 0) return 2;
  // The frame without 3 of its bytes must fit a 16-bit length.
  if (frame_length(command, count) - 3 > 65535) return 32;
  const int expected = answer_length + (extended() ? 5 : 3);
  if (!ensure_buffers(count, expected)) return 44;
  // The stored command is replaced from here on. The range checks above return earlier and leave
  // the previous one in place.
  last_command() = command;
  s.command = command;
  s.param_count = count;
  s.answer_length = answer_length;
  s.flags = flags & 0xFF;
  s.have_command = true;
  if (count > 0) {
    if (!params) {
      // The new command is only half stored at this point. Clearing the flag makes a later resend
      // answer 44 instead of sending it with old parameter bytes.
      s.have_command = false;
      return 2;
    }
    // Raw commands carry bytes that must arrive unchanged. The others have each character passed
    // through ECFIF_ajusta_carac.
    if (s.flags & kRaw) {
      std::memcpy(s.params.data, params, static_cast<std::size_t>(count));
    } else {
      for (int i = 0; i < count; ++i)
        s.params.data[i] = static_cast<unsigned char>(ECFIF_ajusta_carac(params[i]));
    }
  }
  return send_stored();
}

}  // namespace

int executa(int command, const unsigned char* params, int count, int answer_length,
            unsigned flags) {
  ECFIF_envelope_inicia();
  // The guard turns anything thrown into 44, so the envelope opened above is closed on that path
  // too.
  const int r = guarded(
      kNoBuffers, [&] { return executa_inner(command, params, count, answer_length, flags); });
  ECFIF_envelope_termina();
  return r;
}

int resend_last() {
  ECFIF_envelope_inicia();
  const int r = send_stored();
  ECFIF_envelope_termina();
  return r;
}

// Normal entry for a command by its driver number: flushes pending text, takes flags and answer
// length from the tables, runs executa and logs the outcome. The data stays in the reply buffer;
// only the result code is returned.
int exec_argum(int command, const unsigned char* params, int count) {
  State& s = st();
  // Pending text goes out ahead of the command, which keeps the order on paper. The flush result
  // is not used, so the command is sent either way.
  if (flushes_first(command)) flush_pending();
  char title[48];
  // The log title shows the protocol by its case: command 16 is "B16" when extended and "b16"
  // otherwise.
  std::snprintf(title, sizeof title, "%c%d", extended() ? 'B' : 'b', command);
  if (log_on(kLogData)) {
    if (params && count > 0) {
      FPLOG_dump(title, params, count);
    } else {
      log(kLogData, "%s", title);
    }
  }
  if (command < 0) return 15;
  unsigned flags = table_flags(command);
  int length = table_answer_length(command);
  if (command == 8) {
    if (!params || count <= 0) return 2;
    // Streamed only when a 13th parameter byte asks for it.
    if (count < 13 || (params[12] != 'R' && params[12] != 'r')) {
      // Without the 13th byte 'R' no data is expected and no file is written. The count is tested
      // first, so params[12] is read only when it exists.
      length = 0;
      flags &= ~(kStream | kStreamMf);
    }
  } else if (command == 35) {
    if (!params || count <= 0) return 2;
    length = parameter_length(params[0]);
    if (length < 0) {
      // An unlisted parameter is still sent, with an assumed answer of 3 bytes and without the
      // data-first order.
      length = 3;
      flags &= ~kDataFirst;
      log(kLogData, "35(%u),fim tab(tamresp=%d).", static_cast<unsigned>(params[0]), length);
    }
  }
  // From here on the state and last_command hold the wire code, so 6248 appears there as 15920.
  const int r = executa(wire_command(command), params, count, length, flags);
  if (log_on(kLogData)) {
    // The title is reused for the answer, with a nonzero extended status added in braces, as in
    // "B16{5}".
    const std::size_t used = std::strlen(title);
    if (s.ext_status != 0)
      std::snprintf(title + used, sizeof title - used, "{%u}", static_cast<unsigned>(s.ext_status));
    const unsigned char* reply = s.reply.data;
    if (r != 0) {
      log(kLogData, "%s#%d.", title, r);
    } else if (reply && reply_length() == 3 && reply[0] == kAck && reply[1] == 0 && reply[2] == 0) {
      log(kLogData, "%s!", title);
    } else if (!reply || reply_length() == 0) {
      log(kLogData, "%s.", title);
    } else {
      FPLOG_dump(title, reply, reply_length());
    }
  }
  return r;
}

}  // namespace fpbm

using namespace fpbm;

namespace {
const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }
}  // namespace

extern "C" {

FPBEMATECH_API int VR_STDCALL ECFBMTC_exec(int comando) { return exec_argum(comando, nullptr, 0); }

FPBEMATECH_API int VR_STDCALL ECFBMTC_exec_argum_(int comando, const char* parametros,
                                                  int contagem) {
  return exec_argum(comando, bytes(parametros), contagem);
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_exec_argum(int comando, const char* parametros,
                                                 int contagem) {
  return exec_argum(comando, bytes(parametros), contagem);
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_executa_(int comando, const char* parametros, int contagem,
                                               int tamanho_resposta, int flags) {
  // Goes straight to executa: no flush, table lookup or code conversion. The caller supplies the
  // wire code, answer length and flags.
  return executa(comando, bytes(parametros), contagem, tamanho_resposta,
                 static_cast<unsigned>(flags) & 0xFF);
}

FPBEMATECH_API int VR_STDCALL ECFBMTC_executa(int comando, const char* parametros, int contagem,
                                              int tamanho_resposta, int flags) {
  return executa(comando, bytes(parametros), contagem, tamanho_resposta,
                 static_cast<unsigned>(flags) & 0xFF);
}

ECFIF_API int VR_STDCALL ECFIF_envelope_suportado(void) { return 1; }

}  // extern "C"
