// A host linked against libofficelinkb.so at load time, as the promotion
// engine is: officelinkb_host GOODS calls the recipe service from the
// working folder and prints the result and the document's root.
#include <cstdio>

#include "vorn/officelinkb.h"
#include "vorn/xmlwrap.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  XMLWRAP* doc = nullptr;
  const int32_t rc = OFFICELINK_receita_v0(argv[1], &doc);
  std::printf("%d %s\n", static_cast<int>(rc),
              rc == 0 && XMLWRAP_root_igual(&doc, "RECEITA") ? "RECEITA" : "-");
  XMLWRAP_descarta(&doc);
  return 0;
}
