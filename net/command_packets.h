#pragma once
// Command packets (channel 1): chat, the guests' requests to the host (join the race, change the
// track, vote, track loaded, reset a car), the host's answers and notices, and relayed button packets
// of outside programs. They act when they arrive, not at a step; what the host grants becomes a game
// message. HandleCommandPacket (net/game_frame.h) takes each with the sender's Player number.
#include <cstdint>

namespace kvz {

// The size rule of a command type: a packet from minimum to maximum bytes (type byte included); a
// type the table does not hold has a maximum of 0. On the host a packet outside its rule drops the
// sender; a guest ignores a packet shorter than the minimum.
struct CommandSize {
  uint8_t minimum = 0;
  uint8_t maximum = 0;
};
CommandSize CommandSizeOf(int type);

// The report packet (type 43): a text of at most 63 characters for one connection (its index); a
// non-zero joinEnds ends a joining guest's join with the text.
void SendReportPacket(int connection, const char* text, int joinEnds, int codePage);

// Whether a chat line starts with the message prefix of one of the host's outside programs.
bool IsZiZuvPrefix(char c);

}  // namespace kvz
