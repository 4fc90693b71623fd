// The fiscal receipt: opening with the consumer, the held texts, items and
// their corrections.
#pragma once
#include <cstdint>

namespace fpbd {

// Opens a receipt for the consumer (each text may be null): 0 or a result.
int inicia_cf(const char* document, const char* name, const char* address);

// The long description of the CV0909 and MFD groups into out (201 bytes):
// the description without its leading digits and the blanks after them,
// then each description line in use, each part padded with blanks to the
// first-line width or to the next multiple of the continuation width after
// it; at most 200 characters. Returns the length.
int descricao_longa(char* out, const char* description, int first, int continuation);

// The two-character unit field (3 bytes): the unit when it is letters only,
// else the default cell's first two characters when they are, else "UN".
void unidade_do_item(char* out, const char* unit);

// The application identification back to the state at load (tests only).
void reset_receipt_state();

}  // namespace fpbd
