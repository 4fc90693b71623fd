// Start arguments and option files. The option file is read in Windows text
// mode, in pieces of at most 300 bytes (the line feed included) as the
// original fgets loop did, so a longer line goes on as further pieces.
#include "vorn/optfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vorn/moneyval2.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

using vorn::plat::guarded;

namespace fs = vorn::plat::fs;

namespace {

constexpr std::size_t kPiece = 300;   // bytes of one piece, line feed included
constexpr std::size_t kBlock = 8192;  // bytes read from the stream at a time
constexpr unsigned char kDel = 0x7F;

inline bool is_control_separator(unsigned char c) { return c >= 9 && c <= 13; }
inline bool is_blank(unsigned char c) { return c == ' ' || is_control_separator(c); }
inline unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// Whether the integer part that _ato8 reads is above 2^64 - 1, which it
// would wrap: such a number fits no width.
bool above_64_bits(const char* s) {
  while (is_blank(static_cast<unsigned char>(*s))) ++s;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    const unsigned digit = static_cast<unsigned>(*s - '0');
    if (v > (UINT64_MAX - digit) / 10) return true;
    v = v * 10 + digit;
  }
  return false;
}

// Block reader over the text stream that cuts the bytes into pieces.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* f) : f_(f) {}

  // Fills piece with the next piece (NUL-terminated). Returns its length, 0
  // at the end of the file. *has_lf tells whether it ends with a line feed.
  std::size_t next(char (&piece)[kPiece + 1], bool* has_lf) {
    std::size_t n = 0;
    *has_lf = false;
    while (n < kPiece) {
      if (pos_ == have_ && !fill()) break;
      const char* start = block_ + pos_;
      std::size_t take = have_ - pos_;
      if (take > kPiece - n) take = kPiece - n;
      const void* lf = std::memchr(start, '\n', take);
      if (lf) take = static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
      std::memcpy(piece + n, start, take);
      n += take;
      pos_ += take;
      if (lf) {
        *has_lf = true;
        break;
      }
    }
    piece[n] = '\0';
    return n;
  }

  // Whether the end of the file follows what has been read.
  bool at_end() { return pos_ == have_ && !fill(); }

 private:
  bool fill() {
    if (eof_) return false;
    have_ = std::fread(block_, 1, sizeof block_, f_);
    pos_ = 0;
    if (have_ == 0) eof_ = true;
    return have_ > 0;
  }

  std::FILE* f_;
  char block_[kBlock];
  std::size_t have_ = 0;
  std::size_t pos_ = 0;
  bool eof_ = false;
};

// The tokens of one piece, in order, to the handler.
void scan_piece(char* p, int32_t flags, const char* marker, OPTFILE_TRATADOR handler,
                intptr_t first, intptr_t second) {
  const bool blanks_inside = (flags & OPTFILE_COM_BRANCOS) != 0;
  bool first_token = true;
  for (;;) {
    // In the blanks mode DEL separates too; skipping it here keeps two
    // separators in a row from making an empty token.
    while (*p != '\0' && *p != '\n' &&
           (is_blank(static_cast<unsigned char>(*p)) ||
            (blanks_inside && static_cast<unsigned char>(*p) == kDel))) {
      ++p;
    }
    if (*p == '\0' || *p == '\n') return;
    char* token = p;
    for (; *p != '\0'; ++p) {
      const unsigned char c = static_cast<unsigned char>(*p);
      const bool ends = blanks_inside ? (is_control_separator(c) || c == kDel) : is_blank(c);
      if (ends) break;
    }
    const bool last = *p == '\0';
    *p = '\0';
    if (first_token && marker && std::strcmp(token, marker) == 0) return;
    first_token = false;
    handler(token, first, second);
    if (last || (flags & OPTFILE_SO_PRIMEIRO)) return;
    ++p;
  }
}

}  // namespace

extern "C" {

char* VR_STDCALL OPTFILE_compara(const char* argumento, const char* nome, int32_t flags) {
  if (!argumento || !nome) return nullptr;
  const bool fold = (flags & OPTFILE_MAIUSCULAS) != 0;
  std::size_t i = 0;
  for (; nome[i] != '\0'; ++i) {
    unsigned char a = static_cast<unsigned char>(argumento[i]);
    if (a == '\0') return nullptr;
    if (fold) a = upper(a);
    if (a != static_cast<unsigned char>(nome[i])) return nullptr;
  }
  if ((flags & OPTFILE_EXATO) && argumento[i] != '\0') return nullptr;
  return const_cast<char*>(argumento + i);
}

int VR_STDCALL OPTFILE_pegou_string(char* destino, int32_t tamanho, const char* argumento,
                                    const char* nome, int32_t flags) {
  if (!destino || tamanho <= 0) return 0;
  const char* v = OPTFILE_compara(argumento, nome, flags);
  if (!v) return 0;
  const std::size_t n = std::strlen(v);
  if (n >= static_cast<std::size_t>(tamanho)) return 0;
  std::memcpy(destino, v, n + 1);
  return 1;
}

int VR_STDCALL OPTFILE_pegou_int(int32_t* variavel, const char* argumento, const char* nome,
                                 int32_t flags) {
  if (!variavel) return 0;
  const char* v = OPTFILE_compara(argumento, nome, flags);
  if (!v) return 0;
  *variavel = vorn::plat::strtol32(v);  // the Windows atol, 32-bit saturating
  return 1;
}

int VR_STDCALL OPTFILE_pegou_long(int32_t* variavel, const char* argumento, const char* nome,
                                  int32_t flags) {
  return OPTFILE_pegou_int(variavel, argumento, nome, flags);
}

int VR_STDCALL OPTFILE_pegou_binario(void* destino, int32_t bytes, const char* argumento,
                                     const char* nome, int32_t flags) {
  if (!destino || bytes < 1 || bytes > 8) return 0;
  const char* v = OPTFILE_compara(argumento, nome, flags);
  if (!v || above_64_bits(v)) return 0;
  unsigned char value[8] = {};
  _ato8(value, v);
  for (int32_t i = bytes; i < 8; ++i) {
    if (value[i] != 0) return 0;
  }
  std::memcpy(destino, value, static_cast<std::size_t>(bytes));
  return 1;
}

int VR_STDCALL OPTFILE_le_arquivo(int32_t flags, const char* arquivo, const char* marcador,
                                  OPTFILE_TRATADOR tratador, intptr_t primeiro, intptr_t segundo) {
  if (!arquivo || !tratador) return -1;
  return guarded(0, [&] {
    if (!fs::exists(arquivo)) return -1;
    // Text streams are unbuffered in stdio, which would hand the reader one
    // byte per call; a read-only stream may take a buffer of its own. It is
    // declared first so that it outlives the stream.
    char stream_buffer[kBlock];
    fs::File f(fs::open(arquivo, "rt"));
    if (!f) return 0;
    std::setvbuf(f.get(), stream_buffer, _IOFBF, sizeof stream_buffer);
    {
      PieceReader reader(f.get());
      char piece[kPiece + 1];
      bool has_lf = false;
      while (reader.next(piece, &has_lf) > 0) {
        // A piece without a line feed is the file's last line only when
        // nothing follows it; that line is not read.
        if (!has_lf && reader.at_end()) break;
        scan_piece(piece, flags, marcador, tratador, primeiro, segundo);
      }
    }
    return std::fclose(f.release());
  });
}

}  // extern "C"
