// Journal, scripts and the control export shared by every stand-in.
#include "vorn/sim/simcore.hpp"

#include "vorn/sim/answer.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::sim {
namespace {

struct FunctionState {
  const Function* fn = nullptr;
  std::deque<ParsedAnswer> queue;
  std::optional<ParsedAnswer> fallback;  // from a "default" command
  std::string last_text;
};

// Destroyed when the stand-in is unloaded, so a reload starts empty and
// nothing is left for the leak checker.
struct State {
  std::mutex mutex;
  std::vector<std::string> journal;
  // Sized once in the constructor and in table order, so pointers returned by find stay valid for
  // the life of the State.
  std::vector<FunctionState> functions;

  State() {
    const Table& t = table();
    functions.resize(t.count);
    for (std::size_t k = 0; k < t.count; ++k) functions[k].fn = &t.functions[k];
  }

  FunctionState* find(std::string_view name) {
    for (auto& f : functions)
      if (name == f.fn->name) return &f;
    return nullptr;
  }
};

// Built by the first call or command, which is also when table() is first read.
State& state() {
  static State s;
  return s;
}

// The capacity letter 'n' is not counted: "on" has one output, so its buffer is out1.
std::size_t count_outputs(const Function& fn) {
  std::size_t n = 0;
  for (const char* a = fn.args; *a; ++a)
    if (*a == 'o' || *a == 'O' || *a == 'h' || *a == 'b') ++n;
  return n;
}

std::optional<ParsedAnswer> parse_answer(const Function& fn, std::string_view text) {
  return vorn::sim::parse_answer(text, count_outputs(fn), fn.result);
}

void append_real(std::string& line, double d) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, whatever the locale: 0.25
  // stays "0.25".
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  line.append(buf, ec == std::errc() ? p : buf);
}

std::string journal_line(std::string_view name, const Function* fn,
                         std::initializer_list<Arg> args) {
  std::string line(name);
  line += '(';
  std::size_t k = 0;
  for (const Arg& a : args) {
    if (k) line += ", ";
    // Arguments beyond the table's letters, and those of a name not in the table, are journalled
    // as '?'.
    const char kind = fn && fn->args[0] && k < std::strlen(fn->args) ? fn->args[k] : '?';
    switch (kind) {
      case 'i':
      case 'l':
      case 'n':
        line += std::to_string(a.integer());
        break;
      case 'd':
        append_real(line, a.real());
        break;
      case 's':
        append_quoted(line, static_cast<const char*>(a.pointer()));
        break;
      case 'p':
        line += a.pointer() ? "ptr" : "NULL";
        break;
      case 'o':
      case 'O':
        line += a.pointer() ? "out" : "NULL";
        break;
      case 'h':
        if (const void* p = a.pointer()) {
          int16_t v = 0;
          std::memcpy(&v, p, sizeof v);
          line += std::to_string(v);
        } else {
          line += "NULL";
        }
        break;
      case 'b':
        if (const char* p = static_cast<const char*>(a.pointer())) {
          const Arg* argv = args.begin();
          const int64_t cap = k + 1 < args.size() ? argv[k + 1].integer() : 0;
          // The capacity bounds the search for the NUL, so a full buffer without one is not read
          // past its end; a capacity of zero or less shows as empty quotes.
          const std::size_t n = cap > 0 ? strnlen(p, static_cast<std::size_t>(cap)) : 0;
          append_quoted(line, std::string_view(p, n));
        } else {
          line += "NULL";
        }
        break;
      default:
        line += '?';
        break;
    }
    ++k;
  }
  line += ')';
  return line;
}

void write_file(const std::string& name, const std::string& content) {
  // Binary mode keeps the bytes as the answer gave them. A file that cannot be opened is passed
  // over, and the call still returns its answer.
  if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
}

// Needs a.outs to hold one entry per output letter, because it is indexed without a check; call
// sees to that.
void fill_outputs(const Function& fn, const ParsedAnswer& a, std::initializer_list<Arg> args) {
  const std::size_t nargs = std::strlen(fn.args);
  const Arg* argv = args.begin();
  std::size_t out = 0;
  for (std::size_t k = 0; k < nargs && k < args.size(); ++k) {
    const char kind = fn.args[k];
    if (kind != 'o' && kind != 'O' && kind != 'h' && kind != 'b') continue;
    // The index moves on before the skip below, so a null pointer or an output the answer leaves
    // out does not shift the later ones.
    const std::optional<std::string>& v = a.outs[out++];
    void* p = argv[k].pointer();
    if (!v || !p) continue;
    if (kind == 'O') {
      int32_t n = 0;
      parse_number(*v, &n);
      std::memcpy(p, &n, sizeof n);
      continue;
    }
    if (kind == 'h') {
      int16_t n = 0;
      parse_number(*v, &n);
      std::memcpy(p, &n, sizeof n);
      continue;
    }
    if (kind == 'b') {
      const int64_t cap = k + 1 < args.size() ? argv[k + 1].integer() : 0;
      if (cap <= 0) continue;
      const std::size_t room = static_cast<std::size_t>(cap);
      // With a capacity of 4, "ABCD" takes all four bytes, while "ABC" is followed by a NUL.
      if (v->size() >= room) {
        std::memcpy(p, v->data(), room);  // filled whole, no NUL
      } else {
        std::memcpy(p, v->data(), v->size());
        static_cast<char*>(p)[v->size()] = '\0';
      }
      continue;
    }
    std::size_t len = v->size();
    // One byte is kept for the NUL: capacity 6 cuts "0123456789" to "01234". With no 'n' letter
    // after it the text is written in full, so the caller's buffer must have room for it.
    if (k + 1 < nargs && k + 1 < args.size() && fn.args[k + 1] == 'n') {
      const int64_t cap = argv[k + 1].integer();
      if (cap <= 0) continue;
      len = std::min<std::size_t>(len, static_cast<std::size_t>(cap - 1));
    }
    std::memcpy(p, v->data(), len);
    static_cast<char*>(p)[len] = '\0';
  }
}

int32_t reply_with(const std::string& text, char* reply, int32_t size) {
  if (reply && size > 0) {
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(reply, text.data(), n);
    reply[n] = '\0';
  }
  // The full length is returned even when the copy was cut, so the caller can tell and ask again
  // with a larger buffer.
  return static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
}

std::string joined_journal(const State& s) {
  std::string text;
  for (const auto& line : s.journal) {
    text += line;
    text += '\n';
  }
  return text;
}

int32_t control(std::string_view cmd, char* reply, int32_t size) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const std::size_t sp = cmd.find(' ');
  const std::string_view verb = cmd.substr(0, sp);
  // Only the first space divides here, and one more divides the function name from its answer, so
  // an answer may hold spaces.
  const std::string_view rest =
      sp == std::string_view::npos ? std::string_view() : cmd.substr(sp + 1);
  if (verb == "reset") {
    s.journal.clear();
    for (auto& f : s.functions) {
      f.queue.clear();
      f.fallback.reset();
    }
    return reply_with({}, reply, size);
  }
  if (verb == "journal" || verb == "take") {
    const std::string text = joined_journal(s);
    // Cleared even if the reply buffer was too small for the text, so a cut "take" cannot be
    // repeated.
    if (verb == "take") s.journal.clear();
    return reply_with(text, reply, size);
  }
  if (verb == "clear") {
    s.journal.clear();
    return reply_with({}, reply, size);
  }
  if (verb == "functions") {
    std::string text;
    for (const auto& f : s.functions) {
      text += f.fn->name;
      text += '(';
      text += f.fn->args;
      text += ')';
      text += f.fn->result;
      text += '\n';
    }
    return reply_with(text, reply, size);
  }
  if (verb == "script" || verb == "default") {
    const std::size_t sp2 = rest.find(' ');
    FunctionState* f = s.find(rest.substr(0, sp2));
    // The name is looked up before the answer is parsed, so an unknown function gives -2 whatever
    // follows it.
    if (!f) return -2;
    const std::string_view text =
        sp2 == std::string_view::npos ? std::string_view() : rest.substr(sp2 + 1);
    auto a = parse_answer(*f->fn, text);
    // A refused answer leaves the queue and the default as they were.
    if (!a) return -3;
    if (verb == "script") f->queue.push_back(std::move(*a));
    else f->fallback = std::move(*a);
    return reply_with({}, reply, size);
  }
  return -1;
}

}  // namespace

// The lock is held to the end, so journal order matches the order in which answers are taken, also
// across threads.
Answer call(std::string_view name, std::initializer_list<Arg> args) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  FunctionState* f = s.find(name);
  // Journalled before the name is checked, so a call missing from the table still leaves a line.
  s.journal.push_back(journal_line(name, f ? f->fn : nullptr, args));
  if (!f) return Answer(false, 0, 0.0, "");
  ParsedAnswer a;
  bool scripted = true;
  if (!f->queue.empty()) {
    a = std::move(f->queue.front());
    f->queue.pop_front();
  } else if (f->fallback) {
    // Copied, not moved, because a default serves call after call.
    a = *f->fallback;
  } else {
    scripted = false;
    if (f->fn->fallback) {
      if (auto parsed = parse_answer(*f->fn, f->fn->fallback)) a = std::move(*parsed);
    }
  }
  // With no usable answer a is still empty and has no outs; this gives fill_outputs the entries it
  // indexes.
  a.outs.resize(count_outputs(*f->fn));
  fill_outputs(*f->fn, a, args);
  for (const auto& [file, content] : a.files) write_file(file, content);
  // Kept in the function's state because the Answer carries only a pointer. Reset does not touch
  // it, so a text already returned survives a reset.
  f->last_text = a.ret;
  int64_t i = 0;
  double d = 0;
  if (a.has_ret) {
    // Both number forms are tried whatever the result kind, and the export picks one: "9000000000"
    // sets i and d alike, "KIT 1.0" leaves both at zero.
    parse_number(a.ret, &i);
    if (!parse_number(a.ret, &d)) d = static_cast<double>(i);
  }
  return Answer(scripted, i, d, f->last_text.c_str());
}

}  // namespace vorn::sim

extern "C" VR_DLLEXPORT int32_t VR_CDECL SIM_control(const char* command, char* reply,
                                                     int32_t size) {
  try {
    return vorn::sim::control(command ? std::string_view(command) : std::string_view(), reply,
                              size);
  } catch (const std::exception&) {
    // No standard exception may cross the C interface, so one such as bad_alloc is reported with
    // the same -1 as an unknown command.
    return -1;
  }
}
