/*
 * Gives a simulated serial device four kinds of far end behind one LineEnd interface: a new pty,
 * an existing terminal, an in-process simulated port and a loopback TCP server that speaks RFC
 * 2217. The caller's loop drives everything through read, which waits, returns payload bytes and
 * appends openings, hang-ups and line changes to the events as words; -1 means stop or a failed
 * poll, 0 means no payload this time. Bytes go the other way through write_all, and modem lines
 * and line errors through show_lines and line_errors where the end has them. The factory functions
 * at the bottom hand out an end once its setup has succeeded, and null otherwise.
 */
#include "ends.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "vorn/plat/net.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/plat/testing.hpp"

namespace vorn::sim::dev {

namespace {

namespace serial = plat::serial;

// A pseudo-terminal the kit makes, or an existing terminal.
class PtyEnd final : public LineEnd {
 public:
  // A fresh pty has nobody on its slave yet.
  explicit PtyEnd(bool pty) : hung_(pty) {}
  // Public so that the factory functions can open it before the object is handed out as a plain
  // LineEnd.
  Link link;

  int read(char* buf, std::size_t n, int wait_ms, const StopSignal& stop, const StopSignal& poke,
           std::vector<std::string>& events) override {
    if (link.set_up_again()) events.emplace_back("reopen");
    pollfd p[3] = {{link.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}, {poke.fd(), POLLIN, 0}};
    // While hung the wait is cut to 2 ms at most, so the link is looked at again soon instead of
    // after the caller's full wait.
    const int r = ::poll(p, 3, hung_ ? std::min(wait_ms, 2) : wait_ms);
    if (r < 0 && errno != EINTR) return -1;
    // Tested before r and before the data: stop wins over waiting bytes. After EINTR the entries
    // still hold the zeros they were set up with, so the test is valid there too.
    if (p[1].revents) return -1;
    if (r <= 0) return 0;
    if (p[0].revents & POLLIN) {
      const ssize_t got = ::read(link.fd(), buf, n);
      if (got > 0) {
        hung_ = false;
        return static_cast<int>(got);
      }
      // Neither error means that the peer has gone; other failures and a read of 0 fall through to
      // the hang-up branch.
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    }
    if (p[0].revents & (POLLHUP | POLLERR | POLLIN)) {
      // EIO or hang-up: the peer closed the slave; it may open it again.
      if (!hung_) {
        // Reported once per hang-up: hung_ is cleared by received bytes, not by a mere opening. A
        // fresh pty starts hung, so it reports no hang-up before its first data.
        hung_ = true;
        events.emplace_back("hangup");
      }
      // poll returns at once for as long as the hang-up lasts, so without this pause the caller's
      // loop would spin.
      stop.pause(2);
    }
    return 0;
  }

  bool write_all(std::string_view bytes, const StopSignal& stop) override {
    return link.write_all(bytes, stop);
  }
  const std::string& name() const override { return link.slave_path(); }

 private:
  bool hung_;
};

// The device is the peer object of a simulated port of this process.
class SimEnd final : public LineEnd {
 public:
  SimEnd(const std::string& name, unsigned lines) : port_(name) { show_lines(lines); }

  int read(char* buf, std::size_t n, int wait_ms, const StopSignal& stop, const StopSignal& poke,
           std::vector<std::string>& events) override {
    // The port has no descriptor to poll: its writes are waited for in
    // slices of 2 ms, so a stop, a poke or a due line step is never late.
    int left = wait_ms;
    // With wait_ms 5 the waits are 2, 2 and 1 ms, then left is -1 and the result is 0. With
    // wait_ms 0 there is still one look at the port.
    for (;;) {
      if (stop.raised()) return -1;
      // Before the wait, so an opening or line change already seen goes into the journal ahead of
      // the bytes this call returns.
      notice(events);
      if (port_.wait_written(1, std::min(left, 2))) break;
      left -= 2;
      if (left <= 0 || poke.raised()) return 0;
    }
    // The copy below has no bound of its own: buf must have room for n bytes, and the take is
    // asked for no more than that.
    const std::string got = port_.take_written(n, 0);
    std::copy(got.begin(), got.end(), buf);
    return static_cast<int>(got.size());
  }

  bool write_all(std::string_view bytes, const StopSignal& stop) override {
    if (stop.raised()) return false;
    port_.send(bytes);
    return true;
  }

  bool has_lines() const override { return true; }

  // Sets all four lines each time, so a bit missing from the mask drops its line.
  void show_lines(unsigned lines) override {
    port_.set_cts(lines & serial::kCts);
    port_.set_dsr(lines & serial::kDsr);
    port_.set_ri(lines & serial::kRi);
    port_.set_cd(lines & serial::kCd);
  }

  // Negative counts become 0 first; cast directly, -1 would turn into the largest unsigned value.
  void line_errors(int parity, int overrun, int framing) override {
    port_.inject_errors(static_cast<unsigned>(std::max(parity, 0)),
                        static_cast<unsigned>(std::max(overrun, 0)),
                        static_cast<unsigned>(std::max(framing, 0)));
  }

  const std::string& name() const override { return port_.name(); }
  plat::testing::SimSerialPort* sim_port() override { return &port_; }

  // Empty until settings have been applied. B9600 with CS8, no PARENB and no CSTOPB gives "9600
  // 8N1"; a speed missing from the table shows as 0.
  std::string setting() const override {
    const auto t = port_.applied();
    if (!t) return {};
    static const struct {
      speed_t code;
      int baud;
    } kSpeeds[] = {{B110, 110},     {B300, 300},     {B600, 600},       {B1200, 1200},
                   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},     {B19200, 19200},
                   {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    int baud = 0;
    for (const auto& s : kSpeeds) {
      if (cfgetospeed(&*t) == s.code) baud = s.baud;
    }
    // CSIZE is a field of several bits, so the sizes are compared as whole values and not tested
    // as single flags.
    const tcflag_t size = t->c_cflag & CSIZE;
    const int bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    const char parity = !(t->c_cflag & PARENB) ? 'N' : (t->c_cflag & PARODD) ? 'O' : 'E';
    return std::to_string(baud) + " " + std::to_string(bits) + parity +
           ((t->c_cflag & CSTOPB) ? "2" : "1");
  }

 private:
  // Openings, closings and the port's DTR and RTS changes, as journal words.
  void notice(std::vector<std::string>& events) {
    const int opens = port_.open_count();
    const bool open = port_.is_open();
    // The count catches a close and reopen between two calls: opens going from 1 to 2 with the
    // port open both times gives "hangup", then "connect".
    if (was_open_ && (!open || opens != opens_)) events.emplace_back("hangup");
    if (open && opens != opens_) events.emplace_back("connect");
    opens_ = opens;
    was_open_ = open;
    const auto h = port_.history();
    if (h.size() < seen_) seen_ = 0;  // cleared by the test
    for (; seen_ < h.size(); ++seen_)
      events.push_back(std::string(h[seen_].line == serial::kDtr ? "dtr " : "rts ") +
                       (h[seen_].on ? "on" : "off"));
  }

  plat::testing::SimSerialPort port_;
  // What the last notice saw; seen_ is the index of the first history entry not yet reported.
  int opens_ = 0;
  bool was_open_ = false;
  std::size_t seen_ = 0;
};

// A network serial server, written apart from the platform layer's client.
class Rfc2217End final : public LineEnd {
 public:
  explicit Rfc2217End(unsigned lines) : lines_(lines) {}
  ~Rfc2217End() override {
    drop_client();
    if (listen_ >= 0) ::close(listen_);
  }

  bool listen_on(int port) {
    // Held in listen_ from the start, so the destructor closes it when a later step fails.
    listen_ = plat::net::tcp_socket(true);
    if (listen_ < 0) return false;
    plat::net::set_reuse_address(listen_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another address
    if (!plat::net::bind_to(listen_, a) || !plat::net::listen_on(listen_, 4)) return false;
    // Port 0 lets the kernel choose, so the real number is read back for the URL that name()
    // returns.
    socklen_t len = sizeof a;
    if (::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    url_ = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    return true;
  }

  int read(char* buf, std::size_t n, int wait_ms, const StopSignal& stop, const StopSignal& poke,
           std::vector<std::string>& events) override {
    // The client comes last so that poll can be given three entries when there is none;
    // p[3].revents then stays 0.
    pollfd p[4] = {
        {stop.fd(), POLLIN, 0}, {poke.fd(), POLLIN, 0}, {listen_, POLLIN, 0}, {client_, POLLIN, 0}};
    const int r = ::poll(p, client_ >= 0 ? 4 : 3, wait_ms);
    if (r < 0 && errno != EINTR) return -1;
    if (p[0].revents) return -1;
    if (r <= 0) return 0;
    // May replace client_, while p[3] still describes the old descriptor. The receive below does
    // not block, so a new client with nothing to say just gives EAGAIN.
    if (p[2].revents & POLLIN) accept_client(events);
    if (client_ < 0 || !(p[3].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
    unsigned char raw[4096];
    // Each raw byte decodes to at most one payload byte, so limiting the receive to n also keeps
    // decode inside buf.
    const ssize_t got = ::recv(client_, raw, std::min(n, sizeof raw), MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (got <= 0) {
      drop_client();
      events.emplace_back("hangup");
      return 0;
    }
    std::size_t out = 0;
    for (ssize_t i = 0; i < got; ++i) decode(raw[i], buf, &out, events);
    // Can be 0 although bytes arrived, when they were all commands or a purge dropped them.
    return static_cast<int>(out);
  }

  // 255 introduces a telnet command, so a data byte of that value is sent twice: 41 FF 42 goes out
  // as 41 FF FF 42.
  bool write_all(std::string_view bytes, const StopSignal& stop) override {
    std::string escaped;
    escaped.reserve(bytes.size());
    for (char c : bytes) {
      escaped.push_back(c);
      if (static_cast<unsigned char>(c) == 0xFF) escaped.push_back(c);
    }
    return send_all(escaped, &stop);
  }

  bool has_lines() const override { return true; }

  void show_lines(unsigned lines) override {
    const unsigned before = lines_;
    lines_ = lines;
    // The lines are stored regardless; a client gets them when its COM port option comes on.
    if (client_ < 0 || !com_port_) return;
    // The low four bits say what changed, the high four from modem_byte() give the levels. CTS
    // rising from all lines off gives 0x11.
    unsigned char deltas = 0;
    const unsigned changed = before ^ lines;
    if (changed & serial::kCts) deltas |= 0x01;
    if (changed & serial::kDsr) deltas |= 0x02;
    if ((changed & serial::kRi) && !(lines & serial::kRi)) deltas |= 0x04;  // trailing edge
    if (changed & serial::kCd) deltas |= 0x08;
    const unsigned char v = static_cast<unsigned char>(modem_byte() | deltas) & modem_mask_;
    // A change is notified even when the client's mask leaves 0; a repeat without change is sent
    // only if something remains.
    if (v != 0 || changed) notify(107, v);
  }

  void line_errors(int parity, int overrun, int framing) override {
    if (client_ < 0) return;
    // One notification per error, so that the counts arrive whole.
    for (int i = 0; i < std::max({parity, overrun, framing}); ++i) {
      // Two parity errors and one overrun give 0x06, then 0x04, each cut by line_mask_, which is 0
      // until the client sets it.
      unsigned char v = 0;
      if (i < overrun) v |= 0x02;
      if (i < parity) v |= 0x04;
      if (i < framing) v |= 0x08;
      notify(106, v & line_mask_);
    }
  }

  const std::string& name() const override { return url_; }

 private:
  // Where the decoder stands in the telnet stream. Kept between reads, since a command may be
  // split over several receives.
  enum class In { kData, kIac, kOption, kSub, kSubIac };
  static constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                 kSb = 250, kSe = 240, kComPort = 44;

  unsigned char modem_byte() const {
    unsigned char v = 0;
    if (lines_ & serial::kCts) v |= 0x10;
    if (lines_ & serial::kDsr) v |= 0x20;
    if (lines_ & serial::kRi) v |= 0x40;
    if (lines_ & serial::kCd) v |= 0x80;
    return v;
  }

  void accept_client(std::vector<std::string>& events) {
    // Non-blocking, so that a full send buffer returns to send_all, which can then wait and watch
    // for a stop.
    const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) return;
    // One client at a time: the newcomer displaces the old one, and the journal shows the hang-up
    // before the connect.
    if (client_ >= 0) {
      drop_client();
      events.emplace_back("hangup");
    }
    client_ = c;
    plat::net::set_no_delay(c);
    // Option state and masks start afresh for each client. Speed, format, DTR, RTS and break carry
    // over from the one before.
    in_ = In::kData;
    us_.fill(false);
    him_.fill(false);
    refused_.fill(false);
    com_port_ = false;
    modem_mask_ = 0xFF;
    line_mask_ = 0;
    events.emplace_back("connect");
    // The server's side of the options: COM port control from the client,
    // binary and no go-ahead both ways.
    him_[kComPort] = him_[0] = him_[3] = true;
    us_[0] = us_[3] = true;
    // Built from a character list because option 0 is part of the message; a C string would end
    // there.
    send_all(
        std::string{char(kIac), char(kDo), char(kComPort), char(kIac), char(kWill), 0, char(kIac),
                    char(kDo), 0, char(kIac), char(kWill), 3, char(kIac), char(kDo), 3},
        nullptr);
  }

  void drop_client() {
    if (client_ < 0) return;
    ::close(client_);
    client_ = -1;
  }

  void decode(unsigned char c, char* buf, std::size_t* out, std::vector<std::string>& events) {
    switch (in_) {
      case In::kData:
        if (c == kIac) in_ = In::kIac;
        else buf[(*out)++] = static_cast<char>(c);
        return;
      case In::kIac:
        // Set first, so a command without an operand is simply dropped and data resumes with the
        // next byte.
        in_ = In::kData;
        if (c == kIac) {
          buf[(*out)++] = static_cast<char>(c);
        } else if (c >= kWill) {
          // 251 to 254 are the four verbs that take an option byte, which is the next one to
          // arrive.
          verb_ = c;
          in_ = In::kOption;
        } else if (c == kSb) {
          sub_.clear();
          in_ = In::kSub;
        }
        return;
      case In::kOption:
        in_ = In::kData;
        option(verb_, c);
        return;
      case In::kSub:
        // At most 64 bytes are kept. An ordinary byte beyond that marks the request as too long,
        // and it is then ignored whole, not run truncated.
        if (c == kIac) in_ = In::kSubIac;
        else if (sub_.size() < 64) sub_.push_back(static_cast<char>(c));
        else sub_long_ = true;
        return;
      case In::kSubIac:
        if (c == kIac) {
          if (sub_.size() < 64) sub_.push_back(static_cast<char>(c));
          in_ = In::kSub;
          return;
        }
        // Any byte other than a doubled 255 ends the request, but only the proper end marker has
        // it carried out.
        in_ = In::kData;
        if (c == kSe && !sub_long_) {
          // Bytes before a receive purge are dropped with the pending ones.
          if (request(events)) *out = 0;
        }
        sub_long_ = false;
        return;
    }
  }

  // Options: ours are BINARY, SGA and COM port (some clients ask the
  // server for it too, pyserial's among them), the client's COM port,
  // BINARY and SGA; anything else is refused once.
  void option(unsigned char verb, unsigned char opt) {
    const bool mine = opt == 0 || opt == 3 || opt == kComPort;
    const bool theirs = opt == 0 || opt == 3 || opt == kComPort;
    if (verb == kWill || verb == kWont) {
      const bool on = verb == kWill;
      if (on && !theirs) {
        refuse(kDont, opt);
        return;
      }
      // Answers a change and nothing else, which keeps the negotiation from looping.
      if (him_[opt] != on) {
        him_[opt] = on;
        send_all(std::string{char(kIac), char(on ? kDo : kDont), char(opt)}, nullptr);
      }
      // Outside the change test on purpose: him_ is already true from the offer, so the client's
      // first WILL is no change there, yet it must switch com_port_ on and send the first modem
      // state.
      if (opt == kComPort) {
        const bool was = com_port_;
        com_port_ = on;
        if (on && !was) notify(107, modem_byte() & modem_mask_);
      }
      return;
    }
    const bool on = verb == kDo;
    if (on && !mine) {
      refuse(kWont, opt);
      return;
    }
    if (us_[opt] != on) {
      us_[opt] = on;
      send_all(std::string{char(kIac), char(on ? kWill : kWont), char(opt)}, nullptr);
    }
  }

  void refuse(unsigned char verb, unsigned char opt) {
    // A client that keeps asking for the same option gets one refusal, not one per request.
    if (refused_[opt]) return;
    refused_[opt] = true;
    send_all(std::string{char(kIac), char(verb), char(opt)}, nullptr);
  }

  // A client's COM port request; true for a receive purge.
  bool request(std::vector<std::string>& events) {
    // Needs the option byte and a request code; v and len below describe what follows those two.
    if (sub_.size() < 2 || static_cast<unsigned char>(sub_[0]) != kComPort) return false;
    // A client that sends requests has the option on, whether or not its
    // WILL crossed our DO (pyserial then sends none).
    if (!com_port_) {
      com_port_ = true;
      notify(107, modem_byte() & modem_mask_);
    }
    const unsigned char code = static_cast<unsigned char>(sub_[1]);
    const auto* v = reinterpret_cast<const unsigned char*>(sub_.data()) + 2;
    const std::size_t len = sub_.size() - 2;
    switch (code) {
      case 0:
        answer(100, "devcore");
        return false;
      case 1: {
        if (len < 4) return false;
        // Most significant byte first: 00 01 C2 00 is 115200. A value of 0 changes nothing, so the
        // answer then reports the current speed.
        const uint32_t b = (uint32_t{v[0]} << 24) | (uint32_t{v[1]} << 16) | (v[2] << 8) | v[3];
        if (b != 0) baud_ = b;
        answer(101,
               std::string{char(baud_ >> 24), char(baud_ >> 16), char(baud_ >> 8), char(baud_)});
        return false;
      }
      case 2:
      case 3:
      case 4: {
        if (len < 1) return false;
        // As with the speed, 0 only asks. Code 3 with value 2 stores odd parity and is answered as
        // 103 with 2.
        unsigned char& field = code == 2 ? size_ : code == 3 ? parity_ : stop_;
        if (v[0] != 0) field = v[0];
        answer(static_cast<unsigned char>(100 + code), std::string(1, char(field)));
        // The last of a configure's four settings.
        if (code == 4 && v[0] != 0) events.push_back("set " + setting());
        return false;
      }
      case 5:
        if (len < 1) return false;
        control(v[0], events);
        return false;
      case 7:
        notify(107, modem_byte() & modem_mask_);
        return false;
      case 10:
        if (len >= 1) line_mask_ = v[0];
        answer(110, std::string(1, char(line_mask_)));
        return false;
      case 11:
        if (len >= 1) modem_mask_ = v[0];
        answer(111, std::string(1, char(modem_mask_)));
        notify(107, modem_byte() & modem_mask_);
        return false;
      case 12:
        if (len < 1) return false;
        answer(112, std::string(1, char(v[0])));
        // True makes decode reset its output: of "ab", purge, "c" in one receive only "c" is
        // returned. Bytes handed over by earlier reads are not affected.
        if (v[0] == 1 || v[0] == 3) {
          events.emplace_back("purge");
          return true;
        }
        return false;
      default:
        return false;
    }
  }

  void control(unsigned char c, std::vector<std::string>& events) {
    // Settings are echoed as they came; the queries 0, 7, 10 and 13 replace this with the code of
    // the current state, for example 8 for DTR on and 9 for off.
    unsigned char reply = c;
    switch (c) {
      case 0:
        reply = 1;
        break;
      case 5:
      case 6:
        brk_ = c == 5;
        events.push_back(brk_ ? "break on" : "break off");
        break;
      case 7:
        reply = brk_ ? 5 : 6;
        break;
      case 8:
      case 9:
        dtr_ = c == 8;
        events.push_back(dtr_ ? "dtr on" : "dtr off");
        break;
      case 10:
        reply = dtr_ ? 8 : 9;
        break;
      case 11:
      case 12:
        rts_ = c == 11;
        events.push_back(rts_ ? "rts on" : "rts off");
        break;
      case 13:
        reply = rts_ ? 11 : 12;
        break;
      default:
        break;
    }
    answer(105, std::string(1, char(reply)));
    // The modem state again after a line change: a client that dropped the
    // first notification (pyserial does while it opens) hears it now.
    if (c >= 8 && c != 10 && c != 13) notify(107, modem_byte() & modem_mask_);
  }

  // Built from the stored request codes, not from a termios. The initial 9600, 8, 1, 1 reads "9600
  // 8N1"; stop code 3 reads "1.5".
  std::string setting() const override {
    const char parity = parity_ == 2   ? 'O'
                        : parity_ == 3 ? 'E'
                        : parity_ == 4 ? 'M'
                        : parity_ == 5 ? 'S'
                                       : 'N';
    const char* stop = stop_ == 2 ? "2" : stop_ == 3 ? "1.5" : "1";
    return std::to_string(baud_) + " " + std::to_string(size_) + parity + stop;
  }

  void notify(unsigned char code, unsigned char v) { answer(code, std::string(1, char(v))); }

  // A value byte of 255 is doubled, or the client would take it for a command. A modem mask of 255
  // is answered as FF FA 2C 6F FF FF FF F0.
  void answer(unsigned char code, const std::string& value) {
    std::string m{char(kIac), char(kSb), char(kComPort), char(code)};
    for (char c : value) {
      m.push_back(c);
      if (static_cast<unsigned char>(c) == kIac) m.push_back(c);
    }
    m.push_back(char(kIac));
    m.push_back(char(kSe));
    send_all(m, nullptr);
  }

  // Continues after partial sends from off. On failure it leaves client_ open; dropping the client
  // and reporting the hang-up is left to read.
  bool send_all(std::string_view bytes, const StopSignal* stop) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      if (client_ < 0) return false;
      const ssize_t r = plat::net::send_some(client_, bytes.data() + off, bytes.size() - off);
      if (r > 0) {
        off += static_cast<std::size_t>(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // poll ignores an entry with descriptor -1 and leaves its revents 0, so without a stop
        // signal the test below never fires.
        pollfd p[2] = {{client_, POLLOUT, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        ::poll(p, 2, 50);
        if (p[1].revents) return false;
        continue;
      }
      return false;
    }
    return true;
  }

  int listen_ = -1;
  int client_ = -1;
  std::string url_;
  unsigned lines_;
  In in_ = In::kData;
  unsigned char verb_ = 0;
  std::string sub_;
  bool sub_long_ = false;
  // Indexed by the option byte itself, so 256 entries cover every value a client can send.
  std::array<bool, 256> us_{}, him_{}, refused_{};
  bool com_port_ = false;
  unsigned char modem_mask_ = 0xFF, line_mask_ = 0;
  uint32_t baud_ = 9600;
  // Codes as they travel in the requests, not the numbers shown: parity 1 is none and stop 1 is
  // one bit.
  unsigned char size_ = 8, parity_ = 1, stop_ = 1;
  bool dtr_ = false, rts_ = false, brk_ = false;
};

}  // namespace

std::unique_ptr<LineEnd> pty_end(const std::string& link) {
  auto e = std::make_unique<PtyEnd>(true);
  if (!e->link.open_pty(link)) return nullptr;
  return e;
}

std::unique_ptr<LineEnd> tty_end(const std::string& path) {
  // Not hung at the start, unlike a fresh pty, so losing the terminal is reported even before any
  // data came.
  auto e = std::make_unique<PtyEnd>(false);
  if (!e->link.open_tty(path)) return nullptr;
  return e;
}

std::unique_ptr<LineEnd> sim_end(const std::string& name, unsigned lines) {
  if (!name.starts_with("sim:")) return nullptr;
  return std::make_unique<SimEnd>(name, lines);
}

std::unique_ptr<LineEnd> rfc2217_end(int port, unsigned lines) {
  // 0 is allowed and asks for a free port; the caller learns which from name().
  if (port < 0 || port > 65535) return nullptr;
  auto e = std::make_unique<Rfc2217End>(lines);
  if (!e->listen_on(port)) return nullptr;
  return e;
}

}  // namespace vorn::sim::dev
