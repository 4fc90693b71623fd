// The reader of the vendor's separated records on any text: the first four
// bytes give the field index, the sub-field count, the number of fields and
// the maximum length; the rest is the record.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int index = data[0] % 64;
  const int sub = data[1] % 64;
  const int fields = data[2] % 64;
  const int max = data[3];
  const std::string record(reinterpret_cast<const char*>(data + 4), size - 4);
  std::vector<char> out(static_cast<std::size_t>(max) + 1, 'X');
  fpbd::pega_dado_coletado(out.data(), record.c_str(), max, index, sub, fields);
  if (std::strlen(out.data()) > static_cast<std::size_t>(max)) __builtin_trap();
  return 0;
}
