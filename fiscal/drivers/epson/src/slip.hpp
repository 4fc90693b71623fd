// The cheque layout of a bank (slip.cpp), for its tests and fuzz target.
#pragma once

namespace fpep {

// The 34 layout digits of the bank text's key from EPSBANCO.CFG (else the
// built-in default): 0, or 2 when the layout is not 34 digits.
int layout_do_banco(const char* bank, int* digits_out);

}  // namespace fpep
