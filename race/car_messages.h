#pragma once
// Game messages about one car that every computer reproduces (race/car_messages.cpp).
#include <cstdint>

namespace kvz {

constexpr uint8_t kMsgBody = 8;              // 4 bytes: type, entrant id, body model
constexpr uint8_t kMsgDrivingSide = 9;       // 4 bytes: type, 1 left seat
constexpr uint8_t kMsgToPits = 18;           // 4 bytes: type; the sender's drivers go to the pits
constexpr uint8_t kMsgPlayerFlags = 26;      // 4 bytes: type, entrant id, flags (16 bits)
constexpr uint8_t kMsgHorn = 30;             // 4 bytes: type, horn 0 off, 1..5 the sound
constexpr uint8_t kMsgFlash = 31;            // 4 bytes: type, flash 0/1
constexpr uint8_t kMsgSkin = 55;             // 24 bytes: type, entrant id, 0, 0, skin value, 16-byte name
constexpr uint8_t kMsgPitStopMade = 60;      // 4 bytes: type, entrant id, 1 when the setup is unchanged
constexpr uint8_t kMsgNewSetup = 67;         // 124 bytes: type, entrant id, 0, 0, the setup
constexpr uint8_t kMsgLiveSettings = 69;     // 16 bytes: type, entrant id, 0, 0, brake balance, 3 x 0,
                                             // front and rear anti-roll (floats)
constexpr uint8_t kMsgTakeOver = 71;         // 4 bytes: type, kind (0 cancel, 1 ask, 2 offer), connection id
constexpr uint8_t kMsgTimingState = 74;     // 20 bytes: type, entrant id, next checkpoint, lap done, 0, 0,
                                             // laps (16), lap start, race start, own total time
constexpr uint8_t kMsgRaceControlText = 73;  // 68 bytes: type, entrant id (0 all), 0, 0, 64-byte text
constexpr uint8_t kMsgResetRefused = 79;     // 4 bytes: type, entrant id, reason 1..3
constexpr uint8_t kMsgView = 81;             // 4 bytes: type, entrant id, view

void RegisterCarMessages();
// The local driver offers its car to the participant (its lap timing first); or asks for that
// participant's car.
void HandOverCar(int connId);
void RequestCarFromPlayer(int connId);

}  // namespace kvz
