// The emulated memory: load and save of the image, the identification
// settings, the checks before every command, the memory reset, the owner
// table and the clock.
#pragma once
#include <cstdint>

namespace fpemu {

// Brand and model texts of the emulated printer (each blank-filled to 20).
inline constexpr char kBrandText[] = "VELMORA";
inline constexpr char kModelText[] = "VR4M EMULADO";
// The identification settings, in the memory folder.
inline constexpr char kIdentificationFile[] = "VR4M_IDENT.TXT";

// Whether the intervention marker exists.
bool in_intervention();
// Summer time as the marker stood at the start of the command.
bool summer_time();
// Looks at the summer-time marker again.
void note_summer_time();

// The fiscal-memory header check; on 3 the identification block gets the
// configured serial number, otherwise 0xFF 0xFF 0xFF 0xFF.
int header_check_serial();
// The serial number of the identification settings (SERIE=), else
// 00000001.
void configured_serial(uint8_t* out);
// CRO, CRZ and the free slots and records into the identification block;
// 0, or 10 when the fiscal memory cannot be read while formatted.
int refresh_counts();

// The common "printer ready" precondition: 11 paper end, 12 printer
// failure, 13 checksum wrong, 20 memory inconsistent, else 0.
int printer_ready();

// Stores the checksum after a change of the checksummed area; a checksum
// damaged on purpose stays damaged until the memory reset.
void update_checksum();
void damage_checksum();

// The memory reset ('2', and the end of 'E', 'F' and 'L'): 1 outside
// intervention, else 0.
int memory_reset();

// The ECF number the next memory load applies (4 digits); null clears it.
void set_ecf_number_setting(const char* digits);

// Whether the last image save failed (and is tried again).
bool save_pending();

// The current clock record: century, year, month, day, hour, minute,
// second, 0, summer flag (BCD).
void read_clock(uint8_t* record);

// The last CMC-7 text read, for 'P' 'A'.
void set_last_cmc7(const char* text);
const char* last_cmc7();

// The owner accumulation table, recomputed from the fiscal memory.
void compute_owner_table();

// A name of a voucher type or payment form is valid when its first
// character is above 32, at most 122 and none of ' ( ) , - . : ; = ?
bool valid_name(const uint8_t* name);

// Forgets the loaded memory (the next command loads it again).
void unload_memory();

}  // namespace fpemu
