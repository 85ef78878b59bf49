// Least car-display services until the displays land: no humans or helmets are loaded, and the in-race
// display is one line with the viewed car's speed, gear and place.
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
void ShowHudMessage(const char* text, int, int, int) { AddMessage(text); }
void ShowHudNotice(const char* text, int, int, int) { AddMessage(text); }
void TogglePanelMode(int) {}

float g_overlayFade = 1.0f;
void ResetHud() {}
void CreateDashDials() {}
void StepHudCountdowns() {}
void ShowLargeHudMessage(const char* text, int) { AddMessage(text); }
void DrawDashboard(const Car&, float) {}
void DrawOverlays() {}
void DrawMinimalHud(const Car*, Screen*) {}
void DrawHudStatus(uint32_t) {}

void DrawHud(const Car* viewed, const Car*, int, Screen*, int) {
  if (!viewed) return;
  static char line[96];
  const int gear = viewed->gear;
  char gearText[4];
  if (gear == 0)
    std::snprintf(gearText, sizeof gearText, "R");
  else if (gear == 1)
    std::snprintf(gearText, sizeof gearText, "N");
  else
    std::snprintf(gearText, sizeof gearText, "%d", gear - 1);
  std::snprintf(line, sizeof line, "%.0f km/h   %s   x %.1f  y %.1f", double(viewed->speed * 3.6f), gearText,
                viewed->position.x / 65536.0, viewed->position.y / 65536.0);
  AddButtonPlain(nullptr, -0.6f, 0.85f, 0.6f, 0.95f, 0, line, 0, 0, 1, &g_uiColours.textSelected, nullptr);
}
bool HasCustomViewCar() { return false; }
float CustomViewFieldOfView(int) { return 90.0f; }
int ListSkinsInUse(SkinInUse*, int) { return 0; }
void UpdateHelmetReflections() {}
}  // namespace kvz
