// The restart list and the restart program's install: all files of a verified set, or none.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "core/bytes.h"
#include "core/fileutil.h"
#include "net/update.h"
#include "platform/signature.h"

namespace kvz {

namespace fs = std::filesystem;

// The layout is a 4-byte little-endian count, then 48 bytes an entry: 40 of name and 8 of text, so
// two entries make 100 bytes. The buffer starts zeroed, and the last byte of each entry's arrays
// is not stored.
std::vector<uint8_t> EncodeRestartList(const std::vector<RestartEntry>& entries) {
  std::vector<uint8_t> out(4 + entries.size() * kRestartEntryBytes, 0);
  PutLe32(out.data(), uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* p = out.data() + 4 + i * kRestartEntryBytes;
    PutTextField(p, entries[i].name, 40);
    std::memcpy(p + 40, entries[i].text, 8);
  }
  return out;
}

// The size must match the count exactly, which keeps the copies below inside the data: a count of
// 2 is accepted only with 100 bytes. After a bad name, out still holds the entries before it, so
// callers must go by the result.
bool DecodeRestartList(const uint8_t* data, size_t size, std::vector<RestartEntry>* out) {
  out->clear();
  if (size < 4) return false;
  const uint32_t n = GetLe32(data);
  if (n > 255 || size != 4 + size_t(n) * kRestartEntryBytes) return false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* p = data + 4 + size_t(i) * kRestartEntryBytes;
    RestartEntry e;
    // The 41-byte field starts as zeros, so a name that fills all 40 stored bytes still ends in a
    // null.
    std::memcpy(e.name, p, 40);
    std::memcpy(e.text, p + 40, 8);
    // The names become paths to write, rename and remove, so one unacceptable name refuses the
    // whole list.
    if (!IsUpdateFileName(e.name)) return false;
    out->push_back(e);
  }
  return true;
}

namespace {

std::string Staged(const std::string& name) { return std::string(kUpdateStaging) + "/" + name; }

bool CopyInPlace(const std::string& from, const std::string& to, mode_t mode) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(from, data)) return false;
  std::error_code ec;
  // A bare file name has an empty parent path, so the current folder stands in for it.
  fs::create_directories(fs::path(to).parent_path().empty() ? fs::path(".") : fs::path(to).parent_path(), ec);
  if (ec) return false;
  FILE* f = std::fopen(to.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fflush(f) == 0 && ok;
  // The close comes before the test of ok, so the file is closed even after a failed write, and an
  // error that shows only on closing still counts.
  ok = std::fclose(f) == 0 && ok;
  return ok && ::chmod(to.c_str(), mode) == 0;
}

}  // namespace

// The error_code overloads keep a missing folder or list from throwing; install calls this on
// refusal and on success alike.
void DiscardStagedUpdate() {
  std::error_code ec;
  fs::remove_all(kUpdateStaging, ec);
  fs::remove(kRestartListFile, ec);
}

bool InstallUpdate(const std::string& listFile, const std::string& keyHex, std::string* why) {
  std::vector<uint8_t> bytes;
  std::vector<RestartEntry> entries;
  if (!ReadWholeFile(listFile, bytes) || !DecodeRestartList(bytes.data(), bytes.size(), &entries)) {
    *why = "The restarter data file is damaged";
    DiscardStagedUpdate();
    return false;
  }
  uint8_t key[32];
  UpdateManifest manifest;
  if (!platform::HexToBytes(keyHex, key, sizeof key)) {
    *why = "No update key is set";
    DiscardStagedUpdate();
    return false;
  }
  if (!ReadWholeFile(Staged(kManifestName), bytes) || !ParseManifest(bytes.data(), bytes.size(), key, &manifest, why)) {
    // A failed read never reaches ParseManifest, so no reason may have been given yet.
    if (why->empty()) *why = "The list of files could not be read";
    DiscardStagedUpdate();
    return false;
  }
  // Checked again here: nothing changed between the program's check and the install.
  for (const RestartEntry& e : entries) {
    if (!ReadWholeFile(Staged(e.name), bytes) || !MatchesManifest(manifest, e.name, bytes)) {
      *why = std::string("Not as signed : ") + e.name;
      DiscardStagedUpdate();
      return false;
    }
  }
  // Each new file beside its target first; then the old ones step aside and the new ones take their
  // names. Any failure puts every old file back.
  const size_t n = entries.size();
  std::vector<int> stage(n, 0);  // 1 new copy made, 2 old kept aside, 3 new in place
  bool ok = true;
  for (size_t i = 0; i < n && ok; ++i) {
    const std::string target = entries[i].name;
    struct stat st {};
    // A replaced file keeps its permission bits, so a 0755 program stays executable; a file new to
    // the folder gets 0644.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
    // The long copying, where a full disk would show, is done before any target is touched.
    ok = CopyInPlace(Staged(target), target + ".kvznew", mode);
    if (ok) stage[i] = 1;
  }
  for (size_t i = 0; i < n && ok; ++i) {
    const std::string target = entries[i].name;
    if (FileExists(target)) {
      // Both renames stay within one folder, so no data is copied while the target's name is
      // briefly missing.
      ok = std::rename(target.c_str(), (target + ".kvzold").c_str()) == 0;
      if (ok) stage[i] = 2;
    }
    if (ok) {
      ok = std::rename((target + ".kvznew").c_str(), target.c_str()) == 0;
      if (ok) stage[i] = 3;
    }
  }
  std::error_code ec;
  for (size_t i = 0; i < n; ++i) {
    const std::string target = entries[i].name;
    const bool hadOld = FileExists(target + ".kvzold") != 0;
    if (!ok) {
      // A new file with no old one set aside was added by this update, so undoing means removing
      // it; elsewhere the rename below puts the old file over the new one.
      if (stage[i] == 3 && !hadOld) fs::remove(target, ec);
      if (hadOld) std::rename((target + ".kvzold").c_str(), target.c_str());
    }
    // This runs after success too, where it drops the old copies that are no longer needed for
    // going back.
    fs::remove(target + ".kvznew", ec);
    fs::remove(target + ".kvzold", ec);
  }
  DiscardStagedUpdate();
  if (!ok) {
    *why = "The files could not be put in place; the program is unchanged";
    return false;
  }
  // The number comes from the signed list and is written only once every file is in place.
  WriteUpdateConfig(manifest.updateNumber);
  return true;
}

}  // namespace kvz
