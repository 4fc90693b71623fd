// The driver's cells, its persistent block and the binding through which
// the shared routines reach the driver's log and state.
#include <cstring>

#include "driver.hpp"
#include "vorn/fplog.h"
#include "vorn/serialport.h"

namespace fpbm {

namespace {

// The cells here are single instances for the whole driver. The accessors below return references
// or pointers to them, so the driver, the shared routines and callers of the exported functions
// all work on the same memory. Writing through block() does not flag a change; the setters do that
// through mark_changed().
State g_state;
Block g_block;
ECFIF_nvmem g_descriptor{&g_block, static_cast<uint16_t>(sizeof(Block)), 2, 0};

int g_ultima_falha = 0;
int g_reply_length = 0;
int g_retained_length = 0;
int g_retained_max = 300;
int g_last_command = 0;
unsigned char g_retained[kRetainedCapacity + 1];
unsigned char* g_protocol_buffer = nullptr;
char g_unit[3] = {'U', 'N', '\0'};

bool log_bit(unsigned bit) { return (*FPLOG_aponta_modo() & bit) != 0; }
void log_text(const char* line) { _FPLOG_print("%s", line); }

}  // namespace

State& st() { return g_state; }
Block& block() { return g_block; }
ECFIF_nvmem& block_descriptor() { return g_descriptor; }
void mark_changed() { g_descriptor.flags |= ECFIF_NVMEM_ALTERADO; }

int& ultima_falha() { return g_ultima_falha; }
int& reply_length() { return g_reply_length; }
int& retained_length() { return g_retained_length; }
int& retained_max() { return g_retained_max; }
int& last_command() { return g_last_command; }
unsigned char* retained() { return g_retained; }
unsigned char*& protocol_buffer() { return g_protocol_buffer; }
char* unit_cell() { return g_unit; }

// Runs once; later calls return at the guard. The first call comes from the initializer of
// g_bound, which stands after the cells in this file, so they are already initialized by then.
void bind_common() {
  static bool bound = false;
  if (bound) return;
  vorn::drv::Binding b;
  b.log_on = log_bit;
  b.log_line = log_text;
  b.bits.data = kLogData;
  b.bits.trace = kLogTrace;
  b.serial_yield = SERIALPORT_escalador;
  // The address of the pointer is bound, not its value, which is still null at load time. A buffer
  // assigned later is therefore seen without binding again.
  b.reply = &g_protocol_buffer;
  b.reply_len = &g_reply_length;
  b.unit_cell = g_unit;
  b.block_flags = &g_descriptor.flags;
  vorn::drv::bind(b);
  bound = true;
}

namespace {
// The shared routines are usable from the first call of any entry.
const bool g_bound = (bind_common(), true);
}  // namespace

// A stored byte above kDayClosed reads as kNoDocument; the block itself is not corrected.
int document_state() {
  const int s = g_block.document_state;
  return s <= kDayClosed ? s : kNoDocument;
}

void set_document_state(int state) {
  g_block.document_state = static_cast<uint8_t>(state);
  mark_changed();
}

// Caps only the value returned, so a stored 45 gives 30 and stays 45.
int payment_count() { return g_block.payment_count > 30 ? 30 : g_block.payment_count; }

int32_t get_i32(const unsigned char* at) {
  int32_t v;
  // Copying bytes avoids an unaligned access, since the address may fall anywhere in a byte array.
  // The value keeps the machine's own byte order.
  std::memcpy(&v, at, sizeof v);
  return v;
}
// Flags the block as changed even when the value is the same.
void set_i32(unsigned char* at, int32_t v) {
  std::memcpy(at, &v, sizeof v);
  mark_changed();
}
uint64_t get_u64(const unsigned char* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
void set_u64(unsigned char* at, uint64_t v) {
  std::memcpy(at, &v, sizeof v);
  mark_changed();
}

std::size_t pending_length() {
  // At most 619 characters, even when a restored block lacks the NUL.
  return strnlen(g_block.pending_text, sizeof g_block.pending_text - 1);
}

void clear_pending() {
  // Wipes the whole array, so no old text stays behind the first NUL in the persistent block.
  std::memset(g_block.pending_text, 0, sizeof g_block.pending_text);
  mark_changed();
}

}  // namespace fpbm

using namespace fpbm;

extern "C" {

FPBEMATECH_API int* VR_STDCALL ECFBMTC_aponta_ultima_falha(void) { return &ultima_falha(); }
ECFIF_API ECFIF_nvmem* VR_STDCALL ECFIF_aponta_nvmem(void) { return &block_descriptor(); }
ECFIF_API uint8_t* VR_STDCALL ECFIF_aponta_retornado(void) { return retained(); }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_retorno(void) { return &retained_length(); }
ECFIF_API int* VR_STDCALL ECFIF_aponta_maxtam_resposta(void) { return &retained_max(); }
ECFIF_API int* VR_STDCALL ECFIF_aponta_ultimo_comando(void) { return &last_command(); }
// Gives the address of the pointer itself, so a caller can replace the buffer, not just its
// contents.
ECFIF_API uint8_t** VR_STDCALL ECFIF_aponta_buffer_protocolo(void) { return &protocol_buffer(); }
ECFIF_API int* VR_STDCALL ECFIF_aponta_tam_resposta_ecf(void) { return &reply_length(); }

}  // extern "C"
