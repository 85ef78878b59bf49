/*
 * Reads a whole texture file, parses it as DDS and accepts only DXT1, with each failure message
 * naming the path.
 */
#pragma once
// A skin's compressed texture read back from the file the program wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "platform/gl_device.h"
#include "render/dds.h"

namespace kvz::test {

inline ::testing::AssertionResult ReadDxt1File(const std::string& path, DdsImage* image) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return ::testing::AssertionFailure() << "cannot read " << path;
  std::string error;
  if (!ReadDds(bytes.data(), bytes.size(), image, &error)) return ::testing::AssertionFailure() << path << ": " << error;
  // By now ReadDds has filled image, so a file of another format fails but still leaves its
  // picture there.
  if (image->format != gl::kFmtDXT1) return ::testing::AssertionFailure() << path << " is not DXT1";
  return ::testing::AssertionSuccess();
}

}  // namespace kvz::test
