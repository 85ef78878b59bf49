// Least sound services until the sound output lands: no sound.
#include "core/services.h"

namespace kvz {
void InitSound() {}
void ShutdownSound() {}
void CloseSound() {}
void ToggleSound() {}
bool SoundOn() { return false; }
bool MusicPlaying() { return false; }
bool PauseMusic() { return false; }
void ResumeMusic() {}
void RefillMusicStream() {}
void PlayUiSound(int) {}
}  // namespace kvz
