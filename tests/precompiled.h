#pragma once
// Headers every test binary parses once, as a precompiled header.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>
