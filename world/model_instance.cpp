#include "world/model_instance.h"

#include <bit>

#include "core/datafile.h"
#include "core/dmath.h"

namespace kvz {

bool ModelInstance::Load(DataFile& f, int) {
  heading = f.ReadFloat();
  tiltX = f.ReadFloat();
  tiltY = f.ReadFloat();
  height = f.ReadFloat();
  instanceFlags = static_cast<uint32_t>(f.ReadInt());
  model = static_cast<int16_t>(f.ReadShort());
  routeIndex = static_cast<uint8_t>(f.ReadByte());
  routeWidth = static_cast<uint8_t>(f.ReadByte());
  // A model that is set up keeps only the low flags.
  if (!(instanceFlags & kInstanceNoSetup) && model != -1) instanceFlags &= 0xFFF7;
  return !f.Failed();
}

void ModelInstance::Save(DataFile& f) const {
  f.WriteFloat(heading);
  f.WriteFloat(tiltX);
  f.WriteFloat(tiltY);
  f.WriteFloat(height);
  f.WriteInt(static_cast<int32_t>(instanceFlags));
  f.WriteShort(model);
  f.WriteByte(routeIndex);
  f.WriteByte(routeWidth);
}

void ModelInstance::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  headingWord = std::bit_cast<uint32_t>(heading);
}

void ModelInstance::SetPosition(const FixedVec3& position, uint32_t headingWord) {
  x = position.x;
  y = position.y;
  heading = std::bit_cast<float>(headingWord);
}

void ModelInstance::Init() {
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {x, y, RoundEven(height * 65536.0f)};
  // The levels of detail follow from the model entry when the instances are drawn.
  usesDistance = model != -1;
}

bool AnimatedInstance::Load(DataFile& f, int) {
  height = f.ReadFloat();
  reserved = f.ReadInt();
  model = f.ReadInt();
  return !f.Failed();
}

void AnimatedInstance::Save(DataFile& f) const {
  f.WriteFloat(height);
  f.WriteInt(reserved);
  f.WriteInt(model);
}

void AnimatedInstance::GetPosition(FixedVec3& position, uint32_t& headingWord) const {
  position = {x, y, 0};
  headingWord = 0;
}

void AnimatedInstance::SetPosition(const FixedVec3& position, uint32_t) {
  x = position.x;
  y = position.y;
}

void AnimatedInstance::Init() {
  SetBoxToPosition();
  boundingRadius = 0;
  centre = {};
}

}  // namespace kvz
