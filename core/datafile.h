#pragma once
// Tagged binary data files: a 6-character magic, a 16-bit version (high byte first), then a body of
// little-endian values in the order each format defines.
//
// Reading is safe against short and hostile files: a read past the end of the body returns zeros
// and sets a sticky error flag (Failed()). Readers test Failed() after each record and check
// count x record size against BytesLeft() before allocating.
// Writing goes to a temporary file that Close() renames into place only when every write and the
// close succeeded; a stream dropped without Close() leaves the old file untouched.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kvz {

struct Screen;

// English texts of the messages; the reader returns them translated (UI text keys in the comments).
inline constexpr char kTextCouldNotOpen[] = "Could not open file :";                  // 3a_cnocolon
inline constexpr char kTextFailedHeader[] = "File failed header check :";             // 3a_filenohc
inline constexpr char kTextLaterVersion[] = "File was created by a later version :";  // 3a_latervfl
inline constexpr char kTextCouldNotCreate[] = "Could not create file :";              // 3a_nocrtfil
inline constexpr char kTextIdLength[] = "Id length not 6";

class DataFile {
 public:
  enum Mode { kModeFile, kModeMemory };

  DataFile() = default;
  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens for reading in file mode and checks the header. Returns null on success (positioned at the
  // body) or the error text; the stream is then not open.
  const char* OpenRead(const std::string& name, const char* magic, int* version, int highestVersion);
  // OpenRead, then (unless keepFileMode) reads the whole body into memory and closes the file.
  // On failure shows the error and the name when a screen is given. Returns IsOpen().
  bool Load(Screen* screen, const std::string& name, const char* magic, int* version, int highestVersion,
            bool keepFileMode = false);
  // Opens a new file for writing (to a temporary name) and writes the header. Returns IsOpen().
  bool Create(Screen* screen, const std::string& name, const char* magic, int version);
  // Reading: releases the file or buffer. Writing: flushes, closes and renames into place.
  // Returns false when anything failed (a write stream is then discarded, the old file kept).
  bool Close();

  bool IsOpen() const { return open_; }
  Mode GetMode() const { return mode_; }
  // Sticky: a read past the end, or a failed write.
  bool Failed() const { return failed_; }
  // Bytes of the body not yet read (memory mode; file mode measures the file).
  size_t BytesLeft();
  // True when count records of recordSize bytes can still be read: the check before allocating for
  // a count taken from the file. A negative count or a failed stream gives false.
  bool HasRoom(int64_t count, size_t recordSize);
  // Error text of the last failed open, load or create (null when none).
  const char* LastError() const { return lastError_; }

  int ReadByte();
  int ReadShort();
  int32_t ReadInt();
  float ReadFloat();
  float ReadFloatClamped(float low, float high);
  void ReadBytes(void* buffer, size_t n);
  void ReadBlock(void* buffer, size_t n);

  void WriteByte(int value);
  void WriteShort(int value);
  void WriteInt(int32_t value);
  void WriteFloat(float value);  // its 32 bits through WriteInt
  void WriteBytes(const void* data, size_t n);
  // A field of exactly n bytes: at most n-1 characters, then zero bytes.
  void WriteString(const char* text, size_t n);
  void WritePaddedText(const char* text, size_t n);
  // A field of exactly n bytes holding the text with its colour escapes removed.
  void WriteTextNoColours(const char* text, size_t n);
  // n/4 zero ints; n must be a multiple of 4.
  void WriteZeros(size_t n);
  // Writing: the offset from the start of the file, and a move to an earlier offset (a header that is
  // only complete at the end). SeekWrite fails the stream when it is not being written.
  size_t WritePosition();
  bool SeekWrite(size_t offset);
  // Reading in memory mode: the offset in the body, and a move back to one read before.
  size_t ReadPosition() const { return pos_; }
  bool SeekRead(size_t offset);

 private:
  bool ReadRaw(void* out, size_t n);
  void WriteRaw(const void* data, size_t n);
  void Reset();

  Mode mode_ = kModeFile;
  bool open_ = false;
  bool writing_ = false;
  bool failed_ = false;
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;  // body copy of the memory mode
  size_t pos_ = 0;               // read position in buffer_
  std::string finalName_;        // writing: where Close() renames the temporary file
  std::string tempName_;
  const char* lastError_ = nullptr;
};

}  // namespace kvz
