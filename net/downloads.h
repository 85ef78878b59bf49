#pragma once
// The HTTP downloader: one download at a time, either a car or helmet skin picture from the skin
// server or one file of a program update. Skins the race needs wait in a queue; the frame loop moves
// the running download on every frame (nothing waits for the network) and takes a finished skin into
// the skin cache, or holds it in memory while a game session runs so that the race is not disturbed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

constexpr int kSkinQueueSize = 64;
constexpr int kHeldSkinsMax = 64;
constexpr uint32_t kSkinSizeLimit = 1048576;
constexpr uint32_t kFileSizeLimit = 268435456;
constexpr int kHeaderBytes = 1024, kSessionHeaderBytes = 768;
constexpr const char* kHelmetCodeText = "HEL";

enum DownloadResult : int32_t {
  kDlRunning = 0, kDlDone = 1, kDlCancelled = 2, kDlNoAddress = 3, kDlNoSocket = 4, kDlNoConnect = 5,
  kDlSelectFailed = 6, kDlRequestFailed = 7, kDlInvalidSocket = 8, kDlSocketError = 9, kDlClosed = 10,
  kDlReceive1 = 11, kDlReceive2 = 12, kDlNotFound = 13, kDlRedirect = 14, kDlUnknownTransfer = 15,
  kDlUnknownProtocol = 16, kDlNoSize = 17, kDlWrongSize = 18, kDlTooBig = 19, kDlTooMuch = 20,
  kDlConnectionFailed = 21, kDlTimeOut = 22, kDlCorrupted = 23, kDlNotSaved = 24, kDlHeaderTooLong = 25,
  kDlSubsystem = 26, kDlReset = 27, kDlAborted = 28, kDlWrongPassword = 29, kDlNoCredit = 30,
  kDlUnknownUser = 31, kDlInvalidRequest = 32, kDlNoDatabase = 33, kDlNoThread = 34, kDlUpToDate = 35,
  kDlProgramError = 36,
};

// A queued skin (24 bytes as the Misc tab lists them).
struct SkinQueueEntry {
  uint8_t highResolution = 0;
  uint8_t probe = 0;
  uint8_t spare[2] = {};
  char carCode[4] = {};
  char skinName[16] = {};
};
static_assert(sizeof(SkinQueueEntry) == 24);

// A downloaded picture kept until the session has a quiet moment.
struct HeldSkin {
  uint8_t highResolution = 0;
  char carCode[4] = {};
  char skinName[16] = {};
  std::vector<uint8_t> data;
};

// What the frame loop and the screens read of the running download.
struct DownloadStatus {
  bool busy = false;
  int mode = 0;            // 0 skin, 1 file
  int32_t result = 0;      // of the last download; 0 while one runs
  uint32_t contentLength = 0;
  uint32_t received = 0;
  char carCode[4] = {};
  char skinName[16] = {};
};
const DownloadStatus& Download();

// Cleared when the server says the account has too little credit; the Misc tab sets it again.
extern int g_highResolutionAllowed;
// Set by a probe that got "not found": 1 a car skin, 2 a helmet skin; cleared by whoever shows it.
extern int g_skinNotOnServer;
// Downloads are switched off for this session (the host's master flags bit 0, or the menu).
extern int g_skinDownloadsOff;

// Car code: three of A-Z and 0-9, or "HEL". Skin name: a plain file name of 1..15 bytes (no separator,
// no "..", no control character, not starting with "." or a blank). Both reach paths and request
// lines only after these checks.
bool IsValidCarCode(const char* code);
bool IsValidSkinName(const char* name);
uint8_t UpperCaseCp1252(uint8_t c);
// Upper case (code page 1252), then every byte outside A-Z a-z 0-9 "-" "." "_" "~" as "%XX".
std::string PercentEncode(const char* text);
// The request line's path of a skin (the secret-bearing high-resolution form included): never logged.
std::string SkinRequestPath(const char* carCode, const char* skinName, int pictureSize, int highResolution);
const char* DownloadResultText(int code);

// 1 when the skin is present, held or queued; 0 when it cannot be queued.
int QueueSkinDownload(const char* carCode, const char* skinName, int onlineOnly, int highResolution, int probe);
void StartNextSkinDownload();
void StartSkinDownload(const char* carCode, const char* skinName, int pictureSize, int highResolution, int probe);
// Null when started, else why not. url: a host name (with ":port" when not 80), a slash and the path.
const char* StartFileDownload(const char* url, const char* localName, uint32_t expectedSize, uint32_t expectedCrc);
// The reading of answers without the network (exposed for the fuzzers): each string is one whole
// answer as the HTTP library hands it over, the later ones answering the resume or the new request the
// earlier ones led to. mode 0 a skin, 1 a file of expectedSize bytes and CRC (not written), 2 a skin
// with the smaller header room of a running session. The download's result code.
int32_t ReadDownloadAnswers(int mode, uint32_t expectedSize, uint32_t expectedCrc,
                            const std::vector<std::string>& answers);
// Ends the running download with "Download cancelled".
void CancelDownload();
// Moves the running download on; the frame loop calls it every frame. True when a skin is finished.
bool PollDownload();
// Main thread: takes the finished skin into the cache (or holds it in memory during a session).
void TakeFinishedSkin();
int LoadDownloadedSkin(const char* carCode, const char* skinName);
void LoadAllDownloadedSkins();
// Frees every held skin and empties the queue (the session ends).
void ClearSkinDownloads();

int SkinQueueCount();
int HeldSkinCount();
// Copies of the queue and of the held skins' names, for the screens that list them.
int CopySkinQueue(SkinQueueEntry* out, int capacity);
// Removes queued entries after the first: helmets (code "HEL") or cars.
void DropQueuedSkins(bool helmets);
// Skins started since the queue was last empty.
int SkinDownloadsStarted();

// The messages the downloader leaves: its result message and the resume note, each taken once.
bool TakeDownloadMessage(std::string* out);
void ShowResumeNote();
// "Downloading Skin : %s_%s ^8(%d/%d)" of the running skin.
void ShowDownloadProgress(char* out, size_t size, int done, int total);

// The update and replay screens name the default server's site in their texts.
bool IsSessionListedOnMaster();

}  // namespace kvz
