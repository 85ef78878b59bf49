#pragma once
// Text operations shared by typed lines, outside programs' message requests and the host console: the
// chat flood guard, the command guard of guests, the split of a slash command into its word and the
// rest, and the chat command and race-length word tables. The host applies the same guards again to
// each guest's lines, so that a modified guest cannot flood the others.
#include <cstdint>

namespace kvz {

constexpr uint32_t kChatIntervalMs = 500;

// The millisecond clock the guards read; tests move it.
extern uint32_t (*g_chatClock)();

// True (and the chat stamp set) when more than 500 ms passed since the last chat line; else UI sound 3.
bool CheckMessageRate();
// Always true on a host or alone; on a guest the same rule with the command stamp.
bool CheckCommandRate();
// A chat line (plain text or "/me") is subject to the chat guard unless allowed is set; chat command
// words ("m", "find", "w", "ws", "i") always are; other commands are never refused.
bool CheckChatLine(const char* line, bool allowed);
// The word from the second character up to a blank, "=" or the end (at most size - 1 characters),
// copied and terminated; returns the rest after the character that ended it and the blanks after it.
const char* SplitCommandWord(int size, char* buffer, const char* line);
// "m" 1, "find" 2, "w" 3, "ws" 4, "i" 5; else 0 (case ignored).
int ChatCommandIndex(const char* word);
// "qual" 1, "laps" 2, "hours" 3, "wind" 4; else 0 (case ignored).
int RaceLengthWordIndex(const char* word);

// The host's guard for a line that a guest sent, by its connection id (0, the host, is never held):
// chat lines and chat command words at most one in 500 ms per guest, other commands likewise under
// the command stamp.
bool CheckGuestLine(int connId, const char* line);
// A guest was admitted with that connection id: its stamps start again.
void ResetGuestLineGuard(int connId);

}  // namespace kvz
