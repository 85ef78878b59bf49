// The text command interpreter: chat lines, the command table, and the programs "exec" and "wait"
// start. Settings and controls commands are in command_settings.cpp.
#include "remote/commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/fileutil.h"
#include "core/input.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "net/chat_guard.h"
#include "net/connections.h"
#include "net/players.h"
#include "platform/process.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "race/replay_services.h"
#include "race/session.h"
#include "remote/command_table.h"
#include "remote/zizuv.h"
#include "ui/message.h"

namespace kvz {

char g_commandReply[kCommandReplyBytes] = {};
char g_hostReply[kCommandReplyBytes] = {};
int g_hideText = 0;

namespace {

constexpr size_t kHeldLines = 64;

struct HeldLine {
  std::string text;
  int replyMode;
  int source;
};

// Programs started by "exec" are reaped once they end; "wait" holds later lines until its program ends.
std::vector<int> g_startedPrograms;
int g_awaitedProgram = -1;
std::deque<HeldLine> g_heldLines;
bool g_outsideKeys = false;

// Words whose argument is a password: it never reaches the echo, the history or a log.
bool IsPasswordWord(const char* word) { return EqualsNoCase(word, "pass"); }

void EchoLine(const char* line, const char* word, const char* rest) {
  if (IsPasswordWord(word) && *rest) {
    char masked[kMessageTextSize];
    std::snprintf(masked, sizeof masked, "/%s ****", word);
    AddCommandEcho(masked, &MessageColours[kColInfo]);
    return;
  }
  AddCommandEcho(line, &MessageColours[kColInfo]);
}

// Chat lines are shown with the name of the computer that sent them.
const char* ChatName(int connection) {
  if (connection >= 0 && connection < PlayerCount() && PlayerAt(connection).driverName[0])
    return PlayerAt(connection).driverName;
  return connection == OwnConnection() ? g_plyName : "";
}

// The chat line of this computer: to the host (on a guest) or to every guest, into the replays, shown.
void SendChatLine(const char* text) {
  g_messagePlayerCount = std::max(PlayerCount(), OwnConnection() + 1);
  if (!g_messagePlayerName) g_messagePlayerName = ChatName;
  const bool local = IsZiZuvPrefix(text[0]);
  if (!local) g_messageSuppression = 0;
  uint8_t packet[4 + 128] = {1};
  const size_t n = std::min<size_t>(std::strlen(text), 127);
  const int length = int((n + 5 + 3) & ~size_t(3));
  packet[1] = uint8_t(length);
  std::memcpy(packet + 4, text, n);
  const bool guest = g_netSession.multiplayer && !g_net.hosting;
  if (guest) {
    if (!g_netSession.linkLost) SendCommandPacket(0, packet, length);
    if (!local) return;
  } else if (!local) {
    // By connection record: the first guest's is record 0, not its place in the player table.
    for (int c = 0; c < GuestCount(); ++c) SendCommandPacket(c, packet, length);
  }
  if (!local && IsSprRecording()) RecordSprCommand(packet, length);
  AddChatMessage(packet, length, OwnConnection());
}

}  // namespace

void ReplyOrShow(const char* text, int replyMode) {
  if (replyMode == 1) {
    CopyText(g_commandReply, text, sizeof g_commandReply);
    return;
  }
  AddMessageLine(text, &MessageColours[kColError], -1);
}

bool RequireParameter(const char* text, int replyMode) {
  if (text && *text) return false;
  ReplyOrShow(GetMessageText(40), replyMode);
  return true;
}

int SplitNumberAndWord(const char* text, int* number, char* word, int size) {
  while (*text == ' ') ++text;
  *number = 0;
  int sign = 1;
  if (*text == '-' || *text == '+') sign = *text++ == '-' ? -1 : 1;
  int64_t v = 0;
  while (*text >= '0' && *text <= '9') v = std::min<int64_t>(v * 10 + (*text++ - '0'), 1 << 30);
  *number = int(v) * sign;
  while (*text && *text != ' ') ++text;
  while (*text == ' ') ++text;
  if (!*text) return 41;
  CopyText(word, text, size);
  return 0;
}

int SplitKeyAndWord(const char* text, int* key, char* word, int size) {
  while (*text == ' ') ++text;
  const char* end = text;
  while (*end && *end != ' ') ++end;
  const char* rest = end;
  while (*rest == ' ') ++rest;
  if (!*rest) return 41;
  if (end - text != 1) return 47;
  const unsigned char c = static_cast<unsigned char>(*text);
  *key = (c >= 'a' && c <= 'z') ? c - 32 : c;
  CopyText(word, rest, size);
  return 0;
}

void MarkOutsideKeys() { g_outsideKeys = true; }

bool CommandWaitRunning() { return g_awaitedProgram > 0; }

// "exec" and "wait": the first word names the program, the rest are its arguments; no shell.
int StartCommandProgram(const char* text, bool wait) {
  std::vector<std::string> args;
  std::string word;
  bool quoted = false, any = false;
  for (const char* p = text;; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!*p || (*p == ' ' && !quoted)) {
      if (any) args.push_back(word);
      word.clear();
      any = false;
      if (!*p) break;
      continue;
    }
    word += *p;
    any = true;
  }
  const int id = platform::StartProgram(args);
  if (id <= 0) return 47;
  if (wait) g_awaitedProgram = id;
  else g_startedPrograms.push_back(id);
  return 0;
}

void ServiceCommands() {
  g_startedPrograms.erase(std::remove_if(g_startedPrograms.begin(), g_startedPrograms.end(),
                                         [](int id) { return platform::ProgramEnded(id) != 0; }),
                          g_startedPrograms.end());
  if (g_awaitedProgram > 0 && platform::ProgramEnded(g_awaitedProgram) != 0) g_awaitedProgram = -1;
  while (g_awaitedProgram <= 0 && !g_heldLines.empty()) {
    HeldLine l = std::move(g_heldLines.front());
    g_heldLines.pop_front();
    ExecuteCommandLine(l.text.c_str(), l.replyMode, l.source);
  }
}

void ExecuteCommandLine(const char* line, int replyMode, int source) {
  if (!line) return;
  if (g_awaitedProgram > 0) {
    if (g_heldLines.size() < kHeldLines) g_heldLines.push_back({line, replyMode, source});
    else ReplyOrShow(GetMessageText(13), replyMode);
    return;
  }
  if (line[0] != '/') {
    if (!line[0] || !CheckCommandRate()) return;
    SendChatLine(line);
    return;
  }
  if (!line[1]) return;
  if (line[1] == '/') {
    const char* name = line + 2;
    while (*name == ' ') ++name;
    char run[kCommandReplyBytes];
    std::snprintf(run, sizeof run, "/run %s", name);
    ExecuteCommandLine(run, replyMode, source);
    return;
  }
  char word[16];
  const char* rest = SplitCommandWord(sizeof word, word, line);
  if (EqualsNoCase(word, "me")) {
    if (!CheckCommandRate()) return;
    g_messageSuppression = 0;
  } else if (replyMode == 0) {
    EchoLine(line, word, rest);
  }
  CommandCall call{line, word, rest, replyMode, source};
  if (RunTableCommand(call)) return;
  // Words this interpreter does not know: the host commands, or the host itself on a guest.
  const bool guest = g_netSession.multiplayer && !g_netSession.mprPlayback && !g_net.hosting;
  if (!guest) {
    g_hostReply[0] = 0;
    const int r = ExecuteHostCommand(line, 0);
    if (r == 1) return;
    if (r == 2) {
      bool found = false;
      const char* translated = TranslateMessage(g_hostReply, &found);
      if (replyMode == 1) CopyText(g_commandReply, found ? translated : g_hostReply, sizeof g_commandReply);
      else if (found) AddMessageLine(translated, &MessageColours[kColError], -1);
      else AddRawMessage(g_hostReply, &MessageColours[kColError]);
      return;
    }
  }
  SendChatLine(line);
}

// Lines typed in the chat entry and function-key texts: local, unless an outside program typed keys
// since the last line was entered.
void ExecuteCommand(Screen*, const char* text, int) {
  const int source = g_outsideKeys ? kOutsideLine : kLocalLine;
  g_outsideKeys = false;
  ExecuteCommandLine(text, 0, source);
}

void RunScript(const char* name) { RunScriptAs(name, kLocalLine); }

}  // namespace kvz
