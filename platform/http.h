#pragma once
// One HTTP transfer at a time through libcurl's multi interface. HttpStep drives it without ever
// waiting, so the frame loop can call it every frame; the caller sees each header line and each block
// of the body as it arrives and may stop the transfer from either.
#include <cstddef>
#include <cstdint>

namespace kvz::platform {

struct HttpHandlers {
  void* user = nullptr;
  // One header line without its line end: the status line first, the empty line last. False stops.
  bool (*line)(void* user, const char* text, size_t size) = nullptr;
  // Body bytes as they come. False stops.
  bool (*body)(void* user, const uint8_t* data, size_t size) = nullptr;
};

enum class HttpEnd : uint8_t {
  kRunning,
  kDone,
  kStopped,    // a handler said stop
  kResolve,    // the host name has no address
  kConnect,
  kSend,
  kReceive,
  kClosed,     // the server closed before the whole body came
  kReset,      // the connection was reset
  kAborted,    // the connection was aborted
  kTimeOut,    // no data within the idle time
  kProtocol,   // not an HTTP answer
  kHeaderTooLong,
  kNoStart,    // the library could not set the transfer up
};

struct HttpRequest {
  const char* url = nullptr;        // "http://host[:port]/path"
  const char* range = nullptr;      // "N-" for a resume, or null
  bool head = false;                // HEAD instead of GET
  const char* userAgent = nullptr;
  uint32_t idleMs = 16000;          // no data for this long ends with kTimeOut
  uint32_t maxBytesPerSecond = 0;   // 0: as fast as it comes
};

// Once at start-up (and harmless again). The library itself is loaded by the first transfer.
void HttpInit();
// Starts the transfer; false (nothing started) while one runs or when the library refuses.
bool HttpBegin(const HttpRequest& request, const HttpHandlers& handlers);
// Moves the transfer on; kRunning until it has ended, then its end once (the transfer is then gone).
HttpEnd HttpStep();
// Ends a running transfer at once.
void HttpCancel();
bool HttpBusy();

}  // namespace kvz::platform
