#include <gtest/gtest.h>

#include "command_line.h"

TEST(Smoke, ParseTempo) {
    EXPECT_EQ(pax2vok::parse_tempo(" +0042x"), 42);
}
