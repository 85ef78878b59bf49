// A head-tracker client library for the tests: every call succeeds unless KVZ_FAKE_TRACKER_FAIL names
// it, and each data request reports a new frame (the same one while frozen) with a yaw of 1234. Built a
// second time without NP_ReCenter to stand for a library that lacks an export.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
uint16_t g_frame = 0;

int Result(const char* name) {
  const char* fail = std::getenv("KVZ_FAKE_TRACKER_FAIL");
  return fail && std::strcmp(fail, name) == 0 ? 1 : 0;
}

struct Data {
  uint16_t status, frame;
  uint32_t flags;
  float roll, pitch, yaw, x, y, z;
};
}  // namespace

extern "C" {
int NP_RegisterWindowHandle(void*) { return Result("NP_RegisterWindowHandle"); }
int NP_UnregisterWindowHandle() { return Result("NP_UnregisterWindowHandle"); }
int NP_RegisterProgramProfileID(uint16_t) { return Result("NP_RegisterProgramProfileID"); }
int NP_QueryVersion(uint16_t* version) {
  *version = 0x0400;
  return Result("NP_QueryVersion");
}
int NP_RequestData(uint32_t mask) { return mask == 6 ? Result("NP_RequestData") : 1; }
int NP_GetData(void* record) {
  // KVZ_FAKE_TRACKER_FROZEN: the camera stopped; every request repeats the first frame.
  if (!std::getenv("KVZ_FAKE_TRACKER_FROZEN") || g_frame == 0) ++g_frame;
  Data d{0, g_frame, 0, 0.0f, 0.0f, 1234.0f, 0.0f, 0.0f, 0.0f};
  std::memcpy(record, &d, sizeof d);
  return Result("NP_GetData");
}
int NP_StartCursor() { return 0; }
int NP_StopCursor() { return 0; }
#ifndef KVZ_FAKE_TRACKER_INCOMPLETE
int NP_ReCenter() { return 0; }
#endif
int NP_StartDataTransmission() { return Result("NP_StartDataTransmission"); }
int NP_StopDataTransmission() { return Result("NP_StopDataTransmission"); }
}
