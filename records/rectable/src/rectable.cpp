// Record tables over stream slots: file names, slot allocation and eviction,
// opening with creation, reads, writes with zero filler, commit, read-back
// verification and the one retry after closing everything.
#include "vorn/rectable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "internal.hpp"
#include "vorn/optfile.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/sysops.h"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace fs = vorn::plat::fs;
namespace mem = vorn::plat::mem;

namespace rectable {

namespace {

// Upper bound of one filler write in write_filler; a wider gap goes out in several pieces of this
// size.
constexpr std::size_t kFillerBlock = 65536;
constexpr const char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Slot fields are packed: copy them out and in rather than binding references.
std::FILE* stream_of(const RECTABLE_CTX* ctx, int i) { return ctx->slots[i].arquivo; }

// Only aberto tells whether a slot is in use. close_slot leaves tabela, tamanho and registros as
// they were, so those fields mean nothing until this is true.
bool slot_open(const RECTABLE_CTX* ctx, int i) { return ctx->slots[i].aberto != 0; }

// Callers hand errno over by value, so whatever the formatting below does to errno cannot change
// the number reported.
std::string detail_error(const char* what, int err) {
  return format("%s,errno=%d[%s]", what, err, error_text(err).c_str());
}

}  // namespace

// Formats into a stack buffer first and goes to the heap only when the text doesn't fit. A
// formatting error gives an empty string.
std::string format(const char* fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  // The first vsnprintf uses up ap, so a second pass needs its own copy, taken beforehand and
  // ended on both ways out.
  va_copy(again, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string out;
  if (n < 0) {
    va_end(again);
    return out;
  }
  // n leaves out the closing NUL: 511 characters still fit in small, while 512 need the second
  // pass.
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else {
    // The extra byte takes the NUL that vsnprintf writes; the last resize drops it again.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

std::string prefix_of(const RECTABLE_CTX* ctx) {
  return std::string(ctx->prefixo, strnlen(ctx->prefixo, sizeof ctx->prefixo - 1));
}

std::string suffix_of(const RECTABLE_CTX* ctx) {
  return std::string(ctx->sufixo, strnlen(ctx->sufixo, sizeof ctx->sufixo - 1));
}

// Builds the name by plain joining, with nothing put between directory and prefix, so diretorio
// must end in its own separator. With prefix TBA, suffix .1VN, table 7 and no size in the name,
// the result is TBA007.1VN after the directory.
std::string file_name(const RECTABLE_CTX* ctx, int table, int size) {
  std::string size_chars;
  if ((ctx->flags & RECTABLE_TAM_NO_NOME) && size > 0) {
    const int digits = (ctx->flags & RECTABLE_TAM_3) ? 3 : 2;
    // power ends as the weight of the leading digit: 36 for two digits, 1296 for three.
    long long power = 1;
    for (int k = 1; k < digits; ++k) power *= 36;
    // Writes the size in base 36, highest digit first. Size 100 is 2*36+28 and gives 2S, or 02S
    // with three digits. Digits above the width are dropped, so two digits tell sizes apart only
    // up to 1295.
    for (int k = 0; k < digits; ++k, power /= 36) size_chars += kDigits36[(size / power) % 36];
  }
  const char* dir = ctx->diretorio ? ctx->diretorio : "";
  return format("%s%s%03d%s%s", dir, prefix_of(ctx).c_str(), table % 1000, size_chars.c_str(),
                suffix_of(ctx).c_str());
}

std::string error_text(int err) {
  char buf[256];
  buf[0] = '\0';
  // The GNU form may answer a static text instead of filling the buffer.
  const char* text = strerror_r(err, buf, sizeof buf);
  std::string out(text ? text : "");
  const std::size_t end = out.find_first_of("\r\n");
  if (end != std::string::npos) out.resize(end);
  if (out.size() > 49) out.resize(49);
  return out;
}

void notify(RECTABLE_CTX* ctx, int table, const std::string& text) {
  if (ctx && ctx->notifica) ctx->notifica(ctx, table, text.c_str());
}

// Leaves before any formatting when nobody listens. The detail level plays no part here, unlike in
// result, so failures are reported even at level 0.
void fail(RECTABLE_CTX* ctx, const char* op, int table, int record, const std::string& detail) {
  if (!ctx || !ctx->notifica) return;
  notify(ctx, table,
         format("%s(%d,%u,\"%s\",\"%s\"):falha %s", op, table, static_cast<unsigned>(record),
                prefix_of(ctx).c_str(), suffix_of(ctx).c_str(), detail.c_str()));
}

// Below level 10 nothing is sent, from 10 to 50 only nonzero codes, above 50 successes too. An odd
// level also appends the count of open direct tables: 11 reports failures with the count, 51
// reports everything with it. Code 2, a read past the end, is nonzero and so shows from level 10.
void result(RECTABLE_CTX* ctx, const char* op, int table, int code) {
  if (!ctx || !ctx->notifica || ctx->detalhe < 10) return;
  if (code == 0 && ctx->detalhe <= 50) return;
  std::string text = format("%s(\"%s\",%d,\"%s\")=%d", op, prefix_of(ctx).c_str(), table,
                            suffix_of(ctx).c_str(), code);
  if (ctx->detalhe & 1) text += format("[%d abertos]", direct_open_count(ctx));
  notify(ctx, table, text);
}

int commit(int fd) { return VntFlushEmHandle(fd); }

// ---- RECTABLE.CFG --------------------------------------------------------

namespace {

// Handles one token of the settings file; first carries the context pointer that ensure_settings
// passed as an integer. Tokens that match no branch are ignored.
int VR_STDCALL settings_token(char* token, intptr_t first, intptr_t) {
  auto* ctx = reinterpret_cast<RECTABLE_CTX*>(first);
  int32_t v = 0;
  if (OPTFILE_pegou_int(&v, token, "FLAGS=", OPTFILE_MAIUSCULAS)) {
    // Replaces the whole byte, including the RECTABLE_FECHA bit that ensure_settings puts in
    // before reading; the SETA and RESETA forms touch only the bits given.
    ctx->flags = static_cast<uint8_t>(v);
  } else if (OPTFILE_pegou_int(&v, token, "FLAGS_SETA=", OPTFILE_MAIUSCULAS)) {
    ctx->flags = static_cast<uint8_t>(ctx->flags | v);
  } else if (OPTFILE_pegou_int(&v, token, "FLAGS_RESETA=", OPTFILE_MAIUSCULAS)) {
    ctx->flags = static_cast<uint8_t>(ctx->flags & ~v);
  } else if (OPTFILE_compara(token, "VERIFICANDO", OPTFILE_MAIUSCULAS)) {
    ctx->flags = static_cast<uint8_t>(ctx->flags | RECTABLE_VERIFICA);
  } else if (OPTFILE_compara(token, "DIRETO_NAO", OPTFILE_MAIUSCULAS)) {
    ctx->flags = static_cast<uint8_t>(ctx->flags | RECTABLE_SEM_DIRETO);
  } else if (OPTFILE_pegou_int(&v, token, "DETALHE=", OPTFILE_MAIUSCULAS)) {
    ctx->detalhe = static_cast<uint8_t>(v);
  } else if (OPTFILE_pegou_int(&v, token, "KB_LIMITE=", OPTFILE_MAIUSCULAS)) {
    // The floor also lifts zero and negative values, so the unsigned conversion below can't turn
    // them into a huge limit. A value of 50 becomes 200, or 204800 bytes.
    if (v < 200) v = 200;
    set_limit(ctx, static_cast<uint64_t>(v) * 1024u);
  }
  return 0;
}

}  // namespace

void ensure_settings(RECTABLE_CTX* ctx) {
  if (ctx->configuracao_lida) return;
  // Marked before the file is read, so the reading is tried once per context, whatever comes of
  // it.
  ctx->configuracao_lida = 1;
  // Closing after each write is the default. It has to be set before the file is read, so that a
  // token there can still take it away.
  ctx->flags = static_cast<uint8_t>(ctx->flags | RECTABLE_FECHA);
  OPTFILE_le_arquivo(OPTFILE_SO_PRIMEIRO, "RECTABLE.CFG", nullptr, settings_token,
                     reinterpret_cast<intptr_t>(ctx), 0);
}

// ---- Stream slots ----------------------------------------------------------

void close_slot(RECTABLE_CTX* ctx, int i) {
  // The slot is marked free before the stream is closed, and an empty slot passes through
  // unharmed. The result of fclose is dropped here; stream_write_once closes its stream itself
  // where that result matters.
  std::FILE* f = stream_of(ctx, i);
  ctx->slots[i].arquivo = nullptr;
  ctx->slots[i].aberto = 0;
  if (f) std::fclose(f);
}

void close_all_slots(RECTABLE_CTX* ctx) {
  for (int i = 0; i < RECTABLE_SLOTS; ++i) close_slot(ctx, i);
}

// Both table and size must match: the same table open under another size keeps its slot.
void close_slot_of(RECTABLE_CTX* ctx, int table, int size) {
  for (int i = 0; i < RECTABLE_SLOTS; ++i)
    if (slot_open(ctx, i) && ctx->slots[i].tabela == table && ctx->slots[i].tamanho == size)
      close_slot(ctx, i);
}

namespace {

// Records in the file now (another process may have grown or cut it).
bool measure(RECTABLE_CTX* ctx, int i) {
  struct stat st {};
  std::FILE* f = stream_of(ctx, i);
  if (!f || ::fstat(fileno(f), &st) != 0) return false;
  const int size = ctx->slots[i].tamanho;
  // Integer division leaves out an incomplete record at the end: 250 bytes of 100-byte records
  // count as 2.
  const long long n = static_cast<long long>(st.st_size) / size;
  ctx->slots[i].registros = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  return true;
}

// Opens slot i for its table and size: 0, or the failure code.
int open_slot(RECTABLE_CTX* ctx, int i, int record) {
  static const char* const op = "agrup_abre";
  const int table = ctx->slots[i].tabela;
  const int size = ctx->slots[i].tamanho;
  // The size divides the file length further down, so zero must not get past this point.
  if (size < 1) return 1;
  const std::string name = file_name(ctx, table, size);
  const std::string prefix = prefix_of(ctx), suffix = suffix_of(ctx);
  // A missing file takes two rounds, one to create it and one to open it, which leaves one round
  // to spare. Refused access and a shortage of descriptors also use up rounds instead of failing
  // at once.
  for (int tent = 1; tent <= 3; ++tent) {
    if (fs::find_existing(name).empty()) {
      const std::string mapped = fs::map_path(name);
      // Cleared so that the value read after the access call tells its outcome: it stays 0 when
      // the file turns out to be there, and the code goes on to open it.
      errno = 0;
      if (::access(mapped.c_str(), F_OK) != 0 && errno == ENOENT) {
        // O_EXCL: a file another process made in the meantime is opened, never emptied.
        const int fd = fs::open_fd(mapped.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
        if (fd < 0) {
          const int e = errno;
          if (e != EEXIST) {
            fail(ctx, op, table, record, detail_error("em fopen(w+)", e));
            return 1;
          }
        } else {
          // The new file is created empty and closed again; the next round opens it by the same
          // path as a file that was already there.
          if (fs::close_fd(fd) != 0) {
            fail(ctx, op, table, record, detail_error("em fclose apos criacao", errno));
            return 7;
          }
          notify(ctx, table,
                 format("%s(\"%s\",%d,\"%s\"):arquivo criado", op, prefix.c_str(), table,
                        suffix.c_str()));
        }
        continue;
      }
      const int e = errno;
      if (e != 0) {
        fail(ctx, op, table, record,
             format("em access(),tent=%d,errno=%d[%s]", tent, e, error_text(e).c_str()));
        if (e == EACCES) continue;
        return 1;
      }
    }
    // This mode requires an existing file and never empties it, which is why creation is a
    // separate step above.
    std::FILE* f = fs::open(name, "r+b");
    if (!f) {
      const int e = errno;
      fail(ctx, op, table, record,
           format("em fopen(r+),tent=%d,errno=%d[%s]", tent, e, error_text(e).c_str()));
      // Out of descriptors: gives up one other open slot, if there is one, and tries again. Slot i
      // itself is skipped because it is the one being opened.
      if (e == EMFILE || e == ENFILE) {
        for (int k = 0; k < RECTABLE_SLOTS; ++k) {
          if (k != i && slot_open(ctx, k)) {
            close_slot(ctx, k);
            break;
          }
        }
        continue;
      }
      return 1;
    }
    // Unbuffered: every read sees the file as it is now, and record-sized
    // reads and writes are one system call each anyway.
    std::setvbuf(f, nullptr, _IONBF, 0);
    // The end position gives the file length, from which the slot's first record count is taken.
    if (std::fseek(f, 0, SEEK_END) != 0) {
      const int e = errno;
      std::fclose(f);
      fail(ctx, op, table, record, detail_error("em fseek", e));
      return 4;
    }
    const long pos = std::ftell(f);
    ctx->slots[i].arquivo = f;
    ctx->slots[i].aberto = 1;
    const long long n = pos < 0 ? 0 : pos / size;
    ctx->slots[i].registros = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return 0;
  }
  notify(ctx, table,
         format("%s(\"%s\",%d,\"%s\"):atingiu limite de tentativas", op, prefix.c_str(), table,
                suffix.c_str()));
  return 1;
}

// The slot for table/size, opened: its index, or -1 with the code in *code.
int take_slot(RECTABLE_CTX* ctx, int table, int size, int record, int* code) {
  static const char* const op = "agrup_aloca";
  const std::string prefix = prefix_of(ctx), suffix = suffix_of(ctx);
  int free_slot = -1;
  // Looks through every slot before settling for a free one. Stopping at the first free slot could
  // miss the table open further on and open it a second time.
  for (int i = 0; i < RECTABLE_SLOTS; ++i) {
    if (slot_open(ctx, i)) {
      if (ctx->slots[i].tabela != table) continue;
      if (ctx->slots[i].tamanho == size) return i;
      // The same table open with another record size is only reported; both sizes then live in
      // separate slots.
      notify(ctx, table,
             format("%s(\"%s\",\"%s\"):p%d=%d;%db (!= %d!)", op, prefix.c_str(), suffix.c_str(), i,
                    table, static_cast<int>(ctx->slots[i].tamanho), size));
    } else if (free_slot < 0) {
      free_slot = i;
    }
  }
  if (free_slot >= 0) {
    if (ctx->detalhe >= 10)
      notify(ctx, table,
             format("%s(\"%s\",\"%s\"):ocupando [%d] com %d;%db", op, prefix.c_str(),
                    suffix.c_str(), free_slot, table, size));
  } else {
    // No slot is free, so one is evicted in turn, starting just after the last one evicted. An
    // index out of range counts as 0.
    int last = ctx->proximo_despejo;
    if (last < 0 || last >= RECTABLE_SLOTS) last = 0;
    for (int k = 1; k <= RECTABLE_SLOTS; ++k) {
      // The modulo wraps the search around: from the last slot it goes on at slot 0, and with k at
      // RECTABLE_SLOTS it comes back to where it began.
      const int i = (last + k) % RECTABLE_SLOTS;
      if (slot_open(ctx, i)) {
        free_slot = i;
        break;
      }
    }
    if (free_slot < 0) {
      notify(ctx, table,
             format("%s(\"%s\",\"%s\"):nao alocou %d;%db", op, prefix.c_str(), suffix.c_str(),
                    table, size));
      *code = 1;
      return -1;
    }
    if (ctx->detalhe >= 10)
      notify(ctx, table,
             format("%s(%d,%u,\"%s\",\"%s\"):liberando para %d;%db", op, free_slot,
                    static_cast<unsigned>(ctx->slots[free_slot].tabela), prefix.c_str(),
                    suffix.c_str(), table, size));
    // Holds the slot evicted just now; the search above adds one to it next time, so evictions go
    // round the slots instead of hitting the same one.
    ctx->proximo_despejo = free_slot;
    close_slot(ctx, free_slot);
  }
  // open_slot takes table and size from the slot, so they must be stored first. aberto is still 0
  // here, and a failed open therefore leaves the slot free.
  ctx->slots[free_slot].tabela = table;
  ctx->slots[free_slot].tamanho = size;
  ctx->slots[free_slot].registros = 0;
  const int r = open_slot(ctx, free_slot, record);
  if (r != 0) {
    *code = r;
    return -1;
  }
  return free_slot;
}

// Bytes read at an offset, fewer at the end of the file or on an error
// (errno set then).
std::size_t read_at(int fd, void* buffer, std::size_t size, long long at) {
  std::size_t done = 0;
  // pread may return less than asked, so the loop continues from where it stopped. An interrupted
  // call is repeated; zero bytes mean the end of the file. The stream's own position does not
  // move.
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(at + static_cast<long long>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

int stream_read_once(RECTABLE_CTX* ctx, int table, int record, void* buffer, int size) {
  static const char* const op = "RECTABLE_le";
  int code = 1;
  const int i = take_slot(ctx, table, size, record, &code);
  if (i < 0) {
    // Every nonzero result hands back a zeroed buffer, so a caller never sees old or partly read
    // data.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    result(ctx, op, table, code);
    return code;
  }
  // The remembered count is checked again only when the record seems to lie past the end. Records
  // known to exist cost no extra system call, and growth by another process is still noticed.
  if (record >= ctx->slots[i].registros) measure(ctx, i);
  if (record >= ctx->slots[i].registros) {
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    result(ctx, op, table, 2);
    return 2;
  }
  std::FILE* f = stream_of(ctx, i);
  std::clearerr(f);
  // Widened before multiplying: record 30000000 of 100 bytes starts at 3000000000, beyond 32 bits.
  const long long at = static_cast<long long>(record) * size;
  int r = 0;
  if (::fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) {
    fail(ctx, op, table, record,
         format("ao posicionar(%lld),errno=%d[%s]", at, errno, error_text(errno).c_str()));
    r = 4;
  } else {
    // Straight from the descriptor: an unbuffered stream over a cookie would
    // read a byte at a time.
    errno = 0;
    // If the file was cut after it was counted, the read comes up short with errno still 0 and the
    // code is 1. The retry in stream_read reopens and counts afresh, and answers 2 if the record
    // is gone.
    if (read_at(fileno(f), buffer, static_cast<std::size_t>(size), at) !=
        static_cast<std::size_t>(size)) {
      const int e = errno;
      fail(ctx, op, table, record,
           format("ao ler(%d),errno=%d[%s]", size, e, error_text(e).c_str()));
      r = 1;
    }
  }
  if (r != 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
  result(ctx, op, table, r);
  return r;
}

// The read with its one retry after closing every slot.
int stream_read(RECTABLE_CTX* ctx, int table, int record, void* buffer, int size) {
  int r = stream_read_once(ctx, table, record, buffer, size);
  // 2 is the normal answer for a record past the end, so it isn't retried.
  if (r == 0 || r == 2) return r;
  fail(ctx, "RECTABLE_le", table, record, format("de novo(%d)=%d", size, r));
  // Closing everything frees descriptors and makes the retry open the file anew, with a fresh
  // count.
  close_all_slots(ctx);
  r = stream_read_once(ctx, table, record, buffer, size);
  if (r != 0 && r != 2) fail(ctx, "RECTABLE_le", table, record, format("retentou(%d)=%d", size, r));
  return r;
}

// Zero records from the slot's count up to (not including) record.
int write_filler(RECTABLE_CTX* ctx, int i, int table, int record, const char* op) {
  std::FILE* f = stream_of(ctx, i);
  const int size = ctx->slots[i].tamanho;
  // With 3 records of 100 bytes present and record 5 to be written, zeros go from byte 300 up to
  // 500. Starting at the count rather than at the file's end also overwrites an incomplete last
  // record.
  const long long from = static_cast<long long>(ctx->slots[i].registros) * size;
  const long long to = static_cast<long long>(record) * size;
  if (::fseeko(f, static_cast<off_t>(from), SEEK_SET) != 0) {
    fail(ctx, op, table, record,
         format("ao posic.p/filler(%lld),errno=%d[%s]", from, errno, error_text(errno).c_str()));
    return 4;
  }
  // Static, which keeps the 64 KB off the stack.
  static const char zeros[kFillerBlock] = {};
  for (long long at = from; at < to;) {
    // A gap of 150000 bytes goes out as 65536, 65536 and 18928.
    const std::size_t n = static_cast<std::size_t>(std::min<long long>(to - at, kFillerBlock));
    errno = 0;
    if (std::fwrite(zeros, 1, n, f) != n) {
      fail(ctx, op, table, record, detail_error("ao escrever filler", errno));
      return 36;
    }
    at += static_cast<long long>(n);
  }
  // Raised only once the whole gap is written. It now equals record, so stream_write_once treats
  // the write that follows as an append.
  ctx->slots[i].registros = record;
  return 0;
}

int stream_write_once(RECTABLE_CTX* ctx, int table, int record, const void* buffer, int size) {
  static const char* const op = "local_grava";
  int code = 1;
  const int i = take_slot(ctx, table, size, record, &code);
  if (i < 0) {
    result(ctx, op, table, code);
    return code;
  }
  bool close_after = (ctx->flags & RECTABLE_FECHA) != 0;
  // A gap is measured again before it is filled: going by an old count, the zeros could overwrite
  // records another process has added. A record equal to the count is an append and needs no
  // filler.
  if (record > ctx->slots[i].registros) measure(ctx, i);
  if (record > ctx->slots[i].registros) {
    const int r = write_filler(ctx, i, table, record, op);
    if (r != 0) {
      close_slot(ctx, i);
      result(ctx, op, table, r);
      return r;
    }
    close_after = true;
  }
  std::FILE* f = stream_of(ctx, i);
  const long long at = static_cast<long long>(record) * size;
  if (::fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0) {
    fail(ctx, op, table, record,
         format("ao posicionar(%lld),errno=%d[%s]", at, errno, error_text(errno).c_str()));
    close_slot(ctx, i);
    result(ctx, op, table, 4);
    return 4;
  }
  errno = 0;
  // Written as one item of size bytes, so a partial write returns 0 and counts as a failure.
  if (std::fwrite(buffer, static_cast<std::size_t>(size), 1, f) != 1) {
    fail(ctx, op, table, record, detail_error("ao escrever", errno));
    close_slot(ctx, i);
    result(ctx, op, table, 1);
    return 1;
  }
  // An append raises the count by one and, like filler, closes the slot afterwards even without
  // RECTABLE_FECHA.
  if (record == ctx->slots[i].registros) {
    ctx->slots[i].registros = record + 1;
    close_after = true;
  }
  // Every written file is committed unless the settings ask for a flush
  // only; closing alone would leave the record in the page cache.
  const bool flush_only = (ctx->flags & RECTABLE_SO_FLUSH) != 0;
  int r = 0;
  if (std::fflush(f) != 0) {
    fail(ctx, op, table, record, detail_error(flush_only ? "em fflush" : "no flush", errno));
    r = 6;
  } else if (!flush_only) {
    // Must come before the close below, since it needs the stream's descriptor. The error comes
    // back negative and is turned positive again for the message.
    const int c = commit(fileno(f));
    if (c < 0) {
      fail(ctx, op, table, record, detail_error("no flush", -c));
      r = 6;
    }
  }
  // Closes by hand rather than through close_slot because a failed fclose must turn the write into
  // code 6. An earlier failure is kept, and the slot is emptied in either case.
  if (r != 0 || close_after) {
    ctx->slots[i].arquivo = nullptr;
    ctx->slots[i].aberto = 0;
    if (std::fclose(f) != 0 && r == 0) {
      fail(ctx, op, table, record, detail_error("em fclose", errno));
      r = 6;
    }
  }
  result(ctx, op, table, r);
  return r;
}

// The write, read back and compared when the context verifies.
int stream_write_verified(RECTABLE_CTX* ctx, int table, int record, const void* buffer, int size) {
  // Without RECTABLE_VERIFICA one pass is enough. With it, the record is written and compared up
  // to three times. A failed write leaves at once, as stream_write has its own retry; a mismatch
  // reaches the caller only through the notification.
  for (int tent = 1;; ++tent) {
    const int r = stream_write_once(ctx, table, record, buffer, size);
    if (r != 0 || !(ctx->flags & RECTABLE_VERIFICA)) return r;
    // Frees the comparison buffer on every return and at the end of each round.
    struct Freed {
      void* p;
      ~Freed() { mem::release(p); }
    } back{mem::alloc(static_cast<std::size_t>(size))};
    if (!back.p) {
      fail(ctx, "local_grava", table, record, "sem memoria para comparar");
      return 9;
    }
    if (stream_read(ctx, table, record, back.p, size) != 0) {
      fail(ctx, "local_grava", table, record, "ao reler para comparar");
      return 0;
    }
    if (std::memcmp(back.p, buffer, static_cast<std::size_t>(size)) == 0) return 0;
    fail(ctx, "local_grava", table, record, format("na comparacao[%d/%d]", tent, 3));
    // Makes the next round reopen the file instead of going on with the same stream.
    close_all_slots(ctx);
    if (tent >= 3) return 0;
  }
}

int stream_write(RECTABLE_CTX* ctx, int table, int record, const void* buffer, int size) {
  int r = stream_write_verified(ctx, table, record, buffer, size);
  if (r == 0 || r == 2) return r;
  fail(ctx, "local_grava", table, record, format("de novo(%d)=%d", size, r));
  close_all_slots(ctx);
  r = stream_write_verified(ctx, table, record, buffer, size);
  if (r != 0 && r != 2) fail(ctx, "local_grava", table, record, format("retentou(%d)=%d", size, r));
  return r;
}

void zero(void* buffer, int size) {
  if (buffer && size > 0) std::memset(buffer, 0, static_cast<std::size_t>(size));
}

// ---- Default context -------------------------------------------------------

int32_t g_flags = 0;
// These values feed the default context once, at its first use. Changes made through the
// RECTABLE_aponta functions after that do not reach it.
const char* g_directory = nullptr;
char g_prefix[4] = "TBA";
char g_suffix[5] = ".1VN";
RECTABLE_CTX g_default{};
std::once_flag g_default_made;

void close_default() { RECTABLE_c_encerra(&g_default); }

// Builds the shared context on the first call, once even with several threads, and returns the
// same one from then on. call_once guards only this setup, not later use of the context.
RECTABLE_CTX* default_context() {
  std::call_once(g_default_made, [] {
    // Only the low eight bits of the flags are kept.
    g_default.flags = static_cast<uint8_t>(g_flags);
    g_default.diretorio = g_directory;
    // The length copied is that of the context's cell, so the global array must be at least that
    // long.
    std::memcpy(g_default.prefixo, g_prefix, sizeof g_default.prefixo);
    // A caller may have filled the whole array through its pointer, so the end is set by force.
    g_default.prefixo[sizeof g_default.prefixo - 1] = '\0';
    std::memcpy(g_default.sufixo, g_suffix, sizeof g_default.sufixo);
    g_default.sufixo[sizeof g_default.sufixo - 1] = '\0';
    // Registered inside the one-time setup, so the default context is closed once at normal
    // program exit.
    std::atexit(close_default);
  });
  return &g_default;
}

}  // namespace
}  // namespace rectable

using namespace rectable;

extern "C" {

// Hands out the variable itself; it must be written before the first call that uses the default
// context.
int32_t* VR_STDCALL RECTABLE_aponta_flags(void) { return &g_flags; }
const char** VR_STDCALL RECTABLE_aponta_diretorio(void) { return &g_directory; }
char* VR_STDCALL RECTABLE_aponta_prefixo(void) { return g_prefix; }
char* VR_STDCALL RECTABLE_aponta_sufixo(void) { return g_suffix; }

RECTABLE_CTX* VR_STDCALL RECTABLE_pega_contexto(RECTABLE_CTX** variavel) {
  RECTABLE_CTX* ctx = default_context();
  if (variavel) *variavel = ctx;
  return ctx;
}

int VR_STDCALL RECTABLE_Nc_le(RECTABLE_CTX* ctx, int tabela, int registro, void* buffer,
                              int tamanho, int maximo) {
  // Buffer and size are checked first because the later failures zero the buffer and need both to
  // be usable.
  if (!buffer) return 1;
  if (tamanho < 1) return 1;
  if (!ctx || tabela < 0 || registro < 0) {
    zero(buffer, tamanho);
    return 1;
  }
  int r = 1;
  const bool whole = guarded_void([&] {
    ensure_settings(ctx);
    // A handle means the direct cache serves the table, and its result is reported here. The
    // stream path needs no such call, since stream_read_once reports for itself.
    if (DirectTable* d = activate(ctx, tabela, tamanho, maximo)) {
      r = direct_read(ctx, d, registro, buffer, tamanho);
      result(ctx, "Nc_le", tabela, r);
      return;
    }
    r = stream_read(ctx, tabela, registro, buffer, tamanho);
  });
  if (!whole) {
    // The body stopped midway and may have left part of a record behind.
    zero(buffer, tamanho);
    return 1;
  }
  return r;
}

int VR_STDCALL RECTABLE_Nc_grava(RECTABLE_CTX* ctx, int tabela, int registro, const void* buffer,
                                 int tamanho, int maximo) {
  if (!ctx || !buffer || tamanho < 1 || tabela < 0 || registro < 0) return 1;
  return guarded(1, [&] {
    ensure_settings(ctx);
    if (DirectTable* d = activate(ctx, tabela, tamanho, maximo)) {
      const int r = direct_write(ctx, d, registro, buffer, tamanho);
      result(ctx, "Nc_grava", tabela, r);
      return r;
    }
    return stream_write(ctx, tabela, registro, buffer, tamanho);
  });
}

// Copies records 0 to quantidade-1 through the caller's buffer, which must hold tamanho bytes.
// Single results are dropped and the answer is 0. Through the stream slots, a record past the end
// of origem arrives as zeros and is written that way.
int VR_STDCALL RECTABLE_Nc_copia(RECTABLE_CTX* ctx, int origem, int destino, int quantidade,
                                 void* buffer, int tamanho, int maximo) {
  for (int i = 0; i < quantidade; ++i) {
    RECTABLE_Nc_le(ctx, origem, i, buffer, tamanho, maximo);
    RECTABLE_Nc_grava(ctx, destino, i, buffer, tamanho, maximo);
  }
  return 0;
}

int VR_STDCALL RECTABLE_Nc_swap(RECTABLE_CTX* ctx, int tabela_a, int tabela_b, int quantidade,
                                void* buffer_a, void* buffer_b, int tamanho, int maximo) {
  // Both records are read before either is written, so the two buffers must not overlap.
  for (int i = 0; i < quantidade; ++i) {
    RECTABLE_Nc_le(ctx, tabela_a, i, buffer_a, tamanho, maximo);
    RECTABLE_Nc_le(ctx, tabela_b, i, buffer_b, tamanho, maximo);
    RECTABLE_Nc_grava(ctx, tabela_b, i, buffer_a, tamanho, maximo);
    RECTABLE_Nc_grava(ctx, tabela_a, i, buffer_b, tamanho, maximo);
  }
  return 0;
}

int VR_STDCALL RECTABLE_Nc_fecha(RECTABLE_CTX* ctx, int tabela, int tamanho, int maximo) {
  if (!ctx) return 0;
  guarded_void([&] {
    ensure_settings(ctx);
    if (DirectTable* d = direct_of(ctx, tabela)) {
      direct_close(ctx, d);
    } else {
      activate(ctx, tabela, tamanho, maximo);
    }
    // Runs even when a direct record was closed, because a stream slot may be open for the same
    // table and size.
    close_slot_of(ctx, tabela, tamanho);
  });
  return 0;
}

int VR_STDCALL RECTABLE_Nc_zera(RECTABLE_CTX* ctx, int tabela, int tamanho, int maximo) {
  if (!ctx) return 0;
  guarded_void([&] {
    // The file is closed here before its name is removed; a stream left open would go on using the
    // deleted file.
    RECTABLE_Nc_fecha(ctx, tabela, tamanho, maximo);
    // A negative table still goes through the close but has no file to remove.
    if (tabela < 0) return;
    const std::string name = file_name(ctx, tabela, tamanho);
    std::string existing = fs::find_existing(name);
    const bool removed = !existing.empty() && ::unlink(existing.c_str()) == 0;
    // The return value is 0 either way, so only this message tells whether a file was removed.
    // Both texts take exactly one string.
    if (ctx->detalhe >= 10)
      notify(ctx, tabela, format(removed ? "%s removido" : "%s NAO removido", name.c_str()));
  });
  return 0;
}

// The c_ functions are the Nc_ ones with maximo fixed at -1.
int VR_STDCALL RECTABLE_c_le(RECTABLE_CTX* ctx, int tabela, int registro, void* buffer,
                             int tamanho) {
  return RECTABLE_Nc_le(ctx, tabela, registro, buffer, tamanho, -1);
}
int VR_STDCALL RECTABLE_c_grava(RECTABLE_CTX* ctx, int tabela, int registro, const void* buffer,
                                int tamanho) {
  return RECTABLE_Nc_grava(ctx, tabela, registro, buffer, tamanho, -1);
}
int VR_STDCALL RECTABLE_c_copia(RECTABLE_CTX* ctx, int origem, int destino, int quantidade,
                                void* buffer, int tamanho) {
  return RECTABLE_Nc_copia(ctx, origem, destino, quantidade, buffer, tamanho, -1);
}
int VR_STDCALL RECTABLE_c_swap(RECTABLE_CTX* ctx, int tabela_a, int tabela_b, int quantidade,
                               void* buffer_a, void* buffer_b, int tamanho) {
  return RECTABLE_Nc_swap(ctx, tabela_a, tabela_b, quantidade, buffer_a, buffer_b, tamanho, -1);
}
int VR_STDCALL RECTABLE_c_fecha(RECTABLE_CTX* ctx, int tabela, int tamanho) {
  return RECTABLE_Nc_fecha(ctx, tabela, tamanho, -1);
}
int VR_STDCALL RECTABLE_c_zera(RECTABLE_CTX* ctx, int tabela, int tamanho) {
  return RECTABLE_Nc_zera(ctx, tabela, tamanho, -1);
}

// Frees the slots and the cache but not the context, which stays the caller's and is returned as
// given. configuracao_lida stays set, so later use does not read the settings again.
RECTABLE_CTX* VR_STDCALL RECTABLE_c_encerra(RECTABLE_CTX* ctx) {
  if (!ctx) return ctx;
  close_all_slots(ctx);
  release_cache(ctx);
  return ctx;
}

// The functions without a context argument work on the default context, and the first of them to
// run fixes its directory, prefix, suffix and starting flags.
int VR_STDCALL RECTABLE_le(int tabela, int registro, void* buffer, int tamanho) {
  return RECTABLE_c_le(default_context(), tabela, registro, buffer, tamanho);
}
int VR_STDCALL RECTABLE_grava(int tabela, int registro, const void* buffer, int tamanho) {
  return RECTABLE_c_grava(default_context(), tabela, registro, buffer, tamanho);
}
int VR_STDCALL RECTABLE_copia(int origem, int destino, int quantidade, void* buffer, int tamanho) {
  return RECTABLE_c_copia(default_context(), origem, destino, quantidade, buffer, tamanho);
}
int VR_STDCALL RECTABLE_swap(int tabela_a, int tabela_b, int quantidade, void* buffer_a,
                             void* buffer_b, int tamanho) {
  return RECTABLE_c_swap(default_context(), tabela_a, tabela_b, quantidade, buffer_a, buffer_b,
                         tamanho);
}
int VR_STDCALL RECTABLE_fecha(int tabela, int tamanho) {
  return RECTABLE_c_fecha(default_context(), tabela, tamanho);
}
int VR_STDCALL RECTABLE_zera(int tabela, int tamanho) {
  return RECTABLE_c_zera(default_context(), tabela, tamanho);
}

}  // extern "C"
