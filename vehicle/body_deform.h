#pragma once
// Dents: the car's kept impacts move the vertices and child nodes of its model parts, its wheel mounts
// and its body contact points; repair puts back the undamaged copies taken when the model was built.
#include <cstdint>

namespace kvz {

class Car;
class MeshNode;

// Impact record: contact point index, magnitude 0..255, direction word (three signed 5-bit fields).
struct ImpactDirection {
  float x, y, z;
};
ImpactDirection DecodeImpactDirection(uint16_t u);

// Applies every kept impact once; the caller restores the undamaged shape first.
void DeformBody(Car& car);
// Wheel mounts and contact points back; with vertices, the model parts' vertices and child positions.
void RestoreUndamagedShape(Car& car, bool withVertices);
// Copies of every model part not yet saved.
void SaveUndamagedShape(Car& car);
void FreeSavedMeshVertices(Car& car);
// Keeps a new impact and, when kept, reshapes the car from its undamaged form with all kept impacts.
int ApplyImpact(Car& car, const uint8_t record[4]);

// The car's model part i as a mesh node, or null.
MeshNode* CarModelPart(const Car& car, int i);

}  // namespace kvz
