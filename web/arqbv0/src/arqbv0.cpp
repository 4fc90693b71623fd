// The container reader: the digest chain, the unscramble and the fields.
#include "vorn/arqbv0.h"

#include <string.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"
#include "vorn/plat/mem.hpp"
#include "vorn/plat/time.hpp"
#include "vorn/webdigest.hpp"

namespace mem = vorn::plat::mem;

namespace {

constexpr std::size_t kRecord = ARQBV0_RECORD_SIZE;
// One byte more than the largest payload. The block is zeroed first, so a NUL follows even a full
// payload.
constexpr std::size_t kBlock = ARQBV0_MAX_PAYLOAD + 1;

// Built byte by byte, so neither alignment nor the host's byte order matters: 01 02 00 00 gives
// 513.
uint32_t load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A record seals `n` bytes at `data` when its digest is theirs and its check
// word is `word`.
bool seals(const unsigned char* record, const unsigned char* data, std::size_t n, uint32_t word) {
  // A digest that cannot be computed counts as a mismatch, so the container is refused.
  unsigned char digest[vorn::web::kMd5Size];
  if (!vorn::web::md5(data, n, digest)) return false;
  return std::memcmp(record, digest, sizeof digest) == 0 && load32(record + 16) == word;
}

// Secrets are cleared where the compiler may not drop the clear.
void wipe_and_free(void* p, std::size_t n) {
  // n must be the full allocated size, or the tail would keep its contents.
  if (!p) return;
  explicit_bzero(p, n);
  mem::release(p);
}

}  // namespace

int ARQBV0_le_arquivo(const char* nome, unsigned char* buffer, int32_t* tamanho,
                      int32_t capacidade) {
  if (!nome || !buffer || !tamanho || *tamanho < 0) return ARQBV0_E_ABRIR;
  vorn::plat::fs::File f(vorn::plat::fs::open(nome, "rb"));
  if (!f) return ARQBV0_E_ABRIR;
  // A buffer already full gives room 0 rather than a negative count. An empty file then still
  // succeeds, and a longer one is caught by the probe below.
  const std::size_t room =
      capacidade > *tamanho ? static_cast<std::size_t>(capacidade - *tamanho) : 0;
  const std::size_t got = std::fread(buffer + *tamanho, 1, room, f.get());
  if (std::ferror(f.get())) return ARQBV0_E_LER;
  *tamanho += static_cast<int32_t>(got);
  // A filled buffer can mean an exact fit or a longer file. With 6 of 8 bytes used, "abc" fills
  // the room of 2 and the probe then finds "c": 62, with *tamanho already at 8.
  if (got == room) {
    // One more byte means the file does not fit.
    unsigned char extra;
    if (std::fread(&extra, 1, 1, f.get()) == 1) return ARQBV0_E_GRANDE;
    if (std::ferror(f.get())) return ARQBV0_E_LER;
  }
  return 0;
}

int ARQBV0_confere_e_desembaralha(unsigned char* saida, int32_t capacidade, int32_t* tamanho,
                                  const unsigned char* bv0, int32_t tamanho_bv0, uint32_t semente,
                                  int32_t profundidade) {
  // A null or negative input becomes length 0 and fails below as too short.
  std::size_t left = bv0 && tamanho_bv0 > 0 ? static_cast<std::size_t>(tamanho_bv0) : 0;
  const int32_t depth = std::clamp(profundidade, int32_t{0}, int32_t{ARQBV0_DEPTH_CAP});
  // Records come off the end, highest k first, each sealing all that precedes it. With 85 bytes
  // and depth 3 they start at 65, 45 and 25, which leaves 25 bytes: the head and 5 of payload.
  for (int32_t k = depth - 1; k >= 0; --k) {
    if (left < kRecord) return ARQBV0_E_CURTO_REGISTRO;
    left -= kRecord;
    if (!seals(bv0 + left, bv0, left, semente + static_cast<uint32_t>(k))) return ARQBV0_E_REGISTRO;
  }
  if (left < kRecord) return ARQBV0_E_CURTO_CABECA;
  const std::size_t payload = left - kRecord;
  if (!seals(bv0, bv0 + kRecord, payload, (semente ^ ARQBV0_HEAD_MASK) + ARQBV0_HEAD_INDEX))
    return ARQBV0_E_CABECA;
  if (!saida) return 0;
  // Nothing has been written to saida or *tamanho up to here, so a refused container leaves both
  // as they were.
  if (payload > static_cast<std::size_t>(std::max(capacidade, int32_t{0})))
    return ARQBV0_E_SAIDA_PEQUENA;
  if (tamanho) *tamanho = static_cast<int32_t>(payload);
  // The key is cut to one byte: byte 0 is XORed with 13, byte 243 with 256 mod 256 = 0.
  for (std::size_t i = 0; i < payload; ++i)
    saida[i] = bv0[kRecord + i] ^ static_cast<unsigned char>(i + ARQBV0_POSITION_OFFSET);
  return 0;
}

int ARQBV0_carrega(const char* nome, unsigned char* saida, int32_t capacidade, int32_t* tamanho,
                   int32_t profundidade) {
  auto* work = static_cast<unsigned char*>(mem::alloc(ARQBV0_MAX_FILE));
  if (!work) return ARQBV0_E_MEMORIA;
  int32_t length = 0;
  int rc = ARQBV0_le_arquivo(nome, work, &length, ARQBV0_MAX_FILE);
  // All verifier codes become 56 here, including 1 for a payload larger than the caller's buffer.
  if (rc == 0 && ARQBV0_confere_e_desembaralha(saida, capacidade, tamanho, work, length,
                                               ARQBV0_SEED, profundidade) != 0)
    rc = ARQBV0_E_DANIFICADO;
  // Reached after read errors as well, since the buffer may then hold part of a container.
  wipe_and_free(work, ARQBV0_MAX_FILE);
  return rc;
}

int ARQBV0_le_campos(const char* nome, char** campos, int32_t quantos, int32_t profundidade) {
  if (!campos || quantos < 1) return ARQBV0_E_CAMPOS;
  // Cleared before the first allocation, so the memory failure below also leaves no field set.
  std::fill(campos, campos + quantos, nullptr);
  auto* block = static_cast<char*>(mem::alloc(kBlock));
  if (!block) return ARQBV0_E_MEMORIA;
  std::memset(block, 0, kBlock);
  int32_t length = 0;
  int rc = ARQBV0_carrega(nome, reinterpret_cast<unsigned char*>(block), ARQBV0_MAX_PAYLOAD,
                          &length, profundidade);
  if (rc == 0) {
    // Every field, the last included, ends with NUL.
    rc = length > 0 && block[length - 1] == '\0' ? 0 : ARQBV0_E_SEM_NUL;
    campos[0] = block;
    // Stops before the last byte, whose NUL ends the last field and starts none. For "x\0y\0" the
    // NUL at 1 sets campos[1] to block + 2, and the one at 3 is not visited.
    for (int32_t j = 0, field = 0; rc == 0 && j < length - 1; ++j) {
      if (block[j] != '\0') continue;
      // Checked before the store, because index quantos lies past the end of the caller's array.
      if (++field >= quantos) {
        rc = ARQBV0_E_CAMPOS;
        break;
      }
      campos[field] = block + j + 1;
    }
  }
  if (rc != 0) {
    // Some fields may already point into the block, so they are cleared before it is freed.
    std::fill(campos, campos + quantos, nullptr);
    wipe_and_free(block, kBlock);
  }
  return rc;
}

int ARQBV0_valida_campos(char* const* campos, int32_t quantos, int32_t confere_validade) {
  if (quantos < 2 || !campos) return ARQBV0_E_POUCOS_CAMPOS;
  if (!confere_validade) return 0;
  const char* expiry = campos[1];
  if (!expiry) return ARQBV0_E_SEM_VALIDADE;
  // An empty expiry means no limit, unlike a missing one, which is refused above.
  if (!*expiry) return 0;
  // An expiry that cannot be read counts as past: the container is refused.
  int64_t until = 0;
  if (!vorn::plat::parse_i64(expiry, INT64_MIN, INT64_MAX, &until)) return ARQBV0_E_EXPIRADO;
  const int64_t now = vorn::plat::time::wall_us() / 1'000'000;
  // The second named by the expiry is still valid; refusal starts with the next one.
  return until < now ? ARQBV0_E_EXPIRADO : 0;
}

void ARQBV0_libera_campos(char** campos) {
  if (!campos || !campos[0]) return;
  // The other fields point into this same block, so they must not be read after this call.
  wipe_and_free(campos[0], kBlock);
  campos[0] = nullptr;
}
