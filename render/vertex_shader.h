#pragma once
// Vertex shaders of mesh drawing: one per pass kind (0 to 16) and material variant (pre-lit, plus 2 for
// modulate 2x), written in GLSL from a header and the fragments each kind needs. Built on first use
// (all of them at start-up) and kept until the next device reset.
#include <cstdint>
#include <string>

#include "platform/gl_device.h"

namespace kvz {

constexpr int kVertexShaderKinds = 17;
constexpr int kVertexShaderVariants = 4;

// A built shader, or the fixed vertex stage with the vertex kind's format when building failed.
struct VertexShaderEntry {
  gl::Handle handle = 0;
  uint32_t fvf = 0;
  int built = 0;
};

// The vertex kind a pass kind reads: 1 for the environment-mapped kind 8, else 10 pre-lit or 4.
int ShaderVertexKind(int kind, int preLit);
// The GLSL text of a kind and variant, with or without the fog output.
std::string VertexShaderText(int kind, int variant, bool fog);

// Builds the entry when needed (with the fog setting of now) and selects it.
void UseVertexShader(int kind, int preLit, int modulate2x);
// Compiles and links a text for a vertex kind. On failure a message box with the caption "Could not
// compile vertex shader" or "Could not create vertex shader" shows the log (unless quiet, when the
// log goes to error), and the entry is the fixed stage.
VertexShaderEntry BuildVertexShader(const std::string& text, int vertexKind, const char* name, bool quiet,
                                     std::string* error);
void SelectVertexShader(const VertexShaderEntry& entry);
void ForgetVertexShader();
// Deletes every built shader and clears the cache (device reset, shutdown).
void ReleaseVertexShaders();
// Builds every kind and variant; false with the failing shader named in failed.
bool BuildAllVertexShaders(std::string* failed);
const VertexShaderEntry& GetVertexShaderEntry(int kind, int variant);
// Shaders built since start (tests count them).
int VertexShaderBuildCount();

}  // namespace kvz
