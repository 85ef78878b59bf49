// Whatever a skin or update server answers, as the HTTP library hands it to the downloader: up to three
// whole answers (the later ones for the resume or the new request the earlier ones led to). Every
// download ends with one of its result codes, and the downloader is free again.
//
// Input: [mode 0 skin, 1 file, 2 skin in a session][expected size, 4 LE][expected CRC, 4 LE], then
// answers as [length, 2 LE][that many bytes].
#include <cstdint>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/crc32.h"
#include "core/log.h"
#include "net/downloads.h"

using namespace kvz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  BuildCrcTable();
  SetMessageSink([](const char*, int) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const int mode = data[0] % 3;
  // Files up to 1 MB: a larger one only costs the fuzzer time in its buffer.
  const uint32_t expectedSize = GetLe32(data + 1) % (1u << 20), expectedCrc = GetLe32(data + 5);
  std::vector<std::string> answers;
  for (size_t at = 9; at + 2 <= size && answers.size() < 3;) {
    const size_t length = data[at] | size_t(data[at + 1]) << 8;
    at += 2;
    const size_t n = length < size - at ? length : size - at;
    answers.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  const int32_t result = ReadDownloadAnswers(mode, expectedSize, expectedCrc, answers);
  if (result < kDlDone || result > kDlProgramError || Download().busy) __builtin_trap();
  // A file is done only with the size and CRC asked for.
  if (mode == 1 && result == kDlDone && expectedSize != 0 && Download().contentLength != expectedSize) __builtin_trap();
  return 0;
}
