// Game messages to their handlers by type. The rules that own a message register its handler.
#include <array>

#include "core/log.h"
#include "net/players.h"
#include "race/race_services.h"

namespace kvz {
namespace {
std::array<GameMessageHandler, 256> g_handlers = {};
}  // namespace

void SetGameMessageHandler(int type, GameMessageHandler handler) {
  if (type >= 0 && type < 256) g_handlers[size_t(type)] = handler;
}

void HandleGamePacket(Player&, int n, const uint8_t* message, int length) {
  GameMessageHandler handler = g_handlers[message[0]];
  if (handler)
    handler(message, length, n);
  else
    WriteLogFormat("HandleGamePacket : no handler for type %d", int(message[0]));
}

}  // namespace kvz
