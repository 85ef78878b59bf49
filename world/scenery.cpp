/*
 * Reads, writes and places the objects that stand beside or on the track: figures, zones, lamps,
 * trees, crowds, cloths and start grids. Load and Save of a type walk the same fields in the same
 * order, so a change to one needs the same change in the other. Load tests for failure once at its
 * end, after the fields are already overwritten. None of the Loads here reads x or y, so the
 * position must be set before Init, which derives the box, centre and radius from it. Positions
 * are 16.16 integers, while sizes and heights are floats in metres.
 */
#include "world/scenery.h"

#include <bit>
#include <strings.h>

#include <algorithm>
#include <cmath>

#include "core/datafile.h"
#include "core/dmath.h"
#include "world/world.h"

namespace kvz {

// The heading travels as the raw bits of its float, not as a converted number, so a get followed
// by a set restores it exactly. The height is reported as 0.
void HeadedObject::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  headingWord = std::bit_cast<uint32_t>(heading);
}

void HeadedObject::SetPosition(const FixedVec3& position, uint32_t headingWord) {
  x = position.x;
  y = position.y;
  heading = std::bit_cast<float>(headingWord);
}

void PlacedObject::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  headingWord = 0;
}

// There is no heading to keep: the word is dropped here and GetPosition reports 0.
void PlacedObject::SetPosition(const FixedVec3& position, uint32_t) {
  x = position.x;
  y = position.y;
}

bool FigureObject::Load(DataFile& f, int) {
  reserved = f.ReadInt();
  heading = f.ReadFloat();
  height = f.ReadFloat();
  return !f.Failed();
}

void FigureObject::Save(DataFile& f) const {
  f.WriteInt(reserved);
  f.WriteFloat(heading);
  f.WriteFloat(height);
}

void FigureObject::Init() {
  flagByte |= 4;
  SetBoxToPosition();
  boundingRadius = 2 * kFixedOne;
  // The float height is scaled to 16.16 to match x and y: 1.5 becomes 98304.
  centre = {x, y, RoundEven(height * 65536.0f)};
}

bool ZoneObject::Load(DataFile& f, int) {
  zoneFlags = f.ReadInt();
  speedLimit = static_cast<uint8_t>(f.ReadByte());
  f.ReadBytes(bytes, 3);
  heading = f.ReadFloat();
  unused = f.ReadFloat();
  halfAlong = f.ReadFloat();
  halfAcross = f.ReadFloat();
  // Bit 0 decides whether the reference block is in the file; Save tests the same bit, so changing
  // it changes the record's length.
  if (zoneFlags & 1) {
    referencePoint.Read(f);
    referenceValue = f.ReadFloat();
  }
  return !f.Failed();
}

void ZoneObject::Save(DataFile& f) const {
  f.WriteInt(zoneFlags);
  f.WriteByte(speedLimit);
  f.WriteBytes(bytes, 3);
  f.WriteFloat(heading);
  f.WriteFloat(unused);
  f.WriteFloat(halfAlong);
  f.WriteFloat(halfAcross);
  if (zoneFlags & 1) {
    referencePoint.Write(f);
    f.WriteFloat(referenceValue);
  }
}

void ZoneObject::Init() {
  flagByte |= 4;
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {x, y, 0};
  sinHeading = DSin(heading);
  cosHeading = DCos(heading);
  // The squared half diagonal of the rectangle, in square metres.
  radiusSquared = halfAlong * halfAlong + halfAcross * halfAcross;
}

// Turns the offset from the centre into the zone's own axes and compares it with the half sizes.
// At heading 0 with halves 5 along and 2 across, an offset of (4, 1) is inside and (4, 3) is not.
// A point exactly on the edge is outside. The sine and cosine come from Init, which must run again
// after a heading change.
bool ZoneObject::Contains(int32_t px, int32_t py) const {
  // Widened to 64 bits because the difference of two far apart 32-bit coordinates can overflow.
  float dx = static_cast<float>(static_cast<int64_t>(px) - x) * kFixedToFloat;
  float dy = static_cast<float>(static_cast<int64_t>(py) - y) * kFixedToFloat;
  return std::fabs(dy * sinHeading + dx * cosHeading) < halfAlong &&
         std::fabs(dy * cosHeading - dx * sinHeading) < halfAcross;
}

namespace {
// The negated test also catches NaN, which fails every comparison and so becomes 0.05.
float ClampBrightness(float v) {
  if (!(v >= 0.05f)) return 0.05f;
  return v > 4.0f ? 4.0f : v;
}
}  // namespace

bool LampObject::Load(DataFile& f, int) {
  lampFlags = f.ReadInt();
  height = f.ReadFloat();
  heading = f.ReadFloat();
  pitch = f.ReadFloat();
  brightness = ClampBrightness(f.ReadFloat());
  if (lampFlags & 4) {
    range = f.ReadFloat();
    nearBrightness = ClampBrightness(f.ReadFloat());
    nearDistance = f.ReadFloat();
  }
  return !f.Failed();
}

void LampObject::Save(DataFile& f) const {
  f.WriteInt(lampFlags);
  f.WriteFloat(height);
  f.WriteFloat(heading);
  f.WriteFloat(pitch);
  f.WriteFloat(brightness);
  if (lampFlags & 4) {
    f.WriteFloat(range);
    f.WriteFloat(nearBrightness);
    f.WriteFloat(nearDistance);
  }
}

void LampObject::Init() {
  flagByte |= 4;
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {x, y, RoundEven(height * 65536.0f)};
}

bool TreeObject::Load(DataFile& f, int) {
  leafTexture = f.ReadInt();
  fixedRing = f.ReadInt();
  trunkHeight = f.ReadFloat();
  trunkRadius = f.ReadFloat();
  branchFactor = f.ReadFloat();
  spread = f.ReadInt();
  seed = f.ReadInt();
  leafCount = f.ReadInt();
  leafLength = f.ReadFloat();
  leafWidth = f.ReadFloat();
  baseHeight = f.ReadFloat();
  ignored = f.ReadInt();
  treeFlags = f.ReadInt();
  f.ReadBytes(trunkColour, 4);
  f.ReadBytes(leafColour, 4);
  // A tree grows 2 x leafCount - 1 nodes and turns its branches within the 16 x 24 table: the values
  // are kept to what the growth can take (a spread of 0 would redraw a pair of branches for ever).
  leafCount = std::clamp(leafCount, 1, kMaxTreeLeaves);
  // The limits are applied to the fields themselves, so Save writes the limited values.
  spread = std::clamp(spread, 1, kMaxTreeSpread);
  leafTexture = std::clamp(leafTexture, 0, 3);
  fixedRing = std::clamp(fixedRing, 0, kSphereRings - 1);
  return !f.Failed();
}

void TreeObject::Save(DataFile& f) const {
  f.WriteInt(leafTexture);
  f.WriteInt(fixedRing);
  f.WriteFloat(trunkHeight);
  f.WriteFloat(trunkRadius);
  f.WriteFloat(branchFactor);
  f.WriteInt(spread);
  f.WriteInt(seed);
  f.WriteInt(leafCount);
  f.WriteFloat(leafLength);
  f.WriteFloat(leafWidth);
  f.WriteFloat(baseHeight);
  f.WriteInt(ignored);
  f.WriteInt(treeFlags);
  f.WriteBytes(trunkColour, 4);
  f.WriteBytes(leafColour, 4);
}

bool CrowdObject::Load(DataFile& f, int) {
  reserved = f.ReadInt();
  poseGroup = f.ReadInt();
  heading = f.ReadFloat();
  rowLength = f.ReadFloat();
  heightStart = f.ReadFloat();
  heightEnd = f.ReadFloat();
  sizeStart = f.ReadFloat();
  sizeEnd = f.ReadFloat();
  return !f.Failed();
}

void CrowdObject::Save(DataFile& f) const {
  f.WriteInt(reserved);
  f.WriteInt(poseGroup);
  // The list order is the file order that Load expects.
  for (float v : {heading, rowLength, heightStart, heightEnd, sizeStart, sizeEnd}) f.WriteFloat(v);
}

void CrowdObject::Init() {
  flagByte |= 4;
  SetBoxToPosition();
  centre = {x, y, RoundEven((heightStart + heightEnd) / 2.0f * 65536.0f)};
  const float half = rowLength / 2.0f, rise = std::fabs(heightEnd - heightStart);
  // Half the row length is combined with the full height difference, plus a metre of margin. A row
  // of 8 with heights 0 and 3 gives sqrt(16 + 9) + 1 = 6 metres, around a centre at height 1.5.
  boundingRadius = RoundEven((std::sqrt(half * half + rise * rise) + 1.0f) * 65536.0f);
}

bool ClothObject::Load(DataFile& f, int) {
  clothFlags = f.ReadInt();
  poleHeight = f.ReadFloat();
  float w = f.ReadFloat();
  float h = f.ReadFloat();
  material = static_cast<uint16_t>(f.ReadShort());
  f.ReadShort();
  width = w > 1.0f ? w : 1.0f;
  height = h > 0.5f ? h : 0.5f;
  // A cloth that is too wide shrinks in proportion before its height is capped: 8 by 4 becomes 4
  // by 2.
  if (width > 4.0f) {
    height *= 4.0f / width;
    width = 4.0f;
  }
  if (height > 3.0f) height = 3.0f;
  return !f.Failed();
}

void ClothObject::Save(DataFile& f) const {
  f.WriteInt(clothFlags);
  f.WriteFloat(poleHeight);
  f.WriteFloat(width);
  f.WriteFloat(height);
  f.WriteShort(material);
  // Fills the place of the short that Load reads and discards, which keeps the record length.
  f.WriteShort(0);
}

bool StartRowObject::Load(DataFile& f, int version) {
  rowFlags = f.ReadInt();
  columns = static_cast<uint8_t>(f.ReadByte());
  rows = static_cast<uint8_t>(f.ReadByte());
  straightRows = static_cast<uint8_t>(f.ReadByte());
  spareByte = static_cast<uint8_t>(f.ReadByte());
  heading = f.ReadFloat();
  height = f.ReadFloat();
  columnSpacing = f.ReadFloat();
  rowSpacing = f.ReadFloat();
  stagger = f.ReadFloat();
  // The curve end is present only with bit 1 set, and Save follows the same bit.
  if (rowFlags & 2) {
    curveEndX = f.ReadInt();
    curveEndY = f.ReadInt();
    curveEndHeading = f.ReadFloat();
  }
  // Old files of one site give their row count wrongly.
  if (version <= 250 && g_trackWorld && strcasecmp(g_trackWorld->trackCode, "DE") == 0) rows = 16;
  // Slots are found by division by the columns: an empty grid is read as one slot.
  if (columns == 0) columns = 1;
  // Each count is raised on its own, so 0 columns by 5 rows becomes 1 by 5.
  if (rows == 0) rows = 1;
  return !f.Failed();
}

void StartRowObject::Save(DataFile& f) const {
  f.WriteInt(rowFlags);
  f.WriteByte(columns);
  f.WriteByte(rows);
  f.WriteByte(straightRows);
  f.WriteByte(spareByte);
  for (float v : {heading, height, columnSpacing, rowSpacing, stagger}) f.WriteFloat(v);
  if (rowFlags & 2) {
    f.WriteInt(curveEndX);
    f.WriteInt(curveEndY);
    f.WriteFloat(curveEndHeading);
  }
}

}  // namespace kvz
