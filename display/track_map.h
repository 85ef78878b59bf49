#pragma once
// The small map of the track: the driving line as a textured strip, turned with the viewed car or the
// world's start orientation, with a marker per car coloured by its place relative to the viewed car.
// A click on a marker views that car.
#include <cstdint>

namespace kvz {

class Car;
struct TrackPath;

// Marker classes, each drawn in its interface colour.
enum MapMarkerClass : int {
  kMarkerOwn = 0, kMarkerCarAhead, kMarkerCarBehind, kMarkerAiAhead, kMarkerAiBehind, kMarkerLapBehind,
  kMarkerLapAhead,
};
uint32_t MapMarkerColour(int markerClass);

// The finish line's node, the other checkpoints' nodes, or the map colour.
uint32_t MapNodeColour(uint32_t colour, const int32_t checkpoints[4], int node);

// orientation: a row-major 3 x 3 rotation whose second column points up the map, or null for a fixed
// north-up map of the whole world. size is half the map's width; its height follows the aspect.
void DrawTrackMap(const TrackPath& path, const float* orientation, float x, float y, float size, uint32_t colour,
                  int step, const Car* viewed, int viewedRow, bool click);

// The map's placement, kept for the markers of one draw.
struct MapFrame {
  float ax = 0, ay = 1;      // map direction
  float kx = 0, ky = 0;      // scale per 16.16 unit
  float cx = 0, cy = 0;      // screen centre
  int32_t originX = 0, originY = 0;
};
// One car's marker; with click, the car becomes the picked one when the mouse is nearest to it.
void DrawCarMarker(const MapFrame& frame, const Car& car, uint32_t colour, bool click);
// Screen point of a 16.16 world point on the map.
void MapPoint(const MapFrame& frame, int32_t x, int32_t y, float* sx, float* sy);

}  // namespace kvz
