// What the two families of the DarumaFrameWork stand-in share: the
// framework's settings store, which both the receipt-printer (DUAL) and the
// fiscal (ECF) callers write.
#pragma once
#include <cstdint>

namespace darumafw {

// regAlterarValor_Daruma: the key stored in the folder's settings.cfg and
// the call journaled there; the answer is the folder's script when it has
// one, else `unscripted` (simcore's answer).
int32_t altera_valor(const char* key, const char* value, int32_t unscripted);

}  // namespace darumafw
