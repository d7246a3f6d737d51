#pragma once

// Circle geometry shared by the kit's round controls and needle meters.

#include <juce_graphics/juce_graphics.h>

namespace artgen::geometry
{

constexpr float knobStart = -2.4f;   // radians from twelve o'clock, clockwise
constexpr float knobEnd = 2.4f;

inline juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

inline juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return p;
}

} // namespace artgen::geometry
