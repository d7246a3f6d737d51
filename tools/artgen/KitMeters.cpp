// The kit's meters: segment bars and needle meters.

#include "Kit.h"
#include "KitGeometry.h"

namespace artgen
{

using namespace geometry;

// Bounds taller than wide give a bar that rises from the bottom; others, squares included, fill
// from the left. With segments at 0 or less the bar is one solid piece. Level and peak are used as
// given, without clamping.
void Kit::meter (Area bounds, float level, float peak, int segments)
{
    const auto vertical = bounds.getHeight() > bounds.getWidth();
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (bounds, 3.0f);

    auto inner = bounds.reduced (2.0f);
    // The accent colour sits at the full end in both directions. The gradient spans the whole bar
    // rather than the lit part, so a low level shows only the colours of the low end.
    auto gradient = vertical ? juce::ColourGradient::vertical (theme.accent, inner.getY(), theme.accentAlt, inner.getBottom())
                             : juce::ColourGradient::horizontal (theme.accentAlt, inner.getX(), theme.accent, inner.getRight());

    if (segments <= 0)
    {
        // A vertical bar loses its unlit share from the top: level 0.25 on a height of 100 trims
        // 75.
        auto lit = vertical ? inner.withTrimmedTop (inner.getHeight() * (1.0f - level)) : inner.withWidth (inner.getWidth() * level);
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (lit, 2.0f);
    }
    else
    {
        const auto span = vertical ? inner.getHeight() : inner.getWidth();
        const auto step = span / (float) segments;

        for (int i = 0; i < segments; ++i)
        {
            // A segment lights once level reaches its middle. With 10 segments and level 0.5, the
            // fifth (0.45) is lit and the sixth (0.55) is not.
            const auto pos = ((float) i + 0.5f) / (float) segments;
            // Each cell gives up one unit at both ends, leaving gaps of two, so a step has to be
            // larger than 2 for the cell to show.
            auto cell = vertical ? Area (inner.getX(), inner.getBottom() - step * (float) (i + 1) + 1.0f, inner.getWidth(), step - 2.0f)
                                 : Area (inner.getX() + step * (float) i + 1.0f, inner.getY(), step - 2.0f, inner.getHeight());
            // Segments count up from the bottom but the vertical gradient starts at the top, hence
            // the reversed position.
            const auto colour = gradient.getColourAtPosition (vertical ? 1.0 - pos : pos);
            g.setColour (pos <= level ? colour : colour.withAlpha (0.12f));
            g.fillRect (cell);
        }
    }

    g.setColour (theme.legend);
    if (vertical)
        g.fillRect (inner.getX(), inner.getBottom() - inner.getHeight() * peak, inner.getWidth(), 2.0f);
    else
        g.fillRect (inner.getX() + inner.getWidth() * peak - 2.0f, inner.getY(), 2.0f, inner.getHeight());
}

// Needle is a position along the arc, not a decibel figure: the 0 mark sits at 0.79. The bezel
// reaches 6 units beyond bounds on every side, so the caller has to leave that room.
void Kit::vuMeter (Area bounds, float needle, const juce::String& caption, bool warm)
{
    // Scale positions of the classic marks, 0 to 1 across the arc.
    static constexpr std::pair<int, float> marks[] = { { -20, 0.0f }, { -10, 0.24f }, { -7, 0.35f }, { -5, 0.45f }, { -3, 0.57f },
                                                       { -2, 0.64f }, { -1, 0.71f }, { 0, 0.79f }, { 1, 0.86f }, { 2, 0.93f }, { 3, 1.0f } };

    // Bezel and face.
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (bounds.expanded (6.0f), 12.0f);
    g.setColour (theme.bevel.withAlpha (0.5f));
    g.drawRoundedRectangle (bounds.expanded (6.0f), 12.0f, 1.0f);

    juce::Path face;
    face.addRoundedRectangle (bounds, 8.0f);
    const auto paper = warm ? juce::Colour (0xfff3dfb0) : theme.screen.brighter (0.2f);
    g.setGradientFill (juce::ColourGradient (paper.brighter (0.15f), bounds.getCentreX(), bounds.getY() + bounds.getHeight() * 0.3f,
                                             paper.darker (warm ? 0.45f : 0.2f), bounds.getX(), bounds.getBottom(), true));
    g.fillPath (face);

    juce::Graphics::ScopedSaveState save (g);
    // From here on drawing is cut to the rounded face, which hides the needle's lower part and
    // pivot. The bezel lies outside and so had to be drawn first. The saved state restores the
    // clip on return.
    g.reduceClipRegion (face);

    // The pivot sits below the face; the arc spans the upper part, wide as the face allows.
    const Point pivot (bounds.getCentreX(), bounds.getBottom() + bounds.getHeight() * 0.45f);
    // This makes r * 0.8, the radius of the scale, equal to 1.15 heights, so the top of the arc
    // lies 0.3 heights below the upper edge.
    const auto r = bounds.getHeight() * 1.15f / 0.8f;
    // Half the arc's width is 0.4 of the face's. For 200 by 100 that is asin (80 / 115), about
    // 0.77 radians to each side. The limit of 0.9 keeps very wide faces within the range of asin.
    const auto spread = std::asin (juce::jmin (0.9f, bounds.getWidth() * 0.4f / (r * 0.8f)));
    const auto ink = warm ? juce::Colour (0xff2a241c) : theme.legend;
    const auto red = warm ? juce::Colour (0xffb8322c) : theme.accent;
    auto angleAt = [&] (float pos) { return -spread + 2.0f * spread * pos; };

    g.setColour (ink);
    g.strokePath (arc (pivot, r * 0.8f, angleAt (0.0f), angleAt (0.79f)), juce::PathStrokeType (2.0f));
    g.setColour (red);
    g.strokePath (arc (pivot, r * 0.8f + bounds.getHeight() * 0.025f, angleAt (0.79f), angleAt (1.0f)), juce::PathStrokeType (bounds.getHeight() * 0.04f));

    for (auto [db, pos] : marks)
    {
        const auto a = angleAt (pos);
        g.setColour (db > 0 ? red : ink);
        g.drawLine (juce::Line<float> (onCircle (pivot, r * 0.8f, a), onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.06f, a)), 2.0f);
        const auto size = bounds.getHeight() * 0.075f;
        const auto label = onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.13f, a);
        // Marks below zero are printed without their minus sign, those above with a plus.
        text (db > 0 ? "+" + juce::String (db) : juce::String (std::abs (db)), Area (size * 3.0f, size * 1.4f).withCentre (label),
              size, true, db > 0 ? red : ink);
    }

    for (int i = 0; i <= 20; ++i)
    {
        // These short ticks divide the arc evenly, independent of the uneven spacing of the
        // decibel marks.
        const auto a = angleAt ((float) i / 20.0f);
        g.setColour (ink.withAlpha (0.6f));
        g.drawLine (juce::Line<float> (onCircle (pivot, r * 0.8f, a), onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.03f, a)), 1.0f);
    }

    text (caption, Area (bounds.getWidth(), bounds.getHeight() * 0.12f).withCentre ({ bounds.getCentreX(), bounds.getBottom() - bounds.getHeight() * 0.27f }),
          juce::jmax (11.0f, bounds.getHeight() * 0.075f), true, ink.withAlpha (0.75f), juce::Justification::centred, 0.16f);

    // Needle with its shadow, then the glass.
    const auto a = angleAt (needle);
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    // The needle ends 0.08 heights beyond the scale line, just past the marks, and its shadow is
    // the same line shifted.
    g.drawLine (juce::Line<float> (pivot.translated (5.0f, 4.0f), onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.08f, a).translated (5.0f, 4.0f)), 2.5f);
    g.setColour (warm ? juce::Colour (0xff1a1612) : theme.accent);
    g.drawLine (juce::Line<float> (pivot, onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.08f, a)), 2.5f);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.22f), bounds.getY(),
                                                       juce::Colours::transparentWhite, bounds.getCentreY()));
    // The shine is fully transparent at mid-height, where the rectangle ends, so no edge is
    // visible. Being painted last, it also lies over the needle.
    g.fillRect (bounds.withHeight (bounds.getHeight() * 0.5f));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::transparentBlack, bounds.getY() + bounds.getHeight() * 0.6f,
                                                       juce::Colours::black.withAlpha (0.35f), bounds.getBottom()));
    g.fillRect (bounds);
}

} // namespace artgen
