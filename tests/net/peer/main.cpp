// One computer of a loopback session for the network tests: the host (--host GUESTS, which prints
// "port P" first) or guest NUMBER (--guest NUMBER --port P). Each queues test game messages of random
// sizes at random frames and prints every one it executes as "x STEP SENDER SEQUENCE CRC", so that the
// test can compare what the computers executed. Every wait is bounded by --deadline-ms; with
// --idle-exit-ms a computer ends when no step was due for that long.
//
// For the game message table: with --race every computer has one entrant (id 100 + n) per computer n
// and --admin N gives computer N administrator rights; every game message that passes the table is
// printed as "g STEP SENDER TYPE" instead of acting, and every message line as "m STEP TEXT". --send
// TYPE[:ABOUT[:DELTA]] (repeatable) queues a game message of its table size + DELTA naming the entrant of
// computer ABOUT (this one by default) at session step --at.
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

using namespace kvz;

namespace {

constexpr uint8_t kTestMessage = 200;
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

uint32_t g_random = 1;
uint32_t Next() {
  g_random = g_random * 1103515245u + 12345u;
  return g_random >> 8;
}

}  // namespace

int main(int argc, char** argv) {
  int guests = -1, number = 0, port = 0, steps = 300, messageBytes = 64, stopReadingAt = 0, receiveBuffer = 0;
  int lingerMs = 1000, deadlineMs = 60000, percent = 30, idleExitMs = 0, sendAt = -1, admin = -1;
  bool race = false;
  std::vector<Send> sends;
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--race") {
      race = true;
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
      // The host goes on with its frames after a loss: it never waits on a connection.
      ++framesAfterLoss;
      if (platform::TimeMs() - lostAt > uint32_t(lingerMs)) break;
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
