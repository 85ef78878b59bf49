#pragma once
// A full page listing the files a wildcard path (and optionally a second folder) finds, 36 rows with
// their dates, sorted by name or date; the picked name goes to a callback.
#include "ui/file_list.h"
#include "ui/screen.h"

namespace kvz {

using ListPickCallback = void (*)(Screen* parent, const char* name, int index);

// Returns the screen's child: the open one when there is one, else the new dialog.
Screen* OpenListDialog(Screen* screen, ListPickCallback callback, const char* mask, const char* title,
                       int nameLimit, const char* preselected, int sortType, const char* secondFolder);
Screen* OpenListDialogAt(Screen* parent, ListPickCallback callback, const char* mask, const char* title,
                         int nameLimit, const char* preselected, int sortType, const char* secondFolder);

}  // namespace kvz
