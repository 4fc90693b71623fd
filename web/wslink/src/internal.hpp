// The context and connection records and the routines the sources share.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "vorn/plat/net.hpp"
#include "vorn/wslink.h"

namespace vorn::wslink {

constexpr int kMaxConnections = 10;
constexpr int kMaxProtocols = 4;
constexpr std::size_t kRoundBuffer = 2063;
constexpr std::size_t kRxSize = 4096;
// Room in front of the receive buffer, so control answers are framed in
// place (a close with a status needs 16 bytes).
constexpr std::size_t kRxFront = 16;
constexpr std::size_t kRxBack = 2;
// A header value may not grow past this; the body past kMaxBody.
constexpr int kMaxTokenText = 16 * 1024;
constexpr int kMaxBody = 1024 * 1024;

enum Mode : uint8_t {
  kServing = 0,
  kClient = 1,
  kWaitingProxyReply = 2,
  kIssueHandshake = 3,
  kWaitingServerReply = 4,
  kListener = 5
};

enum State : uint8_t {
  kHttp = 0,
  kHttpHeaders = 1,
  kDead = 2,
  kEstablished = 3,
  kClientUnconnected = 4,
  kCloseReturned = 5
};

// Header parser states besides the token numbers.
enum ParserState : uint8_t { kReadName = 21, kSkipLine = 22, kExpectLf = 23, kComplete = 24 };

enum MaskKind : uint8_t { kMaskNone = 0, kMaskV4 = 1, kMaskFour = 2 };

struct Context;

struct Connection {
  Context* ctx;
  void* aplic;
  const WSLINK_PROTOCOLO* protocol;
  int writable_credit;
  uint8_t state;
  char name[64];
  int name_length;
  uint8_t parser_state;
  WSLINK_TOKEN tokens[WSI_TOKEN_COUNT];
  int version;
  unsigned char rx_space[kRxFront + kRxSize + kRxBack];
  std::size_t rx_length;
  int timer_kind;
  int64_t timer_deadline;
  int socket;
  uint8_t frame_state;
  char client_key[150];
  unsigned char session_hash[20];
  unsigned char frame_key[4];
  unsigned char v4_mask[20];
  uint8_t mask_position;
  uint32_t remaining;
  uint8_t opcode;
  uint8_t final;
  int pings;
  uint8_t mask_kind;
  uint8_t all_zero_key;
  uint16_t close_status;
  uint8_t frame_masked;
  unsigned char expected[30];
  uint8_t mode;
  char* path;
  char* host;
  char* origin;
  char* protocols;
  WSLINK_CALLBACK client_callback;
  void* user;
  std::size_t proxy_reply_lines;  // bytes of the proxy's answer looked at

  unsigned char* rx() { return rx_space + kRxFront; }
};

struct Context {
  int log_level;
  const char* log_identifier;
  char identifier[32];
  void* aplic;
  plat::net::SocketSet read_interest;
  plat::net::SocketSet write_interest;
  int limit;
  Connection* table[kMaxConnections];
  int highest;
  int port;
  char proxy_host[256];
  char canonical[1024];
  int proxy_port;
  int options;
  int64_t last_sweep;
  int protocol_count;
  WSLINK_PROTOCOLO protocols[kMaxProtocols];
};

// Logging (log.cpp).
bool module_on(int level) noexcept;
void log(Context* ctx, int level, const char* format, ...) noexcept VR_PRINTF(3, 4);
void vlog(Context* ctx, int level, const char* format, va_list args) noexcept;
void dump(Context* ctx, int level, const char* caption, const void* bytes, std::size_t n,
          int options = 0) noexcept;
// The module log (a null context, the module level).
#define WSLINK_MLOG(level, ...) ::vorn::wslink::log(nullptr, level, __VA_ARGS__)

// Connections (context.cpp).
void close_connection(Connection* c, int status) noexcept;
bool table_insert(Context* ctx, Connection* c) noexcept;
void table_remove(Context* ctx, Connection* c) noexcept;
void want_read(Context* ctx, int s) noexcept;
void start_timer(Connection* c, int kind, int seconds) noexcept;
int64_t now_seconds() noexcept;
Connection* new_connection(Context* ctx) noexcept;
void free_connection(Connection* c) noexcept;
int invoke(const WSLINK_PROTOCOLO* p, Connection* c, int reason, void* user, void* data,
           std::size_t n) noexcept;

// Requests and handshakes (http.cpp).
// Feeds one byte to the header parser.
void parse_header_byte(Connection* c, unsigned char b) noexcept;
void clear_tokens(Connection* c) noexcept;
int dispatch(Connection* c, unsigned char* data, std::size_t n) noexcept;
// Sends the client's handshake request; false when the connection was closed.
bool issue_handshake(Connection* c, char* buffer) noexcept;
int client_handshake(Context* ctx, Connection* c) noexcept;
bool base64_self_test() noexcept;
bool interpret_key(const char* text, uint32_t* out) noexcept;
bool accept_value(const char* key, char* out, std::size_t size) noexcept;

// Frames (frames.cpp).
int server_frame_byte(Connection* c, unsigned char b) noexcept;
int client_frame_byte(Connection* c, unsigned char b) noexcept;
int send_frame(Connection* c, unsigned char* data, std::size_t n, int protocol) noexcept;
void make_v4_mask(Connection* c) noexcept;
bool send_all(Connection* c, const void* p, std::size_t n) noexcept;

}  // namespace vorn::wslink
