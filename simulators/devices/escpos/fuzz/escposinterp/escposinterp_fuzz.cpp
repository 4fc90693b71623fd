// The interpreter on arbitrary bytes: the first byte picks the model and
// the size of the pieces the stream arrives in. Fed whole or in pieces,
// the journal holds every byte in order, and the paper is the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorn/sim/escposinterp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int model = data[0] & 3;
  const std::size_t piece = 1 + (data[0] >> 2);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  vorn::sim::escpos::Interpreter whole(model), pieces(model);
  whole.feed(bytes);
  whole.finish();
  for (std::size_t i = 0; i < bytes.size(); i += piece) pieces.feed(bytes.substr(i, piece));
  pieces.finish();

  std::string journaled;
  for (const auto& e : whole.journal()) {
    if (e.bytes.empty()) std::abort();
    journaled += e.bytes;
  }
  if (journaled != bytes) std::abort();
  if (whole.paper() != pieces.paper()) std::abort();
  return 0;
}
