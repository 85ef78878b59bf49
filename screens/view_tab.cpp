// The View tab: the settings of the view in use (follow, heli, external, in car, the car's custom view,
// the editor's user camera), so that the player adjusts a view while looking at it. The in-car and
// custom views add the head movement under acceleration and the look controls.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/cartable.h"
#include "core/config.h"
#include "core/input.h"
#include "core/services.h"
#include "core/startup.h"
#include "core/uitext.h"
#include "race/custom_view.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/screen_layout.h"
#include "screens/options_screen.h"
#include "screens/options_tabs.h"
#include "screens/view_layouts.h"
#include "ui/button.h"
#include "ui/furniture.h"

namespace kvz {
namespace {

constexpr float kViewTabH = kTabRow;
constexpr float kDeg = 0.017453292f;

// Both texts live in the tab because the buttons keep pointers to them after UpdateViewTab
// returns. Screen has to stay the first member, as AsViewTab casts between the two.
struct ViewTab {
  Screen screen;
  char header[128] = {};
  char noCar[64] = {};
};

ViewTab* AsViewTab(Screen* s) { return reinterpret_cast<ViewTab*>(s); }

// Sliders and choices write their value through the pointer they were given; what remains is to
// mark the custom view as changed.
void SetViewsChanged(Screen*, int, intptr_t) { g_customView.changed = 1; }

void ApplyMirrorOrClockMode(Screen*, int, intptr_t) { g_customView.changed = 1; }

void SetDefaultViewMode() {
  // g_driverPosView holds the row's choice, 0 or 1, and becomes view mode 3 or 4. The layout
  // follows the mode because the custom view can bring its own field of view.
  g_viewMode = g_driverPosView == 1 ? 4 : 3;
  UpdateScreenLayout();
}

// A running session switches the view itself; without one the mode is set directly.
void ApplyDefaultDriverView(Screen*, int, intptr_t) {
  if (g_gameSession)
    g_gameSession->UseDefaultView();
  else
    SetDefaultViewMode();
}

// n is the number given to the pressed button. 1 clears the custom view's offsets and also its
// rotation and pitch, 3 turns the acceleration shift on, and 4 clears the cockpit offsets but
// leaves the cockpit angles. Other numbers return before the view is marked as changed.
void ResetViewPosition(Screen*, int, intptr_t n) {
  CustomView& v = g_customView;
  switch (n) {
    case 1: v.customRotation = v.customPitch = 0, v.customOffset[0] = v.customOffset[1] = v.customOffset[2] = 0; break;
    case 3: v.accelerationShift = 1; break;
    case 4: v.cockpitOffset[0] = v.cockpitOffset[1] = v.cockpitOffset[2] = 0; break;
    default: return;
  }
  v.changed = 1;
}

// The result indexes kModeKeys, so a mode outside 0 to 5 falls back to 3. An editing session shows
// the user camera's settings whatever g_viewMode holds.
int ShownMode() {
  if (IsEditingSession()) return 5;
  return g_viewMode >= 0 && g_viewMode <= 5 ? g_viewMode : 3;
}

// Ordered by view mode; the position is the number ShownMode returns.
const char* const kModeKeys[6] = {"3g_cvsfollo", "3g_cvshelic", "3b_cvsexter", "3a_vw_incar", "3b_vw_custm",
                                  "3h_cvsuserv"};

// Adds four rows in both branches and returns the y below them, so the rows underneath stay in
// place when the shift is switched.
float DrawHeadShiftRows(Screen* s, float y, int mode) {
  static const char* const keys[4] = {"3a_tlt1gdeg", "3a_shiftlat", "3a_shiftfwd", "3a_shiftvrt"};
  // The custom view can have the shift off. Its rows then offer a button instead of a slider, and
  // pressing one sends 3 to ResetViewPosition, which turns the shift on. The in-car view has no
  // such switch.
  if (mode == 4 && g_customView.accelerationShift == 0) {
    for (const char* k : keys) {
      AddValueRow(s, Tx(k), y, Tx("3a_smlofbrk"), 3, ResetViewPosition, nullptr);
      y += kViewTabH;
    }
    return y;
  }
  // These four amounts are globals shared by the in-car and custom views, so a change made in one
  // view shows in the other.
  AddFloatSliderRow(s, Tx(keys[0]), y, &g_tiltDpg, 0, 3, nullptr);
  y += kViewTabH;
  AddFloatSliderRow(s, Tx(keys[1]), y, &g_lspg, 0, 0.1f, nullptr);
  y += kViewTabH;
  AddFloatSliderRow(s, Tx(keys[2]), y, &g_fspg, 0, 0.1f, nullptr);
  y += kViewTabH;
  AddFloatSliderRow(s, Tx(keys[3]), y, &g_vspg, 0, 0.1f, nullptr);
  return y + kViewTabH;
}

float DrawLookRows(Screen* s, float y, int mode) {
  static const char* look[4];
  static const char* button[2];
  look[0] = Tx("3a_lookaxis"), look[1] = Tx("3a_lookstee"), look[2] = Tx("3a_lookms_x"), look[3] = Tx("3a_lookmsxy");
  button[0] = Tx("3g_l_smooth"), button[1] = Tx("3g_l_instan");
  // The custom view has its own look function, while the amounts and the button's behaviour below
  // are shared with the in-car view.
  int* function = mode == 4 ? &g_customView.lookFunction : &g_steerLook;
  AddChoiceRow(s, Tx("3a_lookfunc"), y, function, 4, look, SetViewsChanged, nullptr, 0);
  y += kViewTabH;
  // Rows appear as the function needs them: 0 shows neither slider, 1 the first, 2 and 3 both.
  if (*function > 0) {
    AddFloatSliderRow(s, Tx("3a_looksens"), y, &g_steerLookAmount, 0, 2, nullptr);
    y += kViewTabH;
  }
  if (*function > 1) {
    AddFloatSliderRow(s, Tx("3a_lookcred"), y, &g_steerLookReduce, 0, 1, nullptr);
    y += kViewTabH;
  }
  AddChoiceRow(s, Tx("3a_btnlooko"), y, &g_instantLook, 2, button, nullptr, nullptr, 0);
  return y + kViewTabH;
}

Screen* UpdateViewTab(Screen* s) {
  ViewTab* t = AsViewTab(s);
  if (!s->active) {
    // Other computers learn a changed view option of the local driver.
    if (g_raceState && !g_netSession.mprPlayback && GameMode() != 3)
      if (RaceEntry* e = g_raceState->FindLocalDriver()) SendPlayerFlagsIfChanged(*e);
    // Settings are saved once, on closing, and not at each slider step. The tab is deleted right
    // after, so s must not be used once null has been returned.
    SaveConfig();
    delete t;
    return nullptr;
  }
  // Children such as a text entry opened by a layout row need their turn even while they cover the
  // tab, so this comes before the test that skips drawing.
  UpdateChildScreen(s);
  if (IsScreenCovered(s)) return s;
  DrawScreenTitle(Tx("3a_tit_view"), 6, 0);
  static const char* driverViews[2];
  static const char* clocks2[2];
  static const char* four[4];
  static const char* driverWheel[3];
  static const char* anim[2];
  static const char* draw[3];
  driverViews[0] = Tx("3a_vw_incar"), driverViews[1] = Tx("3b_vw_custm");
  const char* const* noYes = NoYesTexts();
  clocks2[0] = Tx("3a_smalloff"), clocks2[1] = Tx("3a_smalvrtl");
  four[0] = Tx("3a_smalloff"), four[1] = Tx("3a_smalreal"), four[2] = Tx("3a_smalvrtl"), four[3] = Tx("3a_smallall");
  driverWheel[0] = Tx("3a_ishwdywy"), driverWheel[1] = Tx("3a_ishwdnwy"), driverWheel[2] = Tx("3a_ishwdnwn");
  anim[0] = Tx("3a_smlysbrk"), anim[1] = Tx("3a_smlnobrk");  // "no" (1) shown first
  draw[0] = Tx("3b_cvsnthng"), draw[1] = Tx("3b_cvswheel"), draw[2] = Tx("3g_cvsdbody");
  const RowGeometry& g = *g_rowGeometry;
  float y = kTabFirstRow;
  // Choosing a default view also switches to it at once, which changes the settings listed below.
  AddChoiceRow(s, Tx("3a_defdrvvw"), y, &g_driverPosView, 2, driverViews, ApplyDefaultDriverView, nullptr, 3);
  y += kViewTabH + kTabGap;
  const int mode = ShownMode();
  const bool car = HasCustomViewCar();
  std::snprintf(t->header, sizeof t->header, Tx("3b_set_vw_x"), Tx(kModeKeys[mode]));
  if ((mode == 3 || mode == 4) && car) {
    const size_t n = std::strlen(t->header);
    // Appends the car code behind the heading with the space that is left. snprintf ended the
    // first text inside the buffer, so n is below its size and a long translation is merely cut.
    std::snprintf(t->header + n, sizeof t->header - n, " (%s)", g_customView.carCode);
  }
  AddButton(nullptr, g.labelX0, y, g.controlX1, y + kViewTabH, 0, t->header, 0, 0, 14, &g_uiColours.titleGrey, nullptr);
  y += kViewTabH + kTabGap;
  CustomView& v = g_customView;
  switch (mode) {
    case 0:
      DrawScreenLayoutPage(s, &y, 1);
      y += kTabGap;
      // The follow view's settings are plain globals outside the custom view, hence no callback to
      // mark it as changed.
      AddFloatSliderRow(s, Tx("3g_cvw_high"), y, &g_fvHeight, 0, 1, nullptr);
      y += kViewTabH;
      AddFloatSliderRow(s, Tx("3g_cvw_angl"), y, &g_fvPitch, 0, 45, nullptr);
      y += kViewTabH;
      AddFloatSliderRow(s, Tx("3g_cvw_dist"), y, &g_fvDist, 3, 10, nullptr);
      y += kViewTabH;
      AddFloatSliderRow(s, Tx("3g_cvw_vlag"), y, &g_fvLag, 0.1f, 0.5f, nullptr);
      y += kViewTabH;
      AddChoiceRow(s, Tx("3g_fixedfwd"), y, &g_fvDir, 2, noYes, nullptr, nullptr, 0);
      break;
    case 1:
    case 2:
    case 5:
      // The user camera keeps its own field of view. The layout page called with 0 has no such
      // row, so it is added here.
      if (mode == 5) {
        AddFloatSliderRow(s, Tx("3a_fov_valu"), y, &g_editorFov, 10, 120, nullptr);
        y += kViewTabH;
      }
      DrawScreenLayoutPage(s, &y, 0);
      y += kTabGap;
      AddChoiceRow(s, Tx("3a_clokmode"), y, &g_clocksExternal, 2, clocks2, ApplyMirrorOrClockMode, nullptr, 0);
      break;
    case 3:
      DrawScreenLayoutPage(s, &y, 1);
      y += kTabGap;
      // Cockpit angles and offsets belong to the car's custom view, so without such a car these
      // rows are left out.
      if (car) {
        // The slider's value and limits are in radians: 45 x kDeg is about 0.785.
        AddAngleSliderRow(s, Tx("3a_pitchviw"), y, &v.cockpitPitch, -45 * kDeg, 45 * kDeg, SetViewsChanged);
        y += kViewTabH;
        AddAngleSliderRow(s, Tx("3b_rotatviw"), y, &v.cockpitRotation, -45 * kDeg, 45 * kDeg, SetViewsChanged);
        y += kViewTabH;
        AddFloatSliderRow(s, Tx("3b_cvwxoffs"), y, &v.cockpitOffset[0], -0.05f, 0.05f, SetViewsChanged);
        // The button shares the row of the first offset but resets the three together, so it shows
        // as selected only when they are all zero.
        const bool zero = v.cockpitOffset[0] == 0 && v.cockpitOffset[1] == 0 && v.cockpitOffset[2] == 0;
        AddButton(s, 0.2f, y, 0.5f, y + kViewTabH, 4, Tx("3g_c_defaul"), 0, 0, 0,
                  zero ? &g_uiColours.textSelected : nullptr, ResetViewPosition);
        y += kViewTabH;
        AddFloatSliderRow(s, Tx("3b_cvwyoffs"), y, &v.cockpitOffset[1], 0, 0.2f, SetViewsChanged);
        y += kViewTabH;
        AddFloatSliderRow(s, Tx("3b_cvwzoffs"), y, &v.cockpitOffset[2], -0.05f, 0.05f, SetViewsChanged);
        y += kViewTabH + kTabGap;
      }
      AddChoiceRow(s, Tx("3a_moveanim"), y, &g_disableAnimView, 2, anim, nullptr, nullptr, 1);
      y += kViewTabH + kTabGap;
      if (car) {
        AddFloatSliderRow(s, Tx("3g_mirror_x"), y, &v.cockpitMirrorOffset[0], 0, 0.4f, SetViewsChanged);
        y += kViewTabH;
        AddFloatSliderRow(s, Tx("3g_mirror_z"), y, &v.cockpitMirrorOffset[1], -0.02f, 0.1f, SetViewsChanged);
        y += kViewTabH;
      }
      AddCycleRow(s, Tx("3a_drawdrwh"), y, &g_internalShow, 3, driverWheel, nullptr, nullptr);
      y += kViewTabH;
      AddChoiceRow(s, Tx("3a_mirrmode"), y, &g_mirrorInternal, 4, four, ApplyMirrorOrClockMode, nullptr, 0);
      y += kViewTabH;
      AddChoiceRow(s, Tx("3a_clokmode"), y, &g_clocksInternal, 4, four, ApplyMirrorOrClockMode, nullptr, 0);
      y += kViewTabH + kTabGap;
      AddButton(nullptr, g.labelX0, y, g.labelX1, y + kViewTabH, 0, Tx("3g_accelmov"), 0, 0, 14, &g_uiColours.textUnselected,
                nullptr);
      // The heading occupies the row at y, so the sliders start one row lower.
      y = DrawHeadShiftRows(s, y + kViewTabH, mode) + kTabGap;
      DrawLookRows(s, y, mode);
      break;
    case 4:
      // With no custom-view car there is nothing to edit; the text prepared in OpenViewTab takes
      // the place of the rows.
      if (!car) {
        AddButton(nullptr, g.labelX0, y, g.controlX1, y + kViewTabH, 0, t->noCar, 0, 0, 14, GetInfoTextColour(), nullptr);
        break;
      }
      DrawScreenLayoutPage(s, &y, 1);
      y += kTabGap;
      AddAngleSliderRow(s, Tx("3a_pitchviw"), y, &v.customPitch, -45 * kDeg, 45 * kDeg, SetViewsChanged);
      y += kViewTabH;
      AddAngleSliderRow(s, Tx("3b_rotatviw"), y, &v.customRotation, -180 * kDeg, 180 * kDeg, SetViewsChanged);
      y += kViewTabH;
      AddFloatSliderRow(s, Tx("3b_cvwxoffs"), y, &v.customOffset[0], -2, 2, SetViewsChanged);
      // Centring is offered only while a session has a viewed car. The highlight looks at the
      // offsets alone, though pressing the button clears the rotation and pitch as well.
      if (g_gameSession && GetViewedCar()) {
        const bool centred = v.customOffset[0] == 0 && v.customOffset[1] == 0 && v.customOffset[2] == 0;
        AddButton(s, 0.2f, y, 0.5f, y + kViewTabH, 1, Tx("3g_c_centre"), 0, 0, 0,
                  centred ? &g_uiColours.textSelected : nullptr, ResetViewPosition);
      }
      y += kViewTabH;
      AddFloatSliderRow(s, Tx("3b_cvwyoffs"), y, &v.customOffset[1], -3, 3, SetViewsChanged);
      y += kViewTabH;
      AddFloatSliderRow(s, Tx("3b_cvwzoffs"), y, &v.customOffset[2], -0.6f, 0.6f, SetViewsChanged);
      y += kViewTabH + kTabGap;
      AddChoiceRow(s, Tx("3g_cvw_main"), y, &v.type, 3, draw, SetViewsChanged, nullptr, 0);
      y += kViewTabH + kTabGap;
      // Mirror offsets and the driver and wheel choice are shown for type 2, the last of the three
      // drawing choices.
      if (v.type == 2) {
        AddFloatSliderRow(s, Tx("3g_mirror_x"), y, &v.customMirrorOffset[0], 0, 0.4f, SetViewsChanged);
        y += kViewTabH;
        AddFloatSliderRow(s, Tx("3g_mirror_z"), y, &v.customMirrorOffset[1], 0, 0.1f, SetViewsChanged);
        y += kViewTabH;
        AddCycleRow(s, Tx("3a_drawdrwh"), y, &v.driverAndWheel, 3, driverWheel, SetViewsChanged, nullptr);
        y += kViewTabH;
      } else {
        // Leaves the height of the three missing rows free, so the mirror and clock rows do not
        // jump when the type changes.
        y += 3 * kViewTabH;
      }
      AddChoiceRow(s, Tx("3a_mirrmode"), y, &v.mirrorMode, 4, four, ApplyMirrorOrClockMode, nullptr, 0);
      y += kViewTabH;
      AddChoiceRow(s, Tx("3a_clokmode"), y, &v.clocksMode, 4, four, ApplyMirrorOrClockMode, nullptr, 0);
      y += kViewTabH + kTabGap;
      // This row is heading and switch in one: its value decides whether DrawHeadShiftRows adds
      // sliders or the buttons that turn the shift on.
      AddChoiceRow(s, Tx("3g_accelmov"), y, &v.accelerationShift, 2, noYes, SetViewsChanged, nullptr, 0);
      y = DrawHeadShiftRows(s, y + kViewTabH, mode) + kTabGap;
      DrawLookRows(s, y, mode);
      break;
    default:
      break;
  }
  return s;
}

}  // namespace

Screen* OpenViewTab(Screen* parent) {
  ViewTab* t = new ViewTab;
  InitScreen(&t->screen, parent, UpdateViewTab, HandleScreenKey, HandleScreenMouse, nullptr, 0);
  // Without a session nothing else has picked a view, so the default mode is set and the selected
  // car's custom view loaded before the first frame is drawn. In a session the view in use stays
  // as it is.
  if (!g_gameSession) {
    SetDefaultViewMode();
    // A null code or one that is not three characters long loads nothing, and the custom view
    // stays as it was.
    if (const char* code = GetCarCode(g_selectedCar); code && std::strlen(code) == 3) LoadCustomView(code);
  }
  std::snprintf(t->noCar, sizeof t->noCar, "[%s]", Tx("3a_nocarsel"));
  SetFocusScreen(&t->screen);
  return &t->screen;
}

}  // namespace kvz
