/*
 * Keeps a copy of the device's render and texture-stage states so that redundant changes never
 * reach it. Each state has an entry with the last value sent and the value now wanted, and setters
 * put changed entries in small queues, one for render states and one per stage. A flush walks the
 * queues and sends what differs. ReadRenderStates has to run first to take over the device's
 * current values, and ReapplyRenderStates restores them after a device reset.
 */
#include "render/render_state.h"

#include "platform/gl_device.h"

namespace kvz {
namespace {

constexpr int kRenderStates = gl::kRenderStateCount;
constexpr int kStageStates = gl::kStageStateCount;
constexpr int kStages = gl::kStageCount;
constexpr int kQueueSize = 16;

struct Entry {
  uint32_t device = 0;
  uint32_t wanted = 0;
  // Position in the queue, or -1 when not queued. It keeps a state from being queued twice, so
  // several changes before a flush cost one slot.
  int slot = -1;
  bool unknown = false;  // the device value is not known: send at the next flush
};

struct Queue {
  int ids[kQueueSize];
  int count = 0;
};

Entry g_rs[kRenderStates];
Entry g_tss[kStages][kStageStates];
Queue g_rsQueue;
Queue g_tssQueue[kStages];
bool g_initialised = false;
uint32_t g_sends = 0;

void FlushRenderQueue() {
  for (int i = 0; i < g_rsQueue.count; ++i) {
    Entry& e = g_rs[g_rsQueue.ids[i]];
    e.slot = -1;
    // Only the last wanted value counts: with 1 on the device, queueing 0 and then 1 before the
    // flush sends nothing.
    if (e.wanted != e.device) {
      gl::SetRenderState(g_rsQueue.ids[i], e.wanted);
      e.device = e.wanted;
      ++g_sends;
    }
  }
  g_rsQueue.count = 0;
}

void FlushStageQueue(int stage) {
  Queue& q = g_tssQueue[stage];
  for (int i = 0; i < q.count; ++i) {
    Entry& e = g_tss[stage][q.ids[i]];
    e.slot = -1;
    // An unknown entry is sent even when both values match, because device may no longer tell what
    // the stage really holds.
    if (e.unknown || e.wanted != e.device) {
      e.unknown = false;
      gl::SetTextureStageState(stage, q.ids[i], e.wanted);
      e.device = e.wanted;
      ++g_sends;
    }
  }
  q.count = 0;
}

}  // namespace

int g_textureFilterOverride = 0;

// Ids refused here are neither read at start nor re-applied after a reset, but QueueRenderState
// still takes them if they are in range.
bool RenderStateTakesPart(int id) {
  if (id <= 6 || id >= kRenderStates) return false;
  if ((id >= 11 && id <= 13) || id == 17 || id == 18 || id == 21 || (id >= 31 && id <= 33) || id == 39) return false;
  if ((id >= 41 && id <= 46) || (id >= 49 && id <= 51) || (id >= 61 && id <= 127)) return false;
  return !(id == 138 || id == 144 || id == 149 || id == 150 || id == 169);
}

bool StageStateTakesPart(int type) {
  return (type >= 1 && type <= 6) || type == 11 || (type >= 13 && type < kStageStates);
}

// Wanted starts equal to the device value, so a flush sends nothing until a setter asks for a
// change. A second call returns -1 until EndRenderStates has run.
int ReadRenderStates() {
  if (g_initialised) return -1;
  for (int id = 0; id < kRenderStates; ++id) {
    g_rs[id] = Entry{};
    if (RenderStateTakesPart(id)) g_rs[id].device = g_rs[id].wanted = gl::GetRenderState(id);
  }
  for (int s = 0; s < kStages; ++s) {
    for (int t = 0; t < kStageStates; ++t) {
      g_tss[s][t] = Entry{};
      if (StageStateTakesPart(t)) g_tss[s][t].device = g_tss[s][t].wanted = gl::GetTextureStageState(s, t);
    }
    g_tssQueue[s].count = 0;
  }
  g_rsQueue.count = 0;
  g_initialised = true;
  return 0;
}

uint32_t QueueRenderState(int id, uint32_t value) {
  if (id < 0 || id >= kRenderStates) return value;
  Entry& e = g_rs[id];
  e.wanted = value;
  if (e.slot < 0) {
    // The queue holds 16 different states; a 17th flushes every queue, stages included, and then
    // takes slot 0. Its own new value waits for the next flush.
    if (g_rsQueue.count == kQueueSize) FlushRenderStates();
    e.slot = g_rsQueue.count;
    g_rsQueue.ids[g_rsQueue.count++] = id;
  }
  return value;
}

void QueueTextureStageState(int stage, int type, uint32_t value) {
  if (stage < 0 || stage >= kStages || type < 0 || type >= kStageStates) return;
  Entry& e = g_tss[stage][type];
  e.wanted = value;
  if (e.slot < 0) {
    Queue& q = g_tssQueue[stage];
    if (q.count == kQueueSize) FlushRenderStates();
    e.slot = q.count;
    q.ids[q.count++] = type;
  }
}

int FlushRenderStates() {
  FlushRenderQueue();
  for (int s = 0; s < kStages; ++s) FlushStageQueue(s);
  return 0;
}

// Sends without comparing, since a reset makes the remembered device values meaningless. Slots and
// queue counts are cleared together: a slot left at 0 or above with an empty queue would keep that
// state from being queued again.
int ReapplyRenderStates() {
  g_textureFilterOverride = 1;
  for (int id = 0; id < kRenderStates; ++id) {
    g_rs[id].slot = -1;
    if (!RenderStateTakesPart(id)) continue;
    gl::SetRenderState(id, g_rs[id].wanted);
    g_rs[id].device = g_rs[id].wanted;
    ++g_sends;
  }
  for (int s = 0; s < kStages; ++s) {
    for (int t = 0; t < kStageStates; ++t) {
      g_tss[s][t].slot = -1;
      if (!StageStateTakesPart(t)) continue;
      gl::SetTextureStageState(s, t, g_tss[s][t].wanted);
      g_tss[s][t].device = g_tss[s][t].wanted;
      g_tss[s][t].unknown = false;
      ++g_sends;
    }
    g_tssQueue[s].count = 0;
  }
  g_rsQueue.count = 0;
  return 0;
}

// Pending changes go out before the cache is marked unused, after which ReadRenderStates can start
// it afresh.
int EndRenderStates() {
  if (!g_initialised) return -1;
  FlushRenderStates();
  g_initialised = false;
  return 0;
}

bool RenderStatesInitialised() { return g_initialised; }

uint32_t GetQueuedRenderState(int id) { return id >= 0 && id < kRenderStates ? g_rs[id].wanted : 0; }

uint32_t GetQueuedStageState(int stage, int type) {
  if (stage < 0 || stage >= kStages || type < 0 || type >= kStageStates) return 0;
  return g_tss[stage][type].wanted;
}

void InvalidateStageState(int stage, int type) {
  if (stage < 0 || stage >= kStages || type < 0 || type >= kStageStates) return;
  g_tss[stage][type].unknown = true;
}

uint32_t RenderStateSendCount() { return g_sends; }

}  // namespace kvz
