/*
 * Keeps two global tables, driver names with plates and chat texts by function key, and moves each
 * to and from its own data file. Both files share one magic text and differ in their version
 * numbers. The loaders fall back on built-in values, so lookups have entries to work on even when
 * a file cannot be opened. The writers store fields in the order in which the loaders read them,
 * and the two sides must change together.
 */
#include "world/ai_names.h"

#include <cstdio>
#include <cstring>

#include "core/datafile.h"
#include "core/services.h"

namespace kvz {

AiName g_aiNames[kAiNameCount];
char g_functionKeyMessages[kFunctionKeyMessages][kFunctionKeyBytes];

namespace {

const char* const kDefaultMessages[24] = {":)", ":-)", "good pass", "good race", "", "", "", "", ":)", "", "hi", "bye",
                                          "", "", "nice race", "thanks", "/press up", "/press down", "/press left",
                                          "/press right", "", "", "", "/exit"};

// Folds only a to z, so other bytes must match exactly. The loop ends with the shorter text, and
// the last test is true only if both ended: "AI 1" and "AI 10" differ there.
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

void SetDefaultAiNames() {
  std::memset(g_aiNames, 0, sizeof g_aiNames);
  for (int i = 0; i < kAiNameCount; ++i) {
    std::snprintf(g_aiNames[i].name, sizeof g_aiNames[i].name, "AI %d", i + 1);
    std::snprintf(g_aiNames[i].plate, sizeof g_aiNames[i].plate, "AI %d", i + 1);
  }
}

void ReadAiNames() { ReadAiNamesFrom(kAiNamesFile); }

void ReadAiNamesFrom(const std::string& fileName) {
  DataFile f;
  int version = 0;
  if (!f.Load(nullptr, fileName, kAiNamesMagic, &version, kAiNamesVersion) || version < 246) {
    SetDefaultAiNames();
    return;
  }
  const int count = f.ReadByte();
  // Defaults go in first so that entries the file lacks still have names: with 12 records, entries
  // 12 to 19 stay "AI 13" to "AI 20".
  if (f.Failed() || count < kAiNameCount) SetDefaultAiNames();
  for (int i = 0; i < 3; ++i) f.ReadByte();
  const int records = count < kAiNameCount ? count : kAiNameCount;
  // Records are read whole before any is stored: a short file leaves the table as it was.
  if (!f.HasRoom(records, 36)) {
    SetDefaultAiNames();
    return;
  }
  for (int i = 0; i < records; ++i) {
    AiName& r = g_aiNames[i];
    f.ReadBytes(r.name, sizeof r.name);
    f.ReadBytes(r.plate, sizeof r.plate);
    // The file need not hold a terminator, so the last byte is forced to 0, leaving at most 23 and
    // 7 characters.
    r.name[sizeof r.name - 1] = 0;
    r.plate[sizeof r.plate - 1] = 0;
    r.woman = f.ReadByte() ? 1 : 0;
    for (uint8_t& b : r.spare) b = uint8_t(f.ReadByte());
  }
  f.Close();
}

bool WriteAiNames(const std::string& fileName) {
  DataFile f;
  if (!f.Create(nullptr, fileName, kAiNamesMagic, kAiNamesVersion)) return false;
  f.WriteByte(kAiNameCount);
  for (int i = 0; i < 3; ++i) f.WriteByte(0);
  for (const AiName& r : g_aiNames) {
    f.WritePaddedText(r.name, sizeof r.name);
    f.WritePaddedText(r.plate, sizeof r.plate);
    f.WriteByte(r.woman);
    f.WriteBytes(r.spare, sizeof r.spare);
  }
  return f.Close();
}

int FindAiName(const char* name) {
  for (int i = 0; i < kAiNameCount; ++i)
    if (EqualsNoCase(g_aiNames[i].name, name)) return i;
  return -1;
}

void LoadFKeyMessages() { LoadFKeyMessagesFrom(kFunctionKeyFile); }

void LoadFKeyMessagesFrom(const std::string& fileName) {
  DataFile f;
  int version = 0;
  const bool opened = f.Load(nullptr, fileName, kAiNamesMagic, &version, kFunctionKeyVersion) && version >= 248;
  // Older versions hold fewer texts than the table, so defaults are laid down first. Version 249
  // then replaces slots 0 to 19, and slot 23 keeps "/exit".
  if (!opened || version != 250) {
    for (int i = 0; i < 24; ++i) std::snprintf(g_functionKeyMessages[i], kFunctionKeyBytes, "%s", kDefaultMessages[i]);
  }
  if (!opened) return;
  const int count = version == 250 ? 32 : (version == 249 ? 20 : 16);
  if (!f.HasRoom(count, kFunctionKeyBytes)) return;
  for (int i = 0; i < count; ++i) {
    f.ReadBytes(g_functionKeyMessages[i], kFunctionKeyBytes);
    g_functionKeyMessages[i][kFunctionKeyBytes - 1] = 0;
  }
  f.Close();
}

bool WriteFunctionKeyMessages(const std::string& fileName) {
  DataFile f;
  if (!f.Create(nullptr, fileName, kAiNamesMagic, kFunctionKeyVersion)) return false;
  for (const auto& m : g_functionKeyMessages) f.WritePaddedText(m, kFunctionKeyBytes);
  return f.Close();
}

const char* FunctionKeyMessage(int n) {
  if (n < 0 || n >= kFunctionKeyMessages) return "";
  return g_functionKeyMessages[n];
}

}  // namespace kvz
