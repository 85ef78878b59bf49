#pragma once
// What the readers of the controller, calibration and keyboard-steering files share: one message
// naming a file that exists but is refused. A missing file is a normal outcome and says nothing.
#include <string>

namespace kvz {

class DataFile;

// DataFile::Load with that message; true when the body is ready to read.
bool LoadDeviceFile(DataFile& file, const std::string& path, const char* magic, int* version, int highestVersion);
// A body that is short or holds values that cannot be used: the file is refused whole.
void ReportBadDeviceFile(const std::string& path);

}  // namespace kvz
