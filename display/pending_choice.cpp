#include "display/pending_choice.h"

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"

namespace kvz {

std::string ChoicePath(const char* folder, const char* car, const char* name, const char* ext) {
  const std::string file = std::string(car) + "_" + name + "." + ext;
  if (!IsPlainFileName(file.c_str())) return {};
  return std::string("data/") + folder + "/" + file;
}

namespace {

// A built-in choice gives a zero record; a file choice without a car, or whose file does not load,
// falls back to the first built-in one (1 reported for the file that failed).
template <typename Record, typename Loader>
int LoadPending(Record* record, const char* car, int* index, char* name, const char* folder, const char* ext,
                Loader load) {
  if (*index == -1 && car && car[0]) {
    const std::string path = ChoicePath(folder, car, name, ext);
    if (!path.empty() && load(record, path.c_str())) return 0;
  }
  const bool failed = *index == -1 && car && car[0];
  if (*index == -1) *index = 0;
  name[0] = 0;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  return failed ? 1 : 0;
}

}  // namespace

int LoadPendingSetup(CarSetup* setup, const char* car) {
  return LoadPending(setup, car, &g_setupIndex, g_setupName, "setups", "set",
                     [](CarSetup* s, const char* path) { return LoadSetupFile(*s, path); });
}

int LoadPendingColours(ColourConfig* colours, const char* car) {
  return LoadPending(colours, car, &g_coloursIndex, g_coloursName, "colours", "col",
                     [](ColourConfig* c, const char* path) { return LoadColourConfig(c, path); });
}

}  // namespace kvz
