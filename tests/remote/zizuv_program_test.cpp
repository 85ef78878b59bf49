// The running program, headless, with outside programs connected by TCP and by UDP over loopback: the
// replies and state packets they get while AI cars drive, and the packets it refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/remote/program_run.h"

namespace kvz::test {
namespace {

void ExpectVersion(const Packet& v, int reqId) {
  ASSERT_EQ(v.size(), 20u);
  EXPECT_EQ(v[0], 20);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], reqId);
  EXPECT_EQ(TextAt(v, 4, 8), "0.7K3");
  EXPECT_EQ(TextAt(v, 12, 6), "KVZ");
  EXPECT_EQ(U16(v, 18), 4);
}

// The answer to a request, waited for by the clock: under the sanitizers on a loaded machine the
// program answers later than a count of looks allows.
Packet Answer(ZiZuvClient& c, int type, int reqId) {
  Packet p;
  for (const uint64_t until = NowMs() + 30000; p.empty() && NowMs() < until;) p = c.Await(type, reqId);
  return p;
}
std::vector<Packet> Answers(ZiZuvClient& c, int type, int reqId) {
  std::vector<Packet> all;
  for (const uint64_t until = NowMs() + 30000; all.empty() && NowMs() < until;) all = c.Collect(type, reqId);
  return all;
}

// The state, connection, entrant and car packets a guest asks for, checked against their layouts.
void CheckRequests(ZiZuvClient& c, int reqId) {
  c.Send(Tiny(reqId, 7));
  const Packet sta = Answer(c, 5, reqId);
  ASSERT_EQ(sta.size(), 28u);
  EXPECT_EQ(sta[0], 28);
  float speed = 0.0f;
  std::memcpy(&speed, sta.data() + 4, 4);
  EXPECT_EQ(speed, 1.0f);
  EXPECT_EQ(U16(sta, 8) & 3, 1) << "a game runs, no replay";
  EXPECT_EQ(sta[12], 4) << "the player and three AI drivers";
  EXPECT_EQ(sta[13], 1);
  EXPECT_EQ(sta[15], 1) << "a race";
  EXPECT_EQ(TextAt(sta, 20, 6), "DO1");

  c.Send(Tiny(reqId, 13));
  const Packet ncn = Answer(c, 18, reqId);
  ASSERT_EQ(ncn.size(), 56u);
  EXPECT_EQ(ncn[53], 1) << "connections in all";
  EXPECT_EQ(ncn[52], 1) << "this computer is its own admin";
  EXPECT_EQ(ncn[54], 0) << "this computer's own connection";

  c.Send(Tiny(reqId, 14));
  const std::vector<Packet> npl = Answers(c, 21, reqId);
  ASSERT_EQ(npl.size(), 4u);
  std::set<int> ids;
  int ai = 0;
  for (const Packet& p : npl) {
    ASSERT_EQ(p.size(), 76u);
    ids.insert(p[3]);
    if (p[5] & 2) ++ai;
    EXPECT_EQ(p[73], 4);
    EXPECT_FALSE(TextAt(p, 40, 4).empty()) << "car code";
    EXPECT_FALSE(TextAt(p, 8, 24).empty()) << "driver name";
  }
  EXPECT_EQ(ids, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(ai, 3);

  c.Send(Tiny(reqId, 16));
  const Packet nlp = Answer(c, 37, reqId);
  ASSERT_EQ(nlp.size(), 28u) << "4 + 6 x 4 entrants";
  EXPECT_EQ(nlp[3], 4);

  c.Send(Tiny(reqId, 17));
  const Packet mci = Answer(c, 38, reqId);
  ASSERT_EQ(mci.size(), 4u + 28u * 4u);
  EXPECT_EQ(mci[3], 4);
  EXPECT_TRUE(mci[4 + 6] & 64) << "first entrant of all";
  EXPECT_TRUE(mci[4 + 28 * 3 + 6] & 128) << "last entrant of all";
}

// Where the AI cars are (x, y per entrant id) and their speeds.
std::vector<int32_t> Cars(ZiZuvClient& c, int reqId) {
  c.Send(Tiny(reqId, 17));
  const Packet mci = Answer(c, 38, reqId);
  std::vector<int32_t> out;
  for (int i = 0; i < (mci.empty() ? 0 : mci[3]); ++i) {
    const size_t at = 4 + 28 * size_t(i);
    out.push_back(I32(mci, at + 8));
    out.push_back(I32(mci, at + 12));
    out.push_back(U16(mci, at + 20));
  }
  return out;
}

// A message line as a guest receives it: user type and the text from its start. The program's frames
// are slow under the sanitizers on a loaded machine: the wait is by the clock, not by looks.
bool AwaitLine(ZiZuvClient& c, int userType, const std::string& text) {
  for (const uint64_t until = NowMs() + 30000; NowMs() < until;) {
    const Packet p = c.Await(11, 0, 50);
    if (p.empty()) continue;
    EXPECT_EQ(p.size(), 136u);
    if (p[6] == userType && TextAt(p, 8, 128).substr(p[7]).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(ZiZuvProgram, GuestsByTcpAndUdpAreAnsweredWhileAiCarsDrive) {
  Program program("AI Drivers 3\n");
  ZiZuvClient tcp, udp;
  ASSERT_TRUE(program.Join(tcp, "tcp guest", 1)) << program.Lines();
  ASSERT_TRUE(udp.OpenUdp(program.port));
  udp.Send(Zzi(2, "udp guest", udp.LocalPort()));
  const Packet version = Answer(udp, 2, 2);
  ExpectVersion(version, 2);
  EXPECT_TRUE(program.Shows("ZiZuv - UDP : udp guest (port "));

  const bool racing = StartAiRace(tcp);
  ASSERT_TRUE(racing) << program.Lines();
  CheckRequests(tcp, 4);
  CheckRequests(udp, 5);

  // The AI cars drive: their places change and some are under way.
  const std::vector<int32_t> before = Cars(tcp, 6);
  bool moved = false, underWay = false;
  // The start lights come first; a slow build needs longer for them.
  for (const uint64_t until = NowMs() + 120000; NowMs() < until && !(moved && underWay);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::vector<int32_t> now = Cars(udp, 7);
    ASSERT_EQ(now.size(), before.size());
    for (size_t k = 3; k < now.size(); k += 3) {
      if (now[k] != before[k] || now[k + 1] != before[k + 1]) moved = true;
      if (now[k + 2] > 327) underWay = true;  // faster than 1 m/s
    }
  }
  EXPECT_TRUE(moved);
  EXPECT_TRUE(underWay);

  // A message line reaches both guests as a typed line; a command's output as a system line.
  tcp.Send(TypedLine("hello from outside"));
  EXPECT_TRUE(AwaitLine(udp, 1, "hello from outside"));
  EXPECT_TRUE(AwaitLine(tcp, 1, "hello from outside"));
  tcp.Send(TypedLine("/echo echoed by a command"));
  EXPECT_TRUE(AwaitLine(udp, 0, "echoed by a command"));
  // Programs are never started for an outside program.
  udp.Send(TypedLine("/exec touch started"));
  EXPECT_TRUE(AwaitLine(udp, 0, "Not allowed : exec"));
  EXPECT_TRUE(program.Shows("Not allowed : exec"));
}

TEST(ZiZuvProgram, MalformedPacketsAreRefusedAndAnotherGuestIsStillServed) {
  Program program("");
  ZiZuvClient good, udp;
  ASSERT_TRUE(program.Join(good, "good guest", 1)) << program.Lines();
  ASSERT_TRUE(udp.OpenUdp(program.port));
  udp.Send(Zzi(2, "udp guest", udp.LocalPort()));
  ASSERT_FALSE(Answer(udp, 2, 2).empty());

  Packet wrongSizeByte = Tiny(0, 0);
  wrongSizeByte.resize(8);
  Packet overlong = TypedLine("");
  for (size_t i = 4; i < 68; ++i) overlong[i] = 'x';
  Packet unterminatedName = Zzi(9, "");
  for (size_t i = 28; i < 44; ++i) unterminatedName[i] = 'n';
  struct Case {
    const char* what;
    bool overUdp;        // sent by the UDP guest, else by a new TCP connection
    bool afterInit;      // the TCP connection sends its ZZI first
    Packet bytes;
    std::string message;
    bool closes;
  };
  const Case cases[] = {
      {"zero size byte", false, true, Packet{0, 3, 1, 0}, "ZiZuv : received a packet with zero size", true},
      {"zero size datagram", true, true, Packet{}, "ZiZuv : received a packet with zero size", false},
      {"wrong size byte", true, true, wrongSizeByte, "ZiZuv : first byte in packet does not match size", false},
      {"size not a multiple of 4", true, true, Packet{6, 3, 1, 0, 0, 0}, "ZiZuv : received a packet with invalid size", false},
      {"unknown type", true, true, Sized(8, 99, 1), "ZiZuv : unknown packet (8 bytes) - udp guest", false},
      {"known type, wrong size", true, true, Sized(8, 3, 1), "ZZ_TINY - wrong size", false},
      {"request before init", false, false, Tiny(5, 1), "ZiZuv : packet received before ZZI packet", true},
      {"request without ReqId", true, true, Tiny(0, 1), "ZiZuv : ZT_VER with no ReqId - udp guest", false},
      {"over-long text", true, true, overlong, "ZZ_MST - last byte must be zero", false},
      {"unterminated guest name", false, false, unterminatedName, "ZiZuv : guest name must end with zero", true},
  };
  int ping = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZiZuvClient tcp;
    if (c.overUdp) {
      if (c.bytes.empty()) platform::SendDatagramTo(udp.socket, udp.server, "", 0);
      else udp.Send(c.bytes);
    } else {
      ASSERT_TRUE(tcp.ConnectTcp(program.port));
      if (c.afterInit) {
        tcp.Send(Zzi(3, "bad guest"));
        ASSERT_FALSE(Answer(tcp, 2, 3).empty());
      }
      tcp.Send(c.bytes);
    }
    EXPECT_TRUE(program.Shows(c.message)) << program.Lines();
    if (c.closes) {
      bool closed = false;
      for (const uint64_t until = NowMs() + 30000; !closed && NowMs() < until;) closed = tcp.ClosedByProgram();
      EXPECT_TRUE(closed);
    }
    // The well-behaved guests are answered throughout.
    ++ping;
    good.Send(Tiny(ping, 3));
    const Packet reply = Answer(good, 3, ping);
    ASSERT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply[3], 4) << "ZT_REPLY";
    udp.Send(Tiny(ping, 3));
    EXPECT_FALSE(Answer(udp, 3, ping).empty());
  }
  // A closed connection's packets are not forwarded; the program names what it refused only locally.
  EXPECT_TRUE(program.Shows("ZiZuv read error : bad guest"));
}

}  // namespace kvz::test

namespace kvz::test {
namespace {

float F32(const Packet& p, size_t at) {
  const uint32_t bits = uint32_t(I32(p, at));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Every datagram that arrived on the listener until it stays quiet for the looks, or until the most
// looks: a stream that never pauses must not hold the test.
std::vector<Packet> Drain(ZiZuvClient& listener, int quietLooks = 40, int mostLooks = 2000) {
  std::vector<Packet> all;
  for (int quiet = 0, looks = 0; quiet < quietLooks && looks < mostLooks; ++looks) {
    Packet p = listener.Next(0);
    if (p.empty()) {
      ++quiet;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    quiet = 0;
    all.push_back(std::move(p));
  }
  return all;
}

TEST(ZiZuvProgram, DashboardAndMotionPacketsFollowTheViewedCarAsItDrives) {
  ZiZuvClient dash, motion;
  ASSERT_TRUE(dash.OpenUdp(1));
  ASSERT_TRUE(motion.OpenUdp(1));
  std::ostringstream cfg;
  cfg << "AI Drivers 3\nZazEdiva Mode 1\nZazEdiva Delay 10\nZazEdiva IP 127.0.0.1\nZazEdiva Port " << dash.LocalPort()
      << "\nVorUzi Mode 1\nVorUzi Delay 10\nVorUzi IP 127.0.0.1\nVorUzi Port " << motion.LocalPort()
      << "\nVorUzi ID 1234\n";
  Program program(cfg.str());
  ZiZuvClient tcp;
  ASSERT_TRUE(program.Join(tcp, "telemetry", 1)) << program.Lines();
  ASSERT_TRUE(StartAiRace(tcp)) << program.Lines();

  // The first AI car is viewed from its driver's seat: motion packets flow only in that view.
  // Asked again until the AI drivers' cars are on the list: a loaded computer answers before they are added.
  Packet cars;
  for (const uint64_t until = NowMs() + 30000; cars.size() < 4u + 2 * 28 && NowMs() < until;) {
    tcp.Send(Tiny(9, 17));
    cars = Answer(tcp, 38, 9);
    if (cars.size() < 4u + 2 * 28) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_GE(cars.size(), 4u + 2 * 28);
  const uint8_t aiId = cars[4 + 28 + 4];
  Packet view = Sized(8, 8, 0);
  view[4] = aiId;
  view[5] = 3;
  // Asked again until the state says so: a loaded machine may take the first request before the view
  // can change.
  bool viewed = false;
  for (int i = 0; i < 100 && !viewed; ++i) {
    tcp.Send(view);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tcp.Send(Tiny(12, 7));
    const Packet sta = tcp.Await(5, 12);
    viewed = !sta.empty() && sta[10] == 3 && sta[11] == aiId;
  }
  ASSERT_TRUE(viewed);
  // What came before the view changed; the streams run on, so this is bounded, not until quiet.
  Drain(dash, 40, 100);
  Drain(motion, 40, 100);

  // The AI car drives until it is under way, then the clock is stopped to compare the last packets
  // with the car.
  std::vector<Packet> dashes, motions;
  bool accelerating = false, underWay = false;
  for (int i = 0; i < 400 && (dashes.size() < 20 || motions.size() < 20 || !accelerating || !underWay); ++i) {
    for (Packet& p : Drain(dash, 4)) {
      accelerating = accelerating || F32(p, 48) > 0.1f;
      underWay = underWay || F32(p, 12) > 3.0f;
      dashes.push_back(std::move(p));
    }
    for (Packet& p : Drain(motion, 4)) motions.push_back(std::move(p));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(underWay);
  tcp.Send(Small(10, 4, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (Packet& p : Drain(dash)) dashes.push_back(std::move(p));
  for (Packet& p : Drain(motion)) motions.push_back(std::move(p));
  tcp.Send(Tiny(11, 17));
  const Packet after = Answer(tcp, 38, 11);
  ASSERT_GE(after.size(), 4u) << "no car packet came after the clock stopped";
  ASSERT_GE(dashes.size(), 20u);
  ASSERT_GE(motions.size(), 20u);
  EXPECT_TRUE(accelerating);

  // Sizes and the race-time rate: one packet of each every 0.1 s of race time.
  for (const std::vector<Packet>* stream : {&dashes, &motions}) {
    for (size_t k = 0; k < stream->size(); ++k) {
      const Packet& p = (*stream)[k];
      ASSERT_EQ(p.size(), stream == &dashes ? 92u : 68u);
      if (k > 0) {
        EXPECT_EQ(I32(p, 0) - I32((*stream)[k - 1], 0), 100) << k;
      }
    }
  }
  for (const Packet& m : motions) EXPECT_EQ(I32(m, 64), 1234);

  // Both packets of one step tell the same car: the speedometer agrees with the velocity.
  size_t paired = 0, moving = 0, forward = 0;
  for (const Packet& d : dashes) {
    // A car under way is in a forward gear (2 and up) but for the moment of a shift through neutral.
    if (F32(d, 12) > 3.0f) {
      ++moving;
      if (d[10] >= 2) ++forward;
    }
    const std::string code = TextAt(d, 4, 4);
    ASSERT_EQ(code.size(), 3u);
    for (char c : code) EXPECT_TRUE(c >= 'A' && c <= 'Z') << code;
    EXPECT_LE(d[10], 8);
    const float rpm = F32(d, 16);
    EXPECT_GT(rpm, 100.0f);
    EXPECT_LT(rpm, 30000.0f);
    for (size_t at : {28u, 48u, 52u, 56u}) {
      EXPECT_GE(F32(d, at), 0.0f) << at;
      EXPECT_LE(F32(d, at), 1.0f) << at;
    }
    EXPECT_EQ(TextAt(d, 60, 5), "Fuel ");
    for (const Packet& m : motions) {
      if (I32(m, 0) != I32(d, 0)) continue;
      const float vx = F32(m, 40), vy = F32(m, 44), vz = F32(m, 48);
      const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
      EXPECT_NEAR(F32(d, 12), speed, 1.0f + 0.1f * speed) << I32(d, 0);
      ++paired;
    }
  }
  EXPECT_GE(paired, 10u);
  EXPECT_GT(forward, moving / 2) << "gear bytes of a moving car";

  // The last motion packet against the car's own place, speed and heading as the car packet tells them.
  const Packet& last = motions.back();
  const uint8_t* car = nullptr;
  for (int j = 0; j < after[3] && after.size() >= size_t(4 + 28 * (j + 1)); ++j) {
    if (after[size_t(4 + 28 * j + 4)] == aiId) car = after.data() + 4 + 28 * j;
  }
  ASSERT_NE(car, nullptr);
  const Packet c(car, car + 28);
  const float vx = F32(last, 40), vy = F32(last, 44), vz = F32(last, 48);
  const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
  EXPECT_NEAR(float(U16(c, 20)) / 327.68f, speed, 1.0f + 0.1f * speed);
  for (int axis = 0; axis < 3; ++axis) {
    const float packet = float(I32(last, 52 + 4 * size_t(axis))) / 65536.0f;
    const float own = float(I32(c, 8 + 4 * size_t(axis))) / 65536.0f;
    EXPECT_NEAR(packet, own, 0.5f + 0.15f * speed) << axis;
  }
  const float heading = F32(last, 16);
  const float ownHeading = float(int16_t(U16(c, 24))) * 3.14159265f / 32768.0f;
  float turn = std::fabs(heading - ownHeading);
  if (turn > 3.14159265f) turn = 2.0f * 3.14159265f - turn;
  EXPECT_LT(turn, 0.1f);
  EXPECT_LT(std::fabs(F32(last, 20)), 0.3f) << "pitch";
}

// A generated race car lets its driver trim it while driving: the live settings panel opened with F11
// moves the brake balance with the arrow keys, and the dashboard packet's second text follows it.
TEST(ZiZuvProgram, TheLiveSettingsOfAGeneratedRaceCarChangeWithItsDriversKeys) {
  ZiZuvClient dash;
  ASSERT_TRUE(dash.OpenUdp(1));
  std::ostringstream cfg;
  cfg << "AI Drivers 1\nZazEdiva Mode 1\nZazEdiva Delay 10\nZazEdiva IP 127.0.0.1\nZazEdiva Port " << dash.LocalPort()
      << "\n";
  Program program(cfg.str(), "", "F11 Right Right");
  ZiZuvClient tcp;
  ASSERT_TRUE(program.Join(tcp, "live", 1)) << program.Lines();
  tcp.Send(TypedLine("/car VER"));
  ASSERT_TRUE(StartAiRace(tcp)) << program.Lines();
  // The own car's dashboard: its first text is the fuel, its second the selected live setting.
  auto balance = [](const Packet& p) {
    const std::string text = TextAt(p, 76, 16);
    return text.rfind("Brake Bal Fr ", 0) == 0 ? std::atoi(text.c_str() + 13) : -1;
  };
  int first = -1, last = -1;
  // By the clock: the rig presses its keys after a hundred frames of driving, which take long under the
  // sanitizers on a loaded machine.
  for (const uint64_t until = NowMs() + 180000; NowMs() < until && !(first > 0 && last == first + 2);) {
    for (const Packet& p : Drain(dash, 4)) {
      if (p.size() != 92u || TextAt(p, 4, 4) != "VER") continue;
      if (first < 0) first = balance(p);
      last = balance(p);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(first, 0) << program.Lines();
  EXPECT_EQ(last, first + 2) << program.Lines();
  EXPECT_TRUE(program.Shows("pressed the key 39", 1)) << program.Lines();
}

}  // namespace
}  // namespace kvz::test
