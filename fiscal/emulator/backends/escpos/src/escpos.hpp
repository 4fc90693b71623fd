// The ESC/POS serial back-end's state, visible to its own tests.
#pragma once
#include <cstdint>
#include <string>

namespace fpemu::escpos {

inline constexpr int kBuildNumber = 91;
inline constexpr int kUnidentifiedColumns = 58;
// How long an output waits for CTS before it is dropped and the port
// counts as stalled.
inline constexpr int kCtsBoundMs = 30000;
inline constexpr int kCtsPollMs = 99;
// How long a block may find no room in the transmit queue.
inline constexpr int kSendBoundMs = 10000;
// How long the drawer's status byte may take.
inline constexpr int kStatusBoundMs = 5000;

struct State {
  bool port_open;
  int port;
  bool identified;
  bool started;
  bool initialised;
  bool stalled;
  int model;
};
State state();
// Back to the load-time state, closing the port when it is open.
void reset();

// The byte the line writer sends for a Latin-1 character.
unsigned char printer_byte(unsigned char c);
// The speed code of a line speed.
int speed_code(int speed);

}  // namespace fpemu::escpos
