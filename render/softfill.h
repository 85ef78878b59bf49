#pragma once
// CPU fill of 16-bit images: glyph and number-plate drawing. Coordinates of triangle vertices are in
// quarter pixels (4 = one pixel).
#include <cstdint>

#include "render/colour.h"

namespace kvz {

struct SoftTarget {
  int width = 0, height = 0;
  int pitch = 0;          // bytes
  int bitsPerPixel = 0;   // fills act only on 16
  uint8_t* pixels = nullptr;
  int clipTop = 0, clipBottom = 0;
};

extern SoftTarget g_softTarget;
extern int g_triX[3], g_triY[3];  // the current triangle, quarter pixels

// Makes a size x size 16-bit image the target (565 packer current) and returns its pixels.
uint16_t* BeginSoftwareImage(int size);
// Restores the saved target and packer and frees the image.
void EndSoftwareImage();

// Top and bottom clip rows of the screen target.
void SetFillClipRows(int top, int bottom);
void SetFillColour(uint16_t colour);
void SetFillRow(int y);
void FillSpan(int x0, int x1);
void FillRect(int x0, int y0, int x1, int y1, uint16_t colour);
void ClearImage(uint16_t colour);
void SetTriangle(int x0, int y0, int x1, int y1, int x2, int y2);
void FillTriangle(uint16_t colour);
void FillEllipse(int cx, int cy, int rx, int ry, uint16_t colour, int segments);

}  // namespace kvz
