#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** The house mark, two nested peaks, as filled outlines fitted into bounds.
    weight is the stroke width as a share of the mark's height. */
juce::Path outerPeak (juce::Rectangle<float> bounds, float weight);
juce::Path innerPeak (juce::Rectangle<float> bounds, float weight);

} // namespace artgen
