#pragma once
// The small text files outside tools read to learn the state of a running host ("host<port>.txt") or
// guest ("guest.txt"), in the data folder: key=value lines, rewritten whole whenever a value changes.
#include <string>

namespace kvz {

// The file of this computer's role, as it stands now.
std::string StatusFilePath();
// The file's text as WriteStatusFile writes it.
std::string MakeStatusText();
void WriteStatusFile();
void RemoveStatusFile();

}  // namespace kvz
