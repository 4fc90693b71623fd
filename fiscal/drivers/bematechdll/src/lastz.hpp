// The last-Z reader's parts, fuzzed apart.
#pragma once
#include <cstdint>

#include "vorn/ecfif.h"

namespace fpbd {

// One field of a comma-separated vendor record: the field index (from 0)
// unless `fields` commas come first ("0" then), skip characters skipped, at
// most max characters up to the next comma; destination holds max + 1.
void pega_campo_rz(char* destination, const char* text, int max, int index, int skip, int fields);
// The vendor's last-Z record of each group (any text, NUL-ended) into the
// host's 960-byte record.
void registro_rz_plain(uint8_t* record, const char* text);
void registro_rz_cv0909(uint8_t* record, const char* text);
void registro_rz_mfd(uint8_t* record, const char* text);
// The COO-in file's number (at most 9 digits), "0" when it cannot be read.
void le_arquivo_cooin(char* out, int size);
// The vendor's record of the group into the host's (960 bytes): 0 or a
// result; slots no source fills keep what they held.
int le_rz_registro(uint8_t* record);
int le_rz(ECFIF_rz* rz);

}  // namespace fpbd
