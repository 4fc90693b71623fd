// Test seams of the socket service and the deadline clock. Only the
// platform layer and tests include it.
#pragma once
#include "vorn/plat/api.hpp"

namespace vorn::plat::testing {

// Faults in the connect path: the n-th next call of that kind fails
// (1 = the next one); 0 disarms.
enum class NetFault {
  kSocket,   // tcp_socket() fails with EMFILE
  kConnect,  // connect_start() is refused at once
  kPoll,     // poll_one() fails with EBADF
};
VORNPLAT_API void fail_net(NetFault what, int nth);

// Takes the moment anew at the next reading of the deadline clock (after a
// test installed or removed the virtual clock).
VORNPLAT_API void restart_deadline_clock();

struct FailNet {
  FailNet(NetFault what, int nth) : what_(what) { fail_net(what, nth); }
  ~FailNet() { fail_net(what_, 0); }
  FailNet(const FailNet&) = delete;
  FailNet& operator=(const FailNet&) = delete;

 private:
  NetFault what_;
};

}  // namespace vorn::plat::testing
