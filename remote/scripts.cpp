// Script files: data/script/<name>.kvz, one command a line, each run in reply mode 1 with the source
// of the line that started the script.
#include <cstdio>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"
#include "remote/commands.h"
#include "ui/message.h"

namespace kvz {
namespace {

constexpr int kMaxNesting = 16;
constexpr size_t kMaxScriptBytes = 2048;
constexpr int kMaxLineCharacters = 95;  // after the "/"

int g_scriptNesting = 0;

void ScriptError(const char* text) { AddMessageLine(text, &MessageColours[kColError], -1); }

}  // namespace

void RunScriptAs(const char* name, int source) {
  if (!name || !IsPlainFileName(name)) return;
  if (g_scriptNesting >= kMaxNesting) return ScriptError(Tx("3g_scrtooma"));
  std::vector<uint8_t> text;
  if (!ReadWholeFile(ResolvePath("data/script/" + std::string(name) + ".kvz"), text)) return;
  if (text.size() > kMaxScriptBytes) return ScriptError(Tx("3g_scrtoolo"));
  if (text.empty()) return ScriptError(Tx("3g_scrempty"));
  ++g_scriptNesting;
  size_t at = 0;
  int lineNumber = 1;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string line = "/";
    if (at < text.size() && text[at] == '/') ++at;
    bool tooLong = false;
    for (; at < text.size() && text[at] != '\r' && text[at] != '\n'; ++at) {
      if (text[at] < 32) continue;
      if (line.size() > size_t(kMaxLineCharacters)) {
        tooLong = true;
        break;
      }
      line += char(text[at]);
    }
    if (tooLong) {
      char message[128];
      std::snprintf(message, sizeof message, "%s : line %d is too long", name, lineNumber);
      ScriptError(message);
      break;
    }
    while (line.size() > 1 && line.back() == ' ') line.pop_back();
    if (line.size() > 1 && line[1] != '/') {
      g_commandReply[0] = 0;
      ExecuteCommandLine(line.c_str(), 1, source);
      if (g_commandReply[0]) {
        char message[256];  // the message line keeps its first 127 characters
        std::snprintf(message, sizeof message, "%s : line %d - %s", name, lineNumber, g_commandReply);
        ScriptError(message);
      }
    }
    for (; at < text.size() && (text[at] == '\r' || text[at] == '\n'); ++at)
      if (text[at] == '\n') ++lineNumber;
  }
  --g_scriptNesting;
}

// The script named after a car's short name, when the player has one.
void RunCarScript(const char* shortName) {
  if (shortName && FileExists(ResolvePath("data/script/" + std::string(shortName) + ".kvz")))
    RunScriptAs(shortName, kLocalLine);
}

}  // namespace kvz
