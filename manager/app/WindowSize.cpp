#include "WindowSize.h"

#include <cmath>

juce::Rectangle<int> viewSizeForUserArea (std::optional<juce::Rectangle<int>> userArea)
{
    auto scale = 1.0;

    if (userArea.has_value())
    {
        scale = juce::jmin ((userArea->getHeight() - 64) / 762.0, (userArea->getWidth() - 24) / 1280.0);
        scale = juce::jlimit (0.6, 1.0, scale);
    }

    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    return { (int) std::nearbyint (1280.0 * scale), (int) std::nearbyint (762.0 * scale) };
}
