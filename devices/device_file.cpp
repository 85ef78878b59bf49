/*
 * Loads device files through DataFile and reports failures as messages in the error colour. A file
 * that exists but is refused gets a message; a missing one fails silently, which lets
 * ReadControllerFile go on to its defaults.
 */
#include "devices/device_file.h"

#include "core/datafile.h"
#include "core/fileutil.h"
#include "core/log.h"

namespace kvz {

namespace {
constexpr int kDeviceErrorColour = 9;  // the error entry of the named message colours
}  // namespace

bool LoadDeviceFile(DataFile& file, const std::string& path, const char* magic, int* version, int highestVersion) {
  if (file.Load(nullptr, path, magic, version, highestVersion)) return true;
  if (FileExists(path)) {
    const char* why = file.LastError() ? file.LastError() : kTextCouldNotOpen;
    AddMessage((std::string(why) + " " + path).c_str(), kDeviceErrorColour);
  }
  return false;
}

void ReportBadDeviceFile(const std::string& path) {
  AddMessage(("Could not load " + path).c_str(), kDeviceErrorColour);
}

}  // namespace kvz
