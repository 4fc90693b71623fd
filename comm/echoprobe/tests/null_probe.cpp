// Exits with the probe's answer for a null address.
#include "vorn/echoprobe.h"

int main() { return ECHOPROBE_testa(nullptr, 0, nullptr); }
