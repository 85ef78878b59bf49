// The route of an autocross layout: its start position and the finish line and checkpoints a car must
// cross in order, built from the layout's markers as a whole and judged before laps are timed on it.
#include <algorithm>
#include <cstdio>

#include "core/dmath.h"
#include "core/uitext.h"
#include "ui/message.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

LayoutRoute g_layoutRoute;
int g_lessonNoFinishLine = 0;

namespace {

const ColourBytes kInfoColour{200, 200, 200};
const ColourBytes kErrorColour{250, 140, 120};

// A marker at heading 0 faces +y: forward is (0, 65536) and across (65536, 0) in 16.16. The width
// is shifted to the same scale; a halfWidth of 0 is how BuildLayoutRoute recognises a line without
// a marker.
RouteCheckpoint LineOf(const ModelInstance& m) {
  RouteCheckpoint c;
  c.position = FixedVec3{m.x, m.y, RoundEven(m.height * 65536.0f)};
  const float s = DSin(m.heading), k = DCos(m.heading);
  c.forward[0] = RoundEven(-s * 65536.0f);
  c.forward[1] = RoundEven(k * 65536.0f);
  c.across[0] = RoundEven(k * 65536.0f);
  c.across[1] = RoundEven(s * 65536.0f);
  c.halfWidth = int32_t(m.routeWidth) << 16;
  return c;
}

}  // namespace

// A layout's route replaces the world's own checkpoints only while it is valid: BuildLayoutRoute
// sets routeCount to 0 on refusal, which brings the world's count back.
int World::GetCheckpointCount() const {
  return this == g_trackWorld && g_layoutRoute.routeCount > 0 ? g_layoutRoute.routeCount : checkpointCount;
}

int GetRouteRole(const ModelInstance& m) {
  // The start flag wins over the route flag. Below, index 0 is the finish line and 1 to 3 are the
  // checkpoints.
  if (m.instanceFlags & kInstanceNumbered) return kRoleStart;
  if (m.instanceFlags & kInstanceRoute) return (m.routeIndex & 3) + kRoleFinish;
  return kRolePlain;
}

const char* RouteRoleName(int role) {
  static const char* const kKeys[] = {"3a_actobjct", "3a_actstart", "3a_actfinsh", "3a_actchck1",
                                      "3a_actchck2", "3a_actchck3", "3g_actcircl"};
  return Tx(kKeys[std::clamp(role, 0, 6)]);
}

bool LayoutRoleExists(int role) {
  for (int i = 0; i < LayoutObjectCount(); ++i)
    if (const ModelInstance* m = LayoutObjectAt(i); m && GetRouteRole(*m) == role) return true;
  return false;
}

bool LayoutHasStartPosition() { return g_trackWorld && LayoutRoleExists(kRoleStart); }

void ClearLayoutRoute() {
  g_layoutRoute = LayoutRoute{};
  if (g_trackWorld) g_trackWorld->routeStart = {};
}

// Markers are gathered first and judged afterwards, as they may stand in the list in any order.
// Errors are shown whenever report is set, plain information only outside lessons. The start
// position stays set even when the lines are refused.
void BuildLayoutRoute(bool report) {
  const bool info = report && LessonPhase() == 0;
  ClearLayoutRoute();
  World* w = g_trackWorld;
  if (!w) return;
  LayoutRoute& r = g_layoutRoute;
  for (int i = 0; i < LayoutObjectCount(); ++i) {
    const ModelInstance* m = LayoutObjectAt(i);
    if (!m) continue;
    const int role = GetRouteRole(*m);
    if (role == kRoleStart) {
      w->routeStart.set = true;
      w->routeStart.position = FixedVec3{m->x, m->y, RoundEven(m->height * 65536.0f)};
      w->routeStart.heading = m->heading;
    } else if (role >= kRoleFinish && role <= kRoleCheckpoint3) {
      // A later marker of the same role replaces the earlier one. The count becomes the highest
      // line index plus one: a finish line with checkpoint 3 alone gives 4, and the gaps are found
      // below.
      r.lines[role - kRoleFinish] = LineOf(*m);
      r.routeCount = std::max(r.routeCount, role - 1);
    }
  }
  if (r.routeCount == 0) {
    if (w->checkpointCount == 0 && info) AddMessagePair(Tx("3a_actnochk"), Tx("3a_notiming"), &kInfoColour);
    return;
  }
  if (r.lines[0].halfWidth == 0 && !g_lessonNoFinishLine) {
    if (report) AddMessagePair(Tx("3a_actnofin"), Tx("3a_notiming"), &kErrorColour);
    r.routeCount = 0;
    return;
  }
  if (r.routeCount == 1) {
    if (report) AddColourMessage(Tx("3a_actfnnoc"), &kErrorColour);
    r.routeCount = 0;
    return;
  }
  bool missing = false;
  // Every gap is reported before the route is refused: a finish line with checkpoint 3 alone
  // reports 1 and 2.
  for (int n = 1; n < r.routeCount; ++n) {
    if (r.lines[n].halfWidth != 0) continue;
    missing = true;
    if (report) {
      char line[96];
      std::snprintf(line, sizeof line, Tx("3a_accpxnof"), n);
      AddColourMessage(line, &kErrorColour);
    }
  }
  if (missing) {
    r.routeCount = 0;
    return;
  }
  if (!info) return;
  char line[96];
  // The count includes the finish line, so 2 means one checkpoint.
  if (r.routeCount == 2)
    std::snprintf(line, sizeof line, "%s", Tx("3a_aconechk"));
  else
    std::snprintf(line, sizeof line, Tx("3a_acxchckp"), r.routeCount - 1);
  AddColourMessage(line, &kInfoColour);
}

}  // namespace kvz
