/*
 * Loads two typefaces from a folder and makes fonts from them at a requested height and tracking.
 * Each file passes through the same checks, and the first error text stops the loading. load() has
 * to succeed before regular() or semiBold() is used, because they only wrap the stored faces.
 */
#include "Fonts.h"

namespace artgen
{

namespace
{
    juce::String loadFace (const juce::File& file, juce::Typeface::Ptr& face)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.isEmpty())
            return "font_unreadable: " + file.getFullPathName();

        // The result is stored before the checks below, so face can already be changed when an
        // error is returned.
        face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        if (face == nullptr)
            return "font_unsupported: " + file.getFullPathName();

        // A face that loads but has no outlines would silently draw nothing.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (juce::FontOptions (face).withHeight (20.0f)), "K", 0.0f, 0.0f);

        juce::Path probe;
        glyphs.createPath (probe);

        if (probe.isEmpty())
            return "font_without_outlines: " + file.getFullPathName();

        return {};
    }
}

juce::String Fonts::load (const juce::File& folder)
{
    // If the second file fails, the regular face stays loaded.
    if (auto error = loadFace (folder.getChildFile ("IBMPlexSans-Regular.woff2"), regularTypeface); error.isNotEmpty())
        return error;

    return loadFace (folder.getChildFile ("IBMPlexSans-SemiBold.woff2"), semiBoldTypeface);
}

juce::Font Fonts::regular (float height, float tracking) const
{
    return juce::Font (juce::FontOptions (regularTypeface).withHeight (height).withKerningFactor (tracking));
}

juce::Font Fonts::semiBold (float height, float tracking) const
{
    return juce::Font (juce::FontOptions (semiBoldTypeface).withHeight (height).withKerningFactor (tracking));
}

} // namespace artgen
