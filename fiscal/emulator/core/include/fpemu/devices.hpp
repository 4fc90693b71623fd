// The buffers the device commands keep in the library, outside the memory
// image: the long data of 'y', the cheque text of 'k' and the six cheque
// fields. Like the rest of the core's state they start empty at every load.
#pragma once

namespace fpemu {

// Positions 0-5000 of the long data and 0-134 of the cheque text; a NUL
// always follows the last position.
inline constexpr int kLongDataSize = 5001;
inline constexpr int kChequeSize = 135;
// A header-file name of this many characters or more is not taken: a cut
// name would open another file.
inline constexpr int kHeaderFileNameLimit = 299;

const char* long_data();
const char* cheque_text();
// The field of the last printed cheque (0-5).
const char* cheque_field(int n);
// Empties the long data, the cheque text and the cheque fields.
void clear_device_buffers();

}  // namespace fpemu
