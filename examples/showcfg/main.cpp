// vorn-showcfg PREFIX SUFFIX A B C [INFIX]: reads a layered configuration
// family from the working folder, the way the libraries read their settings,
// and prints the merged result.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorn/dynstr.h"
#include "vorn/keyvalue.h"
#include "vorn/plat/boundary.hpp"
#include "vorn/plat/fs.hpp"

namespace {

// The files the family names, in the library's read order.
std::vector<std::string> family(const char* prefix, const char* suffix, int a, int b, int c,
                                const char* infix) {
  std::vector<std::string> names;
  // Numbers are padded to at least two digits: prefix "P", 1, 2 and suffix ".cfg" give
  // "P0102.cfg". With an infix, both it and the suffix are cut to 20 characters; without one the
  // suffix goes in whole.
  auto add = [&](int x, int y, const char* inf) {
    char name[256];
    const int n =
        inf ? std::snprintf(name, sizeof name, "%s%02d%02d%.20s%.20s", prefix, x, y, inf, suffix)
            : std::snprintf(name, sizeof name, "%s%02d%02d%s", prefix, x, y, suffix);
    // snprintf returns the length the full name would need, so a name that did not fit in 256
    // bytes is dropped rather than probed in its cut form.
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof name) names.emplace_back(name);
  };
  for (const char* inf : {static_cast<const char*>(nullptr), infix}) {
    if (inf == infix && !(infix && *infix)) break;
    add(0, 0, inf);
    add(a, 0, inf);
    // A negative number leaves its file out, while 0 still counts: a=1, b=2, c=-1 adds 0000, 0100
    // and 0102.
    if (c >= 0) add(a, c, inf);
    if (b >= 0) add(a, b, inf);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t a = 0, b = 0, c = 0;
  const auto number = [](const char* text, int32_t* out) {
    return vorn::plat::parse_i32(text, INT32_MIN, INT32_MAX, out);
  };
  // The count is tested first, so argv[3] to argv[5] are read only when they exist. Bad usage
  // exits with 2, later failures with 1.
  if ((argc != 6 && argc != 7) || !number(argv[3], &a) || !number(argv[4], &b) ||
      !number(argv[5], &c)) {
    std::fprintf(stderr, "usage: vorn-showcfg PREFIX SUFFIX A B C [INFIX]\n");
    return 2;
  }
  const char* prefix = argv[1];
  const char* suffix = argv[2];
  const char* infix = argc == 7 ? argv[6] : nullptr;

  int files = 0;
  for (const std::string& name : family(prefix, suffix, a, b, c, infix))
    if (vorn::plat::fs::exists(name)) ++files;
  if (files == 0) {
    std::fprintf(stderr, "vorn-showcfg: no file of the family %s*%s in this folder\n", prefix,
                 suffix);
    return 1;
  }

  KEYVALUE* cfg = KEYVALUE_constroi();
  if (!cfg) {
    std::fprintf(stderr, "vorn-showcfg: out of memory\n");
    return 1;
  }
  KEYVALUE_muda_opcoes(cfg, KEYVALUE_OPT_SEM_CAIXA);
  const int lines = KEYVALUE_le_arquivos_3cfg(cfg, prefix, suffix, a, b, c, infix, 0);
  const int settings = KEYVALUE_dump(cfg);

  DYNSTR* closing = nullptr;
  // rc keeps the first failure: the line is formatted only if the string was created, and printed
  // only if formatting succeeded.
  int rc = DYNSTR_cria(&closing);
  if (rc == 0)
    rc = _DYNSTR_printf(closing, "%d settings, %d lines read from %d files\n", settings, lines,
                        files);
  if (rc == 0) std::fputs(DYNSTR_str(closing), stdout);
  DYNSTR_destroi(closing);
  KEYVALUE_destroi(cfg);
  // Tested only after both objects are released, so the failing path frees them too.
  if (rc != 0) {
    std::fprintf(stderr, "vorn-showcfg: closing line failed (%d)\n", rc);
    return 1;
  }
  return 0;
}
