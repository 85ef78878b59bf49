// ZazEdiva and VorUzi: the dashboard and motion packets of the viewed car, each on its own connected
// datagram socket.
#include "remote/telemetry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/dmath.h"
#include "core/profile.h"
#include "display/dashboard.h"
#include "platform/socket.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "vehicle/car.h"
#include "ui/message.h"

namespace kvz {
namespace {

// Builds two fixed-layout packets from a car and sends each through its own connected UDP socket.
// Both links run through the same helpers: ConnectLink parses the configured address, opens the
// socket and marks the link open, and SendLink drops packets while a link is not open. The Fill
// functions touch no link, so a packet can be built without a socket. The Send functions give them
// a stack buffer with four spare bytes, where SendLink appends the ID.
struct Link {
  const char* label;  // "ZazEdiva::UDPConnect :"
  const char* ip;
  const char* port;
  const int* id;
  int socket = -1;
  bool open = false;
  uint32_t boundId = 0;
};

Link g_zazEdiva{"ZazEdiva::UDPConnect :", g_zazEdivaIp, g_zazEdivaPort, &g_zazEdivaId};
Link g_vorUzi{"VorUzi::UDPConnect :", g_vorUziIp, g_vorUziPort, &g_vorUziId};

// Works on a link that was never opened, since socket -1 is skipped, and may be called twice.
// boundId is left as it was; SendLink looks at open first.
void CloseLink(Link& link) {
  if (link.socket >= 0) platform::CloseSocket(link.socket);
  link.socket = -1;
  link.open = false;
}

// Returns 0 so that ConnectLink can report, clean up and return in one statement.
int Fail(Link& link, const char* why) {
  AddMessagePair(link.label, why, &MessageColours[kColError]);
  CloseLink(link);
  return 0;
}

// Returns 1 when connected and 0 after an error message. Closing first keeps a reconnect from
// leaking the earlier socket.
int ConnectLink(Link& link) {
  CloseLink(link);
  platform::NetAddress to;
  char* end = nullptr;
  // The end pointer catches bad text: an empty port leaves end at the start, and "300x" stops at
  // the x, so both are refused.
  const long port = std::strtol(link.port, &end, 10);
  // An address or port that cannot be a destination is a failed connect, as the system would say.
  const bool valid = platform::ParseIpv4(link.ip, &to.ip) && end != link.port && *end == 0 && port > 0 && port < 65536;
  link.socket = platform::OpenUdpSocket();
  if (link.socket < 0) return Fail(link, "could not create socket");
  to.port = uint16_t(valid ? port : 0);
  if (!valid || !platform::ConnectUdp(link.socket, to)) return Fail(link, "connect failed");
  link.open = true;
  // The ID is read once here, so a changed setting reaches the packets only at the next connect.
  link.boundId = uint32_t(*link.id);
  return 1;
}

// The packet buffer must have room for 4 bytes past `bytes`: with an ID the 92 byte packet goes
// out as 96. An ID of 0 means none is sent.
void SendLink(Link& link, uint8_t* packet, int bytes) {
  if (!link.open) return;
  if (link.boundId != 0) {
    PutLe32(packet + bytes, link.boundId);
    bytes += 4;
  }
  platform::SendDatagram(link.socket, packet, bytes);  // a lost datagram is no matter
}

int32_t RaceClock() { return g_raceState ? g_raceState->raceClock : 0; }

void PutVec(uint8_t* p, const Vec3& v) {
  PutLeFloat(p, v.x);
  PutLeFloat(p + 4, v.y);
  PutLeFloat(p + 8, v.z);
}

}  // namespace

namespace ZazEdiva {
int UDPConnect() { return ConnectLink(g_zazEdiva); }
void Close() { CloseLink(g_zazEdiva); }
}  // namespace ZazEdiva
namespace VorUzi {
int UDPConnect() { return ConnectLink(g_vorUzi); }
void Close() { CloseLink(g_vorUzi); }
}  // namespace VorUzi

void OpenTelemetryLinks(int vorUzi, int zazEdiva) {
  if (vorUzi) VorUzi::UDPConnect();
  if (zazEdiva) ZazEdiva::UDPConnect();
}

void CloseTelemetryLinks() {
  VorUzi::Close();
  ZazEdiva::Close();
}

bool VorUziOpen() { return g_vorUzi.open; }
bool ZazEdivaOpen() { return g_zazEdiva.open; }

// Bytes 11, 24-27 and 32-47 are not written below and go out as the zeros set here.
void FillZazEdiva(const Car& car, int32_t raceClock, uint8_t out[kZazEdivaBytes]) {
  std::memset(out, 0, kZazEdivaBytes);
  const Engine& e = car.engine;
  // Hundredths to milliseconds: 1234 becomes 12340. The unsigned product wraps instead of
  // overflowing.
  PutLe32(out, uint32_t(raceClock) * 10u);
  std::memcpy(out + 4, car.shortName, 4);
  // The mask keeps the lights to the low 14 bits, so they cannot set the two display bits added
  // next.
  uint32_t flags = GetDashLights(car) & 0x3FFF;
  if (g_speedDisplay) flags |= 0x4000;
  if (g_pressureDisplay) flags |= 0x8000;
  PutLe16(out + 8, flags);
  out[10] = car.gear;
  PutLeFloat(out + 12, car.speed);
  PutLeFloat(out + 16, e.speed * 9.55414f);
  PutLeFloat(out + 20, (e.flags & kEngineTurbo) ? e.boost : 0.0f);
  const bool local = !car.isRemote;
  // The capacity test also guards the division. For a remote car the fuel stays 0 and the return
  // below leaves both texts empty.
  PutLeFloat(out + 28, local && car.tankCapacity > 0.0f ? car.fuel / car.tankCapacity : 0.0f);
  PutLeFloat(out + 48, e.throttle);
  PutLeFloat(out + 52, car.drive.brake);
  PutLeFloat(out + 56, e.clutchPedal);
  if (!local) return;
  // The display texts fill their 16 bytes without a terminator: formatted apart, then cut.
  char text[64];
  FormatFuelText(car, text, 17);
  std::memcpy(out + 60, text, std::min<size_t>(std::strlen(text), 16));
  if (g_customPanelMode == 4) std::snprintf(text, sizeof text, "Pit Instructions");
  else FormatLiveSetting(car, text, sizeof text);
  std::memcpy(out + 76, text, std::min<size_t>(std::strlen(text), 16));
}

// Takes the rotations off one at a time: heading comes from the first column, the matrix is turned
// back by it to give pitch, and that result is turned back again to give roll.
void MotionAngles(const float m[9], float* heading, float* pitch, float* roll) {
  const float a00 = m[0], a01 = m[1], a10 = m[3], a11 = m[4], a20 = m[6], a21 = m[7];
  float h = 0.0f, p = 0.0f, r = 0.0f;
  // With both inputs within 0.001 of zero the angle has no usable direction and stays 0. The tests
  // are nested because each later angle needs the one before, so an undefined heading leaves all
  // three at 0.
  if (std::fabs(a00) > 0.001f || std::fabs(a10) > 0.001f) {
    h = DAtan2(-a00, a10);
    const float c = DCos(-h), s = DSin(-h);
    const float u = c * a01 - s * a11;
    const float b = s * a00 + c * a10;
    const float t = s * a01 + c * a11;
    if (std::fabs(a20) > 0.001f || std::fabs(b) > 0.001f) {
      p = DAtan2(a20, b);
      const float cp = DCos(-p), sp = DSin(-p);
      const float d = a21 * cp + t * sp;
      if (std::fabs(u) > 0.001f || std::fabs(d) > 0.001f) r = DAtan2(u, d);
    }
  }
  *heading = h;
  *pitch = p;
  *roll = r;
}

// The fields fill all 64 bytes without a gap, so moving or adding one shifts what the receiver
// reads.
void FillVorUzi(const Car& car, int32_t raceClock, uint8_t out[kVorUziBytes]) {
  std::memset(out, 0, kVorUziBytes);
  PutLe32(out, uint32_t(raceClock) * 10u);
  PutVec(out + 4, car.drive.worldAngularVelocity);
  float h, p, r;
  MotionAngles(car.rotation.m, &h, &p, &r);
  PutLeFloat(out + 16, h);
  PutLeFloat(out + 20, p);
  PutLeFloat(out + 24, r);
  PutVec(out + 28, car.drive.smoothedAccel);
  PutVec(out + 40, car.velocity);
  PutLe32(out + 52, uint32_t(car.position.x));
  PutLe32(out + 56, uint32_t(car.position.y));
  PutLe32(out + 60, uint32_t(car.position.z));
}

void SendZazEdiva(const Car& car) {
  uint8_t packet[kZazEdivaBytes + 4];
  FillZazEdiva(car, RaceClock(), packet);
  SendLink(g_zazEdiva, packet, kZazEdivaBytes);
}

void SendVorUzi(const Car& car) {
  uint8_t packet[kVorUziBytes + 4];
  FillVorUzi(car, RaceClock(), packet);
  SendLink(g_vorUzi, packet, kVorUziBytes);
}

}  // namespace kvz
