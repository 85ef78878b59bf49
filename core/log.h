#pragma once
// The plain text log "deb.log": one line per call, opened, appended and closed each time.
#include <string>

namespace kvz {

void WriteLog(const char* text);
void WriteLogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs (when enabled) and shows the text in an error box over the main window; stderr always.
void ShowError(const char* text);
// Warning box with a caption; logged and printed like ShowError.
void ShowWarning(const char* caption, const char* text);
void EnableLog();
bool LogEnabled();
void LogVersion();
// Name of the log file in use ("deb.log" unless the log option named another).
std::string LogFileName();
void SetLogFileName(const std::string& name);
// True while a log was named (the log option or a command): message lines are then logged too.
bool LogFileNamed();

// Until the message lines of the interface exist, user messages go here: log and stderr.
// The interface replaces the sink with its own once it is up.
using MessageSink = void (*)(const char* text, int colour);
void SetMessageSink(MessageSink sink);
void AddMessage(const char* text, int colour = 0);

}  // namespace kvz
