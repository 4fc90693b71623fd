// The driver's reading of printer replies: the input's bytes reach
// le_resposta through the serial library's receive cell, with DSR up on
// the virtual clock; a complete reply is classified (message table, reply
// copy) and every position is read. Invariants: the reply copy never passes
// its cell, positions past the answer read as NUL, a refused message
// answers a table result or 1177.
#include <cstdint>
#include <cstring>

#include "../harness.hpp"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_at = 0;

int VR_CDECL next_byte(int) { return g_at < g_size ? g_data[g_at++] : -1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vorn::plat::testing::SimSerialPort* port = [] {
    return sweda_fuzz::open_port("sim:swedafuzz", next_byte);
  }();
  (void)port;
  g_data = data;
  g_size = size;
  g_at = 0;
  fpsw::cells().timeout = 2;
  const int r = fpsw::le_resposta();
  if (r != 0) {
    if (r != 37 && r != 40) __builtin_trap();
    return 0;
  }
  const int len = fpsw::tam_resposta();
  if (len < 1 || len > 642) __builtin_trap();
  for (int i = len; i < len + 20; ++i) {
    if (fpsw::resp(i) != 0) __builtin_trap();
  }
  fpsw::cells().tam_retorno = 0;
  std::memset(fpsw::cells().retornado, 0, sizeof fpsw::cells().retornado);
  const int c = fpsw::classifica_resposta();
  const int n = fpsw::cells().tam_retorno;
  if (n < 0 || n > fpsw::kAnswerCell - 1 || fpsw::cells().retornado[n] != 0) __builtin_trap();
  if (n != 0 && std::memcmp(fpsw::cells().retornado, fpsw::resposta().bytes + 1,
                            static_cast<std::size_t>(n)) != 0)
    __builtin_trap();
  if (fpsw::resp(0) == '-' && fpsw::resp(1) != 'P') {
    bool known = c == 1177;
    for (const auto& row : fpsw::kTabelaErros) known = known || c == row.resultado;
    if (!known) __builtin_trap();
  }
  fpsw::loga_resposta(5, "x", c);
  return 0;
}
