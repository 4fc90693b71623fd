// What a protocol's answer() may ask of the kit about the answer it is
// building. Valid only inside Protocol::answer (on the worker, under the
// device's lock); anywhere else the calls do nothing and answer nothing.
#pragma once
#include <string>

namespace vorn::sim::dev {

// Holds the answer's first byte until ms of device_ms() passed since its
// frame came (virtual in in-process tests; looked at every 2 ms of real
// time). The reply's line steps before the answer are shown first, those
// due meanwhile as they fall due: a printer busy with the command while
// its lines say so.
void hold_answer(int ms);

// The settings the line was given last, as the journal words them ("9600
// 8N2"): on the simulated port (from the termios it applied) and the
// network server; empty on a pty or before any.
std::string line_setting();

}  // namespace vorn::sim::dev
