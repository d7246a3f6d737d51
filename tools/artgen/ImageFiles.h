#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** Encode and write pictures; each returns an error text, empty on success. */
juce::String writeJpeg (const juce::Image&, const juce::File&, float quality);
juce::String writePng (const juce::Image&, const juce::File&);
juce::String writeText (const juce::String&, const juce::File&);

} // namespace artgen
