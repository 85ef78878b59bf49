#pragma once
// The popup in which one line is typed: a name, a password, a slider's value, a file name to load or
// save (with the existing files, sorting, renaming and deleting), or a chat line or text command.
#include "ui/file_list.h"
#include "ui/screen.h"

namespace kvz {

using EnterCallback = void (*)(Screen* parent, const char* text, int userValue);

// Dialog types: 0 any text, 1 file name with a list, 2 password (single-byte, shown as bullets),
// 3 single-byte text, 4 load (the file must exist), 5 file name, 6 save (asks before overwriting).
enum TextEntryType : int {
  kEntryText = 0, kEntryFileName, kEntryPassword, kEntrySingleByte, kEntryLoad, kEntryPick, kEntrySave
};
// States of the dialog.
enum TextEntryState : int {
  kEntryEditing = 0, kEntryRenaming, kEntryAskDelete, kEntryAskOverwrite, kEntryNameExists, kEntryNotFound,
  kEntryNoFiles, kEntryNoName
};

// fixed: leading characters of the initial text that cannot be edited (-1 all of it; 1 to 7 also filter
// the file list); fileMask: printf format of the listed files' path with one "%s" for the name pattern.
// Returns the screen itself when it is covered (nothing opens), null without the interface.
Screen* OpenTextEntry(Screen* screen, EnterCallback callback, const char* title, int maxLength, int userValue,
                      const char* initial, int fixed, int type, const char* fileMask);
// The chat and command line, when the message flood guard allows it.
void OpenChatEntry(Screen* screen, const char* initial);

}  // namespace kvz
