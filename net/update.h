#pragma once
// The program update: the update number of the installed program, the update's files and mirrors as
// the master server lists them, their download into a staging folder, the check of every file against
// a list signed with the project's key, and the restart program that puts a complete, verified set in
// place (all files or none) and starts the program again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvz {

constexpr int kUpdateHeaderBytes = 136, kUpdateFileBytes = 136, kUpdateMirrorBytes = 144;
constexpr int kUpdateMirrorsMax = 25;
constexpr int kRestartEntryBytes = 48;
constexpr int kUpdateReportBytes = 128;
constexpr const char* kUpdateConfigFile = "data/update_cfg.txt";
constexpr const char* kRestartListFile = "data/kvz_restart.bin";
constexpr const char* kUpdateStaging = "data/update";
constexpr const char* kInstanceLockFile = "data/kvz_instance.lock";
constexpr const char* kRestartProgram = "kvz_restart";
// The signed list of the update's files travels as one of its files.
constexpr const char* kManifestName = "kvz_update.sig";

extern int g_updateNumber;    // of the installed program, sent in the master's hello
extern int g_updateNotice;    // set when the stored version differs from the program's

struct UpdateFile {
  uint8_t source = 0;         // 0 the default server, else the chosen mirror
  uint8_t restartList = 0;
  char name[41] = {};         // relative to the program's folder
  char text[9] = {};
  uint32_t size = 0, crc = 0;
};
struct UpdateMirror {
  char prefix[81] = {};       // "host/path/"
  char site[41] = {};
  char country[21] = {};
};
struct UpdateInfo {
  bool headerSeen = false, complete = false;
  int fileCount = 0;
  uint32_t totalSize = 0;
  std::vector<UpdateFile> files;
  std::vector<UpdateMirror> mirrors;
  uint32_t lastRecordTime = 0;
};
extern UpdateInfo g_updateInfo;

// Reads "update_cfg.txt" (the data folder) and takes the instance lock every running copy holds.
void ReadUpdateConfig();
// The update number that text of "update_cfg.txt" gives: 1 when it names another version of the
// program (otherVersion then 1).
int ReadUpdateNumber(const std::string& text, int* otherVersion);
bool WriteUpdateConfig(int updateNumber);

// The records of the master link; false for a record that is refused (wrong size, bad name).
bool BeginUpdateInfo(const uint8_t* record, size_t size);
bool AddUpdateMirror(const uint8_t* record, size_t size);
bool AddUpdateFile(const uint8_t* record, size_t size);
// One record as the master link hands it: 136 bytes the header then the files, 144 a mirror.
bool HandleUpdateRecord(const uint8_t* record, size_t size);
// All files are in: true when the mirror list must be asked for; otherwise the default mirror (the
// settings) is the only one.
bool EndUpdateInfo();
void ResetUpdateInfo();

// Relative names made of A-Z a-z 0-9 "._-/" with no "..", "." or empty part and no leading "/".
bool IsUpdateFileName(const std::string& name);

struct ManifestEntry {
  std::string name;
  uint32_t size = 0;
  uint8_t digest[32] = {};
};
struct UpdateManifest {
  int updateNumber = 0;
  std::vector<ManifestEntry> entries;
};
// The signed list: a line of 128 hex digits (the Ed25519 signature of everything after that line),
// then "KVZ update <n>", then one "<size> <sha256 hex> <name>" line a file. False with why.
bool ParseManifest(const uint8_t* data, size_t size, const uint8_t publicKey[32], UpdateManifest* out,
                   std::string* why);
// The text after the signature line (exposed for the fuzzers: the signature keeps them from it).
bool ParseManifestBody(const std::string& body, UpdateManifest* out, std::string* why);
// The text of a signed list of files (for the tools and the tests that make updates).
std::string MakeManifest(int updateNumber, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                         const uint8_t secretKey[64]);
// The file's size and SHA-256 are the listed ones.
bool MatchesManifest(const UpdateManifest& m, const std::string& name, const std::vector<uint8_t>& data);

struct RestartEntry {
  char name[41] = {};
  char text[9] = {};
};
std::vector<uint8_t> EncodeRestartList(const std::vector<RestartEntry>& entries);
bool DecodeRestartList(const uint8_t* data, size_t size, std::vector<RestartEntry>* out);

// The restart program's work: every listed file checked against the signed list in the staging
// folder, then all put in place or none; then "update_cfg.txt" takes the new update number.
bool InstallUpdate(const std::string& listFile, const std::string& keyHex, std::string* why);
// Removes the staging folder and the restart list: what a stopped or refused update leaves.
void DiscardStagedUpdate();

// ---- The update run, driven by the update screen.
// Null when the update can run, else why not.
const char* CheckCanUpdate();
// Starts with the chosen mirror (index into the mirrors); null, or why it cannot.
const char* StartUpdate(int mirror);
enum UpdateStage : int { kUpdateIdle, kUpdateDownloading, kUpdateReady, kUpdateFailed, kUpdateCancelled };
// Moves the run on each frame; the stage it is in.
int StepUpdate();
const std::string& UpdateError();
// The file now fetched ("" when none) and the bytes of the files done.
const char* UpdateFileNow();
void CancelUpdate();
// Starts the restart program on the restart list; false (and why) when it cannot be started.
bool RestartForUpdate(std::string* why);
int UpdateReportCount();
const uint8_t* UpdateReport(int index);
// "%.0f MB" above 4.95, "%.1f MB" above 0.45, else "%.0f KB" of the value x 1024.
std::string FormatSize(float megabytes);

}  // namespace kvz
