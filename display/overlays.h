#pragma once
// What lies between the 3D scene and the 2D display: the virtual mirror strip, the on-screen
// dashboard picture and the name tags over cars (prepared during the scene, drawn with the car's
// transparent parts).
#include <cstdint>

namespace kvz {

class Car;
struct Material;
struct RaceEntry;

constexpr int kNameTagChars = 96;
struct NameTag {
  int codePage = 0;
  char text[kNameTagChars] = {};  // empty: no tag this frame
  uint32_t colour = 0;            // 0xA0F050 with the fade in the top byte
  float x = 0.0f, y = 0.0f, depth = 0.0f;  // view space, metres
  uint8_t mirrored = 0;
};

// Placement of the mirror strip: centre y and half height for the view's pitch.
void MirrorStripPlace(float pitch, float* centreY, float* halfHeight);
void DrawMirrorOverlay(Material* mirror, float pitch);
void DrawDashOverlay(Material* dashboard);
// Fills the car's tag for this view, or leaves it (too near) or empties it (out of range or view).
void PrepareNameTag(const RaceEntry& entry, bool mirrorView);
// The tag's text for the entrant: lag, final text or name.
void FormatNameTag(const RaceEntry& entry, char* text, int size, int* codePage);
// Draws the car's tag into the scene and empties it.
void DrawNameTag(Car& car);
NameTag& NameTagOf(Car& car);
// The on-screen dashboard of this frame (DrawDashboard's result), shown by DrawOverlays.
extern Material* g_dashPicture;

}  // namespace kvz
