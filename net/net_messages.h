#pragma once
// Message lines of the network code: plain ones in the information or error colour, and debug ones
// shown only while the network debug option is on.
namespace kvz {

void NetLine(const char* text, bool error);
void NetLineFormat(bool error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NetDebugFormat(bool error, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kvz
