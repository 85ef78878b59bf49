#pragma once
// The channel editor of the music playlist.
#include "ui/screen.h"

namespace kvz {

// Opens the editor as a child of the parent screen; it edits the playlist in place and writes it on
// "save".
Screen* OpenMusicScreen(Screen* parent);

}  // namespace kvz
