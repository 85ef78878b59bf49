/*
 * Works out the light falling on one car and returns it in a CarLighting record.
 * ComputeCarLighting first fills the record from the current camera's sun, then tries the track's
 * light grid through LightFromGrid and replaces the record if that succeeds. The grid is laid over
 * the path: its columns run across the track between the outer edges and its rows run along it
 * from node 0. The camera's values therefore stand whenever the path, the light scheme or the
 * samples cannot be used.
 */
#include "display/car_lighting.h"

#include <algorithm>
#include <cmath>

#include "render/camera.h"
#include "render/colour.h"
#include "vehicle/car.h"
#include "world/path.h"
#include "world/path_follower.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

namespace {

// A colour byte on the scale of the shader's light: 128 is full light.
float ColourScale(float byte) { return byte / 128.0f; }

}  // namespace

bool LightFromGrid(const TrackPath& path, const LightGrid& grid, int c, int32_t x, int32_t y, CarLighting& out) {
  const int W = grid.columns, H = grid.rows;
  if (!grid.samples4 || !grid.samples8 || W < 1 || H < 1 || c < 0 || c >= path.nodeCount) return false;
  const PathNode& C = path.nodes[c];
  const PathNode& N = path.nodes[path.NextIndex(c)];
  const auto along = [x, y](const PathNode& p) {
    return (float(x - p.position.x) / 65536.0f) * p.dir[0] + (float(y - p.position.y) / 65536.0f) * p.dir[1];
  };
  // Distances in metres past each node along that node's direction; their difference is the node
  // spacing. With pc 3 and pn -7, s is 10 and t is 0.3. A spacing near zero gives t 0 instead of a
  // division by almost nothing.
  const float pc = along(C), pn = along(N);
  const float s = pc - pn;
  const float t = std::fabs(s) > 1e-4f ? std::clamp(pc / s, 0.0f, 1.0f) : 0.0f;
  PathNode m;
  m.Interpolate(C, N, t, false);
  // Signed offset across the path, positive to the right of its direction: for direction (0, 1) it
  // is x minus the node's x.
  const float q = (float(x - m.position.x) / 65536.0f) * m.dir[1] - (float(y - m.position.y) / 65536.0f) * m.dir[0];
  const float width = m.outerRight - m.outerLeft;
  const float fx = width > 0.0f ? std::clamp((q - m.outerLeft) / width, 0.0f, 1.0f) : 0.5f;
  const float fy = std::clamp((float(c) + t) / float(path.nodeCount), 0.0f, 1.0f);
  // A grid one cell wide (or long) is read without blending across.
  const int x0 = W > 1 ? std::clamp(int(float(W) * fx), 0, W - 2) : 0;
  // Rows wrap but columns do not. With 8 rows and fy 0.95 the position is 7.6, so row 7 blends 60
  // percent into row 0, while at fx 1 the last column is read whole.
  const int y0 = std::clamp(int(float(H) * fy), 0, H - 1);
  const float ax = W > 1 ? std::clamp(float(W) * fx - float(x0), 0.0f, 1.0f) : 0.0f;
  const float ay = H > 1 ? std::clamp(float(H) * fy - float(y0), 0.0f, 1.0f) : 0.0f;
  const int y1 = (y0 + 1) % H;
  const int x1 = W > 1 ? x0 + 1 : x0;
  const int cells[4] = {y0 * W + x0, y0 * W + x1, y1 * W + x0, y1 * W + x1};
  const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  float dir[3] = {}, light[3] = {}, ambient[3] = {};
  for (int k = 0; k < 4; ++k) {
    const uint8_t* s8 = grid.samples8.get() + size_t(cells[k]) * 8;
    const uint8_t* s4 = grid.samples4.get() + size_t(cells[k]) * 4;
    for (int j = 0; j < 3; ++j) {
      dir[j] += weights[k] * (float(s8[j]) - 127.0f);
      light[j] += weights[k] * float(s8[4 + j]);
      ambient[j] += weights[k] * float(s4[j]);
    }
  }
  for (float& d : dir) d *= 0.007874016f;
  const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  for (int j = 0; j < 3; ++j) {
    out.direction[j] = len > 0.0f ? dir[j] / len : (j == 2 ? 1.0f : 0.0f);
    out.light[j] = ColourScale(std::round(light[j]));
    out.gridAmbient[j] = uint8_t(std::clamp(std::lround(ambient[j]), 0L, 255L));
    // An ambient byte of 100 gives 1.0 here, whereas a light byte gives 1.0 at 128.
    out.ambient[j] = float(out.gridAmbient[j]) * 2.0f / 200.0f;
  }
  out.light[3] = out.ambient[3] = 1.0f;
  out.mapPosition[0] = fx;
  out.mapPosition[1] = fy;
  out.cellSize[0] = width / float(W);
  // The local node spacing stands in for the whole path: 400 nodes 5 m apart over 100 rows make 20
  // m a row.
  out.cellSize[1] = float(path.nodeCount) * s / float(H);
  const float dl = std::sqrt(m.dir[0] * m.dir[0] + m.dir[1] * m.dir[1]);
  out.pathDirection[0] = dl > 0.0f ? m.dir[0] / dl : 0.0f;
  out.pathDirection[1] = dl > 0.0f ? m.dir[1] / dl : 1.0f;
  out.fromGrid = true;
  return true;
}

void ComputeCarLighting(const Car& car, CarLighting& out) {
  out = CarLighting{};
  const Camera* cam = CurrentCamera;
  // The camera's sun: its light colour and direction; the ambient of the vertex lighting.
  if (cam) {
    for (int j = 0; j < 3; ++j) {
      // A sun value of 200 is full light: 100 becomes 127 of 255, and values above 200 are held at
      // 1.0.
      out.light[j] = float(std::min(255, int(cam->sunInts[j]) * 255 / 200)) / 255.0f;
      out.ambient[j] = float(g_vertexLighting.ambientBase[j]) / 255.0f;
      out.direction[j] = float((&cam->lightDirection.x)[j]) / 65536.0f;
    }
  }
  const World* w = g_trackWorld;
  const PathFollower* f = car.pathFollower;
  if (!w || w->IsLoading() || !f || f->lost || f->currentNode < 0 || !f->path) return;
  const TrackPath& path = *f->path;
  const int scheme = w->lightScheme;
  if (scheme < 0 || scheme >= path.lightGridCount || !path.lightGrids) return;
  CarLighting g = out;
  if (LightFromGrid(path, path.lightGrids[scheme], f->currentNode, car.position.x, car.position.y, g)) out = g;
}

}  // namespace kvz
