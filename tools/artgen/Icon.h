#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** The program's icon at one square size: a dark rounded tile carrying the house mark. */
juce::Image renderIcon (int size);

} // namespace artgen
