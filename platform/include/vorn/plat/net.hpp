// Sockets: IPv4 TCP over BSD sockets, with errors sorted the way the
// libraries act on them, sends that never raise SIGPIPE, name resolution,
// and a socket set with the Windows meaning waited on with poll().
#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "vorn/plat/api.hpp"

namespace vorn::plat::net {

constexpr int kNoSocket = -1;

// errno sorted into what a caller does about it.
enum class Error { kNone, kWouldBlock, kInProgress, kRefused, kReset, kOther };
VORNPLAT_API Error classify(int err);
VORNPLAT_API Error last_error();  // classify(errno)

// None of these is noexcept: several are cancellation points, and a
// cancelled thread unwinds through them.

// A TCP socket with SOCK_CLOEXEC; blocking or not. -1 on failure.
VORNPLAT_API int tcp_socket(bool nonblocking);
// Address reuse, keep-alive, linger {1, 0}. False when one is refused.
VORNPLAT_API bool set_standard_options(int s);
VORNPLAT_API bool set_nonblocking(int s, bool on);
// SO_REUSEADDR alone; TCP_NODELAY alone. False when refused.
VORNPLAT_API bool set_reuse_address(int s);
VORNPLAT_API bool set_no_delay(int s);
VORNPLAT_API void close_socket(int s);
// A second descriptor of the same socket (close-on-exec); -1 on failure.
VORNPLAT_API int duplicate(int s);
VORNPLAT_API bool bind_to(int s, const sockaddr_in& a);
VORNPLAT_API bool listen_on(int s, int backlog);
// Blocking accept4 with SOCK_CLOEXEC (a cancellation point). -1 on failure.
VORNPLAT_API int accept_from(int s, sockaddr_in* peer);
// Starts a connect: kNone (connected at once), kInProgress/kWouldBlock
// (pending), kRefused, or another error.
VORNPLAT_API Error connect_start(int s, const sockaddr_in& a);
// True when the socket has a peer (a pending connect has completed).
VORNPLAT_API bool has_peer(int s);
VORNPLAT_API bool shutdown_both(int s);
// Bytes moved or -1 (errno kept). Sends use MSG_NOSIGNAL.
VORNPLAT_API ssize_t send_some(int s, const void* p, std::size_t n);
VORNPLAT_API ssize_t recv_some(int s, void* p, std::size_t n);
// The pending-error option (read and cleared). False when the query fails.
VORNPLAT_API bool pending_error(int s, int* err);
// Bytes in the kernel's send queue, not yet acknowledged (SIOCOUTQ); -1 on failure.
VORNPLAT_API int unsent_bytes(int s);
// True when the kernel has dropped the connection (TCP state CLOSE);
// false for sockets that are not TCP.
VORNPLAT_API bool is_closed_state(int s);
// poll() on one descriptor: the revents, 0 after the time-out, -1 on failure.
VORNPLAT_API int poll_one(int s, short events, int timeout_ms);

// Exactly four decimal numbers 0-255 (inet_pton rules); the limited
// broadcast address is refused. The address in network order.
VORNPLAT_API bool parse_ipv4(const char* text, in_addr* out);
// First IPv4 address of a name (getaddrinfo, AF_INET).
VORNPLAT_API bool resolve_ipv4(const char* name, in_addr* out);
// gethostname into the buffer; false on failure.
VORNPLAT_API bool host_name(char* buf, std::size_t n);
// The official name of a host (getaddrinfo with AI_CANONNAME, AF_INET) into
// the buffer, cut to n - 1 characters; false when the name does not resolve.
VORNPLAT_API bool canonical_name(const char* name, char* out, std::size_t n);
// The address listening sockets bind: the LISTEN_ADDRESS setting when it
// holds a dotted address, INADDR_ANY when absent. False (and INADDR_ANY)
// when the setting holds anything else.
VORNPLAT_API bool listen_address(in_addr* out);

// The local address of a socket (getsockname); false on failure.
VORNPLAT_API bool local_address(int s, sockaddr_in* out);

// A real sleep for library threads waiting on another thread (a
// cancellation point; the virtual clock does not shorten it).
VORNPLAT_API void nap_ms(int ms);

// A socket set with the Windows meaning: a count and 64 entries, duplicates
// kept, a 65th entry ignored.
constexpr int kSetSize = 64;
struct SocketSet {
  uint32_t count;
  int32_t fds[kSetSize];
};
static_assert(sizeof(SocketSet) == 4 + 4 * kSetSize);

VORNPLAT_API void set_clear(SocketSet* s);
VORNPLAT_API bool set_add(SocketSet* s, int fd);  // false when full
VORNPLAT_API bool set_has(const SocketSet* s, int fd);

// Waits as select() does on the sets given (null for none): rewrites each
// to its ready members and answers the number of ready (socket, set)
// pairs, 0 after the time-out, -1 on failure (a descriptor that is not open
// gives EBADF). Read ready: POLLIN, POLLHUP or POLLERR; write ready: POLLOUT
// or POLLERR; error ready: POLLPRI or POLLERR. timeout_us < 0 waits without
// limit; EINTR waits again for the time left.
VORNPLAT_API int select_sets(SocketSet* rd, SocketSet* wr, SocketSet* ex, int64_t timeout_us);

}  // namespace vorn::plat::net
