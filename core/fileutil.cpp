/*
 * Resolves file names without regard to ASCII case and does whole-file reads, writes, renames,
 * listings and locking on the result. A save runs from WriteFileAtomic through CreateTempFile, a
 * write and CommitTempFile, so a reader of the target sees either the old contents or the new. The
 * streaming calls take their target as given, so other callers pass it through ResolvePath first
 * and hand the same path to both. FileLock stands apart: no write here takes it, and a caller that
 * reads, changes and saves must hold it across the whole sequence.
 */
#include "core/fileutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvz {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  // Without this check the subtraction below would wrap to a huge offset. For "Song.TXT" and
  // ".txt" the offset is 8 - 4 = 4.
  if (suffix.size() > s.size()) return false;
  return EqualNoCase(suffix, s.c_str() + (s.size() - suffix.size()));
}

bool PathExists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// Closes the stream on every way out of a function. The result of the close is dropped, so it
// suits reading; written files need the checks in CommitTempFile.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

}  // namespace

std::string ResolvePath(const std::string& name) {
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty()) return path;

  std::string out;
  size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool searching = true;  // once a component is missing, the rest cannot exist
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    std::string comp = path.substr(i, slash - i);
    bool last = slash == path.size();
    if (comp.empty() || comp == "." || comp == "..") {
      out += comp;
    } else {
      std::string candidate = out + comp;
      if (searching && !PathExists(candidate)) {
        std::string folder = out.empty() ? std::string(".") : out;
        std::string best;
        if (DIR* d = ::opendir(folder.c_str())) {
          while (dirent* e = ::readdir(d)) {
            // readdir has no fixed order, so the smallest name in byte order is kept: with "B.txt"
            // and "B.TXT" on disk, "b.txt" gives "B.TXT", since 'T' sorts before 't'.
            if (EqualNoCase(comp, e->d_name) && (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
              best = e->d_name;
          }
          ::closedir(d);
        }
        // A folder that cannot be opened ends up here too, and the component keeps the spelling it
        // was given.
        if (best.empty())
          searching = false;
        else
          comp = best;
      }
      out += comp;
    }
    if (!last) out += '/';
    i = slash + 1;
  }
  return out;
}

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  if (name[0] == '.' || name[0] == ' ') return false;
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::strchr(" _-.+()[]#!~", c) != nullptr;
    // strchr also finds the zero that ends its list, so an embedded zero byte would count as
    // allowed without the separate test.
    if (!ok || c == 0) return false;
  }
  return true;
}

bool IsPlainFileName(const std::string& name, size_t maxLength) {
  if (name.empty() || name.size() > maxLength || name[0] == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  // Taken as unsigned, bytes from 128 up pass the control-character test; as signed values they
  // would be negative and refused.
  for (unsigned char c : name) {
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

uint32_t GetFileTimeMinutes(const std::string& name) {
  struct stat st;
  if (::stat(ResolvePath(name).c_str(), &st) != 0) return 0;
  // Minutes since 1601-01-01, the epoch of the file times the formats were made with.
  int64_t seconds = static_cast<int64_t>(st.st_mtime) + 11644473600LL;
  // A modification time of 0 gives 11644473600 / 60 = 194074560. The seconds are dropped, so two
  // writes within one minute can give the same value.
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds / 60));
}

int FileExists(const std::string& name) {
  std::FILE* f = std::fopen(ResolvePath(name).c_str(), "rb");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

uint32_t GetFileLength(const std::string& name) {
  std::FILE* f = std::fopen(ResolvePath(name).c_str(), "rb");
  if (!f) return 0;
  FileCloser c{f};
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_size);
}

int CanAppendToFile(const std::string& name) {
  std::FILE* f = std::fopen(ResolvePath(name).c_str(), "ab");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& out) {
  // Cleared before the open, so a failed open leaves no old data behind. A later read error can
  // still leave part of the file in out.
  out.clear();
  std::FILE* f = std::fopen(ResolvePath(name).c_str(), "rb");
  if (!f) return false;
  FileCloser c{f};
  // Straight into room for the whole file; a file that grows meanwhile is read on to its end.
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
    out.resize(static_cast<size_t>(st.st_size));
    const size_t got = std::fread(out.data(), 1, out.size(), f);
    const bool short_ = got < out.size();
    out.resize(got);
    if (short_) return !std::ferror(f);
  }
  uint8_t chunk[65536];
  for (;;) {
    size_t got = std::fread(chunk, 1, sizeof chunk, f);
    out.insert(out.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  return !std::ferror(f);
}

namespace {

// The mode a plain create would give: 0666 less the process's umask, read without changing it.
mode_t CreationMode() {
  // Worked out at the first call and kept, so a umask changed later is not seen. With a mask of
  // 027 the mode is 0666 & ~027 = 0640.
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[128];
      while (std::fgets(line, sizeof line, f)) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          mask = static_cast<mode_t>(value & 0777);
          break;
        }
      }
      std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// A rename is only durable once the folder that holds the name is synced.
void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

namespace {

constexpr char kTempMark[] = ".~";  // a temporary is "<target>.~" and six letters or digits
constexpr size_t kTempLetters = 6;

bool IsTempFileName(const std::string& n) {
  const size_t mark = sizeof kTempMark - 1;
  // The strict comparison demands at least one character of target name before the mark.
  // "a.dat.~Ab12Z9" has 13 characters, so the mark is looked for at 13 - 6 - 2 = 5.
  if (n.size() <= mark + kTempLetters || n.compare(n.size() - kTempLetters - mark, mark, kTempMark) != 0) return false;
  for (size_t i = n.size() - kTempLetters; i < n.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(n[i]))) return false;
  return true;
}

void RemoveTempFilesIn(const std::string& folder, int depth, std::vector<std::string>* removed) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> subfolders;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string path = folder == "." ? n : folder + "/" + n;
    struct stat st;
    // lstat reports a symbolic link as itself, neither folder nor regular file, so links are
    // neither entered nor removed.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) subfolders.push_back(path);
    } else if (S_ISREG(st.st_mode) && IsTempFileName(n) && ::unlink(path.c_str()) == 0) {
      removed->push_back(path);
    }
  }
  ::closedir(d);
  // Visited after closedir, so the recursion holds one directory open at a time. Depth 0 stays in
  // the given folder.
  for (const std::string& f : subfolders) RemoveTempFilesIn(f, depth - 1, removed);
}

}  // namespace

std::vector<std::string> RemoveStaleTempFiles(const std::string& folder, int depth) {
  std::vector<std::string> removed;
  RemoveTempFilesIn(folder, depth, &removed);
  std::sort(removed.begin(), removed.end());
  return removed;
}

std::FILE* CreateTempFile(const std::string& target, std::string* tempName, bool privateFile) {
  // mkostemp needs six X's at the end and overwrites them in place, so kTempLetters must stay 6,
  // and IsTempFileName must match this layout.
  std::string name = target + kTempMark + std::string(kTempLetters, 'X');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // mkostemp creates the file as 0600 and fchmod ignores the umask, which is why CreationMode
  // applies the mask itself.
  if (::fchmod(fd, privateFile ? 0600 : CreationMode()) != 0) {
    ::close(fd);
    ::unlink(name.c_str());
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(name.c_str());
    return nullptr;
  }
  *tempName = name;
  return f;
}

void DiscardTempFile(std::FILE* file, const std::string& tempName) {
  if (file) std::fclose(file);
  if (!tempName.empty()) ::unlink(tempName.c_str());
}

bool CommitTempFile(std::FILE* file, const std::string& tempName, const std::string& target, bool ok) {
  if (!file) return false;
  // Each call stands to the left of ok, so an earlier failure does not skip the later steps, above
  // all fclose. The stream is closed whatever the result, and the caller must not use it again.
  ok = std::fflush(file) == 0 && !std::ferror(file) && ok;
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  ok = ::fsync(::fileno(file)) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(tempName.c_str(), target.c_str()) != 0) {
    ::unlink(tempName.c_str());
    return false;
  }
  SyncFolderOf(target);
  return true;
}

bool WriteFileAtomic(const std::string& name, const void* data, size_t size, bool privateFile) {
  std::string target = ResolvePath(name);
  std::string temp;
  std::FILE* f = CreateTempFile(target, &temp, privateFile);
  if (!f) return false;
  // Size 0 skips fwrite, so data may then be null, as it can be for an empty vector in
  // CopyWholeFile.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return CommitTempFile(f, temp, target, ok);
}

// The source is fully in memory before the target is replaced, so copying a file onto itself
// works. The copy gets the ordinary creation mode, not the source's.
int CopyWholeFile(const std::string& source, const std::string& target) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(source, data)) return 0;
  return WriteFileAtomic(target, data.data(), data.size()) ? 1 : 0;
}

int CompareFiles(const std::string& first, const std::string& second) {
  std::vector<uint8_t> a, b;
  if (!ReadWholeFile(first, a) || !ReadWholeFile(second, b)) return 0;
  return a == b ? 1 : 2;
}

bool TouchFile(const std::string& name) {
  // Now, not a copy of the file onto itself: nothing is rewritten, nothing can be lost.
  return utimensat(AT_FDCWD, ResolvePath(name).c_str(), nullptr, 0) == 0;
}

FileLock::FileLock(const std::string& name) {
  // A separate file carries the lock because a save renames a new file over the data file, and a
  // lock on the data file would stay with the replaced one. It is left on disk after release.
  const std::string lockName = ResolvePath(name + ".lock");
  fd_ = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  std::string source = ResolvePath(from), target = ResolvePath(to);
  // ResolvePath has already mapped the new name to an existing spelling, so this refuses case
  // variants the kernel's exact comparison could miss. Renaming "a.txt" to "A.txt" is refused for
  // the same reason.
  if (PathExists(target)) return false;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // Where the file system cannot refuse in the rename itself: a hard link fails when the name is taken.
  if (::link(source.c_str(), target.c_str()) != 0) return false;
  // Both names exist for a moment. If the old one cannot be removed, the new one is taken away
  // again and the call fails.
  if (::unlink(source.c_str()) != 0) {
    ::unlink(target.c_str());
    return false;
  }
  return true;
}

bool FolderExists(const std::string& name) {
  struct stat st;
  return ::stat(ResolvePath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& name) {
  std::string path = ResolvePath(name);
  // Starting at 1 passes over the leading slash of an absolute path. "a/b" makes "a" at i = 1 and
  // "a/b" at i = 3.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  // mkdir also reports EEXIST when a plain file holds the name, so the final path is checked to be
  // a folder.
  return FolderExists(path);
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> names;
  std::string path = ResolvePath(folder);
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || !EndsWithNoCase(n, suffix)) continue;
    struct stat st;
    if (::stat((path + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kvz
