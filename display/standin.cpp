// Least car-display services until the displays land: no humans or helmets are loaded.
#include "core/log.h"
#include "core/services.h"

namespace kvz {
void InitConeTables() {}
bool LoadHumanSystem() { return true; }
void FreeHumanSystem() {}
void LoadHelmetObject() {}
void FreeHelmetObject() {}
void SaveCustomView() {}
void ShowHudMessage(const char* text, int, int, int) { AddMessage(text); }
void ShowHudNotice(const char* text, int, int, int) { AddMessage(text); }
void TogglePanelMode(int) {}
bool HasCustomViewCar() { return false; }
float CustomViewFieldOfView(int) { return 90.0f; }
int ListSkinsInUse(SkinInUse*, int) { return 0; }
void UpdateHelmetReflections() {}
}  // namespace kvz
