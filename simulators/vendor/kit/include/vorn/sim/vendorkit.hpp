// The kit the stand-ins of makers' fiscal libraries are written on. A
// stand-in declares its functions in one typed table and each of its exports
// makes one Call: the kit takes the scripted answer of that function from the
// stand-in's folder, fills the outputs to the widths of the table, writes the
// answer's files, journals the call and counts it. Nothing is kept in library
// memory: the folder is the device, so unloading the library, reloading it
// or starting a new process finds it as it was (see NOTES.md for the folder).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/sim/answer.hpp"
#include "vorn/sim/simcore.hpp"

namespace vorn::sim::vendorkit {

inline constexpr std::size_t kMaxOutputs = 4;

// One function of a stand-in. Argument kinds in simcore's letters (i int32,
// s input text, o output text, O int32 out-value, p pointer) and the kit's
// b (a byte block of exactly its width, no NUL); widths: the characters of
// each output in order (an O output counts 4); secret:
// bit k set when argument k is a text never journalled in clear.
struct Entry {
  const char* name;
  const char* args;
  char result;
  uint16_t widths[kMaxOutputs];
  uint32_t secret;
};

struct Table {
  const char* folder;  // the stand-in's folder name under the kit's folder
  const Entry* entries;
  std::size_t count;
};

// $VORN_VENDORKIT_DIR/<name> when the variable is set and not empty, else
// <working folder>/vendorkit/<name>; resolved at every call.
std::string folder(std::string_view name);

const Entry* find(const Table& table, std::string_view name);
// The number of outputs (o and O) of an entry.
std::size_t outputs(const Entry& entry);

// device.cfg of the folder (key=value).
std::map<std::string, std::string> device(const Table& table);
// A setting of device.cfg, or the fallback when absent.
std::string setting(const Table& table, const std::string& key, const std::string& fallback);

// One call of a stand-in's function. The constructor takes the answer (the
// function's queue, then its default file, else unscripted); the stand-in
// may then give its own values to what the answer left open; finish()
// applies the delay, fills the outputs, writes the files, journals and
// counts, and returns the result.
class Call {
 public:
  Call(const Table& table, std::string_view name, std::initializer_list<Arg> args);
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  bool scripted() const { return scripted_; }
  // Where the answer came from: "queue", "default" (the default file) or
  // "" (unscripted).
  const char* source() const { return source_; }
  const std::string& dir() const { return dir_; }
  const ParsedAnswer& answer() const { return answer_; }
  // The last value of a stand-in field of the answer ("ack=21"), if any.
  std::optional<std::string> field(std::string_view key) const;
  // An integer field, or the fallback (absent or not a number).
  int32_t field_int(std::string_view key, int32_t fallback) const;

  // The result when the answer gives none (unscripted: 1 by default).
  void default_result(int32_t value);
  // An output's value when the answer gives none (n from 1).
  void default_output(std::size_t n, std::string value);

  // The device refuses the call: the result is ret and every output empty,
  // whatever the script said (a queued answer is still consumed).
  void refuse(int32_t ret);
  // The answer's `act`: the model acts, then the scripted answer is given
  // (without it a scripted answer leaves the model untouched).
  bool acts() const { return field("act").has_value(); }
  // The answer's `nofile`: success without the file the model would write.
  bool nofile() const { return field("nofile").has_value(); }
  // Words the stand-in adds at the end of the journal line ("port=closed").
  void note(std::string words) { notes_ += " " + words; }

  int32_t finish();

 private:
  const Table& table_;
  const Entry* entry_;
  std::string name_;
  std::vector<Arg> args_;  // a copy: the caller's list ends with its expression
  std::string dir_;
  ParsedAnswer answer_;
  bool scripted_ = false;
  const char* source_ = "";
  std::string notes_;
  int32_t fallback_result_ = 1;
  bool journal_ = true;
};

// One printed line appended to the folder's paper.txt (Latin-1 as given,
// LF after it).
void print(const Table& table, std::string_view line);

// The lines "load #n" and "unload #n" of the stand-in's ELF constructor and
// destructor, with the counters.
void loaded(const Table& table);
void unloaded(const Table& table);

}  // namespace vorn::sim::vendorkit
