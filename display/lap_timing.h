#pragma once
// The viewed car's timing block in the upper right corner: the hot-lap validity line, a column of
// labelled times, and the lap counter and position in big characters to its left.
namespace kvz {

class Car;

// Best laps from six minutes on are not laps anyone set.
bool IsValidBestLap(int hundredths);
// Draws the block under the top edge of a display whose bottom edge is bottom; returns the block's
// lower edge, which places the right-side lights, the small map and the results table.
float DrawLapTiming(const Car* car, float bottom);

}  // namespace kvz
