// The command executor of the emulated printer and the process-wide state
// every handler works on. State is constant-initialised and trivially
// destructible: unloading the build and loading it again starts afresh.
#pragma once
#include <cstdint>

namespace fpemu {

inline constexpr int kReplySize = 80;
inline constexpr int kHandlerCount = 74;  // '0' .. 'y'
inline constexpr int kMaxWidth = 58;
inline constexpr int kLineBuffer = kMaxWidth + 1;

// Result codes of the emulated printer's commands.
enum Result : int {
  kDone = 0,
  kNotAllowed = 1,
  kBadArgument = 2,
  kAmountInconsistent = 3,
  kNoRoom = 5,
  kAlreadyFormatted = 6,
  kHeaderWriteFailed = 7,
  kSerialRecorded = 8,
  kNotFormatted = 9,
  kFiscalMemoryError = 10,
  kPaperEnd = 11,
  kPrinterError = 12,
  kChecksumWrong = 13,
  kNotFormattedReading = 14,
  kUnknownCommand = 15,
  kInIntervention = 17,
  kClockChangeTooLarge = 18,
  kBeyondEnd = 19,
  kMemoryInconsistent = 20,
  kChequeRefused = 21,
  kAuthenticationFailed = 22,
  kClockOutsideIntervention = 23,
  kReservationRefused = 24,
  kItemCancelled = 25,
  kItemLineMissing = 26,
  kChequeCancelled = 27,
};

// Runs one printer command against the memory of `memory_dir`; at most 80
// reply bytes reach `reply` and their count `reply_length` (either may be
// null). A null data pointer is the empty text.
int executa_comando_ecf(const char* memory_dir, int code, const char* data, uint8_t* reply,
                        int* reply_length);

// Whether a successful command of this code leaves the memory file alone.
bool is_read_only(int code);

// The rewrite flag: set by a successful memory-changing command, cleared
// when the memory was saved.
bool rewrite_pending();

// --- What handlers use ----------------------------------------------------

// The data cursor, set to the command's data text before the handler runs.
const char* cursor();
void set_cursor(const char* p);
// Two or four characters '0'-'9' into `out`: 0, or kBadArgument (the cursor
// then stays where it was).
int read_2digits(int* out);
int read_4digits(int* out);
// n characters into `out`, stopping at the end of the text; the rest of the
// n bytes are NUL. The cursor moves past what was taken.
void read_fixed(char* out, int n);
// A print line (exactly the print width of characters) into a buffer of
// kLineBuffer bytes, NUL-terminated.
void read_print_line(char* out);

// The reply of the command in progress, bounded by the 80-byte area.
void set_reply(const void* bytes, int n);
void append_reply(const void* bytes, int n);
int reply_length();
const uint8_t* reply_bytes();

// Waits until `ms` have passed on the monotonic clock, calling the
// back-end's escala every round and sleeping about 1 ms between rounds.
void delay(int ms);
// With 1 (the back-end's start), refreshes the brand and model texts and
// the identification block when the memory is loaded; nothing otherwise.
void refresh(int what);

// --- Memory hooks (the memory module fills them) --------------------------

// Before every command: loads the memory when the folder differs from the
// one in use or none is loaded yet.
void memory_check(const char* memory_dir);
// After a memory-changing command.
void memory_save();
// How many times the image was saved since the build was loaded.
uint32_t memory_saves();
// Before every table handler: the fiscal-memory state and consistency
// checks; anything but 0 is the command's result (a fiscal memory that
// cannot be read while counting a restart: 10).
int state_checks();
bool memory_loaded();
// Reloads the five owner lines from the identification settings.
void reload_owner_lines();
// Brings the clock record of the image up to now.
void refresh_clock();

}  // namespace fpemu
