/*
 * Appends time-stamped lines to a log file, shows errors and warnings, and routes messages to a
 * sink or, without one, to the log and stderr. Each write opens and closes the file under one
 * lock, so lines from different threads do not mix. The enabled flag governs only the logging of
 * errors and warnings; WriteLog itself does not check it.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/textutil.h"
#include "platform/msgbox.h"

namespace kvz {
namespace {
std::mutex g_logLock;  // worker threads log too
bool g_enabled = false;
std::string g_logName;
MessageSink g_sink = nullptr;

}  // namespace

std::string LogFileName() {
  std::lock_guard<std::mutex> l(g_logLock);
  return g_logName.empty() ? "deb.log" : g_logName;
}

void SetLogFileName(const std::string& name) {
  std::lock_guard<std::mutex> l(g_logLock);
  g_logName = name;
}

bool LogFileNamed() {
  std::lock_guard<std::mutex> l(g_logLock);
  return !g_logName.empty();
}

void WriteLog(const char* text) {
  std::string body = StripColourCodes(text ? text : "", 128);
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  // asctime without the weekday: "Dec 14 17:40:40 "
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S ", &local);
  // The name is read directly because LogFileName takes the same non-recursive lock and would
  // deadlock here.
  std::lock_guard<std::mutex> l(g_logLock);
  const std::string& name = g_logName.empty() ? std::string("deb.log") : g_logName;
  FILE* f = std::fopen(name.c_str(), "a");
  // A file that cannot be opened drops the line silently.
  if (!f) return;
  std::fprintf(f, "%s%s\n", stamp, body.c_str());
  std::fclose(f);
}

void WriteLogFormat(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  // Longer text is cut to 255 characters.
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  WriteLog(buf);
}

void ShowError(const char* text) {
  if (g_enabled) WriteLog(text);
  std::fprintf(stderr, "KVZ error: %s\n", text);
  platform::ShowMessageBox(platform::MessageBoxKind::Error, "", text);
}

void ShowWarning(const char* caption, const char* text) {
  if (g_enabled) WriteLogFormat("%s : %s", caption, text);
  std::fprintf(stderr, "KVZ warning: %s: %s\n", caption, text);
  platform::ShowMessageBox(platform::MessageBoxKind::Warning, caption, text);
}

void EnableLog() {
  g_enabled = true;
  // Starts the default log afresh, so lines written to it earlier are lost; a log under another
  // name is left to grow.
  std::remove("deb.log");
}

bool LogEnabled() { return g_enabled; }

void LogVersion() { WriteLog("KVZ : 0.7K3"); }

void SetMessageSink(MessageSink sink) { g_sink = sink; }

void AddMessage(const char* text, int colour) {
  if (g_sink) {
    g_sink(text, colour);
    return;
  }
  WriteLog(text);
  std::fprintf(stderr, "%s\n", StripColourCodes(text, 1024).c_str());
}

}  // namespace kvz
