// Small command routines the rest of the driver uses: parameter and status
// reads, repeated commands, the flush of pending report text, and the
// repeat of the last failed operation.
#include "driver.hpp"

namespace fpbm {

namespace {
// Numbers index the table directly. Slot 0 is never filled, so a repeat_op of 0 selects nothing.
constexpr int kRepeatable = 14;  // numbers 1-13
RepeatFn g_repeat[kRepeatable] = {};
}  // namespace

void register_repeatable(int number, RepeatFn fn) {
  if (number > 0 && number < kRepeatable) g_repeat[number] = fn;
}

void set_repeat(int number) { st().repeat_op = number; }

// Sends the stored report text with command 67, or with command 20 when 67 fails, and records the
// document state of the one that worked. Neither command is in kNoFlush, so exec_argum calls back
// into this function. The flushing flag makes that inner call return 0 at once instead of
// recursing.
int flush_pending() {
  State& s = st();
  const std::size_t len = pending_length();
  if (s.flushing || len == 0) return 0;
  s.flushing = true;
  const auto* text = reinterpret_cast<const unsigned char*>(block().pending_text);
  int r = exec_argum(67, text, static_cast<int>(len));
  if (r != 0) {
    r = exec_argum(20, text, static_cast<int>(len));
    if (r == 0) set_document_state(kManagementReport);
  } else {
    set_document_state(kLinkedReceipt);
  }
  s.flushing = false;
  // Results below 2 and 34 drop the text. Any other result keeps it, and the next command that
  // flushes tries it again.
  if (r < 2 || r == 34) {
    clear_pending();
    return 0;
  }
  return r;
}

int le_parametro(int number) {
  const unsigned char p = static_cast<unsigned char>(number);
  int r = 0;
  for (int i = 0; i < 5; ++i) {
    r = exec_argum(35, &p, 1);
    if (r == 0) break;
  }
  return r;
}

int le_status() {
  int r = 0;
  for (int i = 0; i < 10; ++i) {
    r = exec(19);
    if (r == 0) break;
    ECFIF_avisa_txt_motivo(3, "Lendo status ECF");
    vorn::drv::retardo(3);
  }
  ECFIF_avisa_motivo(0);
  return r;
}

int repete_comando(int command, int tries) {
  // The body runs before tries is tested, so a count of 0 or less still sends the command once.
  int r;
  do {
    r = exec(command);
  } while (r != 0 && --tries > 0);
  return r;
}

}  // namespace fpbm

using namespace fpbm;

extern "C" {

FPBEMATECH_API int VR_STDCALL ECFBMTC_le_parametro(int numero) { return le_parametro(numero); }

FPBEMATECH_API int VR_STDCALL ECFBMTC_le_status(void) { return le_status(); }

FPBEMATECH_API int VR_STDCALL ECFBMTC_le_bcd2(int posicao) { return vorn::drv::le_bcd2(posicao); }

ECFIF_API int VR_STDCALL ECFIF_repete(void) {
  // Without a registered function for the recorded number, the last stored command is sent again
  // as it stands.
  const int op = st().repeat_op;
  if (op > 0 && op < kRepeatable && g_repeat[op]) return g_repeat[op]();
  return resend_last();
}

}  // extern "C"
