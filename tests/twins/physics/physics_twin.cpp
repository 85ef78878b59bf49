// The physics bench itself, built a second time at -O0: both builds must print the same trajectory.
#include "bench/physics/main.cpp"
#include "bench/physics/scene.cpp"
