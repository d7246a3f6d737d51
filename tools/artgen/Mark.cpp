/*
 * Strokes an open line of two legs meeting at a mitred apex and returns the outline as a fillable
 * path. Both public functions use the one helper with different size factors, so the two peaks
 * share centre, baseline and stroke width.
 */
#include "Mark.h"

namespace artgen
{

namespace
{
    // The peaks on a unit square; the inner one is a smaller copy resting on the same base.
    juce::Path peak (juce::Rectangle<float> bounds, float weight, float size)
    {
        const auto w = bounds.getWidth();
        const auto h = bounds.getHeight();
        const auto stroke = weight * h;
        const auto base = bounds.getBottom() - stroke * 0.5f;
        const auto top = bounds.getY() + stroke * 0.9f;
        // Size scales height and half-width but not stroke: at 0.44 the inner peak is lower and
        // narrower, with legs equally thick.
        const auto height = (base - top) * size;
        const auto half = (w * 0.5f - stroke * 0.6f) * size;

        juce::Path line;
        line.startNewSubPath (bounds.getCentreX() - half, base);
        line.lineTo (bounds.getCentreX(), base - height);
        line.lineTo (bounds.getCentreX() + half, base);

        juce::Path outline;
        juce::PathStrokeType (stroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, line);
        return outline;
    }
}

juce::Path outerPeak (juce::Rectangle<float> bounds, float weight)
{
    return peak (bounds, weight, 1.0f);
}

juce::Path innerPeak (juce::Rectangle<float> bounds, float weight)
{
    return peak (bounds, weight, 0.44f);
}

} // namespace artgen
