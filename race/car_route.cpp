// The autocross checks on a car: the circles it drives into (restricted areas, and route checkers that
// must be passed in order) and the route's lines it crosses; a fault costs a time penalty.
#include <cstdint>
#include <cstdlib>

#include "core/log.h"
#include "core/services.h"
#include "core/uitext.h"
#include "race/car_rules.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/session.h"
#include "render/colour.h"
#include "ui/message.h"
#include "vehicle/car.h"
#include "vehicle/race_timing.h"
#include "vehicle/track_progress.h"
#include "world/layout.h"

namespace kvz {

namespace {

constexpr int kInvalidKeySound = 3;
constexpr uint8_t kRoutePenaltySeconds = 45;
constexpr uint8_t kRoutePenaltyKind = 2;

void SayWrongRoute(Car& car) {
  AddMessage(Tx("3g_rt_wrong"), kColError);
  ReportRouteFault(car, 2);
}

}  // namespace

// Each circle is tested on the car's centre. lastArea remembers the circle entered last and is
// skipped, so a car standing in one is reported once, not at every step.
void CheckRestrictedAreas(Car& car) {
  const LayoutState& s = g_layoutState;
  CarProgress& p = car.progress;
  for (int i = 0; i < s.circleCount; ++i) {
    if (i == p.lastArea) continue;
    const LayoutObject& c = s.circles[i];
    const int64_t r = int64_t(c.Size()) * kFixedOne;
    const FixedVec3& at = s.circlePlacements[i].position;
    const int64_t dx = int64_t(car.position.x) - at.x, dy = int64_t(car.position.y) - at.y;
    // The box test comes first, so squares are formed only for differences below the radius and
    // cannot overflow for a distant circle.
    if (!(std::llabs(dx) < r && std::llabs(dy) < r && dx * dx + dy * dy < r * r)) continue;
    p.lastArea = uint8_t(i);
    if (c.IsRestrictedArea()) {
      AddMessage(Tx("3g_restarea"), kColError);
      ReportRouteFault(car, 3);
    } else if (c.heading > p.nextMarker) {
      // A checker's heading is its order number. With nextMarker at 1, number 2 is a fault and
      // leaves nextMarker alone, number 1 advances it, and number 0 passes unnoticed.
      SayWrongRoute(car);
    } else if (c.heading == p.nextMarker) {
      ++p.nextMarker;
    }
  }
}

void CheckRouteCheckpoint(Car& car) {
  const LayoutRoute& r = g_layoutRoute;
  if (r.routeCount <= 0) return;
  CarProgress& p = car.progress;
  // Checkpoint n lies at lines[n - 1]; past the last line the index wraps to 0, the finish. With
  // three lines, nextCheckpoint 4 gives 3 and so 0.
  int c = car.timing.nextCheckpoint - 1;
  if (c < 0 || c >= r.routeCount) c = 0;
  if (c == 0 && g_lessonNoFinishLine) {
    if (car.drive.stopped) PassCheckpoint(car, 1);
    return;
  }
  const RouteCheckpoint& g = r.lines[c];
  const int64_t dx = int64_t(car.position.x) - g.position.x, dy = int64_t(car.position.y) - g.position.y;
  const int64_t ahead = (dx * g.forward[0] + dy * g.forward[1]) >> 16;
  if (ahead <= 0) {
    p.behindGate = 1;
    return;
  }
  if (!p.behindGate) return;
  // The latch is spent before the width test, so passing beside the line does not count and the
  // car must get behind it again.
  p.behindGate = 0;
  const int64_t along = (dx * g.across[0] + dy * g.across[1]) >> 16;
  if (ahead > g.halfWidth || std::llabs(along) > g.halfWidth) return;
  if (c == 0) {
    if (p.nextMarker != CountLayoutExtraObjects()) SayWrongRoute(car);
    p.nextMarker = 0;
    p.lastArea = 255;
  }
  PassCheckpoint(car, c + 1);
  p.checkpointSpeed = car.speed;
}

// value, 2 for the wrong route and 3 for a restricted area, goes only into the online notice; the
// penalty does not depend on it.
void ReportRouteFault(Car& car, int value) {
  PlayUiSound(kInvalidKeySound);
  // A lesson judges its own faults; nothing is sent.
  if (g_lessonState == 1) return;
  const RaceEntry* e = FindRaceEntry(car);
  if (!e) return;
  const uint8_t m[4] = {kMsgTimePenalty, e->driver.entrantId, kRoutePenaltySeconds, kRoutePenaltyKind};
  QueueGameMessage(m, sizeof m);
  if (g_netSession.multiplayer) SendCarNotice(car, value);
}

}  // namespace kvz
