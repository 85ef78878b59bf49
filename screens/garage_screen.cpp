// The garage screen: its car on a stand, the setup and colour lists, the view switches, the setup tabs
// and the way into the race.
#include "screens/garage_screen.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/cartable.h"
#include "core/config.h"
#include "core/dmath.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/log.h"
#include "core/profile.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/car_sound.h"
#include "display/car_draw.h"
#include "display/pending_choice.h"
#include "race/ai_entrants.h"
#include "race/entrants.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/display_mode.h"
#include "render/number_plates.h"
#include "render/screen_layout.h"
#include "screens/car_select_screen.h"
#include "screens/menu_screens.h"
#include "screens/setup_screen.h"
#include "screens/setup_tabs.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "vehicle/apply_setup.h"
#include "vehicle/car.h"
#include "vehicle/car_draw_lists.h"
#include "vehicle/car_step.h"
#include "vehicle/ground.h"
#include "vehicle/vehdef.h"
#include "world/ai_path_info.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

// UpdateGarageScreen draws the whole screen anew on each pass, and the callbacks given to its
// buttons change the garage's fields and the selection that later passes read. The tabs write
// straight into the garage's setup and colours; the edit callbacks then either accept the change
// or put the built-in values back. Model rebuilds are counted down and done from the update. The
// car lives apart in its own global and may be missing while the screen is open. Leaving and
// joining save pending edits first, and the objects are freed by the update after the screen has
// been marked closed.
GarageScreen* g_garage = nullptr;
// Owned by the garage and released through FreeGarageCar. Null while no car is loaded. Its active
// setup and colours may point into the GarageScreen, so the car must go first.
Car* g_garageCar = nullptr;

// Shared with the file commands.
void RefuseGarageBuiltIn(GarageScreen* g, bool colours);

namespace {

constexpr float kGarageRow = 0.05f;
constexpr float kColourX0 = -0.95f, kColourX1 = -0.72f;  // the colour list and the view switches
constexpr float kSetupX0 = 0.72f, kSetupX1 = 0.95f;      // the setup list
constexpr float kListTop = -0.83f;
constexpr int kSetupRows = 16, kColourRows = 8;
// Passes between the first colour edit and the rebuild of the model, so that dragging a slider
// does not rebuild it on every pass.
constexpr int kGarageRebuildFrames = 8;

// Valid only while the Screen is the first member of GarageScreen, since the same address is taken
// for both.
GarageScreen* AsGarageScreen(Screen* s) { return reinterpret_cast<GarageScreen*>(s); }

const ColourBytes* Heading() { return &g_uiColours.titleGrey; }
const ColourBytes* Chosen(bool on) { return on ? &g_uiColours.textSelected : &g_uiColours.textUnselected; }

// The index -1 marks a personal file in both selections; built-in entries count from 0.
bool Personal(int index) { return index == -1; }

// The local driver has a race entry, or enters the grid from the race setup screen below.
bool HasRaceEntry(const GarageScreen* g) {
  if (g_raceState && g_raceState->FindLocalDriver()) return true;
  return GarageOverSetup(g->screen.parent);
}

void FreeGarageCar() {
  // Deleting null does nothing, and the pointer is cleared afterwards, so repeated calls are
  // harmless.
  delete g_garageCar;
  g_garageCar = nullptr;
}

// On its wheels at the garage's origin, at rest.
void DropCar(GarageScreen* g) {
  Car* car = g_garageCar;
  if (!car) return;
  ResetRaceState(*car);
  ResetCarState(*car, 0.0f, 0, 1);
  // Measured after the resets, so that an earlier pose of the suspension does not count.
  const float low = LowestWheelBottom(*car);
  // Puts the lowest wheel 0.01 m above the ground, in 16.16 fixed point: with low at -0.30 the
  // height is 0.31 * 65536, rounded to 20316.
  car->position = FixedVec3{0, 0, int32_t(std::lround((0.01f - low) * 65536.0f))};
  car->predictedPosition = car->position;
  // Brings the simulated time level with the car's clock, so the next step starts from the drop.
  g->carSimulation = g->carClock;
}

// The fuel use per lap of the car on the loaded track, from its AI knowledge.
float KnowledgeFuelPerLap(const Car& car) {
  const World* w = g_trackWorld;
  // Without a loaded track and its driven path there is nothing to match the knowledge file
  // against, and the fuel use counts as 0, as it does when the file will not load.
  if (!w || w->IsLoading() || w->failed || !w->drivenPath) return 0.0f;
  AiPathInfo info;
  if (!info.Load(MakeKnowledgeFilePath(KnowledgeTrackCode(*w), car.shortName), w->drivenPath->nodeCount)) return 0.0f;
  return info.fuelPerLap;
}

void LoadGarageCar(GarageScreen* g, const char* longName) {
  const std::string path = VehicleFilePath(longName);
  WriteLogFormat("Garage : %s", path.c_str());
  // The old car goes before the new one is made, so after a failed load there is no car and the
  // code using g_garageCar has to test for null.
  FreeGarageCar();
  // Set before the load is tried. UpdateGarageScreen compares it with g_selectedCar, so a car that
  // fails to load is not tried again on each pass.
  CopyText(g->carName, longName, sizeof g->carName);
  VehicleChoice choice;
  // The present selection goes in, together with the garage's own setup and colours for the case
  // that a personal file is chosen.
  choice.setupIndex = g_setupIndex;
  choice.callerSetup = &g->setup;
  choice.colourIndex = g_coloursIndex;
  choice.callerColours = &g->colours;
  choice.animationSet = g->driverShown ? 0 : -1;
  // Nine zeroed bytes for eight copied ones, so the plate text is terminated even when all eight
  // are used.
  char plate[9] = {};
  std::memcpy(plate, g_numberPlate, 8);
  choice.plateText = plate;
  // Outside the world: its gravity and ground are not the stand's.
  WorldGround* ground = g_world;
  g_world = nullptr;
  std::string why;
  std::unique_ptr<Car> car = CreateCar(longName, choice, &why);
  // Restored before the result is looked at, so the return on failure leaves the world's ground in
  // place as well.
  g_world = ground;
  if (!car) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %s", TranslateMessageText("Could not load car :"), longName);
    AddErrorMessage(line);
    WriteLogFormat("Garage : %s", why.c_str());
    return;
  }
  g_garageCar = car.release();
  Car& c = *g_garageCar;
  CopyText(g->carCode, c.shortName, sizeof g->carCode);
  // The car reports what it really took, which may differ from what was asked; selection and tabs
  // follow the car from here on.
  g_setupIndex = c.activeSetupIndex;
  g->setup = *c.activeSetup;
  if (c.activeColour) g->colours = *c.activeColour;
  g_coloursIndex = c.activeColourIndex;
  FillGarageLists(g);
  g->fuelPerLap = KnowledgeFuelPerLap(c);
  DropCar(g);
  FindUsedColourSlots(c, &g->bodySlots, &g->wheelSlots);
}

// The profile's colour choice of the car becomes the selection's.
void TakeProfileColours(GarageScreen* g) {
  // Looked up by car code, so g->carCode must already be that of the new car. Runs before
  // LoadGarageCar, which passes the index and the colours on to CreateCar. Without a profile entry
  // the selection stays as it is.
  CarColourChoice* c = FindCarColourChoice(g->carCode);
  if (c) {
    g_coloursIndex = c->choice;
    CopyText(g_coloursName, c->colours.name, sizeof g_coloursName);
  }
  if (LoadPendingColours(&g->colours, g->carCode) && c) ClearCarColourChoice(*c);
}

// ---- Callbacks of the setup tabs.

void OnSetupEdited(Screen* s, int, intptr_t) {
  GarageScreen* g = AsGarageScreen(s);
  Car* car = g_garageCar;
  if (!car) return;
  if (!Personal(g_setupIndex)) {
    RefuseGarageBuiltIn(g, false);
    // For a built-in choice the car's active setup is its own stored one, which the edit did not
    // reach, so copying it back undoes the edit.
    g->setup = *car->activeSetup;
    return;
  }
  // While the symmetry flag is set, each edit is evened out before the car gets the setup.
  if (g->setup.flags & 1) MakeSetupSymmetric(g->setup);
  ApplySetup(*car, false);
  g->setupChanged = 1;
}

void OnColoursEdited(GarageScreen* g, int* countdown) {
  Car* car = g_garageCar;
  if (!car) return;
  if (!Personal(g_coloursIndex)) {
    RefuseGarageBuiltIn(g, true);
    if (car->activeColour) g->colours = *car->activeColour;
    return;
  }
  g->coloursChanged = 1;
  // Started only when idle, so continuous edits do not push the rebuild away: with an edit on
  // every pass the model is rebuilt on every eighth.
  if (*countdown == 0) *countdown = kGarageRebuildFrames;
}

void OnBodyColours(Screen* s, int, intptr_t) { OnColoursEdited(AsGarageScreen(s), &AsGarageScreen(s)->modelCountdown); }
void OnWheelColours(Screen* s, int, intptr_t) { OnColoursEdited(AsGarageScreen(s), &AsGarageScreen(s)->wheelCountdown); }

// One step past either end lands on the other: with 0 to 6, 7 becomes 0 and -1 becomes 6. Larger
// overshoots are not carried over.
int Wrap(int v, int lo, int hi) { return v > hi ? lo : v < lo ? hi : v; }

void OnTyreChoice(Screen* s, int, intptr_t button) {
  GarageScreen* g = AsGarageScreen(s);
  if (!g_garageCar) return;
  // Buttons come in pairs, the even one stepping down and the odd one up. Pairs 0-1 and 2-3 belong
  // to the two axles, 4-5 to the maker: button 3 raises the tyre type of axle 1.
  const int n = int(button), step = (n & 1) ? 1 : -1;
  if (n == 4 || n == 5) {
    g->setup.tyreMaker = uint8_t(Wrap(g->setup.tyreMaker + step, 0, 6));
  } else if (n >= 0 && n < 4) {
    int lo = 0, hi = 7;
    GetTyreTypeRange(*g_garageCar, &lo, &hi);
    uint8_t& t = g->setup.axles[n / 2].tyreType;
    // The stored type may lie outside what this car allows, so it is clamped before the step: with
    // a range of 2 to 5, a stored 0 counts as 2 and a step up gives 3.
    t = uint8_t(Wrap(std::clamp(int(t), lo, hi) + step, lo, hi));
  }
  OnSetupEdited(s, 0, 0);
}

void OnDiffChoice(Screen* s, int, intptr_t button) {
  GarageScreen* g = AsGarageScreen(s);
  const int n = int(button), step = (n & 1) ? 1 : -1;
  // The same pairs as for the tyres. The centre differential has two types, so either button of
  // its pair switches to the other one.
  if (n == 4 || n == 5)
    g->setup.centreDiffType = uint8_t(Wrap(g->setup.centreDiffType + step, 0, 1));
  else if (n >= 0 && n < 4)
    g->setup.axles[n / 2].diffType = uint8_t(Wrap(g->setup.axles[n / 2].diffType + step, 0, 3));
  OnSetupEdited(s, 0, 0);
}

void OnConfigChoice(Screen* s, int, intptr_t button) {
  GarageScreen* g = AsGarageScreen(s);
  Car* car = g_garageCar;
  if (!car || car->configCount < 2) return;
  g->setup.configuration = uint8_t(Wrap(g->setup.configuration + (button ? 1 : -1), 0, car->configCount - 1));
  // OnSetupEdited refuses the change and restores the old configuration, so there is no new shape
  // to build.
  if (!Personal(g_setupIndex)) {
    OnSetupEdited(s, 0, 0);
    return;
  }
  // The configuration can change the car's shape, so the model is rebuilt before OnSetupEdited
  // applies the setup, the order ApplyGarageSetupChoice uses too.
  RebuildGarageModel(g);
  OnSetupEdited(s, 0, 0);
}

void OnPassengers(Screen* s, int, intptr_t button) {
  GarageScreen* g = AsGarageScreen(s);
  // Four button numbers per seat, of which three are used, and two bits per seat in the setup.
  // Button 9 is seat 2, choice 1: bits 4 and 5 are cleared and 16 is set.
  const int seat = int(button) / 4, choice = int(button) % 4;
  if (seat < 0 || seat > 3 || choice > 2) return;
  g->setup.passengers = uint8_t((g->setup.passengers & ~(3 << (2 * seat))) | (choice << (2 * seat)));
  OnSetupEdited(s, 0, 0);
}

void OnSetupFlags(Screen* s, int, intptr_t button) {
  GarageScreen* g = AsGarageScreen(s);
  uint8_t& f = g->setup.flags;
  // Pairs of buttons, even to clear and odd to set, for the flag bits 1, 2 and 4.
  switch (int(button)) {
    case 0: f = uint8_t(f & ~1); break;
    case 1:
      f = uint8_t(f | 1);
      MakeSetupSymmetric(g->setup);
      break;
    case 2: f = uint8_t(f & ~2); break;
    case 3: f = uint8_t(f | 2); break;
    case 4: f = uint8_t(f & ~4); break;
    case 5: f = uint8_t(f | 4); break;
    default: return;
  }
  OnSetupEdited(s, 0, 0);
}

void OnSkinList(Screen* s, int, intptr_t) { OpenGarageSkinList(AsGarageScreen(s), false); }
// Only noted here; HandleGarageJoin sends the strategy when the driver goes to the race.
void OnStrategy(Screen* s, int, intptr_t) { AsGarageScreen(s)->strategyChanged = 1; }

// ---- Lists.

void OnSetupRow(Screen* s, int, intptr_t row) {
  GarageScreen* g = AsGarageScreen(s);
  Car* car = g_garageCar;
  if (!car) return;
  // Rows are numbered as DrawSetupList draws them, built-in setups first and files after them:
  // with three built-in ones, row 4 is file 1.
  const int builtIn = int(car->namedSetups.size());
  if (row < builtIn)
    ChooseGarageSetup(g, int(row));
  else if (row - builtIn < g->setupFiles.count)
    ChooseGarageSetupFile(g, g->setupFiles.entries[size_t(row - builtIn)].name);
}

void OnColourSwatch(Screen* s, int, intptr_t index) { ChooseGarageColours(AsGarageScreen(s), int(index)); }

void OnColourRow(Screen* s, int, intptr_t row) {
  GarageScreen* g = AsGarageScreen(s);
  // Counts files only, since the built-in schemes have their own swatches. The list may have
  // become shorter since it was drawn, so the row is checked.
  if (row >= 0 && row < g->colourFiles.count) SelectGarageColoursByName(g->colourFiles.entries[size_t(row)].name);
}

// The setup commands and the colour commands must keep the same order, because ListCommands adds a
// setup command to the first command of its list: kNewColours (4) plus kDeleteSetup (2) is
// kDeleteColours (6).
enum FileCommand : int {
  kNewSetup, kUndoSetup, kDeleteSetup, kRenameSetup, kNewColours, kUndoColours, kDeleteColours, kRenameColours,
};

void OnFileCommand(Screen* s, int, intptr_t command) {
  GarageScreen* g = AsGarageScreen(s);
  switch (int(command)) {
    case kNewSetup: NewGarageSetup(g); break;
    case kUndoSetup: UndoGarageSetup(g); break;
    case kDeleteSetup: DeleteGarageSetup(g); break;
    case kRenameSetup: RenameGarageSetup(g); break;
    case kNewColours: NewGarageColours(g); break;
    case kUndoColours: UndoGarageColours(g); break;
    case kDeleteColours: DeleteGarageColours(g); break;
    case kRenameColours: RenameGarageColours(g); break;
    default: break;
  }
}

void OnGarageButton(Screen* s, int, intptr_t id) { HandleGarageButton(s, int(id)); }

// Two buttons side by side in a column row; each calls back with its value.
void ButtonPair(Screen* s, float x0, float x1, float y, const char* a, int va, const char* b, int vb,
                ButtonCallback cb, int chosen = -1) {
  const float mid = (x0 + x1) / 2;
  AddButton(s, x0, y, mid, y + kGarageRow, va, a, 0, 0, 26, Chosen(chosen == va), cb);
  AddButton(s, mid, y, x1, y + kGarageRow, vb, b, 0, 0, 26, Chosen(chosen == vb), cb);
}

// The frame both lists share: header, the order buttons (with two or more personal files), a scroll bar
// when the rows do not fit; the first row's y and the rows' right edge. Below the rows: "New" and "Undo"
// while the choice is changed, else "New ..."; "Delete" and "Rename" for a personal choice.
struct ListFrame {
  float x0, x1;
  int byName, byDate;  // order button ids
  int firstCommand;    // kNewSetup or kNewColours; the others follow in the order of FileCommand
};

float ListTop(GarageScreen* g, const ListFrame& f, const char* header, int files, bool sortedByName) {
  Screen* s = &g->screen;
  float y = kListTop;
  AddButton(nullptr, f.x0, y, f.x1, y + kGarageRow, 0, header, -1, 0, 12, Heading(), nullptr);
  y += kGarageRow;
  // With fewer than two files there is nothing to order, and the rows move up: they start at -0.78
  // without the order buttons and at -0.73 with them.
  if (files >= 2) {
    ButtonPair(s, f.x0, f.x1, y, Tx("3a_namesort"), f.byName, Tx("3a_datesort"), f.byDate, OnGarageButton,
               sortedByName ? f.byName : f.byDate);
    y += kGarageRow;
  }
  return y;
}

float ListRows(GarageScreen* g, const ListFrame& f, float y, int* scroll, int rows, int total) {
  // A list that fits is put back to its top. Otherwise the scroll position is held in range, since
  // deleting a file or changing car can shorten the list: 20 entries in 16 rows allow 0 to 4. The
  // rows then end 0.025 earlier to leave room for the bar.
  if (total <= rows) {
    *scroll = 0;
    return f.x1;
  }
  *scroll = std::clamp(*scroll, 0, total - rows);
  AddScrollBar(&g->screen, f.x0, f.x1 - 0.025f, y, f.x1, y + kGarageRow * float(rows), scroll, rows, total);
  return f.x1 - 0.025f;
}

void ListCommands(GarageScreen* g, const ListFrame& f, float y, bool changed, const char* newKey, bool personal) {
  Screen* s = &g->screen;
  // Offsets from the list's first command pick the setup or the colour version, as laid out in
  // FileCommand.
  const int c = f.firstCommand;
  if (changed)
    ButtonPair(s, f.x0, f.x1, y, Tx("3a_new_butt"), c + kNewSetup, Tx("3a_undo_btn"), c + kUndoSetup, OnFileCommand);
  else
    AddButton(s, f.x0, y, f.x1, y + kGarageRow, c + kNewSetup, Tx(newKey), 0, 0, 4, &g_uiColours.textUnselected,
              OnFileCommand);
  if (personal)
    ButtonPair(s, f.x0, f.x1, y + kGarageRow, Tx("3a_del_butt"), c + kDeleteSetup, Tx("3g_rename_b"), c + kRenameSetup,
               OnFileCommand);
}

void DrawSetupList(GarageScreen* g, const Car& car) {
  const ListFrame f{kSetupX0, kSetupX1, kGarageSetupsByName, kGarageSetupsByDate, kNewSetup};
  float y = ListTop(g, f, Tx("3a_sets_hdr"), g->setupFiles.count, (g_editorOptions & 0x2) != 0);
  const int builtIn = int(car.namedSetups.size()), total = builtIn + g->setupFiles.count;
  const float x1 = ListRows(g, f, y, &g->setupScroll, kSetupRows, total);
  for (int r = 0; r < kSetupRows && g->setupScroll + r < total; ++r) {
    const int row = g->setupScroll + r;
    const bool personal = row >= builtIn;
    const char* name = personal ? g->setupFiles.entries[size_t(row - builtIn)].name : car.namedSetups[size_t(row)].name;
    // A file is chosen by name, compared without case, and only under index -1; a built-in setup
    // goes by its index, so one that shares its name with a file is not marked along with it.
    const bool chosen = personal ? Personal(g_setupIndex) && strcasecmp(name, g_setupName) == 0 : row == g_setupIndex;
    AddButtonPlain(&g->screen, f.x0, y, x1, y + kGarageRow, row, name, 0, 0, 26, Chosen(chosen), OnSetupRow);
    y += kGarageRow;
  }
  // On the start page setups can be chosen but not created, renamed or deleted.
  if (g->startPage) return;
  // A fixed place below the header, the order buttons and all 16 rows, at 0.08, so the commands do
  // not move with the number of files.
  ListCommands(g, f, kListTop + kGarageRow * float(kSetupRows + 2) + 0.01f, g->setupChanged, "3a_new_setb",
               Personal(g_setupIndex));
}

void DrawColourList(GarageScreen* g, const Car& car) {
  const ListFrame f{kColourX0, kColourX1, kGarageColoursByName, kGarageColoursByDate, kNewColours};
  float y = ListTop(g, f, Tx("3a_cols_hdr"), g->colourFiles.count, (g_editorOptions & 0x10) != 0);
  // The built-in schemes as swatches of their first colour, three to a row; the chosen one marked.
  const float w = (f.x1 - f.x0) / 3;
  const int schemes = int(car.colours.size());
  for (int i = 0; i < schemes; ++i) {
    // Column from the remainder, row from the quotient: scheme 4 stands in the second column of
    // the second row.
    const float x = f.x0 + w * float(i % 3), top = y + kGarageRow * float(i / 3);
    const bool chosen = !Personal(g_coloursIndex) && i == g_coloursIndex;
    AddButton(&g->screen, x + 0.005f, top + 0.005f, x + w - 0.005f, top + kGarageRow - 0.005f, i, chosen ? "" : nullptr, 0,
              0, 2, &car.colours[size_t(i)].colours[0], OnColourSwatch);
  }
  // Rounds up to whole rows of swatches: four schemes take two rows, and none take no space.
  y += kGarageRow * float((schemes + 2) / 3);
  const int total = g->colourFiles.count;
  const float x1 = ListRows(g, f, y, &g->colourScroll, kColourRows, total);
  for (int r = 0; r < kColourRows && g->colourScroll + r < total; ++r) {
    const int row = g->colourScroll + r;
    const char* name = g->colourFiles.entries[size_t(row)].name;
    const bool chosen = Personal(g_coloursIndex) && strcasecmp(name, g_coloursName) == 0;
    AddButtonPlain(&g->screen, f.x0, y, x1, y + kGarageRow, row, name, 0, 0, 26, Chosen(chosen), OnColourRow);
    y += kGarageRow;
  }
  // The commands stand at -0.22 or lower; many swatch rows push them further down so that they do
  // not cover the files.
  ListCommands(g, f, std::max(y, kListTop + kGarageRow * float(kColourRows + 4)) + 0.01f, g->coloursChanged, "3a_new_colb",
               Personal(g_coloursIndex));
}

// ---- View switches and the turn row.

void OnDriverSwitch(Screen* s, int, intptr_t on) {
  GarageScreen* g = AsGarageScreen(s);
  g->driverShown = int(on);
  if (Car* car = g_garageCar) {
    // A view setting and not an edit: the setup is applied again for the new animation set, but
    // setupChanged stays as it is, so this works on built-in setups too.
    car->animationSet = on ? 0 : -1;
    ApplySetup(*car, false);
  }
}
void OnFuelSwitch(Screen* s, int, intptr_t on) { AsGarageScreen(s)->fuelShown = int(on); }
void OnSuspensionSwitch(Screen* s, int, intptr_t on) { AsGarageScreen(s)->suspensionView = int(on); }
void OnDrop(Screen* s, int, intptr_t) { DropCar(AsGarageScreen(s)); }

void SwitchRow(Screen* s, float y, const char* header, const char* off, const char* on, int value, ButtonCallback cb) {
  // The header takes the first 0.09 of the column. The two buttons report 0 and 1, the values the
  // switch fields hold, so the field itself picks the highlighted one.
  const float split = kColourX0 + 0.09f;
  AddButton(nullptr, kColourX0, y, split, y + kGarageRow, 0, header, 0, 0, 14, Heading(), nullptr);
  ButtonPair(s, split, kColourX1, y, off, 0, on, 1, cb, value);
}

void DrawSwitches(GarageScreen* g) {
  Screen* s = &g->screen;
  float y = 0.15f;
  SwitchRow(s, y, Tx("3a_drvr_hdr"), Tx("3a_out_butt"), Tx("3a_in_buttn"), g->driverShown, OnDriverSwitch);
  y += kGarageRow;
  SwitchRow(s, y, Tx("3g_fuel_hdr"), Tx("3a_out_butt"), Tx("3a_in_buttn"), g->fuelShown, OnFuelSwitch);
  y += kGarageRow;
  SwitchRow(s, y, Tx("3g_susp_hdr"), Tx("3a_off_butt"), Tx("3a_on_buttn"), g->suspensionView, OnSuspensionSwitch);
  y += kGarageRow + 0.01f;
  // While the car turns, one button to stop it takes the place of the two that start it.
  if (g->rotation)
    AddButton(s, kColourX0, y, kColourX1, y + kGarageRow, kGarageStop, Tx("3a_stop_btn"), 0, 0, 4,
              &g_uiColours.textUnselected, OnGarageButton);
  else
    ButtonPair(s, kColourX0, kColourX1, y, "\x8B", kGarageTurnLeft, "\x9B", kGarageTurnRight, OnGarageButton);
  y += kGarageRow;
  AddButton(s, kColourX0, y, kColourX1, y + kGarageRow, 0, Tx("3a_drop_btn"), 0, 0, 4, &g_uiColours.textUnselected, OnDrop);
}

// ---- Corner buttons.

void OnOk(Screen* s, int, intptr_t) {
  // With a race entry the button and the closing keys lead into the race; without one they leave
  // the garage.
  if (HasRaceEntry(AsGarageScreen(s)))
    HandleGarageJoin(s, kJoinRace);
  else
    HandleGarageButton(s, kGarageLeave);
}

void DrawCornerButtons(GarageScreen* g) {
  Screen* s = &g->screen;
  AddCornerValueButton(s, kGarageCarButton, OnGarageButton, Tx("3a_car_caps"), &g_uiColours.buttonGreen);
  AddOkButton(s, 0, OnOk);
}

// ---- Drawing the car.

void DrawSuspensionView(Car& car) {
  World* world = g_trackWorld;
  // The drawing reads its camera, scale and track from globals. They are swapped for the two views
  // and must all be put back before returning, or the rest of the frame would use them.
  g_trackWorld = nullptr;
  Camera* saved = CurrentCamera;
  static Camera camera;
  // Starts from the current camera, so settings not changed here carry over.
  camera = saved ? *saved : Camera{};
  CurrentCamera = &camera;
  const int32_t savedOrtho = OrthoScale;
  const int savedView = g_suspensionView;
  OrthoScale = 6 * 65536;
  g_suspensionView = 1;
  const int W = g_layout.windowWidth, H = g_layout.windowHeight;
  // From the side on the left, from the front on the right, 3.5 m away.
  for (int view = 0; view < 2; ++view) {
    FixedMat3 r;
    MakeRotationZX(r, view == 0 ? 0x4000 : 0x0000, 0);
    FixedVec3 u;
    FixedMat3::Transform(r, FixedVec3{0, kFixedOne, 0}, u);
    // The rotated y axis points from the car to the camera. The same vector, 3.5 times as long,
    // gives the position, so each view looks back at the car.
    camera.backAxis = u;
    camera.position = FixedVec3{car.position.x + int32_t(3.5 * u.x), car.position.y + int32_t(3.5 * u.y),
                                car.position.z + int32_t(3.5 * u.z)};
    BuildViewMatrix();
    // Each view gets one half of the window's width and its full height.
    SetCameraViewport(view == 0 ? 0 : W / 2, 0, view == 0 ? W / 2 : W, H, 0.0f, 0.0f, 1.0f, 1.0f);
    DrawCar(car, kDrawOutside, nullptr, nullptr, 0);
  }
  SetViewRect(0, 0, 0, 0);
  OrthoScale = savedOrtho;
  g_suspensionView = savedView;
  CurrentCamera = saved;
  g_trackWorld = world;
}

void StepAndDrawCar(GarageScreen* g, Car& car) {
  // The stand has its own flat ground.
  WorldGround* ground = g_world;
  g_world = nullptr;
  // Stepped before the tests for drawing, so the car goes on settling while nothing can be shown.
  StepCarAlone(car, g_frameTime, &g->carClock, &g->carSimulation);
  // Put back at once, since the drawing and the rest of the program use the world's ground.
  g_world = ground;
  if (g_engine.state != 2 || g_display.noDraw) return;
  SetEnvironmentTexture(car);
  if (g->suspensionView)
    DrawSuspensionView(car);
  else
    DrawCarPreview(car, g->heading, g->pitch, 0, 0, int32_t(0.3 * 65536), 7 * 65536, 1.0f);
}

void Rebuild(GarageScreen* g, int* countdown) {
  if (*countdown <= 0) return;
  // The work is done on the last count, and 0 means idle: a countdown set to 1 rebuilds on the
  // next call, one of 8 on the eighth.
  if (*countdown == 1) RebuildGarageModel(g);
  --*countdown;
}

Screen* CloseGarage(GarageScreen* g) {
  // A popup or the car selection still open over the garage closes with it.
  CloseChildScreens(&g->screen);
  SetFocusScreen(g->screen.parent);
  // Freed before the garage, because the car may still point to the setup and colours inside it.
  FreeGarageCar();
  // From here on late dialog callbacks find no garage and do nothing.
  g_garage = nullptr;
  OrthoScale = 0;
  // Matches the PushClearMode in OpenGarageScreen.
  PopClearMode();
  if (!g->startPage) SaveConfig();
  if (g_gameSession && SoundOn()) InitEngineSoundVoices();
  delete g;
  // The screen no longer exists, so UpdateGarageScreen hands back null in place of its pointer.
  return nullptr;
}

// A car chosen over the garage: the first built-in setup, the profile's colours, the car loaded.
void TakeNewCar(GarageScreen* g) {
  const int index = FindCarName(g_selectedCar);
  // The old index and name belong to the previous car. Pending edits have been saved by
  // SetGarageCar or the car button before this point.
  g_setupIndex = 0;
  g_setupName[0] = 0;
  g->setupChanged = g->coloursChanged = 0;
  if (index >= 0) {
    // The profile's colours are looked up by this code, so it is set before TakeProfileColours
    // runs.
    CopyText(g->carCode, g_cars[index].code, sizeof g->carCode);
    TakeProfileColours(g);
    LoadGarageCar(g, g_cars[index].longName);
  } else {
    FreeGarageCar();
    // The unknown name is still taken over, so it matches g_selectedCar on the next pass and this
    // is not repeated.
    CopyText(g->carName, g_selectedCar, sizeof g->carName);
  }
}

}  // namespace

Screen* OpenGarageScreen(Screen* parent, int startPage) {
  // One garage at a time: callbacks and outside calls reach it through the single global.
  if (g_garage) return nullptr;
  auto* g = new GarageScreen();
  g_garage = g;
  ResetSoundListener();
  InitScreen(&g->screen, parent, UpdateGarageScreen, HandleGarageKey, HandleGarageMouse, "garage", 1);
  if (startPage)
    g->startPage = 1;
  else if (g_gameMode == kModeNoSession)
    g->skipFirstFrame = 1;
  // Undone by PopClearMode in CloseGarage.
  PushClearMode(1);
  const int index = FindCarName(g_selectedCar);
  if (index >= 0) {
    // The code comes first, because the file lists, the setup and the profile colours are all
    // found through it. No car exists yet, so ApplyGarageSetupChoice just fills g->setup, which
    // LoadGarageCar then passes on.
    CopyText(g->carCode, g_cars[index].code, sizeof g->carCode);
    FillGarageLists(g);
    ApplyGarageSetupChoice(g);
    TakeProfileColours(g);
    LoadGarageCar(g, g_cars[index].longName);
  }
  SetFocusScreen(&g->screen);
  // With no car to show, the selection is reset to plain defaults and the player is sent to choose
  // a car.
  if (!g_garageCar) {
    g_setupIndex = 0;
    g_setupName[0] = 0;
    g->setup = CarSetup{};
    g->colours = ColourConfig{};
    OpenChildScreen(&g->screen, OpenCarSelectScreen(&g->screen));
  }
  return &g->screen;
}

Screen* UpdateGarageScreen(Screen* s) {
  GarageScreen* g = AsGarageScreen(s);
  // Nothing else is drawn while the skin list's skins are converted.
  if (g->pendingSkins > 0 && s->active) {
    ContinueGarageSkinList(g);
    return s;
  }
  // A request put off while the guest connection was being made is taken up again here.
  if (g->pendingLeave && !g_netSession.guestConnecting) HandleGarageJoin(s, g->pendingLeave);
  // CloseScreen only marks the screen; it is freed here, where nothing further touches it in this
  // pass.
  if (!s->active) return CloseGarage(g);
  if (g->skipFirstFrame) {
    g->skipFirstFrame = 0;
    return s;
  }
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  // Runs after the child's update, so a skin list that closed in this pass can be followed by the
  // question at once; the new box then ends the pass below.
  AskGarageQuestions(g);
  if (s->child) return s;
  Car* car = g_garageCar;
  // The player closed the car selection without choosing. A car that failed to load keeps its
  // name, so the garage stays open for another choice.
  if (!g->carName[0] && !car) {
    CloseScreen(s);
    return s;
  }
  DrawScreenTitle(g->carName, -1, g->suspensionView);
  // While the way into the race is pending, the red button stands alone and nothing can be edited.
  if (g->joinPending || g->pendingLeave) {
    const int kind = g->pendingLeave ? g->pendingLeave : kJoinRace;
    const char* key = kind == kJoinOnline ? "3g_join_btn" : kind == kJoinSpectate ? "3g_spec_btn" : "3a_capitlok";
    AddButton(nullptr, -1.0f, 0.85f, -0.75f, 1.0f, 0, Tx(key), 0, 0, 3, &g_uiColours.buttonRed, nullptr);
    // The race entry vanished while the garage waited, so there is no race left to join.
    if (g->joinPending && !HasRaceEntry(g)) CloseScreen(s);
    return s;
  }
  // The car selection reaches the garage through g_selectedCar; a changed name is acted on here,
  // once no child screen is open.
  if (strcasecmp(g_selectedCar, g->carName) != 0) {
    TakeNewCar(g);
    // The old pointer went with the old car, and the new car may have failed to load.
    car = g_garageCar;
  }
  if (!g->startPage) DrawCornerButtons(g);
  Rebuild(g, &g->modelCountdown);
  Rebuild(g, &g->wheelCountdown);
  if (!car) return s;
  if (!g->suspensionView) DrawColourList(g, *car);
  DrawSwitches(g);
  if (!g->startPage) {
    SetupTabsInput in;
    in.owner = s;
    in.setupChanged = OnSetupEdited;
    in.bodyColoursChanged = OnBodyColours;
    in.wheelColoursChanged = OnWheelColours;
    in.tyreChoice = OnTyreChoice;
    in.diffChoice = OnDiffChoice;
    in.configChoice = OnConfigChoice;
    in.passengers = OnPassengers;
    in.setupFlags = OnSetupFlags;
    in.skinList = OnSkinList;
    in.strategyChanged = OnStrategy;
    // The tabs get pointers to the garage's own setup and colours and write into them before
    // calling back.
    in.setup = &g->setup;
    in.colours = &g->colours;
    in.car = car;
    in.fuelPerLap = g->fuelPerLap;
    in.bodySlots = g->bodySlots;
    in.wheelSlots = g->wheelSlots;
    DrawSetupTabs(in);
  }
  DrawSetupList(g, *car);
  // The inner max keeps the upper bound at 0 for a car without named setups; clamp must not get an
  // upper bound below the lower one.
  if (g_setupIndex != -1) g_setupIndex = std::clamp(g_setupIndex, 0, std::max(0, int(car->namedSetups.size()) - 1));
  if (!g_inactive) {
    // Scaled by the frame time, so the speed does not depend on the frame rate. The 16-bit heading
    // wraps round at a full turn.
    const int turn = 4 * g_frameTime;
    if (g->rotation == 1) g->heading = uint16_t(g->heading + turn);
    if (g->rotation == 2) g->heading = uint16_t(g->heading - turn);
  }
  if (g_engine.state == 2) UpdateNumberPlateTextures();
  // Set before the step, so the car settles under the fuel shown: the starting fuel, or none when
  // the switch is out.
  SetFuelPercent(*car, g->fuelShown ? float(g_fuelStart) : 0.0f);
  StepAndDrawCar(g, *car);
  return s;
}

void HandleGarageKey(Screen* s, int key) {
  GarageScreen* g = AsGarageScreen(s);
  // Keys are ignored while joining, on the start page and while a child screen is open.
  if (g->joinPending || g->pendingLeave || g->startPage || s->child) return;
  switch (key) {
    case kKeyEnter:
    case kKeyEsc:
    case 'Q':
    case 'X':
      OnOk(s, 0, 0);
      return;
    case kKeySpace:
      DropCar(g);
      return;
    default:
      HandleMenuMessageKey(s, key);
      return;
  }
}

int HandleGarageMouse(Screen* s, const MouseRecord& mouse) {
  GarageScreen* g = AsGarageScreen(s);
  // Returns 0 for the mouse while joining, so no button can change the selection under the pending
  // request.
  if (g->joinPending || g->pendingLeave) return 0;
  return HandleButtonMouse(s, mouse);
}

void HandleGarageButton(Screen* s, int id) {
  GarageScreen* g = AsGarageScreen(s);
  const bool both = g_control && g_shift;
  switch (id) {
    case kGarageLeave:
      // A driver already in the race goes through HandleGarageJoin instead, where OnOk sends him.
      if (g_raceState && g_raceState->FindLocalDriver()) return;
      SaveGarageSetup(g);
      SaveGarageColours(g);
      CloseScreen(s);
      return;
    case kGarageCarButton:
      // Saved now, since choosing another car resets the selection and the changed flags.
      SaveGarageSetup(g);
      SaveGarageColours(g);
      OpenChildScreen(s, OpenCarSelectScreen(s));
      return;
    case kGarageStop:
      g->rotation = 0;
      if (both) g->heading = 0;
      return;
    case kGarageTurnLeft:
    case kGarageTurnRight:
      if (both) {
        // With Control and Shift the car stops at a fixed angle, an eighth of a turn to either
        // side: 0xE000 is 65536 - 0x2000.
        g->heading = id == kGarageTurnLeft ? 0x2000 : 0xE000;
        g->rotation = 0;
      } else {
        g->rotation = id == kGarageTurnLeft ? 1 : 2;
      }
      return;
    case kGarageSetupsByName:
    case kGarageSetupsByDate:
      // The bit is read again by FillGarageLists, so the refill must follow the change.
      g_editorOptions = id == kGarageSetupsByName ? g_editorOptions | 0x2 : g_editorOptions & ~0x2;
      FillGarageLists(g);
      return;
    case kGarageColoursByName:
    case kGarageColoursByDate:
      g_editorOptions = id == kGarageColoursByName ? g_editorOptions | 0x10 : g_editorOptions & ~0x10;
      FillGarageLists(g);
      return;
    default:
      return;
  }
}

void HandleGarageJoin(Screen* s, int kind) {
  GarageScreen* g = AsGarageScreen(s);
  // Saved even if the request must wait. On the later attempt the changed flags are clear and
  // these calls do nothing unless a save failed.
  SaveGarageSetup(g);
  SaveGarageColours(g);
  if (g_netSession.guestConnecting) {
    g->pendingLeave = kind;
    return;
  }
  g->pendingLeave = 0;
  if (kind != kJoinRace) {
    // Joining and spectating an online race come with the online race requests.
    AddErrorMessage(TranslateMessageText("not available yet"));
    return;
  }
  // A second press while the first request is under way is ignored.
  if (!HasRaceEntry(g) || g->joinPending) return;
  if (g_netSession.falseStart) {
    AddErrorMessage(Tx("3h_falsesta"));
    return;
  }
  RaceEntry* e = g_raceState ? g_raceState->FindLocalDriver() : nullptr;
  if (!e) {
    // Over the race setup screen: the driver enters the grid with this car.
    if (JoinRaceFromGarage(s->parent)) {
      g->joinPending = 1;
      // No answer to a car choice has to be awaited on this path, so the garage closes straight
      // away.
      CloseGarageIfJoining();
    }
    return;
  }
  // Sent only when edited, and queued before the car choice goes out.
  if (g->strategyChanged) {
    const uint8_t m[8] = {kMsgAiFuel,         e->driver.entrantId,  0, 0, uint8_t(g_fuelStart), uint8_t(g_fuelPit),
                          uint8_t(g_tyreLimit), uint8_t(g_strategy)};
    QueueGameMessage(m, sizeof m);
    g->strategyChanged = 0;
  }
  // The garage now waits: it closes when CloseGarageIfJoining is called, or by its own update if
  // the race entry disappears.
  g->joinPending = 1;
  SendCarChoice(*e, -1, g->carName);
}

void SetGarageCar(Screen* s, const char* longName) {
  GarageScreen* g = g_garage;
  if (!g || s != &g->screen || !longName) return;
  // Saved while g->carCode still names the old car, from which the file paths are built. The new
  // car itself is loaded by a later UpdateGarageScreen.
  SaveGarageSetup(g);
  SaveGarageColours(g);
  CopyText(g_selectedCar, longName, sizeof g_selectedCar);
}

void CloseGarageIfJoining() {
  // Does nothing unless a join is pending, so a garage opened for browsing stays open.
  if (g_garage && g_garage->joinPending) CloseScreen(&g_garage->screen);
}

void RefreshGarageLists() {
  if (g_garage) FillGarageLists(g_garage);
}

// Reads the file names again; the setup being edited is left alone.
void ReloadGarageSetups() { RefreshGarageLists(); }

void ReloadGarageCarGraphics() {
  // Needs both a garage and a car, and leaves setup and colours as they are.
  if (g_garage && g_garageCar) RebuildGarageModel(g_garage);
}

}  // namespace kvz
