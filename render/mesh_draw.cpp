// Drawing the marked elements of render meshes: runs of consecutive elements in one call, and for
// lit elements the main pass with up to two projected textures, multiply passes for further ones,
// additive ambient and reflection passes.
#include <bit>

#include "core/config.h"
#include "platform/gl_device.h"
#include "render/camera.h"
#include "render/device.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/projector.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/vertex_shader.h"

namespace kvz {

// A light is known by its index here, and bit i of an element's light mask stands for record i.
// g_activeProjectorCount says how many records count from the front, so DrawLitElements masks off
// the bits at and above it.
ProjectorRecord g_projectors[kProjectorCount];
int g_activeProjectorCount = 0;

namespace {

// One past the highest bit of a 32-bit mask, so it can't clash with a light found in one.
constexpr int kNoLight = 32;
// A running total that only DrawRange raises and nothing resets; a count for one frame is the
// difference of two readings.
uint32_t g_meshDraws = 0;

bool Bit(const std::vector<uint32_t>& set, int i) {
  return (set[static_cast<size_t>(i) >> 5] >> (i & 31)) & 1u;
}

// Next element in first..last whose bit is set in (a & ~b) (want true) or clear in (a | b)
// (want false); last + 1 when none.
int Scan(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int from, int last, bool want) {
  // Works a 32-bit word at a time. With bits 3 and 35 set in a, b clear and from 5, the shift
  // drops bit 3, word 0 gives nothing, i moves to 32, and bit 3 of word 1 gives 32 + 3 = 35.
  int i = from;
  while (i <= last) {
    const size_t w = static_cast<size_t>(i) >> 5;
    uint32_t word = want ? (a[w] & ~b[w]) : ~(a[w] | b[w]);
    word &= ~0u << (i & 31);
    if (word) {
      const int found = static_cast<int>(w * 32) + std::countr_zero(word);
      // The word can hold bits past last, so a find beyond it counts as none.
      return found <= last ? found : last + 1;
    }
    i = static_cast<int>(w + 1) * 32;
  }
  return last + 1;
}

// An empty mask gives kNoLight, and LightBit turns that back into 0. Clearing the bit of a light
// that isn't there therefore changes nothing, and no shift by 32, which is undefined, takes place.
int LowestLight(uint32_t mask) { return mask ? std::countr_zero(mask) : kNoLight; }
uint32_t LightBit(int light) { return light < kNoLight ? 1u << light : 0u; }
// The n lowest bits, 3 giving 7. The limits keep the shift count within 1 to 31.
uint32_t LowLights(int n) { return n >= 32 ? ~0u : (n <= 0 ? 0u : (1u << n) - 1u); }

void ColourStage(int stage, uint32_t op, uint32_t arg1, uint32_t arg2) {
  QueueTextureStageState(stage, gl::kTssColorOp, op);
  QueueTextureStageState(stage, gl::kTssColorArg1, arg1);
  QueueTextureStageState(stage, gl::kTssColorArg2, arg2);
}
void AlphaStage(int stage, uint32_t op, uint32_t arg1) {
  QueueTextureStageState(stage, gl::kTssAlphaOp, op);
  QueueTextureStageState(stage, gl::kTssAlphaArg1, arg1);
}

bool FogOn() { return g_engine.fog != 0; }
bool HasTexture(const Material* m) { return m && m->texture; }

void UseShaderFor(const SubMesh& sub, int kind) {
  const Material* m = sub.material;
  UseVertexShader(kind, m ? m->preLit : 1, m ? m->modulate2x : 0);
}

void BindBuffers(SubMesh& sub) {
  sub.vertexBuffer->Bind();
  sub.indexBuffer->Bind(0);
}

// One call for elements first..last of the sub-mesh, laid out as its own buffer holds them whatever
// the shader was written for.
void DrawRange(SubMesh& sub, int first, int last) {
  const ElementRange& a = sub.ranges[static_cast<size_t>(first)];
  const ElementRange& b = sub.ranges[static_cast<size_t>(last)];
  const int triangles = (b.endIndex - a.firstIndex) / 3;
  if (triangles <= 0) return;
  gl::SetVertexLayout(VertexKindFvf(sub.vertexKind));
  FlushRenderStates();
  gl::DrawIndexedPrimitive(gl::kTriangleList, a.firstVertex, b.endVertex - a.firstVertex, a.firstIndex, triangles);
  ++g_meshDraws;
}

bool Drawable(const SubMesh& sub) { return sub.vertexBuffer && sub.indexBuffer && sub.material; }

// Eye position and reflection matrix of environment-mapped materials. The reflected direction is
// turned by the rotation of world x view only: a direction takes no translation.
void SetEnvironmentConstants() {
  const Camera* cam = CurrentCamera;
  const float a = cam ? cam->envHeadingSine : 1.0f, b = cam ? cam->envHeadingCosine : 1.0f;
  const float c = cam ? cam->envZScale : 1.0f;
  const Matrix wv = MatrixMultiply(g_transform.world, g_transform.view);
  Matrix inv;
  MatrixInverse(wv, &inv);
  // The translation of the inverted world x view matrix is the eye's position in the mesh's own
  // space.
  const float c30[4] = {inv.m[12], inv.m[13], inv.m[14], 1.0f};
  gl::SetVertexShaderConstant(30, c30, 1);
  Matrix rot = wv;
  rot.m[12] = rot.m[13] = rot.m[14] = 0.0f;
  Matrix e{};
  // Turns x and y by the heading and brings -1..1 to 0..1 for the texture lookup. With a = 1 and b
  // = 0, x = -1 gives 0 and x = 1 gives 0.5 + 0.5 = 1; z adds nothing.
  e.m[0] = a * 0.5f;
  e.m[1] = -b * 0.5f;
  e.m[4] = b * 0.5f;
  e.m[5] = a * 0.5f;
  e.m[12] = 0.5f;
  e.m[13] = 0.5f;
  e.m[15] = 1.0f;
  const Matrix t = MatrixTranspose(MatrixMultiply(rot, e));
  gl::SetVertexShaderConstant(31, t.m, 4);
  const float c35[4] = {1.0f, 1.0f, c, 1.0f};
  gl::SetVertexShaderConstant(35, c35, 1);
}

// Multiplies the lights still left in lightMasks into what is already drawn, one or two per
// element and round, until a round finds none. Only bits within lights are used up. With lights
// 0111 and a remaining mask of 1110, lights 1 and 2 go in one round and 1000 stays for a later
// call. Blending, depth test and fog are left changed for the caller to put back.
void DrawMultiplyPasses(RenderMesh& mesh, uint32_t lights, bool doubling) {
  for (bool found = true; found;) {
    found = false;
    for (int e = mesh.litLow; e <= mesh.litHigh; ++e) {
      if (!Bit(mesh.litSet, e)) continue;
      for (SubMesh& sub : mesh.subMeshes) {
        if (!Drawable(sub) || sub.IsEmpty(e)) continue;
        uint32_t& remaining = sub.lightMasks[static_cast<size_t>(e)];
        uint32_t r = remaining & lights;
        if (!r) continue;
        found = true;
        Material* def = GetDefaultMaterial();
        BindTexture(0, def ? def->texture : nullptr);
        QueueRenderState(gl::kRsAlphaBlendEnable, 1);
        // Zero and source colour give destination x source, so the light's texture darkens the
        // picture.
        QueueRenderState(gl::kRsSrcBlend, gl::kBlendZero);
        QueueRenderState(gl::kRsDestBlend, gl::kBlendSrcColor);
        // The geometry is the same as in the main pass, so an equal depth limits the blend to
        // pixels where that surface is the visible one.
        QueueRenderState(gl::kRsZFunc, gl::kCmpEqual);
        if (FogOn()) SetFogMode(4);
        const int first = LowestLight(r);
        BindLight(0, first);
        r &= ~LightBit(first);
        if (g_canMultiTexture && r) {
          const int second = LowestLight(r);
          BindLight(1, second);
          UseShaderFor(sub, 4);
          ColourStage(1, gl::kTopModulate, gl::kTaCurrent, gl::kTaTexture);
          r &= ~LightBit(second);
        } else {
          ColourStage(1, gl::kTopDisable, gl::kTaTexture, gl::kTaCurrent);
          UseShaderFor(sub, 15);
        }
        // Destination colour and source colour add up to 2 x source x destination. This waits for
        // the element's last light, so the doubling happens once however many passes there are.
        if (doubling && !r && sub.material->modulate2x) {
          QueueRenderState(gl::kRsSrcBlend, gl::kBlendDestColor);
          QueueRenderState(gl::kRsDestBlend, gl::kBlendSrcColor);
        }
        // Without material state the light arguments go unused, and the stages and blending queued
        // above stay in force.
        DrawElement(sub, e, false, kNoLight, kNoLight, 0);
        QueueRenderState(gl::kRsSrcBlend, gl::kBlendZero);
        QueueRenderState(gl::kRsDestBlend, gl::kBlendSrcColor);
        // Writes back the lights not yet taken and keeps those outside this call's set. At least
        // one bit goes each time, which is what ends the outer loop.
        remaining = r | (remaining & ~lights);
      }
    }
  }
}

}  // namespace

uint32_t MeshDrawCallCount() { return g_meshDraws; }

// Returns both stages to plain texture x diffuse with stage 1 off. The states are only queued
// here; a later flush, such as the one in DrawRange, sends them.
void ResetStagePasses() {
  for (int s = 0; s < 2; ++s) {
    QueueTextureStageState(s, gl::kTssAddressU, gl::kAddressWrap);
    QueueTextureStageState(s, gl::kTssAddressV, gl::kAddressWrap);
    QueueTextureStageState(s, gl::kTssTextureTransformFlags, 0);
  }
  BindTexture(1, nullptr);
  ColourStage(0, gl::kTopModulate, gl::kTaTexture, gl::kTaDiffuse);
  ColourStage(1, gl::kTopDisable, gl::kTaTexture, gl::kTaCurrent);
  QueueTextureStageState(1, gl::kTssAlphaOp, gl::kTopDisable);
  QueueRenderState(gl::kRsAlphaTestEnable, 0);
  QueueRenderState(gl::kRsSpecularEnable, 0);
}

// Puts a light's texture on a stage and its projection into shader constants 80 to 83 for stage 0
// or 84 to 87 for stage 1. g_transform.world must already be the mesh's, as it is part of the
// matrix. An index outside the table leaves the stage as it was.
void BindLight(int stage, int light) {
  if (light < 0 || light >= kProjectorCount) return;
  const ProjectorRecord& p = g_projectors[light];
  BindTexture(stage, p.textureInUse);
  const Matrix t = MatrixTranspose(MatrixMultiply(g_transform.world, p.textureMatrix));
  gl::SetVertexShaderConstant(80 + 4 * stage, t.m, 4);
  const uint32_t mode = g_engine.caps.borderAddressing ? gl::kAddressBorder : gl::kAddressClamp;
  QueueTextureStageState(stage, gl::kTssAddressU, mode);
  QueueTextureStageState(stage, gl::kTssAddressV, mode);
  // White is neutral when multiplied, so nothing darkens outside the projected texture. With
  // clamping, the edge texels carry on outwards instead.
  if (mode == gl::kAddressBorder) QueueTextureStageState(stage, gl::kTssBorderColor, 0xFFFFFFFFu);
  // A shadow's projection is a perspective from its light: the lookup divides by w.
  QueueTextureStageState(stage, gl::kTssTextureTransformFlags, gl::kTtfProjected | 4);
}

// Chooses shader and stages for the main pass. a and b are the first two lights or kNoLight, c is
// the number of lights the element has in this pass. passLightCount reports how many of a and b
// found a stage; DrawLitElements leaves the rest to the multiply passes.
void SetSubMeshPassState(SubMesh& sub, int a, int b, int c) {
  const Material* m = sub.material;
  const int n = (a != kNoLight ? 1 : 0) + (b != kNoLight ? 1 : 0);
  sub.passLightCount = 0;
  if (m->reflectionPass) {
    BindTexture(0, g_transform.lightMapPage);
    if (HasTexture(m)) {
      UseShaderFor(sub, 12);
      BindTexture(1, m->texture);
      ColourStage(1, gl::kTopModulate, gl::kTaCurrent, gl::kTaTexture);
      AlphaStage(1, gl::kTopSelectArg1, gl::kTaTexture);
    } else {
      if (n == 0) {
        UseShaderFor(sub, 9);
      } else {
        UseShaderFor(sub, 10);
        BindLight(1, a);
        sub.passLightCount = 1;
      }
      ColourStage(0, gl::kTopModulate, gl::kTaTexture, gl::kTaDiffuse);
    }
    FlushRenderStates();
    return;
  }
  // No light is taken here, so passLightCount stays 0 and all the element's lights go to the
  // multiply passes.
  if (m->environmentMapped) {
    UseShaderFor(sub, 8);
    SetEnvironmentConstants();
    FlushRenderStates();
    return;
  }
  bool stage0Texture = HasTexture(m);
  int shader = 0;
  // With a single texture stage no light is drawn in the main pass; each gets its own multiply
  // pass.
  if (!g_canMultiTexture && n > 0) {
    shader = 16;
  } else if (HasTexture(m)) {
    // The material's own texture holds stage 0, which leaves room for one light; b waits for a
    // multiply pass.
    if (n > 0) {
      shader = 6;
      BindLight(1, a);
      sub.passLightCount = 1;
    }
  } else if (n == 1) {
    shader = 1;
    BindTexture(0, nullptr);
    BindLight(0, a);
    stage0Texture = true;
    // Specular is added after the light's texture has been multiplied in, so the projection
    // doesn't darken that part.
    ColourStage(1, gl::kTopAdd, gl::kTaCurrent, gl::kTaSpecular);
    AlphaStage(1, gl::kTopSelectArg1, gl::kTaCurrent);
    sub.passLightCount = 1;
  } else if (n == 2) {
    // Both stages hold lights, so specular is added by the render state after them. With more than
    // two lights it is left out, since later multiply passes would darken it, and DrawLitElements
    // asks for an additive ambient pass instead.
    shader = c == 2 ? 2 : 3;
    if (c == 2) QueueRenderState(gl::kRsSpecularEnable, 1);
    BindLight(0, a);
    BindLight(1, b);
    stage0Texture = true;
    sub.passLightCount = 2;
  }
  UseShaderFor(sub, shader);
  // Twice the light only when the pass took all of the element's lights.
  const bool doubled = m->modulate2x && sub.passLightCount >= c;
  if (stage0Texture) {
    ColourStage(0, doubled ? gl::kTopModulate2x : gl::kTopModulate, gl::kTaTexture, gl::kTaDiffuse);
  } else {
    // Without a texture, doubling is diffuse plus diffuse: 0.3 becomes 0.6.
    ColourStage(0, doubled ? gl::kTopAdd : gl::kTopSelectArg1, gl::kTaDiffuse, gl::kTaDiffuse);
  }
  if (shader == 2 || shader == 3 || shader == 6) {
    ColourStage(1, gl::kTopModulate, gl::kTaCurrent, gl::kTaTexture);
    AlphaStage(1, gl::kTopSelectArg1, gl::kTaCurrent);
  }
  FlushRenderStates();
}

// Draws the marked elements in as few calls as it can. With 2, 3 and 5 marked, 4 empty and 6
// unmarked but not empty, start is 2 and stop is 6, so one call covers 2 to 5. A run may end on an
// empty element, whose range must therefore still hold valid end values.
void DrawElementRuns(SubMesh& sub, const std::vector<uint32_t>& set, int first, int last, bool withMaterial) {
  if (!Drawable(sub) || first > last) return;
  last = std::min(last, sub.elementCount - 1);
  bool begun = false;
  for (int i = first; i <= last;) {
    // A run starts at a marked element with triangles and goes on over marked or empty ones.
    const int start = Scan(set, sub.emptyElements, i, last, true);
    if (start > last) break;
    const int stop = Scan(set, sub.emptyElements, start + 1, last, false);
    // Buffers and material are set at the first run found, so a sub-mesh with nothing marked costs
    // no state changes.
    if (!begun) {
      BindBuffers(sub);
      if (withMaterial) {
        MakeMaterialCurrent(sub.material, sub.vertexKind);
        SetSubMeshPassState(sub, kNoLight, kNoLight, 0);
      }
      begun = true;
    }
    DrawRange(sub, start, stop - 1);
    i = stop;
  }
  if (begun && withMaterial) ResetStagePasses();
}

void DrawElement(SubMesh& sub, int element, bool withMaterial, int a, int b, int c) {
  // Shapes drawn without material state (shadow casters) need only their buffers.
  if (!sub.vertexBuffer || !sub.indexBuffer || (withMaterial && !sub.material) || sub.IsEmpty(element)) return;
  if (withMaterial) {
    MakeMaterialCurrent(sub.material, sub.vertexKind);
    SetSubMeshPassState(sub, a, b, c);
  }
  BindBuffers(sub);
  DrawRange(sub, element, element);
  if (withMaterial) ResetStagePasses();
}

// Draws one element again for its ambient or reflected light; the caller sets the blending
// beforehand. A material without a second texture gets the ambient draw whatever the kind.
void DrawExtraPass(SubMesh& sub, int element, int kind) {
  if (!Drawable(sub) || sub.IsEmpty(element)) return;
  Material* m = sub.material;
  MakeMaterialCurrent(m, sub.vertexKind);
  BindBuffers(sub);
  const bool textured = HasTexture(m);
  auto ambientPass = [&] {
    if (textured) {
      ColourStage(0, gl::kTopModulate, gl::kTaTexture, gl::kTaDiffuse);
      UseShaderFor(sub, 7);
    } else {
      ColourStage(0, gl::kTopSelectArg1, gl::kTaDiffuse, gl::kTaDiffuse);
      UseShaderFor(sub, 5);
    }
    FlushRenderStates();
    DrawRange(sub, element, element);
  };
  if (kind == kExtraAmbient || !m->secondTexture) {
    ambientPass();
    return;
  }
  // A textured material needs two draws, ambient first. The stages are then set anew because
  // ambientPass has changed them.
  if (textured) ambientPass();
  BindTexture(0, m->secondTexture);
  ColourStage(1, gl::kTopDisable, gl::kTaTexture, gl::kTaCurrent);
  ColourStage(0, gl::kTopModulate, gl::kTaTexture, gl::kTaDiffuse);
  if (kind == kExtraReflectAmbient) {
    QueueRenderState(gl::kRsSpecularEnable, 1);
    UseShaderFor(sub, 11);
  } else {
    UseShaderFor(sub, 13);
  }
  DrawRange(sub, element, element);
  // Switched off again so that the specular colour isn't added to the draws that follow.
  if (kind == kExtraReflectAmbient) QueueRenderState(gl::kRsSpecularEnable, 0);
}

void RenderMesh::DrawElements() {
  lastWorld = g_transform.world;
  if (plainLow <= plainHigh) {
    for (SubMesh& sub : subMeshes) DrawElementRuns(sub, plainSet, plainLow, plainHigh, true);
  }
  // Marks last for one draw. The low end at elementCount and the high end at 0 make an empty range
  // that the next marking can widen.
  std::fill(plainSet.begin(), plainSet.end(), 0u);
  plainLow = elementCount;
  plainHigh = 0;
}

// Draws the marked elements as DrawElements does, then adds the reflection of materials with a
// reflection pass on top, element by element.
void RenderMesh::DrawElementsReflected() {
  lastWorld = g_transform.world;
  const int low = plainLow, high = plainHigh;
  if (low <= high) {
    for (SubMesh& sub : subMeshes) DrawElementRuns(sub, plainSet, low, high, true);
  }
  bool reflective = false;
  for (const SubMesh& sub : subMeshes) reflective = reflective || (sub.material && sub.material->reflectionPass);
  if (reflective && low <= high) {
    // Only the blend switch goes back to the caller's value; the destination blend ends at inverse
    // source alpha and the fog mode at 1.
    const bool callerBlend = GetQueuedRenderState(gl::kRsAlphaBlendEnable) != 0;
    if (!callerBlend) QueueRenderState(gl::kRsAlphaBlendEnable, 1);
    QueueRenderState(gl::kRsDestBlend, gl::kBlendOne);
    SetFogMode(3);
    for (int e = low; e <= high; ++e) {
      if (!Bit(plainSet, e)) continue;
      for (SubMesh& sub : subMeshes) {
        if (sub.material && sub.material->reflectionPass) {
          DrawExtraPass(sub, e, HasTexture(sub.material) ? kExtraReflect : kExtraReflectAmbient);
        }
      }
    }
    ResetStagePasses();
    if (!callerBlend) QueueRenderState(gl::kRsAlphaBlendEnable, 0);
    QueueRenderState(gl::kRsDestBlend, gl::kBlendInvSrcAlpha);
    SetFogMode(1);
    FlushRenderStates();
  }
  std::fill(plainSet.begin(), plainSet.end(), 0u);
  plainLow = elementCount;
  plainHigh = 0;
}

// Draws each marked element with up to two lights, then near multiply passes, additive passes and
// far multiply passes, in that order. Lights below lightLimit are near. With a limit of 2, five
// active lights and mask 10111, lights 0 and 1 are near (c = 2), and lights 2 and 4 are far.
void RenderMesh::DrawLitElements(int lightLimit) {
  // A zero union returns before anything is drawn and leaves the marks as they are.
  if (!maskUnion) return;
  lastWorld = g_transform.world;
  const uint32_t nearLights = LowLights(lightLimit);
  const uint32_t active = LowLights(g_activeProjectorCount);
  bool farLights = false, multiply = false, extra = false;
  for (int e = litLow; e <= litHigh; ++e) {
    if (!Bit(litSet, e)) continue;
    const uint32_t m = elementMasks[static_cast<size_t>(e)];
    for (SubMesh& sub : subMeshes) {
      // DrawElement skips the same sub-meshes, so past this test passLightCount has just been set
      // for this element.
      if (!Drawable(sub) || sub.IsEmpty(e)) continue;
      if (m & active & ~nearLights) farLights = true;
      uint32_t lights = m & nearLights & active;
      const int a = LowestLight(lights);
      const int b = LowestLight(lights & ~LightBit(a));
      const int c = std::popcount(lights);
      const bool fog2 = a != kNoLight && b != kNoLight && sub.material->modulate2x && FogOn();
      if (fog2) SetFogMode(2);
      DrawElement(sub, e, true, a, b, c);
      if (fog2) SetFogMode(1);
      if (sub.passLightCount >= 1) lights &= ~LightBit(a);
      if (sub.passLightCount >= 2) lights &= ~LightBit(b);
      // Keeps the near lights the main pass couldn't take, plus the bits outside the near set for
      // the far passes.
      sub.lightMasks[static_cast<size_t>(e)] = lights | (m & ~(nearLights & active));
      if (lights) multiply = true;
      int kind = kExtraNone;
      if (sub.material->environmentMapped) {
        kind = kExtraNone;
      } else if (HasTexture(sub.material)) {
        kind = c > 0 ? kExtraAmbient : kExtraNone;
      } else {
        // Up to two lights on two stages already had specular added in the main pass. A third
        // light, or any light on a single stage, means multiply passes, so the ambient is added
        // after them.
        kind = (c > 2 || (!g_canMultiTexture && c > 0)) ? kExtraAmbient : kExtraNone;
      }
      // lightMasks has two halves of elementCount entries: the remaining lights, then the kind of
      // extra pass.
      sub.lightMasks[static_cast<size_t>(elementCount + e)] = static_cast<uint32_t>(kind);
      if (kind) extra = true;
    }
  }
  if (multiply) DrawMultiplyPasses(*this, nearLights & active, true);
  if (extra) {
    // The multiply passes leave light textures and their addressing on the stages, which the extra
    // passes must not inherit.
    ResetStagePasses();
    QueueRenderState(gl::kRsAlphaBlendEnable, 1);
    QueueRenderState(gl::kRsSrcBlend, gl::kBlendOne);
    QueueRenderState(gl::kRsDestBlend, gl::kBlendOne);
    QueueRenderState(gl::kRsZFunc, gl::kCmpEqual);
    if (FogOn()) SetFogMode(3);
    for (int e = litLow; e <= litHigh; ++e) {
      if (!Bit(litSet, e)) continue;
      for (SubMesh& sub : subMeshes) {
        if (!Drawable(sub) || sub.IsEmpty(e)) continue;
        const int kind = static_cast<int>(sub.lightMasks[static_cast<size_t>(elementCount + e)]);
        if (kind) DrawExtraPass(sub, e, kind);
      }
    }
  }
  // Far lights come after the additive passes and so darken the ambient too. Doubling is off
  // because it belongs to the main and near passes.
  if (farLights) {
    ResetStagePasses();
    DrawMultiplyPasses(*this, active & ~nearLights, false);
  }
  // The main pass puts back its own stages, so blending, fog and depth test need restoring only
  // when a later pass has run.
  if (multiply || extra || farLights) {
    ResetStagePasses();
    QueueRenderState(gl::kRsAlphaBlendEnable, 0);
    QueueRenderState(gl::kRsSrcBlend, gl::kBlendSrcAlpha);
    QueueRenderState(gl::kRsDestBlend, gl::kBlendInvSrcAlpha);
    if (FogOn()) SetFogMode(1);
    QueueRenderState(gl::kRsZFunc, gl::kCmpLessEqual);
    FlushRenderStates();
  }
  // elementMasks can keep old values, as they are read only for elements marked in litSet.
  std::fill(litSet.begin(), litSet.end(), 0u);
  litLow = elementCount;
  litHigh = 0;
  maskUnion = 0;
}

}  // namespace kvz
