// The garage's setups and colour schemes: the car's built-in ones and the player's own files, chosen,
// saved, created, renamed and deleted. Names typed or listed are plain file names before they reach a
// path; files are written whole through the atomic writer; deleting and overwriting ask first.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/profile.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "display/pending_choice.h"
#include "display/skins.h"
#include "screens/garage_screen.h"
#include "screens/setup_tabs.h"
#include "ui/list_dialog.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/car_model.h"
#include "vehicle/vehdef.h"

namespace kvz {

namespace {

// Each command here works on a selection kept outside the garage object: an index, where -1 means
// a personal file, and a name for that file. Dialogs opened on the garage screen report back to
// callbacks that find the live garage again, check the name, save pending edits under the old
// selection, write or move the file, and then change the selection. The apply functions turn the
// selection into the setup or colours on the car, so the index and name must be set before they
// run. The changed flags decide whether a save writes anything.
constexpr int kGarageNameBytes = 16;  // names are at most 15 characters
constexpr int kNameUsed = 34;   // "Name is already used"

// Dialog callbacks receive a plain Screen; null comes back unless it is the garage now open, and
// the callbacks then do nothing.
GarageScreen* Garage(Screen* s) { return g_garage && &g_garage->screen == s ? g_garage : nullptr; }

void FillList(FileList& list, const char* folder, const char* code, const char* ext, bool byName) {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "data/%s/%s_*.%s", folder, code, ext);
  list.Fill(pattern, byName ? kSortByName : kSortNewest, 64);
  // The car code and its underscore are cut from each entry: with code "ABC" the prefix is 4, and
  // "ABC_wet" becomes "wet". GarageSetupPath and GarageColourPath take the name without the
  // prefix.
  const size_t prefix = std::strlen(code) + 1;
  for (FileListEntry& e : list.entries) {
    const size_t n = std::strlen(e.name);
    // The ranges overlap, hence memmove; the + 1 carries the terminator along. Names shorter than
    // the prefix stay as they are, which keeps the unsigned subtraction from wrapping.
    if (n >= prefix) std::memmove(e.name, e.name + prefix, n - prefix + 1);
  }
}

// The profile's colour choice for the garage's car.
CarColourChoice* ProfileChoice(const GarageScreen* g) { return FindCarColourChoice(g->carCode); }

// Index -1 goes with the name of a personal file, 0 and up with a built-in scheme and an empty
// name. A car without a profile entry is skipped.
void SetProfileChoice(const GarageScreen* g, int index, const char* name) {
  if (CarColourChoice* c = ProfileChoice(g)) {
    c->choice = index;
    // Clears the whole array first, so no tail of a longer earlier name stays behind the new one.
    std::memset(c->colours.name, 0, sizeof c->colours.name);
    CopyText(c->colours.name, name ? name : "", sizeof c->colours.name);
  }
}

// A name for a new or renamed file; false (with the message) when it cannot be one.
bool CheckNewName(Screen* s, const char* name, const std::string& path, const char* unnamedKey) {
  if (!name || !*name) {
    ShowMessage(s, Tx(unnamedKey));
    return false;
  }
  // Fifteen characters and the terminator fill the 16 bytes. This test comes before the one for an
  // empty path because the path functions also return empty for a long name, and the player should
  // read the more exact message.
  if (std::strlen(name) >= kGarageNameBytes) {
    ShowMessage(s, Tx("3a_namelong"));
    return false;
  }
  if (path.empty()) {
    ShowMessagePair(s, Tx("3a_nocrtfil"), name);
    return false;
  }
  // A new or renamed file does not replace an existing one; the player has to pick another name.
  if (FileExists(path)) {
    ShowMessage(s, GetMessageText(kNameUsed));
    return false;
  }
  return true;
}

void OnNewSetupName(Screen* s, const char* text, int) {
  GarageScreen* g = Garage(s);
  if (!g) return;
  const std::string path = GarageSetupPath(g, text);
  if (!CheckNewName(s, text, path, "3a_setnonam")) return;
  // Pending edits go to the file chosen until now, while g_setupName still names it. The same
  // values are then written under the new name.
  SaveGarageSetup(g);
  MakeFolder("data/setups");
  // A failed save returns before the selection is touched, so the earlier setup stays chosen.
  if (!SaveSetupFile(g->setup, path.c_str())) {
    ReportSaveFailure(path.c_str());
    return;
  }
  g_setupIndex = -1;
  CopyText(g_setupName, text, sizeof g_setupName);
  g->setupScroll = 0;
  g->setupChanged = 0;
  // From the colours tab, or the info tab of a car with a single configuration, the view moves to
  // the brakes tab; on other tabs it stays.
  if (g_setupTab == kTabColours || (g_setupTab == kTabInfo && g_garageCar && g_garageCar->configCount == 1))
    g_setupTab = kTabBrakes;
  ApplyGarageSetupChoice(g);
  FillGarageLists(g);
}

// What renaming and deleting a personal setup or colour scheme differ in.
struct PersonalKind {
  int* index;  // the selection's: -1 while a personal file is chosen
  char* name;
  // Gives an empty string when no path can be made from the name.
  std::string (*path)(const GarageScreen*, const char*);
  const char* unnamedKey;
  const char* notDeletedKey;
  void (*save)(GarageScreen*);
  void (*apply)(GarageScreen*);
  // Pointers to members, so the shared code can reset the right field of whichever garage is open
  // with g->*k.scroll.
  int GarageScreen::*scroll;
  int GarageScreen::*changed;
  bool colours;  // the profile keeps the choice too
};
const PersonalKind kSetups{&g_setupIndex,          g_setupName,       GarageSetupPath,
                           "3a_setnonam",          "3a_setnodel",     SaveGarageSetup,
                           ApplyGarageSetupChoice, &GarageScreen::setupScroll, &GarageScreen::setupChanged,
                           false};
const PersonalKind kColours{&g_coloursIndex,         g_coloursName,     GarageColourPath,
                            "3a_colnonam",           "3a_colnodel",     SaveGarageColours,
                            ApplyGarageColourChoice, &GarageScreen::colourScroll, &GarageScreen::coloursChanged,
                            true};

// The file moves only to a free name (compared without case); the choice follows it.
void RenamePersonal(Screen* s, const char* text, const PersonalKind& k) {
  GarageScreen* g = Garage(s);
  // Checked again here, since the index may have changed between opening the dialog and its
  // answer.
  if (!g || *k.index != -1) return;
  const std::string path = k.path(g, text);
  if (!CheckNewName(s, text, path, k.unnamedKey)) return;
  // Edits are written to the old file before it moves, so they travel with it. After the move this
  // path would name a file that is gone.
  k.save(g);
  if (!RenameNoReplace(k.path(g, k.name), path)) {
    ShowMessage(s, GetMessageText(kNameUsed));
    return;
  }
  // The selection takes the new name only after the move succeeded; a refused rename leaves it on
  // the old file.
  CopyText(k.name, text, kGarageNameBytes);
  if (k.colours) SetProfileChoice(g, -1, text);
  FillGarageLists(g);
}

void DeletePersonal(Screen* s, const PersonalKind& k) {
  GarageScreen* g = Garage(s);
  if (!g || *k.index != -1) return;
  const std::string path = k.path(g, k.name);
  // std::remove is given the resolved path, unlike the project's own file functions, which take
  // the path as built. If the file cannot be removed, the selection and the edits stay untouched.
  if (path.empty() || std::remove(ResolvePath(path).c_str()) != 0) {
    ShowMessage(s, Tx(k.notDeletedKey));
    return;
  }
  g->*k.scroll = 0;
  // With the flag cleared, the save functions have nothing to write, so the deleted file is not
  // created again by a later save. The selection falls back to built-in entry 0.
  g->*k.changed = 0;
  *k.index = 0;
  k.name[0] = 0;
  if (k.colours)
    if (CarColourChoice* c = ProfileChoice(g)) ClearCarColourChoice(*c);
  k.apply(g);
  FillGarageLists(g);
}

// The dialogs take plain function pointers, so these four bind the shared code to setups or
// colours.
void OnRenameSetup(Screen* s, const char* text, int) { RenamePersonal(s, text, kSetups); }
void OnRenameColours(Screen* s, const char* text, int) { RenamePersonal(s, text, kColours); }
void OnDeleteSetup(Screen* s, int, int) { DeletePersonal(s, kSetups); }
void OnDeleteColours(Screen* s, int, int) { DeletePersonal(s, kColours); }

// New colours take the chosen skin's name (without the car's prefix) and grey body colours. A name that
// is taken asks before the file is replaced, once the skin list has closed.
char g_newColoursName[kGarageNameBytes];
// Set by OnNewColoursSkin and taken by AskGarageQuestions once no child screen is open.
bool g_askOverwrite = false;

void CreateColours(GarageScreen* g) {
  const std::string path = GarageColourPath(g, g_newColoursName);
  // Works on a copy of the current scheme: what is not replaced below carries over, and a failed
  // save leaves g->colours as it was.
  ColourConfig c = g->colours;
  std::memset(c.name, 0, sizeof c.name);
  CopyText(c.name, g_newColoursName, sizeof c.name);
  for (int i = 0; i < 4; ++i) SetColourBytes(&c.colours[i], 160, 160, 160);
  MakeFolder("data/colours");
  if (!SaveColourConfig(c, path.c_str())) {
    ReportSaveFailure(path.c_str());
    return;
  }
  g_coloursIndex = -1;
  CopyText(g_coloursName, g_newColoursName, sizeof g_coloursName);
  SetProfileChoice(g, -1, g_newColoursName);
  g->colourScroll = 0;
  g->coloursChanged = 0;
  g_setupTab = kTabColours;
  ApplyGarageColourChoice(g);
  FillGarageLists(g);
}

// The name still waits in g_newColoursName from the skin choice that raised the question.
void OnOverwriteColours(Screen* s, int, int) {
  if (GarageScreen* g = Garage(s)) CreateColours(g);
}

void OnNewColoursSkin(Screen* s, const char* skin, int) {
  GarageScreen* g = Garage(s);
  if (!g) return;
  // Four prefix characters and at least one more are needed: "ABC_red" gives "red", while "ABC_"
  // has no name left.
  if (!skin || std::strlen(skin) < 5) {
    ShowMessage(s, Tx("3a_colnonam"));
    return;
  }
  const char* name = skin + 4;
  if (std::strlen(name) >= kGarageNameBytes) {
    ShowMessage(s, Tx("3a_namelong"));
    return;
  }
  const std::string path = GarageColourPath(g, name);
  if (path.empty()) {
    ShowMessagePair(s, Tx("3a_nocrtfil"), name);
    return;
  }
  // Saves the edits of the scheme chosen until now, before CreateColours moves the selection to
  // the new one.
  SaveGarageColours(g);
  CopyText(g_newColoursName, name, sizeof g_newColoursName);
  if (FileExists(path))
    g_askOverwrite = true;
  else
    CreateColours(g);
}

// Gives the current personal scheme another skin, in memory only; SaveGarageColours writes it
// later.
void OnSkinForColours(Screen* s, const char* skin, int) {
  GarageScreen* g = Garage(s);
  if (!g || !skin || std::strlen(skin) < 5 || g_coloursIndex != -1) return;
  std::memset(g->colours.name, 0, sizeof g->colours.name);
  CopyText(g->colours.name, skin + 4, sizeof g->colours.name);
  g->coloursChanged = 1;
  // A countdown of 1 makes the next Rebuild call in UpdateGarageScreen build the model with the
  // new skin, without the delay used for colour edits.
  g->modelCountdown = 1;
}

// The box has no callback, so it informs and changes nothing.
void RefuseBuiltIn(GarageScreen* g, bool colours) {
  OpenMessageBox(&g->screen, nullptr, Tx(colours ? "3a_selplcol" : "3a_selplset"),
                 Tx(colours ? "3a_newbtcol" : "3a_newbtset"), 0, 0, 0);
}

}  // namespace

std::string GarageSetupPath(const GarageScreen* g, const char* name) {
  // An empty result stands for an unusable name or a garage without a car code; callers test for
  // it before touching a file.
  if (!name || !*name || std::strlen(name) >= kGarageNameBytes || !g->carCode[0]) return {};
  return ChoicePath("setups", g->carCode, name, "set");
}

std::string GarageColourPath(const GarageScreen* g, const char* name) {
  if (!name || !*name || std::strlen(name) >= kGarageNameBytes || !g->carCode[0]) return {};
  return ChoicePath("colours", g->carCode, name, "col");
}

void FillGarageLists(GarageScreen* g) {
  // The file patterns start with the car code, so without one the lists keep their contents.
  if (!g->carCode[0]) return;
  FillList(g->setupFiles, "setups", g->carCode, "set", (g_editorOptions & 0x2) != 0);
  FillList(g->colourFiles, "colours", g->carCode, "col", (g_editorOptions & 0x10) != 0);
}

void SaveGarageSetup(GarageScreen* g) {
  // Built-in setups are not written, nor are personal ones without edits, so callers can call this
  // before any change of selection.
  if (!g->setupChanged || g_setupIndex != -1) return;
  const std::string path = GarageSetupPath(g, g_setupName);
  MakeFolder("data/setups");
  // The empty path is tested first, so SaveSetupFile is not called with it. After a failure
  // setupChanged stays set and a later call tries again.
  if (path.empty() || !SaveSetupFile(g->setup, path.c_str())) {
    ReportSaveFailure(path.empty() ? g_setupName : path.c_str());
    return;
  }
  AddInfoMessage(Tx("3a_savedset"));
  g->setupChanged = 0;
}

void SaveGarageColours(GarageScreen* g) {
  // Follows the same rules as SaveGarageSetup, for the colour scheme.
  if (!g->coloursChanged || g_coloursIndex != -1) return;
  const std::string path = GarageColourPath(g, g_coloursName);
  MakeFolder("data/colours");
  if (path.empty() || !SaveColourConfig(g->colours, path.c_str())) {
    ReportSaveFailure(path.empty() ? g_coloursName : path.c_str());
    return;
  }
  AddInfoMessage(Tx("3a_savedcol"));
  g->coloursChanged = 0;
}

void RebuildGarageModel(GarageScreen* g) {
  Car* car = g_garageCar;
  if (!car) return;
  // The drawing builds the model again when it next draws the car.
  FreeCarModel(*car);
  // Shape first, then the colour slots in use, which UpdateGarageScreen hands to the setup tabs
  // and which may differ after a rebuild.
  BuildCarShape(*car);
  FindUsedColourSlots(*car, &g->bodySlots, &g->wheelSlots);
}

void ApplyGarageSetupChoice(GarageScreen* g) {
  // Comes before the test for a car, because OpenGarageScreen calls this function to fill g->setup
  // before the car is loaded.
  LoadPendingSetup(&g->setup, g->carCode);
  Car* car = g_garageCar;
  if (!car || car->namedSetups.empty()) return;
  car->animationSet = g->driverShown ? 0 : -1;
  if (g_setupIndex == -1) {
    // The car points into the garage's own setup, so edits made there by the tabs reach the car
    // with the next ApplySetup.
    car->activeSetup = &g->setup;
    car->activeSetupIndex = -1;
  } else {
    // An index from another car may be too high: 7 with three setups becomes 2. The list is known
    // to hold at least one entry here.
    g_setupIndex = std::clamp(g_setupIndex, 0, int(car->namedSetups.size()) - 1);
    car->activeSetup = &car->namedSetups[size_t(g_setupIndex)].setup;
    car->activeSetupIndex = g_setupIndex;
  }
  RebuildGarageModel(g);
  ApplySetup(*car, false);
  // For a built-in setup this gives the tabs a copy to show; for a personal one it copies the
  // setup onto itself.
  g->setup = *car->activeSetup;
}

void ApplyGarageColourChoice(GarageScreen* g) {
  LoadPendingColours(&g->colours, g->carCode);
  Car* car = g_garageCar;
  if (!car || car->colours.empty()) return;
  if (g_coloursIndex == -1) {
    car->activeColour = &g->colours;
    car->activeColourIndex = -1;
  } else {
    g_coloursIndex = std::clamp(g_coloursIndex, 0, int(car->colours.size()) - 1);
    car->activeColour = &car->colours[size_t(g_coloursIndex)];
    car->activeColourIndex = g_coloursIndex;
    // Copied so that the tabs show the built-in scheme. A personal scheme already lives in
    // g->colours.
    g->colours = *car->activeColour;
  }
  RebuildGarageModel(g);
}

void ChooseGarageSetup(GarageScreen* g, int builtIn) {
  // Must come first: saving needs the old index and name, which the next lines replace.
  SaveGarageSetup(g);
  g_setupIndex = builtIn;
  g_setupName[0] = 0;
  g->setupChanged = 0;
  ApplyGarageSetupChoice(g);
}

void ChooseGarageSetupFile(GarageScreen* g, const char* name) {
  if (!name || std::strlen(name) >= kGarageNameBytes) {
    ShowMessage(&g->screen, Tx("3a_namelong"));
    return;
  }
  SaveGarageSetup(g);
  g_setupIndex = -1;
  CopyText(g_setupName, name, sizeof g_setupName);
  g->setupChanged = 0;
  ApplyGarageSetupChoice(g);
}

void ChooseGarageColours(GarageScreen* g, int builtIn) {
  SaveGarageColours(g);
  g_coloursIndex = builtIn;
  g_coloursName[0] = 0;
  SetProfileChoice(g, builtIn, "");
  g->coloursChanged = 0;
  ApplyGarageColourChoice(g);
}

// Takes no garage, so it finds the open one itself. Returns 1 when the named file is the choice
// afterwards, otherwise 0.
int SelectGarageColoursByName(const char* name) {
  GarageScreen* g = g_garage;
  if (!g) return 0;
  if (!name || std::strlen(name) >= kGarageNameBytes) {
    ShowMessage(&g->screen, Tx("3a_namelong"));
    return 0;
  }
  SaveGarageColours(g);
  g_coloursIndex = -1;
  CopyText(g_coloursName, name, sizeof g_coloursName);
  SetProfileChoice(g, -1, name);
  g->coloursChanged = 0;
  ApplyGarageColourChoice(g);
  // A file that would not load left the first built-in scheme chosen.
  if (g_coloursIndex != -1) {
    // The profile was given the file's name above and now gets the scheme really in use.
    SetProfileChoice(g, g_coloursIndex, "");
    return 0;
  }
  return 1;
}

void NewGarageSetup(GarageScreen* g) {
  OpenTextEntry(&g->screen, OnNewSetupName, Tx("3a_namenset"), kGarageNameBytes, 0, nullptr, 0, kEntryFileName, nullptr);
}

void RenameGarageSetup(GarageScreen* g) {
  // Built-in setups have no file to rename; the deletion below leaves in the same way.
  if (g_setupIndex != -1) return;
  OpenTextEntry(&g->screen, OnRenameSetup, Tx("3g_newnmset"), kGarageNameBytes, 0, g_setupName, 0, kEntryFileName, nullptr);
}

void DeleteGarageSetup(GarageScreen* g) {
  if (g_setupIndex != -1) return;
  OpenMessageBox(&g->screen, OnDeleteSetup, Tx("3a_deletset"), g_setupName, 0, 0, 1);
}

void UndoGarageSetup(GarageScreen* g) {
  // Clears the flag, then applies the same selection afresh, which loads g->setup again over the
  // edits.
  g->setupChanged = 0;
  ApplyGarageSetupChoice(g);
}

void NewGarageColours(GarageScreen* g) { OpenGarageSkinList(g, true); }

void RenameGarageColours(GarageScreen* g) {
  if (g_coloursIndex != -1) return;
  OpenTextEntry(&g->screen, OnRenameColours, Tx("3h_newnmcol"), kGarageNameBytes, 0, g_coloursName, 0, kEntryFileName,
                nullptr);
}

void DeleteGarageColours(GarageScreen* g) {
  if (g_coloursIndex != -1) return;
  OpenMessageBox(&g->screen, OnDeleteColours, Tx("3a_deletcol"), g_coloursName, 0, 0, 1);
}

void UndoGarageColours(GarageScreen* g) {
  g->coloursChanged = 0;
  ApplyGarageColourChoice(g);
}

void OpenGarageSkinList(GarageScreen* g, bool newColours) {
  if (!g->carCode[0] || !g->carName[0]) {
    ShowMessage(&g->screen, Tx("3a_carninvl"));
    return;
  }
  // A built-in scheme cannot take another skin, but new colours may be started from any selection.
  if (!newColours && g_coloursIndex != -1) {
    RefuseBuiltIn(g, true);
    return;
  }
  // Kept in the garage, because conversion can delay the list by several passes and the right
  // callback is picked only when it opens.
  g->skinListForNew = newColours ? 1 : 0;
  g->pendingSkins = 0;
  // Compressed skins: the pictures without a current copy are converted first, the copies listed.
  if (g_localSkinsDds) g->pendingSkins = ScanSkinsToConvert(true);
  ContinueGarageSkinList(g);
}

void ContinueGarageSkinList(GarageScreen* g) {
  // UpdateGarageScreen calls again while skins are pending. Each call converts some more, and the
  // one that reaches zero goes straight on to open the list.
  if (g->pendingSkins > 0) {
    g->pendingSkins = ConvertNextSkins(true);
    if (g->pendingSkins > 0) return;
  }
  char dds[64], jpg[64];
  std::snprintf(dds, sizeof dds, "data/skins_dds/%s_*.dds", g->carCode);
  std::snprintf(jpg, sizeof jpg, "data/skins/%s_*.jpg", g->carCode);
  // With compressed skins in use only the dds copies are listed; otherwise the jpg pattern is
  // searched as well.
  OpenListDialog(&g->screen, g->skinListForNew ? OnNewColoursSkin : OnSkinForColours, dds, Tx("3a_sel_skin"), 20,
                 nullptr, kSortByName, g_localSkinsDds ? nullptr : jpg);
}

void AskGarageQuestions(GarageScreen* g) {
  // Waits until the skin list has closed. The flag is cleared before the box opens, so the
  // question comes once.
  if (!g_askOverwrite || g->screen.child) return;
  g_askOverwrite = false;
  OpenMessageBox(&g->screen, OnOverwriteColours, Tx("3a_overwrex"), g_newColoursName, 0, 0, 1);
}

// Refusals of edits to a built-in choice, shared with the garage screen's tab callbacks.
void RefuseGarageBuiltIn(GarageScreen* g, bool colours) { RefuseBuiltIn(g, colours); }

}  // namespace kvz
