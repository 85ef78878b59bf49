// Player profiles of the Driver tab: the list of the other drivers, switching to one, creating,
// renaming and deleting them. A driver's name names his profile file, so a typed name must make a plain
// file name; renaming writes the new file before the old one goes.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "screens/driver_tab.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

constexpr int kNameBytes = 24;

DriverTab* Tab(Screen* s) { return reinterpret_cast<DriverTab*>(s); }

// The driver name and plate, kept to be put back when a switch fails.
struct NameRecord {
  char name[kNameBytes];
  char plate[8];
};
NameRecord SaveName() {
  NameRecord r;
  std::memcpy(r.name, g_plyName, sizeof r.name);
  std::memcpy(r.plate, g_numberPlate, sizeof r.plate);
  return r;
}
void RestoreName(const NameRecord& r) {
  std::memcpy(g_plyName, r.name, sizeof r.name);
  std::memcpy(g_numberPlate, r.plate, sizeof r.plate);
}

// A typed name that cannot name a profile file is refused with a message: empty, or not a plain name.
bool UsableName(Screen* tab, const char* text) {
  if (!text || !*text) {
    ShowMessage(tab, Tx("3a_nosvnonm"));
    return false;
  }
  if (ProfilePath(text).empty()) {
    ShowMessageFormat(tab, Tx("3g_x_illega"), text);
    return false;
  }
  return true;
}

}  // namespace

void LoadProfileList(DriverTab* d) {
  d->profiles.Fill("data/misc/*.ply", kSortNewest, kNameBytes);
  d->profiles.Remove(g_plyName);
  d->profiles.firstRow = 0;
  std::memcpy(d->plate, g_numberPlate, 8);
  d->plate[8] = 0;
  SetHelmetChanged(d);
}

void SelectProfile(Screen* tab, int, intptr_t n) {
  DriverTab* d = Tab(tab);
  if (n == -1) {
    char title[128];
    std::snprintf(title, sizeof title, Tx("3g_newnamex"), MakeNameText(g_plyName).c_str());
    OpenTextEntry(tab, RenameProfile, title, kNameBytes, 0, g_plyName, 0, kEntryPick, nullptr);
    return;
  }
  if (n < 0 || n >= d->profiles.count) return;
  const NameRecord before = SaveName();
  SavePlayerProfile();
  CopyText(g_plyName, d->profiles.entries[size_t(n)].name, kNameBytes);
  if (LoadPlayerProfile(false)) {
    d->profileSwitched = 1;
    LoadProfileList(d);
  } else {
    ReportLoadFailure(g_plyName);
    RestoreName(before);
  }
}

void AskNewProfileName(Screen* tab, int, intptr_t) {
  OpenTextEntry(tab, CreateProfile, Tx("3g_enterply"), kNameBytes, 0, "", 0, kEntryPick, nullptr);
}

void CreateProfile(Screen* tab, const char* text, int) {
  if (!UsableName(tab, text)) return;
  if (FileExists(ProfilePath(text))) {
    ShowMessage(tab, Tx("3g_plyexist"));
    return;
  }
  SavePlayerProfile();
  SetProfileDefaults();
  CopyText(g_plyName, text, kNameBytes);
  if (!SavePlayerProfile()) ReportSaveFailure(ProfilePath(text).c_str());
  Tab(tab)->profileSwitched = 1;
  LoadProfileList(Tab(tab));
}

void RenameProfile(Screen* tab, const char* text, int) {
  if (!UsableName(tab, text)) return;
  const std::string oldPath = ProfilePath(g_plyName), newPath = ProfilePath(text);
  const bool sameFile = !oldPath.empty() && EqualsNoCase(oldPath.c_str(), newPath.c_str());
  if (!sameFile && FileExists(newPath)) {
    ShowMessage(tab, Tx("3g_plyexist"));
    return;
  }
  const NameRecord before = SaveName();
  CopyText(g_plyName, text, kNameBytes);
  if (sameFile) {
    // Only the case changes: the one file takes the new spelling, then the profile is written into it.
    const std::string found = ResolvePath(oldPath);
    if (found != newPath && std::rename(found.c_str(), newPath.c_str()) != 0) {
      RestoreName(before);
      ReportSaveFailure(newPath.c_str());
      return;
    }
    SavePlayerProfile();
  } else if (!SavePlayerProfile()) {
    // The new file could not be written: the driver keeps his old name and file.
    RestoreName(before);
    ReportSaveFailure(newPath.c_str());
    return;
  } else if (!oldPath.empty()) {
    std::remove(ResolvePath(oldPath).c_str());
  }
  LoadProfileList(Tab(tab));
}

void DeleteProfile(Screen* tab, int n, int) {
  if (n == 0) {
    OpenMessageBox(tab, DeleteProfile, Tx("3g_dlselply"), MakeNameText(g_plyName).c_str(), 1, 0, 1);
    return;
  }
  const std::string path = ProfilePath(g_plyName);
  if (!path.empty()) std::remove(ResolvePath(path).c_str());
  std::memset(g_plyName, 0, sizeof g_plyName);
  std::memset(g_numberPlate, 0, sizeof g_numberPlate);
  SelectProfile(tab, 0, 0);
}

}  // namespace kvz
