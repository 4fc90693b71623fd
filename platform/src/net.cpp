/*
 * Wraps the Linux calls for IPv4 TCP sockets: making and tuning them, connecting, moving bytes,
 * waiting, and looking up names and addresses. Failures come back as -1, false or an Error, and
 * classify folds errno values into a few kinds. The only shared state is a table of fault
 * countdowns, which tcp_socket, connect_start and poll_one consult before they reach the system.
 * select_sets gives the behaviour of select() on top of poll, working in place on SocketSet
 * values.
 */
#include "vorn/plat/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "vorn/plat/settings.hpp"
#include "vorn/plat/testing_net.hpp"
#include "vorn/plat/time.hpp"

namespace vorn::plat {
namespace {

std::atomic<int> g_fault[3] = {0, 0, 0};

// True when the armed fault of this kind is due now.
bool fault_due(testing::NetFault what) {
  std::atomic<int>& f = g_fault[static_cast<int>(what)];
  int n = f.load(std::memory_order_relaxed);
  while (n > 0) {
    // Only the call that takes the count from 1 to 0 reports the fault: armed with 3, two calls
    // pass and the third fails. A failed exchange reloads n, and the loop tries again.
    if (f.compare_exchange_weak(n, n - 1)) return n == 1;
  }
  return false;
}

}  // namespace

namespace net {

Error classify(int err) {
  switch (err) {
    case 0:
      return Error::kNone;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return Error::kWouldBlock;
    case EINPROGRESS:
    case EALREADY:
      return Error::kInProgress;
    case ECONNREFUSED:
      return Error::kRefused;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
      return Error::kReset;
    default:
      return Error::kOther;
  }
}

// Call it before anything else can change errno.
Error last_error() { return classify(errno); }

int tcp_socket(bool nonblocking) {
  if (fault_due(testing::NetFault::kSocket)) {
    errno = EMFILE;
    return kNoSocket;
  }
  const int type = SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0);
  return ::socket(AF_INET, type, IPPROTO_TCP);
}

bool set_standard_options(int s) {
  const int on = 1;
  // Linger on with zero seconds: close drops unsent data and resets the connection instead of
  // ending it in order.
  const linger lg{1, 0};
  bool ok = setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  // The call stands before `&& ok`, so each option is still tried after an earlier one failed.
  ok = setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 && ok;
  ok = setsockopt(s, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == 0 && ok;
  return ok;
}

bool set_reuse_address(int s) {
  const int on = 1;
  return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool set_no_delay(int s) {
  const int on = 1;
  return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool set_nonblocking(int s, bool on) {
  const int fl = fcntl(s, F_GETFL);
  if (fl < 0) return false;
  const int want = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  return want == fl || fcntl(s, F_SETFL, want) == 0;
}

void close_socket(int s) {
  // close() on Linux releases the descriptor even when it reports EINTR.
  if (s >= 0) ::close(s);
}

// The copy refers to the same socket, so the connection outlives the closing of either descriptor,
// and O_NONBLOCK is shared by both.
int duplicate(int s) { return s < 0 ? -1 : fcntl(s, F_DUPFD_CLOEXEC, 0); }

bool bind_to(int s, const sockaddr_in& a) {
  return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool listen_on(int s, int backlog) { return ::listen(s, backlog) == 0; }

int accept_from(int s, sockaddr_in* peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // On Linux the new socket does not inherit O_NONBLOCK, so it blocks even when the listener does
  // not.
  const int c = ::accept4(s, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
  if (c >= 0 && peer) *peer = a;
  return c;
}

Error connect_start(int s, const sockaddr_in& a) {
  if (fault_due(testing::NetFault::kConnect)) {
    errno = ECONNREFUSED;
    return Error::kRefused;
  }
  const int r = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  if (r == 0) return Error::kNone;
  // EINTR: the connect goes on in the background, as EINPROGRESS.
  if (errno == EINTR) return Error::kInProgress;
  return last_error();
}

bool has_peer(int s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  return ::getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
}

bool shutdown_both(int s) { return ::shutdown(s, SHUT_RDWR) == 0; }

ssize_t send_some(int s, const void* p, std::size_t n) {
  ssize_t r;
  do {
    // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by default
    // ends the process; this way it is EPIPE. Fewer than n bytes may be taken.
    r = ::send(s, p, n, MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r;
}

ssize_t recv_some(int s, void* p, std::size_t n) {
  ssize_t r;
  do {
    r = ::recv(s, p, n, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The result tells whether the query worked; the socket's own error, such as that of a background
// connect, goes to err. Reading SO_ERROR clears it, so a second call may answer 0.
bool pending_error(int s, int* err) {
  int e = 0;
  socklen_t len = sizeof e;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return false;
  if (err) *err = e;
  return true;
}

int unsent_bytes(int s) {
  int n = 0;
  // For TCP this also counts bytes sent but not yet acknowledged by the peer.
  if (ioctl(s, SIOCOUTQ, &n) != 0) return -1;
  return n;
}

bool is_closed_state(int s) {
  tcp_info ti{};
  socklen_t len = sizeof ti;
  // A failed query answers false too, so false does not prove that the connection is open.
  if (getsockopt(s, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) return false;
  return ti.tcpi_state == TCP_CLOSE;
}

int poll_one(int s, short events, int timeout_ms) {
  if (fault_due(testing::NetFault::kPoll)) {
    errno = EBADF;
    return -1;
  }
  pollfd p{s, events, 0};
  int r;
  do {
    // An interrupted wait is retried only with a zero timeout; any other would start again at full
    // length, so the caller gets -1 with EINTR.
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR && timeout_ms == 0);
  if (r < 0) return -1;
  if (r == 0) return 0;
  if (p.revents & POLLNVAL) {
    errno = EBADF;
    return -1;
  }
  // POLLERR and POLLHUP can be set here even when events did not ask for them.
  return p.revents;
}

bool parse_ipv4(const char* text, in_addr* out) {
  if (!text) return false;
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) != 1) return false;
  if (a.s_addr == INADDR_BROADCAST) return false;
  if (out) *out = a;
  return true;
}

bool resolve_ipv4(const char* name, in_addr* out) {
  if (!name) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  bool ok = false;
  for (addrinfo* p = res; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      if (out) *out = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr;
      ok = true;
      break;
    }
  }
  freeaddrinfo(res);
  return ok;
}

bool host_name(char* buf, std::size_t n) {
  if (!buf || n == 0) return false;
  if (gethostname(buf, n) != 0) {
    buf[0] = '\0';
    return false;
  }
  buf[n - 1] = '\0';
  return true;
}

bool canonical_name(const char* name, char* out, std::size_t n) {
  if (!name || !out || n == 0) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return false;
  // Only the first result carries the canonical name, so the list is not walked.
  const bool ok = res->ai_canonname != nullptr;
  if (ok) {
    std::strncpy(out, res->ai_canonname, n - 1);
    // strncpy writes no terminator when the name fills its n - 1 bytes; a longer name is cut.
    out[n - 1] = '\0';
  }
  freeaddrinfo(res);
  return ok;
}

bool local_address(int s, sockaddr_in* out) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) {
    return false;
  }
  if (out) *out = a;
  return true;
}

// A setting that does not parse, such as a host name, still yields the any-address; only the false
// result tells it from no setting at all.
bool listen_address(in_addr* out) {
  in_addr a{};
  a.s_addr = htonl(INADDR_ANY);
  const auto v = settings::get("LISTEN_ADDRESS");
  bool ok = true;
  if (v) {
    in_addr parsed{};
    if (parse_ipv4(v->c_str(), &parsed)) {
      a = parsed;
    } else {
      ok = false;
    }
  }
  if (out) *out = a;
  return ok;
}

void nap_ms(int ms) {
  if (ms < 0) ms = 0;
  // 1500 ms becomes 1 s and 500,000,000 ns. A signal may end the nap early, as nanosleep is not
  // resumed.
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
  nanosleep(&ts, nullptr);
}

void set_clear(SocketSet* s) {
  if (s) s->count = 0;
}

bool set_add(SocketSet* s, int fd) {
  if (!s || s->count >= kSetSize) return false;
  s->fds[s->count++] = fd;
  return true;
}

bool set_has(const SocketSet* s, int fd) {
  if (!s) return false;
  // The count is clamped so that a bad one cannot lead the loop past the array.
  const uint32_t n = s->count > kSetSize ? kSetSize : s->count;
  for (uint32_t i = 0; i < n; ++i)
    if (s->fds[i] == fd) return true;
  return false;
}

// Merges the sets into one poll list, waits, then cuts each set down to its ready descriptors. The
// result sums the sets, so a socket ready to read and write counts twice. A negative timeout waits
// without limit.
int select_sets(SocketSet* rd, SocketSet* wr, SocketSet* ex, int64_t timeout_us) {
  SocketSet* sets[3] = {rd, wr, ex};
  // One pollfd per distinct descriptor; at most 3 * 64.
  pollfd fds[3 * kSetSize];
  int nfds = 0;
  for (int k = 0; k < 3; ++k) {
    SocketSet* s = sets[k];
    if (!s) continue;
    if (s->count > kSetSize) s->count = kSetSize;
    for (uint32_t i = 0; i < s->count; ++i) {
      const int fd = s->fds[i];
      if (fd < 0) continue;
      const short ev = k == 0 ? POLLIN : (k == 1 ? POLLOUT : POLLPRI);
      int j = 0;
      while (j < nfds && fds[j].fd != fd) ++j;
      if (j == nfds) fds[nfds++] = pollfd{fd, 0, 0};
      // Descriptor 5 in both rd and wr gets one entry asking for POLLIN and POLLOUT.
      fds[j].events |= ev;
    }
  }
  const int64_t start = time::mono_ms();
  int r;
  for (;;) {
    int wait_ms = -1;
    if (timeout_us >= 0) {
      // Rounded up, so 1 us waits 1 ms rather than not at all. The time left is worked out anew
      // each round, so signals do not stretch the wait.
      const int64_t total = (timeout_us + 999) / 1000;
      const int64_t left = total - (time::mono_ms() - start);
      wait_ms = left <= 0 ? 0 : (left > INT32_MAX ? INT32_MAX : static_cast<int>(left));
    }
    r = ::poll(fds, static_cast<nfds_t>(nfds), wait_ms);
    if (r >= 0 || errno != EINTR) break;
  }
  if (r < 0) return -1;
  // One bad descriptor fails the whole call, and this is checked before any set is cut down, so
  // the entries are still intact.
  for (int j = 0; j < nfds; ++j) {
    if (fds[j].revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
  }
  int total = 0;
  for (int k = 0; k < 3; ++k) {
    SocketSet* s = sets[k];
    if (!s) continue;
    // Hang-up counts as readable and an error as ready in all three sets, so the caller's next
    // call on the socket can meet it.
    const short ready = k == 0 ? (POLLIN | POLLHUP | POLLERR)
                               : (k == 1 ? (POLLOUT | POLLERR) : (POLLPRI | POLLERR));
    uint32_t out = 0;
    for (uint32_t i = 0; i < s->count; ++i) {
      const int fd = s->fds[i];
      if (fd < 0) continue;
      int j = 0;
      while (j < nfds && fds[j].fd != fd) ++j;
      if (j == nfds || !(fds[j].revents & ready)) continue;
      // A socket given twice answers once, as in the sets select() writes back.
      bool seen = false;
      for (uint32_t q = 0; q < out; ++q) seen = seen || s->fds[q] == fd;
      // out never passes i, so writing in place cannot overwrite an entry not yet read.
      if (!seen) s->fds[out++] = fd;
    }
    s->count = out;
    total += static_cast<int>(out);
  }
  return total;
}

}  // namespace net

namespace testing {

// 1 fails the next call of that kind; 0 or less disarms it.
void fail_net(NetFault what, int nth) { g_fault[static_cast<int>(what)] = nth < 0 ? 0 : nth; }

}  // namespace testing

}  // namespace vorn::plat
