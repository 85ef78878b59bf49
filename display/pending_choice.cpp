#include "display/pending_choice.h"

#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"

namespace kvz {

namespace {

// Clears the choice to the first built-in one.
template <typename Record>
int Fallback(Record* record, char* name, int* index, int result) {
  *index = 0;
  name[0] = 0;
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  return result;
}

// "data/<folder>/<car>_<name>.<ext>", or empty when the name could reach outside the folder.
std::string ChoicePath(const char* folder, const char* car, const char* name, const char* ext) {
  const std::string file = std::string(car) + "_" + name + "." + ext;
  if (!IsPlainFileName(file.c_str())) return {};
  return std::string("data/") + folder + "/" + file;
}

}  // namespace

int LoadPendingSetup(CarSetup* setup, const char* car) {
  if (g_setupIndex != -1) {
    std::memset(static_cast<void*>(setup), 0, sizeof *setup);
    g_setupName[0] = 0;
    return 0;
  }
  if (!car || !car[0]) return Fallback(setup, g_setupName, &g_setupIndex, 0);
  const std::string path = ChoicePath("setups", car, g_setupName, "set");
  if (!path.empty() && LoadSetupFile(*setup, path.c_str())) return 0;
  return Fallback(setup, g_setupName, &g_setupIndex, 1);
}

int LoadPendingColours(ColourConfig* colours, const char* car) {
  if (g_coloursIndex != -1) {
    std::memset(static_cast<void*>(colours), 0, sizeof *colours);
    g_coloursName[0] = 0;
    return 0;
  }
  if (!car || !car[0]) return Fallback(colours, g_coloursName, &g_coloursIndex, 0);
  const std::string path = ChoicePath("colours", car, g_coloursName, "col");
  if (!path.empty() && LoadColourConfig(colours, path.c_str())) return 0;
  return Fallback(colours, g_coloursName, &g_coloursIndex, 1);
}

}  // namespace kvz
