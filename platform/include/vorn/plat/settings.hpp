// VORNPLAT.CFG: the platform layer's own key=value settings.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include "vorn/plat/api.hpp"

namespace vorn::plat::settings {

// The value of a key (case-insensitive). The environment variable
// VORNPLAT_<KEY> (upper-cased, other characters as '_') overrides the file.
VORNPLAT_API std::optional<std::string> get(std::string_view key);

// The environment variable that overrides a key: "LIB.BemaFI32.dll" gives
// "VORNPLAT_LIB_BEMAFI32_DLL".
VORNPLAT_API std::string env_name(std::string_view key);

}  // namespace vorn::plat::settings

namespace vorn::plat {
// The installation root: the parent of the folder that holds libvornplat.so.
VORNPLAT_API const std::string& root_dir();
}  // namespace vorn::plat
