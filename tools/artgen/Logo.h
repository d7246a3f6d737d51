#pragma once

#include "Fonts.h"

namespace artgen
{

/** The maker's wordmark "Kestrune Audio" with the house mark, as an SVG document of
    1778 x 426 whose letters are outlines, so it needs no font. */
juce::String makeLogoSvg (const Fonts&);

/** SVG path data for a path, coordinates rounded to one decimal. */
juce::String toSvgPathData (const juce::Path&);

} // namespace artgen
