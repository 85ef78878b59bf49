#pragma once
// The host's ban editor: every ban with the time it has left, made longer or shorter a day (an hour
// with the right button) at a time, removed, or added by name for 12 hours.
#include "ui/screen.h"

namespace kvz {

// Opens the editor as a child of the parent screen; the list is read from the ban file first.
Screen* OpenBanEditor(Screen* parent);

}  // namespace kvz
