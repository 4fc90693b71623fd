// A plain log fed from outside: its options, then entries of outside text
// and bytes (lines, text and hex dumps, the circular buffer on and off and
// flushed), each on the one record. A fixed-size log keeps its size after
// every call; an appended, unmasked log holds every single-line text it
// was given; the folder of a record with a path of any length fits its
// 256 bytes.
// Input: an options byte, a size byte, then operations: a byte (what) and
// a text up to the next NUL.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vorn/fuzz.hpp"
#include "vorn/logcore.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

off_t size_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::fuzz::Input in(data, size);
  const uint8_t options = in.byte();
  const uint8_t size_byte = in.byte();
  const std::string file = vorn::fuzz::scratch_dir() + "/fuzz.log";
  ::unlink(file.c_str());
  const bool fixed = !(options & 1);
  const bool masked = options & 2;
  LOGCORE_LOG log{};
  log.nome = "FUZZ";
  log.arquivo = file.c_str();
  log.tag = "t";
  log.modo_prefixo = static_cast<uint8_t>(options & 0xF8);
  log.opcoes =
      static_cast<uint8_t>((fixed ? 0 : LOGCORE_OPC_APPEND) | (masked ? LOGCORE_OPC_MASCARA : 0) |
                           (options & 4 ? LOGCORE_OPC_FECHA : 0));
  log.mascara = 0x5A;
  log.limite = fixed ? 600 + size_byte * 16 : 0;
  log.preenchimento = 0x1A;
  LOGCORE_instala(&log, 1);
  std::vector<std::string> lines;
  bool ring = false;
  for (int op = 0; op < 48 && in.size() > 0; ++op) {
    const uint8_t what = in.byte();
    const std::string text = in.until('\0');
    const auto copy = vorn::fuzz::exact_copy(text);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.size()]);
    std::memcpy(bytes.get(), text.data(), text.size());
    const int n = static_cast<int>(text.size());
    switch (what % 8) {
      case 0:
        LOGCORE_puts(&log, copy.get());
        if (!ring && !text.empty() && text.size() < 200 &&
            text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
          lines.push_back(text);
        break;
      case 1:
        LOGCORE_dump(&log, "rx", copy.get(), bytes.get(), n);
        break;
      case 2:
        LOGCORE_opc_dump(&log, copy.get(), nullptr, bytes.get(), n, what >> 3);
        break;
      case 3:
        LOGCORE_dump1(&log, nullptr, "tx", bytes.get(), n);
        break;
      case 4:
        LOGCORE_bufcirc_ativa(&log, 1 + what % 5);
        ring = true;
        break;
      case 5:
        LOGCORE_bufcirc_flush(&log);
        break;
      case 6:
        LOGCORE_bufcirc_desativa(&log);
        ring = false;
        break;
      default:
        LOGCORE_fech_com_texto(&log, copy.get());
        break;
    }
    if (fixed && size_of(file) != -1 && size_of(file) != log.limite) std::abort();
  }
  LOGCORE_bufcirc_desativa(&log);
  if (fixed && size_of(file) != -1 && size_of(file) != log.limite) std::abort();
  if (!fixed && !masked) {
    const std::string content = read_all(file);
    for (const auto& l : lines)
      if (content.find(l) == std::string::npos) std::abort();
  }
  // The folder of a record whose path has any length fits its 256 bytes.
  const std::string long_path = vorn::fuzz::scratch_dir() + "/" + std::string(size_byte * 3, 'p');
  LOGCORE_LOG other{};
  other.nome = "P";
  other.arquivo = long_path.c_str();
  std::unique_ptr<char[]> folder(new char[256]);
  if (LOGCORE_monta_path(&other, folder.get()) != folder.get()) std::abort();
  if (strnlen(folder.get(), 256) == 256) std::abort();
  LOGCORE_desinstala(&log);
  return 0;
}
