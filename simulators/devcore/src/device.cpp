#include "vorn/sim/dev/device.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "vorn/plat/fs.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/sim/dev/files.hpp"
#include "vorn/sim/dev/link.hpp"
#include "vorn/sim/dev/stop.hpp"

namespace vorn::sim::dev {

struct Device::Engine {
  explicit Engine(std::unique_ptr<Protocol> p) : protocol(std::move(p)) {}

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::unique_ptr<Protocol> protocol;
  FaultQueue faults;
  Journal journal;
  std::string state_file, paper_file;

  Link link;
  StopSignal stop;
  std::thread worker;
  bool running = false;

  // Worker thread only.
  std::string pending;
  int64_t pending_since = 0;
  bool hung = false;

  void record(Exchange x) {
    std::lock_guard lock(mu);
    journal.record(std::move(x));
    cv.notify_all();
  }

  void note(const char* what) {
    std::lock_guard lock(mu);
    journal.note({device_ms(), what});
  }

  bool send(std::string_view bytes) { return link.write_all(bytes, stop); }

  bool save_state() {
    if (state_file.empty()) return true;
    const auto text = protocol->state_text();
    return !text || plat::fs::replace_file(state_file, *text) == 0;
  }

  bool save_paper() {
    return paper_file.empty() ||
           plat::fs::replace_file(paper_file, roll_text(protocol->paper())) == 0;
  }

  void reject(std::string raw) {
    const std::string refusal = protocol->refusal();
    Exchange x;
    x.mono_ms = device_ms();
    x.label = protocol->rejected_label();
    x.raw = std::move(raw);
    x.answer = refusal;
    x.rejected = true;
    record(std::move(x));
    send(refusal);
  }

  void handle(std::string raw) {
    Exchange x;
    x.mono_ms = device_ms();
    x.raw = std::move(raw);
    std::vector<Fault> applied;
    Reply reply;
    {
      std::lock_guard lock(mu);
      applied = faults.take();
      reply = protocol->answer(x.raw, applied);
      if (reply.state_changed) save_state();
      if (reply.printed) save_paper();
      x.label = reply.label;
    }
    bool nak = false, silent = false;
    int truncate = -1, delay = 0;
    std::string noise, extra;
    for (const auto& f : applied) {
      switch (f.kind) {
        case FaultKind::kNak:
          nak = true;
          break;
        case FaultKind::kNoise:
          noise += f.bytes;
          break;
        case FaultKind::kSilence:
          silent = true;
          break;
        case FaultKind::kTruncate:
          truncate = f.n;
          break;
        case FaultKind::kDelay:
          delay += f.n;
          break;
        case FaultKind::kExtra:
          extra += f.bytes;
          break;
        case FaultKind::kDevice:
          break;
      }
      x.faults.push_back(f.kind == FaultKind::kDevice ? protocol->fault_name(f)
                                                      : fault_name(f.kind));
    }
    if (!stop.pause(delay)) return;
    std::string sent;
    if (silent) {
      // nothing
    } else if (nak) {
      x.answer = protocol->refusal();
      const std::string refusal = x.answer;
      record(std::move(x));
      send(refusal);
      return;
    } else {
      std::string& answer = reply.bytes;
      bool streams = reply.streams;
      if (truncate >= 0 && truncate < static_cast<int>(answer.size())) {
        answer.resize(static_cast<std::size_t>(truncate));
        streams = false;
      }
      sent = noise + answer;
      if (!streams) {
        x.answer = sent + extra;
        record(std::move(x));
        send(sent);
        if (!extra.empty()) send(extra);
        return;
      }
      send(sent);
      for (const auto& c : reply.stream) {
        if (!stop.pause(c.pause_ms)) return;
        if (!send(c.bytes)) break;
        sent += c.bytes;
      }
      // Journaled before the last bytes go out, as the short answers are: a
      // driver that has read the end finds its exchange already recorded.
      x.answer = sent + reply.end + extra;
      record(std::move(x));
      send(reply.end);
      if (!extra.empty()) send(extra);
      return;
    }
    x.answer = std::move(sent);
    record(std::move(x));
  }

  // Takes every whole frame, and every run of bytes to drop or refuse, out
  // of `pending`.
  void parse() {
    while (!pending.empty()) {
      const Cut c = protocol->cut(pending);
      if (c.kind == Cut::kWait) return;
      const std::size_t n = c.size < 1 ? 1 : c.size < pending.size() ? c.size : pending.size();
      std::string bytes = pending.substr(0, n);
      pending.erase(0, n);
      if (c.kind == Cut::kFrame) {
        handle(std::move(bytes));
      } else if (c.kind == Cut::kReject) {
        reject(std::move(bytes));
      }
    }
  }

  void run() {
    char buf[4096];
    const int limit = protocol->incomplete_ms();
    for (;;) {
      if (link.set_up_again()) note("reopen");
      pollfd p[2] = {{link.fd(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
      int timeout = pending.empty() ? 200 : 20;
      if (hung) timeout = 2;
      const int r = ::poll(p, 2, timeout);
      if (r < 0 && errno != EINTR) return;
      if (p[1].revents) return;
      if (!pending.empty() && limit > 0 && line_ms() - pending_since > limit) {
        std::string raw;
        raw.swap(pending);
        reject(std::move(raw));
      }
      if (r <= 0) continue;
      if (p[0].revents & POLLIN) {
        const ssize_t n = ::read(link.fd(), buf, sizeof buf);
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
        // EIO or hang-up: the peer closed the slave; it may open it again.
        if (!hung) {
          hung = true;
          pending.clear();
          note("hangup");
        }
        stop.pause(2);
      }
    }
  }
};

Device::Device(std::unique_ptr<Protocol> protocol)
    : e_(std::make_unique<Engine>(std::move(protocol))) {}

Device::~Device() { stop(); }

bool Device::open_pty(const std::string& link) {
  e_->hung = true;  // nobody has the slave open yet
  return e_->link.open_pty(link);
}

bool Device::open_tty(const std::string& path) {
  e_->hung = false;
  return e_->link.open_tty(path);
}

const std::string& Device::slave_path() const { return e_->link.slave_path(); }

void Device::start() {
  if (e_->running || !e_->link.is_open()) return;
  e_->running = true;
  e_->worker = std::thread([this] { e_->run(); });
}

void Device::stop() {
  if (!e_->running) return;
  e_->stop.raise();
  e_->worker.join();
  e_->running = false;
  e_->stop.clear();
}

void Device::queue_fault(const Fault& f, int frames) {
  std::lock_guard lock(e_->mu);
  e_->faults.push(f, frames);
}

void Device::clear_faults() {
  std::lock_guard lock(e_->mu);
  e_->faults.clear();
}

bool Device::set_journal_file(const std::string& path) {
  std::lock_guard lock(e_->mu);
  return e_->journal.open_file(path);
}

std::vector<Exchange> Device::exchanges() const {
  std::lock_guard lock(e_->mu);
  return e_->journal.exchanges();
}

std::vector<LineEvent> Device::line_events() const {
  std::lock_guard lock(e_->mu);
  return e_->journal.events();
}

void Device::clear_journal() {
  std::lock_guard lock(e_->mu);
  e_->journal.clear();
}

bool Device::wait_frames(std::size_t n, int timeout_ms) const {
  std::unique_lock lock(e_->mu);
  return e_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return e_->journal.exchanges().size() >= n; });
}

bool Device::set_state_file(const std::string& path) {
  std::lock_guard lock(e_->mu);
  std::string text;
  if (read_file(path, &text) && !e_->protocol->restore(text)) return false;
  e_->state_file = path;
  return e_->save_state();
}

bool Device::set_paper_file(const std::string& path) {
  std::lock_guard lock(e_->mu);
  e_->paper_file = path;
  return e_->save_paper();
}

std::unique_lock<std::mutex> Device::hold() const { return std::unique_lock(e_->mu); }

Protocol& Device::protocol() const { return *e_->protocol; }

bool Device::save_state() { return e_->save_state(); }

bool Device::save_paper() { return e_->save_paper(); }

}  // namespace vorn::sim::dev
