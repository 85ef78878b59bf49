#pragma once
// The lap-data file: one lap of one car for analysis tools, sampled at every physics step
// ("data/raf/<name>.raf"), and the car info export beside it ("data/raf/<car>_info.bin"). The program
// writes both and never reads them back.
#include <cstddef>
#include <cstdint>

namespace kvz {

class Car;
struct Screen;

constexpr int kLapDataHeaderBytes = 1024;
constexpr int kLapDataFrameBytes = 192;
constexpr int kLapDataWheelBytes = 32;
constexpr int kLapDataFirstWheel = 64;
constexpr int kCarInfoWheelOffset = 384;
constexpr int kCarInfoWheelBytes = 128;

// Opens the car's file and writes its header: 1 on success, 0 (with the message shown) otherwise.
int StartLapData(Car& car);
// One frame of the car's present state (in the hot-lap check mode every tenth call writes).
void WriteLapDataFrame(Car& car);
// Completes the header (frames, validity, lap times) and closes the file when the car writes one; the
// car's lap-data state becomes 0 in every case.
void CloseLapDataFile(Car& car);
// The answer to "Name of next lap data file" for the car: an empty name stops the output, another
// arms it for the car's next lap. False when the name cannot be a file name.
bool ArmLapDataName(Car& car, const char* name);
// The session's prompt for the viewed car's next lap-data file.
void OpenLapDataPrompt(Screen* owner);

// The car's static data for outside tools, written at once; false (with the message shown) when the
// file could not be written.
bool WriteCarInfoFile(Car& car);

}  // namespace kvz
