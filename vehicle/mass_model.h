#pragma once
// Sums of mass, mass moments and the inertia tensor of a car's mass elements, in the body frame
// (kg, metres). Pass 1 sums masses and moments, pass 2 the inertia about the body origin.
#include "vehicle/frame.h"

namespace kvz {

struct MassSums {
  float mass = 0.0f;
  float moment[3] = {0.0f, 0.0f, 0.0f};
  float inertia[9] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};  // row-major
};

void AddMassBox(MassSums& s, const MassBox& box, int pass);
// A thin rod from a to b of the given mass per metre; returns its mass.
float AddTubeMass(MassSums& s, const float a[3], const float b[3], float crossSection, int pass);
// Seat back and base scaled by halfWidth / 0.2; returns their mass.
float AddSeatElements(MassSums& s, float x, float y, float z, float halfWidth, int pass);
// Torso and legs of a seated person; returns 70 kg.
float AddDriverElements(MassSums& s, float x, float y, float z, int pass);
// Adds a point mass (the ballast) to a tensor about the origin.
void AddPointInertia(float inertia[9], float m, const float p[3]);
// Moves a tensor about the origin to the centre of mass and inverts it. False when the mass or the
// determinant is too small to invert.
bool InvertAboutCentre(const float inertiaAboutOrigin[9], float mass, const float centre[3],
                       float outInverse[9]);
// The same, also giving the tensor about the centre it inverted.
bool InvertAboutCentre(const float inertiaAboutOrigin[9], float mass, const float centre[3],
                       float outInverse[9], float outAboutCentre[9]);

}  // namespace kvz
