// The Driver tab: its rows, the language grid of the start-up page, and the driver on his preview.
#include "screens/driver_tab.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/profile.h"
#include "core/program.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/mesh.h"
#include "render/scene_node.h"
#include "screens/options_screen.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/furniture.h"
#include "ui/list_dialog.h"
#include "ui/prims.h"
#include "ui/text_entry.h"

namespace kvz {

// Runs the Driver tab as a page whose rows are added afresh on each update that draws. Settings go
// from the globals into int copies, the rows edit the copies, and a callback stores them back.
// Name, plate, body and helmet are noted or flagged in the tab, and closing waits until
// SendDriverName has accepted them. The preview keeps a pose and a helmet that belong to one mesh
// generation and are made again when that generation changes. This pointer lets code without a
// Screen* reach the open tab, so it is cleared before the tab is freed.
DriverTab* g_driverTab = nullptr;

namespace {

constexpr float kDriverTabRow = kTabRow;
constexpr float kPreviewX0 = 0.5f, kPreviewMid = 0.65f, kPreviewX1 = 0.8f, kPreviewY = 0.42f;

// Valid only for the Screen inside a DriverTab, and only while that is its first member.
DriverTab* AsDriverTab(Screen* s) { return reinterpret_cast<DriverTab*>(s); }

// Texts of this frame's buttons, kept until they are drawn.
char g_nameText[32];
char g_helmetText[24];
const char* g_sideTexts[2];
const char* g_speedTexts[2];
const char* g_pressureTexts[2];
const char* g_driverNoYesTexts[2];
const char* g_shiftTexts[3];

// The rows edit int copies of the byte settings; a change stores them back at once.
void LoadCopies(DriverTab* d) {
  d->position = g_driverPosition;
  d->speed = g_speedDisplay;
  d->pressure = g_pressureDisplay;
  // Brake help is kept separately for control type 1 and for the others; StoreDriverCopies must
  // make the same choice.
  d->brakeHelp = g_controlType == 1 ? g_brakeHelpWheel : g_brakeHelpMouse;
  d->shiftMode = g_gearShiftMode;
  d->autoShift = g_autoGearShift;
  uint8_t* clutch = nullptr;
  GetGearboxSettings(d->gearbox, &clutch);
  // A gearbox without a clutch setting reads as 1, automatic.
  d->autoClutch = clutch ? *clutch : 1;
}

// Stores all the copies, whichever row was changed, so it relies on LoadCopies having filled the
// rest when the rows were last added.
void StoreDriverCopies(Screen* s, int, intptr_t) {
  DriverTab* d = AsDriverTab(s);
  g_driverPosition = uint8_t(d->position);
  g_speedDisplay = uint8_t(d->speed);
  g_pressureDisplay = uint8_t(d->pressure);
  (g_controlType == 1 ? g_brakeHelpWheel : g_brakeHelpMouse) = uint8_t(d->brakeHelp);
  g_gearShiftMode = uint8_t(d->shiftMode);
  g_autoGearShift = uint8_t(d->autoShift);
  uint8_t* clutch = nullptr;
  GetGearboxSettings(d->gearbox, &clutch);
  // Null for gearbox types outside 1 to 4, which have no setting to store.
  if (clutch) *clutch = uint8_t(d->autoClutch);
}

void AddDriverLabel(const char* text, float y, const ColourBytes* colour = &g_uiColours.textUnselected) {
  const RowGeometry& g = *g_rowGeometry;
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + g.rowHeight, 0, text, 0, 0, 14, colour, nullptr);
}

// The tab's copy has room for a terminator, the global plate does not need one: eight characters
// fill it completely. It is cleared first so that a shorter plate leaves nothing of the old one
// behind, and code reading it must limit itself to its size.
void ApplyNumberPlate(Screen* s, const char* text, int) {
  DriverTab* d = AsDriverTab(s);
  CopyText(d->plate, text ? text : "", sizeof d->plate);
  std::memset(g_numberPlate, 0, sizeof g_numberPlate);
  std::memcpy(g_numberPlate, d->plate, std::min(std::strlen(d->plate), sizeof g_numberPlate));
}

void EditNumberPlate(Screen* s, int, intptr_t) {
  OpenTextEntry(s, ApplyNumberPlate, Tx("3a_numplate"), 9, 0, AsDriverTab(s)->plate, 0, kEntrySingleByte, nullptr);
}

// Passing 0 only opens the question; the message box calls DeleteProfile again for the deletion
// itself.
void AskDeleteProfile(Screen* s, int, intptr_t) { DeleteProfile(s, 0, 0); }

// The list shows files named HEL_*, and the setting holds the name without these four characters:
// "HEL_red" is stored as "red". A name of four characters or fewer would leave nothing and is
// ignored.
void ApplyHelmetSkin(Screen* s, const char* name, int) {
  if (!name || std::strlen(name) <= 4) return;
  CopyText(g_driverSkin, name + 4, sizeof g_driverSkin);
  SetHelmetChanged(AsDriverTab(s));
}

// One skin converted per call; the list opens once none is left.
void OpenHelmetSkinList(DriverTab* d) {
  if (d->pendingSkins > 0) {
    // The return value of ConvertNextSkins decides when the work is over, not the count. The count
    // is held at 1 or more while skins remain, so a scan that found 2 may run 2, 1, 1, 0. At 0 the
    // list opens within the same call.
    d->pendingSkins = ConvertNextSkins(true) ? std::max(d->pendingSkins - 1, 1) : 0;
    if (d->pendingSkins > 0) return;
  }
  OpenListDialog(&d->screen, ApplyHelmetSkin, "data/skins_dds/HEL_*.dds", Tx("3a_sel_skin"), 20, nullptr,
                 kSortByName, nullptr);
}

void ChooseHelmetSkin(Screen* s, int, intptr_t) {
  DriverTab* d = AsDriverTab(s);
  // In this mode the skins are converted first and the list needs only the dds files; otherwise
  // the jpg files are passed to the list as a second pattern.
  if (g_localSkinsDds == 1) {
    d->pendingSkins = ScanSkinsToConvert(true);
    OpenHelmetSkinList(d);
    return;
  }
  OpenListDialog(s, ApplyHelmetSkin, "data/skins_dds/HEL_*.dds", Tx("3a_sel_skin"), 20, nullptr, kSortByName,
                 "data/skins/HEL_*.jpg");
}

// The index comes from the language grid and is checked against the list. The code page is chosen
// after the language, since it has to suit the new texts.
void SelectStartupLanguage(Screen* s, int, intptr_t n) {
  DriverTab* d = AsDriverTab(s);
  if (n < 0 || n >= d->languages.count) return;
  SelectLanguage(d->languages.entries[size_t(n)].name);
  SelectTranslationCodePage();
}

// The start-up page ignores keys here, so none of the usual screen keys act on it.
void HandleDriverTabKey(Screen* s, int key) {
  if (!AsDriverTab(s)->startup) HandleScreenKey(s, key);
}

// The rows of the driver's aids and the gearbox of the car in question.
float AddAidRows(DriverTab* d, float y) {
  Screen* s = &d->screen;
  y += kTabGap;
  AddCycleRow(s, Tx("3a_hlpbrake"), y, &d->brakeHelp, 2, g_driverNoYesTexts, StoreDriverCopies, nullptr);
  y += kDriverTabRow + kTabGap;
  if (g_controlType == 1)
    AddChoiceRow(s, Tx("3a_shifttyp"), y, &d->shiftMode, 3, g_shiftTexts, StoreDriverCopies, nullptr, 0);
  else
    AddCycleRow(s, Tx("3a_autogear"), y, &d->autoShift, 2, g_driverNoYesTexts, StoreDriverCopies, nullptr);
  y += kDriverTabRow;
  // Mode 0 of control type 1 is automatic, as is a non-zero g_autoGearShift for the others. The
  // clutch row is added only when the driver shifts himself and the selected car is known.
  const bool manual = g_controlType == 1 ? g_gearShiftMode != 0 : g_autoGearShift == 0;
  if (FindCarName(g_selectedCar) >= 0 && manual) {
    y += kTabGap;
    uint8_t* clutch = nullptr;
    // This call does two jobs: it returns the text key for the header and sets clutch, which
    // decides below between a fixed text and a row that can be changed.
    std::snprintf(d->header, sizeof d->header, Tx("3g_set_sh_x"), Tx(GetGearboxSettings(d->gearbox, &clutch)));
    AddButton(nullptr, -0.65f, y, 0.15f, y + kDriverTabRow, 0, d->header, 0, 0, 16, &g_uiColours.titleGrey, nullptr);
    y += kDriverTabRow;
    if (!clutch)
      AddInfoRow(s, Tx("3a_autoclch"), y, Tx("3a_smlysbrk"), nullptr);
    else
      AddCycleRow(s, Tx("3a_autoclch"), y, &d->autoClutch, 2, g_driverNoYesTexts, StoreDriverCopies, nullptr);
    y += kDriverTabRow;
  }
  return y;
}

// The start-up page's languages: columns of (n - 1) / 3 + 1 rows.
void AddLanguageGrid(DriverTab* d, float y) {
  const int n = d->languages.count;
  if (n == 0) return;
  // Rounds n / 3 up, so there are at most three columns, filled from top to bottom. Ten languages
  // give 9 / 3 + 1 = 4 rows and columns of 4, 4 and 2; entry 5 then lands in column 5 / 4 = 1, row
  // 5 % 4 = 1.
  const int rows = (n - 1) / 3 + 1;
  // Holding Ctrl and Shift shows the file names in place of the display names.
  const bool fileNames = g_control && g_shift;
  for (int i = 0; i < n; ++i) {
    const float x = -0.65f + 0.35f * float(i / rows), top = y + (kDriverTabRow + 0.01f) * float(i % rows);
    const FileListEntry& e = d->languages.entries[size_t(i)];
    // With no language set yet, English is marked as the current one.
    const bool current = strcasecmp(e.name, g_language[0] ? g_language : "English") == 0;
    AddButton(&d->screen, x, top, x + 0.34f, top + kDriverTabRow, i, fileNames ? e.name : e.displayName, 0, 0, 16,
              current ? &g_uiColours.textSelected : &g_uiColours.textUnselected, SelectStartupLanguage);
  }
}

void AddRows(DriverTab* d) {
  Screen* s = &d->screen;
  const RowGeometry& g = *g_rowGeometry;
  float y = kTabFirstRow;
  // Must come before the rows, which show and edit the copies.
  LoadCopies(d);
  AddDriverLabel(Tx("3a_plyrname"), y);
  CopyText(g_nameText, MakeNameText(g_plyName).c_str(), sizeof g_nameText);
  // The value -1 makes SelectProfile rename the current driver; the list below sends the index of
  // a profile instead.
  AddButton(s, g.controlX0, y, g.controlX1, y + kDriverTabRow, -1, g_nameText, -1, 0, 4, &g_uiColours.textString,
            SelectProfile);
  y += kDriverTabRow;
  // The start-up page leaves this block out while there are no other drivers. The normal tab keeps
  // it, with a single button for adding one.
  if (d->profiles.count > 0 || !d->startup) {
    y += kTabGap;
    AddDriverLabel(Tx("3g_otherply"), y);
    if (d->profiles.count > 0) {
      y = d->profiles.Draw(s, SelectProfile, g.controlX0, g.controlX1, y, kDriverTabRow, 6, -1);
      const float m = (g.controlX0 + g.controlX1) / 2.0f;
      AddButton(s, g.controlX0, y, m - 0.005f, y + kDriverTabRow, 0, Tx("3a_new_butt"), 0, 0, 0, nullptr, AskNewProfileName);
      AddButton(s, m + 0.005f, y, g.controlX1, y + kDriverTabRow, 0, Tx("3a_del_butt"), 0, 0, 0, nullptr, AskDeleteProfile);
    } else {
      AddButton(s, g.controlX0, y, g.controlX1, y + kDriverTabRow, 0, Tx("3g_adnewply"), 0, 0, 0, nullptr, AskNewProfileName);
    }
    y += kDriverTabRow;
  }
  y += kTabGap;
  AddDriverLabel(Tx("3a_numplate"), y);
  AddButton(s, g.controlX0, y, g.controlX1, y + kDriverTabRow, 0, d->plate, 0, 0, 4, &g_uiColours.textString, EditNumberPlate);
  y += kDriverTabRow;
  AddCycleRow(s, Tx("3a_poschoos"), y, &d->position, 2, g_sideTexts, StoreDriverCopies, nullptr);
  y += kDriverTabRow;
  AddCycleRow(s, Tx("3a_speedcho"), y, &d->speed, 2, g_speedTexts, StoreDriverCopies, nullptr);
  y += kDriverTabRow;
  AddCycleRow(s, Tx("3a_pressure"), y, &d->pressure, 2, g_pressureTexts, StoreDriverCopies, nullptr);
  y += kDriverTabRow;
  if (!d->startup)
    AddAidRows(d, y);
  else
    AddLanguageGrid(d, y + 1.5f * kDriverTabRow);
}

// Runs before the rows on each draw, so a language picked in the start-up grid shows at the next
// one. The order of the texts is the order of the setting's values.
void FillDriverTexts() {
  g_sideTexts[0] = Tx("3a_rght_brk"), g_sideTexts[1] = Tx("3a_left_brk");
  g_speedTexts[0] = Tx("3a_brak_mph"), g_speedTexts[1] = Tx("3a_brak_kmh");
  g_pressureTexts[0] = Tx("3a_brak_psi"), g_pressureTexts[1] = Tx("3a_brak_bar");
  g_driverNoYesTexts[0] = Tx("3a_smlnobrk"), g_driverNoYesTexts[1] = Tx("3a_smlysbrk");
  g_shiftTexts[0] = Tx("3a_shftauto"), g_shiftTexts[1] = Tx("3a_shftsequ"), g_shiftTexts[2] = Tx("3a_shftshft");
}

Screen* UpdateDriverTab(Screen* s) {
  DriverTab* d = AsDriverTab(s);
  // A refused close is undone by making the tab active and focused again, and the next close tries
  // once more. Only an accepted close saves the configuration, and not on the start-up page.
  if (!s->active) {
    // The other computers of an online race hear of a new name, plate, body or helmet first; while they
    // cannot (a guest is connecting, the name is taken) the tab stays.
    if (!SendDriverName(s, d->nameAtOpen, d->profileSwitched, d->bodyAtOpen, d->helmetChanged, d->positionAtOpen)) {
      s->active = 1;
      SetFocusScreen(s);
      return s;
    }
    if (!d->startup) SaveConfig();
    // Cleared only if it still points to this tab, so that a tab opened in the meantime is not
    // forgotten.
    if (g_driverTab == d) g_driverTab = nullptr;
    delete d;
    return nullptr;
  }
  // While skins are being converted each update does one step and returns before adding any rows.
  if (d->pendingSkins > 0) {
    OpenHelmetSkinList(d);
    return s;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  FillDriverTexts();
  DrawScreenTitle(Tx(d->startup ? "3a_wlcm_kvz" : "3a_tit_plyr"), 6, 0);
  AddRows(d);

  const bool scene = GetClearMode(GetClearModeDepth()) != 0;
  if (g_dedicatedMode != kDedicatedNo) {
    // No 3D drawing: the body's kind stands in for the preview.
    const float y = kPreviewY - 1.5f * kDriverTabRow;
    const bool woman = g_humans.GetGender(g_driverBodyModel) == 1;
    AddButton(s, kPreviewX0, y, kPreviewX1, y + kDriverTabRow, 0, Tx(woman ? "3a_smallwmn" : "3a_smallman"), 0, 0, 0, nullptr,
              StepBodyModel);
  }
  // The button's value gives the direction: 1 steps forwards, anything else backwards.
  AddButton(s, kPreviewX0, kPreviewY, kPreviewMid, kPreviewY + kDriverTabRow, 0, "\x8B", 0, 0, 0, nullptr, StepBodyModel);
  AddButton(s, kPreviewMid, kPreviewY, kPreviewX1, kPreviewY + kDriverTabRow, 1, "\x9B", 1, 0, 0, nullptr, StepBodyModel);
  CopyText(g_helmetText, g_driverSkin, sizeof g_helmetText);
  const float helmetY = kPreviewY + 1.5f * kDriverTabRow;
  AddButton(s, kPreviewX0, helmetY, kPreviewX1, helmetY + kDriverTabRow, 0, g_helmetText, 0, 0, 0, nullptr, ChooseHelmetSkin);
  // Comparing with the body last shown catches a change from anywhere, such as the arrows or a
  // newly loaded profile, and builds the pose only once for it.
  if (g_driverBodyModel != d->bodyShown) {
    d->bodyShown = g_driverBodyModel;
    BuildPreviewBody(d);
  }
  if (!scene && g_dedicatedMode == kDedicatedNo) DrawDriverPreview();
  return s;
}

}  // namespace

bool DriverTabConvertingSkins() { return g_driverTab && g_driverTab->pendingSkins > 0; }

// The car of the local driver in a race comes first; without a race, an entry or a car, the
// selected car counts.
int GetLocalGearboxType() {
  if (RaceState* rs = g_raceState)
    if (RaceEntry* e = rs->FindLocalDriver(); e && e->car) return GetCarGearboxType(e->choice.carName);
  return GetCarGearboxType(g_selectedCar);
}

// Type 1 has two clutch settings: with control type 1 and shift mode 2 it uses the H-shifter one,
// in other cases the sequential one for H-pattern boxes. Types 2 to 4 share one setting. The
// caller gets a pointer to the global itself, so writing through it changes the setting; it may
// pass null if only the text is wanted.
const char* GetGearboxSettings(int type, uint8_t** autoClutch) {
  uint8_t* clutch = nullptr;
  const char* key = "3h_box_semi";
  switch (type) {
    case 1:
      if (g_controlType == 1 && g_gearShiftMode > 1) {
        key = "3h_box_hpat";
        clutch = &g_autoClutchHShifter;
      } else {
        key = "3h_seq_hpat";
        clutch = &g_autoClutchHSequential;
      }
      break;
    case 2: key = "3h_box_bike", clutch = &g_autoClutchSequential; break;
    case 3: key = "3h_box_sequ", clutch = &g_autoClutchSequential; break;
    case 4: key = "3h_box_seqi", clutch = &g_autoClutchSequential; break;
    default: break;
  }
  if (autoClutch) *autoClutch = clutch;
  return key;
}

void RefreshDriverPreview() {
  if (!g_driverTab) return;
  BuildPreviewBody(g_driverTab);
  LoadPreviewHelmet(g_driverTab);
}

int IsDriverTabHelmet(const char* name) {
  return g_driverTab && name && strcasecmp(g_driverTab->helmet.name, name) == 0 ? 1 : 0;
}

// A model can be chosen only if bit 1 of its flags is set, unless Ctrl and Shift are held, which
// reveals them all.
int IsBodyModelHidden(int i) {
  if (g_control && g_shift) return 0;
  if (i < 0 || i >= g_humans.EntryCount()) return 1;
  return (g_humans.entries[size_t(i)].flags & 1) ? 0 : 1;
}

void StepBodyModel(Screen*, int, intptr_t direction) {
  const int n = g_humans.EntryCount();
  if (n <= 0) return;
  // Clamped first, as the stored index may not fit the table that is loaded now.
  int i = std::clamp(int(g_driverBodyModel), 0, n - 1);
  // One full turn at most: a table without a selectable model leaves the index where it was.
  for (int k = 0; k < n; ++k) {
    // Wraps at both ends: with five models, forwards from 4 gives 0 and backwards from 0 gives 4.
    i = direction == 1 ? (i + 1) % n : (i == 0 ? n - 1 : i - 1);
    if (!IsBodyModelHidden(i)) {
      g_driverBodyModel = i;
      return;
    }
  }
}

// The old pose is cleared before any check, so an early return leaves no entry and no joints, and
// DrawDriverPreview then draws nothing. A body index outside the table is reset to 0 in the global
// setting itself.
void BuildPreviewBody(DriverTab* d) {
  const int n = g_humans.EntryCount();
  d->pose.joints.clear();
  d->pose.entry = nullptr;
  if (n <= 0) return;
  if (g_driverBodyModel < 0 || g_driverBodyModel >= n) g_driverBodyModel = 0;
  const ModelEntry& e = g_humans.entries[size_t(g_driverBodyModel)];
  if (e.bodyModel < 0 || size_t(e.bodyModel) >= g_humans.instances.size()) return;
  d->pose.entry = &e;
  d->pose.body = e.bodyModel;
  const BodyModel& body = g_humans.bodies[size_t(e.bodyModel)];
  const AnimationPair* pose = nullptr;
  // A stored pose drawn at random among those flagged for showing; a bounded number of draws.
  const int count = int(body.pairs.size());
  // The limit is four draws per pose, 12 for three poses, so the loop ends even if none is
  // flagged; pose is then still null.
  for (int k = 0; count > 0 && k < 4 * count; ++k) {
    // Steps the shared 16-bit generator: from 0 it runs 1, 6, 31.
    g_randomState = (g_randomState * 5 + 1) & 0xFFFF;
    const AnimationPair& p = body.pairs[size_t(g_randomState % count)];
    if (p.flags & 1) {
      pose = &p;
      break;
    }
  }
  d->pose.SetJoints(pose, g_humans.instances[size_t(e.bodyModel)]);
}

// Noting the generation lets DrawDriverPreview see when the helmet's materials are out of date.
void LoadPreviewHelmet(DriverTab* d) {
  SetHelmetSkin(d->helmet, g_driverSkin, 0);
  d->helmetGeneration = RenderMeshGeneration();
}

void SetHelmetChanged(DriverTab* d) {
  d->helmetChanged = 1;
  LoadPreviewHelmet(d);
}

void DrawDriverPreview() {
  DriverTab* d = g_driverTab;
  if (!d || d->screen.child || g_engine.state != 2 || !d->pose.entry || d->pose.joints.empty()) return;
  // The human models are rebuilt before the pose, which points into their tables. The checks are
  // repeated because building the pose can fail this time.
  if (g_humans.builtGeneration != RenderMeshGeneration()) {
    g_humans.Rebuild();
    BuildPreviewBody(d);
    if (!d->pose.entry || d->pose.joints.empty()) return;
  }
  RefreshHelmetMeshes();
  // Materials of a device that has gone since are chosen again.
  if (d->helmetGeneration != RenderMeshGeneration()) LoadPreviewHelmet(d);
  const ModelEntry& e = *d->pose.entry;
  if (!e.levels[0]) return;
  // The shared camera and view matrix are replaced from here on and put back at the end. An early
  // return in between would leave the rest of the program with the preview's camera.
  Camera* saved = CurrentCamera;
  static Camera menu;
  menu = saved ? *saved : Camera{};
  CurrentCamera = &menu;
  const FixedTransform savedView = ViewMatrixFixed;
  // From 3 m, 8 degrees above, looking at (0.5, 0, 0); the light from 230 degrees, 60 degrees up.
  FixedMat3 r;
  // A full turn is 65536 units, so 1456 is 8 degrees; for the light below, 41870 is 230 degrees
  // and 10922 is 60.
  MakeRotationZX(r, 0, 1456);
  FixedMat3::Transform(r, FixedVec3{0, kFixedOne, 0}, menu.backAxis);
  menu.position = FixedVec3{3 * menu.backAxis.x + kFixedOne / 2, 3 * menu.backAxis.y, 3 * menu.backAxis.z};
  MakeRotationZX(r, 41870, 10922);
  FixedMat3::Transform(r, FixedVec3{0, kFixedOne, 0}, menu.lightDirection);
  menu.roll = 0;
  // Needs the finished camera, and must run before the body is composed with the view matrix.
  BuildViewMatrix();
  SetViewportFromLayout(1.1f * g_screenAspect);
  FixedTransform body;
  // 0xE000 is 57344 of 65536 units, a turn of 315 degrees.
  body.rotation.SetRotationZ(0xE000);
  // The sideways offset grows with the aspect ratio: at 1.6 it is -0.75 * 1.6 = -1.2 units, which
  // is -78643 in fixed point.
  body.position = FixedVec3{int32_t(-0.75f * g_screenAspect * 65536.0f), 0, -kFixedOne / 2};
  FixedTransform placed;
  FixedTransform::Compose(ViewMatrixFixed, body, placed);
  const int count = int(d->pose.joints.size());
  e.levels[0]->DrawPosed(placed, d->pose.joints.data(), count);
  if ((e.flags & 1) && HelmetModelLoaded()) {
    FixedTransform helmet, at;
    FixedMat3 turn;
    // Half a turn about X, applied to the rotation of joint 0. The helmet also takes that joint's
    // position, so it follows the pose, and is then placed together with the body.
    turn.SetRotationX(0x8000);
    FixedMat3::Multiply(d->pose.joints[0].rotation, turn, helmet.rotation);
    helmet.position = d->pose.joints[0].position;
    FixedTransform::Compose(placed, helmet, at);
    DrawHelmet(0, at, d->helmet.plain || d->helmet.reflective ? &d->helmet : nullptr);
  }
  SetViewRect(0, 0, 0, 0);
  CurrentCamera = saved;
  ViewMatrixFixed = savedView;
}

Screen* OpenDriverTab(Screen* parent, int startup) {
  DriverTab* d = new DriverTab;
  g_driverTab = d;
  InitScreen(&d->screen, parent, UpdateDriverTab, HandleDriverTabKey, HandleScreenMouse, startup ? "garage" : nullptr,
             0);
  d->startup = startup;
  // Raw copies of 24 and 8 bytes, filling nameAtOpen exactly. They are taken before the user can
  // change anything, for SendDriverName to compare with at closing.
  std::memcpy(d->nameAtOpen, g_plyName, 24);
  std::memcpy(d->nameAtOpen + 24, g_numberPlate, 8);
  d->bodyAtOpen = d->bodyShown = g_driverBodyModel;
  BuildPreviewBody(d);
  LoadProfileList(d);  // loads the preview's helmet too
  if (startup) {
    d->languages.Fill("data/language/*.txt", kSortLanguage, 32, "help");
    d->languages.LoadLanguageNames();
  }
  d->positionAtOpen = g_driverPosition;
  // Fixed for the life of the tab: the clutch row and its copy go by this type.
  d->gearbox = GetLocalGearboxType();
  SetFocusScreen(&d->screen);
  return &d->screen;
}

}  // namespace kvz
