// Placing with the layout editor: the record the cursor would place, the polled edit keys with their
// checks, the palette, the buttons laid over placed objects, the distance measure and the markers drawn
// in the 3D view. The editor changes nothing itself: every add, move and delete is a layout message.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/fixed.h"
#include "core/input.h"
#include "core/services.h"
#include "core/uitext.h"
#include "race/race_services.h"
#include "race/session.h"
#include "render/batch.h"
#include "render/camera.h"
#include "render/colour.h"
#include "screens/layout_editor.h"
#include "ui/button.h"
#include "ui/message.h"
#include "ui/text_entry.h"
#include "world/layout.h"
#include "world/layout_services.h"
#include "world/model_instance.h"
#include "world/world.h"

namespace kvz {

namespace {

// Turns the cursor position and the editor's settings into layout records, and sends each change
// as a remove or add message followed by a flush. The keys polled by ApplyLayoutEditKeys and the
// palette callbacks share one LayoutEditor: selectedType says what to place, and selectedObject is
// an index into the circles on the marshal tab or into the placed objects on the others. That
// index has to be checked against the current count before use, because the lists change apart
// from the editor. The drawing code builds its previews with the same MakeCursorLayoutObject that
// makes the records, so a preview shows the rounded place and size.
constexpr float kObjectsRow = 0.05f;
constexpr int kDeleteKey = 0x2E;  // the Delete key's place in the key state
const ColourBytes kErrorColour{250, 140, 120};

bool InCircleTab(const LayoutEditor& e) { return e.paletteTab == kTabMarshall; }
// Meaningful on the marshal tab only, where type 0 is a restricted area and 1 a route checker; -1
// counts as restricted too. On the other tabs selectedType is a model index.
bool RestrictedKind(const LayoutEditor& e) { return e.selectedType <= 0; }

// The key's down edge: the action runs once until the key was up again.
bool Latched(LayoutEditor& e, int latch, bool down) {
  const bool edge = down && !e.latches[latch];
  // The latch follows the key on every call, so a key has to be polled even while its action is
  // not wanted; otherwise a stale latch would swallow or repeat a press.
  e.latches[latch] = down ? 1 : 0;
  return edge;
}

// The message is the type, the sub type, two bytes left zero, then the record from byte 4. A
// remove carries the whole record as well, not an index.
void QueueEdit(uint8_t subType, const LayoutObject& o) {
  uint8_t m[kLayoutEditBytes] = {kMsgLayoutEdit, subType};
  o.Write(m + 4);
  QueueGameMessage(m, sizeof m);
}

// Follows each queued add or remove, so the layout counts as changed as soon as the edit is sent.
void Edited() {
  StopSprRecording();
  g_layoutState.status = kLayoutChanged;
}

bool ValidCircle(const LayoutEditor& e) { return e.selectedObject >= 0 && e.selectedObject < g_layoutState.circleCount; }
// Right after an add the selection may equal the count; it becomes valid once the new object is in
// the list.
bool ValidObject(const LayoutEditor& e) { return e.selectedObject >= 0 && e.selectedObject < LayoutObjectCount(); }

// Two limits apply: the layout's own and that of the whole world, which is skipped while no track
// is loaded.
bool ObjectsFull() {
  return LayoutObjectCount() >= kMaxLayoutObjects || (g_trackWorld && g_trackWorld->objectCount >= kMaxWorldObjects);
}

// Only the result of the unpacking matters here; the placement it works out is thrown away.
bool HasGround(const LayoutObject& o) {
  FixedVec3 at;
  float height, heading, pitch, roll;
  return UnpackLayoutObject(o, &at, &height, &heading, &pitch, &roll);
}

// Placed objects are kept as model instances, so their record has to be packed again for a remove
// message. An index without an instance gives a default record.
LayoutObject Packed(int i) {
  LayoutObject o;
  if (const ModelInstance* m = LayoutObjectAt(i)) PackLayoutObject(o, *m);
  return o;
}

bool CursorPoint(const LayoutEditor& e, FixedVec3* point) {
  const Camera* c = CurrentCamera;
  if (!c) return false;
  // The picking plane is height 0 in camera mode 2, else g_editorHeight below the camera in 16.16
  // fixed point: a camera at 10 m with a height of 4 gives a plane at 6 m.
  const int32_t plane = g_editorCameraMode == 2 ? 0 : c->position.z - int32_t(std::lround(g_editorHeight * 65536.0f));
  return PickGroundPoint(point, plane) != 0;
}

void Say(const char* key) { AddInfoMessage(Tx(key)); }

// A move is a remove of the old record and an add of a new one at the cursor, so the moved item
// ends up last in its list. It also takes the editor's current heading and width, not only the new
// position.
void MoveSelected(LayoutEditor& e) {
  if (InCircleTab(e)) {
    if (!ValidCircle(e)) {
      Say("3a_noobselm");
      e.selectedObject = -1;
      return;
    }
    const LayoutObject old = g_layoutState.circles[e.selectedObject];
    QueueEdit(kLayoutRemove, old);
    LayoutObject moved;
    if (MakeCursorLayoutObject(e, moved, kRoleCircle)) {
      // A route checker keeps its route index in the heading byte, which the cursor record leaves
      // at 0; without this copy a move would reset the index.
      if (old.IsRouteChecker()) moved.heading = old.heading;
      QueueEdit(kLayoutAdd, moved);
      e.selectedObject = g_layoutState.circleCount - 1;
    }
    FlushGameMessages(0);
    Edited();
    return;
  }
  if (!ValidObject(e)) {
    Say("3a_noobselm");
    e.selectedObject = -1;
    return;
  }
  LayoutObject moved;
  // Building the record with the object's own role keeps a start, finish or checkpoint what it
  // was.
  if (!MakeCursorLayoutObject(e, moved, GetRouteRole(*LayoutObjectAt(e.selectedObject)))) return;
  // Checked before the remove is queued, so a refused move leaves the object where it stands.
  if (!HasGround(moved)) {
    AddMessagePair(Tx("3h_cant_mov"), Tx("3h_inva_pos"), &kErrorColour);
    return;
  }
  QueueEdit(kLayoutRemove, Packed(e.selectedObject));
  QueueEdit(kLayoutAdd, moved);
  FlushGameMessages(0);
  // One remove and one add leave the count as it was, so the moved object is the last: with 5
  // objects, index 4.
  e.selectedObject = LayoutObjectCount() - 1;
  Edited();
}

// Each limit is tested before anything is queued. A cursor that hits no ground clears the
// selection without a message, while a spot that cannot be unpacked is reported and keeps it.
void AddAtCursor(LayoutEditor& e) {
  LayoutObject o;
  if (InCircleTab(e)) {
    if (g_layoutState.circleCount >= kMaxLayoutCircles) {
      Say("3g_nomoreci");
      return;
    }
    if (!MakeCursorLayoutObject(e, o, kRoleCircle)) {
      e.selectedObject = -1;
      return;
    }
    // The new checker gets the next free route index: with 3 already counted, 0 to 2 are taken and
    // it becomes 3.
    if (o.IsRouteChecker()) o.heading = uint8_t(CountLayoutExtraObjects());
    QueueEdit(kLayoutAdd, o);
    FlushGameMessages(0);
    // The current count is the index the appended circle will have, as long as the message has not
    // been carried out yet.
    e.selectedObject = g_layoutState.circleCount;
    Edited();
    return;
  }
  if (e.selectedType < 0) {
    Say("3a_noobtype");
    return;
  }
  if (ObjectsFull()) {
    Say("3a_noaddmor");
    return;
  }
  if (!MakeCursorLayoutObject(e, o, kRolePlain)) {
    e.selectedObject = -1;
    return;
  }
  if (!HasGround(o)) {
    AddMessagePair(Tx("3h_cant_add"), Tx("3h_inva_pos"), &kErrorColour);
    return;
  }
  QueueEdit(kLayoutAdd, o);
  FlushGameMessages(0);
  e.selectedObject = LayoutObjectCount();
  Edited();
}

void DeleteSelected(LayoutEditor& e) {
  const bool circle = InCircleTab(e);
  if (circle ? !ValidCircle(e) : !ValidObject(e)) {
    Say("3a_noobseld");
  } else {
    QueueEdit(kLayoutRemove, circle ? g_layoutState.circles[e.selectedObject] : Packed(e.selectedObject));
    FlushGameMessages(0);
    Edited();
  }
  // Dropped in both cases, since after a removal the old index could name another object or none.
  e.selectedObject = -1;
}

// ---- Palette callbacks.

void SelectTab(Screen*, int tab, intptr_t) {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  e->paletteTab = std::clamp(tab, 0, 4);
  // The marshal tab starts on the restricted area, so a circle can be placed at once; the other
  // tabs start with no model chosen.
  e->selectedType = e->paletteTab == kTabMarshall ? 0 : -1;
  // The index belonged to the list of the previous tab and would point at something unrelated in
  // the new one.
  e->selectedObject = -1;
}

// Pressing the chosen model again clears the choice, after which the add key asks for a type.
void SelectModel(Screen*, int model, intptr_t) {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  e->selectedType = e->selectedType == model ? -1 : model;
  e->selectedObject = -1;
}

void SelectCircleKind(Screen*, int kind, intptr_t) {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  e->selectedType = kind;
  e->selectedObject = -1;
}

void SelectMarshal(Screen*, int kind, intptr_t) {
  if (g_layoutEditor) g_layoutEditor->marshalKind = kind;
}

// Runs when the text entry is finished, so the editor and the selected circle are checked again:
// either may have gone since it was opened.
void RouteIndexEntered(Screen*, const char* text, int) {
  LayoutEditor* e = g_layoutEditor;
  if (!e || !text || !ValidCircle(*e)) return;
  const int n = CountLayoutExtraObjects();
  char* end = nullptr;
  const long index = std::strtol(text, &end, 10);
  // With n checkers the valid indices are 0 to n - 1, so 3 checkers accept 0, 1 and 2. Text
  // without leading digits is refused, but "2x" is read as 2.
  if (end == text || index < 0 || index > n - 1) {
    char line[96];
    std::snprintf(line, sizeof line, Tx("3g_idx_0tox"), n - 1);
    AddInfoMessage(line);
    return;
  }
  const LayoutObject old = g_layoutState.circles[e->selectedObject];
  // An unchanged index sends nothing, so the layout is not marked as changed for it.
  if (!old.IsRouteChecker() || old.heading == index) return;
  LayoutObject changed = old;
  changed.heading = uint8_t(index);
  QueueEdit(kLayoutRemove, old);
  QueueEdit(kLayoutAdd, changed);
  FlushGameMessages(0);
  // The changed checker was removed and added again, so it is now the last circle.
  e->selectedObject = g_layoutState.circleCount - 1;
  Edited();
}

void OpenRouteIndexEntry(Screen* owner, int, intptr_t) {
  LayoutEditor* e = g_layoutEditor;
  if (!e || !ValidCircle(*e)) return;
  static char title[96], initial[32];
  // The index text is made first because the title line is a translated pattern with that text put
  // into it.
  std::snprintf(initial, sizeof initial, Tx("3g_rt_idx_x"), int(g_layoutState.circles[e->selectedObject].heading));
  std::snprintf(title, sizeof title, Tx("3a_newvalfx"), initial);
  char value[8];
  std::snprintf(value, sizeof value, "%d", int(g_layoutState.circles[e->selectedObject].heading));
  OpenTextEntry(owner, RouteIndexEntered, title, 16, 0, value, 0, kEntryText, nullptr);
}

// Clicking the selected item again deselects it. Otherwise the editor takes over the item's type,
// size and heading, so that a following move puts it down with its own settings.
void SelectByClick(Screen*, int index, intptr_t) {
  LayoutEditor* e = g_layoutEditor;
  if (!e) return;
  const bool circle = InCircleTab(*e);
  const int count = circle ? g_layoutState.circleCount : LayoutObjectCount();
  if (index == e->selectedObject || index < 0 || index >= count) {
    e->selectedObject = -1;
    return;
  }
  e->selectedObject = index;
  if (circle) {
    const LayoutObject& c = g_layoutState.circles[index];
    // MakeCursorLayoutObject halves the width again: a circle of size 3 gives width 6, and 6 gives
    // size 3 back.
    e->width = float(2 * c.Size());
    if (c.IsRestrictedArea()) {
      e->selectedType = 0;
      e->marshalKind = c.flags & 3;
      // The reverse of the packing: byte 0 is -pi, 128 is 0 and 192 is half pi.
      e->heading = float(c.heading) * (2.0f * kPi / 256.0f) - kPi;
    } else {
      e->selectedType = 1;
    }
    return;
  }
  const ModelInstance& m = *LayoutObjectAt(index);
  e->selectedType = m.model;
  e->heading = m.heading;
  const int role = GetRouteRole(m);
  if (role == kRolePlain) {
    const WorldModel* entry = m.Entry();
    // Opens the tab that lists this model, so its button shows as chosen. A model without an entry
    // leaves the tab alone.
    if (entry) e->paletteTab = GetPaletteKind(entry->Name().c_str());
  } else if (role >= kRoleFinish) {
    // The start is left out because its record holds no width.
    e->width = float(2 * m.routeWidth);
  }
}

// Each role, and the two kinds of circle, in a colour of its own.
uint32_t RoleColour(int role) {
  switch (role) {
    case kRoleStart: return PackColour(60, 220, 60);
    case kRoleFinish: return PackColour(240, 240, 240);
    case kRoleCheckpoint1: return PackColour(250, 220, 40);
    case kRoleCheckpoint2: return PackColour(250, 150, 40);
    case kRoleCheckpoint3: return PackColour(240, 80, 200);
    default: return PackColour(200, 200, 200);
  }
}
uint32_t CircleColour(const LayoutObject& c) {
  return c.IsRestrictedArea() ? PackColour(230, 40, 40) : PackColour(40, 140, 250);
}

void DrawMarkerOf(int role, const FixedVec3& at, float heading, int halfWidth) {
  if (role == kRoleStart)
    DrawArrowMarker(at, heading, 2 * kFixedOne, kFixedOne, RoleColour(role));
  else if (role >= kRoleFinish && role <= kRoleCheckpoint3)
    DrawBracketMarker(at, heading, kFixedOne, halfWidth * kFixedOne, RoleColour(role));
}

// A thin black post 2 m tall with a point on top.
void DrawMeasureMark(const FixedVec3& p) {
  const float x = float(p.x) / 65536.0f, y = float(p.y) / 65536.0f, z = float(p.z) / 65536.0f;
  const uint32_t black = PackColour(0, 0, 0);
  // Seven vertices and, counting each quad as two, six triangles follow; a larger shape needs
  // larger numbers here.
  Begin3DBatch(nullptr, 8, 6);
  const int a = Add3DVertex(x - 0.02f, y, z, 0, 0, black), b = Add3DVertex(x + 0.02f, y, z, 0, 0, black);
  const int c = Add3DVertex(x + 0.02f, y, z + 2.0f, 0, 0, black), d = Add3DVertex(x - 0.02f, y, z + 2.0f, 0, 0, black);
  Add3DQuad(a, b, c, d);
  // The same corners in reverse order, so the post can be seen from behind as well.
  Add3DQuad(b, a, d, c);
  const int t = Add3DVertex(x, y, z + 2.3f, 0, 0, black);
  const int l = Add3DVertex(x - 0.1f, y, z + 2.0f, 0, 0, black), r = Add3DVertex(x + 0.1f, y, z + 2.0f, 0, 0, black);
  Add3DTriangle(l, r, t);
  Add3DTriangle(r, l, t);
  Flush3DBatch();
}

}  // namespace

// Only the start of the name counts, in either case: "Cone_big" is a cone, "bigcone" falls under
// the other objects, as does a null name.
int GetPaletteKind(const char* name) {
  if (!name) return kTabObjects;
  if (strncasecmp(name, "chalk", 5) == 0) return kTabChalk;
  if (strncasecmp(name, "cone", 4) == 0) return kTabCones;
  if (strncasecmp(name, "tyre", 4) == 0) return kTabPaletteTyres;
  return kTabObjects;
}

// On false, out is left untouched. A plain record takes selectedType as it is, even -1, so callers
// that only want the position need no chosen model.
bool MakeCursorLayoutObject(LayoutEditor& e, LayoutObject& out, int kind) {
  FixedVec3 p;
  if (!CursorPoint(e, &p)) return false;
  out = LayoutObject{};
  // Positions are stored in 1/16 m and heights in 1/4 m: x = 10.5 m is 688128 in fixed point and
  // becomes 168. The signed byte for z covers -32 to 31.75 m.
  out.x = int16_t(p.x >> 12);
  out.y = int16_t(p.y >> 12);
  out.z = int8_t(p.z >> 14);
  // At most 15 fits the four bits above the low two. At least 1 keeps a finish, whose low bits are
  // 0, different from a start, which has the marker bit alone.
  const int hw = std::clamp(int(std::lround(e.width * 0.5f)), 1, 15);
  // Maps -pi..pi to a byte, with 0 becoming 128. Exactly pi gives 256, which wraps to 0, the same
  // direction.
  out.heading = uint8_t(std::lround((e.heading + kPi) * (256.0f / (2.0f * kPi))));
  switch (kind) {
    case kRolePlain:
      out.kind = uint8_t(e.selectedType);
      break;
    case kRoleStart:
      out.flags = kLayoutMarkerBit;
      break;
    case kRoleFinish:
    case kRoleCheckpoint1:
    case kRoleCheckpoint2:
    case kRoleCheckpoint3:
      // For checkpoint 2 at width 8 the half width is 4, giving 4 << 2 | 2 = 18 beside the marker
      // bit.
      out.flags = uint8_t(kLayoutMarkerBit | hw << 2 | (kind - kRoleFinish));
      break;
    default:
      out.kind = kLayoutCircleKind;
      if (RestrictedKind(e)) {
        out.flags = uint8_t(kLayoutMarkerBit | hw << 2 | (e.marshalKind & 3));
      } else {
        out.flags = uint8_t(hw << 2);
        // For a route checker this byte is the route index, which the callers that add or move one
        // fill in.
        out.heading = 0;
      }
      break;
  }
  return true;
}

void PlaceRouteObject(LayoutEditor& e, int role) {
  if (InCircleTab(e)) return;
  e.selectedType = -1;
  // Each role may exist once in a layout, so a second one is refused with its name in the message.
  if (LayoutRoleExists(role)) {
    char line[128];
    std::snprintf(line, sizeof line, Tx("3a_xalready"), RouteRoleName(role));
    AddInfoMessage(line);
    return;
  }
  if (ObjectsFull()) {
    Say("3a_noaddmor");
    return;
  }
  LayoutObject o;
  if (MakeCursorLayoutObject(e, o, role)) {
    QueueEdit(kLayoutAdd, o);
    // Read before the flush, so the count is the index the appended object will get.
    e.selectedObject = LayoutObjectCount();
    Edited();
  } else {
    e.selectedObject = -1;
  }
  // A route is run once: the race becomes one lap.
  const uint8_t laps[4] = {kMsgRaceLaps, 1, 0, 0};
  QueueGameMessage(laps, sizeof laps);
  FlushGameMessages(0);
}

void ApplyLayoutEditKeys(LayoutEditor& e) {
  if (Latched(e, kLatchMove, g_keyState['M'])) MoveSelected(e);
  // Shift is tested after the latch, so letting go of shift while O is still held does not add an
  // object.
  if (Latched(e, kLatchAdd, g_keyState['O']) && !g_shift) AddAtCursor(e);
  if (Latched(e, kLatchDelete, g_keyState[kDeleteKey])) DeleteSelected(e);
  // The order has to match both the latches and the roles: '1' is entry 2, two past the start,
  // which is checkpoint 1.
  const int keys[5] = {'S', 'F', '1', '2', '3'};
  for (int i = 0; i < 5; ++i)
    if (Latched(e, kLatchStart + i, g_keyState[keys[i]])) PlaceRouteObject(e, kRoleStart + i);
}

void StepLaps(Screen*, int direction, intptr_t) {
  if (g_netSession.guestConnecting) {
    Say("3g_waitplyc");
    return;
  }
  int code = SessionRaceLengthCode();
  if (direction > 0 && code < 190) ++code;
  else if (direction < 0 && code > 1) code = std::min(code - 1, 190);
  else return;
  const uint8_t laps[4] = {kMsgRaceLaps, uint8_t(code), 0, 0};
  QueueGameMessage(laps, sizeof laps);
  FlushGameMessages(0);
}

// The measuring field is 0 for off, 1 for a fixed start without an end, and 2 when the cursor
// gives an end; drawing switches between 1 and 2.
void ToggleDistanceMeasure(LayoutEditor& e) {
  if (e.measuring) {
    e.measuring = 0;
    return;
  }
  LayoutObject o;
  float heading;
  // Passing the point through a record rounds it to the layout's grid, so distances are taken
  // between places an object could have.
  if (MakeCursorLayoutObject(e, o, kRolePlain) && UnpackLayoutObjectPosition(o, &e.measureStart, &heading))
    e.measuring = 1;
  else
    PlayUiSound(3);
}

void AddPalette(LayoutEditor& e) {
  static const char* const kTabs[5] = {"3g_ob_chalk", "3g_ob_cones", "3g_ob_tyres", "3g_ob_other", "3g_ob_marsh"};
  for (int t = 0; t < 5; ++t) {
    const float x0 = 0.2f * float(t);
    AddButton(&e, x0, -1.0f, x0 + 0.2f, -1.0f + kObjectsRow, 0, Tx(kTabs[t]), t, 0, 3,
              t == e.paletteTab ? &g_uiColours.buttonGreen : &g_uiColours.buttonCol, SelectTab);
  }
  float y = -1.0f + 1.5f * kObjectsRow;
  auto button = [&](const char* text, int param, bool selected, ButtonCallback cb) {
    // Each call moves y down one row, so the order of the calls is the order on screen.
    AddButtonPlain(&e, 0.75f, y, 1.0f, y + kObjectsRow, 0, text, param, 0, 3,
                   selected ? &g_uiColours.buttonGreen : &g_uiColours.buttonCol, cb);
    y += kObjectsRow;
  };
  const World* w = g_trackWorld;
  if (!InCircleTab(e)) {
    // A record stores the model in one byte, so only the first 256 can be placed.
    for (int m = 0; w && m < w->modelCount && m < 256; ++m) {
      if (!w->models[m].layoutFlag) continue;
      // One static slot per model, so each button's text stays valid after this returns and is not
      // overwritten by the next.
      static char names[256][24];
      std::snprintf(names[m], sizeof names[m], "%s", w->models[m].Name().c_str());
      if (GetPaletteKind(names[m]) == e.paletteTab) button(names[m], m, e.selectedType == m, SelectModel);
    }
    return;
  }
  button(Tx("3g_restarea"), 0, RestrictedKind(e), SelectCircleKind);
  button(Tx("3g_rt_check"), 1, !RestrictedKind(e), SelectCircleKind);
  if (RestrictedKind(e)) {
    static const char* const kMarshals[4] = {"3g_marsh_no", "3g_marsh_st", "3g_marsh_le", "3g_marsh_ri"};
    for (int k = 0; k < 4; ++k) button(Tx(kMarshals[k]), k, e.marshalKind == k, SelectMarshal);
  } else if (ValidCircle(e) && g_layoutState.circles[e.selectedObject].IsRouteChecker()) {
    static char text[32];
    std::snprintf(text, sizeof text, Tx("3g_rt_idx_x"), int(g_layoutState.circles[e.selectedObject].heading));
    button(text, 0, false, OpenRouteIndexEntry);
  }
}

// Lays a small square button over each item of the current tab's list. The list must be chosen as
// in SelectByClick, which gets only the index.
void AddLayoutObjectButtons(LayoutEditor& e) {
  if (!e.clickButtons) return;
  const bool circles = InCircleTab(e);
  const int count = circles ? g_layoutState.circleCount : LayoutObjectCount();
  for (int i = 0; i < count; ++i) {
    FixedVec3 at;
    if (circles) {
      at = g_layoutState.circlePlacements[i].position;
    } else {
      const ModelInstance& m = *LayoutObjectAt(i);
      at = FixedVec3{m.x, m.y, int32_t(std::lround(m.height * 65536.0f))};
    }
    float x, y;
    // Items that do not project onto the screen get no button, but the others keep their true
    // index.
    if (!ProjectToScreen(at, &x, &y)) continue;
    AddButtonPlain(&e, x - 0.01f, y - 0.01f, x + 0.01f, y + 0.01f, 0, "", i, 0, 3,
                   i == e.selectedObject ? &g_uiColours.textSelected : &g_uiColours.buttonCol, SelectByClick);
  }
}

void DrawLayoutEditorMarkers(LayoutEditor& e) {
  FixedVec3 cursor;
  float cursorHeading = 0.0f;
  LayoutObject atCursor;
  // The record is packed and unpacked again, so the cursor shows the rounded place, not the raw
  // picked point.
  const bool haveCursor =
      MakeCursorLayoutObject(e, atCursor, kRolePlain) && UnpackLayoutObjectPosition(atCursor, &cursor, &cursorHeading);
  if (e.measuring) {
    e.measuring = haveCursor ? 2 : 1;
    if (haveCursor) e.measureEnd = cursor;
    DrawMeasureMark(e.measureStart);
    if (e.measuring == 2) DrawMeasureMark(e.measureEnd);
  }
  if (!Placing(e)) return;
  int selectedRole = kRolePlain;
  for (int i = 0; i < LayoutObjectCount(); ++i) {
    const ModelInstance& m = *LayoutObjectAt(i);
    const int role = GetRouteRole(m);
    if (role == kRolePlain) continue;
    // Remembered so that the cursor preview takes the shape and colour of the marker that would be
    // moved.
    if (i == e.selectedObject && !InCircleTab(e)) selectedRole = role;
    // Raised by 8192, which is 1/8 m, to keep the marker clear of the ground.
    const FixedVec3 at{m.x, m.y, int32_t(std::lround(m.height * 65536.0f)) + 8192};
    DrawMarkerOf(role, at, m.heading, m.routeWidth);
  }
  for (int i = 0; i < g_layoutState.circleCount; ++i) {
    const LayoutObject& c = g_layoutState.circles[i];
    FixedVec3 at = g_layoutState.circlePlacements[i].position;
    at.z += 8192;
    DrawCircleMarker(at, c.Size() * kFixedOne, CircleColour(c));
  }
  if (!haveCursor) return;
  const float heading = e.heading;
  if (selectedRole != kRolePlain) {
    DrawMarkerOf(selectedRole, cursor, heading, std::clamp(int(std::lround(e.width * 0.5f)), 1, 15));
  } else if (InCircleTab(e)) {
    LayoutObject preview;
    // The result needs no check here: haveCursor already shows that the cursor gives a point.
    MakeCursorLayoutObject(e, preview, kRoleCircle);
    DrawCircleMarker(cursor, preview.Size() * kFixedOne, CircleColour(preview));
  } else if (e.selectedType >= 0) {
    // The place the selected object would take.
    DrawCircleMarker(cursor, kFixedOne, PackColour(255, 255, 255));
  }
}

}  // namespace kvz
