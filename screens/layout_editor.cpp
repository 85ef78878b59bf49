// The layout editor screen: opened over a running session, it runs the free camera, shows the options
// panel, the object palette, the layout file buttons and the key help, answers its keys, and loads,
// saves and clears layout files. Editing is for single player and the host of an online game.
#include "screens/layout_editor.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/fixed.h"
#include "core/frame.h"
#include "core/input.h"
#include "core/pending.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/camera.h"
#include "ui/button.h"
#include "ui/file_list.h"
#include "ui/furniture.h"
#include "ui/message.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"
#include "vehicle/track_progress.h"
#include "render/display_mode.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "screens/key_codes.h"

namespace kvz {

// Runs as a child screen of the session: opening points the shared camera at the given place,
// saves the interface level and sets up two path followers, and the update function then does the
// per-frame work until the screen goes inactive. A frame steps the camera first, then the child
// dialog, and builds panels when neither a dialog, a layout transfer nor the hidden flag stands in
// the way. Buttons and keys lead to dialogs whose answer functions do the loading, saving,
// clearing or closing. Closing is in two steps: the screen is marked for closing, and a later
// update restores the shared state and deletes the object. This pointer holds the one open editor,
// and is null when there is none.
LayoutEditor* g_layoutEditor = nullptr;

namespace {

// Height of one panel row in the same units as the y values below, so 20 rows fill a span of 1.0.
constexpr float kEditorRow = 0.05f;

// Shown over the session while a dialog of the editor is open, and while its panels are.
int g_editorCursor = 0;

// The frame time is in milliseconds: 20 gives 0.02 s.
float FrameSeconds() { return float(g_frameTime) * 0.001f; }

// Both indices are dropped together, as their meaning depends on the palette tab and on the
// objects now in the layout; -1 stands for no selection.
void ClearSelection(LayoutEditor& e) {
  e.selectedType = -1;
  e.selectedObject = -1;
}

// ---- File commands.

void StopRecordingForLayout() { StopSprRecording(); }

// Answer of the load dialog. The session can have ended while the dialog was open, so that is
// checked first; an empty or unsuitable file name is dropped without a message.
void LoadEntered(Screen* self, const char* text, int) {
  if (GameMode() == kModeNoSession) {
    AddInfoMessage(Tx("3a_nolodent"));
    return;
  }
  if (!text || !IsPlainFileName(text)) return;
  // The loaded layout becomes the newest of the track's, so the race set-up offers it first.
  FileList files;
  // The list is sorted newest first, so entry 0 is enough for the test. The comparison ignores
  // case, and a file that is already the newest keeps its time.
  files.Fill(MakeLayoutSearchPattern().c_str(), kSortNewest, 32);
  if (files.count == 0 || strcasecmp(files.entries[0].name, text) != 0) TouchFile(LayoutFilePath(text));
  StopRecordingForLayout();
  OpenLayoutForSending(text);
  // Opening can leave a transfer running; its first packet then goes out at once instead of
  // waiting for a later call.
  if (LayoutTransferRunning()) SendLayoutPacket();
  FlushGameMessages(0);
  (void)self;
}

void SaveEntered(Screen* self, const char* text, int) {
  if (GameMode() == kModeNoSession) {
    AddInfoMessage(Tx("3a_nosavent"));
    return;
  }
  SaveLayout(text, self);
}

std::string DefaultName() { return DefaultLayoutName(); }

void OpenLoadEntry(Screen* owner, int, intptr_t) {
  const std::string initial = DefaultName();
  OpenTextEntry(owner, LoadEntered, Tx("3a_tit_ldly"), 32, 0, initial.c_str(), int(initial.size()), kEntryLoad,
                ("data/" + g_layoutFolder + "/%s.lyt").c_str());
}

// The entry starts with the current layout's name when useDefault is 0 and there is such a name,
// otherwise with the default one. The button for changed layouts passes 0, the one shown where
// placing is not allowed passes 1.
void OpenSaveEntry(Screen* owner, int useDefault, intptr_t) {
  const std::string def = DefaultName();
  const std::string initial = !useDefault && g_layoutState.layoutName[0] ? g_layoutState.layoutName : def;
  OpenTextEntry(owner, SaveEntered, Tx("3a_layoutsv"), 32, 0, initial.c_str(), int(def.size()), kEntrySave,
                ("data/" + g_layoutFolder + "/%s.lyt").c_str());
}

// Clears the layout through a message, as with other edits, then forgets its name and writes an
// empty layout under the default name. The selection goes last, since it would otherwise index
// objects that are being removed.
void ClearAnswered(Screen* owner, int, int) {
  SendLayoutClear();
  ClearLayoutName();
  FlushGameMessages(0);
  StopRecordingForLayout();
  WriteEmptyLayout(LayoutFilePath(DefaultName()));
  if (g_layoutEditor) ClearSelection(*g_layoutEditor);
  (void)owner;
}

void AskClearAll(Screen* owner, int, intptr_t) { OpenMessageBox(owner, ClearAnswered, Tx("3a_clrall_q"), nullptr, 0, 0, 0); }

void OpenOptions(Screen* owner, int, intptr_t) { OpenOptionsScreen(owner, 0); }

// The comparison makes sure that the dialog belonged to the editor that is still open before
// closing it.
void ExitAnswered(Screen* owner, int, int) {
  if (g_layoutEditor && owner == g_layoutEditor) CloseScreen(owner);
}

// ---- Panels.

void MarkMoved(Screen*, int, intptr_t) {
  if (!g_layoutEditor) return;
  g_layoutEditor->cameraMoved = g_layoutEditor->cameraMovedNow = 1;
}

// Channel 6 of the camera smoothing carries the roll. The slider sets a target for it, so the view
// turns over the smoothing time rather than jumping.
void RollChanged(Screen*, int, intptr_t) {
  if (g_layoutEditor) CameraSmoothing[6].SetTarget(g_layoutEditor->roll, 0.0f, std::clamp(g_editorSoft, 0.1f, 2.5f));
}

// Multiplying by pi / 360 turns degrees into radians and halves the angle in one go: 90 degrees
// gives 2 * tan(45 degrees) = 2.
void FieldOfViewChanged(Screen*, int, intptr_t) { g_editorProjection = 2.0f * std::tan(g_editorFov * kPi / 360.0f); }

// The array is static because the rows receive a pointer to it. Its texts are looked up again on
// each call; index 0 is no and 1 is yes, matching a flag that is off or on.
const char* const* NoYes() {
  static const char* texts[2];
  texts[0] = Tx("3a_small_no");
  texts[1] = Tx("3a_smallyes");
  return texts;
}

void AddOptionsPanel(LayoutEditor& e) {
  if ((ZiZuvButtonState() & 4) || GetClearMode(GetClearModeDepth()) == 1) return;
  // The row geometry is global, so the caller's is put back at the end; a return added between the
  // two would leave other screens' rows in this column.
  const RowGeometry* saved = g_rowGeometry;
  g_rowGeometry = &g_rowGeometries[7];  // the bottom-left column
  float y = 1.0f - kEditorRow;
  // Returns the current row and moves up by one, so the rows stack from the bottom in the order of
  // the calls: 0.95, 0.90, 0.85 and so on. A row that is left out leaves no gap.
  auto next = [&y] {
    const float at = y;
    y -= kEditorRow;
    return at;
  };
  // The speed slider edits the table entry that the camera is using now, so its target and upper
  // limit change with the mode and with following.
  const int high = g_editorCameraMode == 1 ? 1 : 0, follow = (g_screenFlags & kEditorFollow) ? 1 : 0;
  AddFloatSliderRow(&e, Tx(high ? "3a_mvspd_hi" : "3a_mvspd_lo"), next(), &g_editorSpeed[high][follow], 1.0f,
                    high ? 160.0f : 80.0f, nullptr);
  // ToggleFollowCar reads the flag as it stands after the change, and picks the car to follow or
  // forgets the one it had.
  AddFlagRow(&e, e.followLabel, next(), &g_screenFlags, kEditorFollow, NoYes(), ToggleFollowCar);
  // The upper limits, 40 and 2.6 m, equal those of the height keys in the camera code; change them
  // together.
  AddFloatSliderRow(&e, Tx("3a_height_v"), next(), &g_editorHeight, 0.4f, high ? 40.0f : 2.6f, MarkMoved);
  AddAngleSliderRow(&e, Tx("3g_roll_deg"), next(), &e.roll, -kPi / 2.0f, kPi / 2.0f, RollChanged);
  AddFloatSliderRow(&e, Tx("3a_smooth_v"), next(), &g_editorSoft, 0.1f, 2.5f, nullptr);
  AddFlagRow(&e, Tx("3a_invlok_c"), next(), &g_screenFlags, kEditorInvertLook, NoYes(), nullptr);
  AddFloatSliderRow(&e, Tx("3a_fov_valu"), next(), &g_editorFov, 10.0f, 120.0f, FieldOfViewChanged);
  AddFlagRow(&e, Tx("3a_hd_key_c"), next(), &g_screenFlags, kEditorHideKeys, NoYes(), nullptr);
  if (e.placingAllowed) AddFlagRow(&e, Tx("3a_plcobs_c"), next(), &g_screenFlags, kEditorPlace, NoYes(), nullptr);
  // Width and heading apply to objects about to be placed, so their sliders appear only with
  // placing switched on.
  if (e.placingAllowed && (g_screenFlags & kEditorPlace)) {
    AddFloatSliderRow(&e, Tx("3a_chkptw_v"), next(), &e.width, 2.0f, 30.0f, nullptr);
    AddAngleSliderRow(&e, Tx("3a_hdg_degr"), next(), &e.heading, -kPi, kPi, nullptr);
  }
  g_rowGeometry = saved;
}

// A label is a button without an owner or a handler, so a click on it has nothing to call.
void AddLabel(float x0, float y, float x1, const char* text, const ColourBytes* colour) {
  AddButton(nullptr, x0, y, x1, y + kEditorRow, 0, text, 0, 2, 16, colour, nullptr);
}

// Stacks rows upwards from the bottom right, moving y by a row after an item, so optional buttons
// leave no holes. Without the right to place, the column shrinks to a save button, and that only
// if the layout has something in it.
void AddFileButtons(LayoutEditor& e) {
  const float x0 = 0.75f, x1 = 1.0f;
  float y = 1.0f - kEditorRow;
  // Circles are counted apart from the other objects, so both counts are needed to tell whether
  // the layout is empty.
  const int total = LayoutObjectCount() + g_layoutState.circleCount;
  if (e.placingAllowed) {
    AddLabel(x0, y, x1, g_layoutState.layoutName[0] ? g_layoutState.layoutName : Tx("3a_unnm_brk"), &g_uiColours.bigText);
    y -= kEditorRow;
    if (total)
      std::snprintf(e.objectsText, sizeof e.objectsText, Tx("3a_objs_num"), total);
    else
      CopyText(e.objectsText, Tx("3a_emty_brk"), sizeof e.objectsText);
    AddLabel(x0, y, x1, e.objectsText, &g_uiColours.bigText);
    y -= kEditorRow;
    if (g_layoutState.status == kLayoutChanged) {
      AddButton(&e, x0, y, x1, y + kEditorRow, 0, Tx("3a_savechan"), 0, 0, 3, &g_uiColours.buttonGreen, OpenSaveEntry);
      y -= kEditorRow;
    }
    AddButton(&e, x0, y, x1, y + kEditorRow, 0, Tx("3a_loadlayo"), 0, 0, 3, &g_uiColours.buttonCol, OpenLoadEntry);
    y -= kEditorRow;
    AddButton(&e, x0, y, x1, y + kEditorRow, 0, Tx("3a_opselect"), 0, 0, 3, &g_uiColours.buttonCol, OpenOptions);
    y -= kEditorRow;
    if (total) {
      AddButton(&e, x0, y, x1, y + kEditorRow, 0, Tx("3a_clearall"), 0, 0, 3, &g_uiColours.buttonRed, AskClearAll);
      y -= kEditorRow;
    }
    if ((g_screenFlags & kEditorPlace) && g_layoutRoute.lines[0].halfWidth != 0) {
      const int code = SessionRaceLengthCode();
      const int laps = LapsFromLengthCode(code);
      if (laps)
        std::snprintf(e.lapsText, sizeof e.lapsText, Tx("3a_laps_num"), laps);
      else
        CopyText(e.lapsText, Tx("3a_errorsml"), sizeof e.lapsText);
      // The -1 here and the 1 of the right-hand button reach StepLaps as its direction.
      AddButtonPlain(&e, x0, y, x0 + 0.04f, y + kEditorRow, 0, "\x8B", -1, 0, 3, &g_uiColours.buttonCol, StepLaps);
      AddLabel(x0 + 0.05f, y, x1 - 0.05f, e.lapsText, &g_uiColours.bigText);
      AddButtonPlain(&e, x1 - 0.04f, y, x1, y + kEditorRow, 0, "\x9B", 1, 0, 3, &g_uiColours.buttonCol, StepLaps);
      y -= kEditorRow;
    }
  } else if (total) {
    AddButton(&e, x0, y, x1, y + kEditorRow, 0, Tx("3a_savelayo"), 1, 0, 3, &g_uiColours.buttonCol, OpenSaveEntry);
    y -= kEditorRow;
  }
  // The distance needs both points, which is state 2; with just the start point set nothing is
  // shown.
  if (e.measuring == 2) {
    static char distance[32];
    std::snprintf(distance, sizeof distance, Tx("3g_dist_x_m"),
                  double(FixedDistance(e.measureStart, e.measureEnd)));
    AddLabel(x0, y, x1, distance, &g_uiColours.bigText);
  }
}

// Lists the keys downwards from the top left. While placing, its ten lines end at -0.5 and half a
// row is added, so the general header starts at -0.475.
void AddKeyHelp(LayoutEditor& e) {
  if ((g_screenFlags & kEditorHideKeys) || (ZiZuvButtonState() & 4)) return;
  float y = -1.0f;
  auto line = [&y](const char* key, bool header) {
    AddLabel(-1.0f, y, -0.7f, Tx(key), header ? &g_uiColours.titleGrey : &g_uiColours.bigText);
    y += kEditorRow;
  };
  if (Placing(e)) {
    line("3a_editkeys", true);
    for (const char* k : {"3a_o_object", "3a_s_startp", "3a_f_finish", "3a_cp_1_2_3", "3a_l_r_rota", "3a_w_e_wdth",
                          "3a_del_dele", "3a_m_mv_mod", "3a_c_clrsel"})
      line(k, false);
    y += kEditorRow / 2.0f;
  }
  line("3a_keys_txt", true);
  for (const char* k : {"3a_esc_exit", "3a_spc_hdsh", "3a_arrow_mv", "3a_c_ar_hgt"}) line(k, false);
  if (!(g_screenFlags & kEditorPlace)) line("3g_c_ar_rol", false);
  for (const char* k : {"3a_lmb_move", "3a_rmb_rota", "3g_v_tab_cv"}) line(k, false);
}

// "," and "." turn the heading at a radian a second; E and W widen and narrow at 4 m a second.
void PlacingKeys(LayoutEditor& e) {
  // Capping the turn at pi lets a single correction bring the heading back into range even after a
  // very long frame: 3.1 + 0.1 = 3.2 becomes about -3.08.
  const float t = std::min(FrameSeconds(), kPi);
  if (g_keyState[kKeyComma]) e.heading += t;
  if (g_keyState[kKeyPeriod]) e.heading -= t;
  if (e.heading > kPi) e.heading -= 2.0f * kPi;
  if (e.heading < -kPi) e.heading += 2.0f * kPi;
  // At most 1 m a frame, so a long frame cannot make the width leap. The limits of 2 and 30 m are
  // those of the slider.
  const float step = std::min(4.0f * FrameSeconds(), 1.0f);
  if (g_keyState['E']) e.width = std::min(e.width + step, 30.0f);
  if (g_keyState['W']) e.width = std::max(e.width - step, 2.0f);
}

// Names the followed car, or when not following the nearest one, which is the car that switching
// follow on would choose.
void FormatFollowLabel(LayoutEditor& e) {
  const Car* car = e.followedCar;
  if (!(g_screenFlags & kEditorFollow) || !car) car = NearestCarToCamera();
  const RaceEntry* entry = car && g_raceState ? g_raceState->FindByCar(car) : nullptr;
  char name[33] = {};
  // The buffer is zeroed and longer than the 24 bytes copied, so the name is terminated even if it
  // fills them all.
  if (entry) std::memcpy(name, entry->driver.name, 24);
  const char* shown = entry ? name : Tx("3a_smalnone");
  if (g_paused && e.cameraMoved)
    std::snprintf(e.followLabel, sizeof e.followLabel, "%s ^3(%s^3)", Tx("3a_flwcar_c"), shown);
  else
    std::snprintf(e.followLabel, sizeof e.followLabel, "%s (%s^8)", Tx("3a_flwcar_c"), shown);
}

// ---- The screen.

Screen* CloseEditor(LayoutEditor& e) {
  if (Camera* c = CurrentCamera) c->roll = 0;
  // Has to come before the mode is set to 2. It brings the low mode's height back into
  // g_editorHeight, which the next opening takes as its low height; after closing in high mode at
  // 30 m, that opening would otherwise start from 30.
  SetEditorCameraMode(e, 0);
  g_editorCameraMode = 2;
  g_interfaceLevel = e.savedHudMode;
  DeletePathFollower(e.cameraFollower);
  DeletePathFollower(e.visibilityFollower);
  // Read before the delete, as the caller gets the child in place of the editor.
  Screen* child = e.child;
  if (g_layoutEditor == &e) g_layoutEditor = nullptr;
  g_editorCursor = 1;
  delete &e;
  return child;
}

// The order matters: the camera moves even under a dialog, while the keys and panels are reached
// only without one. Once the screen is inactive this call deletes it, so self must not be used
// after that return.
Screen* UpdateLayoutEditor(Screen* self) {
  LayoutEditor& e = static_cast<LayoutEditor&>(*self);
  if (!self->active) return CloseEditor(e);
  e.clickButtons = 0;
  // The entry screen's own session keeps no editor of its own.
  if (GameMode() == kModeNoSession && !self->child) {
    CloseScreen(self);
    return self;
  }
  StepEditorCamera(e);
  UpdateChildScreen(self);
  if (self->child) {
    std::memset(e.latches, 1, sizeof e.latches);
    g_editorCursor = 1;
    return self;
  }
  if (g_quitState != 0) {
    CloseScreen(self);
    return self;
  }
  // During a transfer just a notice is drawn, which keeps the edit keys and file buttons out of
  // reach until the layout is complete.
  if (LayoutTransferRunning()) {
    AddButton(nullptr, 0.75f, 1.0f - kEditorRow, 1.0f, 1.0f, 0, Tx("3a_loadinfo"), 0, 0, 18, &g_uiColours.bigText, nullptr);
    return self;
  }
  // These keys come before the hidden test, so they work with the panels hidden too. The camera
  // has already been stepped, so a height change shows in the next frame.
  EditorFieldOfViewKeys(e);
  EditorHeightAndRollKeys(e);
  if (!g_raceState || (g_screenFlags & kEditorHidden)) {
    g_editorCursor = 0;
    return self;
  }
  g_editorCursor = 1;
  PlacingKeys(e);
  FormatFollowLabel(e);
  AddOptionsPanel(e);
  if (Placing(e)) {
    e.clickButtons = 1;
    AddPalette(e);
    ApplyLayoutEditKeys(e);
  }
  AddFileButtons(e);
  AddKeyHelp(e);
  return self;
}

void PassToParent(LayoutEditor& e, int key) {
  if (e.parent && e.parent->onKey) e.parent->onKey(e.parent, key);
}

void HandleLayoutEditorKey(Screen* self, int key) {
  LayoutEditor& e = static_cast<LayoutEditor&>(*self);
  const bool shift = g_shift != 0;
  const bool placing = Placing(e);
  switch (key) {
    case kKeyTab:
    case 'V':
      // Low and high swap; marking the camera as moved makes the next step place it at the new eye
      // height.
      SetEditorCameraMode(e, g_editorCameraMode == 1 ? 0 : 1);
      e.cameraMoved = e.cameraMovedNow = 1;
      return;
    case kKeyEsc:
    case 'X':
      if (TimelineDragging())
        EndTimelineDrag();
      else
        ExitLayoutEditor();
      return;
    case kKeySpace:
      if (shift) {
        // Wraps from tab 4 to tab 0. The selection is cleared because an index from one tab would
        // mean something else in another.
        e.paletteTab = (e.paletteTab + 1) % 5;
        ClearSelection(e);
        return;
      }
      g_screenFlags ^= kEditorHidden;
      // Hidden panels give the game its own interface level back; shown ones set it to 0.
      g_interfaceLevel = (g_screenFlags & kEditorHidden) ? e.savedHudMode : 0;
      return;
    // Taken here without action so that they do not fall through to the default case and its
    // sound.
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case 'E': case 'M': case 'S': case 'W':
    case kKeyDelete: case kKeyUp: case kKeyDown: case kKeyLeft: case kKeyRight:
      return;  // polled each frame
    case 'B': case 'I': case 'K': case 'Q': case 'R': case 'Z':
      if (shift) PassToParent(e, key);
      return;
    case 'C':
      ClearSelection(e);
      return;
    case 'D':
      ToggleDistanceMeasure(e);
      return;
    case 'F':
      if (shift) {
        if (g_screenFlags & kEditorHidden) {
          PassToParent(e, key);
          // The parent may have changed the interface level, so the new one is kept for the next
          // toggle and for closing.
          e.savedHudMode = g_interfaceLevel;
        }
      } else if (!placing) {
        PassToParent(e, key);
      }
      return;
    case 'H': case 'N': case kKeyF2: case kKeyF3:
      PassToParent(e, key);
      return;
    case 'O':
      if (shift) OpenOptionsScreen(self, 0);
      return;
    case 'P':
      if (!shift) PassToParent(e, key);
      return;
    case 'T':
      OpenChatEntry(self, nullptr);
      return;
    case kKeySlash:
    case kKeyNumpadSlash:
      OpenChatEntry(self, "/");
      return;
    case kKeyComma:
    case kKeyPeriod:
      // While placing, these two keys turn the heading.
      if (!placing) PassToParent(e, key);
      return;
    default:
      PlayUiSound(3);
      return;
  }
}

}  // namespace

bool Placing(const LayoutEditor& e) {
  return e.placingAllowed && (g_screenFlags & kEditorPlace) && !(g_screenFlags & kEditorHidden);
}

bool EditorCursorShown() { return g_layoutEditor && g_editorCursor; }

// Returns the existing editor, with its camera left where it is, if one is open, and null without
// a parent or a camera.
LayoutEditor* OpenLayoutEditor(Screen* parent, const FixedVec3& position, int heading) {
  if (g_layoutEditor) return g_layoutEditor;
  if (!parent || !CurrentCamera) return nullptr;
  auto* e = new LayoutEditor();
  g_layoutEditor = e;
  InitScreen(e, parent, UpdateLayoutEditor, HandleLayoutEditorKey, HandleLayoutEditorMouse, nullptr, 1);
  OpenChildScreen(parent, e);
  e->cameraFollower = NewPathFollower();
  e->visibilityFollower = NewPathFollower();
  Camera& c = *CurrentCamera;
  c.position = position;
  c.heading = int16_t(heading);
  c.pitch = 2185;
  SetCameraForwardFromAngles();
  // The low mode is set directly, not through SetEditorCameraMode, which would replace the pitch
  // just given with a stored one. The present eye height becomes the low mode's.
  g_editorCameraMode = 0;
  e->modeHeight[0] = g_editorHeight;
  e->raceStepAtOpening = g_raceState ? g_raceState->raceClock : 0;
  // Editing is for single player and the host, never in hot-lap mode.
  const bool hotLap = g_raceState && g_raceState->hotLapping;
  // Connection 0 is the host; any other connection in a multiplayer session is a guest.
  const bool guest = g_netSession.multiplayer && OwnConnection() != 0;
  e->placingAllowed = !hotLap && !guest;
  // Saved before the next line sets the level to 0, since closing and hiding restore this value.
  e->savedHudMode = g_interfaceLevel;
  if (!(g_screenFlags & kEditorHidden)) g_interfaceLevel = 0;
  e->fovSmoother.Init(g_editorFov, 0.0f);
  e->heightSmoother.Init(g_editorHeight, 0.0f);
  // Has to be settled before StartEditorCamera, which starts the smoothing differently for a
  // followed car.
  if (g_screenFlags & kEditorFollow)
    e->followedCar = GetViewedCar();
  else
    e->cameraMovedNow = 1;
  StartEditorCamera(*e);
  LocateEditorFollowers(*e);
  if (g_screenFlags & kEditorHidden) g_editorCursor = 0;
  if (g_gameSession) g_gameSession->ResetLookAngles();
  SetFocusScreen(e);
  return e;
}

// Closes at once if nothing can be lost. Where placing is allowed, a running transfer refuses the
// exit and unsaved changes lead to a question, whose answer closes the screen through
// ExitAnswered. An editor already closing is left alone.
void ExitLayoutEditor() {
  LayoutEditor* e = g_layoutEditor;
  if (!e || !e->active) return;
  if (e->placingAllowed) {
    if (LayoutTransferRunning()) {
      AddInfoMessage(Tx("3a_noxwload"));
      return;
    }
    if (g_layoutState.status == kLayoutChanged) {
      OpenMessageBox(e, ExitAnswered, Tx("3a_chgnotsv"), Tx("3a_exanyway"), 0, 0, 0);
      return;
    }
  }
  CloseScreen(e);
}

void OpenLayoutEditorScreen(Screen* owner, const FixedVec3& position, int heading) {
  OpenLayoutEditor(owner, position, heading);
}

void DrawEditorLabels() {
  if (g_layoutEditor) AddLayoutObjectButtons(*g_layoutEditor);
}

void DrawEditorMarkers() {
  // A dialog of the editor is up: the editor draws nothing of its own.
  if (g_layoutEditor && !g_layoutEditor->child) DrawLayoutEditorMarkers(*g_layoutEditor);
}

}  // namespace kvz
