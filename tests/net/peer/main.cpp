// One computer of a loopback session for the network tests: the host (--host GUESTS, which prints
// "port P" first) or guest NUMBER (--guest NUMBER --port P). Each queues test game messages of random
// sizes at random frames and prints every one it executes as "x STEP SENDER SEQUENCE CRC", so that the
// test can compare what the computers executed. Every wait is bounded by --deadline-ms; with
// --idle-exit-ms a computer ends when no step was due for that long; a guest also ends when its session
// does (its host was lost).
//
// For the game message table: with --race every computer has one entrant (id 100 + n) per computer n
// and --admin N gives computer N administrator rights; every game message that passes the table is
// printed as "g STEP SENDER TYPE" instead of acting, and every message line as "m STEP TEXT". --send
// TYPE[:ABOUT[:DELTA]] (repeatable) queues a game message of its table size + DELTA naming the entrant of
// computer ABOUT (this one by default) at session step --at.
//
// With --race --drive every entrant has a rig car, this computer's own local and the others driven from
// elsewhere, in a running race: the own car drives at 10 m/s until step 500 and then stands, each
// computer sending its car's position packets; at step 700 guest 1's car completes a lap, makes a pit
// stop with 20 kg more ballast in its new setup and gets a drive-through penalty (its own messages), and
// the host resets it. Each computer sends
// the car choice of its entrant first (--bad-car: a built-in model with a wrong check value). At step
// 1100 every computer prints "car ID X Y laps L stops S penalty P ballast B choice NAME" for each car.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vector>

#include "core/crc32.h"
#include "core/log.h"
#include "net/connections.h"
#include "net/game_frame.h"
#include "net/game_messages.h"
#include "net/loopback_rig.h"
#include "net/players.h"
#include "platform/clock.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "tests/net/session_race.h"
#include "core/bytes.h"
#include "core/cartable.h"
#include "core/dmath.h"
#include "core/program.h"
#include "devices/response_tables.h"
#include "race/car_rules.h"
#include "race/entrants.h"
#include "race/race_progress.h"
#include "race/session.h"
#include "vehicle/drive_rig.h"
#include "vehicle/repair.h"
#include <unistd.h>

using namespace kvz;

namespace {

constexpr uint8_t kTestMessage = 200;
// Frames a host runs at least after it lost a computer.
constexpr int kFramesAfterLoss = 100;
int g_lastStep = 0;  // executions after this step are not printed

void Executed(const uint8_t* m, int length, int sender) {
  if (g_processedStep > g_lastStep || length < 4) return;
  const uint32_t crc = Crc32AddBytes(0, m, size_t(length));
  std::printf("x %d %d %d %08x\n", int(g_processedStep), sender, int(m[2] | m[3] << 8), crc);
}

void Dispatched(const uint8_t* m, int, int sender) {
  std::printf("g %d %d %d\n", int(g_processedStep), sender, int(m[0]));
}

void Line(const char* text, int) { std::printf("m %d %s\n", int(g_processedStep), text); }

struct Send {
  int type = 0, about = -1, delta = 0;
};

void QueueTableMessage(const Send& s) {
  const int size = GameMessageRowOf(s.type).size + s.delta;
  const int about = 100 + (s.about >= 0 ? s.about : OwnConnection());
  uint8_t m[kMaxGameMessage] = {uint8_t(s.type), uint8_t(about)};
  // A grid change removes the entrant named in its third byte.
  if (s.type == 11) m[1] = 0, m[2] = uint8_t(about);
  if (size >= 1 && size <= kMaxGameMessage) QueueGameMessage(m, size);
}

// ---- Driving (--drive).

constexpr int kStopStep = 500, kEventStep = 700, kPrintStep = 1100;

RaceEntry* EntrantOf(RaceState& rs, int connection) {
  for (int i = 0; i < rs.entrantCount; ++i)
    if (rs.entrants[i].driver.connection == connection) return &rs.entrants[i];
  return nullptr;
}

void GiveCars(RaceState& rs) {
  BuildTrigTables();
  BuildResponseTables();
  const std::string path = "/tmp/kvz-peer-rig-" + std::to_string(getpid()) + ".veh";
  for (int i = 0; i < rs.entrantCount; ++i) {
    RaceEntry& e = rs.entrants[i];
    e.car = MakeRigCar(path).release();
    PlaceRigCar(*e.car, 20.0f * float(i), 0.0f, 0.0f, 0, 50.0f);
    e.car->gear = 2;
    if (e.driver.connection != OwnConnection()) SetRemoteControl(*e.car);
  }
  std::remove(path.c_str());
}

// The own entrant's car choice as the program sends it; a bad car claims a built-in model with a check
// value that is not the one the host expects.
void SendOwnCarChoice(RaceState& rs, bool badCar) {
  RaceEntry* e = EntrantOf(rs, OwnConnection());
  if (!e) return;
  const char* name = g_cars[badCar ? 0 : 2 + OwnConnection()].longName;
  std::snprintf(e->choice.carName, sizeof e->choice.carName, "%s", name);
  uint8_t m[kCarChoiceMessageBytes] = {};
  PutLe32(m + 4, CarCheckValue(name) + (badCar ? 1 : 0));
  MakeCarChoiceMessage(*e, m);
  QueueGameMessage(m, sizeof m);
}

// The own car drives along y, then stands in neutral.
void DriveOwnCar(RaceState& rs) {
  RaceEntry* e = EntrantOf(rs, OwnConnection());
  if (!e || !e->car) return;
  Car& car = *e->car;
  if (rs.raceClock <= kStopStep) {
    car.position.y = int32_t(rs.raceClock) * 6554;
    car.velocity = Vec3{0.0f, 10.0f, 0.0f};
  } else if (car.gear != 1) {
    car.position.y = kStopStep * 6554;
    car.velocity = Vec3{};
    car.gear = 1;
  }
}

// Guest 1's car: a lap, a pit stop with a new setup and a penalty from its own computer; the reset from
// the host.
void QueueEvents(RaceState& rs) {
  const RaceEntry* e = EntrantOf(rs, 1);
  if (!e) return;
  const uint8_t id = e->driver.entrantId;
  if (OwnConnection() == 1) {
    uint8_t lap[12] = {39, id, 1, 0};
    PutLe32(lap + 4, 6543);
    PutLe32(lap + 8, 6543);
    QueueGameMessage(lap, sizeof lap);
    const uint8_t stop[4] = {60, id, 0, 0};
    QueueGameMessage(stop, sizeof stop);
    CarSetup setup = e->choice.setup;
    setup.ballast = uint8_t(setup.ballast + 20);
    uint8_t fit[4 + sizeof setup] = {67, id, 0, 0};
    std::memcpy(fit + 4, &setup, sizeof setup);
    QueueGameMessage(fit, sizeof fit);
    const uint8_t penalty[4] = {66, id, 2, 2};
    QueueGameMessage(penalty, sizeof penalty);
  }
  if (OwnConnection() == 0) {
    uint8_t reset[24] = {80, id, 0, 0};
    PutLe32(reset + 12, uint32_t(-30 * 65536));
    PutLe32(reset + 16, uint32_t(40 * 65536));
    QueueGameMessage(reset, sizeof reset);
  }
}

void PrintCars(const RaceState& rs) {
  for (int i = 0; i < rs.entrantCount; ++i) {
    const RaceEntry& e = rs.entrants[i];
    if (!e.car) continue;
    const Car& c = *e.car;
    std::printf("car %d %d %d laps %d stops %d penalty %d ballast %d choice %s\n", int(e.driver.entrantId),
                int(c.position.x), int(c.position.y), int(c.raceLaps), int(c.pitStopCount), int(c.penalty),
                int(e.choice.setup.ballast), e.choice.carName);
  }
}

uint32_t g_random = 1;
uint32_t Next() {
  g_random = g_random * 1103515245u + 12345u;
  return g_random >> 8;
}

}  // namespace

int main(int argc, char** argv) {
  int guests = -1, number = 0, port = 0, steps = 300, messageBytes = 64, stopReadingAt = 0, receiveBuffer = 0;
  int lingerMs = 1000, deadlineMs = 60000, percent = 30, idleExitMs = 0, sendAt = -1, admin = -1;
  bool race = false, drive = false, badCar = false;
  std::vector<Send> sends;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--race" || a == "--drive" || a == "--bad-car") {
      race = race || a == "--race";
      drive = drive || a == "--drive";
      badCar = badCar || a == "--bad-car";
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    const int v = std::atoi(argv[i + 1]);
    if (a == "--send") {
      Send s;
      std::sscanf(argv[i + 1], "%d:%d:%d", &s.type, &s.about, &s.delta);
      sends.push_back(s);
    } else if (a == "--at") sendAt = v;
    else if (a == "--admin") admin = v;
    else
    if (a == "--host") guests = v;
    else if (a == "--guest") number = v;
    else if (a == "--port") port = v;
    else if (a == "--steps") steps = v;
    else if (a == "--message-bytes") messageBytes = v;
    else if (a == "--percent") percent = v;
    else if (a == "--stop-reading") stopReadingAt = v;
    else if (a == "--receive-buffer") receiveBuffer = v;
    else if (a == "--linger-ms") lingerMs = v;
    else if (a == "--deadline-ms") deadlineMs = v;
    else if (a == "--idle-exit-ms") idleExitMs = v;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  SetLogFileName("");
  BuildCrcTable();
  SetRigMessageHandler(kTestMessage, Executed);
  if (race) {
    SetMessageSink(Line);
    for (int t = 1; t < 200; ++t)
      if (GameMessageRowOf(t).size) SetGameMessageHandler(t, Dispatched);
  }
  g_lastStep = steps;
  g_random = uint32_t(1000 + number);
  const uint32_t begin = platform::TimeMs();
  if (guests >= 0) {
    const int p = RigOpenHost();
    if (!p) return 3;
    std::printf("port %d\n", p);
    if (!RigAdmitGuests(guests, uint32_t(deadlineMs))) return 4;
  } else if (!RigJoin(uint16_t(port), number, uint32_t(deadlineMs), receiveBuffer)) {
    return 5;
  }
  RaceState rs;
  if (race) {
    test::AddEntrantPerComputer(rs, PlayerCount());
    g_raceState = &rs;
    if (admin >= 0 && admin < PlayerCount()) PlayerAt(admin).admin = 1;
  }
  if (drive) {
    // The real handlers; a dedicated host's remote cars move without physics between packets.
    RegisterProgressMessages();
    RegisterRuleMessages();
    RegisterEntrantMessages();
    g_dedicatedMode = kDedicatedNoGfx;
    g_gameMode = kModeRunning;
    g_racePhase = kPhaseRace;
    g_netSession.hostOptions |= 0x80;
    g_net.allowedCars = 0xFFFFF;
    rs.raceLengthCode = 5;
    GiveCars(rs);
    SendOwnCarChoice(rs, badCar);
  }
  bool eventsQueued = false, carsPrinted = false;
  std::printf("started %d\n", OwnConnection());
  int sequence = 0, frames = 0, framesAfterLoss = -1;
  uint32_t doneAt = 0, lostAt = 0, steppedAt = platform::TimeMs();
  bool reading = true;
  while (platform::TimeMs() - begin < uint32_t(deadlineMs)) {
    // Messages only early enough to be executed by the last step on every computer, and only while
    // steps are executed: a computer that waits for a dropped peer does not fill the others' rings.
    const bool moving = platform::TimeMs() - steppedAt < 200;
    if (moving && g_targetStep + kFrameDelaySteps + 20 < steps && int(Next() % 100) < percent) {
      uint8_t m[kMaxGameMessage] = {kTestMessage, uint8_t(OwnConnection()), uint8_t(sequence), uint8_t(sequence >> 8)};
      const int length = 4 + int(Next() % uint32_t(messageBytes - 3));
      for (int i = 4; i < length; ++i) m[i] = uint8_t(Next());
      if (QueueGameMessage(m, length)) ++sequence;
    }
    if (drive) {
      rs.raceClock = std::max(g_targetStep - g_joinEffectiveStep, 0);
      for (int i = 0; i < rs.entrantCount; ++i)
        if (rs.entrants[i].car) rs.entrants[i].car->raceClock = rs.raceClock;
      DriveOwnCar(rs);
      if (!eventsQueued && g_targetStep >= kEventStep) {
        QueueEvents(rs);
        eventsQueued = true;
      }
      ApplyPendingPositions();
      if (rs.raceClock >= 100) SendCarPositions();
      if (!carsPrinted && g_processedStep >= kPrintStep) {
        PrintCars(rs);
        carsPrinted = true;
      }
    }
    if (sendAt >= 0 && g_targetStep >= sendAt) {
      for (const Send& s : sends) QueueTableMessage(s);
      sendAt = -1;
    }
    if (stopReadingAt > 0 && g_processedStep >= stopReadingAt && reading) {
      reading = false;
      std::printf("stopped reading at %d\n", int(g_processedStep));
    }
    if (RigFrame(reading).steps > 0) steppedAt = platform::TimeMs();
    ++frames;
    // A guest whose host went ends with its session.
    if (g_net.sessionOver) {
      std::printf("session over at step %d\n", int(g_processedStep));
      doneAt = platform::TimeMs();
      break;
    }
    // A computer that waits for records that no longer come (a dropped peer) ends here.
    if (idleExitMs > 0 && platform::TimeMs() - steppedAt > uint32_t(idleExitMs)) {
      std::printf("idle since step %d\n", int(g_processedStep));
      doneAt = platform::TimeMs();
      break;
    }
    const uint64_t lost = RigNewlyLost();
    for (int n = 0; n < 64; ++n)
      if (lost >> n & 1) {
        std::printf("lost %d at step %d\n", n, int(g_processedStep));
        if (!lostAt) lostAt = platform::TimeMs();
      }
    if (lostAt) {
      // The host goes on with its frames after a loss: it never waits on a connection. It lingers for
      // a count of frames as well as for the time, so that a loaded machine's slow frames still show it.
      ++framesAfterLoss;
      if (platform::TimeMs() - lostAt > uint32_t(lingerMs) && framesAfterLoss >= kFramesAfterLoss) break;
    }
    if (!doneAt && g_processedStep > steps) doneAt = platform::TimeMs();
    if (doneAt && platform::TimeMs() - doneAt > uint32_t(lingerMs)) break;
    platform::SleepMs(5);
  }
  std::printf("queued %d\n", sequence);
  if (framesAfterLoss >= 0) std::printf("frames after loss %d\n", framesAfterLoss);
  std::printf("end step %d frames %d link %s\n", int(g_processedStep), frames,
              ConnectionsInUse() > 0 && g_net.connections[0].lost ? "lost" : "open");
  CloseNetwork();
  g_raceState = nullptr;
  return doneAt || lostAt ? 0 : 2;
}
