/*
 * Runs a device's protocol on a worker thread that reads the line into `pending`, cuts frames out
 * of it and answers them one at a time, with queued faults mixed in. The public methods lock `mu`
 * to reach the model, the fault queue, the journal and the modem lines, which they share with the
 * worker. Line changes are made in two steps: the wanted state is set under `mu`, then the worker
 * puts it on the line. A line must be opened before start(), and stop() joins the worker before
 * the engine can go.
 */
#include "vorn/sim/dev/device.hpp"

#include "vorn/sim/dev/answering.hpp"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "ends.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/serial.hpp"
#include "vorn/sim/dev/clock.hpp"
#include "vorn/sim/dev/files.hpp"
#include "vorn/sim/dev/link.hpp"
#include "vorn/sim/dev/stop.hpp"

namespace vorn::sim::dev {

namespace {
// While a protocol answers on this thread: its line end, and the hold it
// asked for (answering.hpp).
[[gnu::tls_model("initial-exec")]] thread_local bool g_answering = false;
// Set only around Protocol::answer, so that the free functions at the end find the device being
// answered for. Being per thread, they keep two devices' workers apart.
[[gnu::tls_model("initial-exec")]] thread_local const LineEnd* g_answering_end = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local int g_hold_ms = 0;
}  // namespace

// `mu` is not recursive: record(), note(), later(), now() and sync_lines() take it themselves and
// must not be called with it held, while change_lines(), save_state() and save_paper() expect it
// held.
struct Device::Engine {
  explicit Engine(std::unique_ptr<Protocol> p) : protocol(std::move(p)) {}

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::unique_ptr<Protocol> protocol;
  FaultQueue faults;
  Journal journal;
  std::string state_file, paper_file;

  std::unique_ptr<LineEnd> end;
  StopSignal stop;
  StopSignal poke;  // the lines changed from outside the worker
  std::thread worker;
  bool running = false;

  // The lines the device drives (under mu), and the changes still to come.
  struct Due {
    int64_t at;
    unsigned lines;
    bool on;
  };
  unsigned lines = 0;
  std::vector<Due> due;

  // Worker thread only.
  std::string pending;
  // On line_ms(), not the device's clock: when the first of the pending bytes came.
  int64_t pending_since = 0;
  // The mask last given to the line end, for the worker alone; `on_line` is its copy for other
  // threads.
  unsigned shown = 0;
  bool shown_once = false;
  bool dropped_in_frame = false;
  std::uint64_t read_total = 0;
  // Bytes read and dealt with, or whose answer waits on a clock.
  std::atomic<std::uint64_t> looked{0};
  // The lines as the line end last showed them (any thread may look).
  std::atomic<unsigned> on_line{~0u};
  unsigned holding = 0;  // lines the device dropped while a frame came

  static unsigned idle_lines(const Protocol& p) {
    return p.owned_lines() | plat::serial::kCts | plat::serial::kDsr;
  }

  static std::string line_words(unsigned lines, bool on) {
    static constexpr struct {
      unsigned bit;
      const char* name;
    } kNames[] = {{plat::serial::kCts, "cts"},
                  {plat::serial::kDsr, "dsr"},
                  {plat::serial::kRi, "ri"},
                  {plat::serial::kCd, "cd"}};
    std::string w;
    for (const auto& n : kNames) {
      if (!(lines & n.bit)) continue;
      if (!w.empty()) w += " ";
      w += n.name;
    }
    return w + (on ? " on" : " off");
  }

  // Changes lines now (mu held): journaled, shown by the worker.
  void change_lines(unsigned l, bool on) {
    // Only bits that really move are journaled: with CTS and DSR up, dropping DSR and RI notes
    // "dsr off", and dropping DSR again notes nothing.
    const unsigned now = on ? lines | l : lines & ~l;
    if (now == lines) return;
    const unsigned moved = now ^ lines;
    lines = now;
    std::string w = line_words(moved, on);
    if (end && !end->has_lines()) w += " (no lines)";
    journal.note({device_ms(), std::move(w)});
  }

  // Worker: the due changes that came, then the lines onto the line.
  void sync_lines() {
    unsigned want;
    {
      std::lock_guard lock(mu);
      if (!due.empty()) {
        const int64_t now = device_ms();
        for (auto it = due.begin(); it != due.end();) {
          if (it->at > now) {
            ++it;
            continue;
          }
          change_lines(it->lines, it->on);
          it = due.erase(it);
        }
      }
      want = lines;
    }
    poke.clear();
    // `shown_once` makes the first pass show the lines even when the wanted mask equals the
    // initial 0.
    if (shown_once && want == shown) return;
    shown = want;
    shown_once = true;
    if (end->has_lines()) end->show_lines(want);
    // Stored even when the end has no modem lines; otherwise lines_behind() would stay true for
    // good.
    on_line = want;
  }

  // A change the line does not show yet: one made, or a timed one due.
  bool lines_behind() const {
    std::lock_guard lock(mu);
    if (!running) return false;
    // `on_line` starts with all bits set, so a device just started counts as behind until the
    // worker's first sync.
    if (lines != on_line) return true;
    const int64_t now = device_ms();
    for (const Due& d : due) {
      if (d.at <= now) return true;
    }
    return false;
  }

  // The idle lines, before the worker runs.
  unsigned lines_at_start() {
    std::lock_guard lock(mu);
    lines = idle_lines(*protocol);
    return lines;
  }

  bool steps_due() {
    std::lock_guard lock(mu);
    return !due.empty();
  }

  // Counts from this call on the device's clock. The change is made by the first sync_lines() at
  // or after that moment, not by a timer.
  void later(unsigned l, bool on, int ms) {
    std::lock_guard lock(mu);
    due.push_back({device_ms() + ms, l, on});
  }

  // The inner block frees `mu` before sync_lines() locks it again; holding it across the call
  // would deadlock.
  void now(unsigned l, bool on) {
    {
      std::lock_guard lock(mu);
      change_lines(l, on);
    }
    sync_lines();
  }

  void record(Exchange x) {
    std::lock_guard lock(mu);
    journal.record(std::move(x));
    cv.notify_all();
  }

  void note(const char* what) {
    std::lock_guard lock(mu);
    journal.note({device_ms(), what});
  }

  // Holds the answer until hold_ms of the device's clock passed since the
  // frame came, showing the line steps that fall due meanwhile.
  bool hold_answer(int64_t since, int hold_ms) {
    // The wait is counted from the frame's arrival, so a delay already spent is part of it: a
    // frame taken at 1000 with a hold of 300 is answered from 1300. The pause is in real time, so
    // the loop keeps looking while a virtual clock stands still.
    while (device_ms() - since < hold_ms) {
      if (!stop.pause(2)) return false;
      sync_lines();
    }
    return true;
  }

  bool send(std::string_view bytes) { return end->write_all(bytes, stop); }

  bool save_state() {
    // No file, or no state to save yet, counts as success.
    if (state_file.empty()) return true;
    const auto text = protocol->state_text();
    return !text || plat::fs::replace_file(state_file, *text) == 0;
  }

  bool save_paper() {
    return paper_file.empty() ||
           plat::fs::replace_file(paper_file, roll_text(protocol->paper())) == 0;
  }

  // Takes no faults from the queue: those queued stay for the next whole frame.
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
    std::vector<Fault> applied;
    Reply reply;
    answer_frame(std::move(raw), applied, reply);
    // After the answer's last byte: the reply's steps, then the faults'.
    for (const auto& st : reply.line_steps) {
      if (st.when == LineStep::kAfterBytes) now(st.line, st.on);
      if (st.when == LineStep::kAfterMs) later(st.line, st.on, st.ms);
    }
    for (const auto& f : applied) {
      if (f.kind != FaultKind::kLineLow && f.kind != FaultKind::kLineBusy) continue;
      if (f.kind == FaultKind::kLineLow) now(static_cast<unsigned>(f.code), false);
      // A kLineBusy fault went down in before_answer(), so only its return is set here: with n =
      // 50 the lines rise 50 ms from now, with n = 0 they stay down.
      if (f.n > 0) later(static_cast<unsigned>(f.code), true, f.n);
    }
  }

  // Just before the answer's first byte.
  void before_answer(const Reply& reply, const std::vector<Fault>& applied) {
    for (const auto& st : reply.line_steps)
      if (st.when == LineStep::kBeforeAnswer) now(st.line, st.on);
    for (const auto& f : applied)
      if (f.kind == FaultKind::kLineBusy) now(static_cast<unsigned>(f.code), false);
    for (const auto& f : applied) {
      if (f.kind != FaultKind::kLineErrors || f.values.size() < 3) continue;
      if (end->has_lines()) {
        end->line_errors(f.values[0], f.values[1], f.values[2]);
      } else {
        std::lock_guard lock(mu);
        journal.note({device_ms(), "line errors (no lines)"});
      }
    }
  }

  void answer_frame(std::string raw, std::vector<Fault>& applied, Reply& reply) {
    int hold_ms = 0;
    Exchange x;
    // Stamped before the protocol runs: it is also the moment hold_answer() counts from.
    x.mono_ms = device_ms();
    x.raw = std::move(raw);
    {
      std::lock_guard lock(mu);
      // The protocol gets this list by reference, so faults it adds are applied and journaled
      // below like the queued ones.
      applied = faults.take();
      g_answering = true;
      g_answering_end = end.get();
      // Reset for this frame, or a hold asked for by an earlier answer would delay this one too.
      g_hold_ms = 0;
      reply = protocol->answer(x.raw, applied);
      g_answering = false;
      g_answering_end = nullptr;
      hold_ms = g_hold_ms;
      // The files are written before the answer leaves, so the replacement has been attempted by
      // the time the peer reads the reply.
      if (reply.state_changed) save_state();
      if (reply.printed) save_paper();
      x.label = reply.label;
    }
    bool nak = false, silent = false;
    // -1 stands for no truncation, because 0 is a real one: it cuts the whole answer.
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
          // The last truncation wins, while delays, noise and extra bytes add up: delays of 100
          // and 200 wait 300 ms.
          truncate = f.n;
          break;
        case FaultKind::kDelay:
          delay += f.n;
          break;
        case FaultKind::kExtra:
          extra += f.bytes;
          break;
        case FaultKind::kDevice:
        case FaultKind::kLineLow:
        case FaultKind::kLineBusy:
        case FaultKind::kLineDropAfter:
        case FaultKind::kLineErrors:
          break;
      }
      x.faults.push_back(f.kind == FaultKind::kDevice ? protocol->fault_name(f)
                                                      : fault_name(f.kind));
    }
    // Published before the wait, not after the frame as usual: a test on a virtual clock must
    // learn that the worker now waits for time to run.
    if (delay > 0 || hold_ms > 0) looked = read_total;
    if (!stop.pause(delay)) return;
    // Comes before the hold, so a busy line is already down while the device keeps the peer
    // waiting.
    before_answer(reply, applied);
    if (hold_ms > 0 && !hold_answer(x.mono_ms, hold_ms)) return;
    std::string sent;
    // Silence wins over a refusal when both are queued; the exchange is then journaled with an
    // empty answer.
    if (silent) {
      // nothing
    } else if (nak) {
      x.answer = protocol->refusal();
      // A copy, because record() takes `x` away before the bytes are sent.
      const std::string refusal = x.answer;
      record(std::move(x));
      send(refusal);
      return;
    } else {
      std::string& answer = reply.bytes;
      bool streams = reply.streams;
      // Cuts the answer but not the noise: "ABCDE" cut to 2 after noise "x" sends "xAB". A limit
      // at or above the answer's size changes nothing and leaves the stream on.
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
        // A stop during a pause ends the exchange unjournaled; a failed write only ends the
        // chunks.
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
      // Kept between 1 and the pending size. At least one byte must go, or a cut of size 0 would
      // repeat for ever; a cut of 12 with 10 bytes pending takes 10.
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

  // A line that drops once enough bytes of the frame in progress came.
  void drop_while_arriving() {
    if (dropped_in_frame) return;  // once a frame
    Fault f;
    {
      std::lock_guard lock(mu);
      const Fault* q = faults.peek_kind(FaultKind::kLineDropAfter);
      // `q` points into the queue, so it is read and the fault taken under one lock. An `n` of 0
      // or less drops the lines at the frame's first bytes.
      if (!q || pending.size() < static_cast<std::size_t>(std::max(q->n, 0))) return;
      faults.take_kind(FaultKind::kLineDropAfter, &f);
    }
    dropped_in_frame = true;
    // Tells run() not to time the frame out while these lines are down.
    holding = static_cast<unsigned>(f.code);
    now(static_cast<unsigned>(f.code), false);
    later(static_cast<unsigned>(f.code), true, f.values.empty() ? 0 : f.values[0]);
  }

  void run() {
    char buf[4096];
    const int limit = protocol->incomplete_ms();
    std::vector<std::string> events;
    for (;;) {
      sync_lines();
      // An unfinished frame shortens the wait from 200 to 20 ms, so that its time limit is noticed
      // soon after it passes.
      int timeout = pending.empty() ? 200 : 20;
      // A pending line step is looked at every 2 ms of real time.
      if (steps_due()) timeout = 2;
      events.clear();
      const int n = end->read(buf, sizeof buf, timeout, stop, poke, events);
      for (const auto& e : events) {
        // Events are dealt with before this read's bytes are appended: they clear what came
        // earlier, not what came with them.
        if (e == "hangup" || e == "purge") pending.clear();
        if (e != "purge") note(e.c_str());
      }
      // The worker ends here by itself, but `running` stays true, so stop() still joins the
      // thread.
      if (n < 0) return;
      // A frame the device holds itself is not refused while its line is
      // down; its time starts again once the line is back.
      if (holding) {
        pending_since = line_ms();
        // Over once all the held lines are shown up again, or when no frame is left to protect.
        if ((shown & holding) == holding || pending.empty()) holding = 0;
      }
      // Checked before the new bytes are added. With a limit of 1000, bytes pending since 5000 are
      // refused from 6001 on, and what this read brought starts a new frame.
      if (!pending.empty() && limit > 0 && line_ms() - pending_since > limit) {
        std::string raw;
        raw.swap(pending);
        reject(std::move(raw));
      }
      if (n == 0) continue;
      // Set only for the first bytes of a run: later ones do not extend the time.
      if (pending.empty()) pending_since = line_ms();
      pending.append(buf, static_cast<std::size_t>(n));
      read_total += static_cast<std::uint64_t>(n);
      // Must come before parse(): a frame that arrives whole in one read would otherwise be
      // answered before its lines drop.
      drop_while_arriving();
      parse();
      if (pending.empty()) dropped_in_frame = false;
      // Stored last, so a reader that sees the new count finds the exchanges of those bytes
      // already journaled.
      looked = read_total;
    }
  }
};

Device::Device(std::unique_ptr<Protocol> protocol)
    : e_(std::make_unique<Engine>(std::move(protocol))) {}

Device::~Device() { stop(); }

bool Device::open_pty(const std::string& link) {
  e_->lines_at_start();
  e_->end = pty_end(link);
  return e_->end != nullptr;
}

bool Device::open_tty(const std::string& path) {
  e_->lines_at_start();
  e_->end = tty_end(path);
  return e_->end != nullptr;
}

bool Device::open_sim_port(const std::string& name) {
  // The idle mask is set first and handed over, so the end is created knowing its lines.
  e_->end = sim_end(name, e_->lines_at_start());
  return e_->end != nullptr;
}

plat::testing::SimSerialPort* Device::sim_port() const {
  return e_->end ? e_->end->sim_port() : nullptr;
}

bool Device::listen_rfc2217(int port) {
  e_->end = rfc2217_end(port, e_->lines_at_start());
  return e_->end != nullptr;
}

std::string Device::rfc2217_url() const {
  const std::string& n = slave_path();
  return n.starts_with("rfc2217://") ? n : std::string();
}

const std::string& Device::slave_path() const {
  // Lets the method return a reference even when no line is open.
  static const std::string kNone;
  return e_->end ? e_->end->name() : kNone;
}

void Device::set_line(unsigned lines, bool on) {
  {
    std::lock_guard lock(e_->mu);
    e_->change_lines(lines, on);
  }
  // Only asks the worker to look: the line end's modem lines are changed on the worker thread, not
  // here.
  e_->poke.raise();
}

bool Device::lines_behind() const { return e_->lines_behind(); }

unsigned Device::device_lines() const {
  std::lock_guard lock(e_->mu);
  return e_->lines;
}

void Device::start() {
  if (e_->running || !e_->end) return;
  e_->running = true;
  e_->worker = std::thread([this] { e_->run(); });
}

void Device::stop() {
  if (!e_->running) return;
  e_->stop.raise();
  e_->worker.join();
  e_->running = false;
  // Cleared only after the join: sooner, the worker could miss the stop. Clearing it lets start()
  // run the device again.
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

std::uint64_t Device::looked_at() const { return e_->looked; }

bool Device::wait_frames(std::size_t n, int timeout_ms) const {
  std::unique_lock lock(e_->mu);
  // Counts the exchanges now in memory, so clear_journal() starts the count again from 0.
  return e_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                         [&] { return e_->journal.exchanges().size() >= n; });
}

bool Device::set_state_file(const std::string& path) {
  std::lock_guard lock(e_->mu);
  std::string text;
  // A missing file is no error: it is created by the save below. A refused text returns before the
  // path is kept, so that file is not overwritten.
  if (read_file(path, &text) && !e_->protocol->restore(text)) return false;
  e_->state_file = path;
  return e_->save_state();
}

bool Device::set_paper_file(const std::string& path) {
  std::lock_guard lock(e_->mu);
  e_->paper_file = path;
  return e_->save_paper();
}

// The lock lasts as long as the returned object. Calling a public method that locks, such as
// queue_fault(), meanwhile would deadlock.
std::unique_lock<std::mutex> Device::hold() const { return std::unique_lock(e_->mu); }

Protocol& Device::protocol() const { return *e_->protocol; }

bool Device::save_state() { return e_->save_state(); }

bool Device::save_paper() { return e_->save_paper(); }

void hold_answer(int ms) {
  // The last call within one answer wins; the worker reads the value once answer() returns, so
  // this call itself does not block.
  if (g_answering) g_hold_ms = ms;
}

std::string line_setting() { return g_answering_end ? g_answering_end->setting() : std::string(); }

}  // namespace vorn::sim::dev
