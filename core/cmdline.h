#pragma once
// Command-line options (a slash, a name, '=' and a value; "cfg" names a file of further options),
// the start modes they choose, and the hand-over of a replay, setup or layout file.
#include <string>

namespace kvz {

inline constexpr int kOptionCount = 46;
extern const char* const g_optionNames[kOptionCount];

// Why the command line was refused (program mode 0).
extern char g_commandLineError[64];

// Results for the Parts that run later; -1 where the option was not given.
extern std::string g_onlinePassword;  // gamepass; never logged
extern int g_cmdQualifyMinutes;
extern int g_cmdRaceLength;           // race-length code
extern int g_cmdWind;
extern int g_cmdRestartMin;
extern int g_cmdRestartEnd;
extern unsigned g_cmdHostCars;        // the host's current car set from "cars"; 0 when not given
extern int g_zizuvPort;               // 0 when not given; ZiZuv opens on it after parsing
extern std::string g_welcomeFile;
extern std::string g_tracksFile;
extern int g_networkDebug;

// The text "--help" and "-h" print: how options are written, each option with its values, the files
// that are handed over.
std::string CommandLineHelp();
// True for an argument that asks for that text.
bool IsHelpArgument(const char* argument);

void ParseCommandLine(const char* text);
inline void ParseCommandLine(const std::string& text) { ParseCommandLine(text.c_str()); }
inline const char* CommandLineError() { return g_commandLineError; }

// Returns 1 when start-up goes on, 0 when this instance must end (handed over, copied, refused).
// argument: the whole command line as one text (the file name, possibly in double quotes).
int HandOverFile(bool instanceRunning, const char* argument);
inline int HandOverFile(bool instanceRunning, const std::string& argument) {
  return HandOverFile(instanceRunning, argument.c_str());
}

// 0 when "data/<name>" can be written (created when missing).
int CreateDataFolder(const char* name);
int FindNameNoCase(const char* text, const char* const* list, int count);
// "no" clears and "yes" sets the bit in "MP Flags"; other values refuse the command line (result 1).
int SetOptionBit(const char* value, int optionIndex, int bit);

// Asked before a handed-over file replaces a different one of the same name; the default asks in a
// yes/no box (no box to ask in answers no).
using YesNoQuestion = bool (*)(const char* caption, const char* text);
void SetHandOverQuestion(YesNoQuestion ask);

}  // namespace kvz
