/*
 * Runs a single HTTP transfer through libcurl, which is loaded with dlopen when the first one
 * starts. HttpBegin sets up an easy handle and adds it to a multi handle that is kept between
 * transfers; HttpStep moves it on, and once curl reports it done, EndOf translates the result and
 * Release frees the handle. Header lines and body blocks reach the caller's handlers from inside
 * HttpStep. All state lives in globals without a lock, so the calls belong on one thread.
 */
#include "platform/http.h"

#include <dlfcn.h>

#include <cerrno>
#include <curl/curl.h>

namespace kvz::platform {

namespace {

// The HTTP library and the thirty libraries it needs are loaded at the first transfer, not at every
// start: most runs never download, and loading them cost a start-up several milliseconds.
struct CurlCalls {
  // decltype takes only the signatures from the header and does not evaluate the names, so no
  // link-time reference to the library arises.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
};
// Filled in one go once every function is found and the global set-up has worked; a non-null
// g_easy therefore implies it is usable.
CurlCalls g_curl;

template <typename F>
bool Find(void* lib, const char* name, F* to) {
  *to = reinterpret_cast<F>(dlsym(lib, name));
  return *to != nullptr;
}

// ABI 4 of the library: the one its development package links against. Transfers run on the main
// thread only, so the global set-up may wait for the first of them.
bool LoadCurl() {
  static int state = 0;  // 1 ready, -1 not to be had
  if (state) return state > 0;
  // Noted as failed before trying, so that any early return below is remembered and not tried
  // again at each transfer.
  state = -1;
  // The library is never closed, which keeps the function pointers valid.
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  CurlCalls c;
  const bool all = Find(lib, "curl_global_init", &c.global_init) && Find(lib, "curl_multi_init", &c.multi_init) &&
                   Find(lib, "curl_multi_add_handle", &c.multi_add_handle) &&
                   Find(lib, "curl_multi_remove_handle", &c.multi_remove_handle) &&
                   Find(lib, "curl_multi_perform", &c.multi_perform) &&
                   Find(lib, "curl_multi_info_read", &c.multi_info_read) && Find(lib, "curl_easy_init", &c.easy_init) &&
                   Find(lib, "curl_easy_setopt", &c.easy_setopt) && Find(lib, "curl_easy_getinfo", &c.easy_getinfo) &&
                   Find(lib, "curl_easy_cleanup", &c.easy_cleanup);
  if (!all || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
  g_curl = c;
  state = 1;
  return true;
}

CURLM* g_multi = nullptr;
// Non-null from HttpBegin until the end is collected or cancelled; this is what marks a transfer
// as running.
CURL* g_easy = nullptr;
// A copy of the caller's struct; whatever its user pointer refers to must outlive the transfer.
HttpHandlers g_handlers;
// Tells a handler's refusal apart from an error of curl's own.
bool g_stopped = false;

size_t OnHeader(char* data, size_t size, size_t count, void*) {
  const size_t n = size * count;
  size_t len = n;
  while (len > 0 && (data[len - 1] == '\n' || data[len - 1] == '\r')) --len;
  if (g_handlers.line && !g_handlers.line(g_handlers.user, data, len)) {
    g_stopped = true;
    return 0;
  }
  // Curl expects the full count including the line end; any other value aborts the transfer.
  return n;
}

size_t OnBody(char* data, size_t size, size_t count, void*) {
  const size_t n = size * count;
  if (g_handlers.body && !g_handlers.body(g_handlers.user, reinterpret_cast<const uint8_t*>(data), n)) {
    g_stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

void Release() {
  if (g_easy) {
    // Curl wants an easy handle taken out of its multi handle before it is cleaned up.
    if (g_multi) g_curl.multi_remove_handle(g_multi, g_easy);
    g_curl.easy_cleanup(g_easy);
    g_easy = nullptr;
  }
}

// Must run before Release, because it asks g_easy for the socket error. A stop by a handler
// outranks whatever code curl gives for it.
HttpEnd EndOf(CURLcode code) {
  if (g_stopped) return HttpEnd::kStopped;
  long osError = 0;
  g_curl.easy_getinfo(g_easy, CURLINFO_OS_ERRNO, &osError);
  switch (code) {
    case CURLE_OK: return HttpEnd::kDone;
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return HttpEnd::kStopped;
    case CURLE_COULDNT_RESOLVE_HOST: return HttpEnd::kResolve;
    case CURLE_COULDNT_CONNECT: return HttpEnd::kConnect;
    case CURLE_SEND_ERROR: return osError == ECONNRESET ? HttpEnd::kReset : HttpEnd::kSend;
    case CURLE_RECV_ERROR:
      if (osError == ECONNRESET) return HttpEnd::kReset;
      if (osError == ECONNABORTED) return HttpEnd::kAborted;
      // No socket error: the library refused what came, which is a header without end.
      return osError == 0 ? HttpEnd::kHeaderTooLong : HttpEnd::kReceive;
    case CURLE_OUT_OF_MEMORY: return HttpEnd::kHeaderTooLong;
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING: return HttpEnd::kClosed;
    case CURLE_OPERATION_TIMEDOUT: return HttpEnd::kTimeOut;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP_RETURNED_ERROR: return HttpEnd::kProtocol;
    default: return HttpEnd::kReceive;
  }
}

}  // namespace

void HttpInit() {}

// Only prepares the transfer; data moves in HttpStep. A finished transfer whose end has not been
// collected still blocks a new one.
bool HttpBegin(const HttpRequest& r, const HttpHandlers& handlers) {
  if (g_easy || !r.url) return false;
  if (!LoadCurl()) return false;
  if (!g_multi) g_multi = g_curl.multi_init();
  if (!g_multi) return false;
  g_easy = g_curl.easy_init();
  if (!g_easy) return false;
  g_handlers = handlers;
  g_stopped = false;
  CURL* e = g_easy;
  // Only the address and the protocol limit decide whether the start goes on: a library refusing
  // the limit must not run without it.
  bool ok = g_curl.easy_setopt(e, CURLOPT_URL, r.url) == CURLE_OK;
  // Plain HTTP only, no redirects followed, nothing from the environment's proxies or the disk.
  ok = ok && g_curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
  g_curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would affect the whole process.
  g_curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  g_curl.easy_setopt(e, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
  g_curl.easy_setopt(e, CURLOPT_PROXY, "");
  g_curl.easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  g_curl.easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  if (r.userAgent) g_curl.easy_setopt(e, CURLOPT_USERAGENT, r.userAgent);
  if (r.range) g_curl.easy_setopt(e, CURLOPT_RANGE, r.range);
  if (r.head) g_curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
  // The option takes whole seconds, so this rounds up: 1500 ms gives 2, and 1 ms gives 1 instead
  // of 0, which would switch the check off.
  const long idleSeconds = long((r.idleMs + 999) / 1000);
  g_curl.easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(r.idleMs));
  // Less than one byte per second for idleSeconds ends the transfer as timed out.
  g_curl.easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  g_curl.easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idleSeconds);
  if (r.maxBytesPerSecond) g_curl.easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(r.maxBytesPerSecond));
  g_curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  g_curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  if (!ok || g_curl.multi_add_handle(g_multi, e) != CURLM_OK) {
    // The handle is not in the multi handle here, so it is cleaned up directly instead of through
    // Release.
    g_curl.easy_cleanup(e);
    g_easy = nullptr;
    return false;
  }
  return true;
}

HttpEnd HttpStep() {
  if (!g_easy) return HttpEnd::kNoStart;
  int running = 0;
  if (g_curl.multi_perform(g_multi, &running) != CURLM_OK) {
    Release();
    return HttpEnd::kNoStart;
  }
  int left = 0;
  while (CURLMsg* m = g_curl.multi_info_read(g_multi, &left)) {
    if (m->msg != CURLMSG_DONE || m->easy_handle != g_easy) continue;
    // Read before Release, since the message is no longer valid once the handle is removed.
    const HttpEnd end = EndOf(m->data.result);
    Release();
    return end;
  }
  return HttpEnd::kRunning;
}

// Reports no end; a later HttpStep returns kNoStart. Handlers should return false instead of
// calling this, as curl does not allow removing a handle from within its callbacks.
void HttpCancel() { Release(); }

bool HttpBusy() { return g_easy != nullptr; }

}  // namespace kvz::platform
