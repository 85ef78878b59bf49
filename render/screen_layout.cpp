/*
 * Splits the window into a row of renders and works out their pixel ranges, yaws and projections,
 * kept in g_layout. The window's shape picks one of two layout records, and ClampFieldOfView works
 * on the picked one, so active and severalScreens must be set before it runs. The interface's
 * placement comes next, even for a window of zero width. The projections are then chained outward
 * from the main render in both directions, because a side render is derived from its inner
 * neighbour.
 */
#include "render/screen_layout.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/dmath.h"
#include "core/fixed.h"
#include "core/services.h"
#include "render/batch.h"
#include "render/display_mode.h"

namespace kvz {
namespace {

int Px(float v) { return RoundAway(v); }

// Main screen fractions of a row of screens: left..right of the main one within the whole.
void RowFractions(int left, int right, float side, float main, float* fl, float* fr) {
  // Widths are relative units: one screen on each side, all 1024 wide, gives x = 1 / 3072, and the
  // main one runs from 1/3 to 2/3.
  const float x = 1.0f / (static_cast<float>(left + right) * side + main);
  *fl = static_cast<float>(left) * side * x;
  *fr = 1.0f - static_cast<float>(right) * side * x;
}

// The counts index views, so they are held to 0..8 here, which keeps a row within that array's 17
// entries. The record itself is not changed.
int SideCount(int32_t n) { return std::clamp(n, 0, kMaxSideScreens); }

}  // namespace

ScreenLayout g_screenLayouts[2];
ScreenLayoutState g_layout;

void SetDefaultScreenLayouts() {
  ScreenLayout several;
  several.leftCount = several.rightCount = 1;
  several.fieldOfView = 60.0f;
  g_screenLayouts[kLayoutSeveralScreens] = several;
  g_screenLayouts[kLayoutSingleScreen] = ScreenLayout{};
}

namespace {
// The records start with their defaults.
struct DefaultLayouts {
  DefaultLayouts() { SetDefaultScreenLayouts(); }
} g_defaultLayouts;
}  // namespace

// The limits tighten as the row grows: three renders allow 10 to 90 degrees, five allow 6 to 72,
// and a lone one 10 times 3 to 160. A custom view's angle is only returned clamped; otherwise the
// result is written back to the record.
float ClampFieldOfView(float* minimum, float* maximum) {
  ScreenLayout& l = *g_layout.active;
  const int n = SideCount(l.leftCount) + 1 + SideCount(l.rightCount);
  const bool custom = SessionViewMode() == 4 && HasCustomViewCar();
  float f = custom ? CustomViewFieldOfView(g_layout.severalScreens) : l.fieldOfView;
  const float lo = static_cast<float>(RoundAway(30.0f / static_cast<float>(n)));
  const float hi = n > 1 ? std::min(90.0f, 360.0f / static_cast<float>(n)) : 160.0f;
  if (!(f >= lo)) f = lo;  // also not a number
  if (f > hi) f = hi;
  if (!custom) l.fieldOfView = f;
  if (minimum) *minimum = lo;
  if (maximum) *maximum = hi;
  return f;
}

void UpdateScreenLayout() { UpdateScreenLayoutFor(g_display.interfaceWidth, g_display.interfaceHeight); }

void UpdateScreenLayoutFor(int W, int H) {
  ScreenLayoutState& s = g_layout;
  s.windowWidth = W;
  s.windowHeight = H;
  // 2560x1080 stays below three to one and uses the single-screen record, 5760x1080 the other.
  s.severalScreens = W >= 3 * H ? 1 : 0;
  s.active = &g_screenLayouts[s.severalScreens ? kLayoutSeveralScreens : kLayoutSingleScreen];
  ScreenLayout& l = *s.active;
  const int left = SideCount(l.leftCount), right = SideCount(l.rightCount);
  const int n = left + 1 + right;
  s.renderCount = n;
  s.mainIndex = left;
  s.kind = kLayoutPlain;
  float fl = 0.0f, fr = 1.0f;
  bool narrow = false;
  const bool ownWidths = !l.equalWidths;
  const float sideW = ownWidths ? static_cast<float>(l.sideWidth) : 1024.0f;
  const float mainW = ownWidths ? static_cast<float>(l.mainWidth) : 1024.0f;
  if (n > 1) {
    // Renders would be narrower than high, as with three in 1920x1080 (1920 < 3240).
    if (W < n * H) {
      narrow = true;
      s.kind = kLayoutNarrow;
    } else {
      RowFractions(left, right, sideW, mainW, &fl, &fr);
      s.kind = kLayoutSeveral;
    }
  }
  if ((n == 1 || narrow) && 16 * H < 9 * W) {
    if (W >= 3 * H) {
      RowFractions(1, 1, sideW, mainW, &fl, &fr);
    } else {
      // Centres a 16:9 area: 2560x1080 gives 17280 / 23040 = 0.75, so the fractions are 0.125 and
      // 0.875 and the area is 1920 pixels wide.
      fl = (1.0f - 16.0f * static_cast<float>(H) / (9.0f * static_cast<float>(W))) / 2.0f;
      fr = 1.0f - fl;
    }
    s.kind |= kLayoutWide;
  }
  if (s.kind != kLayoutPlain && s.kind != kLayoutNarrow && !l.fullWidth) {
    s.mainLeft = Px(static_cast<float>(W) * fl);
    s.mainRight = Px(static_cast<float>(W) * fr);
  } else {
    s.mainLeft = 0;
    s.mainRight = W;
  }
  s.centreY = g_screenCy;
  s.heightFraction = g_screenYMul;
  // In -1..1 coordinates the range fl..fr has its middle at fl + fr - 1. fullWidth changes the
  // pixel range above but not this mapping.
  s.centreX = g_screenCx * (fr - fl) + (fr + fl - 1.0f);
  s.widthFraction = g_screenXMul * (fr - fl);
  Set2DScale(s.centreX, s.centreY, s.widthFraction, s.heightFraction);
  if (W == 0) {
    s.totalAngle = 0.0f;
    return;
  }

  const float f = ClampFieldOfView(nullptr, nullptr);
  const float t = std::tan(kPi * f / 360.0f);

  // Pixel ranges: the left screens from the left edge, the right ones from the right edge.
  const bool several = (s.kind & kLayoutSeveral) != 0;
  const float side = several && ownWidths ? static_cast<float>(l.sideWidth) : 1024.0f;
  const float main = several && ownWidths ? static_cast<float>(l.mainWidth) : 1024.0f;
  // Pixel width of one side screen: 5760 pixels with one equal screen on each side gives 1920.
  const float u = static_cast<float>(W) * side / (static_cast<float>(left + right) * side + main);
  for (int i = 0; i < left; ++i) {
    s.views[i].left = Px(static_cast<float>(i) * u);
    s.views[i].right = Px(static_cast<float>(i + 1) * u);
  }
  int edge = W;
  for (int j = 1; j <= right; ++j) {
    RenderView& v = s.views[left + j];
    v.right = edge;
    v.left = W - Px(static_cast<float>(j) * u);
    edge = v.left;
  }
  RenderView& m = s.views[left];
  m.left = left > 0 ? s.views[left - 1].right : 0;
  // The main render takes what the rounded side ranges leave, so rounding opens no gap between
  // neighbours.
  m.right = edge;

  if (l.screenAngle > f) l.screenAngle = f;
  const float a = l.screenAngle * kPi / 180.0f;

  const float c = l.viewOffset;
  m.yaw = 0.0f;
  m.scale = 2.0f * t;
  m.centre = c;
  m.leftEdge = std::atan((c + 1.0f) * t);
  m.rightEdge = std::atan((c - 1.0f) * t);

  auto fail = [&s] {
    s.totalAngle = 0.0f;
    s.kind |= kLayoutFailed;
  };
  auto widthOf = [](const RenderView& v) { return static_cast<float>(std::max(1, v.right - v.left)); };
  // Each side render starts where its inner neighbour's view ends, so that the edges join.
  float q = 1.0f / std::cos(m.leftEdge - m.yaw);
  for (int k = 1; k <= left; ++k) {
    const RenderView& inner = s.views[left - k + 1];
    RenderView& v = s.views[left - k];
    v.yaw = static_cast<float>(k) * a;
    // g is the cosine of the shared edge's angle off this render's axis, divided by the same for
    // the inner render. Dividing by g and scaling by the width ratio gives both renders the same
    // pixel scale along that edge. With a 60 degree view, 30 between screens and equal widths, g =
    // 1.155, h = 0.577 / 1.155 = 0.5 and the outer edge lands at 75 degrees.
    const float g = std::cos(v.yaw - inner.leftEdge) * q;
    if (g < 0.1f) return fail();
    const float h = (inner.scale / 2.0f) / g * (widthOf(v) / widthOf(inner));
    v.scale = 2.0f * h;
    // Puts the right border, centre - 1, exactly on the inner edge; the right-hand loop does the
    // same with centre + 1.
    v.centre = std::tan(inner.leftEdge - v.yaw) / h + 1.0f;
    const float e = std::atan((v.centre + 1.0f) * h);
    v.leftEdge = e + v.yaw;
    v.rightEdge = inner.leftEdge;
    q = 1.0f / std::cos(e);
  }
  q = 1.0f / std::cos(m.rightEdge - m.yaw);
  for (int k = 1; k <= right; ++k) {
    const RenderView& inner = s.views[left + k - 1];
    RenderView& v = s.views[left + k];
    v.yaw = -static_cast<float>(k) * a;
    const float g = std::cos(v.yaw - inner.rightEdge) * q;
    if (g < 0.1f) return fail();
    const float h = (inner.scale / 2.0f) / g * (widthOf(v) / widthOf(inner));
    v.scale = 2.0f * h;
    v.centre = std::tan(inner.rightEdge - v.yaw) / h - 1.0f;
    const float e = std::atan((v.centre - 1.0f) * h);
    v.rightEdge = e + v.yaw;
    v.leftEdge = inner.rightEdge;
    q = 1.0f / std::cos(e);
  }
  s.totalAngle = s.views[0].leftEdge - s.views[n - 1].rightEdge;

  // The product of scale and centre stays the same, so the picture covers a smaller angle without
  // shifting: 10 percent turns scale 1 and centre 1 into 0.9 and 1.111. The edge angles and
  // totalAngle keep their values from before this step.
  const float keep = 1.0f - l.bezel / 100.0f;
  if (several && l.bezel != 0.0f && keep > 0.0f) {
    for (int i = 0; i < n; ++i) {
      s.views[i].scale *= keep;
      s.views[i].centre /= keep;
    }
  }
}

}  // namespace kvz
