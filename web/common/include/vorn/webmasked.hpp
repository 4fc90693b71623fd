// The elements whose texts the log filters of the web clients write as
// "***", whatever their namespace prefix: passwords and keys that requests
// carry (a password change's new password among them).
#pragma once

namespace vorn::web {

inline constexpr const char* kMaskedElements[] = {"senha", "chave", "ANovaSenha"};

}  // namespace vorn::web
