#pragma once
// Scene descriptions of the headless physics bench: parsing with range checks, building the bodies,
// stepping the world and hashing the trajectory.
//
// A scene is a text of lines "command key=value ..."; "#" starts a comment. Vectors are "x,y,z".
//   world cell=100 gravity=-9.81 wind=0,0,0   a track world stand-in (without it: ground plane, -9.81)
//   slope angle=20 size=10 x=0 y=0 height=0 flags=0   a plane rising towards +y, square of half-side size
//   obstacle x=3 y=3 radius=40                  a round obstacle, radius in centimetres
//   box name=a kind=free|movable|rigid size=1,1,1 pos=0,0,0.5 rot=yaw,pitch,roll (degrees)
//       vel=0,0,0 spin=0,0,0 (rad/s) mass=100 stiffness=50000 damping=2000 friction=1 awake=1
//   steps 300                                   physics steps of 0.01 s
//   print every=50                              states every n steps (else only the last)
// free: a body with no owner (never rests); movable: a world object's part that rests and wakes
// (needs a world; awake=0 starts it resting); rigid: a rigid body of eight points and no faces.
// Every number must be finite and inside its range, or the whole scene is refused.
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
