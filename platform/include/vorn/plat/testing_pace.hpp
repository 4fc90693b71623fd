// Byte-paced sending on a simulated serial port (tests only).
#pragma once
#include "vorn/plat/testing.hpp"

namespace vorn::plat::testing {

// Off by default: the port's writes reach the peer at once. Paced, they go
// into the device's 16-byte transmit FIFO, from which one character at a
// time reaches the peer: every set_slow() milliseconds when set, else at
// the speed of the applied termios with its start, data, parity and stop
// bits, on the platform's monotonic clock (virtual in tests that set it).
// The rest waits in serialport's transmit queue, which nSERIALstatusTX
// counts. While the line is paused or DSR is down nothing leaves, as on a
// port with DSR flow control: a printer that drops DSR mid-frame holds the
// rest of it; the held character starts afresh when the line goes on.
VORNPLAT_API void pace(SimSerialPort& port, bool on);

}  // namespace vorn::plat::testing
