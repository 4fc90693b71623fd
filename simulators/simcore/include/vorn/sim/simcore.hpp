// The core of every stand-in library: a table of the stand-in's exports,
// a journal of the calls it received and scripted answers per function.
// Stand-ins include this header; tests reach a stand-in through its one
// control export (see vorn/sim/control.hpp).
#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "vorn/abi.h"

VR_EXTERN_C_BEGIN
// Commands (one text each; the reply is NUL-terminated and truncated to size):
//   "reset"                   clear the journal and every script, defaults back
//   "journal"                 reply: the journal, one "\n"-ended line per call
//   "take"                    the same, then clear the journal
//   "clear"                   clear the journal
//   "script <fn> <answer>"    queue an answer for the next call of fn
//   "default <fn> <answer>"   the answer of fn when its queue is empty
//   "functions"               reply: the table, one "name(args)result" a line
// Answer: fields separated by ';', each "ret=V", "outN=V" (N from 1, "out"
// is out1), "file=NAME:CONTENT", or a bare V for ret. Escapes: "\;", "\\",
// "\n", "\r", "\t", "\xHH".
// Result: the full length of the reply text (0 when none), -1 unknown
// command, -2 unknown function, -3 malformed answer.
VR_DLLEXPORT int32_t VR_CDECL SIM_control(const char* command, char* reply, int32_t size);
VR_EXTERN_C_END

namespace vorn::sim {

// Argument kinds, one letter per argument:
//   i int32   l int64   d double   s input text (const char*, may be null)
//   p opaque pointer    o output text buffer (char*)
//   n capacity of the 'o' buffer just before it (int32)
//   O output int32 (int32_t*)
//   h in/out int16 (int16_t*): journalled with the value passed in, set
//     from the answer when it gives one
//   b in/out text buffer (char*) with its 'n' capacity just after it:
//     journalled with the text it brought (within the capacity); an answer
//     of capacity bytes or more fills it whole with no NUL
// Result kinds: v none, i int32, l int64, d double, s text.
struct Function {
  const char* name;
  const char* args;
  char result;
  const char* fallback;  // answer when nothing is scripted; null: zero / empty
};

struct Table {
  const Function* functions;
  std::size_t count;
};

// Defined once per stand-in by VORN_SIM_TABLE.
const Table& table();

// One argument as the export received it; the table gives its meaning.
class Arg {
 public:
  enum class Tag { kInt, kReal, kPtr };
  template <std::integral T>
  Arg(T v) : tag_(Tag::kInt), i_(static_cast<int64_t>(v)) {}  // NOLINT(implicit)
  template <std::floating_point T>
  Arg(T v) : tag_(Tag::kReal), d_(static_cast<double>(v)) {}  // NOLINT(implicit)
  template <class T>
  Arg(T* p) : tag_(Tag::kPtr), p_(const_cast<void*>(static_cast<const void*>(p))) {}  // NOLINT
  Arg(std::nullptr_t) : tag_(Tag::kPtr), p_(nullptr) {}  // NOLINT(implicit)

  Tag tag() const { return tag_; }
  int64_t integer() const {
    return tag_ == Tag::kInt ? i_ : tag_ == Tag::kReal ? static_cast<int64_t>(d_) : 0;
  }
  double real() const {
    return tag_ == Tag::kReal ? d_ : tag_ == Tag::kInt ? static_cast<double>(i_) : 0.0;
  }
  void* pointer() const { return tag_ == Tag::kPtr ? p_ : nullptr; }

 private:
  Tag tag_;
  union {
    int64_t i_;
    double d_;
    void* p_;
  };
};

// The answer a call takes. text() stays valid until the next call of the
// same function.
class Answer {
 public:
  Answer(bool scripted, int64_t i, double d, const char* s)
      : scripted_(scripted), i_(i), d_(d), s_(s) {}
  bool scripted() const { return scripted_; }  // from the queue or a "default" command
  int32_t i32() const { return static_cast<int32_t>(i_); }
  int64_t i64() const { return i_; }
  double real() const { return d_; }
  const char* text() const { return s_; }

 private:
  bool scripted_;
  int64_t i_;
  double d_;
  const char* s_;
};

// Journals one call of `name` and takes its answer: the output arguments are
// filled and the answer's files written before it returns.
Answer call(std::string_view name, std::initializer_list<Arg> args);

template <class... A>
Answer call(std::string_view name, A... args) {
  return call(name, std::initializer_list<Arg>{Arg(args)...});
}

}  // namespace vorn::sim

// Declares the stand-in's export table (an array of vorn::sim::Function).
#define VORN_SIM_TABLE(array)                                                     \
  const ::vorn::sim::Table& ::vorn::sim::table() {                                \
    static const ::vorn::sim::Table t{array, sizeof(array) / sizeof((array)[0])}; \
    return t;                                                                     \
  }
