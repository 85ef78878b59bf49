/*
 * Draws solid-colour spans, rectangles, triangles and ellipses into a 16-bit image in ordinary
 * memory. BeginSoftwareImage swaps a fresh square image into g_softTarget and remembers the former
 * target and colour packer, and EndSoftwareImage puts them back. The shapes funnel down to
 * SetFillColour, SetFillRow and FillSpan, which share the current colour and row through
 * file-level state. FillTriangle takes its corners from g_triX and g_triY, so SetTriangle must
 * come first.
 */
#include "render/softfill.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kvz {

SoftTarget g_softTarget;
int g_triX[3], g_triY[3];

namespace {
uint16_t g_fill = 0;
uint32_t g_fillPair = 0;
uint8_t* g_row = nullptr;
int g_rowIndex = -1;

// One slot holds the former target, so begin and end calls must come in pairs and not nest.
struct Saved {
  SoftTarget target;
  ColourPacker packer = nullptr;
  bool active = false;
} g_saved;

// Integer line walker of one triangle edge, one step per pixel row.
struct Edge {
  // x is the current pixel column and err the running remainder. An edge is shallow when it moves
  // sideways more than down, so it needs several steps per row.
  int x, err, dx, dy, step;
  bool shallow;
  int endRow;
  void Start(int xa, int ya, int xb, int yb) {
    x = xa >> 2;
    dy = yb - ya;
    dx = std::abs(xb - xa);
    step = xb >= xa ? 1 : -1;
    endRow = yb >> 2;
    shallow = dy < dx;
    int fx = (dy * (xa & 3)) >> 2;
    if (shallow) {
      err = ((dx * (ya & 3)) >> 2) + (step > 0 ? dy - fx : fx);
    } else {
      err = (step > 0 ? fx : dy - fx) + dx - ((dx * (ya & 3)) >> 2);
    }
  }
  void Before() {
    if (!shallow || dy <= 0) return;
    // From (0,0) to (40,8) in quarter pixels, dx is 40 and dy is 8: the first row stops at x 4,
    // the second at x 9. With dy 0 err would not grow and the loop would not end, hence the test
    // above.
    do {
      x += step;
      err += dy;
    } while (err < dx);
    err -= dx;
  }
  void After() {
    if (shallow || dy <= 0) return;
    err += dx;
    // A steep edge has dx no larger than dy, so one step per row is enough.
    if (err >= dy) {
      x += step;
      err -= dy;
    }
  }
};
}  // namespace

uint16_t* BeginSoftwareImage(int size) {
  if (size <= 0) return nullptr;
  g_saved.target = g_softTarget;
  g_saved.packer = g_vertexLighting.packer;
  g_saved.active = true;
  SoftTarget t;
  t.width = t.height = size;
  t.pitch = size * 2;
  t.bitsPerPixel = 16;
  t.pixels = static_cast<uint8_t*>(std::calloc(size_t(size) * size, 2));
  t.clipTop = 0;
  t.clipBottom = size;
  g_softTarget = t;
  g_vertexLighting.packer = PackColour565;
  return reinterpret_cast<uint16_t*>(t.pixels);
}

void EndSoftwareImage() {
  std::free(g_softTarget.pixels);
  if (g_saved.active) {
    g_softTarget = g_saved.target;
    g_vertexLighting.packer = g_saved.packer;
    g_saved.active = false;
  } else {
    g_softTarget = SoftTarget{};
  }
  g_row = nullptr;
}

void SetFillClipRows(int top, int bottom) {
  // While an image is being drawn the new rows go to the saved screen target and take effect once
  // it is restored.
  SoftTarget& screen = g_saved.active ? g_saved.target : g_softTarget;
  screen.clipTop = top;
  screen.clipBottom = bottom;
}

void SetFillColour(uint16_t colour) {
  g_fill = colour;
  // The factor 65537 puts the colour in both halves: 0x1234 becomes 0x12341234.
  g_fillPair = uint32_t(colour) * 65537u;
}

void SetFillRow(int y) {
  g_rowIndex = y;
  g_row = (y >= 0 && y < g_softTarget.height && g_softTarget.pixels) ? g_softTarget.pixels + size_t(y) * g_softTarget.pitch
                                                                     : nullptr;
}

void FillSpan(int x0, int x1) {
  // Shapes come from files and other players' plate texts: keep every span inside the row.
  if (!g_row || g_softTarget.bitsPerPixel != 16) return;
  if (x0 < 0) x0 = 0;
  if (x1 > g_softTarget.width) x1 = g_softTarget.width;
  uint16_t* p = reinterpret_cast<uint16_t*>(g_row);
  int x = x0;
  // x1 is exclusive. A single pixel brings x to an even column, then pairs follow: 3 to 9 writes
  // 3, then 4-5 and 6-7, then 8.
  if (x < x1 && (x & 1)) p[x++] = g_fill;
  for (; x + 1 < x1; x += 2) std::memcpy(p + x, &g_fillPair, 4);
  if (x < x1) p[x] = g_fill;
}

void FillRect(int x0, int y0, int x1, int y1, uint16_t colour) {
  if (g_softTarget.bitsPerPixel != 16 || y0 >= y1) return;
  SetFillColour(colour);
  if (y0 < 0) y0 = 0;
  if (y1 > g_softTarget.height) y1 = g_softTarget.height;
  for (int y = y0; y < y1; ++y) {
    SetFillRow(y);
    FillSpan(x0, x1);
  }
}

void ClearImage(uint16_t colour) { FillRect(0, 0, g_softTarget.width, g_softTarget.height, colour); }

void SetTriangle(int x0, int y0, int x1, int y1, int x2, int y2) {
  g_triX[0] = x0, g_triY[0] = y0, g_triX[1] = x1, g_triY[1] = y1, g_triX[2] = x2, g_triY[2] = y2;
}

void FillTriangle(uint16_t colour) {
  if (g_softTarget.bitsPerPixel != 16 || !g_softTarget.pixels) return;
  int top = 0;
  for (int i = 1; i < 3; ++i)
    if (g_triY[i] < g_triY[top]) top = i;
  int maxY = std::max(g_triY[0], std::max(g_triY[1], g_triY[2]));
  int first = g_triY[top] >> 2;
  int last = std::min(maxY >> 2, g_softTarget.clipBottom);
  last = std::min(last, g_softTarget.height);
  if (first < 0) return;  // starts above the image: dropped whole
  int next = (top + 1) % 3, prev = (top + 2) % 3;
  Edge a, b;
  a.Start(g_triX[top], g_triY[top], g_triX[next], g_triY[next]);
  b.Start(g_triX[top], g_triY[top], g_triX[prev], g_triY[prev]);
  bool aSwitched = false, bSwitched = false;
  SetFillColour(colour);
  // Rows above clipTop are still walked, because the edges must advance through them. The test a.x
  // < b.x draws one winding, counterclockwise on the screen; the other gives empty spans.
  for (int row = first; row < last; ++row) {
    // The lower of the two targets first: the one reached on this row continues to the other vertex.
    if (!aSwitched && row >= a.endRow) {
      a.Start(g_triX[next], g_triY[next], g_triX[prev], g_triY[prev]);
      aSwitched = true;
    } else if (!bSwitched && row >= b.endRow) {
      b.Start(g_triX[prev], g_triY[prev], g_triX[next], g_triY[next]);
      bSwitched = true;
    }
    a.Before();
    b.Before();
    if (row >= g_softTarget.clipTop && a.x < b.x) {
      SetFillRow(row);
      FillSpan(a.x, b.x);
    }
    a.After();
    b.After();
  }
}

void FillEllipse(int cx, int cy, int rx, int ry, uint16_t colour, int segments) {
  if (segments < 1) return;
  float step = 6.2831855f / float(segments);
  int px = cx + rx, py = cy;
  for (int i = 1; i <= segments; ++i) {
    int nx, ny;
    // The last point is the exact start point, so rounding cannot leave a gap in the ring.
    if (i == segments) {
      nx = cx + rx;
      ny = cy;
    } else {
      float ang = float(i) * step;
      nx = cx + int(std::lround(std::cos(ang) * float(rx)));
      ny = cy - int(std::lround(std::sin(ang) * float(ry)));
    }
    SetTriangle(cx, cy, px, py, nx, ny);
    FillTriangle(colour);
    px = nx;
    py = ny;
  }
}

}  // namespace kvz
