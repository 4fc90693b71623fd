// Dynamic loading with the Windows-style name rule and search order.
#pragma once
#include <string>
#include <string_view>
#include "vorn/plat/api.hpp"

namespace vorn::plat::dl {

using Handle = void*;

// The Linux file name for a library name as the Windows build spells it:
// '\' to '/', a LIB.<base name>= setting overrides, ".so" names pass,
// otherwise a trailing ".dll" is dropped and lib<lowercase>.so is made.
VORNPLAT_API std::string linux_name(std::string_view name);

// Loads with RTLD_NOW | RTLD_LOCAL. A bare name is searched in <root>/lib,
// then each LIBPATH folder, then the loader's own search; never the working
// folder. A name with a folder part is looked up only there. On failure
// returns null and, when `error` is given, the loader's text.
VORNPLAT_API Handle open(std::string_view name, std::string* error = nullptr);

// An address defined by the library itself (not by one of its dependencies).
VORNPLAT_API void* symbol(Handle h, const char* name);

// Really unloads (when no other reference remains). 0 on success.
VORNPLAT_API int close(Handle h);

}  // namespace vorn::plat::dl
