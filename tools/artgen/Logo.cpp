/*
 * Builds the logo as SVG text, with the words turned into glyph outlines. The words are laid out
 * at a provisional size and measured, and that measure sets the scale of both the letters and the
 * two peaks of the mark beside them. All three shapes then pass through the same path writer,
 * which rounds coordinates to tenths and drops separators that SVG does not need.
 */
#include "Logo.h"
#include "Mark.h"

namespace artgen
{

namespace
{
    constexpr float logoWidth = 1778.0f;
    constexpr float logoHeight = 426.0f;

    juce::String number (float v)
    {
        // Working in whole tenths gives short text: 12.34 becomes 12.3, 5.0 becomes 5 and -0.04
        // becomes 0, never -0.
        auto tenths = juce::roundToInt (v * 10.0f);
        if (tenths == 0)
            return "0";

        auto s = juce::String (std::abs (tenths) / 10);
        if (std::abs (tenths) % 10 != 0)
            s << "." << std::abs (tenths) % 10;

        // The sign is added last because -0.5 has a whole part of 0, which could not carry it.
        return (tenths < 0 ? "-" : "") + s;
    }

    juce::String pair (float x, float y)
    {
        const auto sy = number (y);
        // A minus sign already separates two numbers in path data, so (1, -2) becomes 1-2 while
        // (1, 2) needs the space.
        return number (x) + (sy.startsWith ("-") ? "" : " ") + sy;
    }
}

juce::String toSvgPathData (const juce::Path& path)
{
    juce::String d;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath: d << "M" << pair (it.x1, it.y1); break;
            case juce::Path::Iterator::lineTo:          d << "L" << pair (it.x1, it.y1); break;
            case juce::Path::Iterator::quadraticTo:     d << "Q" << pair (it.x1, it.y1) << " " << pair (it.x2, it.y2); break;
            case juce::Path::Iterator::cubicTo:         d << "C" << pair (it.x1, it.y1) << " " << pair (it.x2, it.y2) << " " << pair (it.x3, it.y3); break;
            case juce::Path::Iterator::closePath:       d << "Z"; break;
            default: break;
        }
    }

    return d;
}

juce::String makeLogoSvg (const Fonts& fonts)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (fonts.semiBold (100.0f, -0.01f), "Kestrune Audio", 0.0f, 0.0f);
    juce::Path words;
    glyphs.createPath (words);
    const auto bounds = words.getBounds();

    // Proportions relative to the letters' height: the mark is taller than the words and
    // stands on their base line; mark and words together fill the width.
    constexpr float markHeight = 1.7f, markWidth = 1.8f, gap = 0.42f, margin = 6.0f;
    // Solves for the scale at which mark, gap and words fill the width between the margins. Words
    // measuring 700 by 70 give 1766 / (700 + 70 * 2.22), about 2.06.
    const auto scale = (logoWidth - 2.0f * margin) / (bounds.getWidth() + bounds.getHeight() * (markWidth + gap));
    const auto letters = bounds.getHeight() * scale;
    // Puts the base line where the mark, standing on it, has equal space above and below.
    const auto baseline = (logoHeight + letters * markHeight) * 0.5f;
    const juce::Rectangle<float> markArea (margin, baseline - letters * markHeight, letters * markWidth, letters * markHeight);

    // The lower left corner moves to the origin first, so that scaling does not shift it.
    words.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getBottom())
                              .scaled (scale)
                              .translated (markArea.getRight() + letters * gap, baseline));

    juce::String svg;
    // The size written here has to match logoWidth and logoHeight, which the layout uses.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1778\" height=\"426\" viewBox=\"0 0 1778 426\">"
        << "<title>Kestrune Audio</title>"
        << "<g fill=\"#EDE7DC\">"
        << "<path d=\"" << toSvgPathData (outerPeak (markArea, 0.16f)) << "\"/>"
        << "<path d=\"" << toSvgPathData (innerPeak (markArea, 0.16f)) << "\"/>"
        << "<path d=\"" << toSvgPathData (words) << "\"/>"
        << "</g></svg>\n";
    return svg;
}

} // namespace artgen
