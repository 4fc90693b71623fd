// Test support of the record-table tests: a context whose notification
// function records every message, file helpers and the probe program.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/rectable.h"

namespace rttest {

// A context first, so the notification function finds the recorder from
// the context pointer it receives.
struct Ctx {
  RECTABLE_CTX ctx;
  std::vector<std::string> messages;
  std::vector<int> tables;
  // Called after each message is recorded (null: nothing).
  void (*hook)(Ctx*, const std::string&) = nullptr;
  std::string hook_path;

  // Defaults: "TBA", ".1VN", the given flags; settings file read at the
  // first access unless skip_settings (the flags then stay as given).
  explicit Ctx(uint8_t flags = 0, bool skip_settings = false);
  ~Ctx();
  Ctx(const Ctx&) = delete;
  Ctx& operator=(const Ctx&) = delete;
  RECTABLE_CTX* operator&() { return &ctx; }
  RECTABLE_CTX* get() { return &ctx; }

  bool saw(const std::string& text) const;  // some message contains text
  int count(const std::string& text) const;
  std::string all() const;  // every message, one a line
};

std::vector<unsigned char> record(int size, unsigned char fill);
std::vector<unsigned char> record_pattern(int size, unsigned seed);
// Size of a file in bytes, -1 when missing.
long long file_size(const std::string& path);
// Bytes [from, from + n) of a file.
std::string bytes_at(const std::string& path, long long from, long long n);

std::string probe();
// The probe with its arguments; the exit status.
int run_probe(const std::vector<std::string>& args);
// True when strace can trace here.
bool strace_works(const std::string& scratch);
// The probe with its arguments under strace, tracing `calls` into `trace`;
// the exit status.
int run_probe_traced(const std::string& trace, const char* calls,
                     const std::vector<std::string>& args);
// The lines of a strace output file.
std::vector<std::string> lines_of(const std::string& path);

}  // namespace rttest
