// The command text and the status, configuration and clock documents.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "operations.hpp"

namespace satcore {

enum CommandCode : int {
  kUnknownCommand = 25210,
  kNoCopy = 25211,
  kNoStatusSerial = 25212,
  kNoSerial = 25213,
  kWrongCode = 25231,
  kEmptyBase64 = 25232,
  kNoDecodeBuffer = 25233,
  kNoStatusClock = 25235,
  kNoClock = 25236,
  kClockNotNumbers = 25237,
  kClockNotTime = 25238,
};

inline constexpr std::size_t kCommandFields = 6;
inline constexpr int32_t kStatusFields = 28;

// At most six fields; an empty one between separators counts, a trailing
// "|" adds none, the sixth ends at the next "|". Unreached fields have a
// null data().
std::array<std::string_view, kCommandFields> split_command(std::string_view text);

// Runs a command text on a context (see satcore.h); the extension
// arguments are dropped when the adapter has no extended sale.
int run_command(SATCORE_CTX* ctx, const char* text, DYNSTR** var, XMLWRAP** info, int32_t extension,
                XMLWRAP** answer);

// A sale document with the stored signature written in, as command 3
// sends it: 0, 25216, 25217 or 25218.
int sign_sale(const SATCORE_CTX* ctx, const char* document, std::string* out);

// 0 when the text is the configured code byte for byte, else 25231.
int check_code(const SATCORE_CTX* ctx, const char* text);

// SATCORE_CONFIG with the handle's open writer: the code of opening it
// (nothing written) or of closing it.
int write_config(const SATCORE_CTX* ctx, XMLWRAP** h);
// info_sat from a status reply with the handle's open writer.
void write_status(const SATCORE_CTX* ctx, XMLWRAP** h, const char* reply);
// The status query written into the status document.
int status(SATCORE_CTX* ctx, XMLWRAP** status_doc, XMLWRAP** info);

int read_serial(XMLWRAP** h, char* buffer, int32_t size);
int read_clock(XMLWRAP** h, int64_t* time);

}  // namespace satcore
