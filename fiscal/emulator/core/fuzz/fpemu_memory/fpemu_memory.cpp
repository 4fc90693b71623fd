// Any image file (whole, short or long) and any identification settings,
// loaded and then worked by a fixed table of commands. The input is the
// identification text, a NUL, a byte of flags, then the image bytes.
#include <string>

#include "../../tests/recorder.hpp"
#include "fpemu/core.hpp"
#include "fpemu/image.hpp"
#include "fpemu/memory.hpp"
#include "fpemu/store.hpp"
#include "vorn/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = vorn::fuzz::scratch_dir();
  vorn::fuzz::Input in(data, size);
  const std::string ident = in.until('\0');
  const uint8_t flags = in.byte();
  const std::string image = in.rest();
  vorn::fuzz::write_file("VR4M_IDENT.TXT", reinterpret_cast<const uint8_t*>(ident.data()),
                         ident.size());
  vorn::fuzz::write_file("Q91Q0008.XXX", reinterpret_cast<const uint8_t*>(image.data()),
                         image.size());
  const std::string marker = folder + "/Q91Q0003.XXX";
  if (flags & 1) {
    vorn::fuzz::write_file("Q91Q0003.XXX", reinterpret_cast<const uint8_t*>("\n"), 1);
  } else {
    std::remove(marker.c_str());
  }
  rec::reset();
  rec::script().columns = 40 + (flags >> 4);
  fpemu::unload_memory();
  static const struct {
    int code;
    const char* data;
  } commands[] = {
      {'K', ""},          {'0', ""},
      {'Q', ""},          {'5', ""},
      {'P', "238820"},    {'P', "0000A10"},
      {'P', "0100B0210"}, {'X', "0099"},
      {'X', "0097"},      {'Y', "000000"},
      {'Y', "000005"},    {'p', "00"},
      {'R', ""},          {'_', "010041"},
      {'V', "1"},         {'2', ""},
      {'D', ""},          {'E', "1234567A"},
      {'F', ""},          {'L', ""},
      {'!', "linha"},     {'c', "01012024120000"},
      {'\\', "1"},        {'\\', "0"},
      {'N', ""},
  };
  for (const auto& c : commands) {
    uint8_t reply[fpemu::kReplySize];
    int length = -1;
    fpemu::executa_comando_ecf(folder.c_str(), c.code, c.data, reply, &length);
    if (length < 0 || length > fpemu::kReplySize) __builtin_trap();
  }
  return 0;
}
