/*
 * Refuses lines that come too soon after the last accepted one of the same kind. Passed does the
 * timing against a stamp, and the callers choose the stamp: one chat and one command stamp for
 * this program's own lines, and a pair per connection id for lines the host gets from guests.
 * Splitting off the command word decides which kind a line is.
 */
#include "net/chat_guard.h"

#include <cstring>

#include "core/services.h"
#include "core/textutil.h"
#include "net/net_context.h"
#include "platform/clock.h"
#include "race/race_services.h"

namespace kvz {

uint32_t (*g_chatClock)() = platform::TimeMs;

namespace {

uint32_t g_chatStamp = 0;
uint32_t g_commandStamp = 0;
// By connection id: a Player's index changes when the list is sorted, its id does not.
uint32_t g_guestChatStamp[256] = {};
uint32_t g_guestCommandStamp[256] = {};

// The unsigned difference keeps the guard working across the clock's wrap.
bool Passed(uint32_t* stamp) {
  const uint32_t now = g_chatClock();
  // A refused line does not move the stamp, so the wait runs from the last accepted one. After a
  // line at 1000, one at 1500 is refused and one at 1501 passes.
  if (now - *stamp <= kChatIntervalMs) return false;
  *stamp = now;
  return true;
}

bool IsGuest() { return g_netSession.multiplayer && !g_net.hosting; }

// 1 a chat line (plain text, "/me" or a chat command word), 0 another command.
bool IsChat(const char* line) {
  if (line[0] != '/') return true;
  char word[16];
  SplitCommandWord(sizeof word, word, line);
  return EqualsNoCase(word, "me") || ChatCommandIndex(word) != 0;
}

int WordIndex(const char* word, const char* const* words, int count) {
  for (int i = 0; i < count; ++i)
    if (EqualsNoCase(word, words[i])) return i + 1;
  return 0;
}

}  // namespace

bool CheckMessageRate() {
  if (Passed(&g_chatStamp)) return true;
  PlayUiSound(3);
  return false;
}

bool CheckCommandRate() {
  if (!IsGuest()) return true;
  if (Passed(&g_commandStamp)) return true;
  PlayUiSound(3);
  return false;
}

bool CheckChatLine(const char* line, bool allowed) {
  if (!line) return false;
  if (line[0] == '/') {
    char word[16];
    SplitCommandWord(sizeof word, word, line);
    // "/me" falls through to the rule for plain text, while a chat command word is checked even
    // when allowed is set.
    if (!EqualsNoCase(word, "me")) return ChatCommandIndex(word) ? CheckMessageRate() : true;
  }
  return allowed || CheckMessageRate();
}

bool CheckChatLine(const char* line) { return CheckChatLine(line, false); }

const char* SplitCommandWord(int size, char* buffer, const char* line) {
  int n = 0;
  // "/w=Bob hi" gives the word "w" and returns "Bob hi". An empty line gives an empty word, and
  // its terminator is not stepped over.
  const char* p = *line ? line + 1 : line;
  while (*p && *p != ' ' && *p != '=' && n < size - 1) buffer[n++] = *p++;
  buffer[n] = 0;
  if (*p) ++p;
  while (*p == ' ') ++p;
  return p;
}

int ChatCommandIndex(const char* word) {
  static const char* const kWords[] = {"m", "find", "w", "ws", "i"};
  return WordIndex(word, kWords, 5);
}

int RaceLengthWordIndex(const char* word) {
  static const char* const kWords[] = {"qual", "laps", "hours", "wind"};
  return WordIndex(word, kWords, 4);
}

bool CheckGuestLine(int connId, const char* line) {
  // The bounds match the 256-entry stamp arrays; an id outside them passes without a check.
  if (connId <= 0 || connId > 255 || !line) return true;
  return Passed(IsChat(line) ? &g_guestChatStamp[connId] : &g_guestCommandStamp[connId]);
}

void ResetGuestLineGuard(int connId) {
  if (connId <= 0 || connId > 255) return;
  // Sets both stamps 501 ms back, so the new guest's first line passes at once whatever an earlier
  // holder of the id sent.
  g_guestChatStamp[connId] = g_guestCommandStamp[connId] = g_chatClock() - kChatIntervalMs - 1;
}

}  // namespace kvz
