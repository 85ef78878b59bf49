#pragma once
// The render-state cache: setters record the wanted value and queue the state; a flush sends only
// values that differ from what the device has. After a reset every value is sent again.
#include <cstdint>

namespace kvz {

int ReadRenderStates();
uint32_t QueueRenderState(int id, uint32_t value);
void QueueTextureStageState(int stage, int type, uint32_t value);
int FlushRenderStates();
int ReapplyRenderStates();
int EndRenderStates();
bool RenderStatesInitialised();
// The wanted value of a render state or texture-stage state.
uint32_t GetQueuedRenderState(int id);
uint32_t GetQueuedStageState(int stage, int type);
// Forgets what the device holds for a stage state, so that the next flush sends it.
void InvalidateStageState(int stage, int type);
// Whether a state id is one the cache reads and re-applies.
bool RenderStateTakesPart(int id);
bool StageStateTakesPart(int type);
// Values sent to the device since start (tests measure redundant sends with it).
uint32_t RenderStateSendCount();

// One-shot: set by a reset, consumed by the next texture-filter set-up (plain bilinear then).
extern int g_textureFilterOverride;

}  // namespace kvz
