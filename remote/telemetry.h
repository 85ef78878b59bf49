#pragma once
// ZazEdiva (dashboard values) and VorUzi (motion state): one UDP datagram of the viewed car per
// interval of race time to one outside address each. The session's physics step decides when; these
// build and send the packets.
#include <cstdint>

namespace kvz {

struct Car;

constexpr int kZazEdivaBytes = 92;  // +4 with an ID
constexpr int kVorUziBytes = 64;    // +4 with an ID

namespace ZazEdiva {
int UDPConnect();
void Close();
}  // namespace ZazEdiva
namespace VorUzi {
int UDPConnect();
void Close();
}  // namespace VorUzi

// The packets without their ID; `raceClock` in hundredths of a second.
void FillZazEdiva(const Car& car, int32_t raceClock, uint8_t out[kZazEdivaBytes]);
void FillVorUzi(const Car& car, int32_t raceClock, uint8_t out[kVorUziBytes]);
// Heading, pitch and roll of a row-major orientation matrix, as the motion packet carries them.
void MotionAngles(const float m[9], float* heading, float* pitch, float* roll);

}  // namespace kvz
