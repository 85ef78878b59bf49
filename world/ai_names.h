#pragma once
// The names of the 20 AI drivers with their plates, and the chat texts the function keys send: two
// small tables of the data folder, read at start-up and written back by the options.
#include <cstdint>
#include <string>

namespace kvz {

constexpr int kAiNameCount = 20;
constexpr int kFunctionKeyMessages = 32;
constexpr int kFunctionKeyBytes = 64;
constexpr const char* kAiNamesMagic = "QJAINM";
constexpr int kAiNamesVersion = 247;
constexpr int kFunctionKeyVersion = 250;
constexpr const char* kAiNamesFile = "data/misc/drv.nam";
constexpr const char* kFunctionKeyFile = "data/misc/fkeys.msg";

struct AiName {
  char name[24];
  char plate[8];
  uint8_t woman;
  uint8_t spare[3];
};

extern AiName g_aiNames[kAiNameCount];
// Messages by index 0..31 (the first function key is 0).
extern char g_functionKeyMessages[kFunctionKeyMessages][kFunctionKeyBytes];

void SetDefaultAiNames();
void ReadAiNamesFrom(const std::string& fileName);
bool WriteAiNames(const std::string& fileName = kAiNamesFile);
// Index of the first name equal to the given one (ASCII case ignored), or -1.
int FindAiName(const char* name);
void LoadFKeyMessagesFrom(const std::string& fileName);
bool WriteFunctionKeyMessages(const std::string& fileName = kFunctionKeyFile);

}  // namespace kvz
