// Prints the bits of the response curves and of a fixed single-wheel rig run: the build runs this at
// -O2 and at -O0 and requires the same output.
#include <cstdio>
#include <initializer_list>

#include "devices/response_tables.h"
#include "vehicle/tyre_rig.h"

int main() {
  kvz::BuildResponseTables();
  uint8_t bytes[272];
  for (const kvz::ResponseTable* t : {&kvz::g_responseTables.a, &kvz::g_responseTables.b, &kvz::g_responseTables.c,
                                      &kvz::g_responseTables.d}) {
    kvz::ResponseTableBytes(*t, bytes);
    for (uint8_t b : bytes) std::printf("%02x", b);
    std::printf("\n");
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(kvz::TyreModelHash()));
  return 0;
}
