// The station service over the session layer: station numbers, the
// station address table, the 8-byte station header and the exports' work.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "core.hpp"
#include "vorn/deadline.h"

namespace vorn::stationnet {

namespace {

// Turns station numbers into TCP addresses and carries station messages over sessions. A send
// reuses an established session to that station, or finds the address from the table, the base
// address or a host name and opens a new one; the receiver takes messages from queue 0. Settings,
// address table and own address are globals shared by these steps, so settings belong before the
// calls that use them. instala comes first, reset starts listening and lifts the stopped mark, and
// para sets that mark again.
enum : uint8_t { kEmpty = 0, kPermanent = 1, kLearned = 2 };

struct Entry {
  uint8_t kind = kEmpty;
  uint32_t ip = 0;  // network order
  int64_t expiry = 0;
};
constexpr int kBlock = 16;

vnetb::Settings g_set;
// 16 blocks of 16 entries, each made when first needed.
Entry* g_blocks[256 / kBlock] = {};

uint8_t g_conf[18] = {0, 0, 0, 4, 4, 12, 10, 10, 8, 0, 4, 0, 64, 0, 8, 0, 1, 0};
char g_dump_name[256] = {};
bool g_has_own = false;
TCPPOLL_ENDERECO g_own{};  // own address with the listening port
int g_rotation = 0;        // k - 1 of the next outgoing local port

// The number is cut to 8 bits first: 300 becomes 44, which is block 2, entry 12. Null means the
// block was never made, or with make set that memory ran out.
Entry* entry(int station, bool make) {
  const int b = (station & 0xFF) / kBlock;
  if (!g_blocks[b] && make) {
    void* m = plat::mem::alloc(sizeof(Entry) * kBlock);
    if (!m) return nullptr;
    g_blocks[b] = static_cast<Entry*>(m);
    for (int i = 0; i < kBlock; ++i) new (g_blocks[b] + i) Entry();
  }
  return g_blocks[b] ? &g_blocks[b][(station & 0xFF) % kBlock] : nullptr;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

SessionConfig station_config() {
  SessionConfig c;
  c.type = 0;
  c.queue = 0;
  c.idle = g_set.idle;
  c.reclaim = g_set.reclaim;
  c.idle_action = g_set.idle_action;
  c.sentinel1 = g_set.sentinel1;
  c.sentinel2 = g_set.sentinel2;
  return c;
}

// Must run again whenever the base port or own number changes, because g_own holds their sum, such
// as 27000 + 12 = 27012.
void prepare_own() {
  g_has_own = vtcp::own_address(&g_own);
  if (g_has_own) TCPPOLL_altera_port(&g_own, g_set.base_port + g_set.own);
}

// Hands a message to a station session; the transmit id, 0 when refused.
int hand_over(int slot, const unsigned char* data, int length) {
  unsigned char head[7];
  // Low byte first: 27000 is 0x6978 and goes out as 0x78, 0x69. check_header reads the same order,
  // and the own number, sent as the second part, lands at byte 7.
  head[0] = static_cast<unsigned char>(g_set.base_port & 0xFF);
  head[1] = static_cast<unsigned char>(g_set.base_port >> 8);
  std::memcpy(head + 2, g_set.subnet, 5);
  const unsigned char own = g_set.own;
  uint16_t id = 0;
  if (vtcp::send(slot, &id, head, 7, &own, 1, data, length) != 0) return 0;
  return id;
}

}  // namespace

namespace vnetb {

Settings& settings() { return g_set; }

// The mask removes the 256 k that dispara adds to the source port: 27524 - 27000 = 524, and 524 &
// 0xFF = 12. Without a peer the answer is -1, which matches no station.
int peer_station(const Session& s) {
  if (!s.peer) return -1;
  return (TCPPOLL_extrai_port(s.peer.get()) - g_set.base_port) & 0xFF;
}

int check_header(const Session& s, const unsigned char* h) {
  if (h[0] != (g_set.base_port & 0xFF) || h[1] != (g_set.base_port >> 8) ||
      std::memcmp(h + 2, g_set.subnet, 5) != 0)
    return 251;
  if (!s.peer || s.peer->familia != AF_INET || s.peer->ip == 0) return 252;
  if (h[7] != peer_station(s)) return 253;
  return 0;
}

// A permanent entry that agrees with the peer's address is left alone, so it does not start to
// expire.
void learn(const Session& s, int station) {
  if (!s.peer || station < 0) return;
  Entry* e = entry(station, true);
  if (!e) return;
  if (e->kind == kPermanent && e->ip == s.peer->ip) return;
  e->kind = kLearned;
  e->ip = s.peer->ip;
  e->expiry = vtcp::now() + g_set.expiry;
}

int find_address(int station, TCPPOLL_ENDERECO* out) {
  const int n = station & 0xFF;
  const Entry* e = entry(n, false);
  TCPPOLL_ENDERECO a{};
  a.familia = AF_INET;
  if (e && (e->kind == kPermanent || (e->kind == kLearned && vtcp::now() < e->expiry))) {
    a.ip = e->ip;
  } else if (g_set.has_base) {
    a = g_set.base;
    TCPPOLL_soma_em_endereco(&a, n);
  } else {
    char name[32], text[64] = {};
    std::snprintf(name, sizeof name, "velmora%.5s%03d", g_set.subnet, n);
    if (TCPPOLL_resolve_nome(name, text, sizeof text) != TCPPOLL_OK ||
        TCPPOLL_inet_addr(&a, text, 0) != TCPPOLL_OK)
      return 254;
  }
  // The port is set after all three branches, since the table holds no port, and it replaces
  // whatever port the base address carried.
  TCPPOLL_altera_port(&a, g_set.base_port + n);
  if (out) *out = a;
  return 0;
}

int entry_kind(int station) {
  const Entry* e = entry(station, false);
  if (!e) return kEmpty;
  if (e->kind == kLearned && vtcp::now() >= e->expiry) return kEmpty;
  return e->kind;
}

void clear_table() {
  for (Entry*& b : g_blocks) {
    plat::mem::release(b);
    b = nullptr;
  }
}

// One bad character discards the whole name, a zero byte included, so a text shorter than five
// falls back to VNETB.
void fix_subnet() {
  bool ok = true;
  for (int i = 0; i < 5; ++i) {
    g_set.subnet[i] = upper(g_set.subnet[i]);
    const unsigned char c = static_cast<unsigned char>(g_set.subnet[i]);
    if (c < 33 || c > 126) ok = false;
  }
  if (!ok) std::memcpy(g_set.subnet, "VNETB", 5);
  g_set.subnet[5] = '\0';
}

int take_argument(const char* text) {
  const char* r = pega_apos_prefixo(text, "PV.");
  if (!r) return 0;
  const char* v;
  if ((v = pega_apos_prefixo(r, "SENTINELA1="))) return set_decimal(v, 0, 255, &g_set.sentinel1);
  if ((v = pega_apos_prefixo(r, "SENTINELA2="))) return set_decimal(v, 0, 255, &g_set.sentinel2);
  if ((v = pega_apos_prefixo(r, "IDLE="))) return set_decimal(v, INT32_MIN, INT32_MAX, &g_set.idle);
  if ((v = pega_apos_prefixo(r, "NECESS=")))
    return set_decimal(v, INT32_MIN, INT32_MAX, &g_set.reclaim);
  // Listening on base + 255 and binding base + own + 1024 must stay below 65536.
  if ((v = pega_apos_prefixo(r, "PORT="))) return set_decimal(v, 1, 64256, &g_set.base_port);
  if ((v = pega_apos_prefixo(r, "LISTEN="))) return set_decimal(v, 0, 255, &g_set.listeners);
  if ((v = pega_apos_prefixo(r, "EXPIRANOME="))) return set_decimal(v, 0, 65535, &g_set.expiry);
  if ((v = pega_apos_prefixo(r, "SUBREDE="))) {
    // Short text is padded and long text cut: "AB" becomes AB___, and v stays on the terminator.
    for (int i = 0; i < 5; ++i) g_set.subnet[i] = *v ? upper(*v++) : '_';
    g_set.subnet[5] = '\0';
    return 1;
  }
  if ((v = pega_apos_prefixo(r, "IPBASE="))) {
    TCPPOLL_ENDERECO a{};
    if (TCPPOLL_inet_addr(&a, v, 0) != TCPPOLL_OK) return 0;
    g_set.base = a;
    g_set.has_base = true;
    return 1;
  }
  if (r[0] >= '0' && r[0] <= '9' && r[1] >= '0' && r[1] <= '9' && r[2] >= '0' && r[2] <= '9' &&
      r[3] == '=') {
    const int n = ((r[0] - '0') * 100 + (r[1] - '0') * 10 + (r[2] - '0')) & 0xFF;
    TCPPOLL_ENDERECO a{};
    // The address is checked before entry() is called, so bad text neither makes a block nor
    // disturbs an existing entry.
    if (TCPPOLL_inet_addr(&a, r + 4, 0) != TCPPOLL_OK) return 0;
    Entry* e = entry(n, true);
    if (!e) return 0;
    e->kind = kPermanent;
    e->ip = a.ip;
    e->expiry = 0;
    return 1;
  }
  return 0;
}

}  // namespace vnetb

// ---- the station calls (the exports forward here)

namespace station {

int instala() {
  const int r = vtcp::install();
  if (r != 0) return r;
  char name[24];
  // Files are read from 9 down to 0, and a later value overwrites an earlier one, so the lowest
  // number wins.
  for (int i = 9; i >= 0; --i) {
    std::snprintf(name, sizeof name, "VTCPV_%d.CFG", i);
    vtcp::read_file(name, true);
  }
  vnetb::fix_subnet();
  prepare_own();
  return 0;
}

int para() {
  if (!vtcp::installed()) return 0;
  vtcp::listen_pause(0);
  vtcp::set_stopped(true);
  vtcp::close_type(0);
  return 0;
}

int desinstala() {
  // para has to come first, because it does nothing once the layer is uninstalled.
  para();
  vtcp::uninstall();
  g_has_own = false;
  return 0;
}

// Headers and source ports use the new number at once; the listener moves to its port at the next
// reset.
int endereco(int station) {
  g_set.own = static_cast<uint8_t>(station & 0xFF);
  prepare_own();
  return 0;
}

int reset() {
  if (!vtcp::installed()) return 0;
  prepare_own();
  vtcp::listen_configure(0, g_has_own ? g_set.listeners : 0, g_has_own ? &g_own : nullptr,
                         g_set.base_port + g_set.own, station_config());
  vtcp::listen_resume(0);
  vtcp::set_stopped(false);
  return 0;
}

int dispara(int station, const void* message, int length) {
  if (!vtcp::installed() || vtcp::stopped()) return 0;
  // The frame's length field stays below 32765 with the 8-byte header.
  if (length < 0 || length > VNETB_MAX_DADOS || (!message && length > 0)) return 0;
  const auto* data =
      message ? static_cast<const unsigned char*>(message) + VNETB_CABECALHO : nullptr;
  const int n = station & 0xFF;
  for (int i = 0; i < vtcp::slot_count(); ++i) {
    Session* s = vtcp::session(i);
    if (!s) continue;
    if (s->remove) {
      vtcp::free_session(i);
      continue;
    }
    if (s->cfg.type != 0 || vnetb::peer_station(*s) != n) continue;
    vtcp::drive(i);
    s = vtcp::session(i);
    // A session still connecting is passed over, so another message to that station opens a second
    // session.
    if (!s || s->remove || s->cnx != kEstablished) continue;
    if (TCPPOLL_continua_conectado(s->ctrl.get()) != TCPPOLL_OK) continue;
    // The first live session decides: if it refuses, the answer is 0 and no new session is tried.
    return hand_over(i, data, length);
  }
  TCPPOLL_ENDERECO peer{};
  if (vnetb::find_address(n, &peer) != 0) return 0;
  const int slot = vtcp::first_free_slot();
  if (slot < 0) return 0;
  TCPPOLL_ENDERECO bind{};
  if (g_has_own) {
    bind = g_own;
    // base + own + 256 k, k = 1..4 in turn: the receiver reads our number
    // from the source port.
    TCPPOLL_altera_port(&bind, g_set.base_port + g_set.own + 256 * (g_rotation + 1));
    // With base 27000 and own 12 the ports run 27268, 27524, 27780, 28036 and back; each leaves 12
    // modulo 256 after the base is subtracted, and none is the listening port 27012.
    g_rotation = (g_rotation + 1) % 4;
  }
  if (vtcp::create_session(slot, nullptr, &peer, station_config(), g_has_own ? &bind : nullptr) !=
      0)
    return 0;
  const int id = hand_over(slot, data, length);
  if (id == 0) vtcp::free_session(slot);
  return id;
}

int verif(int release, int id) {
  if (!vtcp::installed()) return 0;
  vtcp::scheduler();
  if (id <= 0 || id > 0xFFFF) return 0;
  return vtcp::transmit_status(static_cast<uint16_t>(id), release != 0);
}

int semaf() {
  if (!vtcp::installed()) return -1;
  vtcp::scheduler();
  return vtcp::queue_has(0) ? 0 : -1;
}

int lemsg(uint16_t* sender, void* buffer) {
  if (!vtcp::installed()) return 0;
  vtcp::scheduler();
  const Message* m = vtcp::queue_head(0);
  if (!m) return 0;
  // length counts the 8 header bytes, so 8 or less holds no data; such a message is removed and
  // answered with 0, like an empty queue.
  if (m->length <= 8 || m->length >= 32765 || m->bytes.size() < m->length) {
    vtcp::queue_pop(0);
    return 0;
  }
  if (!buffer) return 0;
  const int n = m->length - 8;
  std::memcpy(buffer, m->bytes.data() + 8, static_cast<std::size_t>(n));
  if (sender) *sender = m->bytes.data()[7];
  // m points into the queue, so the data and sender must be read before this.
  vtcp::queue_pop(0);
  return n;
}

int notifica_falha(int station) {
  const int n = station & 0xFF;
  for (int i = 0; i < vtcp::slot_count(); ++i) {
    Session* s = vtcp::session(i);
    if (!s || s->cfg.type != 0 || vnetb::peer_station(*s) != n) continue;
    if (s->cnx == kEstablished &&
        (!s->ctrl || TCPPOLL_continua_conectado(s->ctrl.get()) != TCPPOLL_OK)) {
      vtcp::reset_connection(*s);
      // reset_connection leaves the session idle, so the closed state has to be set after it.
      s->cnx = kClosed;
    }
  }
  return 0;
}

unsigned char* config_block() { return g_conf; }
char* dump_name() { return g_dump_name; }

char* my_ip(char* text) {
  if (!text) return text;
  TCPPOLL_ENDERECO a{};
  if (vtcp::own_address(&a)) TCPPOLL_descreve_apenas_ip(text, &a);
  else text[0] = '\0';
  return text;
}

}  // namespace station

}  // namespace vorn::stationnet
