#pragma once
// Scene descriptions of the headless physics bench: parsing with range checks, building the bodies,
// stepping the world and hashing the trajectory.
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::bench {

enum class BodyKind { Movable, Free, Rigid };

struct SceneBody {
  std::string name;
  BodyKind kind = BodyKind::Free;
  float size[3] = {1.0f, 1.0f, 1.0f};
  float pos[3] = {0.0f, 0.0f, 0.5f};
  float rot[3] = {0.0f, 0.0f, 0.0f};  // yaw, pitch, roll in degrees
  float vel[3] = {0.0f, 0.0f, 0.0f};
  float spin[3] = {0.0f, 0.0f, 0.0f};  // rad/s, world frame
  float mass = 100.0f;
  float stiffness = 50000.0f;
  float damping = 2000.0f;
  float friction = 1.0f;
  int awake = 1;  // movable objects only: 0 starts it resting in the grid
  int line = 0;
};

struct SceneSlope {
  float angle = 0.0f;  // degrees, rising towards +y
  float size = 50.0f;  // half-side of its square, metres
  float x = 0.0f, y = 0.0f;  // centre of its square
  float height = 0.0f;      // height of the plane at the centre
  int surfaceFlags = 0;
};

struct SceneObstacle {
  float x = 0.0f, y = 0.0f;
  int radius = 50;  // centimetres
};

struct Scene {
  bool hasWorld = false;
  float cellSize = 100.0f;
  float gravity = -9.81f;
  float wind[3] = {0.0f, 0.0f, 0.0f};
  std::vector<SceneSlope> slopes;
  std::vector<SceneObstacle> obstacles;
  std::vector<SceneBody> bodies;
  int steps = 100;
  int printEvery = 0;  // 0: only the final states
};

// Parses a scene text; on a refusal returns false with "<source>:<line>: <reason>" in *error.
bool ParseScene(const std::string& text, const std::string& source, Scene* scene, std::string* error);
// The scenes the bench carries for demonstrations and tests; empty when unknown.
std::string BuiltinScene(const std::string& name);
std::vector<std::string> BuiltinSceneNames();

// Builds and steps the scene, printing the requested states and "hash: <hex>" to out.
// Returns false with *error when the scene cannot be built.
bool RunScene(const Scene& scene, std::string* out, std::string* error);

// Steps `bodies` tumbling boxes for `seconds` of simulated time; returns simulated seconds per wall second.
double MeasureThroughput(int bodies, double seconds, int* activeAtEnd);

}  // namespace kvz::bench
