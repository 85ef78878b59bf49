#pragma once

namespace kvz::platform {
enum class MessageBoxKind { Error, Warning, Info };
// A modal box over the main window when a display exists; nothing otherwise (callers log and print).
// KVZ_NO_MSGBOX=1 in the environment suppresses it (tests, scripted runs).
void ShowMessageBox(MessageBoxKind kind, const char* caption, const char* text);
// A yes/no question in the same kind of box; no box to ask in (or a failure) answers no.
bool AskYesNo(const char* caption, const char* text);
}  // namespace kvz::platform
