// The kit's surfaces: the plugin window, plates, recesses, displays and printed legends.

#include "Kit.h"
#include "Shadow.h"

namespace artgen
{

// The graphics context is not copyable and is held by reference, so it must outlive the kit. The
// seed fixes the random sequence: the same calls in the same order give the same grain.
Kit::Kit (juce::Graphics& graphics, const Theme& t, const Fonts& f, juce::int64 seed)
    : g (graphics), theme (t), fonts (f), random (seed)
{
}

// Leaves its colour and font set on g, so callers choose their colour again before drawing further
// shapes. The last argument of drawText turns the ellipsis off, so text too wide for its area is
// simply cut.
void Kit::text (const juce::String& s, Area area, float height, bool bold, juce::Colour colour,
                juce::Justification justification, float tracking)
{
    g.setColour (colour);
    g.setFont (bold ? fonts.semiBold (height, tracking) : fonts.regular (height, tracking));
    g.drawText (s, area, justification, false);
}

// Imitates brushed metal with faint light and dark lines. Each call advances the shared random
// generator by an amount that depends on the size, so resizing one surface changes the values
// drawn after it.
void Kit::brush (Area bounds, float corner, float strength)
{
    // Restores the clip on return; without it, later drawing would stay confined to this surface.
    juce::Graphics::ScopedSaveState save (g);
    juce::Path clip;
    clip.addRoundedRectangle (bounds, corner);
    g.reduceClipRegion (clip);

    // One line per pixel row, light or dark at random, with an opacity of at most 5 % at strength
    // 1.
    for (float y = bounds.getY(); y < bounds.getBottom(); y += 1.0f)
    {
        const auto light = random.nextBool();
        g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (strength * 0.05f * random.nextFloat()));
        g.fillRect (bounds.getX(), y, bounds.getWidth(), 1.0f);
    }

    // One streak per 2500 square pixels keeps the density equal on all sizes: 1400 by 860 gives
    // 481.
    const auto streaks = (int) (bounds.getWidth() * bounds.getHeight() / 2500.0f);

    for (int i = 0; i < streaks; ++i)
    {
        const auto length = 40.0f + random.nextFloat() * 360.0f;
        // Streaks may start up to 100 px left of the surface, so some enter across the edge
        // instead of all beginning inside it.
        const auto x = bounds.getX() - 100.0f + random.nextFloat() * (bounds.getWidth() + 100.0f);
        const auto y = bounds.getY() + (float) random.nextInt ((int) bounds.getHeight());
        g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (strength * 0.06f * random.nextFloat()));
        g.fillRect (x, y, length, 1.0f);
    }
}

// Paints from back to front: body, grain, light, header, mark, titles, controls and finally the
// bevel. It covers the whole area, so it must run before a faceplate's own panels.
void Kit::window (Area bounds, const juce::String& product, const juce::String& preset)
{
    constexpr float corner = 16.0f;

    juce::Path body;
    body.addRoundedRectangle (bounds, corner);
    g.setGradientFill (juce::ColourGradient::vertical (theme.panelTop, bounds.getY(), theme.panelBottom, bounds.getBottom()));
    g.fillPath (body);

    if (theme.grain > 0.0f)
        brush (bounds, corner, theme.grain);

    // Light from above, falling off towards the lower edge.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), bounds.getCentreX(), bounds.getY(),
                                             juce::Colours::transparentWhite, bounds.getCentreX(), bounds.getBottom() * 0.8f, true));
    g.fillPath (body);

    // Header band.
    auto header = bounds.withHeight (76.0f);
    {
        // The header is a plain rectangle, so it is clipped to the body to keep the rounded upper
        // corners.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (body);
        g.setColour (juce::Colours::black.withAlpha (0.28f));
        g.fillRect (header);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (header.getX(), header.getBottom() - 1.0f, header.getWidth(), 1.0f);
        g.setColour (theme.bevel.withAlpha (0.35f));
        g.fillRect (header.getX(), header.getBottom(), header.getWidth(), 1.0f);
    }

    // The line's mark: two interlocking chevrons.
    auto mark = header.withWidth (76.0f).reduced (22.0f);
    juce::Path chevron;
    chevron.startNewSubPath (mark.getX(), mark.getBottom());
    chevron.lineTo (mark.getCentreX(), mark.getY());
    chevron.lineTo (mark.getRight(), mark.getBottom());
    g.setColour (theme.accent);
    g.strokePath (chevron, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (theme.legend.withAlpha (0.8f));
    // Scaling about the middle of the base line gives a smaller chevron standing on the same base,
    // about 17.6 px wide inside the 32 px one.
    g.strokePath (chevron, juce::PathStrokeType (2.0f), juce::AffineTransform::scale (0.55f, 0.55f, mark.getCentreX(), mark.getBottom()));

    auto title = header.withTrimmedLeft (80.0f);
    text (theme.brand, title.withWidth (160.0f), 15.0f, true, theme.dim, juce::Justification::centredLeft, 0.22f);
    // The product name's start is estimated from the brand's letter count, not measured: eight
    // letters put it 8 * 13.5 + 6 = 114 px to the right. A change to the brand's height or
    // tracking needs a new factor.
    text (product, title.withTrimmedLeft (theme.brand.length() * 13.5f + 6.0f).withWidth (420.0f), 30.0f, true,
          theme.legend, juce::Justification::centredLeft, -0.01f);

    // Preset box with arrows, an A/B switch and a menu.
    auto right = header.reduced (22.0f, 18.0f);
    auto menu = right.removeFromRight (40.0f);
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (theme.dim);
        g.fillRoundedRectangle (menu.getX() + 8.0f, menu.getCentreY() - 9.0f + (float) i * 8.0f, 24.0f, 2.5f, 1.2f);
    }
    right.removeFromRight (14.0f);
    auto ab = right.removeFromRight (86.0f);
    inset (ab, 6.0f, 0.6f);
    text ("A", ab.withWidth (43.0f), 15.0f, true, theme.accent, juce::Justification::centred);
    text ("B", ab.withTrimmedLeft (43.0f), 15.0f, true, theme.dim, juce::Justification::centred);
    g.setColour (theme.dim.withAlpha (0.4f));
    g.fillRect (ab.getCentreX(), ab.getY() + 8.0f, 1.0f, ab.getHeight() - 16.0f);
    right.removeFromRight (14.0f);
    auto box = right.removeFromRight (340.0f);
    inset (box, 6.0f, 0.6f);
    // The 44 px kept free on each side hold the arrows, which are centred 20 px in from the box's
    // edges.
    text (preset, box.reduced (44.0f, 0.0f), 16.0f, false, theme.legend, juce::Justification::centred);
    for (int side = 0; side < 2; ++side)
    {
        const auto cx = side == 0 ? box.getX() + 20.0f : box.getRight() - 20.0f;
        const auto dir = side == 0 ? -1.0f : 1.0f;
        juce::Path tri;
        // dir mirrors one triangle for both sides: the tip lies 5 px outwards from cx and the base
        // 4 px inwards.
        tri.addTriangle (cx + dir * 5.0f, box.getCentreY(), cx - dir * 4.0f, box.getCentreY() - 6.0f, cx - dir * 4.0f, box.getCentreY() + 6.0f);
        g.setColour (theme.dim);
        g.fillPath (tri);
    }

    // Bevel: lit upper edge, dark lower edge.
    g.setGradientFill (juce::ColourGradient::vertical (theme.bevel, bounds.getY(), juce::Colours::black.withAlpha (0.6f), bounds.getBottom()));
    // Drawn last so that the header and grain do not cover the rim.
    g.strokePath (body, juce::PathStrokeType (1.5f));
}

void Kit::plate (Area bounds, juce::Colour top, juce::Colour bottom, float grain)
{
    constexpr float corner = 6.0f;
    juce::Path p;
    p.addRoundedRectangle (bounds, corner);
    // The shadow goes down before the plate, which then covers the part beneath it.
    softShadow (g, p, juce::Colours::black.withAlpha (0.8f), 14.0f, { 0.0f, 6.0f });
    g.setGradientFill (juce::ColourGradient::vertical (top, bounds.getY(), bottom, bounds.getBottom()));
    g.fillPath (p);

    if (grain > 0.0f)
        brush (bounds, corner, grain);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.35f), bounds.getY(), juce::Colours::black.withAlpha (0.5f), bounds.getBottom()));
    g.strokePath (p, juce::PathStrokeType (1.2f));
}

void Kit::inset (Area bounds, float corner, float depth)
{
    juce::Path p;
    p.addRoundedRectangle (bounds, corner);
    g.setColour (juce::Colours::black.withAlpha (0.30f * depth));
    g.fillPath (p);

    // Inner shadow along the top, catch light along the bottom.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.35f * depth), bounds.getY(),
                                                       juce::Colours::transparentBlack, bounds.getY() + juce::jmin (24.0f, bounds.getHeight() * 0.5f)));
    // The shadow fades out after 24 px or half the height, whichever is less, so a 40 px box is
    // shaded over 20 px.
    g.fillPath (p);
    g.setColour (juce::Colours::black.withAlpha (0.55f * depth));
    g.strokePath (p, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, -0.5f));
    g.setColour (juce::Colours::white.withAlpha (0.07f * depth));
    g.drawLine (bounds.getX() + corner, bounds.getBottom() + 0.5f, bounds.getRight() - corner, bounds.getBottom() + 0.5f, 1.0f);
}

// Paints a screen with its grid and returns the area inside its 2 px border, in which callers lay
// out their curves.
Area Kit::display (Area bounds, int columns, int rows)
{
    constexpr float corner = 10.0f;
    juce::Path p;
    p.addRoundedRectangle (bounds, corner);
    g.setGradientFill (juce::ColourGradient::vertical (theme.screen.brighter (0.15f), bounds.getY(), theme.screen, bounds.getBottom()));
    g.fillPath (p);

    auto inner = bounds.reduced (2.0f);
    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (p);
        g.setColour (theme.legend.withAlpha (0.05f));
        // Only inner lines are drawn, so 12 columns give 11 lines. A count of 1 or 0 skips the
        // loop and so never divides by zero.
        for (int c = 1; c < columns; ++c)
            g.fillRect (inner.getX() + inner.getWidth() * (float) c / (float) columns, inner.getY(), 1.0f, inner.getHeight());
        for (int r = 1; r < rows; ++r)
            g.fillRect (inner.getX(), inner.getY() + inner.getHeight() * (float) r / (float) rows, inner.getWidth(), 1.0f);

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.45f), bounds.getY(),
                                                           juce::Colours::transparentBlack, bounds.getY() + 30.0f));
        g.fillRect (bounds);
    }

    // The rim is stroked after the clip is restored, otherwise its outer half would be cut off.
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.strokePath (p, juce::PathStrokeType (1.5f));
    g.setColour (theme.bevel.withAlpha (0.25f));
    g.drawLine (bounds.getX() + corner, bounds.getBottom() + 1.0f, bounds.getRight() - corner, bounds.getBottom() + 1.0f, 1.0f);
    return inner;
}

void Kit::heading (Area bounds, const juce::String& s, juce::Justification justification)
{
    // The height and tracking must equal those passed to text(), since this font is used only to
    // measure where the printed words end.
    const auto font = fonts.semiBold (13.0f, 0.16f);
    text (s, bounds, 13.0f, true, theme.dim, justification, 0.16f);

    // Only left-aligned headings get a rule. It starts 12 px after the text and runs to the right
    // edge of bounds, so callers shorten bounds to end it earlier.
    if (justification.testFlags (juce::Justification::left))
    {
        const auto width = juce::GlyphArrangement::getStringWidth (font, s);
        g.setColour (theme.dim.withAlpha (0.3f));
        g.fillRect (bounds.getX() + width + 12.0f, bounds.getCentreY(), bounds.getWidth() - width - 12.0f, 1.0f);
    }
}

} // namespace artgen
