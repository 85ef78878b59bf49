#pragma once
// Settings lines for cfg.txt of an instance of the real program that a test starts and nobody watches.

namespace kvz::test {

// Its frames capped as a user caps them in the options, at the most the setting allows: ten a second.
// The software GL driver spends 20 to 70 ms of CPU on a frame of a race; drawn as often as it can, a
// race of several instances takes the CPU its simulation and the test beside it need, while the race
// itself runs on the clock, its steps the same at any frame rate. Without shadows and the mirror, as a
// user of a slow computer sets them, a race's instances take a third less CPU; nobody looks at either.
inline constexpr char kUnwatchedFrames[] =
    "Game Limit FPS 1\nMin Frame Time 100\nShadow Mode 0\nMirror Internal 0\n";

}  // namespace kvz::test
