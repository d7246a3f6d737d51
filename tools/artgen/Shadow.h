#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** Fills a soft shadow of path, blurred over about radius units and moved by offset.
    The shape is blurred on a coarse mask and drawn back smoothly, so wide shadows stay cheap. */
void softShadow (juce::Graphics&, const juce::Path&, juce::Colour, float radius, juce::Point<float> offset);

} // namespace artgen
