// The light under a car looked up in a track's light grid: blended between cells, round the lap at the
// last row, held at the edge column beyond the road, and a grid one column wide read as it is.
#include <gtest/gtest.h>

#include <cmath>

#include "display/car_lighting.h"
#include "world/path.h"

namespace kvz {
namespace {

constexpr int32_t kM = 65536;

// A straight of four nodes 10 m apart along y, the road 10 m either side.
TrackPath Straight() {
  TrackPath p;
  p.nodeCount = 4;
  p.nodes.reset(new PathNode[4]);
  for (int i = 0; i < 4; ++i) {
    PathNode& n = p.nodes[i];
    n.position = FixedVec3{0, i * 10 * kM, 0};
    n.dir[1] = 1.0f;
    n.outerLeft = -10.0f, n.outerRight = 10.0f;
  }
  p.flags = kPathClosed;
  return p;
}

// Cell (x, y) has ambient 10 x (y + 1) + x, light 20 x (y + 1), light straight down.
LightGrid Grid(int columns, int rows) {
  LightGrid g;
  g.columns = columns, g.rows = rows;
  g.samples4.reset(new uint8_t[size_t(columns * rows) * 4]);
  g.samples8.reset(new uint8_t[size_t(columns * rows) * 8]);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      uint8_t* s4 = &g.samples4[size_t(y * columns + x) * 4];
      uint8_t* s8 = &g.samples8[size_t(y * columns + x) * 8];
      s4[0] = s4[1] = s4[2] = uint8_t(10 * (y + 1) + x), s4[3] = 0;
      s8[0] = s8[1] = 127, s8[2] = 254, s8[3] = 0;
      s8[4] = s8[5] = s8[6] = uint8_t(20 * (y + 1)), s8[7] = 0;
    }
  return g;
}

TEST(LightGrid, TheCarTakesTheLightOfTheCellsUnderIt) {
  const TrackPath path = Straight();
  struct Case {
    const char* what;
    int columns, rows, node;
    float x, y;          // metres
    int ambient;         // the blended ambient byte
    float positionAcross;
  } cases[] = {
      {"in a cell's corner", 2, 4, 0, -10.0f, 0.0f, 10, 0.0f},
      {"half way across two columns", 2, 4, 1, 0.0f, 10.0f, 21, 0.5f},
      {"beyond the road's right edge", 2, 4, 0, 25.0f, 0.0f, 11, 1.0f},
      {"half way along the last row, blended with the first", 2, 2, 3, -10.0f, 30.0f, 15, 0.0f},
      {"a grid one column wide", 1, 4, 2, 5.0f, 20.0f, 30, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LightGrid grid = Grid(c.columns, c.rows);
    CarLighting l;
    ASSERT_TRUE(LightFromGrid(path, grid, c.node, int32_t(c.x * kM), int32_t(c.y * kM), l));
    EXPECT_TRUE(l.fromGrid);
    EXPECT_EQ(l.gridAmbient[0], c.ambient);
    EXPECT_FLOAT_EQ(l.mapPosition[0], c.positionAcross);
    EXPECT_NEAR(l.direction[2], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(l.cellSize[0], 20.0f / float(c.columns));
  }
  // A node beyond the path or a grid without samples cannot be read.
  CarLighting l;
  const LightGrid grid = Grid(2, 4);
  EXPECT_FALSE(LightFromGrid(path, grid, 4, 0, 0, l));
  EXPECT_FALSE(LightFromGrid(path, LightGrid{}, 0, 0, 0, l));
}

}  // namespace
}  // namespace kvz
