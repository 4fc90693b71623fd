// The vendor stand-in kit: answers, outputs, journal and counters of a
// stand-in's folder, on satsimstate's file operations.
#include "vorn/sim/vendorkit.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace vorn::sim::vendorkit {
namespace st = vorn::sim::satsim;

namespace {

std::string working_folder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// "<len>:<16 hex digits of the SHA-256>" of a secret text.
std::string secret_digest(const char* text) {
  // A null pointer gives the bare word NULL, so the journal tells it apart from an empty secret,
  // which gives "#0:" and a digest.
  if (!text) return "NULL";
  const std::size_t n = std::strlen(text);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_Digest(text, n, md, &md_len, EVP_sha256(), nullptr);
  // The longest result is "#", 20 digits, ":" and 16 hex digits, 38 characters in all, which fits
  // with its NUL.
  char out[64];
  int at = std::snprintf(out, sizeof out, "#%zu:", n);
  for (unsigned k = 0; k < 8 && k < md_len; ++k)
    at += std::snprintf(out + at, sizeof out - static_cast<std::size_t>(at), "%02x", md[k]);
  return out;
}

// Holds counters.cfg in memory between construction and save(); next() changes only the copy, so a
// number handed out is lost unless save() follows.
struct Counters {
  // Must stay declared before values, because values is initialised by reading this path.
  std::string path;
  std::map<std::string, std::string> values;
  explicit Counters(const std::string& dir)
      : path(dir + "/counters.cfg"), values(st::read_settings(path)) {}
  long next(const std::string& key) {
    // A count that does not read (or is at its end) starts again at 1.
    int64_t n = 0;
    // The lookup creates a missing key with an empty text, so a new counter takes the same way to
    // 1. The upper bound leaves room for the increment below.
    vorn::plat::parse_i64(values[key].c_str(), 0, INT64_MAX - 1, &n);
    ++n;
    values[key] = std::to_string(n);
    return n;
  }
  void save() { st::write_settings(path, values, st::Write::kQuick); }
};

// Only the exact value "0" turns the journal off; a missing file, a missing key or any other value
// leaves it on.
bool journal_on(const std::string& dir) {
  const auto cfg = st::read_settings(dir + "/device.cfg");
  const auto it = cfg.find("journal");
  return it == cfg.end() || it->second != "0";
}

// The word in what is both the counter's key and the choice of label: "loads" writes "load #",
// anything else "unload #". The seq counter is shared with finish(), so loads, unloads and calls
// are numbered in one series.
void journal_event(const Table& table, const char* what) {
  const std::string dir = folder(table.folder);
  st::make_folders(dir);
  Counters c(dir);
  const long seq = c.next("seq");
  const long n = c.next(what);
  c.save();
  if (!journal_on(dir)) return;
  st::append_plain(dir + "/journal.log",
                   std::to_string(seq) + " " + std::to_string(plat::time::mono_ms()) + " " +
                       (std::strcmp(what, "loads") == 0 ? "load #" : "unload #") +
                       std::to_string(n));
}

}  // namespace

// An empty variable counts as unset. With it set to /tmp/x, "kitvendor" gives /tmp/x/kitvendor;
// without it, the path is vendorkit/kitvendor under the working folder.
std::string folder(std::string_view name) {
  const char* base = std::getenv("VORN_VENDORKIT_DIR");
  if (base && *base) return std::string(base) + "/" + std::string(name);
  return working_folder() + "/vendorkit/" + std::string(name);
}

// Gives null for a name the table lacks; Call accepts that and treats the function as having no
// outputs and an integer result.
const Entry* find(const Table& table, std::string_view name) {
  for (std::size_t k = 0; k < table.count; ++k)
    if (name == table.entries[k].name) return &table.entries[k];
  return nullptr;
}

// Counts the letters that finish() treats as outputs, so "iiO" gives 1. A new output letter must
// be added in both places, or finish() would index past answer_.outs.
std::size_t outputs(const Entry& entry) {
  std::size_t n = 0;
  for (const char* a = entry.args; *a; ++a)
    if (*a == 'o' || *a == 'O' || *a == 'b') ++n;
  return n;
}

std::map<std::string, std::string> device(const Table& table) {
  return st::read_settings(folder(table.folder) + "/device.cfg");
}

// The fallback stands in only for an absent key; a key present with an empty value returns the
// empty text.
std::string setting(const Table& table, const std::string& key, const std::string& fallback) {
  const auto values = device(table);
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

// Building a Call already uses up one queued line, even if finish() is never reached.
Call::Call(const Table& table, std::string_view name, std::initializer_list<Arg> args)
    : table_(table),
      entry_(find(table, name)),
      name_(name),
      args_(args),
      dir_(folder(table.folder)) {
  const std::size_t outs = entry_ ? outputs(*entry_) : 0;
  const char result = entry_ ? entry_->result : 'i';
  // Sized before any script is read, so an unscripted or malformed answer still has one empty slot
  // per output to index.
  answer_.outs.resize(outs);
  std::optional<std::string> text = st::pop_line(dir_ + "/queue/" + name_, st::Write::kQuick);
  if (text) source_ = "queue";
  else if (auto d = st::read_file(dir_ + "/default/" + name_)) {
    const auto lines = st::split_lines(*d);
    // An empty default file counts as no script, and only the first line of a longer one is used.
    if (!lines.empty()) {
      text = lines.front();
      source_ = "default";
    }
  }
  if (text) {
    if (auto parsed = parse_answer(*text, outs, result, true)) {
      answer_ = std::move(*parsed);
      scripted_ = true;
    } else {
      // A malformed script is kept visible in the journal and answers -99.
      answer_.fields.emplace_back("malformed", *text);
      answer_.ret = "-99";
      answer_.has_ret = true;
      scripted_ = true;
    }
  }
}

// When a key is held twice the last one wins. A missing key gives nullopt, which is how finish()
// tests for a bare word such as full.
std::optional<std::string> Call::field(std::string_view key) const {
  std::optional<std::string> found;
  for (const auto& [k, v] : answer_.fields)
    if (k == key) found = v;
  return found;
}

int32_t Call::field_int(std::string_view key, int32_t fallback) const {
  const auto v = field(key);
  if (!v) return fallback;
  int64_t n = 0;
  if (!parse_number(std::string_view(*v), &n)) {
    // 0x.. for status bytes and flag words (0xFFFFFFFF is -1)
    if (v->size() > 2 && (*v)[0] == '0' && ((*v)[1] == 'x' || (*v)[1] == 'X') &&
        vorn::plat::parse_i64(v->c_str(), 0, UINT32_MAX, &n, 16))
      return static_cast<int32_t>(static_cast<uint32_t>(n));
    return fallback;
  }
  return static_cast<int32_t>(n);
}

void Call::refuse(int32_t ret) {
  answer_.ret = std::to_string(ret);
  answer_.has_ret = true;
  // An empty text, not an empty optional: a later default_output() sees the slot as taken and
  // cannot put a value back. The fields stay, so a scripted delay still applies.
  for (auto& o : answer_.outs) o = std::string();
  answer_.files.clear();
}

void Call::default_result(int32_t value) { fallback_result_ = value; }

// Counts from 1, as out1 does in a script, and yields to a scripted value. After "ret=5" for
// KV_Soma no out1 is given, so the sum set here still reaches the caller.
void Call::default_output(std::size_t n, std::string value) {
  if (n < 1 || n > answer_.outs.size() || answer_.outs[n - 1]) return;
  answer_.outs[n - 1] = std::move(value);
}

int32_t Call::finish() {
  st::make_folders(dir_);
  int32_t ret = fallback_result_;
  if (answer_.has_ret) {
    int64_t v = 0;
    if (parse_number(std::string_view(answer_.ret), &v)) ret = static_cast<int32_t>(v);
  }
  // Sleeps before any buffer is touched, so the caller's outputs stay unchanged during the delay
  // and the journal records the time after it.
  if (const auto d = field("delay")) {
    int32_t ms = 0;
    if (vorn::plat::parse_i32(d->c_str(), 1, INT32_MAX, &ms))
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  const bool full = field("full").has_value();

  std::string line = name_ + "(";
  std::string written;
  std::size_t k = 0;
  // k counts every argument and out only the outputs: in "iiO" the third argument has k = 2 but is
  // out1.
  std::size_t out = 0;
  const char* kinds = entry_ ? entry_->args : "";
  const std::size_t nkinds = std::strlen(kinds);
  for (const Arg& a : args_) {
    if (k) line += ", ";
    const char kind = k < nkinds ? kinds[k] : '?';
    switch (kind) {
      case 'i':
      case 'l':
      case 'n':
        line += std::to_string(a.integer());
        break;
      case 's':
        // Bit k stands for the argument at position k from 0, so a mask of 0x2 hides the second
        // one, as in KV_Senha.
        if (entry_ && (entry_->secret >> k) & 1u)
          line += secret_digest(static_cast<const char*>(a.pointer()));
        else append_quoted(line, static_cast<const char*>(a.pointer()));
        break;
      case 'p':
        line += a.pointer() ? "ptr" : "NULL";
        break;
      case 'o':
      case 'b':
      case 'O': {
        line += a.pointer() ? "out" : "NULL";
        // The number is taken before the null test, so a null output still uses its slot and later
        // outputs keep theirs.
        const std::size_t n = out++;
        const std::optional<std::string>& v = answer_.outs[n];
        void* p = a.pointer();
        written += " out" + std::to_string(n + 1) + "=";
        if (!p) {
          written += "NULL";
          break;
        }
        // An intN field overrides outN. With "ret=0;int1=-77" KV_Soma's own sum sits in out1, yet
        // the caller receives -77.
        if (kind == 'O') {
          int32_t value = 0;
          if (v) parse_number(std::string_view(*v), &value);
          if (const auto i = field("int" + std::to_string(n + 1)))
            parse_number(std::string_view(*i), &value);
          std::memcpy(p, &value, sizeof value);
          written += std::to_string(value);
          break;
        }
        const std::size_t width = n < kMaxOutputs ? entry_->widths[n] : 0;
        std::string text = v.value_or(std::string());
        if (kind == 'b') {
          // A block of exactly its width: the value's bytes, then zeros.
          text.resize(width, '\0');
          std::memcpy(p, text.data(), width);
          append_quoted(written, std::string_view(text));
          break;
        }
        // Without full, the caller's buffer needs one byte more than the width: a width of 12 can
        // write 12 characters and a NUL.
        if (text.size() > width) text.resize(width);
        if (full) {
          // Every byte of the width written, no NUL: the caller must end it.
          text.resize(width, '#');
          std::memcpy(p, text.data(), width);
        } else {
          std::memcpy(p, text.data(), text.size());
          static_cast<char*>(p)[text.size()] = '\0';
        }
        append_quoted(written, std::string_view(text));
        break;
      }
      default:
        line += '?';
        break;
    }
    ++k;
  }
  line += ") ret=" + std::to_string(ret) + written + notes_;
  for (const auto& [file, content] : answer_.files) st::replace(file, content, st::Write::kQuick);

  Counters c(dir_);
  const long seq = c.next("seq");
  c.next("calls");
  // Saved before the journal switch is read, so calls are counted with the journal off and its
  // numbers show a gap afterwards.
  c.save();
  if (journal_on(dir_))
    st::append_plain(dir_ + "/journal.log", std::to_string(seq) + " " +
                                                std::to_string(plat::time::mono_ms()) + " " + line);
  return ret;
}

void print(const Table& table, std::string_view line) {
  const std::string dir = folder(table.folder);
  st::make_folders(dir);
  st::append_plain(dir + "/paper.txt", std::string(line));
}

void loaded(const Table& table) { journal_event(table, "loads"); }
void unloaded(const Table& table) { journal_event(table, "unloads"); }

}  // namespace vorn::sim::vendorkit
