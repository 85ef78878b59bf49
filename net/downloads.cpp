/*
 * Runs one HTTP transfer as a polled state machine whose state sits in g_dl. A start function
 * fills g_dl and calls Begin; after that each PollDownload steps the HTTP library, which feeds
 * OnHeaderLine and OnBody, and AnswerEnded turns the way the answer ended into a result, a resume
 * or a fresh request. EndDownload closes a transfer: it takes a skin off g_queue, leaves a message
 * and clears busy. A complete skin stays in g_dl.data with handOver set, and no new download
 * starts until TakeFinishedSkin has collected it. Outside a session that picture goes straight to
 * the cache; during one it waits in g_held until one of the load functions writes it.
 */
#include "net/downloads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/cmdline.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/program.h"
#include "core/services.h"
#include "core/uitext.h"
#include "display/skins.h"
#include "net/connections.h"
#include "platform/http.h"
#include "race/race_services.h"
#include "race/race_state.h"
#include "ui/message.h"
#include "vehicle/car.h"

namespace kvz {

int g_highResolutionAllowed = 1;
int g_skinNotOnServer = 0;
int g_skinDownloadsOff = 0;

namespace {

// The state of the one download (the main thread owns all of it: the network is polled, not waited
// for on another thread).
struct Transfer {
  // Keeps its names and result after the end, so they can be read until the next start overwrites
  // them.
  DownloadStatus status;
  int highResolution = 0, probe = 0, pictureSize = 0;
  std::string url;                 // kept for a resume; never logged (it may carry the account's check)
  std::string localName;           // file mode
  // An expectedSize of 0 turns off both the size check in EndOfHeader and the CRC check in Finish;
  // skins always run that way.
  uint32_t expectedSize = 0, expectedCrc = 0;
  uint32_t headerCapacity = kHeaderBytes, headerFill = 0;
  bool statusSeen = false, headerDone = false, lengthSeen = false, rangeSeen = false;
  int statusCode = 0;
  uint64_t headerLength = 0;       // the Content-Length of this answer
  uint64_t rangeStart = 0;         // of its Content-Range
  // 0 asks for the whole file; above 0 it is the first byte asked for, and the bytes before it are
  // already in data.
  uint32_t resumeOffset = 0;
  // Stays set across a restart from zero, which keeps one download to at most one resume.
  bool resumeTried = false;
  bool restartFromZero = false;    // a resume answered at another offset: fetch it whole again
  const char* resumeReason = nullptr;
  std::vector<uint8_t> data;
  bool handOver = false;           // a finished skin waits for the main thread
};

Transfer g_dl;
// Answers handed in by ReadDownloadAnswers rather than fetched: no request goes out, no file is written.
bool g_offline = false;
// A skin stays in the queue while it is being fetched and leaves it in PostResultMessage, so the
// first entry may be the running one.
std::vector<SkinQueueEntry> g_queue;
std::vector<HeldSkin> g_held;
int g_started = 0;
// Each holds a single text: a new result replaces a message that nobody has taken yet.
std::string g_message, g_resumeNote;

bool IsHelmet(const char* code) { return std::strcmp(code, kHelmetCodeText) == 0; }

// Clears the whole field first, then copies at most size - 1 bytes, so the result is always
// terminated and has no stale bytes behind it. Null gives an empty name.
void CopyName(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  std::snprintf(out, size, "%s", text ? text : "");
}

// "%s_%s" of a code and a skin, which both passed their checks.
std::string PairName(const char* code, const char* skin) { return std::string(code) + "_" + skin; }

std::string CachePath(const char* code, const char* skin, int highResolution) {
  return std::string(highResolution ? "data/skins_y/" : "data/skins_x/") + PairName(code, skin) + ".dds";
}

// Pixels per side: a helmet is 256, or 512 in high resolution; a car is 512, or 1024.
int PictureSize(const char* code, int highResolution) {
  const int base = IsHelmet(code) ? 256 : 512;
  return highResolution ? base * 2 : base;
}

bool SessionRuns() { return SessionExists(); }

// The first result wins. A handler can record the precise cause, and the more general result that
// AnswerEnded or CancelDownload would set later does not replace it.
void SetResult(int32_t code) {
  if (g_dl.status.result == kDlRunning) g_dl.status.result = code;
}

// Parses a decimal count that fits 32 bits; false for anything else (signs, blanks inside, overflow).
bool ParseCount(const char* p, const char* end, uint64_t* out) {
  while (p < end && *p == ' ') ++p;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) --end;
  // An empty or blank field is no number, so it fails instead of counting as 0.
  if (p == end) return false;
  uint64_t v = 0;
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint64_t(*p - '0');
    // Checked after every digit: v is at most 4294967295 before the next step, so v * 10 + 9
    // cannot overflow 64 bits. 4294967296 is refused.
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = v;
  return true;
}

bool EndOfHeader();

// One header line of the answer (without its end).
bool OnHeaderLine(void*, const char* text, size_t size) {
  Transfer& d = g_dl;
  // The 2 stands for the line end, which is not part of size. With room for 1024, eight lines of
  // 126 bytes fill it exactly (8 * 128), and even the empty line that ends the header is then too
  // much.
  d.headerFill += uint32_t(std::min<size_t>(size, 0xFFFFu)) + 2;
  if (size >= 128 || d.headerFill > d.headerCapacity) {
    SetResult(kDlHeaderTooLong);
    return false;
  }
  if (!d.statusSeen) {
    d.statusSeen = true;
    // Fixed positions in a line such as "HTTP/1.1 200": the dot is at 6, the blank at 8 and the
    // code at 9 to 11. The minimum of 12 bytes makes all these reads valid.
    if (size < 12 || strncasecmp(text, "http/", 5) != 0 || text[6] != '.' || text[8] != ' ') {
      SetResult(kDlUnknownProtocol);
      return false;
    }
    // Whatever follows the code must be set off by a blank, so "HTTP/1.1 2000" is not read as 200.
    if (size > 12 && text[12] != ' ') {
      SetResult(kDlUnknownTransfer);
      return false;
    }
    const char* code = text + 9;
    d.statusCode = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    switch (d.statusCode) {
      case 200:
      case 206: return true;
      case 404: SetResult(kDlNotFound); return false;
      case 302: SetResult(kDlRedirect); return false;
      case 450: SetResult(kDlWrongPassword); return false;
      case 451:
        // Lasts beyond this download: StartSkinDownload then refuses further high-resolution skins
        // without asking the server.
        g_highResolutionAllowed = 0;
        SetResult(kDlNoCredit);
        return false;
      case 452: SetResult(kDlUnknownUser); return false;
      case 453: SetResult(kDlInvalidRequest); return false;
      case 454: SetResult(kDlNoDatabase); return false;
      default: SetResult(kDlUnknownTransfer); return false;
    }
  }
  if (size == 0) return EndOfHeader();
  const char* end = text + size;
  // The length is tested first because the text is not terminated at the end of its line:
  // FeedAnswer passes a pointer into the whole answer.
  if (size >= 16 && strncasecmp(text, "content-length: ", 16) == 0) {
    if (!ParseCount(text + 16, end, &d.headerLength)) {
      // A length that is no plain count is taken as one too large to hold.
      SetResult(kDlTooBig);
      return false;
    }
    d.lengthSeen = true;
  } else if (size >= 21 && strncasecmp(text, "content-range: bytes ", 21) == 0) {
    // Only the start is read: "bytes 400-999/1000" gives 400. Without a dash, or with a bad
    // number, rangeSeen stays false and a resume is not continued.
    const char* dash = static_cast<const char*>(std::memchr(text + 21, '-', size_t(end - (text + 21))));
    d.rangeSeen = dash && ParseCount(text + 21, dash, &d.rangeStart);
  }
  return true;
}

void Finish();

// Decides from the header alone whether the body is wanted, and sizes the buffer for it. False
// stops the answer, either with a result set or with restartFromZero asking AnswerEnded for a new
// request.
bool EndOfHeader() {
  Transfer& d = g_dl;
  // The buffer is sized from this length before any body byte arrives, so an answer without one
  // cannot be taken.
  if (!d.lengthSeen) {
    SetResult(kDlNoSize);
    return false;
  }
  if (d.resumeOffset > 0) {
    // A resume goes on only where the server says its part starts; a whole answer starts again.
    if (d.statusCode == 200) {
      // The server ignored the range and sends everything, so the bytes already received are
      // dropped and the checks below treat this as a first answer.
      d.resumeOffset = 0;
      d.status.received = 0;
    } else if (!d.rangeSeen || d.rangeStart != d.resumeOffset ||
               d.headerLength + d.resumeOffset != d.status.contentLength) {
      // No result is set here on purpose: AnswerEnded restarts only while the result is still 0.
      // For example, with 400 of 1000 bytes received, the part must start at 400 and be 600 long;
      // anything else ends up here.
      d.restartFromZero = true;
      return false;
    }
  } else if (d.statusCode == 206) {
    // A part nobody asked for.
    SetResult(kDlUnknownTransfer);
    return false;
  }
  // The sum is made in 64 bits, since two 32-bit values can exceed 32 bits. Past the limit check
  // below it fits the 32-bit contentLength.
  const uint64_t total = d.headerLength + d.resumeOffset;
  if (d.expectedSize != 0 && total != d.expectedSize) {
    SetResult(kDlWrongSize);
    return false;
  }
  if (total > (d.status.mode == 0 ? kSkinSizeLimit : kFileSizeLimit)) {
    SetResult(kDlTooBig);
    return false;
  }
  if (d.resumeOffset > 0) {
    // A resumed part is written into the buffer of the first answer, which must still have its
    // full size and be filled exactly up to the offset.
    if (d.data.size() != total || d.status.received != d.resumeOffset) {
      SetResult(kDlProgramError);
      return false;
    }
  } else {
    d.status.contentLength = uint32_t(total);
    // The full size is allocated once, so OnBody can copy each block to its place and a resume can
    // go on in the same buffer.
    d.data.assign(size_t(total), 0);
  }
  d.headerDone = true;
  // A probe only wants to know that the skin exists with an acceptable size. It ends as done here
  // without setting handOver, so no picture is handed on.
  if (d.probe) {
    SetResult(kDlDone);
    return false;
  }
  return true;
}

bool OnBody(void*, const uint8_t* bytes, size_t size) {
  Transfer& d = g_dl;
  if (!d.headerDone) return true;  // the body of an answer already refused
  // received never exceeds contentLength, so the subtraction cannot wrap. With 900 of 1000 bytes
  // in, a block of 101 is refused before anything is copied.
  if (size > d.status.contentLength - d.status.received) {
    SetResult(kDlTooMuch);
    return false;
  }
  std::memcpy(d.data.data() + d.status.received, bytes, size);
  d.status.received += uint32_t(size);
  if (d.resumeReason && d.resumeOffset > 0 && g_resumeNote.empty() && g_networkDebug)
    g_resumeNote = std::string(d.resumeReason) + " RESUMED";
  return true;
}

// Resets what belongs to one answer only. The buffer, received and the resume fields carry over,
// because a resume comes through here too.
bool BeginRequest() {
  Transfer& d = g_dl;
  d.headerFill = 0;
  d.statusSeen = d.headerDone = d.lengthSeen = d.rangeSeen = false;
  d.statusCode = 0;
  d.headerLength = d.rangeStart = 0;
  // ReadDownloadAnswers supplies the answer itself, so a resume or restart counts as started
  // without touching the network.
  if (g_offline) return true;
  char range[24];
  // An open range: offset 400 becomes "400-", meaning from byte 400 to the end.
  std::snprintf(range, sizeof range, "%u-", unsigned(d.resumeOffset));
  platform::HttpRequest r;
  r.url = d.url.c_str();
  r.range = d.resumeOffset > 0 ? range : nullptr;
  r.head = d.probe != 0;
  r.userAgent = "KVZ";
  r.idleMs = 16000;
  // During a race a skin comes in small steps: 768 bytes each 10 ms.
  r.maxBytesPerSecond = d.status.mode == 0 && SessionRuns() ? 76800 : 0;
  platform::HttpHandlers h;
  h.line = OnHeaderLine;
  h.body = OnBody;
  return platform::HttpBegin(r, h);
}

// For a skin it also removes the queue entry, whatever the result, so a failed skin is not tried
// again unless it is queued anew.
void PostResultMessage() {
  Transfer& d = g_dl;
  const int32_t result = d.status.result;
  if (d.status.mode == 0) {
    for (size_t i = 0; i < g_queue.size(); ++i) {
      if (std::strcmp(g_queue[i].carCode, d.status.carCode) == 0 &&
          std::strcmp(g_queue[i].skinName, d.status.skinName) == 0) {
        g_queue.erase(g_queue.begin() + long(i));
        break;
      }
    }
    if (g_queue.empty()) g_started = 0;
    // A probe's "not found" is an expected answer, so it sets the flag that ServiceSkinDownloads
    // shows instead of leaving an error message.
    if (d.probe && result == kDlNotFound) {
      g_skinNotOnServer = IsHelmet(d.status.carCode) ? 2 : 1;
      return;
    }
    // A fetched skin is announced by TakeFinishedSkin instead. A file leaves a message even on
    // success.
    if (result == kDlDone) return;
    g_message = std::string("SKIN : ") + DownloadResultText(result) + " - " + d.status.carCode + "_" +
                d.status.skinName;
  } else {
    g_message = std::string(d.resumeReason && d.resumeTried ? d.resumeReason : "DOWNLOAD :") + " " +
                DownloadResultText(result);
  }
}

// The end of a download: its message is left, its buffer freed, and the downloader is free again.
void EndDownload() {
  Transfer& d = g_dl;
  // Needs the result to be set already, as the message and the log line are made from it. Busy is
  // cleared only after the queue entry is gone.
  platform::HttpCancel();
  PostResultMessage();
  // The swap gives the memory back, which clear() would not do. A skin waiting for
  // TakeFinishedSkin keeps its buffer.
  if (!d.handOver) std::vector<uint8_t>().swap(d.data);
  d.status.busy = false;
  WriteLogFormat("download ended : %d %s", int(d.status.result), DownloadResultText(d.status.result));
}

// Called once every announced byte is in. It sets a result on every path, and AnswerEnded then
// ends the download.
void Finish() {
  Transfer& d = g_dl;
  if (d.expectedSize != 0 && Crc32Block(d.data.data(), d.data.size()) != d.expectedCrc) {
    SetResult(kDlCorrupted);
    return;
  }
  if (d.status.mode == 1) {
    // Offline the file counts as saved, so the answer reader gets the success result without
    // writing anything.
    SetResult(g_offline || WriteFileAtomic(d.localName, d.data.data(), d.data.size()) ? kDlDone : kDlNotSaved);
    return;
  }
  d.handOver = true;
  SetResult(kDlDone);
}

// A dropped connection after some of the body: asked again once from where it broke.
bool TryResume(const char* reason) {
  Transfer& d = g_dl;
  // Nothing is resumed before the header was accepted or while no body byte is in, as there is no
  // offset to go on from.
  if (d.resumeTried || !d.headerDone || d.status.received == 0) return false;
  d.resumeTried = true;
  d.resumeReason = reason;
  d.resumeOffset = d.status.received;
  // On false the caller ends the download with the result for the original break.
  return BeginRequest();
}

// How the answer ended: the download ends with its result, or goes on with a new request.
void AnswerEnded(platform::HttpEnd end) {
  Transfer& d = g_dl;
  if (end == platform::HttpEnd::kRunning) return;
  // Cannot loop: the new request has offset 0, which never sets restartFromZero, and resumeTried
  // stays set. A download therefore makes at most three requests: the first, the resume and the
  // restart.
  if (d.restartFromZero && !d.status.result) {
    d.restartFromZero = false;
    d.resumeOffset = 0;
    d.status.received = 0;
    d.status.contentLength = 0;
    std::vector<uint8_t>().swap(d.data);
    if (BeginRequest()) return;
    SetResult(kDlConnectionFailed);
  }
  // A result set by a handler stands, and the way the connection ended no longer matters.
  if (d.status.result == kDlRunning) {
    using platform::HttpEnd;
    switch (end) {
      case HttpEnd::kDone:
        // A clean end is still a failure unless all bytes came. Without a complete header the
        // result depends on whether a status line was seen; with a short body it is treated like a
        // closed connection and may be resumed.
        if (d.headerDone && d.status.received == d.status.contentLength) Finish();
        else if (!d.headerDone) SetResult(d.statusSeen ? kDlNoSize : kDlUnknownProtocol);
        else if (!TryResume("CLOSED then")) SetResult(kDlClosed);
        else return;
        break;
      case HttpEnd::kClosed:
        if (TryResume("CLOSED then")) return;
        SetResult(kDlClosed);
        break;
      case HttpEnd::kReset:
        if (TryResume("CONNRESET then")) return;
        SetResult(kDlReset);
        break;
      case HttpEnd::kAborted:
        if (TryResume("CONNABORTED then")) return;
        SetResult(kDlAborted);
        break;
      case HttpEnd::kResolve: SetResult(kDlNoAddress); break;
      case HttpEnd::kConnect: SetResult(kDlNoConnect); break;
      case HttpEnd::kSend: SetResult(kDlRequestFailed); break;
      case HttpEnd::kTimeOut: SetResult(kDlTimeOut); break;
      case HttpEnd::kProtocol: SetResult(kDlUnknownProtocol); break;
      case HttpEnd::kHeaderTooLong: SetResult(kDlHeaderTooLong); break;
      case HttpEnd::kNoStart: SetResult(kDlConnectionFailed); break;
      default: SetResult(d.headerDone ? kDlReceive1 : kDlReceive2); break;
    }
  }
  EndDownload();
}

void Step() { AnswerEnded(platform::HttpStep()); }

// One whole answer as the HTTP library hands it over: its header lines without their ends, then the
// body in blocks of 768 bytes.
platform::HttpEnd FeedAnswer(const std::string& a) {
  Transfer& d = g_dl;
  size_t at = 0;
  while (!d.headerDone) {
    const size_t lineEnd = a.find('\n', at);
    // A header that never ends: the library gives up on it.
    if (lineEnd == std::string::npos) return at == 0 ? platform::HttpEnd::kClosed : platform::HttpEnd::kHeaderTooLong;
    size_t length = lineEnd - at;
    // Accepts line ends with or without a carriage return.
    if (length > 0 && a[at + length - 1] == '\r') --length;
    if (!OnHeaderLine(nullptr, a.data() + at, length)) return platform::HttpEnd::kStopped;
    at = lineEnd + 1;
  }
  for (; at < a.size(); at += 768) {
    const size_t n = std::min<size_t>(768, a.size() - at);
    if (!OnBody(nullptr, reinterpret_cast<const uint8_t*>(a.data()) + at, n)) return platform::HttpEnd::kStopped;
  }
  return platform::HttpEnd::kDone;
}

// Resets what lasts for a whole download, where BeginRequest resets one answer. The caller must
// have set the URL, names, probe and expected values before.
bool Begin(int mode, uint32_t headerCapacity) {
  Transfer& d = g_dl;
  d.status.busy = true;
  d.status.mode = mode;
  d.status.result = kDlRunning;
  d.status.contentLength = d.status.received = 0;
  d.headerCapacity = headerCapacity;
  d.resumeOffset = 0;
  d.resumeTried = d.restartFromZero = d.handOver = false;
  d.resumeReason = nullptr;
  d.data.clear();
  // If no request goes out, the download still ends the normal way, so busy is cleared and the
  // skin leaves the queue.
  if (BeginRequest()) return true;
  SetResult(kDlNoThread);
  EndDownload();
  return false;
}

// Flags the entrants that use this skin and returns how many there were: bit 0 of skinPending for
// a helmet, bit 1 for a car. A helmet is matched by skin name alone; a car needs its short name
// and the first 15 characters of its colour name to match, ignoring case.
int MarkSkinLoaded(const char* code, const char* skin) {
  RaceState* rs = g_raceState;
  if (!rs) return 0;
  int marked = 0;
  const bool helmet = IsHelmet(code);
  for (int i = 0; i < rs->entrantCount; ++i) {
    Car* car = rs->entrants[i].car;
    if (!car) continue;
    if (helmet) {
      if (strcasecmp(car->helmetSkin, skin) != 0) continue;
      car->skinPending |= 1;
    } else {
      if (!car->activeColour || strcasecmp(car->shortName, code) != 0 ||
          strncasecmp(car->activeColour->name, skin, 15) != 0)
        continue;
      car->skinPending |= 2;
    }
    ++marked;
  }
  return marked;
}

bool SaveHeldPicture(const char* code, const char* skin, int highResolution, const std::vector<uint8_t>& data) {
  std::string why;
  // The cache folders come with the first skin fetched.
  MakeFolder(highResolution ? "data/skins_y" : "data/skins_x");
  if (!SaveDownloadedSkin(data.data(), data.size(), PictureSize(code, highResolution),
                          CachePath(code, skin, highResolution), &why)) {
    WriteLogFormat("downloaded skin %s_%s refused : %s", code, skin, why.c_str());
    char line[160];
    std::snprintf(line, sizeof line, "%s %s - %s_%s", "SKIN :", DownloadResultText(kDlNotSaved), code, skin);
    AddErrorMessage(line);
    return false;
  }
  // Done only after the picture is in the cache, so no car is flagged for a skin that could not be
  // saved.
  MarkSkinLoaded(code, skin);
  return true;
}

}  // namespace

const DownloadStatus& Download() { return g_dl.status; }

bool IsValidCarCode(const char* code) {
  if (!code) return false;
  if (std::strcmp(code, kHelmetCodeText) == 0) return true;
  if (std::strlen(code) != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!((code[i] >= 'A' && code[i] <= 'Z') || (code[i] >= '0' && code[i] <= '9'))) return false;
  return true;
}

bool IsValidSkinName(const char* name) {
  // The program's one rule for names from outside; the request line is safe through PercentEncode.
  return name && IsPlainFileName(name, 15) && name[0] != ' ';
}

// Most letters move down by 32, such as 228 to 196. 247 is left out because it is the division
// sign, and the letters at 154, 156, 158 and 255 have their capitals elsewhere in the code page.
uint8_t UpperCaseCp1252(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 224 && c <= 246) || (c >= 248 && c <= 254)) return uint8_t(c - 32);
  if (c == 154 || c == 156 || c == 158) return uint8_t(c - 16);
  if (c == 255) return 159;
  return c;
}

// Bytes are upper-cased first and then encoded, so "red 1" becomes "RED%201" and byte 228 becomes
// "%C4". Null gives an empty string.
std::string PercentEncode(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p) {
    const uint8_t c = UpperCaseCp1252(static_cast<uint8_t>(*p));
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

std::string SkinRequestPath(const char* code, const char* skin, int pictureSize, int highResolution) {
  char path[200];
  if (highResolution) {
    // The account's check: CRC-32 of the upper-case user name and the online password.
    char user[24] = {}, pass[24] = {};
    for (int i = 0; i < 23 && g_userName[i]; ++i) user[i] = char(UpperCaseCp1252(uint8_t(g_userName[i])));
    std::snprintf(pass, sizeof pass, "%s", g_onlinePassword.c_str());
    const std::string both = std::string(user) + pass;
    // The doubled percent sign prints one, so the path carries the text "%26", an encoded
    // ampersand, between the user name and the skin.
    std::snprintf(path, sizeof path, "/hrskin?s=%08X%s%%26%s_%s", unsigned(StringCrc32(both.c_str())),
                  PercentEncode(g_userName).c_str(), code, PercentEncode(skin).c_str());
  } else {
    // For code "ABC", skin "red" and size 512 this gives "/ABC/512/ABC_RED.JPG".
    std::snprintf(path, sizeof path, "/%s/%d/%s_%s.JPG", code, pictureSize, code, PercentEncode(skin).c_str());
  }
  return path;
}

// Success has an empty text. Codes not listed, kDlRunning and kDlUpToDate among them, get the
// unknown error text.
const char* DownloadResultText(int code) {
  switch (code) {
    case kDlDone: return "";
    case kDlCancelled: return Tx("3g_downcanc");
    case kDlNoAddress: return "Could not resolve address";
    case kDlNoSocket: return "Could not open socket";
    case kDlNoConnect: return "Could not connect";
    case kDlSelectFailed: return "Event select failed";
    case kDlRequestFailed: return "Failed to request file";
    case kDlInvalidSocket: return "Invalid socket";
    case kDlSocketError: return "Socket error";
    case kDlClosed: return "Socket closed";
    case kDlReceive1: return "Receive error 1";
    case kDlReceive2: return "Receive error 2";
    case kDlNotFound: return "Not found";
    case kDlRedirect: return "Redirect not supported";
    case kDlUnknownTransfer: return "Unknown file transfer error";
    case kDlUnknownProtocol: return "Unknown protocol";
    case kDlNoSize: return "No file size info";
    case kDlWrongSize: return Tx("3g_filesize");
    case kDlTooBig: return "File is too big";
    case kDlTooMuch: return "Too much data";
    case kDlConnectionFailed: return "Connection failed";
    case kDlTimeOut: return "Time out";
    case kDlCorrupted: return Tx("3a_corruptf");
    case kDlNotSaved: return GetMessageText(54);
    case kDlHeaderTooLong: return "Header is too long";
    case kDlSubsystem: return "Subsystem failed";
    case kDlReset: return "Connection reset";
    case kDlAborted: return "Connection aborted";
    case kDlWrongPassword: return GetMessageText(17);
    case kDlNoCredit: return "Not enough credit for high resolution skins";
    case kDlUnknownUser: return GetMessageText(19);
    case kDlInvalidRequest: return "Invalid request";
    case kDlNoDatabase: return Tx("3g_dbnotava");
    case kDlNoThread: return "Could not create thread";
    case kDlProgramError: return "Program error";
    default: return Tx("3a_unknowne");
  }
}

bool IsSessionListedOnMaster() { return g_net.admission.masterMode != 0; }

// The refusals come before the search for an existing copy, so a skin already in the cache still
// gives 0 when downloads are off or the queue is full.
int QueueSkinDownload(const char* carCode, const char* skinName, int onlineOnly, int highResolution, int probe) {
  if (!IsValidCarCode(carCode) || !IsValidSkinName(skinName)) return 0;
  if (onlineOnly && !IsSessionListedOnMaster()) return 0;
  const int option = IsHelmet(carCode) ? g_helmetSkins : g_autoGetSkins;
  // A probe is let through even when the player has turned off fetching this kind of skin.
  if (option == 0 && !probe) return 0;
  if (g_skinDownloadsOff || (g_net.admission.masterFlags & 1) || g_dedicatedHost || g_dedicatedMode != 0) return 0;
  if (!WinsockInUse() || !g_skinServer[0]) return 0;
  const bool running = g_dl.status.busy && g_dl.status.mode == 0;
  // Waiting, running and held skins share one limit of 64, since a skin fetched during a session
  // ends up held.
  if (int(g_queue.size()) + (running ? 1 : 0) + int(g_held.size()) >= kSkinQueueSize) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %s_%s", "Can't download skin - queue is full :", carCode, skinName);
    AddErrorMessage(line);
    return 0;
  }
  // A probe asks about the server, so a local copy does not answer it.
  if (!probe && (CarSkinFileExists(carCode, skinName) || FileExists(CachePath(carCode, skinName, highResolution))))
    return 1;
  for (const HeldSkin& h : g_held)
    if (std::strcmp(h.carCode, carCode) == 0 && std::strcmp(h.skinName, skinName) == 0) return 1;
  for (const SkinQueueEntry& q : g_queue)
    if (std::strcmp(q.carCode, carCode) == 0 && std::strcmp(q.skinName, skinName) == 0) return 1;
  SkinQueueEntry e;
  e.highResolution = uint8_t(highResolution ? 1 : 0);
  e.probe = uint8_t(probe ? 1 : 0);
  CopyName(e.carCode, sizeof e.carCode, carCode);
  CopyName(e.skinName, sizeof e.skinName, skinName);
  g_queue.push_back(e);
  return 1;
}

void StartNextSkinDownload() {
  if (g_dl.status.busy || g_queue.empty()) return;
  // A copy, not a reference: StartSkinDownload may clear the queue or erase this entry while it
  // still uses the names.
  const SkinQueueEntry e = g_queue.front();
  // Counted before the start, because a start that fails at once can empty the queue and set the
  // counter back to 0.
  ++g_started;
  StartSkinDownload(e.carCode, e.skinName, PictureSize(e.carCode, e.highResolution), e.highResolution, e.probe);
}

void StartSkinDownload(const char* carCode, const char* skinName, int pictureSize, int highResolution, int probe) {
  Transfer& d = g_dl;
  // A finished skin still occupies the names and the buffer in g_dl, so it has to be taken first.
  if (d.status.busy || d.handOver) return;
  if (!WinsockInUse()) {
    g_queue.clear();
    g_started = 0;
    return;
  }
  // Set before the checks below, because a refusal finds its queue entry and builds its message
  // from these names.
  CopyName(d.status.carCode, sizeof d.status.carCode, carCode);
  CopyName(d.status.skinName, sizeof d.status.skinName, skinName);
  d.highResolution = highResolution;
  d.probe = probe;
  d.pictureSize = pictureSize;
  d.expectedSize = d.expectedCrc = 0;
  d.localName.clear();
  if (!IsValidCarCode(carCode) || !IsValidSkinName(skinName) || !g_skinServer[0]) {
    // A refused skin is set up as a running download and then ended, so it leaves the queue and
    // reports its result. Merely returning would leave it first in the queue, to be tried again
    // each time.
    d.status.busy = true;
    d.status.mode = 0;
    d.status.result = kDlInvalidRequest;
    EndDownload();
    return;
  }
  if (highResolution && !g_highResolutionAllowed) {
    d.status.busy = true;
    d.status.mode = 0;
    d.status.result = kDlNoCredit;
    EndDownload();
    return;
  }
  d.url = std::string("http://") + g_skinServer + SkinRequestPath(carCode, skinName, pictureSize, highResolution);
  Begin(0, SessionRuns() ? kSessionHeaderBytes : kHeaderBytes);
}

const char* StartFileDownload(const char* url, const char* localName, uint32_t expectedSize, uint32_t expectedCrc) {
  Transfer& d = g_dl;
  if (d.status.busy || d.handOver) return "Could not initialise";
  // 0 is allowed and means that size and CRC are unknown and not checked.
  if (expectedSize >= 1 && expectedSize <= 3) return "Too small";
  const char* slash = url ? std::strchr(url, '/') : nullptr;
  // The URL comes without a scheme: "host:8080/a/b.zip" splits into a host part of 9 characters
  // and the path "/a/b.zip". A null URL gives length 0 and is refused.
  const size_t hostLength = slash ? size_t(slash - url) : (url ? std::strlen(url) : 0);
  if (hostLength == 0 || hostLength >= 40) return "Server name error";
  const std::string path = slash ? slash : "";
  if (path.empty() || path.size() >= 80) return "Path name error";
  // The host may carry a port; nothing in either part may break out of the request line.
  for (const char* p = url; *p; ++p)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 127) return "Path name error";
  d.url = "http://" + std::string(url, hostLength) + path;
  d.localName = localName ? localName : "";
  d.expectedSize = expectedSize;
  d.expectedCrc = expectedCrc;
  d.probe = 0;
  // Clears the skin names an earlier download left in the status.
  d.status.carCode[0] = d.status.skinName[0] = 0;
  return Begin(1, kHeaderBytes) ? nullptr : "Could not create thread";
}

int32_t ReadDownloadAnswers(int mode, uint32_t expectedSize, uint32_t expectedCrc,
                            const std::vector<std::string>& answers) {
  Transfer& d = g_dl;
  // The reader works on the same g_dl as a real download, so it must not run while one is busy or
  // waiting to be taken.
  if (d.status.busy || d.handOver) return kDlProgramError;
  // Has to be set before Begin, which would otherwise send a real request.
  g_offline = true;
  d.url = "http://offline/answer";
  d.localName.clear();
  d.expectedSize = mode == 1 ? expectedSize : 0;
  d.expectedCrc = expectedCrc;
  d.probe = 0;
  CopyName(d.status.carCode, sizeof d.status.carCode, "VEC");
  CopyName(d.status.skinName, sizeof d.status.skinName, "OFFLINE");
  Begin(mode == 1 ? 1 : 0, mode == 2 ? kSessionHeaderBytes : kHeaderBytes);
  // Busy still being set after an answer means it led to a resume or a restart, which the next
  // answer serves.
  for (size_t i = 0; i < answers.size() && d.status.busy; ++i) AnswerEnded(FeedAnswer(answers[i]));
  // No further answer: the connection is gone.
  for (int i = 0; i < 2 && d.status.busy; ++i) AnswerEnded(platform::HttpEnd::kClosed);
  if (d.status.busy) CancelDownload();
  const int32_t result = d.status.result;
  // Withdraws the finished skin, so PollDownload does not offer made-up data to the frame loop.
  d.handOver = false;
  std::vector<uint8_t>().swap(d.data);
  g_message.clear();
  g_resumeNote.clear();
  g_offline = false;
  return result;
}

// Affects only a running download. A finished skin waiting to be taken is no longer busy and
// stays.
void CancelDownload() {
  if (!g_dl.status.busy) return;
  SetResult(kDlCancelled);
  EndDownload();
}

// Returns true on every call until TakeFinishedSkin has run, even though the download itself is
// over.
bool PollDownload() {
  if (g_dl.status.busy && platform::HttpBusy()) Step();
  return g_dl.handOver;
}

void TakeFinishedSkin() {
  Transfer& d = g_dl;
  if (!d.handOver) return;
  d.handOver = false;
  std::vector<uint8_t> data;
  // The buffer is moved out and handOver cleared before anything can return, so the downloader is
  // free again even if the picture is then dropped.
  data.swap(d.data);
  const char* code = d.status.carCode;
  const char* skin = d.status.skinName;
  if (GameMode() == 1 || !g_showFps) {
    char line[96];
    std::snprintf(line, sizeof line, Tx("3g_dled_x_x"), code, skin);
    AddInfoMessage(line);
  }
  if (SessionRuns()) {
    // With 64 pictures held, this one is discarded with an error message rather than written to
    // disk during the session.
    if (int(g_held.size()) >= kHeldSkinsMax) {
      char line[160];
      std::snprintf(line, sizeof line, "%s %s - %s_%s", "SKIN :", DownloadResultText(kDlNotSaved), code, skin);
      AddErrorMessage(line);
      return;
    }
    HeldSkin h;
    h.highResolution = uint8_t(d.highResolution);
    CopyName(h.carCode, sizeof h.carCode, code);
    CopyName(h.skinName, sizeof h.skinName, skin);
    h.data = std::move(data);
    g_held.push_back(std::move(h));
    return;
  }
  SaveHeldPicture(code, skin, d.highResolution, data);
}

int LoadDownloadedSkin(const char* carCode, const char* skinName) {
  for (size_t i = 0; i < g_held.size(); ++i) {
    HeldSkin& h = g_held[i];
    if (strcasecmp(h.carCode, carCode) != 0 || strcasecmp(h.skinName, skinName) != 0) continue;
    HeldSkin taken = std::move(h);
    // Removed before saving, so a picture that cannot be saved is dropped instead of being tried
    // again. LoadAllDownloadedSkins relies on this to end.
    g_held.erase(g_held.begin() + long(i));
    return SaveHeldPicture(taken.carCode, taken.skinName, taken.highResolution, taken.data) ? 1 : 0;
  }
  return 0;
}

void LoadAllDownloadedSkins() {
  while (!g_held.empty()) {
    const HeldSkin& h = g_held.front();
    // Copies, because the entry that h refers to is erased inside LoadDownloadedSkin while the
    // names are still in use.
    const std::string code = h.carCode, skin = h.skinName;
    LoadDownloadedSkin(code.c_str(), skin.c_str());
  }
}

// Handles one picture per call to spread the disk work. True means one was taken from the list,
// not that it was saved.
bool LoadNextDownloadedSkin() {
  if (g_held.empty()) return false;
  const std::string code = g_held.front().carCode, skin = g_held.front().skinName;
  LoadDownloadedSkin(code.c_str(), skin.c_str());
  return true;
}

// Drops held pictures unsaved, unlike ReleaseSkinDownloads, which writes them to the cache first.
// Neither stops a running download.
void ClearSkinDownloads() {
  g_held.clear();
  g_queue.clear();
  g_started = 0;
}

int SkinQueueCount() { return int(g_queue.size()); }
int HeldSkinCount() { return int(g_held.size()); }
int SkinDownloadsStarted() { return g_started; }

int CopySkinQueue(SkinQueueEntry* out, int capacity) {
  const int n = std::min(capacity, int(g_queue.size()));
  for (int i = 0; i < n; ++i) out[i] = g_queue[size_t(i)];
  return n;
}

void DropQueuedSkins(bool helmets) {
  // The first entry may be the one being fetched, so it always stays; with fewer than two there is
  // nothing to remove. The rest keep their order.
  if (g_queue.size() < 2) return;
  auto from = std::remove_if(g_queue.begin() + 1, g_queue.end(),
                             [&](const SkinQueueEntry& e) { return IsHelmet(e.carCode) == helmets; });
  g_queue.erase(from, g_queue.end());
}

bool TakeDownloadMessage(std::string* out) {
  if (g_message.empty()) return false;
  out->swap(g_message);
  // After the swap g_message holds whatever the caller's string contained, which would otherwise
  // be reported as the next message.
  g_message.clear();
  return true;
}

void ShowResumeNote() {
  if (g_resumeNote.empty()) return;
  AddInfoMessage(g_resumeNote.c_str());
  g_resumeNote.clear();
}

void ShowDownloadProgress(char* out, size_t size, int done, int total) {
  char head[96];
  // The translated text is itself the format string, so each language must keep its two %s.
  std::snprintf(head, sizeof head, Tx("3g_ding_x_x"), g_dl.status.carCode, g_dl.status.skinName);
  std::snprintf(out, size, "%s ^8(%d/%d)", head, done, total);
}

// The frame loop's hooks (core/services.h).
void InitDownloadLocks() { platform::HttpInit(); }
// More than a query: it also moves the running download one step.
bool SkinDownloadFinished() { return PollDownload(); }
void ApplyFinishedSkinDownload() { TakeFinishedSkin(); }

void ReleaseSkinDownloads() {
  // The held pictures have to reach the cache here, since they exist only in memory.
  LoadAllDownloadedSkins();
  g_queue.clear();
  g_started = 0;
}

// Between the session's steps on a host and a guest: the queue is worked through and what the
// downloader left is shown.
void ServiceSkinDownloads() {
  // Started before the messages are shown, so the error of a start that is refused at once appears
  // in this same call.
  if (!g_dl.status.busy && !g_queue.empty()) StartNextSkinDownload();
  ShowResumeNote();
  if (g_skinNotOnServer) {
    AddErrorMessage(Tx("3g_skinnotf"));
    g_skinNotOnServer = 0;
  }
  std::string line;
  if (TakeDownloadMessage(&line)) AddErrorMessage(line.c_str());
}

}  // namespace kvz
