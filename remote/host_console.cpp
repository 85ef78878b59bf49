// The dedicated host's console, drawn as text into the terminal it was started from; its input line
// reads the terminal's typed bytes. Without a console ("invisible") the message lines go to standard
// output as a service's would.
#include "remote/host_console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "core/config.h"
#include "core/input.h"
#include "core/program.h"
#include "core/services.h"
#include "core/textutil.h"
#include "net/net_context.h"
#include "net/players.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "race/race_services.h"
#include "race/session.h"
#include "ui/line_edit.h"
#include "ui/message.h"
#include "world/world.h"

namespace kvz {
namespace {

constexpr uint32_t kQuietMs = 120, kLatestMs = 240;

struct ConsoleState {
  bool active = false;         // the input line takes keys
  bool terminal = false;       // painting into the terminal
  bool requested = false;
  bool pending = false;
  uint32_t quietDeadline = 0, latestDeadline = 0;
  int names = 1;               // 1 user names, 0 driver names
  std::deque<std::string> lines;
  uint64_t linesAdded = 0;     // every line since the start
  uint64_t linesWritten = 0;   // of those, written to a file or pipe
  std::string header;          // the part above the message lines last written to a file or pipe
  std::string painted;         // what the last paint showed
  int paints = 0;
  bool escape = false;         // inside a terminal's escape sequence (arrow keys and the like)
};
ConsoleState g_console;

void EchoToConsole(const char* text) {
  g_console.lines.emplace_back(text);
  ++g_console.linesAdded;
  while (g_console.lines.size() > size_t(kConsoleMessageLines)) g_console.lines.pop_front();
  g_console.requested = true;
}

void EchoToStdout(const char* text) {
  std::string line = text;
  line += '\n';
  platform::WriteTerminal(line);
}

const char* StatusText() {
  if (!g_netSession.multiplayer || g_netSession.mprPlayback) return "OFF LINE";
  return g_gameMode == kModeRunning ? "IN GAME" : "ON LINE";
}

std::string TrackText() {
  if (g_trackWorld) return FormatTrackCode(*g_trackWorld);
  char code[4] = {};
  MakeTrackCode(g_trackChoice.name, code);
  std::string text = code;
  text += char('0' + g_trackChoice.configuration % 10);
  if (g_trackChoice.reversed) text += 'R';
  return text;
}

void StartInputLine() { StartLineEdit(kConsoleInputChars + 1, "", 0, kEditAny); }

// Bytes of the terminal as console keys: Enter, Backspace and Escape as the window's keys would give
// them; the escape sequences of special keys are skipped whole.
void TypeBytes(const char* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (g_console.escape) {
      if (c == '[' || c == 'O' || (c >= '0' && c <= '9') || c == ';') continue;
      g_console.escape = false;
      continue;
    }
    if (c == 27) {
      // A lone Escape clears the line; one followed by '[' starts a key's sequence.
      if (i + 1 < n && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
        g_console.escape = true;
        continue;
      }
      HostConsoleKey(27);
    } else if (c == '\n' || c == '\r') {
      HostConsoleKey(13);
    } else if (c == 127 || c == 8) {
      HostConsoleKey(8);
    } else if (c >= 32) {
      HostConsoleKey(c);
    }
  }
}

}  // namespace

void PrepareHostConsole() {
  if (g_dedicatedMode == kDedicatedInvisible) {
    g_messageEcho = EchoToStdout;
    return;
  }
  if (g_dedicatedMode != kDedicatedNoGfx) return;
  g_console.terminal = true;
  g_messageEcho = EchoToConsole;
  platform::OpenTerminalInput();
  StartInputLine();
  g_console.active = true;
  g_console.requested = true;
}

void CloseHostConsole() {
  if (g_console.terminal) platform::CloseTerminalInput();
  g_messageEcho = nullptr;
  g_console = ConsoleState{};
}

void HostConsoleKey(int code) {
  if (!g_console.active) return;
  if (code == 13) ExecuteConsoleLine();
  else if (code == 27) StartInputLine();
  else LineEditKey(code);
  g_console.requested = true;
}

void ExecuteConsoleLine() {
  TrimLineEdit();
  const std::string line = g_lineEdit.text;
  StartInputLine();
  if (!line.empty()) ExecuteCommand(nullptr, line.c_str(), 0);
}

void ToggleConsoleNames() {
  g_console.names ^= 1;
  g_console.requested = true;
}

namespace {

// Everything above the message lines.
std::string ConsoleHeaderText() {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "%s%s\n", g_dedicatedMode != kDedicatedNo ? "KVZ dedicated host " : "KVZ ",
                g_versionText.c_str());
  out += line;
  out += "Commands and chat lines are typed below; /help lists the host commands\n\n";
  std::snprintf(line, sizeof line, "Status : %s   Track : %s\n\n", StatusText(), TrackText().c_str());
  out += line;
  out += g_gameName;
  out += "\n\n";
  const int shown = std::min(PlayerCount(), kConsoleNameColumns * kConsoleNamesPerColumn);
  for (int row = 0; row < kConsoleNamesPerColumn && row < shown; ++row) {
    std::string text;
    for (int column = 0; column < kConsoleNameColumns; ++column) {
      const int n = column * kConsoleNamesPerColumn + row;
      if (n >= shown) break;
      const Player& p = PlayerAt(n);
      const char* name = g_console.names ? p.userName : p.driverName;
      std::string cell = name[0] ? StripColourCodes(name) : "?";
      if (column == 0) cell.resize(std::max<size_t>(cell.size(), 24), ' ');
      text += cell;
    }
    out += text + "\n";
  }
  out += "\n> ";
  out += StripColourCodes(g_lineEdit.text);
  out += "_\n\n";
  return out;
}

}  // namespace

std::string ConsoleScreenText() {
  std::string out = ConsoleHeaderText();
  for (const std::string& l : g_console.lines) out += l + "\n";
  return out;
}

void PaintHostWindow() {
  if (!g_console.terminal) return;
  g_console.painted = ConsoleScreenText();
  ++g_console.paints;
  g_console.requested = false;
  // A terminal is cleared and drawn over. A file or pipe gets the part above the lines only when it
  // changed (after a separator), and each message line once.
  if (platform::TerminalIsInteractive()) {
    platform::WriteTerminal("\x1b[H\x1b[2J" + g_console.painted);
    return;
  }
  std::string text;
  const std::string header = ConsoleHeaderText();
  if (header != g_console.header) text = "----\n" + header;
  g_console.header = header;
  const uint64_t unwritten = std::min<uint64_t>(g_console.linesAdded - g_console.linesWritten, g_console.lines.size());
  for (size_t i = g_console.lines.size() - size_t(unwritten); i < g_console.lines.size(); ++i) text += g_console.lines[i] + "\n";
  g_console.linesWritten = g_console.linesAdded;
  if (!text.empty()) platform::WriteTerminal(text);
}

void UpdateHostConsoleAt(uint32_t now) {
  if (!g_console.terminal) return;
  char bytes[256];
  for (int round = 0; round < 16; ++round) {
    const int n = platform::ReadTerminalInput(bytes, sizeof bytes);
    if (n <= 0) break;
    TypeBytes(bytes, n);
  }
  // Connections, status and track change without a key: the screen is compared with the last one.
  if (!g_console.requested && !g_console.pending && ConsoleScreenText() != g_console.painted) g_console.requested = true;
  if (g_console.requested) {
    g_console.quietDeadline = now + kQuietMs;
    if (!g_console.pending) {
      g_console.latestDeadline = now + kLatestMs;
      g_console.pending = true;
    }
    g_console.requested = false;
  }
  if (g_console.pending && (int32_t(now - g_console.quietDeadline) >= 0 || int32_t(now - g_console.latestDeadline) >= 0)) {
    g_console.pending = false;
    PaintHostWindow();
  }
}

void UpdateHostConsole() { UpdateHostConsoleAt(platform::TimeMs()); }

void ShiftConsoleDeadlines(uint32_t ms) {
  if (g_console.quietDeadline >= ms) g_console.quietDeadline -= ms;
  if (g_console.latestDeadline >= ms) g_console.latestDeadline -= ms;
}

int ConsolePaintCount() { return g_console.paints; }

}  // namespace kvz
