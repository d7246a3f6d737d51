/*
 * Checks how the view's size is derived from the screen's user area.
 */
#include "WindowSize.h"

#include <gtest/gtest.h>

TEST (WindowSize, FollowsThePrimaryUserArea)
{
    struct Case { int width, height, expectedWidth, expectedHeight; };

    // The expected heights are the area's less 64, held between 457 and 762, with the width
    // following at 1280:762. For 1366x728 that is 664, and 664 * 1280 / 762 rounds to 1115.
    for (auto c : { Case { 1920, 1040, 1280, 762 },
                    Case { 1366, 728, 1115, 664 },
                    Case { 1024, 500, 768, 457 },
                    Case { 1280, 720, 1102, 656 },
                    Case { 1536, 824, 1277, 760 },
                    Case { 3840, 2100, 1280, 762 },
                    Case { 200, 100, 768, 457 } })
    {
        auto size = viewSizeForUserArea (juce::Rectangle<int> (0, 0, c.width, c.height));
        EXPECT_EQ (size.getWidth(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ (size.getHeight(), c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST (WindowSize, FullSizeWithoutADisplay)
{
    auto size = viewSizeForUserArea (std::nullopt);
    EXPECT_EQ (size, juce::Rectangle<int> (0, 0, 1280, 762));
}
