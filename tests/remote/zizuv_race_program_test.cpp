// The running program, headless, racing AI drivers while a local outside program watches over
// loopback: the lap, split and finish packets it receives match the race's results, and a button it
// places is drawn over the race (seen in screenshots the program takes for it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "remote/zizuv.h"
#include "render/bmp.h"
#include "tests/remote/program_run.h"

namespace kvz::test {
namespace {

struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  // Mean difference of the channels over a box given in screen units (-1..1), against another shot.
  double Difference(const Shot& o, float x0, float y0, float x1, float y1) const {
    const int px0 = int((x0 + 1) * 0.5f * float(w)), px1 = int((x1 + 1) * 0.5f * float(w));
    const int py0 = int((y0 + 1) * 0.5f * float(h)), py1 = int((y1 + 1) * 0.5f * float(h));
    double sum = 0;
    int n = 0;
    for (int y = py0; y < py1; ++y)
      for (int x = px0; x < px1; ++x) {
        const uint32_t a = pixels[size_t(y * w + x)], b = o.pixels[size_t(y * w + x)];
        for (int s = 0; s < 24; s += 8) sum += std::abs(int((a >> s) & 255) - int((b >> s) & 255));
        ++n;
      }
    return n ? sum / (3.0 * n) : 0.0;
  }
};

bool TakeShot(const Program& program, ZiZuvClient& c, int reqId, const std::string& name, Shot* shot) {
  Packet p = Sized(40, ZZ_SSH, reqId);
  PutText(p, 8, name);
  c.Send(p);
  const Packet reply = c.Await(ZZ_SSH, reqId, 4000);
  EXPECT_EQ(reply.size(), 40u);
  if (reply.size() != 40 || reply[3] != 0) return false;
  std::vector<uint8_t> bytes;
  std::string error;
  return ReadWholeFile(program.home + "/data/shots/" + name + ".bmp", bytes) &&
         DecodeBmp(bytes.data(), bytes.size(), &shot->w, &shot->h, &shot->pixels, &error);
}

struct Entrant {
  std::vector<Packet> splits, laps, finish;
};

TEST(ZiZuvRaceProgram, AWatcherSeesTheAiRaceAndItsButtonIsDrawnOverIt) {
  Program program("AI Drivers 3\n");
  ZiZuvClient c;
  ASSERT_TRUE(program.Join(c, "race watcher", 1, kZziLocal)) << program.Lines();
  ASSERT_TRUE(StartAiRace(c)) << program.Lines();

  // The clock stands while the shots are taken, so that only the button changes the picture; the
  // race runs afterwards at the pace the watcher sets, a second at a time.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  c.Send(Small(0, ZS_TMS, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A light button with a text right of the middle: L 120, T 110, W 60, H 20 of the 200 x 200 grid.
  Shot before, after;
  ASSERT_TRUE(TakeShot(program, c, 20, "before_button", &before)) << program.Lines();
  Packet button = Sized(24, ZZ_BTN, 5);
  button[4] = 1, button[6] = 3 | 8 | 64, button[8] = 120, button[9] = 110, button[10] = 60, button[11] = 20;
  PutText(button, 12, "WATCHER");
  c.Send(button);
  bool shown = false;
  for (int i = 0; i < 50 && !shown; ++i) {
    c.Send(Tiny(21, ZT_SST));
    const Packet sta = c.Await(ZZ_STA, 21);
    shown = sta.size() == 28 && (U16(sta, 8) & 16384);
  }
  EXPECT_TRUE(shown) << "the state reports the buttons shown";
  ASSERT_TRUE(TakeShot(program, c, 22, "with_button", &after)) << program.Lines();
  ASSERT_EQ(before.w, after.w);
  ASSERT_GT(before.w, 0);
  const double inside = after.Difference(before, 0.22f, 0.12f, 0.78f, 0.28f);
  const double elsewhere = after.Difference(before, -0.78f, 0.12f, -0.22f, 0.28f);
  EXPECT_GT(inside, 15.0) << "the button's box and text changed its area";
  EXPECT_GT(inside, 3.0 * elsewhere + 1.0);

  std::map<int, Entrant> seen;
  int finished = 0;
  for (int i = 0; i < 20000 && finished < 3; ++i) {
    if (i % 4 == 0) c.Send(Small(0, ZS_STP, 100));
    const Packet p = c.Next(1);
    if (p.size() < 4 || p[2] != 0) continue;
    if (p[1] == ZZ_STM) seen[p[3]].splits.push_back(p);
    if (p[1] == ZZ_LTM) seen[p[3]].laps.push_back(p);
    if (p[1] == ZZ_FNS) {
      seen[p[3]].finish.push_back(p);
      ++finished;
    }
  }
  ASSERT_EQ(finished, 3) << program.Lines();

  // The results as the program keeps them, for comparison.
  c.Send(Tiny(30, ZT_RES));
  const std::vector<Packet> rows = c.Collect(ZZ_RES, 30);
  std::map<int, Packet> result;
  for (const Packet& r : rows) result[r[3]] = r;
  for (const auto& [id, e] : seen) {
    if (e.finish.empty()) continue;
    SCOPED_TRACE("entrant " + std::to_string(id));
    const Packet& fns = e.finish[0];
    ASSERT_EQ(fns.size(), 20u);
    ASSERT_FALSE(e.laps.empty());
    int32_t best = 0;
    for (size_t k = 0; k < e.laps.size(); ++k) {
      const Packet& ltm = e.laps[k];
      ASSERT_EQ(ltm.size(), 20u);
      EXPECT_EQ(U16(ltm, 12), k + 1) << "laps in order";
      EXPECT_EQ(I32(ltm, 4) % 10, 0) << "hundredths in milliseconds";
      EXPECT_EQ(U16(ltm, 14), U16(fns, 18)) << "the entrant's flags";
      if (k == 0 || I32(ltm, 4) < best) best = I32(ltm, 4);
    }
    const Packet& last = e.laps.back();
    EXPECT_EQ(U16(fns, 16), U16(last, 12));
    EXPECT_EQ(I32(fns, 4), I32(last, 8)) << "the finish time is the last lap's total";
    EXPECT_EQ(I32(fns, 8), best);
    ASSERT_FALSE(e.splits.empty());
    EXPECT_EQ(I32(e.splits[0], 4), I32(e.splits[0], 8)) << "the first split counts from the start";
    for (size_t k = 0; k < e.splits.size(); ++k) {
      const Packet& split = e.splits[k];
      ASSERT_EQ(split.size(), 16u);
      EXPECT_GE(split[12], 1);
      if (k > 0) {
        EXPECT_GT(I32(split, 8), I32(e.splits[k - 1], 8)) << "the race time grows";
      }
    }
    ASSERT_TRUE(result.count(id));
    EXPECT_EQ(I32(result[id], 68), I32(fns, 8)) << "best lap of the result row";
    EXPECT_EQ(U16(result[id], 76), U16(fns, 16));
  }
}

// A race started from the race setup screen belongs to that screen: a quit asked while it runs (here
// a terminate signal, as a window's close asks it) must still end the race and the program.
TEST(ZiZuvRaceProgram, AQuitDuringARaceFromTheSetupScreenEndsTheProgram) {
  Program program("AI Drivers 1\n");
  ZiZuvClient c;
  ASSERT_TRUE(program.Join(c, "quit watcher", 1, kZziLocal)) << program.Lines();
  ASSERT_TRUE(StartAiRace(c)) << program.Lines();
  ASSERT_EQ(kill(program.pid, SIGTERM), 0);
  int status = 0;
  pid_t done = 0;
  for (const uint64_t until = NowMs() + 60000; done == 0 && NowMs() < until;) {
    done = waitpid(program.pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(done, program.pid) << "still running a minute after the quit\n" << program.Lines();
  program.pid = -1;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not by the program's own exit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.Lines();
}

}  // namespace
}  // namespace kvz::test
