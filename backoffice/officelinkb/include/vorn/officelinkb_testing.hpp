// Seams of officelinkb for tests that link its objects (never the shared
// library's users).
#pragma once

#include <cstdint>

namespace officelinkb::testing {

// The value of the message lookup's reply-copy counter (the next copy takes
// value + 1).
void muda_contador_mpdv(uint32_t valor) noexcept;

}  // namespace officelinkb::testing

namespace officelinkb::testing {

// The movement and gift-card dump counters (the next dump takes value + 1).
void muda_contador_movimento(uint32_t valor) noexcept;
void muda_contador_giftcard(uint32_t valor) noexcept;

}  // namespace officelinkb::testing

namespace officelinkb::testing {

// An NF operation's reply-copy counter, by its place in the operation table
// (0 validarClienteNf ... 12 preEfetivarNf; the next copy takes value + 1).
void muda_contador_nf(int operacao, uint32_t valor) noexcept;

}  // namespace officelinkb::testing

namespace officelinkb::testing {

// The PAF fiscal-file service's one reply-copy counter and the SAT call's (the next
// copy takes value + 1).
void muda_contador_paf(uint32_t valor) noexcept;
void muda_contador_sat(uint32_t valor) noexcept;

}  // namespace officelinkb::testing
