// Internal layers of fpdataregis: the wire protocol (buffers, frames, the
// port, the byte-step receive machine, captures and readings), the settings
// and the persistent block, and the identity of the printer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vorn/ecfif.h"
#include "vorn/fpdataregis.h"
#include "vorn/plat/boundary.hpp"

namespace fpdrg {

using vorn::plat::guarded;

inline constexpr unsigned char kEot = 0x04;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kBs = 0x08;
inline constexpr unsigned char kCr = 0x0D;
inline constexpr unsigned char kSub = 0x1A;
inline constexpr unsigned char kStart = 0xFE;

inline constexpr int kNoMemory = 44;
inline constexpr int kMaxArgument = 255;
inline constexpr int kReturnedArea = 304;
inline constexpr int kCaptureExtra = 70;
inline constexpr const char* kCaptureFile = "ARQ_MF.TXT";

// ---------------------------------------------------------------------------
// Protocol (protocol.cpp).

struct Link {
  uint8_t* frame = nullptr;
  uint32_t frame_capacity = 0;
  uint8_t* argument = nullptr;  // the command letter's argument, folded, NUL-ended
  uint32_t argument_capacity = 0;
  uint8_t* reply = nullptr;  // its address is ECFIF_aponta_buffer_protocolo's cell
  uint32_t reply_capacity = 0;
  int reply_count = 0;
  uint8_t returned[kReturnedArea] = {};
  int returned_length = 0;
  int returned_bound = 300;
  int last_command = 0;
  int last_refusal = 0;
  int command = 0;  // the remembered command of ECFIF_repete (0: none yet)
  int argument_length = 0;
  int frame_length = 0;
  bool configured = false;
  uint8_t options = 0;  // bit 0: the blocks go to the capture file
  const char* capture_file = nullptr;
  // The reading to host callbacks (switched on by the fiscal-memory reading).
  bool reading = false;
  ECFIF_saida_leitura on_char = nullptr;
  ECFIF_saida_leitura_linha on_progress = nullptr;
  int32_t blocks_read = 0;
};
Link& link();

// The receive machine, one call per byte. Results below 0 tell the loop
// what to do next; 0 and above end the exchange with that result.
enum Step : int { kNext = -1, kSendStatus = -2, kLastBlock = -3 };
struct Machine {
  int state = 0;
  bool eot = false, ack = false, start = false, more = false;
  bool status_requested = false;
  bool line_error = false;
  int sum = 0;
  int n = 0;
  int taken = 0;
  int write_pos = 0;
  int whole_blocks = 0;
};
// The machine at the start of a reception (reply count and text emptied).
void begin_reception(Machine& m);
// After a line error: state, flags, sum and counters cleared; what was
// stored stays.
void restart(Machine& m);
int step(Machine& m, uint8_t byte);
// The result of a reply once the machine has left (status table or copy).
int finish_reply(const Machine& m);
// The status table: the first row that matches the reply, 1177 when none.
int map_status(const uint8_t* reply, int count);
// The extra reply size of a command (0 when not in the table).
int extra_reply_size(int command);

// Makes the buffers at least these sizes: false (all three freed) when an
// allocation is refused.
bool ensure_buffers(uint32_t frame, uint32_t argument, uint32_t reply);
void free_buffers();
// The frame of a command and argument into the frame buffer: its length.
int build_frame(uint8_t* out, int command, const uint8_t* argument, int length);
// Prepares and runs a command (steps 1-6, inside no bracket).
int run_command(int command, const char* argument);
// One block to the capture file or to the reading output.
int capture_block(const uint8_t* block, int count);
int read_out_block(uint8_t* block, int count);
// Closes the port so that the next exchange configures it again.
void release_port();

// Record `index` of `size` bytes of the reply to a command.
int le_registro_resposta(void* destination, int size, int command, const char* argument, int index);

// The argument of an item registration ('A', 'a', 'b'; receipt.cpp): 2
// when it cannot be built. `rounding` -1 leaves the rounding letter out.
int build_item_argument(char* arg, const char* code, const char* description, const char* tax,
                        const char* quantity, const char* price, const char* discount,
                        int rounding);

// The information items' cache of replies (info.cpp).
void free_info_cache();
// The exchange the items' replies come through (null: the printer's); the
// fuzz target hands them its own replies.
using InfoExchange = int (*)(int command, const char* argument);
void set_info_exchange(InfoExchange e);
bool info_cache_allocated();

// ---------------------------------------------------------------------------
// Settings and the persistent block (settings.cpp).

struct Settings {
  int32_t modelo_ecf = 0;
  int32_t colunas_ecf = 0;
  int32_t tipo_relger = 0;
  int32_t tipo_unidade = 126;
  int32_t flags_numeracao = 0;
  int32_t poslinha_adicional = 20;
  int32_t versao_03 = 0;  // the firmware-03 reply dialect
};
Settings& settings();

inline constexpr int kLine40 = 42;

#pragma pack(push, 1)
struct Payment {
  char form[2];
  char amount[14];
  uint8_t pending_authentications;
};
struct Block {
  uint8_t publicity[6][kLine40];
  uint8_t payment_texts[6][kLine40];
  uint8_t descriptions[2][kLine40];
  uint8_t linked_payment;
  uint8_t linked_number[4];  // 32 bits, read and written through memcpy
  char subtotal_discount[15];
  uint8_t next_payment;
  uint8_t payment_count;
  Payment payments[20];
  char total_paid[15];
  uint8_t document_state;
};
#pragma pack(pop)
static_assert(sizeof(Payment) == 17);
static_assert(offsetof(Block, publicity) == 0);
static_assert(offsetof(Block, payment_texts) == 252);
static_assert(offsetof(Block, descriptions) == 504);
static_assert(offsetof(Block, linked_payment) == 588);
static_assert(offsetof(Block, linked_number) == 589);
static_assert(offsetof(Block, subtotal_discount) == 593);
static_assert(offsetof(Block, next_payment) == 608);
static_assert(offsetof(Block, payment_count) == 609);
static_assert(offsetof(Block, payments) == 610);
static_assert(offsetof(Block, total_paid) == 950);
static_assert(offsetof(Block, document_state) == 965);
static_assert(sizeof(Block) == 966);

Block& block();
ECFIF_nvmem& block_descriptor();
void mark_changed();
uint32_t linked_number();
void set_linked_number(uint32_t n);
// The block as a restored file may hold it, read within its bounds.
int payment_count();   // at most 20
int next_payment();    // at most the count
int linked_payment();  // at most the count
int document_state();  // 0 outside 0-6
// A text field of the block read up to its end: at most size - 1 bytes.
void block_text(char* out, const void* field, int size);
// One line of a 42-byte table: nothing while the columns cell is 0 or the
// index is outside; index 0 with an empty text clears the table.
void poe_linha(uint8_t (*table)[kLine40], int lines, int index, const char* text);

// ---------------------------------------------------------------------------
// Identity (identity.cpp).

struct Model {
  int major;
  int code;
  const char* text;
  uint8_t cheque_flags;
};
const Model* find_model(int major);
// The 24-byte version record for the firmware word and model.
void version_record(uint8_t* out, int word, const Model& m);
// Two ASCII digits packed into one BCD byte (low nibbles).
inline uint8_t low_nibbles(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(((a & 0x0F) << 4) | (b & 0x0F));
}

}  // namespace fpdrg
