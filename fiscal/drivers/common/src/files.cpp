// Driver files: whole-buffer writes and reads, appends, key search and the
// line readers.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "vorn/drv/common.hpp"
#include "vorn/ecfif.h"
#include "vorn/memcap.h"
#include "vorn/plat/fs.hpp"

namespace vorn::drv {

namespace fs = vorn::plat::fs;

// A count of 0 is valid, even with null bytes: the file is still opened and closed, and nothing is
// written.
int grava_buffer_em_arquivo(const char* name, const void* bytes, int count) {
  if (!name || count < 0 || (count > 0 && !bytes)) {
    log(data_bit(), "gr(%s,%db):errno=%d.", name ? name : "(null)", count, EINVAL);
    return 82;
  }
  // Cleared so that an error left by an earlier call is not logged as this one's.
  errno = 0;
  std::FILE* f = fs::open(name, "wt");
  int err = f ? 0 : errno;
  if (f) {
    const std::size_t n = count > 0 ? std::fwrite(bytes, 1, static_cast<std::size_t>(count), f) : 0;
    // EIO stands in when the library left errno at 0, so a failed write can't end up looking like
    // success.
    if (n != static_cast<std::size_t>(count) || std::ferror(f)) err = errno ? errno : EIO;
    // Buffered data of a full disk fails only here.
    errno = 0;
    // The stream is closed even after a failed write, but the write's error is the one kept.
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
  }
  if (err != 0 || !f) {
    log(data_bit(), "gr(%s,%db):errno=%d.", name, count, err);
    return 82;
  }
  return 0;
}

// The buffer needs count + 1 bytes, since the terminator lands at buffer[count] when the file
// fills it. A longer file is cut and still answers 0.
int le_arquivo_em_buffer(const char* name, char* buffer, int count) {
  if (!buffer || count < 0) return 83;
  buffer[0] = '\0';
  errno = 0;
  // A null name gives an empty holder, so it shares the failure path of a file that does not open.
  fs::File f(name ? fs::open(name, "rt") : nullptr);
  if (!f) {
    log(data_bit(), "le(%s,%db):errno=%d.", name ? name : "(null)", count, errno);
    return 83;
  }
  const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(count), f.get());
  if (std::ferror(f.get())) {
    buffer[0] = '\0';
    log(data_bit(), "le(%s,%db):errno=%d.", name, count, errno ? errno : EIO);
    return 83;
  }
  buffer[n] = '\0';
  log(data_bit(), "le(%s)=\"%s\".", name, buffer);
  return 0;
}

// Reads at most 6 characters, so destination must hold 7 bytes.
int le_arquivo_cooin(const char* name, char* destination) {
  if (!destination) return 83;
  const int r = le_arquivo_em_buffer(name, destination, 6);
  if (r != 0) {
    destination[0] = '\0';
    log(data_bit(), "le(%s)=%d.", or_null(name), r);
    return r;
  }
  log(data_bit(), "le(%s):\"%s\".", name, destination);
  return 0;
}

// Null or empty text still opens and closes the file, and answers 0 if both work.
int anexa_texto_a_arquivo(const char* name, const char* text) {
  const int len = text ? static_cast<int>(std::strlen(text)) : 0;
  errno = 0;
  std::FILE* f = name ? fs::open(name, "ab") : nullptr;
  int err = f ? 0 : (errno ? errno : EINVAL);
  if (f) {
    if (len > 0 &&
        std::fwrite(text, 1, static_cast<std::size_t>(len), f) != static_cast<std::size_t>(len)) {
      err = errno ? errno : EIO;
    }
    errno = 0;
    if (std::fclose(f) != 0 && err == 0) err = errno ? errno : EIO;
  }
  if (err != 0) {
    log(data_bit(), "an(%s,%db):errno=%d.", name ? name : "(null)", len, err);
    return 81;
  }
  return 0;
}

// start and end point into one buffer, with room for two bytes at end. The record is logged
// without its line feed, then appended to the file with it.
int grava_registro_atocotepe(unsigned bit, const char* type, const char* file, char* start,
                             char* end) {
  *end = '\0';
  log(bit, "atocotepe(%s)[%s]", or_null(type), start);
  end[0] = '\n';
  end[1] = '\0';
  return anexa_texto_a_arquivo(file, start);
}

void libera_contexto_atocotepe(ECFIF_atocotepe* context) {
  if (context) MEMCAP_libera(&context->area);
}

// Searches from the stream's current position. Only the file's letters are folded to upper case,
// so key must already be upper case. On 0 the stream stands just after the key; on 2, position may
// hold the start of a partial match.
int procura_chave_em_arquivo(std::FILE* file, const char* key, long* position) {
  if (!file || !key || !position || key[0] == '\0') return 1;
  const std::size_t len = std::strlen(key);
  std::size_t matched = 0;
  bool comment = false;
  for (;;) {
    // Taken before the read, so it is the offset of the character itself.
    const long at = std::ftell(file);
    const int c = std::fgetc(file);
    if (c == EOF) return 2;
    if (comment) {
      if (c == '\n') comment = false;
      // A key can't match across a comment.
      matched = 0;
      continue;
    }
    if (c == '#') {
      comment = true;
      matched = 0;
      continue;
    }
    const int up = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    if (up == static_cast<unsigned char>(key[matched])) {
      if (matched == 0) *position = at;
      if (++matched == len) return 0;
    } else {
      // Start again with the key's first character at the next character.
      matched = 0;
    }
  }
}

// The text returned starts at the key itself: with "x\nPORTA=3\n" and key "PORTA", destination
// gets "PORTA=3\n" and end is 10, the start of the next line.
int le_valor_de_chave(std::FILE* file, long start, const char* key, char* destination, int size,
                      long* end) {
  if (!file || !key || !destination || key[0] == '\0' || size < 1) return 1;
  // From here on a failure empties destination and zeroes end, so a line too long for size leaves
  // no partial value. Bad arguments return 1 earlier and touch neither.
  auto fail = [&](int code) {
    destination[0] = '\0';
    if (end) *end = 0;
    return code;
  };
  std::rewind(file);
  if (std::fseek(file, start, SEEK_SET) != 0) return fail(4);
  long at = 0;
  if (procura_chave_em_arquivo(file, key, &at) != 0) return fail(3);
  int count = 0;
  if (le_linha_do_arquivo(file, at, destination, size, &count, true) != 0) return fail(2);
  if (end) *end = std::ftell(file);
  return 0;
}

// With stop_at_lf false this reads a block of up to size - 1 characters, line feeds included.
// Answers 3 at the end of the file with nothing read, 2 for a line that does not fit.
int le_linha_do_arquivo(std::FILE* file, long offset, char* buffer, int size, int* count,
                        bool stop_at_lf) {
  if (!file || !buffer || size < 1 || offset < 0) return 1;
  buffer[0] = '\0';
  if (count) *count = 0;
  if (std::fseek(file, offset, SEEK_SET) != 0) return 4;
  int n = 0;
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      buffer[n] = '\0';
      if (count) *count = n;
      return n == 0 ? 3 : 0;
    }
    if (stop_at_lf && c == '\n') {
      // CR LF becomes a single LF. Size must cover the LF and the terminator: with size 4,
      // "AB\r\n" fits and "ABC\n" answers 2.
      if (n > 0 && buffer[n - 1] == '\r') --n;
      if (n + 1 >= size) {
        buffer[n] = '\0';
        if (count) *count = n;
        return 2;
      }
      buffer[n++] = '\n';
      buffer[n] = '\0';
      if (count) *count = n;
      return 0;
    }
    if (n + 1 >= size) {
      buffer[n] = '\0';
      if (count) *count = n;
      if (!stop_at_lf) {
        std::ungetc(c, file);
        return 0;
      }
      return 2;
    }
    buffer[n++] = static_cast<char>(c);
  }
}

// Reads from the current position and drops the line ending, so a blank line answers 0 with an
// empty buffer and only the end of the file answers 1.
int le_linha_texto(std::FILE* file, char* buffer, int size) {
  if (!file || !buffer || size < 1) return 2;
  int n = 0;
  buffer[0] = '\0';
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      buffer[n] = '\0';
      if (n > 0) return 0;
      return std::ferror(file) ? 2 : 1;
    }
    if (c == '\n') {
      if (n > 0 && buffer[n - 1] == '\r') --n;
      buffer[n] = '\0';
      return 0;
    }
    if (c == 26) {
      buffer[n] = '\0';
      return 2;
    }
    if (n + 1 >= size) {
      // The character that did not fit goes back, so the next read continues the same line.
      std::ungetc(c, file);
      buffer[n] = '\0';
      return 2;
    }
    buffer[n++] = static_cast<char>(c);
  }
}

namespace {

// After a full buffer: true when more text follows before the line's end.
bool line_goes_on(std::FILE* file) {
  const int c = std::fgetc(file);
  if (c == EOF || c == '\n') return false;
  if (c != '\r') return true;
  const int next = std::fgetc(file);
  return next != EOF && next != '\n';
}

}  // namespace

// Takes the leading digits of the first line, so "12abc" gives 12. On 0, number is left unchanged.
int le_indice_relatorio(const char* name, int most_digits, int* number, bool long_line_ignored) {
  if (!name || !number) return 0;
  fs::File f(fs::open(name, "rt"));
  if (!f) return 0;
  char line[48];
  const int r = le_linha_texto(f.get(), line, sizeof line);
  if (r == 1 || (r == 2 && line[0] == '\0')) return 0;
  // 47 characters mean a full buffer, not an earlier stop at byte 26. The rest is then checked,
  // because a 47-character line ending in CR LF also answers 2.
  if (long_line_ignored && r == 2 && std::strlen(line) == sizeof line - 1 && line_goes_on(f.get()))
    return 0;
  int digits = 0;
  long value = 0;
  while (line[digits] >= '0' && line[digits] <= '9') {
    // Tested before the digit is added: with most_digits 3, "123" gives 123 and "1234" is refused.
    if (digits >= most_digits) return 0;
    value = value * 10 + (line[digits] - '0');
    ++digits;
  }
  if (digits == 0) return 0;
  *number = static_cast<int>(value);
  return 1;
}

}  // namespace vorn::drv
