// The framework's settings store in the stand-in's folder, shared by both
// families.
#include <map>
#include <string>

#include "fiscal.hpp"
#include "model.hpp"
#include "vorn/sim/daruma_table.hpp"
#include "vorn/sim/satsim_state.hpp"

namespace darumafw {

// Settles the answer first, with a scripted one taking precedence over the caller's fallback, then
// saves its err and warn numbers for the next last-command query. Only after that is the key
// merged into settings.cfg. The port state is not consulted, and the value is stored even when the
// answer is a failure.
int32_t altera_valor(const char* key, const char* value, int32_t unscripted) {
  namespace vk = vorn::sim::vendorkit;
  namespace st = vorn::sim::satsim;
  vk::Call call(table(), "regAlterarValor_Daruma", {key, value});
  if (!call.scripted()) call.default_result(unscripted);
  keep_last_command(call);
  if (key) {
    const std::string file = vk::folder(table().folder) + "/settings.cfg";
    st::make_folders(vk::folder(table().folder));
    // The whole file is read and written back, so the other keys survive and a repeated key keeps
    // only its latest value.
    auto values = st::read_settings(file);
    values[key] = value ? value : "";
    st::write_settings(file, values);
  }
  return call.finish();
}

}  // namespace darumafw
