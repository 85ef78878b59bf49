#pragma once
#include "core/cmdline.h"  // g_networkDebug
#include "core/config.h"   // g_messageSize, the line height 0.03..0.05
// Coloured message lines at the top left: 20 current lines that expire after 6 s, 20 lines of history,
// forwarding to outside programs and the log, and recall for the line editor.
#include <cstdint>

#include "render/colour.h"
#include "ui/font.h"

namespace kvz {

constexpr int kMessageSlots = 20;
constexpr int kMessageTextSize = 128;
constexpr uint32_t kMessageLifeMs = 6000;
constexpr uint8_t kMessageHidden = 1;

struct MessageLine {
  uint8_t flags = 0;
  uint8_t sequence = 0;
  uint8_t prefixLength = 0;
  uint8_t codePage = 0;
  uint32_t time = 0;
  char text[kMessageTextSize] = {};
  const ColourBytes* colour = nullptr;
};

extern MessageLine g_messageLines[kMessageSlots];
extern MessageLine g_messageHistory[kMessageSlots];
extern int g_messageCount;
extern bool g_showMessageHistory;
extern bool g_messagesChanged;
extern int g_messageSuppression;  // 0 all, 1 no player lines, 2 nothing
extern bool g_replaySeeking;
extern int g_interfaceDisplayMode;
extern char g_zizuvPrefix;        // lines of players starting with it are hidden
extern uint32_t (*g_messageClock)();

// Players of the session as the message lines see them (filled by the session code).
extern int g_messagePlayerCount;
extern const char* (*g_messagePlayerName)(int index);
// Forwarding of each line to outside programs (none when nothing listens).
// Each new line as plain text (colour codes stripped) besides the message area; null: standard error.
extern void (*g_messageEcho)(const char* text);
extern void (*g_messageForward)(const char* text, int connection, int playerId, int userType, int textStart);
extern bool g_messageForwarding;

// Makes the message lines the target of kvz::AddMessage; call once on the main thread.
void InitMessageLines();
// Lines added by worker threads wait in a queue; the frame loop drains it before drawing.
void DrainMessageQueue();
// The colour of kvz::AddMessage's int: 0 the information colour, 1..23 that entry of MessageColours.
const ColourBytes* MessageSinkColour(int colour);


void AddMessageLine(const char* text, const ColourBytes* colour, int channel);
void RemoveMessageLine(int n);
void ClearMessages();
void ExpireMessages();
void DrawMessageBackgrounds();
void DrawMessageTexts();
// Draws the last eight current lines (hidden ones too) into a bitmap from top y while they fit above
// bottom y; returns the bitmap line height.
int DrawMessagesToBitmap(TextBitmap& bitmap, int topY, int bottomY);
int RecallPreviousMessage(char* buffer, int sequence, int bufferSize, int* codePage);
int RecallNextMessage(char* buffer, int sequence, int bufferSize, int* codePage);

// The colour-record form of the general print routine; kvz::AddMessage (core/log.h) arrives here too.
void AddColourMessage(const char* text, const ColourBytes* colour);
void ToggleMessageHistory();
void AddChatMessage(const uint8_t* packet, int packetLength, int player);
void AddCommandEcho(const char* text, const ColourBytes* colour);
void AddRawMessage(const char* text, const ColourBytes* colour);
void AddDebugMessage(const char* text, const ColourBytes* colour);
void AddDebugMessageInt(const char* format, int value, const ColourBytes* colour);
void AddDebugMessagePair(const char* a, const char* b, const ColourBytes* colour);
void AddMessagePair(const char* a, const char* b, const ColourBytes* colour);
void AddLabelledMessage(const char* label, const char* text, const ColourBytes* colour);
void AddMessageWithName(const char* text, const char* name, const ColourBytes* colour);
void AddMessageInt(const char* format, int value, const ColourBytes* colour);
void AddMessageFloat(const char* format, float value, const ColourBytes* colour);
void AddMessageFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AddInfoMessage(const char* text);
void AddErrorMessage(const char* text);
void ReportLoadFailure(const char* fileName);
void ReportSaveFailure(const char* fileName);

}  // namespace kvz
