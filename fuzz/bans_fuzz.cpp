// Feeds arbitrary bytes to the ban file reader: a file it takes holds at most 400 bans with terminated
// names, and one it refuses leaves the list it was given as it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_file.h"
#include "net/bans.h"

using namespace kvz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = fuzz::WriteInput(".ban", data, size);
  if (name.empty()) return 0;
  static BanList list;
  list.count = 7;
  if (!ReadBanFile(name, list)) {
    if (list.count != 7) __builtin_trap();
    return 0;
  }
  if (list.count < 0 || list.count > kMaxBans) __builtin_trap();
  for (int i = 0; i < list.count; ++i)
    if (!std::memchr(list.entries[i].userName, 0, kBanNameBytes)) __builtin_trap();
  return 0;
}
