// Least sound and controller services until the devices land: no sound, no controllers.
#include "core/services.h"

namespace kvz {
int InitControllers() { return 1; }
int InitForceFeedback() { return 1; }
void ReadControllerFile() {}
void WriteControllerFile() {}
void ReleaseControllers() {}
void SetDefaultBindings() {}
void ResetAxisCalibration(int) {}
void WriteCalibrationFile() {}
int LoadNPClient() { return 2; }
void UnloadNPClient() {}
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
