// tefsitef_start: a TEFSITEF0.CFG text, a NUL, a function number text, a
// NUL and the caller's parameter text, run through the configuration and
// the start against the client library's stand-in in process. Without a
// flag the client receives the caller's text; with one, a text in braces.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "vorn/fuzz.hpp"
#include "vorn/plat/boundary.hpp"
#include "vorn/tefsitef.h"

extern "C" int32_t SIM_control(const char* command, char* reply, int32_t size);

namespace {

std::string journal() {
  std::string text(1 << 16, '\0');
  const int32_t n = SIM_control("journal", text.data(), static_cast<int32_t>(text.size()));
  text.resize(n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), text.size() - 1) : 0);
  SIM_control("clear", nullptr, 0);
  return text;
}

bool set_up() {
  if (chdir(vorn::fuzz::scratch_dir().c_str()) != 0) return false;
  TEFSITEF_salva_parametros("127.0.0.1", "", 0, "00000000", "SE000001", 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  if (!ready) __builtin_trap();
  vorn::fuzz::Input in(data, size);
  const std::string cfg = in.until('\0');
  vorn::fuzz::write_file("TEFSITEF0.CFG", reinterpret_cast<const uint8_t*>(cfg.data()), cfg.size());
  const std::string number = in.until('\0');
  const int32_t function = vorn::plat::strtol32(number.c_str());
  const std::string rest = in.rest();
  auto caller = vorn::fuzz::exact_copy(rest);
  SIM_control("reset", nullptr, 0);

  TEFSITEF_INFO info;
  TEFSITEF_info_cria(&info);
  TEFSITEF_salva_modo_config(function & 3, '0', '0');
  TEFSITEF_configura_ex(&info, caller.get());
  journal();

  TEFSITEF_INFORMACOES infs;
  TEFSITEF_prepara_informacoes(&infs, "A", "B", "C");
  const int32_t r = TEFSITEF_inicia_funcao(&info, function, "", &infs, "", caller.get());
  if (r != 0) __builtin_trap();  // the stand-in's default answer
  const std::string j = journal();
  const std::string quoted_tail = "\")\n";
  if (j.compare(0, 28, "IniciaFuncaoSiTefInterativo(") != 0) __builtin_trap();
  if (j.size() < quoted_tail.size() ||
      j.compare(j.size() - quoted_tail.size(), quoted_tail.size(), quoted_tail) != 0)
    __builtin_trap();
  TEFSITEF_corresp_bancario(&info, &infs, "", caller.get());
  journal();
  TEFSITEF_info_destroi(&info);
  return 0;
}
