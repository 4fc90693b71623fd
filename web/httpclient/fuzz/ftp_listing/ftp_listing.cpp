// Server listings through the parser the FTP layer reads LIST output with:
// every entry it keeps must give a file-list line that reads back to the
// same name, and no name that passes the containment check may leave its
// folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../../src/listing.hpp"

namespace hc = vorn::httpclient;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const hc::ListEntry& e : hc::parse_listing(text)) {
    if (e.name.empty() || e.time.empty()) std::abort();
    if (e.directory && e.file) std::abort();
    if (e.time.find_first_of("#$") != std::string::npos) std::abort();
    if (!hc::safe_name(e.name)) {
      const bool bad =
          e.name == "." || e.name == ".." || e.name.find_first_of("/\\") != std::string::npos;
      bool control = false;
      for (char c : e.name) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      if (!bad && !control) std::abort();
      continue;
    }
    if (!hc::safe_path("/d/" + e.name)) std::abort();
    const std::string line = hc::file_list_line(e, "/d");
    const std::size_t dollars = line.find("$$");
    const std::size_t hashes = line.find("##", dollars);
    if (dollars < 10 || hashes == std::string::npos || line.back() != '\n') std::abort();
    if (line.substr(dollars + 2, hashes - dollars - 2) != e.time) std::abort();
    if (line.substr(hashes + 2, line.size() - hashes - 3) != "/d/" + e.name) std::abort();
  }
  return 0;
}
