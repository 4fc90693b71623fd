// The exchange of a built command, which each library of the front end
// implements for itself (the serial line, an emulated printer): a link-time
// interface, one definition per library.
#pragma once
#include "front/front.hpp"

namespace velmora::transport {

// Executes the committed record: the result, the reply data left in the
// reply cells (count and bytes).
int execute(const Command& command);
// Sends the record again as it was built (a new exchange, no traces).
int resend(const Command& command);
// The transport's scheduler step for the front end's own waiting loops.
void port_step();

}  // namespace velmora::transport
