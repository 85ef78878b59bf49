// Feeds arbitrary bytes to the parser of hand-over messages as they arrive on the socket, cut into
// pieces as a slow sender would send them. Once a message is whole or refused, more bytes never
// change that; the name a whole message gives is checked as the receiving side checks it.
#include <cstdint>
#include <string>

#include "core/fileutil.h"
#include "platform/handover.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int decided = 0;
  int kind = 0;
  std::string name;
  for (size_t n = 0; n <= size; ++n) {
    int k = 0;
    std::string nm;
    const int r = platform::ParseHandOverMessage(data, n, &k, &nm);
    if (decided != 0 && r != decided) __builtin_trap();
    if (r == 1 && decided == 0) kind = k, name = nm;
    if (r == 1 && (k != kind || nm != name)) __builtin_trap();
    if (r != 0) decided = r;
  }
  if (decided == 1) {
    if (kind < 1 || kind > 4 || name.size() > 255) __builtin_trap();
    (void)IsPlainFileName(name, 63);
  }
  return 0;
}
