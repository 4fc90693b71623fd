// The ESC/POS byte-stream interpreter: takes what a host sends a receipt
// printer, one command at a time, and keeps the paper it would print (in
// the receipt stand-in kit's paper format) and a journal of every command
// with its bytes. Text is read as code page 850 and kept as Latin-1.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim::escpos {

// The extent of the first command of pending bytes.
struct Span {
  enum Kind {
    kNeedMore,  // the command's arguments have not all arrived
    kCommand,   // a whole command (or a sequence the printer does not know) of `size` bytes
  };
  Kind kind = kNeedMore;
  std::size_t size = 0;
};

// Printers whose own forms the interpreter reads besides plain ESC/POS:
// Bematech's QR code (GS k 'Q' 2 4 9 1 with a two-byte length), drawer pulse
// (ESC v n) and condensed mode (ESC SI). Plain ESC/POS reads them as
// unknown sequences.
inline constexpr int kGeneric = 0;
inline constexpr int kBematech = 1;

// The first command of `pending` (not empty). With `at_end` nothing more
// will come: a command cut short is taken whole as an unknown sequence.
Span measure(std::string_view pending, bool at_end = false, int personality = kGeneric);

// Models whose own commands the interpreter knows: the self-checkout
// printer's bar codes (ESC '|', ESC '(' 'B') and its GS 'a' centring.
inline constexpr int kSelfCheckout = 2;

struct Entry {
  std::string label;   // "ESC @", "TEXT", "GS k", "ERROR" for an unknown sequence
  std::string bytes;   // the command as received
  std::string answer;  // the bytes sent back (DLE EOT)
  bool error = false;
};

class Interpreter {
 public:
  explicit Interpreter(int model = 1) : model_(model) {}

  // Carries out one whole command as measure() cut it; the bytes answered.
  std::string execute(std::string_view command);
  // A stream: every command that is whole is carried out, the rest kept
  // for the next call. The bytes answered.
  std::string feed(std::string_view bytes);
  // Takes what is still pending as if the line had ended.
  std::string finish();

  // The byte DLE EOT n answers.
  void set_status(unsigned char status) { status_ = status; }
  unsigned char status() const { return status_; }
  int model() const { return model_; }
  void set_personality(int personality) { personality_ = personality; }

  // Printed lines (Latin-1); the text of an unfinished line is not there.
  const std::vector<std::string>& paper() const { return paper_; }
  const std::vector<Entry>& journal() const { return journal_; }
  void clear();

 private:
  void line_out();
  void marker(std::string text);
  void reset_modes();
  bool expanded() const { return esc_mode_ & 0x20 || gs_size_ & 0x70; }

  int model_;
  int personality_ = kGeneric;
  unsigned char status_ = 0x16;
  std::string pending_;
  std::string line_;
  bool line_expanded_ = false;
  unsigned char esc_mode_ = 0;
  unsigned char gs_size_ = 0;
  std::string qr_data_;
  bool qr_stored_ = false;
  std::vector<std::string> paper_;
  std::vector<Entry> journal_;
};

// Code page 850 to Latin-1 (a box-drawing or other sign with no Latin-1
// form becomes '?').
unsigned char latin1_of_cp850(unsigned char b);

// "1B 78": upper-case hexadecimal, a blank between bytes.
std::string spaced_hex(std::string_view bytes);

// The paper as one text, each line ended by LF.
std::string paper_text(const std::vector<std::string>& lines);

}  // namespace vorn::sim::escpos
