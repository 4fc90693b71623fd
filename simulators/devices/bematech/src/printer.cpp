// The simulated printer: one thread that polls the pty master, parses
// frames and answers them.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "vorn/plat/fs.hpp"
#include "vorn/plat/time.hpp"
#include "docslot.hpp"  // document slot
#include "fiscal.hpp"
#include "vorn/sim/bematech.hpp"

namespace vorn::sim::bematech {

namespace {

constexpr int kMaxCount = 4096;
constexpr int kIncompleteMs = 1000;
constexpr unsigned char kSetupMarker = 7;  // VTIME of a slave nobody has set up

std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string pad(std::string s, std::size_t n, char fill = ' ') {
  s.resize(n, fill);
  return s;
}

// The model names of parameter 60, by model number.
const char* model_name(int model) {
  switch (model) {
    case 1: return "BemaTECH MP-20 FI II";
    case 2: return "MP-25 FI";
    case 3: return "BemaTECH MP-40 FI II";
    case 4: return "MP-50 FI";
    case 5: return "MP-2000 TH FI";
    case 6: return "MP-6000 TH FI";
    case 7: return "MP-7000 TH FI";
    case 8: return "BR6000-TH";
    case 9: return "4610-KR4";
    case 10: return "4610-KN4";
    case 11: return "MP-3000 TH FI";
    case 12: return "MP-4000 TH FI";
    case 13: return "MP-2100 TH FI";
    case 14: return "MP-6100 TH FI";
    default: return "";
  }
}

bool old_set(int model) { return model == 1 || model == 3; }

}  // namespace

std::string host_frame(bool fs, int command, const std::string& params) {
  std::string body(1, static_cast<char>(fs ? kFs : kEsc));
  if (command > 255) body.push_back(static_cast<char>(command >> 8));
  body.push_back(static_cast<char>(command & 0xFF));
  body += params;
  unsigned sum = 0;
  for (unsigned char c : body) sum += c;
  const std::size_t count = body.size() + 2;
  std::string f{static_cast<char>(kStx), static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
  f += body;
  f.push_back(static_cast<char>(sum & 0xFF));
  f.push_back(static_cast<char>((sum >> 8) & 0xFF));
  return f;
}

std::string journal_line(const Frame& f) {
  char head[64];
  std::snprintf(head, sizeof head, "%lld %s %d ", static_cast<long long>(f.mono_ms),
                f.rejected ? "BAD" : (f.fs ? "FS" : "ESC"), f.command);
  std::string line = head + hex(f.raw) + " > " + hex(f.answer);
  for (const auto& x : f.faults) line += " !" + x;
  return line;
}

std::string make_stream_text(int count, int len, bool special) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "%05d ", i + 1);
    std::string line = num;
    if (special) line += "\xAB\xB1\xB2\xB5";
    while (static_cast<int>(line.size()) < len) line.push_back(static_cast<char>('A' + (line.size() % 26)));
    line.resize(static_cast<std::size_t>(len > 0 ? len : 0));
    out += line;
    out.push_back('\n');
  }
  return out;
}

struct Printer::Impl {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  int model = 7;
  uint8_t st1 = 0, st2 = 0;
  uint16_t ext = 0;
  std::map<int, Answer> answers;
  std::map<int, Answer> param_answers;
  struct Queued {
    Fault f;
    int frames;
  };
  std::deque<Queued> faults;
  std::deque<Stream> streams;
  Stream last_stream{make_stream_text(5, 40), 512, 0};
  std::vector<Frame> journal;
  std::vector<LineEvent> events;
  std::FILE* journal_file = nullptr;
  std::unique_ptr<FiscalModel> fiscal;  // documents and paper roll, when on
  std::vector<int> done_but_refused;     // the model acts, the answer refuses
  DocSlot slot;                          // document slot
  std::string state_file, paper_file;    // written after changes, when set
  bool stream_canned = false;            // set_stream overrides the model's
  int z_busy_ms = 0;

  int master = -1;
  bool owns_master = true;
  bool is_pty = false;
  std::string slave;
  std::string link;
  int stop_fd = -1;
  std::thread worker;
  bool running = false;

  // Parser state (worker thread only).
  std::string pending;
  int64_t pending_since = 0;
  bool hung = false;

  ~Impl() {
    if (journal_file) std::fclose(journal_file);
  }

  int64_t now() const { return plat::time::mono_ms(); }
  // A frame arriving byte by byte is a matter of the line, not of the
  // printer's time: it is timed on the real clock even when a test runs the
  // process on the virtual one.
  static int64_t line_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  void log_line(const std::string& line) {
    if (!journal_file) return;
    std::fputs(line.c_str(), journal_file);
    std::fputc('\n', journal_file);
    std::fflush(journal_file);
  }

  void note_event(const char* what) {
    std::lock_guard lock(mu);
    events.push_back({now(), what});
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld LINE %s", static_cast<long long>(now()), what);
    log_line(buf);
  }

  // Waits up to ms of real time; false when asked to stop.
  bool pause(int ms) {
    if (ms <= 0) return true;
    pollfd p{stop_fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
  }

  bool write_all(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::write(master, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p[2] = {{master, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
        ::poll(p, 2, 50);
        if (p[1].revents) return false;
        continue;
      }
      return false;  // EIO: the slave went away
    }
    return true;
  }

  bool save_state() {
    return state_file.empty() || !fiscal ||
           vorn::plat::fs::replace_file(state_file, FiscalModel::serialize(fiscal->state())) == 0;
  }

  bool save_paper() {
    if (paper_file.empty()) return true;
    std::string text;
    for (const auto& l : slot.merge(fiscal ? fiscal->paper() : std::vector<std::string>())) text += l + "\n";
    return vorn::plat::fs::replace_file(paper_file, text) == 0;
  }

  // The data of a parameter read when no canned answer is given.
  std::string parameter_data(int parameter, int len) const {
    std::string d(static_cast<std::size_t>(len), '\0');
    const bool extended = !old_set(model);
    switch (parameter) {
      case 0: {  // serial number (old set)
        const char* prefix = model == 1 ? "4708" : (model == 3 ? "5708" : "9999");
        d = pad(std::string(prefix) + "01234567890", 15, '0');
        break;
      }
      case 1: d = std::string("\x01\x00", 2); break;
      case 13: {
        std::string h = "\x1B\x0E" "LOJA SIMULADA" "\x14\n" "\x1B\x0F" "RUA DO TESTE, 1" "\x12\n";
        d = pad(h, static_cast<std::size_t>(len), '\0');
        break;
      }
      case 40: case 42: case 43: case 58:
        d = pad(std::string("SIM") + std::to_string(parameter), static_cast<std::size_t>(len));
        break;
      case 41: d = std::string("\x01\x00\x01", 3); break;
      case 60: d = pad("BEMATECH", 15) + pad(model_name(model), 20) + pad("ECF-IF", 7); break;
      case 61: d = std::string("\x01\x00\x00\x00\x00\x00", 6); break;
      default: break;
    }
    (void)extended;
    d.resize(static_cast<std::size_t>(len), '\0');
    return d;
  }

  // Builds the answer of a parsed frame; fills streaming when it streams.
  std::string build(const Frame& f, const std::vector<Fault>& applied, bool* streaming, Stream* stream) {
    Answer a;
    a.st1 = st1;
    a.st2 = st2;
    a.ext = ext;
    int len = answer_length(f.command, f.params);
    bool first = data_first(f.command, f.params);
    *streaming = false;
    bool have = false;
    const bool canned = f.command == 35 ? !f.params.empty() && param_answers.count(static_cast<unsigned char>(f.params[0]))
                                        : answers.count(f.command) > 0;
    // A frame that is NAKed or never answered does not reach the model.
    bool reaches = true;
    for (const auto& x : applied) reaches = reaches && x.kind != FaultKind::kNak && x.kind != FaultKind::kSilence;
    // document slot
    if (reaches && !canned && slot.handle(f.command, f.params, model, fiscal ? fiscal->paper().size() : 0, a)) {
      have = true;
    } else if (fiscal && reaches && !canned && fiscal->handle(f.command, f.params, model, a)) {
      have = true;
      if (fiscal->changed) save_state();
      if (fiscal->printed) save_paper();
      if (fiscal->has_stream && !stream_canned) {
        streams.clear();
        last_stream = Stream{fiscal->stream_text, 512, 0};
      }
      for (int c : done_but_refused) {
        if (c == f.command) {
          a.st1 = 0x00;
          a.st2 = 0x05;
        }
      }
    } else if (f.command == 35 && !f.params.empty()) {
      const int p = static_cast<unsigned char>(f.params[0]);
      if (auto it = param_answers.find(p); it != param_answers.end()) {
        a = it->second;
        have = true;
      } else if (parameter_length(p) < 0 || (old_set(model) && (p == 41 || p == 60))) {
        a.st1 = 0x01;  // bad parameter
        a.st2 = 0x01;
        a.ext = 70;
      } else {
        a.data = parameter_data(p, len);
      }
    } else if (auto it = answers.find(f.command); it != answers.end()) {
      a = it->second;
      have = true;
    } else if (f.command == 57 && old_set(model)) {
      a.st1 = model == 3 ? 0x01 : 0x04;
      a.st2 = 0x01;
    } else {
      a.data.assign(static_cast<std::size_t>(len), '\0');
    }
    if (f.command == 8) {
      const bool streamed = f.params.size() >= 13 && (f.params[12] == 'R' || f.params[12] == 'r');
      *streaming = streamed;
      if (!streamed) a.data.clear();
    } else if (f.command == 69) {
      *streaming = true;
    }
    bool short_fail = false;
    for (const auto& x : applied) {
      if (x.kind == FaultKind::kStatus) {
        a.st1 = x.st1;
        a.st2 = x.st2;
        a.ext = x.ext;
      }
      if (x.kind == FaultKind::kShortFail) short_fail = true;
    }
    if (*streaming) {
      a.data.clear();
      if (!streams.empty()) {
        last_stream = streams.front();
        streams.pop_front();
      }
      *stream = last_stream;
      if (a.st2 & 0x01) *streaming = false;  // a refused reading sends no text
    }
    const bool fails = (a.st2 & 0x01) != 0;
    if (!have && fails) a.data.clear();
    std::string out(1, static_cast<char>(kAck));
    std::string status;
    status.push_back(static_cast<char>(a.st1));
    status.push_back(static_cast<char>(a.st2));
    if (f.fs) {
      status.push_back(static_cast<char>(a.ext & 0xFF));
      status.push_back(static_cast<char>(a.ext >> 8));
    }
    if (first && !*streaming) {
      std::string data = a.data;
      if (fails && !have) data = short_fail ? std::string() : std::string(static_cast<std::size_t>(len), '\0');
      out += data + status;
    } else {
      out += status;
      if (!fails || have) out += a.data;
    }
    return out;
  }

  // Handles one complete frame held at the start of `pending`.
  void handle(const std::string& raw) {
    Frame f;
    f.mono_ms = now();
    f.raw = raw;
    f.fs = static_cast<unsigned char>(raw[3]) == kFs;
    std::size_t at = 4;
    int command = static_cast<unsigned char>(raw[at++]);
    if (command == 62 && raw.size() > at + 2) command = ext_command(static_cast<unsigned char>(raw[at++]));
    f.command = command;
    f.params = raw.substr(at, raw.size() - at - 2);

    std::vector<Fault> applied;
    std::string answer;
    bool streaming = false;
    Stream stream;
    {
      std::lock_guard lock(mu);
      for (auto it = faults.begin(); it != faults.end();) {
        applied.push_back(it->f);
        if (--it->frames <= 0) {
          it = faults.erase(it);
        } else {
          ++it;
        }
      }
      if (fiscal && fiscal->busy_until_ms > now()) {
        applied.push_back(fault(FaultKind::kSilence));  // writing its memory after a Z
      } else {
        answer = build(f, applied, &streaming, &stream);
      }
    }
    bool nak = false, silent = false;
    int truncate = -1, delay = 0;
    std::string noise, extra;
    for (const auto& x : applied) {
      switch (x.kind) {
        case FaultKind::kNak: nak = true; f.faults.push_back("nak"); break;
        case FaultKind::kNoise: noise += x.bytes; f.faults.push_back("noise"); break;
        case FaultKind::kSilence: silent = true; f.faults.push_back("silence"); break;
        case FaultKind::kTruncate: truncate = x.n; f.faults.push_back("truncate"); break;
        case FaultKind::kDelay: delay += x.n; f.faults.push_back("delay"); break;
        case FaultKind::kStatus: f.faults.push_back("status"); break;
        case FaultKind::kExtra: extra += x.bytes; f.faults.push_back("extra"); break;
        case FaultKind::kShortFail: f.faults.push_back("shortfail"); break;
      }
    }
    std::string sent;
    if (!pause(delay)) return;
    if (silent) {
      // nothing
    } else if (nak) {
      sent = std::string(1, static_cast<char>(kNak));
      write_all(sent);
    } else {
      if (truncate >= 0 && truncate < static_cast<int>(answer.size())) {
        answer.resize(static_cast<std::size_t>(truncate));
        streaming = false;
      }
      sent = noise + answer;
      if (!streaming) {
        // Journaled before the bytes leave, so that a driver holding the
        // answer always finds its frame in the journal.
        f.answer = sent + extra;
        {
          std::lock_guard lock(mu);
          log_line(journal_line(f));
          journal.push_back(f);
          cv.notify_all();
        }
        write_all(sent);
        if (!extra.empty()) write_all(extra);
        return;
      }
      write_all(sent);
      if (streaming) {
        const std::string& t = stream.text;
        const std::size_t block = stream.block_bytes > 0 ? static_cast<std::size_t>(stream.block_bytes) : t.size();
        for (std::size_t off = 0; off < t.size(); off += block) {
          if (off > 0 && !pause(stream.pause_ms)) return;
          const std::string part = t.substr(off, block);
          if (!write_all(part)) break;
          sent += part;
        }
        sent.push_back(static_cast<char>(kEtx));
        write_all(std::string(1, static_cast<char>(kEtx)));
      }
      if (!extra.empty()) {
        write_all(extra);
        sent += extra;
      }
    }
    f.answer = sent;
    std::lock_guard lock(mu);
    log_line(journal_line(f));
    journal.push_back(std::move(f));
    cv.notify_all();
  }

  void reject(const std::string& raw) {
    write_all(std::string(1, static_cast<char>(kNak)));
    Frame f;
    f.mono_ms = now();
    f.raw = raw;
    f.rejected = true;
    f.answer = std::string(1, static_cast<char>(kNak));
    std::lock_guard lock(mu);
    log_line(journal_line(f));
    journal.push_back(std::move(f));
    cv.notify_all();
  }

  // Takes every complete frame out of `pending`.
  void parse() {
    for (;;) {
      const std::size_t stx = pending.find(static_cast<char>(kStx));
      if (stx == std::string::npos) {
        pending.clear();
        return;
      }
      if (stx > 0) pending.erase(0, stx);
      if (pending.size() < 3) return;
      const int count = static_cast<unsigned char>(pending[1]) | (static_cast<unsigned char>(pending[2]) << 8);
      if (count > kMaxCount || count < 4) {
        std::string raw = pending;
        pending.clear();
        reject(raw);
        return;
      }
      const std::size_t total = static_cast<std::size_t>(count) + 3;
      if (pending.size() < total) return;
      std::string raw = pending.substr(0, total);
      pending.erase(0, total);
      const unsigned char lead = static_cast<unsigned char>(raw[3]);
      unsigned sum = 0;
      for (std::size_t i = 3; i + 2 < total; ++i) sum += static_cast<unsigned char>(raw[i]);
      const unsigned got = static_cast<unsigned char>(raw[total - 2]) |
                           (static_cast<unsigned char>(raw[total - 1]) << 8);
      if ((lead != kEsc && lead != kFs) || (sum & 0xFFFF) != got) {
        reject(raw);
        continue;
      }
      handle(raw);
    }
  }

  // The opener's line set-up overwrites VTIME, so a marker there shows
  // every new opening even when the slave was closed only for an instant.
  void watch_setup() {
    if (!is_pty) return;
    termios t{};
    if (::tcgetattr(master, &t) != 0 || t.c_cc[VTIME] == kSetupMarker) return;
    note_event("reopen");
    t.c_cc[VTIME] = kSetupMarker;
    ::tcsetattr(master, TCSANOW, &t);
  }

  void run() {
    char buf[4096];
    for (;;) {
      watch_setup();
      pollfd p[2] = {{master, POLLIN, 0}, {stop_fd, POLLIN, 0}};
      int timeout = pending.empty() ? 200 : 20;
      if (hung) timeout = 2;
      const int r = ::poll(p, 2, timeout);
      if (r < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      if (!pending.empty() && line_ms() - pending_since > kIncompleteMs) {
        std::string raw = pending;
        pending.clear();
        reject(raw);
      }
      if (r <= 0) continue;
      if (p[0].revents & POLLIN) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) {
          hung = false;
          if (pending.empty()) pending_since = line_ms();
          pending.append(buf, static_cast<std::size_t>(n));
          parse();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      }
      if (p[0].revents & (POLLHUP | POLLERR | POLLIN)) {
        // EIO or hang-up: the driver closed the slave; it may open it again.
        if (!hung) {
          hung = true;
          pending.clear();
          note_event("hangup");
        }
        pause(2);
      }
    }
  }
};

Printer::Printer(int model) : impl_(std::make_unique<Impl>()) {
  impl_->model = model;
  impl_->stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Printer::~Printer() {
  stop();
  if (impl_->master >= 0 && impl_->owns_master) ::close(impl_->master);
  if (!impl_->link.empty()) ::unlink(impl_->link.c_str());
  if (impl_->stop_fd >= 0) ::close(impl_->stop_fd);
}

bool Printer::open_pty(const std::string& link) {
  const int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m < 0) return false;
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0) {
    ::close(m);
    return false;
  }
  char name[128];
  if (::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    return false;
  }
  // Raw at once, so nothing the driver writes before its own set-up is
  // echoed or translated.
  const int s = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (s >= 0) {
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cc[VMIN] = 0;
      t.c_cc[VTIME] = kSetupMarker;
      ::tcsetattr(s, TCSANOW, &t);
    }
    ::close(s);
  }
  impl_->is_pty = true;
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  impl_->master = m;
  impl_->owns_master = true;
  impl_->slave = name;
  impl_->hung = true;  // nobody has the slave open yet
  if (!link.empty()) {
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) return false;
    impl_->link = link;
  }
  return true;
}

bool Printer::open_tty(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios t{};
  if (::tcgetattr(fd, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
  }
  impl_->master = fd;
  impl_->owns_master = true;
  impl_->slave = path;
  impl_->hung = false;
  return true;
}

const std::string& Printer::slave_path() const { return impl_->slave; }

void Printer::start() {
  if (impl_->running || impl_->master < 0) return;
  impl_->running = true;
  impl_->worker = std::thread([this] { impl_->run(); });
}

void Printer::stop() {
  if (!impl_->running) return;
  const uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(impl_->stop_fd, &one, sizeof one);
  impl_->worker.join();
  impl_->running = false;
  uint64_t v;
  [[maybe_unused]] auto r = ::read(impl_->stop_fd, &v, sizeof v);
}

void Printer::set_model(int model) {
  std::lock_guard lock(impl_->mu);
  impl_->model = model;
}

void Printer::set_fiscal(bool on) {
  std::lock_guard lock(impl_->mu);
  if (!on) {
    impl_->fiscal.reset();
  } else if (!impl_->fiscal) {
    impl_->fiscal = std::make_unique<FiscalModel>();
    impl_->fiscal->z_busy_ms = impl_->z_busy_ms;
  }
}

Counters Printer::counters() const {
  std::lock_guard lock(impl_->mu);
  Counters c;
  if (!impl_->fiscal) return c;
  const FiscalModel& m = *impl_->fiscal;
  const FiscalState& s = m.state();
  c.coo = s.coo;
  c.cro = s.cro;
  c.crz = s.crz;
  c.gnf = s.gnf;
  c.ccf = s.ccf;
  c.grg = s.grg;
  c.cdc = s.cdc;
  c.ncn = s.ncn;
  c.gt = s.gt;
  for (std::size_t i = 0; i < c.totals.size(); ++i) c.totals[i] = s.totals[i];
  c.discounts = s.discounts[0] + s.discounts[1];
  c.surcharges = s.surcharges[0] + s.surcharges[1];
  c.cancellations = s.cancellations[0] + s.cancellations[1];
  c.due = s.doc == Doc::kNone ? 0 : m.due();
  c.paid = s.doc == Doc::kNone ? 0 : s.paid;
  if (s.movement_day != 0) {
    int y, mo, d;
    civil_date(s.movement_day, y, mo, d);
    char t[8];
    std::snprintf(t, sizeof t, "%02d%02d%02d", d, mo, y % 100);
    c.movement_date = t;
  }
  c.day_closed = m.day_closed();
  c.z_due = m.z_due();
  c.form_totals = s.form_totals;
  c.z_count = static_cast<int>(s.z_images.size());
  return c;
}

void Printer::set_clock_offset(int64_t seconds) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  impl_->fiscal->state().clock_offset = seconds;
  impl_->save_state();
}

void Printer::set_movement_date(const std::string& t) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  int64_t day = 0;
  if (t.size() == 6) {
    day = civil_days(2000 + std::atoi(t.substr(4, 2).c_str()), std::atoi(t.substr(2, 2).c_str()),
                     std::atoi(t.substr(0, 2).c_str()));
  }
  impl_->fiscal->state().movement_day = day;
  impl_->save_state();
}

int64_t Printer::clock_offset() const {
  std::lock_guard lock(impl_->mu);
  return impl_->fiscal ? impl_->fiscal->state().clock_offset : 0;
}

void Printer::set_rate(int index, int rate, bool iss) {
  if (index < 0 || index >= kRates) return;
  std::lock_guard lock(impl_->mu);
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  FiscalState& s = impl_->fiscal->state();
  s.rates[static_cast<std::size_t>(index)] = rate;
  const int bit = (index > 7 ? 0 : 8) + 7 - index % 8;
  s.iss_bits = iss ? (s.iss_bits | (1 << bit)) : (s.iss_bits & ~(1 << bit));
  impl_->save_state();
}

void Printer::set_drawer(uint8_t byte) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  impl_->fiscal->state().drawer = byte;
  impl_->save_state();
}

int Printer::drawer_pulses() const {
  std::lock_guard lock(impl_->mu);
  return impl_->fiscal ? impl_->fiscal->state().pulses : 0;
}

void Printer::set_z_busy_ms(int ms) {
  std::lock_guard lock(impl_->mu);
  impl_->z_busy_ms = ms;
  if (impl_->fiscal) impl_->fiscal->z_busy_ms = ms;
}

bool Printer::set_state_file(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  impl_->fiscal->z_busy_ms = impl_->z_busy_ms;
  if (std::FILE* f = std::fopen(path.c_str(), "rbe")) {
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    FiscalState s;
    if (!FiscalModel::parse(text, s)) return false;
    impl_->fiscal->state() = std::move(s);
  }
  impl_->state_file = path;
  return impl_->save_state();
}

bool Printer::set_paper_file(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  if (!impl_->fiscal) impl_->fiscal = std::make_unique<FiscalModel>();
  impl_->paper_file = path;
  return impl_->save_paper();
}

std::vector<std::string> Printer::paper() const {
  std::lock_guard lock(impl_->mu);
  // document slot: its lines merged in
  return impl_->slot.merge(impl_->fiscal ? impl_->fiscal->paper() : std::vector<std::string>());
}

std::string Printer::document() const {
  std::lock_guard lock(impl_->mu);
  return impl_->fiscal ? impl_->fiscal->document() : std::string("none");
}

void Printer::refuse_after_doing(int command) {
  std::lock_guard lock(impl_->mu);
  impl_->done_but_refused.push_back(command);
}

void Printer::set_status(uint8_t st1, uint8_t st2, uint16_t ext) {
  std::lock_guard lock(impl_->mu);
  impl_->st1 = st1;
  impl_->st2 = st2;
  impl_->ext = ext;
}

void Printer::set_answer(int command, const Answer& a) {
  std::lock_guard lock(impl_->mu);
  impl_->answers[command] = a;
}

void Printer::set_parameter(int parameter, const Answer& a) {
  std::lock_guard lock(impl_->mu);
  impl_->param_answers[parameter] = a;
}

void Printer::clear_answers() {
  std::lock_guard lock(impl_->mu);
  impl_->answers.clear();
  impl_->param_answers.clear();
  impl_->done_but_refused.clear();
}

void Printer::queue_fault(const Fault& f, int frames) {
  std::lock_guard lock(impl_->mu);
  impl_->faults.push_back({f, frames < 1 ? 1 : frames});
}

void Printer::clear_faults() {
  std::lock_guard lock(impl_->mu);
  impl_->faults.clear();
}

void Printer::set_stream(const Stream& s) {
  std::lock_guard lock(impl_->mu);
  impl_->stream_canned = true;
  impl_->streams.push_back(s);
  impl_->last_stream = s;
}

bool Printer::set_journal_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "ae");
  if (!f) return false;
  std::lock_guard lock(impl_->mu);
  if (impl_->journal_file) std::fclose(impl_->journal_file);
  impl_->journal_file = f;
  return true;
}

std::vector<Frame> Printer::frames() const {
  std::lock_guard lock(impl_->mu);
  return impl_->journal;
}

std::vector<LineEvent> Printer::line_events() const {
  std::lock_guard lock(impl_->mu);
  return impl_->events;
}

void Printer::clear_journal() {
  std::lock_guard lock(impl_->mu);
  impl_->journal.clear();
  impl_->events.clear();
}

bool Printer::wait_frames(std::size_t n, int timeout_ms) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return impl_->journal.size() >= n; });
}

// document slot
void Printer::set_slot(bool placed) {
  std::lock_guard lock(impl_->mu);
  impl_->slot.set_slot(placed);
}

void Printer::script_slot(SlotMove move, int polls) {
  std::lock_guard lock(impl_->mu);
  impl_->slot.script(move, polls);
}

void Printer::set_cmc7(const std::string& code) {
  std::lock_guard lock(impl_->mu);
  impl_->slot.set_cmc7(code);
}

SlotInfo Printer::slot() const {
  std::lock_guard lock(impl_->mu);
  return impl_->slot.info();
}

}  // namespace vorn::sim::bematech
