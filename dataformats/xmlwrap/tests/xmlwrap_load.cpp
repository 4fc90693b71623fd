// Loads a document file through xmlwrap and prints the load's result and
// the text of the root's <t> child (run by the network check under strace).
#include <cstdio>

#include "vorn/xmlwrap.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  XMLWRAP* h = nullptr;
  XMLWRAP_inicializa(&h);
  const int r = XMLWRAP_carrega_arquivo(&h, argv[1]);
  char buf[64] = "";
  if (r == 0) XMLWRAP_extrai_texto_de_tag(&h, -1, "t", buf, sizeof buf, 0);
  std::printf("%d %s\n", r, buf);
  XMLWRAP_descarta(&h);
  return 0;
}
