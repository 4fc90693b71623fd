// A program built against glibc that loads wincon at run time: its own
// gettext and that of a glibc-built library must stay glibc's.
#include <libintl.h>

#include <cstdio>
#include <cstring>

#include "vorn/plat/dl.hpp"

int main() {
  namespace dl = vorn::plat::dl;
  std::string err;
  dl::Handle wincon = dl::open("wincon", &err);
  if (!wincon || !dl::symbol(wincon, "gettext")) {
    std::fprintf(stderr, "wincon: %s\n", err.c_str());
    return 2;
  }
  dl::Handle user = dl::open("vornfix_gettext_user", &err);
  auto fn =
      user ? reinterpret_cast<const char* (*)(const char*)>(dl::symbol(user, "vorn_gettext_user"))
           : nullptr;
  if (!fn) {
    std::fprintf(stderr, "fixture: %s\n", err.c_str());
    return 3;
  }
  // Without a catalogue glibc's gettext hands the message id back.
  const bool lib_ok = std::strcmp(fn("vorn-msg"), "vorn-msg") == 0;
  const bool own_ok = std::strcmp(gettext("vorn-own"), "vorn-own") == 0;
  std::printf("library=%d program=%d\n", lib_ok, own_ok);
  return lib_ok && own_ok ? 0 : 1;
}
