#pragma once
// The table of game messages: for each type its exact size, who may send it and in which game mode it
// acts, and its handler. HandleGamePacket (net/players.h) is the one place that checks a message
// against its row, on every computer alike, so that every computer executes or refuses the same
// messages at the same step. A message that its sender may not send is refused like a message of the
// wrong size: the sender is dropped. The host also refuses to relay a frame that holds one.
#include <cstdint>

#include "race/race_services.h"

namespace kvz {

// Who may send a message. "Own entrant": the entrant named in byte 1 belongs to the sender's computer
// (a message about an entrant that does not exist is let through and does nothing).
enum class MessageSender : uint8_t {
  kAnyone,
  kHost,                 // connection 0
  kAdmin,                // a computer with administrator rights (the host always has them)
  kOwnEntrant,
  kHostOrOwnEntrant,
  kAdminOrOwnEntrant,
  kSettings,             // the host, an administrator, or any guest while the host lets guests choose
  kGridChange,           // message 11: by kind
};

// Where a message acts: elsewhere it is taken and ignored.
enum class MessageMode : uint8_t {
  kAlways,
  kSetup,                // game mode 1
  kOnlineHost,           // only on the host of an active session
};

struct GameMessageRow {
  uint8_t size = 0;      // 0: not a game message
  MessageSender sender = MessageSender::kAnyone;
  MessageMode mode = MessageMode::kAlways;
  GameMessageHandler handler = nullptr;
};

// The row of a type; its size is 0 when the type is not a game message.
const GameMessageRow& GameMessageRowOf(int type);

// What the sender may not do, as far as the answer cannot change before the step executes the
// message (the table, the size, host and administrator rights): the host's relay check. A refused
// message is refused with its type as the code.
bool RelayRefused(int n, const uint8_t* message, int length);
// The host's check of a frame of Player n (its messages, which must chain) before it is stored and
// relayed. On a refusal the sender is dropped (RejectPacket) and false returned.
bool FrameMayBeRelayed(int n, const uint8_t* messages, int length);

// "Invalid (%d) - rejecting (%d)": the connection of connection number n is reset (its waiting sends
// kept) and marked lost; without one, "Invalid (%d) - could not find connection".
void RejectPacket(int n, int code);

}  // namespace kvz
