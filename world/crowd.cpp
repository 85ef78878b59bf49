/*
 * Chooses body models and poses for the figures of a world and draws them. BuildWorldFigures goes
 * through the objects in order with a single CopiedRandom, so the draws made for one object affect
 * the picks of those after it. The choices are stored in the objects, and the two Draw methods
 * test the view and pass them on to DrawBodyFigure.
 */
#include "world/crowd.h"

#include <cmath>

#include "core/dmath.h"
#include "core/fixed.h"
#include "world/scenery.h"
#include "world/world.h"
#include "world/world_draw.h"

namespace kvz {

const BodyCatalogue* g_bodyCatalogue = nullptr;

namespace {

// The world's generator run on a copy of its state.
struct CopiedRandom {
  int32_t x;
  int Next() {
    // Multiplier 5 and increment 1 take the sequence through all 65536 values before it repeats.
    // DrawUntil relies on this: for a count up to 65536 every index comes up sooner or later, so
    // its loop ends once one fits.
    x = (x * 5 + 1) & 0xFFFF;
    return x;
  }
};

// Draws until pick(x mod count) holds; with no index that holds, -1 without drawing, so that a catalogue
// without a fitting entry can never hang the build.
template <typename Fits>
int DrawUntil(CopiedRandom& random, int count, Fits fits) {
  bool any = false;
  for (int i = 0; i < count && !any; ++i) any = fits(i);
  if (!any) return -1;
  for (;;) {
    const int i = random.Next() % count;
    if (fits(i)) return i;
  }
}

// The first model with bit 2 is taken without a draw, so a standing figure moves the generator
// only through its pose.
void ChooseFigurePose(FigureObject& figure, const BodyCatalogue& c, CopiedRandom& random) {
  figure.bodyModel = figure.pose = -1;
  for (size_t m = 0; m < c.models.size(); ++m)
    if (c.models[m].flags & 4) {
      figure.bodyModel = static_cast<int32_t>(m);
      break;
    }
  if (figure.bodyModel < 0) return;
  const std::vector<BodyPoseInfo>& poses = c.models[size_t(figure.bodyModel)].poses;
  figure.pose = DrawUntil(random, static_cast<int>(poses.size()), [&](int i) { return (poses[size_t(i)].flags & 1) != 0; });
}

void BuildCrowd(CrowdObject& row, const BodyCatalogue& c, CopiedRandom& random, float fillShare) {
  row.figures.clear();
  if (c.models.empty()) return;
  const float places = row.rowLength / 0.8f;
  // Limited while still a float, as converting a huge value to int would be undefined. A 10 m row
  // gives 12 places.
  const int n = places > 0.0f ? static_cast<int>(std::fmin(places, static_cast<float>(kMaxCrowdPlaces))) : 0;
  const int q = static_cast<int>(std::lround(fillShare * 100.0f));
  // A trial pass counts the filled places for reserve; the state then goes back so that the real
  // pass makes the same decisions.
  const int32_t saved = random.x;
  int filled = 0;
  for (int i = 0; i < n; ++i)
    if (random.Next() % 100 < q) ++filled;
  random.x = saved;
  row.figures.reserve(size_t(filled));

  const int32_t angle = AngleWord(row.heading);
  const float turn = static_cast<float>(angle) * (2.0f * kPi / 65536.0f);
  const float cosH = DCos(turn), sinH = DSin(turn);
  const float length = row.rowLength;
  const int models = static_cast<int>(c.models.size());
  for (int i = 0; i < n; ++i) {
    if (random.Next() % 100 >= q) continue;
    const int32_t remembered = random.x;
    // The middle of place i, measured from the middle of the row: 5 places on 4 m run from -1.6 to
    // 1.6, while u runs from 0.1 to 0.9.
    const float a = static_cast<float>(i) * length / static_cast<float>(n) - length / 2.0f + length / (2.0f * static_cast<float>(n));
    const float u = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
    const float z = row.heightStart + u * (row.heightEnd - row.heightStart);
    const float wanted = row.sizeStart + u * (row.sizeEnd - row.sizeStart);
    CrowdFigure f;
    f.bodyModel = DrawUntil(random, models, [&](int m) { return (c.models[size_t(m)].flags & 2) != 0; });
    if (f.bodyModel < 0) f.bodyModel = 0;
    const BodyModelInfo& model = c.models[size_t(f.bodyModel)];
    f.scale = model.baseScale + static_cast<float>(random.Next() % 201 - 100) * 0.001f;
    // Pose ranges are compared with the size before scaling: wanted 1.8 at scale 0.9 looks for a
    // pose around 2.0.
    const float r = f.scale != 0.0f ? wanted / f.scale : 0.0f;
    // A group bit past the flag word fits no pose.
    const bool groupOk = row.poseGroup >= 0 && row.poseGroup < 32;
    f.pose = DrawUntil(random, static_cast<int>(model.poses.size()), [&](int p) {
      const BodyPoseInfo& pose = model.poses[size_t(p)];
      if (!groupOk || !(pose.flags & (1u << row.poseGroup))) return false;
      return pose.rangeWord == 0 || (r > pose.lower && r < pose.upper);
    });
    if (f.pose >= 0) {
      const BodyPoseInfo& pose = model.poses[size_t(f.pose)];
      // Where r lies in the pose's range: 1.7 between 1.6 and 1.8 gives 0.5.
      if ((pose.flags & 4) && pose.upper > pose.lower) f.poseBlend = (r - pose.lower) / (pose.upper - pose.lower);
    }
    f.position = {row.x + RoundEven(cosH * a * 65536.0f), row.y + RoundEven(sinH * a * 65536.0f), RoundEven(z * 65536.0f)};
    row.figures.push_back(f);
    // Undoes the draws for model, scale and pose, so that the next place's fill draw matches the
    // trial pass and the row moves the generator by n draws in all.
    random.x = remembered;
  }
}

}  // namespace

void BuildWorldFigures(World& world, const BodyCatalogue& catalogue, float fillShare) {
  CopiedRandom random{g_worldRandomState};
  for (int i = 0; i < world.objectCount; ++i) {
    WorldObject* o = world.objects[size_t(i)].get();
    if (o->GetType() == kObjFigure)
      ChooseFigurePose(static_cast<FigureObject&>(*o), catalogue, random);
    else if (o->GetType() == kObjCrowd)
      BuildCrowd(static_cast<CrowdObject&>(*o), catalogue, random, fillShare);
  }
}

namespace {

// The rotation about z by the figure's heading (a 16-bit angle), every element scaled.
FixedMat3 HeadingRotation(float heading, float scale) {
  FixedMat3 r;
  r.SetRotationZ(AngleWord(heading));
  if (scale != 1.0f)
    for (int32_t& e : r.m) e = RoundEven(float(e) * scale);
  return r;
}

}  // namespace

void FigureObject::Draw() {
  FixedVec3 rel;
  if (bodyModel < 0 || !SphereInView(centre, 2 * kFixedOne, &rel)) return;
  BodyFigure f;
  f.model = bodyModel;
  f.pose = pose;
  f.base.Set(HeadingRotation(heading, 1.0f), {x, y, RoundEven(height * 65536.0f)});
  f.distance = IntLength3D(rel.x, rel.y, rel.z);
  DrawBodyFigure(f);
}

void CrowdObject::Draw() {
  FixedVec3 rel;
  int planes = 0;
  if (figures.empty() || !SphereInView(centre, boundingRadius, &rel, &planes)) return;
  for (const CrowdFigure& c : figures) {
    // A row wholly in view draws every figure; a row at the edge of the view tests each.
    if (!SphereInView(c.position, 2 * kFixedOne, &rel) && planes != 0) continue;
    BodyFigure f;
    f.model = c.bodyModel;
    f.pose = c.pose;
    f.blend = c.poseBlend;
    f.base.Set(HeadingRotation(heading, c.scale), c.position);
    // rel comes from this figure's own view test above, which must therefore run even when planes
    // is 0 and its answer does not matter.
    f.distance = IntLength3D(rel.x, rel.y, rel.z);
    DrawBodyFigure(f);
  }
}

// Afterwards both Draw methods return at once, until BuildWorldFigures has run again.
void FreeWorldFigures(World& world) {
  for (int i = 0; i < world.objectCount; ++i) {
    WorldObject* o = world.objects[size_t(i)].get();
    if (o->GetType() == kObjFigure) {
      auto& f = static_cast<FigureObject&>(*o);
      f.bodyModel = f.pose = -1;
    } else if (o->GetType() == kObjCrowd) {
      static_cast<CrowdObject&>(*o).figures.clear();
    }
  }
}

}  // namespace kvz
