#pragma once
// Position packets (68 bytes, the control record of vehicle/remote_car.h behind a 16-bit time stamp and
// the entrant id): sent for the cars this computer drives (SendCarPositions, race/race_services.h),
// taken from others by PosPacket (net/connections.h).
#include <cstdint>

namespace kvz {

struct RaceEntry;

// The shortest interval between two packets of one car, in hundredths: 100 / packets per second.
int MinimumPositionInterval();
// Whether the packet just built for the entrant's car is due at the race clock; a change of the bytes
// that carry gear, indicators, lights and the like against the last packet sent makes it due at the
// minimum interval.
bool PositionPacketDue(RaceEntry& entry, const uint8_t* packet, int32_t raceClock);

}  // namespace kvz
