// Feeds arbitrary bytes to the player profile reader as a driver's profile file. A profile is taken
// whole or not at all: a refused file leaves the defaults; crashes and sanitizer reports are the
// failures.
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "fuzz/fuzz_scratch.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::EnterScratch();
  MakeFolder("data/misc");
  std::strcpy(g_plyName, "Fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz::WriteScratch(ProfilePath(g_plyName), data, size)) return 0;
  SetProfileDefaults();
  if (!LoadPlayerProfile(true)) {
    if (g_driverBodyModel != 32 || g_driverSkin[sizeof g_driverSkin - 1] != 0) __builtin_trap();
  } else if (std::memchr(g_driverSkin, 0, sizeof g_driverSkin) == nullptr) {
    __builtin_trap();  // the skin name is used as text
  }
  for (const CarColourChoice& c : g_carColourChoices)
    if (!std::memchr(c.colours.name, 0, sizeof c.colours.name)) __builtin_trap();
  return 0;
}
