// Persistent memory blocks in files with a header and an optional checksum,
// and NVTAB record tables with change marks saved into a record table.
// A block is written to a temporary file that is committed and renamed over
// the old one, so a crash in the middle never leaves a torn block behind.
#include "vorn/persistmem.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vorn/keyvalue.h"
#include "vorn/memcap.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/rectable.h"

using vorn::plat::guarded;
using vorn::plat::guarded_void;

namespace fs = vorn::plat::fs;

namespace {

// A block file starts with these four bytes; PERSISTMEM_le answers 4 when they differ.
constexpr unsigned char kMagic[4] = {0x4E, 0x56, 0x4D, 0x1A};
// Magic 4, size 2, id 1, a zero byte, checksum 4. A 32-byte block therefore makes a 44-byte file.
constexpr std::size_t kHeader = 12;

// The host rewrites this cell in place through PERSISTMEM_aponta_prefixo: at most 8 characters and
// the terminator. The suffix below holds 4.
char g_prefix[9] = "MEM";
char g_suffix[5] = ".NVW";
PERSISTMEM_NOTIFICA g_notify = nullptr;

// What the guarded bodies answer when they threw; no result is negative.
constexpr int kThrew = -1;

int32_t g_options = 3;
std::once_flag g_options_read;

// Bit 1 of opcoes (set by default): no commit after writing.
bool commit_wanted() {
  // The settings are read once per process, at the first write, so a later change to the file has
  // no effect until a restart.
  std::call_once(g_options_read, [] {
    KEYVALUE* d = KEYVALUE_constroi();
    if (!d) return;
    KEYVALUE_muda_opcoes(d, KEYVALUE_OPT_SEM_CAIXA);
    KEYVALUE_le_de_arquivo(d, "PERSISTMEM0.CFG");
    const char* v = KEYVALUE_recupera(d, "opcoes");
    // The Windows strtol: 32 bits, saturating ("4294967297" is no 1).
    const char* end = nullptr;
    const int32_t n = vorn::plat::strtol32(v, &end);
    // Without digits end stays at v and the default 3 holds, as for "opcoes=+".
    if (end != v) g_options = n;
    KEYVALUE_destroi(d);
  });
  // Only bit 1 counts: 0, 1 and 12 commit, 2 and 3 do not.
  return (g_options & 2) == 0;
}

void notify(PERSISTMEM_BLOCO* b, int code) {
  if (g_notify) g_notify(b, code);
}

std::string name_of(const PERSISTMEM_BLOCO* b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*s%03d%.*s", 8, g_prefix, b->id % 1000, 4, g_suffix);
  return buf;
}

// Cannot overflow: a block has at most 65535 bytes, and 65535 * 255 is 16711425. A block of zeros
// sums to 0, the same value a file without a checksum stores.
uint32_t checksum(const unsigned char* p, std::size_t n) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

void mark_changed(PERSISTMEM_BLOCO* b) {
  b->flags = static_cast<uint8_t>(b->flags | PERSISTMEM_ALTERADO);
}

// Zeroing drops whatever part of the file had already been read, and the changed mark lets
// PERSISTMEM_salva_se_alterado write a good file later. Both happen before the notification, so
// they hold even if the host's function throws.
int read_failed(PERSISTMEM_BLOCO* b, void* data, int notification, int code) {
  std::memset(data, 0, b->tamanho);
  mark_changed(b);
  notify(b, notification);
  return code;
}

// The notification and result of a failed replacement: the file never
// came to be (100, 1), or its header or data did not reach the disk whole
// (101-104, 2).
int write_failed(PERSISTMEM_BLOCO* b, const fs::ReplaceFailure& why) {
  int notification = PERSISTMEM_N_GRAVA_DADOS;
  switch (why.step) {
    case fs::ReplaceStep::kOpen:
    case fs::ReplaceStep::kRename:
      notify(b, PERSISTMEM_N_NAO_CRIOU);
      return 1;
    case fs::ReplaceStep::kWrite:
      // written counts header and data together. With a 12-byte header, 0 gives 101, 5 gives 102,
      // 76 gives 104, and exactly 12 keeps the initial 103: the header is whole but no data
      // followed.
      if (why.written < kHeader) {
        notification =
            why.written == 0 ? PERSISTMEM_N_GRAVA_CABECALHO : PERSISTMEM_N_CABECALHO_INCOMPLETO;
      } else if (why.written > kHeader) {
        notification = PERSISTMEM_N_DADOS_INCOMPLETOS;
      }
      break;
    default:
      break;  // commit, close or folder commit: the data is not safe
  }
  notify(b, notification);
  return 2;
}

int write_block(PERSISTMEM_BLOCO* b, const unsigned char* data) {
  unsigned char header[kHeader];
  std::memcpy(header, kMagic, 4);
  // Size and checksum are stored low byte first whatever the machine: 128 becomes 0x80 0x00.
  // PERSISTMEM_le puts them together the same way.
  header[4] = static_cast<unsigned char>(b->tamanho & 0xFF);
  header[5] = static_cast<unsigned char>(b->tamanho >> 8);
  header[6] = b->id;
  header[7] = 0;
  // A block without PERSISTMEM_SOMA must store 0 here, since the reader rejects any other value
  // for it.
  const uint32_t sum = (b->flags & PERSISTMEM_SOMA) ? checksum(data, b->tamanho) : 0;
  for (int k = 0; k < 4; ++k) header[8 + k] = static_cast<unsigned char>(sum >> (8 * k));
  const std::string_view pieces[] = {
      {reinterpret_cast<const char*>(header), kHeader},
      {reinterpret_cast<const char*>(data), b->tamanho},
  };
  const unsigned flags = commit_wanted() ? fs::kCommit : fs::kNoCommit;
  fs::ReplaceFailure why;
  return fs::replace_file(name_of(b), pieces, flags, &why) == 0 ? 0 : write_failed(b, why);
}

// ---- NVTAB -------------------------------------------------------------------

bool have_marks(NVTAB* d) {
  // An array that is already there, the caller's or an earlier allocation, is used as it is and
  // not cleared.
  if (d->marcas) return true;
  if (d->quantidade == 0) return false;
  if (!MEMCAP_alocou(reinterpret_cast<void**>(&d->marcas), d->quantidade)) return false;
  std::memset(d->marcas, 0, d->quantidade);
  return true;
}

bool have_records(NVTAB* d) {
  if (d->registros) return true;
  // Multiplied in 64 bits so that the test below sees the true size: 0x10000 records of 0x10001
  // bytes would come out as only 0x10000 in 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(d->quantidade) * d->tamanho;
  // The allocator takes 32 bits and adds its margin: a product beyond that
  // would wrap into a small buffer.
  if (bytes == 0 || bytes > UINT32_MAX - MEMCAP_FOLGA) return false;
  if (!MEMCAP_alocou(reinterpret_cast<void**>(&d->registros), static_cast<uint32_t>(bytes)))
    return false;
  std::memset(d->registros, 0, static_cast<std::size_t>(bytes));
  return true;
}

// Marks come first; if the records then cannot be had, the mark array stays in the table for the
// next try and still has to be freed.
bool arrays(NVTAB* d) { return have_marks(d) && have_records(d); }

// Does not check the index or the array; callers do both first.
unsigned char* record_at(NVTAB* d, uint32_t i) {
  return d->registros + static_cast<std::size_t>(i) * d->tamanho;
}

// Only ever grows the range. The empty range is menor = quantidade, maior = 0, so the first mark
// sets both ends; a descriptor that starts zeroed has menor 0 and keeps it.
void widen(NVTAB* d, uint32_t i) {
  if (i < d->menor) d->menor = i;
  if (i > d->maior) d->maior = i;
}

}  // namespace

extern "C" {

void* VR_STDCALL PERSISTMEM_aponta(PERSISTMEM_BLOCO* bloco) {
  if (!bloco) return nullptr;
  // Only blocks flagged PERSISTMEM_SOB_DEMANDA get memory here. Others without data yield null
  // with no notification, and reading or writing them then answers 0.
  if (!bloco->dados && (bloco->flags & PERSISTMEM_SOB_DEMANDA) && bloco->tamanho != 0) {
    if (!MEMCAP_alocou(&bloco->dados, bloco->tamanho)) {
      bloco->dados = nullptr;
      notify(bloco, PERSISTMEM_N_SEM_MEMORIA);
      return nullptr;
    }
    std::memset(bloco->dados, 0, bloco->tamanho);
    mark_changed(bloco);
  }
  return bloco->dados;
}

// Answers 0 when read or when there is nothing to read into, 1 for no file or an exception, 3 for
// a short or failed read, 4 for contents that do not match the block.
int VR_STDCALL PERSISTMEM_le(PERSISTMEM_BLOCO* bloco) {
  if (!bloco || bloco->tamanho == 0) return 0;
  void* data = PERSISTMEM_aponta(bloco);
  if (!data) return 0;
  const int r = guarded(kThrew, [&] {
    fs::File f(fs::open(name_of(bloco), "rb"));
    if (!f) return read_failed(bloco, data, PERSISTMEM_N_SEM_ARQUIVO, 1);
    unsigned char header[kHeader];
    const std::size_t got = std::fread(header, 1, kHeader, f.get());
    if (got != kHeader) {
      if (std::ferror(f.get())) return read_failed(bloco, data, PERSISTMEM_N_ERRO_CABECALHO, 3);
      return read_failed(bloco, data, PERSISTMEM_N_CABECALHO_CURTO, 3);
    }
    const unsigned size = header[4] | (header[5] << 8);
    if (std::memcmp(header, kMagic, 4) != 0 || size != bloco->tamanho || header[6] != bloco->id)
      return read_failed(bloco, data, PERSISTMEM_N_CABECALHO_DIFERE, 4);
    // The data goes straight into the caller's block, before the checksum is known, so each
    // failure from here on has to pass through read_failed.
    const std::size_t n = std::fread(data, 1, bloco->tamanho, f.get());
    if (n != bloco->tamanho) {
      if (std::ferror(f.get())) return read_failed(bloco, data, PERSISTMEM_N_ERRO_DADOS, 3);
      return read_failed(bloco, data, PERSISTMEM_N_DADOS_CURTOS, 3);
    }
    const uint32_t stored =
        static_cast<uint32_t>(header[8]) | (static_cast<uint32_t>(header[9]) << 8) |
        (static_cast<uint32_t>(header[10]) << 16) | (static_cast<uint32_t>(header[11]) << 24);
    if (bloco->flags & PERSISTMEM_SOMA) {
      if (stored != checksum(static_cast<const unsigned char*>(data), bloco->tamanho))
        return read_failed(bloco, data, PERSISTMEM_N_SOMA_DIFERE, 4);
    } else if (stored != 0) {
      return read_failed(bloco, data, PERSISTMEM_N_SOMA_INESPERADA, 4);
    }
    // Cleared only after every check has passed: memory and file now agree.
    bloco->flags = static_cast<uint8_t>(bloco->flags & ~PERSISTMEM_ALTERADO);
    return 0;
  });
  if (r != kThrew) return r;
  // As a missing file; the host's notification may throw as well.
  return guarded(1, [&] { return read_failed(bloco, data, PERSISTMEM_N_SEM_ARQUIVO, 1); });
}

int VR_STDCALL PERSISTMEM_grava(PERSISTMEM_BLOCO* bloco) {
  if (!bloco || bloco->tamanho == 0) return 0;
  void* data = PERSISTMEM_aponta(bloco);
  if (!data) return 0;
  const int r = guarded(kThrew, [&] {
    const int w = write_block(bloco, static_cast<const unsigned char*>(data));
    // A failed write keeps the mark, so the next PERSISTMEM_salva_se_alterado tries again.
    if (w == 0) bloco->flags = static_cast<uint8_t>(bloco->flags & ~PERSISTMEM_ALTERADO);
    return w;
  });
  if (r != kThrew) return r;
  // Guarded on its own because the exception may have come from the host's notification, which can
  // throw again here.
  guarded_void([&] { notify(bloco, PERSISTMEM_N_NAO_CRIOU); });
  return 1;
}

int VR_STDCALL PERSISTMEM_salva_se_alterado(PERSISTMEM_BLOCO* bloco) {
  if (!bloco || !(bloco->flags & PERSISTMEM_ALTERADO)) return 0;
  return PERSISTMEM_grava(bloco);
}

int VR_STDCALL PERSISTMEM_remove(PERSISTMEM_BLOCO* bloco) {
  if (!bloco) return 0;
  int r = 0;
  const bool looked = guarded_void([&] {
    const std::string existing = fs::find_existing(name_of(bloco));
    // A file that is not there counts as removed; only a failed unlink or an exception gives 1.
    if (!existing.empty() && ::unlink(existing.c_str()) != 0) r = 1;
  });
  if (!looked) r = 1;
  // Done even when the file could not be deleted. The changed mark means a later
  // PERSISTMEM_salva_se_alterado creates the file again, with zeros.
  if (bloco->dados && bloco->tamanho) {
    std::memset(bloco->dados, 0, bloco->tamanho);
    mark_changed(bloco);
  }
  notify(bloco, PERSISTMEM_N_REMOVIDO);
  return r;
}

char* VR_STDCALL PERSISTMEM_monta_nome(char* buffer, const PERSISTMEM_BLOCO* bloco) {
  if (!buffer) return buffer;
  buffer[0] = '\0';
  if (!bloco) return buffer;
  // The buffer needs 16 bytes: 8 of prefix, 3 digits, 4 of suffix and the terminator. The id is
  // one byte, so three digits are enough.
  std::snprintf(buffer, 16, "%.*s%03d%.*s", 8, g_prefix, bloco->id % 1000, 4, g_suffix);
  return buffer;
}

char* VR_STDCALL PERSISTMEM_descreve(char* buffer, const PERSISTMEM_BLOCO* bloco) {
  if (!buffer) return buffer;
  buffer[0] = '\0';
  if (!bloco) return buffer;
  // The caller's buffer must hold 48 bytes. After the flags come "+" for changed, "c" for checksum
  // and "d" for on demand, as in "0x07+cd".
  std::snprintf(buffer, 48, "%.*s%03d%.*s:%6db 0x%02X%s%s%s%s", 8, g_prefix, bloco->id % 1000, 4,
                g_suffix, static_cast<int>(bloco->tamanho), static_cast<unsigned>(bloco->flags),
                (bloco->flags & PERSISTMEM_ALTERADO) ? "+" : " ",
                (bloco->flags & PERSISTMEM_SOMA) ? "c" : "_",
                (bloco->flags & PERSISTMEM_SOB_DEMANDA) ? "d" : "_", bloco->dados ? "" : "<NULL>");
  return buffer;
}

char* VR_STDCALL PERSISTMEM_aponta_prefixo(void) { return g_prefix; }
char* VR_STDCALL PERSISTMEM_aponta_sufixo(void) { return g_suffix; }
PERSISTMEM_NOTIFICA* VR_STDCALL PERSISTMEM_aponta_pf_notifica(void) { return &g_notify; }

// A mark set directly through this pointer does not widen the changed range, so NVTAB_grava may
// pass it over unless NVTAB_TODOS is given.
uint8_t* VR_STDCALL NVTAB_ptr_flags(NVTAB* d) {
  if (!d || !have_marks(d)) return nullptr;
  return d->marcas;
}

void* VR_STDCALL NVTAB_aponta(NVTAB* d, uint32_t indice) {
  if (!d || indice >= d->quantidade || !have_records(d)) return nullptr;
  return record_at(d, indice);
}

int VR_STDCALL NVTAB_controle_ok(NVTAB* d) { return d && arrays(d) ? 1 : 0; }

// Replaces the pointers without freeing the arrays held before. A null one is allocated at the
// next need.
NVTAB* VR_STDCALL NVTAB_salva_ponteiros(NVTAB* d, uint8_t* marcas, void* registros) {
  if (!d) return d;
  d->marcas = marcas;
  d->registros = static_cast<uint8_t*>(registros);
  return d;
}

void VR_STDCALL NVTAB_marca_alter(NVTAB* d, uint32_t indice) {
  // Without a mark array the call is ignored, so NVTAB_ptr_flags or NVTAB_controle_ok has to come
  // first.
  if (!d || !d->marcas || indice >= d->quantidade) return;
  d->marcas[indice] = 1;
  widen(d, indice);
}

int VR_STDCALL NVTAB_grava(NVTAB* d, RECTABLE_CTX* ctx, int32_t flags, int32_t* gravou) {
  if (!d || !arrays(d)) return 0;
  uint32_t lo = d->menor, hi = d->maior;
  if (flags & NVTAB_TODOS) {
    lo = 0;
    hi = d->quantidade - 1;
  }
  if (hi >= d->quantidade) hi = d->quantidade - 1;
  int failures = 0;
  // An empty range, such as 12 to 0 in a table of 12, runs no pass at all.
  for (uint64_t i = lo; i <= hi; ++i) {
    const auto k = static_cast<uint32_t>(i);
    if (!d->marcas[k] && !(flags & NVTAB_SEM_MARCA)) continue;
    if (RECTABLE_c_grava(ctx, static_cast<int>(d->tabela), static_cast<int>(k), record_at(d, k),
                         static_cast<int>(d->tamanho)) == 0) {
      d->marcas[k] = 0;
      // Set to 1 but never cleared here; the caller zeroes it beforehand. A failed record does not
      // stop the others from being saved.
      if (gravou) *gravou = 1;
    } else {
      ++failures;
    }
  }
  // The range stays as it was, so the next save reaches the failed records, which are still
  // marked; those already written are skipped by their cleared marks.
  if (failures) return 2;
  d->menor = d->quantidade;
  d->maior = 0;
  return 0;
}

int VR_STDCALL NVTAB_le(NVTAB* d, RECTABLE_CTX* ctx) {
  if (!d || !arrays(d)) return 0;
  int failures = 0;
  for (uint32_t i = 0; i < d->quantidade; ++i) {
    unsigned char* rec = record_at(d, i);
    if (RECTABLE_c_le(ctx, static_cast<int>(d->tabela), static_cast<int>(i), rec,
                      static_cast<int>(d->tamanho)) == 0) {
      d->marcas[i] = 0;
    } else {
      // A record that cannot be read becomes zeros and is marked, so the next save creates it.
      // With 5 of 12 records on disk, 5 to 11 end up this way and the result is 3.
      std::memset(rec, 0, d->tamanho);
      d->marcas[i] = 1;
      widen(d, i);
      ++failures;
    }
  }
  if (failures) return 3;
  d->menor = d->quantidade;
  d->maior = 0;
  return 0;
}

int VR_STDCALL NVTAB_remove(NVTAB* d, RECTABLE_CTX* ctx) {
  if (!d) return 0;
  RECTABLE_c_zera(ctx, static_cast<int>(d->tabela), static_cast<int>(d->tamanho));
  // Reading back brings memory in line with the emptied table, so a successful removal normally
  // answers 3, with the records zeroed and marked.
  return NVTAB_le(d, ctx);
}

}  // extern "C"
