#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** The two faces of the page font, loaded from the font folder given on the command line. */
class Fonts
{
public:
    /** Loads IBMPlexSans-Regular.woff2 and IBMPlexSans-SemiBold.woff2; returns an error text, empty on success. */
    juce::String load (const juce::File& folder);

    juce::Font regular (float height, float tracking = 0.0f) const;
    juce::Font semiBold (float height, float tracking = 0.0f) const;

    const juce::Typeface::Ptr& semiBoldFace() const noexcept { return semiBoldTypeface; }

private:
    juce::Typeface::Ptr regularTypeface, semiBoldTypeface;
};

} // namespace artgen
