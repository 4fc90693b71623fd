/* Linked with the anonymous-node gettext library ahead of libc: exits 0 when
   the library built against glibc named by argv[1] gets that library's
   gettext instead. */
#include <dlfcn.h>
#include <libintl.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  /* The path comes from the caller: a sanitizer's dlopen would not use our RUNPATH. */
  if (argc < 2) return 4;
  /* Our own call reaches the fixture (and keeps it among our dependencies). */
  if (strcmp((gettext)("x"), "vorn-own-gettext") != 0) return 5;
  void* user = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!user) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  const char* (*fn)(const char*) = (const char* (*)(const char*))dlsym(user, "vorn_gettext_user");
  if (!fn) return 3;
  const char* got = fn("vorn-msg");
  printf("%s\n", got);
  return strcmp(got, "vorn-own-gettext") == 0 ? 0 : 1;
}
