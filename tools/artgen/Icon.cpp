/*
 * Paints a square icon in layers: a gradient tile, a thin rim on larger sizes, then the outer and
 * inner peaks of the mark. All measures are fractions of the size or of the tile, so the picture
 * scales, with one switch of proportions at 32 pixels.
 */
#include "Icon.h"
#include "Mark.h"

namespace artgen
{

juce::Image renderIcon (int size)
{
    const auto s = (float) size;
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    // Small sizes get a fuller tile and heavier strokes so the mark stays readable.
    const auto small = size <= 32;
    // A 32 px icon fills its whole square, while 256 px leaves about 7.7 px free on each side.
    const auto tile = juce::Rectangle<float> (s, s).reduced (small ? 0.0f : s * 0.03f);
    const auto corner = tile.getWidth() * 0.22f;

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff2a2a30), tile.getY(), juce::Colour (0xff121214), tile.getBottom()));
    g.fillRoundedRectangle (tile, corner);

    if (! small)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawRoundedRectangle (tile.reduced (s * 0.006f), corner, s * 0.008f);
    }

    const auto markArea = tile.reduced (tile.getWidth() * (small ? 0.16f : 0.2f)).translated (0.0f, -tile.getHeight() * 0.02f);
    const auto weight = small ? 0.22f : 0.16f;
    g.setColour (juce::Colour (0xffbc4553));
    g.fillPath (outerPeak (markArea, weight));
    g.setColour (juce::Colour (0xffede7dc));
    g.fillPath (innerPeak (markArea, weight));
    return image;
}

} // namespace artgen
