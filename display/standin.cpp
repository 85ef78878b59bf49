// Least car-display services until the displays land: no humans, helmets, dashboards or overlays.
#include <cstdio>

#include "core/log.h"
#include "core/services.h"
#include "race/race_services.h"
#include "ui/button.h"
#include "vehicle/car.h"

namespace kvz {
void InitConeTables() {}
bool LoadHumanSystem() { return true; }
void FreeHumanSystem() {}
void LoadHelmetObject() {}
void FreeHelmetObject() {}
void TogglePanelMode(int) {}

float g_overlayFade = 1.0f;
void CreateDashDials() {}
void DrawDashboard(const Car&, float) {}
void DrawOverlays() {}

int ListSkinsInUse(SkinInUse*, int) { return 0; }
void UpdateHelmetReflections() {}
int BodyModelGender(int) { return 2; }
uint32_t SkinFileTime(const char*, const char*) { return 0; }
}  // namespace kvz
