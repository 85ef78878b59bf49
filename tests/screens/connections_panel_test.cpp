// The connections panel's rows: their height shrinks when more than 36 computers share the panel.
#include <gtest/gtest.h>

#include "screens/online_screens.h"

namespace kvz {
namespace {

TEST(ConnectionsPanel, RowsShrinkBeyondThirtySixPlayers) {
  EXPECT_FLOAT_EQ(ConnectionRowHeight(2), 0.04f);
  EXPECT_FLOAT_EQ(ConnectionRowHeight(36), 0.04f);
  EXPECT_FLOAT_EQ(ConnectionRowHeight(48), 0.03f);
}

}  // namespace
}  // namespace kvz
