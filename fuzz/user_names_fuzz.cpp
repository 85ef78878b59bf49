// Arbitrary bytes as the user name cache file. The table is refused whole or read whole; what is read
// is in id order, every name is terminated and every id is found again.
#include <cstdint>
#include <cstring>

#include "core/fileutil.h"
#include "fuzz/fuzz_scratch.h"
#include "net/user_names.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratch();
  MakeFolder("data/misc");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::WriteScratch(kUserNamesFile, data, size)) return 0;
  LoadUserNames();
  const auto& v = g_userNames.records;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i > 0 && v[i - 1].userId > v[i].userId) __builtin_trap();
    if (!std::memchr(v[i].name, 0, sizeof v[i].name)) __builtin_trap();
    if (!FindUserName(v[i].userId)) __builtin_trap();
  }
  FreeUserNames();
  return 0;
}
