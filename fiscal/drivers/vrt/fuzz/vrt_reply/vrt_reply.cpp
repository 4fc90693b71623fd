// Arbitrary bytes through the reply receiver (the first byte chooses the
// streaming state and a consumer that stops), then the reply check, the
// result mapping and the copy. Nothing is read or written past a buffer, a
// stored reply always leaves room for its end mark and a copy is made only
// of an accepted reply within the copy maximum.
#include <cstdint>
#include <cstring>

#include "driver.hpp"
#include "vorn/fuzz.hpp"

namespace {

bool stop_consumer(const char* text, void* context) {
  if (std::strlen(text) >= fpvrt::kReplyBytes) __builtin_trap();
  return context != nullptr;
}

bool known_result(int r) {
  if (r == 0 || r == 40 || r == 45 || r == 46 || r == 1177) return true;
  for (const fpvrt::ErroVrt& row : fpvrt::tabela_erros_vrt) {
    if (row.result == r) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (!fpvrt::aloca_buffers()) return 0;
  fpvrt::Link& l = fpvrt::link();
  l.streaming = (data[0] & 1) != 0;
  l.copy_max = (data[0] & 4) ? 5000 : 2048;
  static int stop = 1;
  fpvrt::set_line_consumer(stop_consumer, (data[0] & 2) ? &stop : nullptr);
  fpvrt::Receiver rx;
  fpvrt::inicia_recepcao(rx);
  int r = fpvrt::kContinue;
  for (size_t i = 1; i < size && r == fpvrt::kContinue; ++i) r = fpvrt::recebe_byte(rx, data[i]);
  if (l.reply_count < 0 || l.reply_count >= fpvrt::kReplyBytes) __builtin_trap();
  if (r != fpvrt::kContinue && !known_result(r)) __builtin_trap();
  if (r == 0 && !l.streaming) {
    if (l.copy_length != l.reply_count || l.copy_length > fpvrt::kCopyMax) __builtin_trap();
    if (std::memcmp(l.copy, l.reply, static_cast<std::size_t>(l.copy_length)) != 0) {
      __builtin_trap();
    }
  }
  if (r != 0 && !l.streaming && l.copy_length != 0) __builtin_trap();
  // The check, the mapping and the copy once more over what is stored.
  if (l.third >= 0 && l.reply_count > 0) {
    l.reply[l.reply_count] = 0;
    const int again = fpvrt::confere_resposta();
    if (!known_result(again)) __builtin_trap();
    if (fpvrt::mapeia_erro() < 0) __builtin_trap();
    if (fpvrt::guarda_retornado() == 0 && l.copy_length > fpvrt::kCopyMax) __builtin_trap();
  }
  l.streaming = false;
  l.copy_length = 0;
  fpvrt::set_line_consumer(nullptr, nullptr);
  return 0;
}
