// The screen layout records: their file and the rows that edit the active one.
#include "screens/view_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/datafile.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "race/custom_view.h"
#include "screens/options_screen.h"
#include "ui/button.h"
#include "ui/furniture.h"
#include "ui/message_box.h"
#include "ui/text_entry.h"

namespace kvz {
namespace {

constexpr float kRadToDeg = 57.29578f;
// The same limits hold for widths read from the file and for widths typed by the player.
constexpr int kMinScreenWidth = 1024, kMaxScreenWidth = 4096;
constexpr float kMaxBezel = 20.0f, kMaxViewOffset = 0.75f;

// A float from the file: a value that is not a number keeps the field's default, so that no NaN reaches
// the layout's angles.
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

ScreenLayout& Active() { return *g_layout.active; }

// Texts of this frame's buttons; the buttons keep pointers to them until they are drawn.
char g_countTexts[2][16];
char g_widthTexts[3][24];
// DrawScreenLayoutPage fills at most five of these in a frame: three for the driving views, one
// for a narrow layout and one for the external views.
char g_infoTexts[6][96];

// The field of view a driving view uses now: the custom view's in view mode 4 with a custom-view car.
float* FieldOfViewInUse() {
  // The result points at the stored value itself, so the slider edits whichever field is in use.
  // The custom view keeps a separate field for several screens, and switching between the layouts
  // leaves the other one alone.
  if (SessionViewMode() == 4 && HasCustomViewCar())
    return g_layout.severalScreens ? &g_customView.wideFieldOfView : &g_customView.fieldOfView;
  return &Active().fieldOfView;
}

// The callback gets value back as its third argument, which is how AskScreenCount tells left (0),
// right (1) and main (2) apart. Without a callback the cell has no owner either and merely shows
// its text.
void AddControlCell(Screen* owner, float x0, float x1, float y, int value, const char* text, bool selected,
                    ButtonCallback callback) {
  const RowGeometry& g = *g_rowGeometry;
  AddButton(callback ? owner : nullptr, x0, y, x1, y + g.rowHeight, value, text, value, 0, 4,
            selected ? &g_uiColours.textSelected : &g_uiColours.textUnselected, callback);
}

void AddLabel(const char* text, float y) {
  const RowGeometry& g = *g_rowGeometry;
  AddButton(nullptr, g.labelX0, y, g.labelX1, y + g.rowHeight, 0, text, 0, 0, 14, &g_uiColours.textUnselected,
            nullptr);
}

void AddInfoText(const char* text, float y) {
  const RowGeometry& g = *g_rowGeometry;
  AddButton(nullptr, g.helpX0, y, 1.0f, y + g.rowHeight, 0, text, 0, 0, 16, GetInfoTextColour(), nullptr);
}

}  // namespace

bool ReadScreenLayout(DataFile& f, ScreenLayout& layout, int version) {
  // Work goes on in a copy, so a short stream leaves the caller's record untouched. Starting from
  // the caller's values also lets a version 0 record keep the angle and offset already there.
  ScreenLayout r = layout;
  const ScreenLayout defaults;
  r.equalWidths = uint8_t(f.ReadByte() != 0);
  // Three filler bytes complete the flag to four, the size of the fields that follow.
  for (int i = 0; i < 3; ++i) f.ReadByte();
  r.fullWidth = 0;
  r.leftCount = std::clamp(f.ReadInt(), 0, kMaxLayoutSideScreens);
  r.rightCount = std::clamp(f.ReadInt(), 0, kMaxLayoutSideScreens);
  f.ReadInt();
  // The field of view is checked for being a finite number but not limited here, unlike the bezel
  // and widths below.
  r.fieldOfView = Finite(f.ReadFloat(), defaults.fieldOfView);
  // Finite has to come before the clamp: comparisons with NaN are false, so std::clamp would hand
  // a NaN through.
  r.bezel = std::clamp(Finite(f.ReadFloat(), 0.0f), 0.0f, kMaxBezel);
  r.mainWidth = std::clamp(f.ReadInt(), kMinScreenWidth, kMaxScreenWidth);
  r.sideWidth = std::clamp(f.ReadInt(), kMinScreenWidth, kMaxScreenWidth);
  if (version >= 1) {
    r.screenAngle = Finite(f.ReadFloat(), defaults.screenAngle);
    r.viewOffset = std::clamp(Finite(f.ReadFloat(), 0.0f), -kMaxViewOffset, kMaxViewOffset);
    // Two unused values end the record. They must still be read, or the second record would start
    // 8 bytes early.
    f.ReadFloat();
    f.ReadFloat();
  }
  if (f.Failed()) return false;
  layout = r;
  return true;
}

// Field order and sizes must match what ReadScreenLayout takes at version 1; a changed record
// needs a new version number and a branch in the reader.
void WriteScreenLayout(DataFile& f, const ScreenLayout& l) {
  f.WriteByte(l.equalWidths);
  for (int i = 0; i < 3; ++i) f.WriteByte(0);
  f.WriteInt(l.leftCount);
  f.WriteInt(l.rightCount);
  f.WriteInt(0);
  f.WriteFloat(l.fieldOfView);
  f.WriteFloat(l.bezel);
  f.WriteInt(l.mainWidth);
  f.WriteInt(l.sideWidth);
  f.WriteFloat(l.screenAngle);
  f.WriteFloat(l.viewOffset);
  // The reader takes these two as floats; integer zero and float zero are the same four bytes.
  f.WriteInt(0);
  f.WriteInt(0);
}

void ReadViewsFile() {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, kViewsFile, kViewsMagic, &version, kViewsVersion)) {
    SetDefaultScreenLayouts();
    return;
  }
  // Both records or neither: a file cut short leaves the defaults.
  ScreenLayout read[2] = {g_screenLayouts[kLayoutSingleScreen], g_screenLayouts[kLayoutSeveralScreens]};
  // Skips the zero that WriteViewsFile puts before the records.
  f.ReadInt();
  if (!ReadScreenLayout(f, read[0], version) || !ReadScreenLayout(f, read[1], version)) {
    SetDefaultScreenLayouts();
    return;
  }
  g_screenLayouts[kLayoutSingleScreen] = read[0];
  g_screenLayouts[kLayoutSeveralScreens] = read[1];
}

// The single-screen record goes first, in the order ReadViewsFile expects. False means that the
// file could not be created or that closing it failed.
bool WriteViewsFile() {
  DataFile f;
  if (!f.Create(nullptr, kViewsFile, kViewsMagic, kViewsVersion)) return false;
  f.WriteInt(0);
  WriteScreenLayout(f, g_screenLayouts[kLayoutSingleScreen]);
  WriteScreenLayout(f, g_screenLayouts[kLayoutSeveralScreens]);
  return f.Close();
}

int MultiScreenState() {
  const ScreenLayoutState& s = g_layout;
  if (s.kind & kLayoutSeveral) return 2;
  // A 5760 x 1080 window gives 1, as 3 x 1080 = 3240; 3440 x 1440 gives 0, as 4320 are needed. The
  // height test keeps a window of size 0 x 0 from counting as wide.
  return s.windowWidth >= 3 * s.windowHeight && s.windowHeight > 0 ? 1 : 0;
}

int ExternalViewMode() {
  const ScreenLayoutState& s = g_layout;
  if (s.kind & kLayoutSeveral) return 1;
  // Within the wide kind the window's shape decides: 5760 x 1080 is taken as three screens (3),
  // 3440 x 1440 gets the centred part (2).
  if (s.kind & kLayoutWide) return s.windowWidth >= 3 * s.windowHeight ? 3 : 2;
  return 0;
}

void ApplyScreenLayout(Screen*, int, intptr_t) { UpdateScreenLayout(); }

// The slider may have edited the custom view's own field instead of the layout record's, so the
// custom view is marked as changed too.
void ApplyFieldOfView(Screen*, int, intptr_t) {
  UpdateScreenLayout();
  g_customView.changed = 1;
}

// k is the cell that was pressed. The main screen's count is fixed at one, so its cell just
// explains that; the other two pass k on through the text entry to SetScreenCount.
void AskScreenCount(Screen* owner, int, intptr_t k) {
  if (k == 2) {
    ShowMessage(owner, Tx("3h_onecentr"));
    return;
  }
  OpenTextEntry(owner, SetScreenCount, Tx(k == 0 ? "3h_entnumls" : "3h_entnumrs"), 2, int(k), "", 0, kEntryText,
                nullptr);
}

void SetScreenCount(Screen*, const char* text, int k) {
  // A null text counts as empty, and an entry such as 12 becomes 5.
  const int n = std::clamp(TextToInt(text ? text : ""), 0, kMaxLayoutSideScreens);
  (k == 0 ? Active().leftCount : Active().rightCount) = n;
  UpdateScreenLayout();
}

void ToggleEqualScreenWidths(Screen*, int, intptr_t) {
  Active().equalWidths = Active().equalWidths ? 0 : 1;
  UpdateScreenLayout();
}

void SetFullWidthExternalViews(Screen*, int, intptr_t v) {
  Active().fullWidth = v ? 1 : 0;
  UpdateScreenLayout();
}

// k is 0 for the main screen and 1 for the side screens. Left and right share one sideWidth, so
// both of their cells pass 1.
void AskScreenWidth(Screen* owner, int, intptr_t k) {
  OpenTextEntry(owner, SetScreenWidth, Tx(k == 0 ? "3h_entmainp" : "3h_entsidep"), 8, int(k), "", 0, kEntryText,
                nullptr);
}

void SetScreenWidth(Screen*, const char* text, int k) {
  // Out-of-range entries move to the nearest limit: 500 becomes 1024 and 9000 becomes 4096.
  const int w = std::clamp(TextToInt(text ? text : ""), kMinScreenWidth, kMaxScreenWidth);
  (k == 0 ? Active().mainWidth : Active().sideWidth) = w;
  UpdateScreenLayout();
}

void DrawScreenLayoutPage(Screen* tab, float* y, int drivingViews) {
  const RowGeometry& g = *g_rowGeometry;
  const float h = g.rowHeight;
  ScreenLayout& l = Active();
  const int n = g_layout.renderCount;
  // Kept because *y moves on while the rows are added, and the help texts are later placed beside
  // this row.
  const float firstRow = *y;

  // 1. The field of view of the driving views, the angle between screens and the offset of the centre.
  if (drivingViews) {
    float lo = 0, hi = 0;
    // The slider's limits come back through lo and hi, so this call has to precede the row below.
    ClampFieldOfView(&lo, &hi);
    float* fov = FieldOfViewInUse();
    AddFloatSliderRow(tab, Tx(n < 2 ? "3a_normlfov" : "3h_mainsfov"), *y, fov, lo, hi, ApplyFieldOfView);
    *y += h;
    // An angle between screens needs at least two renders. Its upper end is the field of view in
    // use, so narrowing that field also shortens this slider.
    if (n >= 2) {
      AddFloatSliderRow(tab, Tx("3h_monangle"), *y, &l.screenAngle, 0.0f, *fov, ApplyScreenLayout);
      *y += h;
    }
    AddFloatSliderRow(tab, Tx("3h_viewoffs"), *y, &l.viewOffset, -kMaxViewOffset, kMaxViewOffset, ApplyScreenLayout);
    *y += h;
  }

  // 2. Screens to the left, the main one, screens to the right.
  const float layoutRow = *y;
  AddLabel(Tx("3h_multiscl"), *y);
  {
    const float third = (g.controlX1 - g.controlX0) / 3.0f;
    std::snprintf(g_countTexts[0], sizeof g_countTexts[0], "\x8B %d", int(l.leftCount));
    std::snprintf(g_countTexts[1], sizeof g_countTexts[1], "%d \x9B", int(l.rightCount));
    AddControlCell(tab, g.controlX0, g.controlX0 + third, *y, 0, g_countTexts[0], l.leftCount != 0, AskScreenCount);
    AddControlCell(tab, g.controlX0 + third, g.controlX1 - third, *y, 2, "1", true, AskScreenCount);
    AddControlCell(tab, g.controlX1 - third, g.controlX1, *y, 1, g_countTexts[1], l.rightCount != 0, AskScreenCount);
  }
  *y += h;

  // 3. Widths of the main and the side screens.
  const int state = MultiScreenState();
  const int external = ExternalViewMode();
  if (state != 0) {
    AddLabel(Tx("3h_scwidths"), *y);
    if (!l.equalWidths) {
      // A single render taken as three screens (external 3) shows both side widths even with side
      // counts of 0. With one screen on the left and none on the right, outside that case, there
      // are three cells: equal, left and main.
      const bool left = external == 3 || l.leftCount > 0, right = external == 3 || l.rightCount > 0;
      const int cells = 2 + (left ? 1 : 0) + (right ? 1 : 0);
      const float w = (g.controlX1 - g.controlX0) / float(cells);
      float x = g.controlX0;
      AddControlCell(tab, x, x + w, *y, 0, Tx("3h_optequal"), false, ToggleEqualScreenWidths);
      x += w;
      std::snprintf(g_widthTexts[0], sizeof g_widthTexts[0], "\x8B %d", int(l.sideWidth));
      std::snprintf(g_widthTexts[1], sizeof g_widthTexts[1], "%d", int(l.mainWidth));
      std::snprintf(g_widthTexts[2], sizeof g_widthTexts[2], "%d \x9B", int(l.sideWidth));
      if (left) AddControlCell(tab, x, x + w, *y, 1, g_widthTexts[0], true, AskScreenWidth), x += w;
      AddControlCell(tab, x, x + w, *y, 0, g_widthTexts[1], true, AskScreenWidth);
      x += w;
      // Ending at controlX1 instead of x + w keeps rounding from leaving the last cell short of
      // the column's edge.
      if (right) AddControlCell(tab, x, g.controlX1, *y, 1, g_widthTexts[2], true, AskScreenWidth);
    } else {
      const float m = (g.controlX0 + g.controlX1) / 2.0f;
      // The selected cell has no callback: the callback toggles, so pressing the choice already in
      // force would switch it off.
      AddControlCell(tab, g.controlX0, m, *y, 0, Tx("3h_optequal"), true, nullptr);
      AddControlCell(tab, m, g.controlX1, *y, 0, Tx("3h_optunequ"), false, ToggleEqualScreenWidths);
    }
    *y += h;
  }

  // 4. External views on the whole width, or the driving views' bezels and look angle.
  if (!drivingViews) {
    if (external != 0) {
      const float m = (g.controlX0 + g.controlX1) / 2.0f;
      AddLabel(Tx("3h_fullwext"), *y);
      AddControlCell(tab, g.controlX0, m, *y, 0, Tx("3a_small_no"), l.fullWidth == 0, SetFullWidthExternalViews);
      AddControlCell(tab, m, g.controlX1, *y, 1, Tx("3a_smallyes"), l.fullWidth != 0, SetFullWidthExternalViews);
      *y += h;
    }
  } else {
    if (state == 2) {
      AddFloatSliderRow(tab, Tx("3h_bezelcom"), *y, &l.bezel, 0.0f, kMaxBezel, ApplyScreenLayout);
      *y += h;
    }
    *y += 0.5f * h;
    // The look angle is no part of the screen layout, so no callback lays the screens out again.
    AddFloatSliderRow(tab, Tx("3h_onebutlk"), *y, &g_buttonLook, 30.0f, 90.0f, nullptr);
    *y += h;
  }

  // 5. What the settings give, in the help column.
  int line = 0;
  float at = drivingViews ? firstRow : layoutRow;
  // The caller first writes g_infoTexts[line]; info then places that text and moves to the next
  // slot. Each text needs its own slot because the buttons keep pointers.
  auto info = [&](float row) {
    AddInfoText(g_infoTexts[line], row);
    ++line;
  };
  if (g_layout.totalAngle == 0.0f) {
    CopyText(g_infoTexts[line], Tx("3h_fovinval"), sizeof g_infoTexts[line]);
    info(at);
    // In the driving views the following texts move down to the layout row. Elsewhere at already
    // is the layout row, and they go one row below the message.
    at = std::max(at + h, layoutRow);
  } else if (drivingViews) {
    std::snprintf(g_infoTexts[line], sizeof g_infoTexts[line], Tx("3h_resulfov"),
                  double(g_layout.totalAngle * kRadToDeg));
    info(at);
    // The outer edges of the first and last render, shown without sign. The max keeps the index at
    // 0 if there is no render.
    std::snprintf(g_infoTexts[line], sizeof g_infoTexts[line], "\x8B %.1f\xB0 - %.1f\xB0 \x9B",
                  double(std::fabs(g_layout.views[0].leftEdge) * kRadToDeg),
                  double(std::fabs(g_layout.views[std::max(n - 1, 0)].rightEdge) * kRadToDeg));
    info(at + h);
    if (n == 1)
      CopyText(g_infoTexts[line], Tx("3h_drivuse1"), sizeof g_infoTexts[line]);
    else
      std::snprintf(g_infoTexts[line], sizeof g_infoTexts[line], Tx("3h_drivusex"), n);
    info(layoutRow);
    at = layoutRow + h;
  }
  if (g_layout.kind & kLayoutNarrow) {
    std::snprintf(g_infoTexts[line], sizeof g_infoTexts[line], Tx("3h_notwidex"), n);
    info(at);
    at += h;
  }
  // With the full-width option on, the external mode no longer matters and the default text for
  // the whole width is shown.
  switch (l.fullWidth ? 0 : external) {
    case 1: CopyText(g_infoTexts[line], Tx("3h_extvmain"), sizeof g_infoTexts[line]); break;
    case 2: std::snprintf(g_infoTexts[line], sizeof g_infoTexts[line], Tx("3h_extvxxar"), 16, 9); break;
    case 3: CopyText(g_infoTexts[line], Tx("3h_extvass3"), sizeof g_infoTexts[line]); break;
    default: CopyText(g_infoTexts[line], Tx("3h_extvfull"), sizeof g_infoTexts[line]); break;
  }
  info(at);
}

}  // namespace kvz
