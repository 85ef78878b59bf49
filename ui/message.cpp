/*
 * Keeps the current message lines and a history in two fixed arrays, and draws, forwards, logs and
 * recalls them. The Add functions all end in AddMessageLine, which filters by channel and
 * suppression, composes the text and takes the first free slot. RemoveMessageLine is the one way
 * from the current lines into the history, used when the list is full, when a line expires and
 * when the list is cleared. Only the worker queue has a lock; the arrays belong to the main
 * thread. InitMessageLines records which thread that is, and DrainMessageQueue brings the workers'
 * lines over.
 */
#include "ui/message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "devices/sound_hooks.h"
#include "platform/clock.h"
#include "ui/button.h"
#include "ui/codepage.h"
#include "ui/text.h"

namespace kvz {

// An empty text marks a free slot. Used slots are packed from 0 with the oldest line first, and
// both adding and removing keep it so.
MessageLine g_messageLines[kMessageSlots];
MessageLine g_messageHistory[kMessageSlots];
int g_messageCount = 0;
bool g_showMessageHistory = false;
bool g_messagesChanged = false;
int g_messageSuppression = 0;
bool g_replaySeeking = false;
int g_interfaceDisplayMode = 0;
char g_zizuvPrefix = '!';
// Used both to stamp a line and to expire it, so a replacement has to be one clock in milliseconds
// for both.
uint32_t (*g_messageClock)() = platform::TimeMs;
int g_messagePlayerCount = 0;
const char* (*g_messagePlayerName)(int index) = nullptr;
void (*g_messageForward)(const char*, int, int, int, int) = nullptr;
void (*g_messageEcho)(const char*) = nullptr;
bool g_messageForwarding = true;

namespace {
// Lines keep only the low 8 bits, so the number after 255 is 0. Recall searches from the newest
// line back, so a repeated number finds the newer one.
uint32_t g_sequenceCounter = 0;
std::thread::id g_mainThread;
bool g_skipLog = false;
bool g_mainThreadKnown = false;

// The text is copied, as the worker's buffer may be gone by the time the queue is drained. The
// colour stays a pointer and must outlive the queue and then the message line.
struct Queued {
  std::string text;
  const ColourBytes* colour;
  int channel;
};
std::mutex g_queueLock;
std::vector<Queued> g_queue;

// Formatting is bounded by the line's size: texts are cut to 127 characters.
void Cut(char* out, const char* text) { std::snprintf(out, kMessageTextSize, "%s", text ? text : ""); }

// Only sound 2 is stopped here; the error sound 4 is passed on even at full suppression.
void Sound(int n) {
  if (n == 2 && g_messageSuppression == 2) return;  // full suppression silences the system-message sound
  PlayUiSound(n);
}


// Until InitMessageLines has run, any thread counts as the main one and nothing is queued.
bool OnMainThread() { return !g_mainThreadKnown || std::this_thread::get_id() == g_mainThread; }

void Sink(const char* text, int colour) { AddColourMessage(text, MessageSinkColour(colour)); }

// Both drawing functions walk the lines through here, so each background lands under its text.
// Empty and hidden lines are skipped before y advances and leave no gap.
void ShownLines(void (*fn)(const MessageLine&, float y, float a)) {
  float a = g_messageSize > 0 ? g_messageSize : 0.04f, y = g_messageTop;  // before the settings are read
  for (int list = g_showMessageHistory ? 0 : 1; list < 2; ++list) {
    const MessageLine* lines = list == 0 ? g_messageHistory : g_messageLines;
    for (int i = 0; i < kMessageSlots; ++i) {
      const MessageLine& l = lines[i];
      if (!l.text[0] || (l.flags & kMessageHidden)) continue;
      fn(l, y, a);
      y += a;
    }
  }
}

// Oldest first: history, then current; the callback returns true to stop.
template <typename F>
void ForAgeOrder(F f) {
  // RemoveMessageLine appends to the end of the history, so index order is age order in both
  // arrays. Empty slots are passed too; the callbacks filter them.
  for (int i = 0; i < kMessageSlots; ++i)
    if (f(g_messageHistory[i])) return;
  for (int i = 0; i < kMessageSlots; ++i)
    if (f(g_messageLines[i])) return;
}

// Skips the player's name: for "Bob" the prefix "^7Bob ^7: ^8" is 12 characters, so copying starts
// at index 12. Lines without a prefix are copied whole.
void CopyRecalled(const MessageLine& l, char* buffer, int size, int* codePage) {
  if (size > 0) std::snprintf(buffer, size_t(size), "%s", l.text + l.prefixLength);
  if (codePage) *codePage = l.codePage;
}
}  // namespace

void InitMessageLines() {
  g_mainThread = std::this_thread::get_id();
  g_mainThreadKnown = true;
  // A zero red part in white is taken as a colour table not filled yet; a filled one is left
  // alone.
  if (MessageColours[kColWhite].r == 0) InitNamedColours();
  SetMessageSink(Sink);
  // Interface sounds follow the message lines' rules.
  g_soundHooks.interfaceSoundsSkipped = [] { return g_replaySeeking || g_interfaceDisplayMode == 2; };
  g_soundHooks.messageSuppression = [] { return g_messageSuppression; };
}

// Must run on the main thread, since elsewhere AddMessageLine would queue the lines again. The
// queue is swapped out under the lock and worked through after its release, so workers wait only
// for the swap.
void DrainMessageQueue() {
  std::vector<Queued> q;
  {
    std::lock_guard<std::mutex> l(g_queueLock);
    q.swap(g_queue);
  }
  for (auto& m : q) {
    g_skipLog = true;  // logged by the thread that added it
    AddMessageLine(m.text.c_str(), m.colour, m.channel);
    g_skipLog = false;
  }
}

// The line goes to the end of the history, whose oldest entry is lost, and later lines close the
// gap. For n = 3, slots 4 to 19 move to 3 to 18 and slot 19 is cleared. An empty slot would push
// an empty entry into the history, so callers check for text first.
void RemoveMessageLine(int n) {
  if (n < 0 || n >= kMessageSlots) return;
  MessageLine moved = g_messageLines[n];
  for (int i = 0; i + 1 < kMessageSlots; ++i) g_messageHistory[i] = g_messageHistory[i + 1];
  g_messageHistory[kMessageSlots - 1] = moved;
  for (int i = n; i + 1 < kMessageSlots; ++i) g_messageLines[i] = g_messageLines[i + 1];
  g_messageLines[kMessageSlots - 1] = MessageLine{};
  if (g_messageCount > 0) --g_messageCount;
  g_messagesChanged = true;
}

// Removing slot 0 repeatedly sends the lines to the history oldest first, which keeps its age
// order.
void ClearMessages() {
  for (int guard = 0; guard < kMessageSlots && g_messageLines[0].text[0]; ++guard) RemoveMessageLine(0);
  g_messageCount = 0;
}

void ExpireMessages() {
  bool haveNow = false;
  uint32_t now = 0;
  for (int i = 0; i < kMessageSlots;) {
    MessageLine& l = g_messageLines[i];
    if (!l.text[0]) {
      ++i;
      continue;
    }
    // The clock is read once at most, and not at all when there are no lines.
    if (!haveNow) now = g_messageClock(), haveNow = true;
    // Unsigned subtraction survives a wrap of the clock: time 0xFFFFFF00 and now 0x100 give 512
    // ms. A line aged exactly 6000 ms stays.
    if (now - l.time > kMessageLifeMs) {
      // The next line slides into slot i, so i must not advance here or that line would be
      // skipped.
      RemoveMessageLine(i);
    } else {
      ++i;
    }
  }
}

// A channel of 0 or more is a player's index. -1 is a program line in the translation's code page,
// -3 one in code page 0, and -2 a line that is stored hidden and not forwarded. The colour is kept
// as a pointer, so it must outlive the line and its time in the history.
void AddMessageLine(const char* text, const ColourBytes* colour, int channel) {
  if (!text) return;
  if (!OnMainThread()) {
    // Worker threads: the log line now, the message line when the frame loop drains the queue.
    if (LogFileNamed()) WriteLog(text);
    std::lock_guard<std::mutex> l(g_queueLock);
    // The filters below are applied when the queue is drained, by the settings of that moment, not
    // of this call.
    g_queue.push_back({text, colour, channel});
    return;
  }
  // Lines refused by these three checks return before the log and the echo, so they leave no trace
  // there either.
  if (g_messageSuppression == 2 || (g_messageSuppression == 1 && channel >= 0)) return;
  if (channel >= g_messagePlayerCount) return;
  if (g_replaySeeking || g_interfaceDisplayMode == 2) return;
  char prefix[kMessageTextSize] = {};
  const char* name = "";
  if (channel >= 0) {
    name = g_messagePlayerName ? g_messagePlayerName(channel) : "";
    if (!name) name = "";
    std::string p = "^7";
    size_t n = std::strlen(name);
    // Escapes are copied in pairs, so the second character of "^^" is not taken for the start of
    // another one. "^9" becomes "^7": the name "A^9B^" gives "^7A^7B".
    for (size_t i = 0; i < n; ++i) {
      if (name[i] == '^' && i + 1 == n) break;  // a caret at the very end is dropped
      if (name[i] == '^' && name[i + 1] == '9') {
        p += "^7";
        ++i;
        continue;
      }
      p += name[i];
      if (name[i] == '^') p += name[++i];
    }
    p += " ^7: ^8";
    Cut(prefix, p.c_str());
  }
  bool isMe = false;
  // A player's line starting with "/" is dropped unless it is "/me " with at least one character
  // after the space. The tests run left to right and stop at the terminator, so a short text is
  // not read past its end.
  if (channel >= 0 && text[0] == '/') {
    isMe = (text[1] == 'm' || text[1] == 'M') && (text[2] == 'e' || text[2] == 'E') && text[3] == ' ' && text[4];
    if (!isMe) return;
  }
  int slot = -1;
  for (int i = 0; i < kMessageSlots; ++i)
    if (!g_messageLines[i].text[0]) {
      slot = i;
      break;
    }
  // With no free slot the oldest line moves to the history, which always frees the last slot.
  if (slot < 0) {
    RemoveMessageLine(0);
    slot = kMessageSlots - 1;
  }
  MessageLine& l = g_messageLines[slot];
  l = MessageLine{};
  if (channel < 0) {
    Cut(l.text, text);
    l.codePage = uint8_t(channel == -1 ? g_translationCodePage : 0);
  } else if (isMe) {
    // "/me waves" from Bob becomes "Bob ^8waves" in yellow. No prefix length is set, so recall
    // returns this line with the name.
    std::snprintf(l.text, sizeof l.text, "%s ^8%s", name, text + 4);
    colour = &MessageColours[kColYellow];
  } else {
    std::snprintf(l.text, sizeof l.text, "%s%s", prefix, text);
    // Measured on the cut prefix, so it is at most 127, fits the byte and never points past the
    // stored text.
    l.prefixLength = uint8_t(std::min<size_t>(std::strlen(prefix), kMessageTextSize - 1));
    // Tested on the player's own text, not on the composed line. A hidden line still takes a slot,
    // is logged, and is forwarded with user type 2 instead of 1.
    if (text[0] == g_zizuvPrefix) l.flags |= kMessageHidden;
  }
  if (channel == -2) {
    l.flags |= kMessageHidden;
  } else if (g_messageForward && g_messageForwarding) {
    if (channel >= 0)
      g_messageForward(l.text, channel, 0, (l.flags & kMessageHidden) ? 2 : 1, l.prefixLength);
    else
      g_messageForward(l.text, 0, 0, 0, 0);
  }
  if (!g_skipLog) {
    if (LogFileNamed()) WriteLog(l.text);  // only into a log that was named
    // The terminal sees every line too, as it did before the interface was up.
    const std::string plain = StripColourCodes(l.text);
    if (g_messageEcho) g_messageEcho(plain.c_str());
    else std::fprintf(stderr, "%s\n", plain.c_str());
  }
  // Stamped on insertion, so a queued line gets its full 6 seconds from the draining, not from the
  // worker's call.
  l.time = g_messageClock();
  l.colour = colour ? colour : &MessageColours[kColInfo];
  l.sequence = uint8_t(g_sequenceCounter++);
  ++g_messageCount;
  g_messagesChanged = true;
}

int RecallPreviousMessage(char* buffer, int sequence, int bufferSize, int* codePage) {
  std::vector<const MessageLine*> lines;
  ForAgeOrder([&](const MessageLine& l) {
    if (l.text[0]) lines.push_back(&l);
    return false;
  });
  if (lines.empty()) return -1;
  int at = -1;
  if (sequence >= 0)
    for (size_t i = lines.size(); i-- > 0;)
      if (lines[i]->sequence == sequence) {
        at = int(i);
        break;
      }
  const MessageLine* pick;
  if (at < 0) {
    pick = lines.back();
  } else if (at == 0) {
    return sequence;
  } else {
    pick = lines[size_t(at - 1)];
  }
  CopyRecalled(*pick, buffer, bufferSize, codePage);
  return pick->sequence;
}

// The way forward: from 5 it returns 6, then 7, then -1 with an emptied buffer. A negative number
// returns at once and leaves the buffer as it is.
int RecallNextMessage(char* buffer, int sequence, int bufferSize, int* codePage) {
  if (sequence < 0) return -1;
  std::vector<const MessageLine*> lines;
  ForAgeOrder([&](const MessageLine& l) {
    if (l.text[0]) lines.push_back(&l);
    return false;
  });
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i]->sequence != sequence) continue;
    if (i + 1 < lines.size()) {
      CopyRecalled(*lines[i + 1], buffer, bufferSize, codePage);
      return lines[i + 1]->sequence;
    }
    break;
  }
  // Reached past the newest line and also when the given line is no longer held. The code page
  // goes back to the keyboard's for fresh typing.
  if (bufferSize > 0) std::memset(buffer, 0, size_t(bufferSize));
  if (codePage) *codePage = g_keyboardCodePage;
  return -1;
}

void DrawMessageBackgrounds() {
  ShownLines([](const MessageLine& l, float y, float a) {
    float w = GetTextWidth(l.text, a / 2, l.codePage);
    uint32_t alpha = g_layerMode == 1 ? 0x40u : 0x60u;
    // The text starts at 0.1 of the line height and the box ends 0.2 of it beyond the text width,
    // leaving the same margin on both sides: 0.004 for a height of 0.04.
    DrawFlatQuad(-1.0f - g_uiPixelX, y, 0.2f * a - 1.0f + w, y + a, alpha << 24);
  });
  FlushQuadBatch();
}

void DrawMessageTexts() {
  ShownLines([](const MessageLine& l, float y, float a) {
    const ColourBytes& c = l.colour ? *l.colour : MessageColours[kColInfo];
    uint32_t alpha = g_layerMode == 1 ? 0xA0u : 0xFFu;
    // Packed as alpha, red, green, blue: an opaque 255, 128, 0 gives 0xFFFF8000.
    uint32_t col = (alpha << 24) | (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
    DrawTextColour(l.text, 0.1f * a - 1.0f, y, a / 2, a, col, -1, l.codePage);
  });
}

int DrawMessagesToBitmap(TextBitmap& bitmap, int topY, int bottomY) {
  const int lineHeight = kGlyphBitmapRows;
  int y = topY;
  for (int i = 12; i < kMessageSlots && y < bottomY; ++i) {
    const MessageLine& l = g_messageLines[i];
    if (!l.text[0]) continue;
    const ColourBytes& c = l.colour ? *l.colour : MessageColours[kColInfo];
    DrawTextToBitmap(bitmap, l.text, 0, y, (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b, l.codePage);
    // One blank row separates the lines, so the step is one more than the height returned.
    y += lineHeight + 1;
  }
  return lineHeight;
}

void AddColourMessage(const char* text, const ColourBytes* colour) { AddMessageLine(text, colour, -1); }

void ToggleMessageHistory() { g_showMessageHistory = !g_showMessageHistory; }

const ColourBytes* MessageSinkColour(int colour) {
  if (colour >= 1 && colour < kNamedColourCount) return &MessageColours[colour];
  return &MessageColours[kColInfo];
}

void AddChatMessage(const uint8_t* packet, int length, int player) {
  // The text starts at byte 4 and is bounded by the packet, whatever its terminator.
  char text[kMessageTextSize] = {};
  if (!packet || length <= 4) return;
  // The length is above 4 here, so the subtraction cannot go negative. A packet of 10 bytes gives
  // 6 characters; a zero byte among them ends the text earlier.
  size_t n = std::min<size_t>(size_t(length - 4), sizeof text - 1);
  std::memcpy(text, packet + 4, n);
  text[n] = 0;
  AddMessageLine(text, &MessageColours[kColGreen], player);
}

// The line is not drawn, but the recall functions still find it.
void AddCommandEcho(const char* text, const ColourBytes* colour) { AddMessageLine(text, colour, -2); }
void AddRawMessage(const char* text, const ColourBytes* colour) { AddMessageLine(text, colour, -3); }

void AddDebugMessage(const char* text, const ColourBytes* colour) {
  if (!g_networkDebug) return;
  // The old value is restored rather than set to true, so a caller that had switched forwarding
  // off keeps it off.
  bool was = g_messageForwarding;
  g_messageForwarding = false;
  AddMessageLine(text, colour, -3);
  g_messageForwarding = was;
}

void AddDebugMessageInt(const char* format, int value, const ColourBytes* colour) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, format, value);
  AddDebugMessage(line, colour);
}

void AddDebugMessagePair(const char* a, const char* b, const ColourBytes* colour) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, "%s %s", a, b);
  AddDebugMessage(line, colour);
}

void AddMessagePair(const char* a, const char* b, const ColourBytes* colour) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, "%s %s", a, b);
  AddMessageLine(line, colour, -1);
}

// A label that brings its own colon gets only a space: "Name:" and "x" give "Name: x", while
// "Name" gives "Name : x" with the built-in format. The label must not be null.
void AddLabelledMessage(const char* label, const char* text, const ColourBytes* colour) {
  char line[kMessageTextSize];
  size_t n = std::strlen(label);
  if (n > 0 && label[n - 1] == ':')
    std::snprintf(line, sizeof line, "%s %s", label, text);
  else
  {
    // A translated format is used only when it takes the same arguments.
    const char* format = Tx("3h_s_coln_s");
    if (!SameFormatArguments("%s : %s", format)) format = "%s : %s";
    std::snprintf(line, sizeof line, format, label, text);
  }
  AddMessageLine(line, colour, -1);
}

void AddMessageWithName(const char* text, const char* name, const ColourBytes* colour) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, "%s ^L%s", text, name);
  AddMessageLine(line, colour, -1);
}

// The format goes straight to snprintf and must take exactly one int; the result is cut to 127
// characters.
void AddMessageInt(const char* format, int value, const ColourBytes* colour) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, format, value);
  AddMessageLine(line, colour, -1);
}

void AddMessageFloat(const char* format, float value, const ColourBytes* colour) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, format, double(value));
  AddMessageLine(line, colour, -1);
}

void AddMessageFormat(const char* format, ...) {
  char line[kMessageTextSize];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  AddMessageLine(line, &MessageColours[kColInfo], -1);
}

// The sound does not depend on the line: it is requested even when AddMessageLine drops the text.
void AddInfoMessage(const char* text) {
  AddMessageLine(text, &MessageColours[kColInfo], -1);
  Sound(2);
}

void AddErrorMessage(const char* text) {
  AddMessageLine(text, &MessageColours[kColError], -1);
  Sound(4);
}

// Adds the line in the error colour but, unlike AddErrorMessage, asks for no sound.
void ReportLoadFailure(const char* fileName) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, "%s : ^L%s", GetMessageText(53), fileName);
  AddMessageLine(line, &MessageColours[kColError], -1);
}

void ReportSaveFailure(const char* fileName) {
  char line[kMessageTextSize];
  std::snprintf(line, sizeof line, "%s : ^L%s", GetMessageText(54), fileName);
  AddMessageLine(line, &MessageColours[kColError], -1);
}

}  // namespace kvz
