/*
 * Reads and writes tagged binary files through one stream object that does one or the other at a
 * time. Typed reads all end in ReadRaw and typed writes in WriteRaw; both record trouble in one
 * sticky flag, so a caller can run through a whole record and test once. Load builds on OpenRead
 * and moves the body into memory, which SeekRead depends on. Create writes to a temporary file,
 * and Close decides from the flag whether it replaces the final one.
 */
#include "core/datafile.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "core/fileutil.h"
#include "core/log.h"
#include "core/services.h"
#include "core/textutil.h"
#include "core/uitext.h"

namespace kvz {

namespace {

// The message box over the screen (a message line when the screen is covered).
void ShowFilePair(Screen* screen, const char* text, const std::string& name) {
  // Without a screen the failure is silent here, and the caller learns of it from the return value
  // and LastError().
  if (screen) ShowMessagePair(screen, text, name.c_str());
}

}  // namespace

// A write stream dropped without Close() was abandoned half-way (an early return on an error): its
// temporary file is removed and the old file stays.
DataFile::~DataFile() {
  if (open_ && writing_) {
    DiscardTempFile(file_, tempName_);
    // The handle was given up with the temporary file; clearing it keeps Reset from closing it a
    // second time.
    file_ = nullptr;
  }
  Reset();
}

// Leaves failed_, lastError_ and mode_ alone, so Close can still report a failure after the stream
// is gone.
void DataFile::Reset() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  buffer_.clear();
  buffer_.shrink_to_fit();
  pos_ = 0;
  open_ = false;
  writing_ = false;
  finalName_.clear();
  tempName_.clear();
}

const char* DataFile::OpenRead(const std::string& name, const char* magic, int* version, int highestVersion) {
  Close();
  // Cleared only after Close, which may itself set the flag for the previous stream.
  failed_ = false;
  lastError_ = nullptr;
  mode_ = kModeFile;
  file_ = std::fopen(ResolvePath(name).c_str(), "rb");
  if (!file_) return lastError_ = Tx("3a_cnocolon");
  uint8_t header[8] = {};
  size_t got = std::fread(header, 1, 8, file_);
  bool magicOk = got >= 6 && std::strlen(magic) == 6;
  for (int i = 0; magicOk && i < 6; i++) magicOk = header[i] == static_cast<uint8_t>(magic[i]);
  if (!magicOk) {
    Reset();
    return lastError_ = Tx("3a_filenohc");
  }
  if (got < 8) {  // a magic without its version is no valid header either
    Reset();
    return lastError_ = Tx("3a_filenohc");
  }
  // Header bytes 1 and 2 give version 258. It is handed out before the range check, so the caller
  // also gets the number of a version that is too new.
  int v = (header[6] << 8) | header[7];
  if (version) *version = v;
  if (v > highestVersion) {
    Reset();
    return lastError_ = Tx("3a_latervfl");
  }
  open_ = true;
  return nullptr;
}

bool DataFile::Load(Screen* screen, const std::string& name, const char* magic, int* version,
                    int highestVersion, bool keepFileMode) {
  if (const char* err = OpenRead(name, magic, version, highestVersion)) {
    ShowFilePair(screen, err, name);
    return false;
  }
  if (keepFileMode) return true;
  std::vector<uint8_t> body;
  uint8_t chunk[65536];
  for (;;) {
    size_t got = std::fread(chunk, 1, sizeof chunk, file_);
    body.insert(body.end(), chunk, chunk + got);
    // A short read means either end of file or an error; ferror tells them apart and has to be
    // asked before the file is closed.
    if (got < sizeof chunk) break;
  }
  bool readError = std::ferror(file_) != 0;
  std::fclose(file_);
  file_ = nullptr;
  if (readError) {
    Reset();
    lastError_ = Tx("3a_cnocolon");
    ShowFilePair(screen, lastError_, name);
    return false;
  }
  buffer_ = std::move(body);
  // The header was consumed by OpenRead, so position 0 is the first byte of the body, not of the
  // file.
  pos_ = 0;
  mode_ = kModeMemory;
  return true;
}

bool DataFile::Create(Screen* screen, const std::string& name, const char* magic, int version) {
  Close();
  failed_ = false;
  lastError_ = nullptr;
  mode_ = kModeFile;
  if (std::strlen(magic) != 6) {
    lastError_ = kTextIdLength;
    if (screen) AddMessage(kTextIdLength);
    return false;
  }
  finalName_ = ResolvePath(name);
  file_ = CreateTempFile(finalName_, &tempName_);
  if (!file_) {
    Reset();
    lastError_ = Tx("3a_nocrtfil");
    ShowFilePair(screen, lastError_, name);
    return false;
  }
  open_ = true;
  writing_ = true;
  // WriteRaw refuses to work until both flags above are set. A header write that fails shows up
  // only in Failed() or Close().
  WriteRaw(magic, 6);
  uint8_t v[2] = {static_cast<uint8_t>((version >> 8) & 0xFF), static_cast<uint8_t>(version & 0xFF)};
  WriteRaw(v, 2);
  return true;
}

bool DataFile::Close() {
  if (!open_) {
    // Closing again is harmless and repeats the earlier result, since failed_ survives Reset.
    Reset();
    return !failed_;
  }
  if (writing_) {
    // The sticky flag goes in as the verdict: one failed write anywhere in the stream keeps the
    // file from being committed.
    bool ok = CommitTempFile(file_, tempName_, finalName_, !failed_);
    file_ = nullptr;
    if (!ok) failed_ = true;
  }
  Reset();
  return !failed_;
}

size_t DataFile::BytesLeft() {
  if (!open_ || writing_) return 0;
  if (mode_ == kModeMemory) return buffer_.size() - pos_;
  // Measures by seeking to the end and back, so the read position is unchanged afterwards.
  long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return end > here ? static_cast<size_t>(end - here) : 0;
}

bool DataFile::HasRoom(int64_t count, size_t recordSize) {
  if (failed_ || count < 0) return false;
  if (count == 0 || recordSize == 0) return true;
  // Dividing avoids the overflow that count * recordSize could have. With 100 bytes left and
  // records of 12, 8 fit and a count of 9 is refused.
  return static_cast<uint64_t>(count) <= BytesLeft() / recordSize;
}

bool DataFile::ReadRaw(void* out, size_t n) {
  uint8_t* dst = static_cast<uint8_t*>(out);
  size_t got = 0;
  if (open_ && !writing_) {
    if (mode_ == kModeMemory) {
      // pos_ never exceeds the buffer size, so the subtraction cannot wrap, while pos_ + n could
      // for a huge n.
      if (n <= buffer_.size() - pos_) {
        if (n) std::memcpy(dst, buffer_.data() + pos_, n);
        pos_ += n;
        got = n;
      }
    } else {
      got = std::fread(dst, 1, n, file_);
    }
  }
  if (got < n) {  // a value cut by the end of the file is not half used: all of it reads as zero
    // Skipping to the end makes later reads fail too, rather than pick up the leftover bytes out
    // of step.
    if (mode_ == kModeMemory) pos_ = buffer_.size();
    std::memset(dst, 0, n);
    failed_ = true;
    return false;
  }
  return true;
}

int DataFile::ReadByte() {
  uint8_t b = 0;
  ReadRaw(&b, 1);
  return b;
}

int DataFile::ReadShort() {
  uint8_t b[2];
  ReadRaw(b, 2);
  // Low byte first, then sign-extended: FF FF reads as -1, not 65535.
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}

int32_t DataFile::ReadInt() {
  uint8_t b[4];
  ReadRaw(b, 4);
  // Each byte is widened before its shift, because a top byte of 0x80 or more would overflow a
  // signed int.
  uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
               (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return static_cast<int32_t>(u);
}

float DataFile::ReadFloat() {
  uint32_t u = static_cast<uint32_t>(ReadInt());
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The zero of a failed read is clamped as well: with low = 1 the result is 1, and only Failed()
// tells.
float DataFile::ReadFloatClamped(float low, float high) {
  float v = ReadFloat();
  if (!(v >= low)) return low;  // NaN too
  if (v > high) return high;
  return v;
}

void DataFile::ReadBytes(void* buffer, size_t n) { ReadRaw(buffer, n); }
void DataFile::ReadBlock(void* buffer, size_t n) { ReadRaw(buffer, n); }

void DataFile::WriteRaw(const void* data, size_t n) {
  if (!open_ || !writing_) {
    failed_ = true;
    return;
  }
  if (n && std::fwrite(data, 1, n, file_) != n) failed_ = true;
}

size_t DataFile::WritePosition() {
  if (!open_ || !writing_) return 0;
  long here = std::ftell(file_);
  return here > 0 ? static_cast<size_t>(here) : 0;
}

bool DataFile::SeekWrite(size_t offset) {
  if (!open_ || !writing_ || offset > static_cast<size_t>(LONG_MAX) ||
      std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0)
    failed_ = true;
  // Also false when an earlier write failed, even if this move succeeded.
  return !failed_;
}

bool DataFile::SeekRead(size_t offset) {
  if (!open_ || writing_ || mode_ != kModeMemory || offset > buffer_.size()) return false;
  pos_ = offset;
  // Moving back clears the sticky flag, so Failed() must be tested before the call or the error is
  // lost.
  failed_ = false;
  return true;
}

void DataFile::WriteByte(int value) {
  uint8_t b = static_cast<uint8_t>(value & 0xFF);
  WriteRaw(&b, 1);
}

void DataFile::WriteShort(int value) {
  uint8_t b[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
  WriteRaw(b, 2);
}

void DataFile::WriteInt(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  WriteRaw(b, 4);
}

void DataFile::WriteFloat(float value) {
  uint32_t u;
  std::memcpy(&u, &value, 4);
  WriteInt(static_cast<int32_t>(u));
}

void DataFile::WriteBytes(const void* data, size_t n) { WriteRaw(data, n); }

void DataFile::WriteString(const char* text, size_t n) {
  if (n == 0) return;
  std::vector<char> field(n, 0);
  // The last byte stays zero: "abcd" in a field of 4 is stored as a, b, c, 0. A null text gives
  // all zeros.
  for (size_t i = 0; i + 1 < n && text && text[i]; i++) field[i] = text[i];
  WriteRaw(field.data(), n);
}

// Lays out the same bytes as WriteString, but one at a time without a buffer; n = 0 writes
// nothing.
void DataFile::WritePaddedText(const char* text, size_t n) {
  size_t i = 0;
  for (; i + 1 < n && text && text[i]; i++) WriteByte(static_cast<unsigned char>(text[i]));
  for (; i < n; i++) WriteByte(0);
}

void DataFile::WriteTextNoColours(const char* text, size_t n) {
  if (n == 0) return;
  std::vector<char> field(n, 0);
  // The field starts zeroed, so bytes the stripped text does not reach go out as zeros.
  StripColourCodes(field.data(), text ? text : "", static_cast<int>(n), 0);
  WriteRaw(field.data(), n);
}

void DataFile::WriteZeros(size_t n) {
  // Reserved space is whole ints; a short run would shift every later offset of the format.
  assert(n % 4 == 0);
  for (size_t i = 0; i < n / 4; i++) WriteInt(0);
}

}  // namespace kvz
