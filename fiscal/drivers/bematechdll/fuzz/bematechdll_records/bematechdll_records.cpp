// The readers of the vendor's texts on any text. A first byte below 0xF0:
// the separated records, bytes 0-3 giving the field index, the sub-field
// count, the number of fields and the maximum length, the rest the record.
// From 0xF0: byte 1 a position or index, the rest the text, read by
// 0xF0 the partial-totaliser positions, 0xF1 and 0xF2 the plain and MFD
// payment-form slices, 0xF3 the CV0909 form list, 0xF4 the totaliser
// slices, 0xF5 the rate lists, 0xF6 the cliche lines.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver.hpp"
#include "lastz.hpp"
#include "readers.hpp"

namespace {

void check(const char* text, std::size_t most) {
  if (::strnlen(text, most + 1) > most) __builtin_trap();
}

int records(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int index = data[0] % 64;
  const int sub = data[1] % 64;
  const int fields = data[2] % 64;
  const int max = data[3];
  const std::string record(reinterpret_cast<const char*>(data + 4), size - 4);
  std::vector<char> out(static_cast<std::size_t>(max) + 1, 'X');
  fpbd::pega_dado_coletado(out.data(), record.c_str(), max, index, sub, fields);
  check(out.data(), static_cast<std::size_t>(max));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || data[0] < 0xF0) return records(data, size);
  const int at = data[1];
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const char* t = text.c_str();
  char out[200];
  std::memset(out, 'X', sizeof out);
  switch (data[0]) {
    case 0xF0:
      fpbd::fatia_totalizadores(out, t, at * 4);  // positions up to 1020
      check(out, 14);
      break;
    case 0xF1:
    case 0xF2: {
      const int width = data[0] == 0xF1 ? 58 : 46;
      fpbd::nome_da_fatia(out, t, (at % 50) * width, width);
      check(out, 16);
      break;
    }
    case 0xF3:
      if (fpbd::nome_da_lista(out, t, at % 20) == 0) check(out, 16);
      break;
    case 0xF4:
      fpbd::nome_da_fatia(out, t, (at % 30) * 20, 20);
      check(out, 16);
      break;
    case 0xF5:
      fpbd::taxa_da_lista(out, t, at % 16);
      if (std::strlen(out) != 4) __builtin_trap();
      break;
    case 0xF6:
      fpbd::linha_do_cliche(out, t, at % 60, (at & 0x80) != 0);
      check(out, 96);
      break;
    case 0xF7: {
      // The last-Z field reader: index, skip, length and field count from
      // the input.
      if (text.size() < 3) break;
      const int max = static_cast<unsigned char>(text[0]) % 40;
      const int skip = static_cast<unsigned char>(text[1]);
      const int fields = static_cast<unsigned char>(text[2]) % 64;
      std::vector<char> field(static_cast<std::size_t>(max) + 1, 'X');
      fpbd::pega_campo_rz(field.data(), t + 3, max, at % 64, skip, fields);
      check(field.data(), static_cast<std::size_t>(max));
      break;
    }
    case 0xF8:
    case 0xF9:
    case 0xFA: {
      // A last-Z record of any content into a 960-byte record placed at the
      // end of its allocation: a write past it is caught.
      std::vector<uint8_t> area(960 + 64, 0xA5);
      uint8_t* rec = area.data() + 64;
      if (data[0] == 0xF8) fpbd::registro_rz_plain(rec, t);
      else if (data[0] == 0xF9) fpbd::registro_rz_cv0909(rec, t);
      else fpbd::registro_rz_mfd(rec, t);
      for (int k = 0; k < 64; ++k)
        if (area[static_cast<std::size_t>(k)] != 0xA5) __builtin_trap();
      break;
    }
    default:
      break;
  }
  return 0;
}
