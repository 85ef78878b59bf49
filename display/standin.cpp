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
void SaveCustomView() {}
void TogglePanelMode(int) {}

float g_overlayFade = 1.0f;
void CreateDashDials() {}
void DrawDashboard(const Car&, float) {}
void DrawOverlays() {}

bool HasCustomViewCar() { return false; }
float CustomViewFieldOfView(int) { return 90.0f; }
int ListSkinsInUse(SkinInUse*, int) { return 0; }
void UpdateHelmetReflections() {}
}  // namespace kvz
