#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** The view's size for a primary display's user area (none: no display known):
    1280 x 762 scaled by the smaller fit, clamped to 0.6 .. 1, rounded to the
    nearest pixel with halves to the even neighbour. */
juce::Rectangle<int> viewSizeForUserArea (std::optional<juce::Rectangle<int>> userArea);
