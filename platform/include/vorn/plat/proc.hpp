// Programs: resolved by the program rule and run without a shell.
#pragma once
#include <string>
#include <string_view>
#include <vector>
#include "vorn/plat/api.hpp"

namespace vorn::plat::proc {

// PROG.<name>= first; a name with a folder part is used as given (mapped,
// with the .exe/.bat/.cmd suffix dropped when the file is missing); a bare
// name drops such a suffix, is lower-cased and looked up in <root>/libexec,
// then on PATH when path_search. Never the working folder. Empty when none.
VORNPLAT_API std::string resolve(std::string_view name, bool path_search = false);

// Runs argv[0] (resolved as above) with the arguments unchanged and waits:
// the exit status, 128 + n for death by signal n, -1 when it cannot start.
VORNPLAT_API int run_wait(const std::vector<std::string>& argv, bool path_search = false);

// Starts without waiting: the child's pid, or -1.
VORNPLAT_API int start(const std::vector<std::string>& argv, bool path_search = false);

// Waits for a child started with start(): as run_wait's result.
VORNPLAT_API int wait(int pid);

}  // namespace vorn::plat::proc
