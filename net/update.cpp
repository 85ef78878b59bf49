/*
 * Fetches an update file by file, checks the files against a signed list and hands the staged set
 * to a restarter program. Records passed to HandleUpdateRecord fill g_updateInfo, and
 * EndUpdateInfo then puts the signed list first. StartUpdate opens a run in g_run; repeated
 * StepUpdate calls notice a finished download and start the next one, until the run is ready,
 * failed or cancelled. RestartForUpdate then acts on a ready run. The announced files and mirrors
 * must stay as they are during a run, because g_run refers to them by index.
 */
#include "net/update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/bytes.h"
#include "core/config.h"
#include "core/crc32.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/program.h"
#include "core/uitext.h"
#include "net/downloads.h"
#include "platform/clock.h"
#include "platform/signature.h"
#include "platform/spawn.h"
#include "ui/message.h"

namespace kvz {

int g_updateNumber = 1;
// Set to 1 when the config file was written for another program version.
int g_updateNotice = 0;
UpdateInfo g_updateInfo;

namespace {

// WriteUpdateConfig and ReadUpdateNumber both take the version from here, so the fallback text
// compares equal to itself.
std::string ProgramVersion() { return g_versionText.empty() ? std::string("0.7K3") : g_versionText; }

void CopyField(char* out, size_t size, const uint8_t* field, size_t fieldSize) {
  std::memset(out, 0, size);
  // At most size - 1 bytes are copied, so the last zero stays and a field without a terminator
  // still ends.
  std::memcpy(out, field, std::min(size - 1, fieldSize));
}

// ---- The run.
struct UpdateRun {
  int stage = kUpdateIdle;
  int mirror = 0;
  // Index into g_updateInfo.files; it moves on when a file is fetched or found up to date.
  size_t file = 0;
  bool fromDefault = false;     // this file is fetched again from the default server
  bool downloading = false;
  std::string server;           // of the running download, for its report
  std::string error;
  UpdateManifest manifest;
  // True once the list's signature has passed and it covers the announced files. Until then
  // LocalUpToDate accepts nothing.
  bool manifestRead = false;
  // The files fetched by this run, without the signed list and without those already up to date.
  std::vector<RestartEntry> restart;
  std::vector<std::vector<uint8_t>> reports;
};
UpdateRun g_run;

std::string StagedPath(const std::string& name) { return std::string(kUpdateStaging) + "/" + name; }

void AddReport(const std::string& server, const char* name, int result) {
  std::vector<uint8_t> r(kUpdateReportBytes, 0);
  std::memcpy(r.data(), "URP", 3);
  PutTextField(r.data() + 4, server.c_str(), 80);
  PutTextField(r.data() + 84, name, 40);
  // A result of 0 travels as 255.
  r[124] = uint8_t(result == 0 ? 255 : result);
  // A file has at most two attempts, one from a mirror and one from the default server, which sets
  // the bound.
  if (g_run.reports.size() < 2 * g_updateInfo.files.size() + 2) g_run.reports.push_back(std::move(r));
}

void Fail(const std::string& why) {
  g_run.stage = kUpdateFailed;
  g_run.error = why;
  g_run.downloading = false;
  WriteLogFormat("update stopped : %s", why.c_str());
  // Nothing of a broken set stays to be installed.
  DiscardStagedUpdate();
}

// The size is compared first, which spares the digest work for most changed files. An installed
// file must match both the signed digest and the announced CRC to be skipped.
bool LocalUpToDate(const UpdateFile& f) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(f.name, data) || data.size() != f.size) return false;
  if (!g_run.manifestRead || !MatchesManifest(g_run.manifest, f.name, data)) return false;
  return Crc32Block(data.data(), data.size()) == f.crc;
}

bool MakeParentFolders(const std::string& path) {
  // Creates the folders from the outside in: "a/b/c" makes "a", then "a/b", and leaves "c" as the
  // file.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (!FolderExists(folder) && !MakeFolder(folder)) return false;
  }
  return true;
}

// The signed list comes first; every other file is checked against it as it arrives.
bool ReadManifest(std::string* why) {
  uint8_t key[32];
  if (!platform::HexToBytes(g_updateKey, key, sizeof key)) {
    *why = "No update key is set";
    return false;
  }
  std::vector<uint8_t> data;
  if (!ReadWholeFile(StagedPath(kManifestName), data)) {
    *why = "The list of files could not be read";
    return false;
  }
  if (!ParseManifest(data.data(), data.size(), key, &g_run.manifest, why)) return false;
  // The announcement itself is unsigned, so each announced name and size must appear in the signed
  // list before any other file is fetched. The list cannot contain its own digest and is passed
  // over.
  for (const UpdateFile& f : g_updateInfo.files) {
    if (std::strcmp(f.name, kManifestName) == 0) continue;
    bool listed = false;
    for (const ManifestEntry& e : g_run.manifest.entries) listed = listed || (e.name == f.name && e.size == f.size);
    if (!listed) {
      *why = std::string("Not in the signed list : ") + f.name;
      return false;
    }
  }
  g_run.manifestRead = true;
  return true;
}

void NextFile();

void FileDone() {
  const UpdateFile& f = g_updateInfo.files[g_run.file];
  AddMessageFormat("%s %s", "Downloaded :", f.name);
  if (std::strcmp(f.name, kManifestName) != 0) {
    RestartEntry e;
    std::snprintf(e.name, sizeof e.name, "%s", f.name);
    std::memcpy(e.text, f.text, sizeof e.text);
    g_run.restart.push_back(e);
  }
  ++g_run.file;
  // A fallback to the default server holds for one file; the next one tries the mirror again.
  g_run.fromDefault = false;
  NextFile();
}

void StartFile() {
  const UpdateFile& f = g_updateInfo.files[g_run.file];
  const bool isManifest = std::strcmp(f.name, kManifestName) == 0;
  // An up-to-date file is reported but not added to the restart list, so the restarter is not
  // asked to install it. NextFile and StartFile call each other through a run of such files.
  if (!isManifest && LocalUpToDate(f)) {
    AddReport("", f.name, kDlUpToDate);
    ++g_run.file;
    NextFile();
    return;
  }
  // A file with source 0 always comes from the default server; others use the chosen mirror unless
  // it has already failed for this file or there are none.
  const bool useDefault = f.source == 0 || g_run.fromDefault || g_updateInfo.mirrors.empty();
  g_run.server = useDefault ? std::string(g_updateServer) : std::string(g_updateInfo.mirrors[size_t(g_run.mirror)].prefix);
  if (!g_run.server.empty() && g_run.server.back() != '/') g_run.server += '/';
  const std::string url = g_run.server + f.name, staged = StagedPath(f.name);
  if (!MakeParentFolders(staged)) {
    Fail("Could not create the update folder");
    return;
  }
  if (const char* why = StartFileDownload(url.c_str(), staged.c_str(), f.size, f.crc)) {
    Fail(why);
    return;
  }
  g_run.downloading = true;
}

void NextFile() {
  // Ends the chain when a call before it has failed or cancelled the run.
  if (g_run.stage != kUpdateDownloading) return;
  if (g_run.file >= g_updateInfo.files.size()) {
    g_run.stage = kUpdateReady;
    AddInfoMessage(TranslateMessageText("Restarting..."));
    return;
  }
  StartFile();
}

// A file has come: checked against the signed list before it counts.
void DownloadEnded(int result) {
  // Cleared first, because FileDone or StartFile below may start another download and set it
  // again.
  g_run.downloading = false;
  const UpdateFile& f = g_updateInfo.files[g_run.file];
  AddReport(g_run.server, f.name, result);
  std::string why;
  if (result == kDlDone) {
    if (std::strcmp(f.name, kManifestName) == 0) {
      // A list that fails its check ends the run at once, even when it came from a mirror; other
      // files get a second try.
      if (!ReadManifest(&why)) {
        Fail(why);
        return;
      }
    } else {
      std::vector<uint8_t> data;
      if (!ReadWholeFile(StagedPath(f.name), data) || !MatchesManifest(g_run.manifest, f.name, data)) {
        std::remove(StagedPath(f.name).c_str());
        // The changed result sends a file that does not match the signed list down the same path
        // as a failed transfer.
        result = kDlCorrupted;
        why = std::string("Not as signed : ") + f.name;
      }
    }
  }
  if (result == kDlDone) {
    FileDone();
    return;
  }
  if (result == kDlCancelled) {
    g_run.stage = kUpdateCancelled;
    return;
  }
  if (why.empty()) why = DownloadResultText(result);
  // True at most once per file, since fromDefault is set before the retry; a second failure ends
  // the run.
  const bool fromMirror = f.source != 0 && !g_run.fromDefault && !g_updateInfo.mirrors.empty();
  if (fromMirror) {
    AddMessageFormat("%s : ^L%s", g_updateInfo.mirrors[size_t(g_run.mirror)].site, why.c_str());
    AddMessageFormat("%s %s", TranslateMessageText("Trying again from the default server"), g_updateSite);
    g_run.fromDefault = true;
    StartFile();
    return;
  }
  // Nothing of a broken set is installed.
  Fail(why);
}

}  // namespace

void ReadUpdateConfig() {
  // The defaults are set before reading, so a missing config file means update 1 and no notice.
  g_updateNumber = 1;
  g_updateNotice = 0;
  // CheckCanUpdate in another running instance tests this same lock.
  platform::HoldInstanceLock(kInstanceLockFile);
  std::vector<uint8_t> data;
  if (!ReadWholeFile(kUpdateConfigFile, data)) return;
  g_updateNumber = ReadUpdateNumber(std::string(data.begin(), data.end()), &g_updateNotice);
}

// Scans the text for the two keywords wherever they stand. For program version A, "Version A" and
// "Update 12" give 12; for program version B the same text gives 1 and sets otherVersion.
int ReadUpdateNumber(const std::string& text, int* otherVersion) {
  std::string version;
  int number = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 8, "Version ") == 0) {
      size_t j = i + 8;
      while (j < text.size() && version.size() < 8 && text[j] != '\r' && text[j] != '\n') version += text[j++];
      i = j;
    } else if (text.compare(i, 7, "Update ") == 0) {
      int v = 0, digits = 0;
      size_t j = i + 7;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9' && digits < 4) v = v * 10 + (text[j++] - '0'), ++digits;
      // At most four digits are read, so v cannot overflow. A number such as 300, or a line
      // without digits, leaves the earlier value.
      if (digits > 0 && v <= 255) number = v;
      i = j;
    }
  }
  *otherVersion = version != ProgramVersion() ? 1 : 0;
  return *otherVersion ? 1 : number;
}

bool WriteUpdateConfig(int updateNumber) {
  char text[64];
  // The clamp matches the range ReadUpdateNumber accepts.
  std::snprintf(text, sizeof text, "Version %s\nUpdate %d\n", ProgramVersion().c_str(), std::clamp(updateNumber, 0, 255));
  return WriteFileAtomic(kUpdateConfigFile, text, std::strlen(text));
}

bool BeginUpdateInfo(const uint8_t* r, size_t size) {
  if (size != kUpdateHeaderBytes) return false;
  // The reset also drops the mirrors, so mirror records must follow the header they belong to.
  ResetUpdateInfo();
  g_updateInfo.headerSeen = true;
  g_updateInfo.fileCount = r[9];
  g_updateInfo.totalSize = GetLe32(r + 128);
  g_updateInfo.lastRecordTime = platform::TimeMs();
  return true;
}

bool AddUpdateMirror(const uint8_t* r, size_t size) {
  if (size != kUpdateMirrorBytes) return false;
  g_updateInfo.lastRecordTime = platform::TimeMs();
  // Mirrors beyond the limit are dropped but count as handled, and they still refresh the record
  // time.
  if (g_updateInfo.mirrors.size() >= kUpdateMirrorsMax) return true;
  UpdateMirror m;
  CopyField(m.prefix, sizeof m.prefix, r + 4, 80);
  CopyField(m.site, sizeof m.site, r + 84, 40);
  CopyField(m.country, sizeof m.country, r + 124, 20);
  // The prefix becomes part of a request: a host, a slash, a path, nothing that breaks the line.
  const char* slash = std::strchr(m.prefix, '/');
  // The first slash must exist and have a host before it: "host/path" passes, "/path" and "host"
  // do not.
  if (!slash || slash == m.prefix) return false;
  for (const char* p = m.prefix; *p; ++p)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 127) return false;
  g_updateInfo.mirrors.push_back(m);
  return true;
}

bool AddUpdateFile(const uint8_t* r, size_t size) {
  if (size != kUpdateFileBytes || !g_updateInfo.headerSeen) return false;
  // Files beyond the count in the header are refused, so the set completes exactly when the last
  // announced one is accepted.
  if (int(g_updateInfo.files.size()) >= g_updateInfo.fileCount) return false;
  UpdateFile f;
  f.source = r[10];
  f.restartList = r[11];
  CopyField(f.name, sizeof f.name, r + 80, 40);
  CopyField(f.text, sizeof f.text, r + 120, 8);
  f.size = GetLe32(r + 128);
  f.crc = GetLe32(r + 132);
  if (!IsUpdateFileName(f.name) || f.size > kFileSizeLimit) return false;
  // A repeated name would make two downloads write the same staged path.
  for (const UpdateFile& other : g_updateInfo.files)
    if (std::strcmp(other.name, f.name) == 0) return false;
  g_updateInfo.files.push_back(f);
  g_updateInfo.lastRecordTime = platform::TimeMs();
  if (int(g_updateInfo.files.size()) == g_updateInfo.fileCount) g_updateInfo.complete = true;
  return true;
}

bool HandleUpdateRecord(const uint8_t* r, size_t size) {
  if (size == kUpdateMirrorBytes) return AddUpdateMirror(r, size);
  if (size != kUpdateHeaderBytes) return false;
  // Header and file records are told apart by state, not content: the first one, or one that
  // follows a complete set, starts a new set, and those between are files.
  if (!g_updateInfo.headerSeen || g_updateInfo.complete) return BeginUpdateInfo(r, size);
  return AddUpdateFile(r, size);
}

bool EndUpdateInfo() {
  // The signed list is fetched before everything it vouches for.
  std::stable_partition(g_updateInfo.files.begin(), g_updateInfo.files.end(),
                        [](const UpdateFile& f) { return std::strcmp(f.name, kManifestName) == 0; });
  // The result is true when at least one file may come from a mirror. Otherwise the default server
  // is entered as the one mirror if the list is empty.
  for (const UpdateFile& f : g_updateInfo.files)
    if (f.source != 0) return true;
  if (g_updateInfo.mirrors.empty()) {
    UpdateMirror m;
    std::snprintf(m.prefix, sizeof m.prefix, "%s", g_updateServer);
    std::snprintf(m.site, sizeof m.site, "%s", g_updateSite);
    std::snprintf(m.country, sizeof m.country, "%s", "Local");
    g_updateInfo.mirrors.push_back(m);
  }
  return false;
}

void ResetUpdateInfo() { g_updateInfo = UpdateInfo{}; }

// Accepts relative paths of plain ASCII letters, digits, dots, underscores and hyphens.
// "data/a.txt" passes; "../a", "a//b" and "a/" fail, the last because its final part is empty. The
// 39 characters leave room for the terminator in a 40-byte field.
bool IsUpdateFileName(const std::string& name) {
  if (name.empty() || name.size() > 39 || name[0] == '/') return false;
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
      if (!ok) return false;
    }
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

bool ParseManifest(const uint8_t* data, size_t size, const uint8_t publicKey[32], UpdateManifest* out,
                   std::string* why) {
  *out = UpdateManifest{};
  const char* text = reinterpret_cast<const char*>(data);
  // The layout is 128 hex digits for the 64-byte signature, a line break at index 128, then the
  // signed body from index 129.
  if (size < 129 || size > 65536 || text[128] != '\n') {
    *why = "The list of files is damaged";
    return false;
  }
  uint8_t signature[64];
  if (!platform::HexToBytes(std::string(text, 128), signature, sizeof signature)) {
    *why = "The list of files is damaged";
    return false;
  }
  // The signature covers every byte after that line break and is verified before the body is
  // parsed.
  if (!platform::VerifySignature(signature, data + 129, size - 129, publicKey)) {
    *why = "The update is not signed with the update key";
    return false;
  }
  // Signed by the project: still read with every bound checked.
  return ParseManifestBody(std::string(text + 129, size - 129), out, why);
}

bool ParseManifestBody(const std::string& body, UpdateManifest* out, std::string* why) {
  *out = UpdateManifest{};
  size_t at = 0;
  bool first = true;
  while (at < body.size()) {
    size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    std::string line = body.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (first) {
      int n = -1;
      char extra = 0;
      // The %c catches trailing text: "KVZ update 12" converts one value and passes, "KVZ update
      // 12x" converts two and is refused.
      if (std::sscanf(line.c_str(), "KVZ update %d%c", &n, &extra) != 1 || n < 0 || n > 255) {
        *why = "The list of files is damaged";
        return false;
      }
      out->updateNumber = n;
      first = false;
      continue;
    }
    const size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    ManifestEntry e;
    unsigned long long sizeValue = 0;
    // The size may have at most ten digits, so strtoull cannot overflow before the value is held
    // to kFileSizeLimit.
    bool ok = a != std::string::npos && b != std::string::npos && a > 0 && a <= 10;
    for (size_t i = 0; ok && i < a; ++i) ok = line[i] >= '0' && line[i] <= '9';
    if (ok) sizeValue = std::strtoull(line.substr(0, a).c_str(), nullptr, 10);
    ok = ok && sizeValue <= kFileSizeLimit && platform::HexToBytes(line.substr(a + 1, b - a - 1), e.digest, 32);
    if (ok) e.name = line.substr(b + 1);
    ok = ok && IsUpdateFileName(e.name) && out->entries.size() < 256;
    // Names must be unique, because MatchesManifest decides by the first entry with the name.
    for (const ManifestEntry& other : out->entries) ok = ok && other.name != e.name;
    if (!ok) {
      *why = "The list of files is damaged";
      return false;
    }
    e.size = uint32_t(sizeValue);
    out->entries.push_back(e);
  }
  // A body with no line but blank ones never reached the heading, so it is refused as well.
  if (first) {
    *why = "The list of files is damaged";
    return false;
  }
  return true;
}

// Writes the form ParseManifest reads. The body is finished before signing, since any later change
// to it would break the signature.
std::string MakeManifest(int updateNumber, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                         const uint8_t secretKey[64]) {
  std::string body = "KVZ update " + std::to_string(updateNumber) + "\n";
  for (const auto& [name, data] : files) {
    uint8_t digest[32];
    platform::Sha256(data.data(), data.size(), digest);
    body += std::to_string(data.size()) + " " + platform::BytesToHex(digest, 32) + " " + name + "\n";
  }
  uint8_t signature[64];
  platform::SignMessage(reinterpret_cast<const uint8_t*>(body.data()), body.size(), secretKey, signature);
  return platform::BytesToHex(signature, 64) + "\n" + body;
}

bool MatchesManifest(const UpdateManifest& m, const std::string& name, const std::vector<uint8_t>& data) {
  for (const ManifestEntry& e : m.entries) {
    if (e.name != name) continue;
    if (e.size != data.size()) return false;
    uint8_t digest[32];
    platform::Sha256(data.data(), data.size(), digest);
    return std::memcmp(digest, e.digest, 32) == 0;
  }
  // A name that is not listed counts as a mismatch.
  return false;
}

// Returns the reason for refusal, or null when the update may go on. It is asked at the start and
// again before the restart, as another instance may have opened meanwhile.
const char* CheckCanUpdate() {
  if (platform::OtherInstanceHolds(kInstanceLockFile)) return "Another instance of KVZ is running";
  if (!FileExists(kRestartProgram)) return "Could not open the restarter program";
  return nullptr;
}

const char* StartUpdate(int mirror) {
  if (g_run.stage == kUpdateDownloading) return "Could not initialise";
  if (!g_updateInfo.complete || g_updateInfo.files.empty()) return "Did not receive automatic update information";
  // Without the project's key nothing downloaded could be trusted: the update is only announced.
  uint8_t key[32];
  if (!platform::HexToBytes(g_updateKey, key, sizeof key)) return "An update is available; with no update key set nothing is installed";
  // EndUpdateInfo moves the list to the front, so it has to run first unless the list was already
  // announced first.
  if (g_updateInfo.files.front().name != std::string(kManifestName)) return "The update has no signed list of files";
  if (const char* why = CheckCanUpdate()) return why;
  if (!FolderExists(kUpdateStaging) && !MakeFolder(kUpdateStaging)) return "Could not create the restarter data file";
  if (!CanAppendToFile(kRestartListFile)) return "Could not create the restarter data file";
  g_run = UpdateRun{};
  // With three mirrors a choice of 7 becomes 2; with none the index is 0 and StartFile goes to the
  // default server.
  g_run.mirror = std::clamp(mirror, 0, std::max(0, int(g_updateInfo.mirrors.size()) - 1));
  g_run.stage = kUpdateDownloading;
  NextFile();
  // NextFile can fail before any download starts. The returned text belongs to g_run and lasts
  // until its error changes.
  return g_run.stage == kUpdateFailed ? g_run.error.c_str() : nullptr;
}

int StepUpdate() {
  if (g_run.stage == kUpdateDownloading && g_run.downloading) {
    const DownloadStatus& d = Download();
    // The run advances only through these calls, so the caller has to keep polling while the stage
    // is downloading.
    if (!d.busy) DownloadEnded(d.result);
  }
  return g_run.stage;
}

const std::string& UpdateError() { return g_run.error; }

const char* UpdateFileNow() {
  return g_run.downloading && g_run.file < g_updateInfo.files.size() ? g_updateInfo.files[g_run.file].name : "";
}

void CancelUpdate() {
  if (g_run.stage != kUpdateDownloading) return;
  CancelDownload();
  StepUpdate();
  // Whatever stage StepUpdate arrived at, the run ends as cancelled and the staged files are
  // discarded.
  g_run.stage = kUpdateCancelled;
  DiscardStagedUpdate();
}

bool RestartForUpdate(std::string* why) {
  if (g_run.stage != kUpdateReady) {
    *why = "Could not start the restarter";
    return false;
  }
  if (const char* w = CheckCanUpdate()) {
    *why = w;
    return false;
  }
  // Every file once more, just before the list that installs them is written.
  std::vector<uint8_t> data;
  for (const RestartEntry& e : g_run.restart) {
    // Staged files lie on disk between download and restart, so their digests are compared again
    // here.
    if (!ReadWholeFile(StagedPath(e.name), data) || !MatchesManifest(g_run.manifest, e.name, data)) {
      *why = std::string("Not as signed : ") + e.name;
      return false;
    }
  }
  const std::vector<uint8_t> list = EncodeRestartList(g_run.restart);
  if (!WriteFileAtomic(kRestartListFile, list.data(), list.size())) {
    *why = "Could not create the restarter data file";
    return false;
  }
  // The restarter receives the list's path and the update key as its arguments.
  if (!platform::StartProgram(std::string("./") + kRestartProgram, {kRestartListFile, g_updateKey})) {
    *why = "Could not start the restarter";
    return false;
  }
  return true;
}

int UpdateReportCount() { return int(g_run.reports.size()); }
// The index must be below UpdateReportCount. The pointer lasts until the next run replaces g_run.
const uint8_t* UpdateReport(int index) { return g_run.reports[size_t(index)].data(); }

std::string FormatSize(float mb) {
  char text[32];
  // The limits sit at rounding points: 12.3 gives "12 MB", 2.5 gives "2.5 MB" and 0.3 gives "307
  // KB".
  if (mb > 4.95f)
    std::snprintf(text, sizeof text, "%.0f MB", double(mb));
  else if (mb > 0.45f)
    std::snprintf(text, sizeof text, "%.1f MB", double(mb));
  else
    std::snprintf(text, sizeof text, "%.0f KB", double(mb * 1024.0f));
  return text;
}

}  // namespace kvz
