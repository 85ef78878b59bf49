#pragma once
// Whole-file operations, folders and the path resolver. File names are relative to the program
// folder (the working folder) unless absolute; "\" separators are accepted and become "/".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvz {

// Finds the file or folder a name means without regard to ASCII case, one component at a time:
// an exact match wins, else the first case-insensitive match in byte order. Components that do not
// exist are kept as given, so the result also serves to create a new file.
std::string ResolvePath(const std::string& name);
// A name from outside (network, replay, layout, skin...) that may be used inside its own folder:
// 1..64 characters of letters, digits, space, "_-.+()[]#!~", not starting with "." or space.
bool IsPlainFileName(const std::string& name);
// A looser form for names that may hold code-page bytes (driver names, handed-over files): at most
// maxLength bytes, no separator, no "..", no leading dot, no control characters.
bool IsPlainFileName(const std::string& name, size_t maxLength);

// Last-write time in minutes since 1601 (low 32 bits); 0 when there is no such file.
uint32_t GetFileTimeMinutes(const std::string& name);
int FileExists(const std::string& name);
uint32_t GetFileLength(const std::string& name);
// 1 when the file can be opened for appending (an absent file is created, empty).
int CanAppendToFile(const std::string& name);
// 1 on success, 0 when either file cannot be opened; the target is replaced atomically.
int CopyWholeFile(const std::string& source, const std::string& target);
// 0 when either cannot be opened, 1 when equal, 2 when different.
int CompareFiles(const std::string& first, const std::string& second);

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& out);
// Every file the program saves is replaced whole: the data goes to a temporary file of a unique name
// in the target's folder (two instances saving the same file never share one), is flushed and synced,
// then renamed over the target, and the folder is synced. On any failure the old file is kept and the
// temporary removed. A private file (passwords) is created readable by its owner only.
bool WriteFileAtomic(const std::string& name, const void* data, size_t size, bool privateFile = false);
// The two halves of WriteFileAtomic for writers that stream: CreateTempFile opens a new temporary
// beside the target (null on failure) and names it in *tempName; CommitTempFile flushes, syncs and
// closes it and renames it into place when ok and every step succeeded, else removes it. True when
// the target now holds the new contents.
std::FILE* CreateTempFile(const std::string& target, std::string* tempName, bool privateFile = false);
bool CommitTempFile(std::FILE* file, const std::string& tempName, const std::string& target, bool ok = true);
// Closes and removes a temporary file from CreateTempFile; the target stays as it was.
void DiscardTempFile(std::FILE* file, const std::string& tempName);
// Removes the temporaries a write cut short left behind (the CreateTempFile names) in the folder and
// its sub-folders down to depth levels (symbolic links are not followed); returns the removed paths.
// Only for a start with no other instance running: that one may be writing through them.
std::vector<std::string> RemoveStaleTempFiles(const std::string& folder, int depth);

// Gives an existing file the current time as its last-write time (it becomes the newest); false when
// there is no such file.
bool TouchFile(const std::string& name);

// Renames a file only when the new name is free (compared without regard to case); false when the
// target exists or the rename fails. Never replaces a file.
bool RenameNoReplace(const std::string& from, const std::string& to);

// An exclusive lock shared by every instance of the program on one file's lock file ("<name>.lock"
// beside it), held while this lives: a read-change-write of the file under it never loses another
// instance's change. Waits for the other holder; held() is false when the lock file cannot be made
// (a missing folder), and the caller then goes on unlocked.
class FileLock {
 public:
  explicit FileLock(const std::string& name);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

bool FolderExists(const std::string& name);
// Creates the folder and any missing parents; true when it exists afterwards.
bool MakeFolder(const std::string& name);
// Names (not paths) of the plain files in a folder whose names end with suffix (ASCII case ignored),
// sorted in byte order so that every computer lists them alike.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix = "");

}  // namespace kvz
