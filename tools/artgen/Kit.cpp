#include "Kit.h"
#include "Shadow.h"

namespace artgen
{

namespace
{
    constexpr float knobStart = -2.4f;   // radians from twelve o'clock, clockwise
    constexpr float knobEnd = 2.4f;

    Point onCircle (Point centre, float radius, float angle)
    {
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    juce::Path arc (Point centre, float radius, float from, float to)
    {
        juce::Path p;
        p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        return p;
    }
}

Kit::Kit (juce::Graphics& graphics, const Theme& t, const Fonts& f, juce::int64 seed)
    : g (graphics), theme (t), fonts (f), random (seed)
{
}

void Kit::text (const juce::String& s, Area area, float height, bool bold, juce::Colour colour,
                juce::Justification justification, float tracking)
{
    g.setColour (colour);
    g.setFont (bold ? fonts.semiBold (height, tracking) : fonts.regular (height, tracking));
    g.drawText (s, area, justification, false);
}

void Kit::brush (Area bounds, float corner, float strength)
{
    juce::Graphics::ScopedSaveState save (g);
    juce::Path clip;
    clip.addRoundedRectangle (bounds, corner);
    g.reduceClipRegion (clip);

    for (float y = bounds.getY(); y < bounds.getBottom(); y += 1.0f)
    {
        const auto light = random.nextBool();
        g.setColour ((light ? juce::Colours::white : juce::Colours::black).withAlpha (strength * 0.05f * random.nextFloat()));
        g.fillRect (bounds.getX(), y, bounds.getWidth(), 1.0f);
    }

    const auto streaks = (int) (bounds.getWidth() * bounds.getHeight() / 2500.0f);

    for (int i = 0; i < streaks; ++i)
    {
        const auto length = 40.0f + random.nextFloat() * 360.0f;
        const auto x = bounds.getX() - 100.0f + random.nextFloat() * (bounds.getWidth() + 100.0f);
        const auto y = bounds.getY() + (float) random.nextInt ((int) bounds.getHeight());
        g.setColour ((random.nextBool() ? juce::Colours::white : juce::Colours::black).withAlpha (strength * 0.06f * random.nextFloat()));
        g.fillRect (x, y, length, 1.0f);
    }
}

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
    g.strokePath (chevron, juce::PathStrokeType (2.0f), juce::AffineTransform::scale (0.55f, 0.55f, mark.getCentreX(), mark.getBottom()));

    auto title = header.withTrimmedLeft (80.0f);
    text (theme.brand, title.withWidth (160.0f), 15.0f, true, theme.dim, juce::Justification::centredLeft, 0.22f);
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
    text (preset, box.reduced (44.0f, 0.0f), 16.0f, false, theme.legend, juce::Justification::centred);
    for (int side = 0; side < 2; ++side)
    {
        const auto cx = side == 0 ? box.getX() + 20.0f : box.getRight() - 20.0f;
        const auto dir = side == 0 ? -1.0f : 1.0f;
        juce::Path tri;
        tri.addTriangle (cx + dir * 5.0f, box.getCentreY(), cx - dir * 4.0f, box.getCentreY() - 6.0f, cx - dir * 4.0f, box.getCentreY() + 6.0f);
        g.setColour (theme.dim);
        g.fillPath (tri);
    }

    // Bevel: lit upper edge, dark lower edge.
    g.setGradientFill (juce::ColourGradient::vertical (theme.bevel, bounds.getY(), juce::Colours::black.withAlpha (0.6f), bounds.getBottom()));
    g.strokePath (body, juce::PathStrokeType (1.5f));
}

void Kit::plate (Area bounds, juce::Colour top, juce::Colour bottom, float grain)
{
    constexpr float corner = 6.0f;
    juce::Path p;
    p.addRoundedRectangle (bounds, corner);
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
    g.fillPath (p);
    g.setColour (juce::Colours::black.withAlpha (0.55f * depth));
    g.strokePath (p, juce::PathStrokeType (1.0f), juce::AffineTransform::translation (0.0f, -0.5f));
    g.setColour (juce::Colours::white.withAlpha (0.07f * depth));
    g.drawLine (bounds.getX() + corner, bounds.getBottom() + 0.5f, bounds.getRight() - corner, bounds.getBottom() + 0.5f, 1.0f);
}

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
        for (int c = 1; c < columns; ++c)
            g.fillRect (inner.getX() + inner.getWidth() * (float) c / (float) columns, inner.getY(), 1.0f, inner.getHeight());
        for (int r = 1; r < rows; ++r)
            g.fillRect (inner.getX(), inner.getY() + inner.getHeight() * (float) r / (float) rows, inner.getWidth(), 1.0f);

        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.45f), bounds.getY(),
                                                           juce::Colours::transparentBlack, bounds.getY() + 30.0f));
        g.fillRect (bounds);
    }

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.strokePath (p, juce::PathStrokeType (1.5f));
    g.setColour (theme.bevel.withAlpha (0.25f));
    g.drawLine (bounds.getX() + corner, bounds.getBottom() + 1.0f, bounds.getRight() - corner, bounds.getBottom() + 1.0f, 1.0f);
    return inner;
}

void Kit::heading (Area bounds, const juce::String& s, juce::Justification justification)
{
    const auto font = fonts.semiBold (13.0f, 0.16f);
    text (s, bounds, 13.0f, true, theme.dim, justification, 0.16f);

    if (justification.testFlags (juce::Justification::left))
    {
        const auto width = juce::GlyphArrangement::getStringWidth (font, s);
        g.setColour (theme.dim.withAlpha (0.3f));
        g.fillRect (bounds.getX() + width + 12.0f, bounds.getCentreY(), bounds.getWidth() - width - 12.0f, 1.0f);
    }
}

void Kit::knob (Point centre, float radius, float value, const juce::String& label,
                const juce::String& readout, bool bipolar, juce::Colour arcColour)
{
    const auto colour = arcColour.isTransparent() ? theme.accent : arcColour;
    const auto angle = knobStart + (knobEnd - knobStart) * value;

    // Scale ticks.
    for (int i = 0; i <= 40; ++i)
    {
        const auto a = knobStart + (knobEnd - knobStart) * (float) i / 40.0f;
        const auto major = i % 4 == 0;
        g.setColour (theme.dim.withAlpha (major ? 0.9f : 0.4f));
        g.drawLine (juce::Line<float> (onCircle (centre, radius * 1.30f, a), onCircle (centre, radius * (major ? 1.44f : 1.37f), a)),
                    major ? 1.6f : 1.0f);
    }

    // Track and value arc with a soft glow.
    const auto arcRadius = radius * 1.17f;
    const auto from = bipolar ? 0.0f : knobStart;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (arc (centre, arcRadius, knobStart, knobEnd), juce::PathStrokeType (radius * 0.09f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    auto valueArc = arc (centre, arcRadius, juce::jmin (from, angle), juce::jmax (from, angle));
    g.setColour (colour.withAlpha (0.22f));
    g.strokePath (valueArc, juce::PathStrokeType (radius * 0.26f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (valueArc, juce::PathStrokeType (radius * 0.09f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Body: a shadow, a knurled skirt and a domed cap lit from the upper left.
    juce::Path shadow;
    shadow.addEllipse (Area (radius * 2.0f, radius * 2.0f).withCentre (centre.translated (0.0f, radius * 0.18f)));
    softShadow (g, shadow, juce::Colours::black.withAlpha (0.75f), radius * 0.35f, {});

    const auto skirt = Area (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (theme.knobBody.brighter (0.5f), skirt.getX(), skirt.getY(),
                                             theme.knobBody.darker (0.6f), skirt.getRight(), skirt.getBottom(), false));
    g.fillEllipse (skirt);

    for (int i = 0; i < 48; ++i)
    {
        const auto a = juce::MathConstants<float>::twoPi * (float) i / 48.0f;
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.86f, a), onCircle (centre, radius * 0.99f, a)), 1.0f);
    }

    const auto cap = skirt.reduced (radius * 0.16f);
    g.setGradientFill (juce::ColourGradient (theme.knobCap.brighter (0.55f), cap.getX() + cap.getWidth() * 0.3f, cap.getY() + cap.getHeight() * 0.2f,
                                             theme.knobCap.darker (0.5f), cap.getRight(), cap.getBottom(), true));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (cap.reduced (0.5f), 1.0f);

    // Pointer.
    g.setColour (theme.legend);
    g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.25f, angle), onCircle (centre, radius * 0.78f, angle)), juce::jmax (2.0f, radius * 0.07f));

    if (label.isNotEmpty())
    {
        const auto top = centre.y + radius * 1.48f;
        const auto h = juce::jlimit (11.0f, 16.0f, radius * 0.3f);
        text (label.toUpperCase(), { centre.x - 110.0f, top, 220.0f, h + 6.0f }, h, true, theme.legend.withAlpha (0.9f), juce::Justification::centred, 0.12f);

        if (readout.isNotEmpty())
            text (readout, { centre.x - 110.0f, top + h + 6.0f, 220.0f, h + 6.0f }, h, false, colour.interpolatedWith (theme.legend, 0.3f), juce::Justification::centred);
    }
}

void Kit::knobRow (Area area, float radius, std::initializer_list<KnobSpec> knobs)
{
    const auto step = area.getWidth() / (float) knobs.size();
    auto x = area.getX() + step * 0.5f;

    for (auto& k : knobs)
    {
        knob ({ x, area.getY() + radius * 1.55f }, radius, k.value, k.label, k.readout, k.bipolar);
        x += step;
    }
}

void Kit::meter (Area bounds, float level, float peak, int segments)
{
    const auto vertical = bounds.getHeight() > bounds.getWidth();
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (bounds, 3.0f);

    auto inner = bounds.reduced (2.0f);
    auto gradient = vertical ? juce::ColourGradient::vertical (theme.accent, inner.getY(), theme.accentAlt, inner.getBottom())
                             : juce::ColourGradient::horizontal (theme.accentAlt, inner.getX(), theme.accent, inner.getRight());

    if (segments <= 0)
    {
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
            const auto pos = ((float) i + 0.5f) / (float) segments;
            auto cell = vertical ? Area (inner.getX(), inner.getBottom() - step * (float) (i + 1) + 1.0f, inner.getWidth(), step - 2.0f)
                                 : Area (inner.getX() + step * (float) i + 1.0f, inner.getY(), step - 2.0f, inner.getHeight());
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
    g.reduceClipRegion (face);

    // The pivot sits below the face; the arc spans the upper part, wide as the face allows.
    const Point pivot (bounds.getCentreX(), bounds.getBottom() + bounds.getHeight() * 0.45f);
    const auto r = bounds.getHeight() * 1.15f / 0.8f;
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
        text (db > 0 ? "+" + juce::String (db) : juce::String (std::abs (db)), Area (size * 3.0f, size * 1.4f).withCentre (label),
              size, true, db > 0 ? red : ink);
    }

    for (int i = 0; i <= 20; ++i)
    {
        const auto a = angleAt ((float) i / 20.0f);
        g.setColour (ink.withAlpha (0.6f));
        g.drawLine (juce::Line<float> (onCircle (pivot, r * 0.8f, a), onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.03f, a)), 1.0f);
    }

    text (caption, Area (bounds.getWidth(), bounds.getHeight() * 0.12f).withCentre ({ bounds.getCentreX(), bounds.getBottom() - bounds.getHeight() * 0.27f }),
          juce::jmax (11.0f, bounds.getHeight() * 0.075f), true, ink.withAlpha (0.75f), juce::Justification::centred, 0.16f);

    // Needle with its shadow, then the glass.
    const auto a = angleAt (needle);
    g.setColour (juce::Colours::black.withAlpha (0.2f));
    g.drawLine (juce::Line<float> (pivot.translated (5.0f, 4.0f), onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.08f, a).translated (5.0f, 4.0f)), 2.5f);
    g.setColour (warm ? juce::Colour (0xff1a1612) : theme.accent);
    g.drawLine (juce::Line<float> (pivot, onCircle (pivot, r * 0.8f + bounds.getHeight() * 0.08f, a)), 2.5f);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.22f), bounds.getY(),
                                                       juce::Colours::transparentWhite, bounds.getCentreY()));
    g.fillRect (bounds.withHeight (bounds.getHeight() * 0.5f));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::transparentBlack, bounds.getY() + bounds.getHeight() * 0.6f,
                                                       juce::Colours::black.withAlpha (0.35f), bounds.getBottom()));
    g.fillRect (bounds);
}

void Kit::led (Point centre, float radius, bool on, juce::Colour colour)
{
    if (on)
    {
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.45f), centre.x, centre.y, colour.withAlpha (0.0f), centre.x + radius * 3.5f, centre.y, true));
        g.fillEllipse (Area (radius * 7.0f, radius * 7.0f).withCentre (centre));
    }

    const auto body = Area (radius * 2.0f, radius * 2.0f).withCentre (centre);
    const auto base = on ? colour : colour.darker (2.5f).withSaturation (0.3f);
    g.setGradientFill (juce::ColourGradient (base.brighter (on ? 0.9f : 0.3f), centre.x - radius * 0.3f, centre.y - radius * 0.4f,
                                             base.darker (0.4f), body.getRight(), body.getBottom(), true));
    g.fillEllipse (body);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (body, 1.0f);
}

void Kit::button (Area bounds, const juce::String& label, bool on)
{
    const auto corner = juce::jmin (6.0f, bounds.getHeight() * 0.3f);
    if (on)
    {
        g.setColour (theme.accent.withAlpha (0.18f));
        g.fillRoundedRectangle (bounds, corner);
        g.setColour (theme.accent.withAlpha (0.9f));
        g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.5f);
    }
    else
    {
        inset (bounds, corner, 0.8f);
    }

    text (label, bounds, juce::jmin (15.0f, bounds.getHeight() * 0.45f), true, on ? theme.accent.brighter (0.3f) : theme.dim,
          juce::Justification::centred, 0.08f);
}

void Kit::screw (Point centre, float radius)
{
    const auto body = Area (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (body.expanded (1.5f).translated (0.0f, 1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd6d6d6), body.getX(), body.getY(), juce::Colour (0xff5a5a5e), body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);
    const auto a = random.nextFloat() * juce::MathConstants<float>::pi;
    g.setColour (juce::Colour (0xff2a2a2c));
    g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.7f, a), onCircle (centre, radius * 0.7f, a + juce::MathConstants<float>::pi)), radius * 0.3f);
    g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.7f, a + 1.5708f), onCircle (centre, radius * 0.7f, a + 4.7124f)), radius * 0.3f);
}

void Kit::fader (Area bounds, float value, const juce::String& label)
{
    auto column = bounds.withTrimmedBottom (30.0f);
    const auto slot = Area (8.0f, column.getHeight() - 40.0f).withCentre (column.getCentre());
    inset (slot, 4.0f, 1.2f);

    for (int i = 0; i <= 10; ++i)
    {
        const auto y = slot.getY() + slot.getHeight() * (float) i / 10.0f;
        const auto major = i % 2 == 0;
        g.setColour (theme.dim.withAlpha (major ? 0.8f : 0.4f));
        g.fillRect (slot.getX() - (major ? 26.0f : 18.0f), y, major ? 16.0f : 8.0f, 1.0f);
        g.fillRect (slot.getRight() + 10.0f, y, major ? 16.0f : 8.0f, 1.0f);
    }

    const auto y = slot.getBottom() - slot.getHeight() * value;
    const auto cap = Area (bounds.getWidth() * 0.55f, 54.0f).withCentre ({ slot.getCentreX(), y });
    juce::Path capPath;
    capPath.addRoundedRectangle (cap, 5.0f);
    softShadow (g, capPath, juce::Colours::black.withAlpha (0.8f), 12.0f, { 0.0f, 6.0f });
    g.setGradientFill (juce::ColourGradient::vertical (theme.knobCap.brighter (0.6f), cap.getY(), theme.knobBody.darker (0.4f), cap.getBottom()));
    g.fillPath (capPath);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    for (int i = -2; i <= 2; ++i)
        g.fillRect (cap.getX() + 4.0f, cap.getCentreY() + (float) i * 7.0f, cap.getWidth() - 8.0f, 1.5f);
    g.setColour (theme.legend);
    g.fillRect (cap.getX() + 2.0f, cap.getCentreY() - 1.0f, cap.getWidth() - 4.0f, 2.5f);

    text (label.toUpperCase(), bounds.withTop (bounds.getBottom() - 24.0f), 13.0f, true, theme.legend.withAlpha (0.9f), juce::Justification::centred, 0.12f);
}

void Kit::trace (const juce::Path& path, juce::Colour colour, float thickness, std::optional<float> fillTo)
{
    if (fillTo.has_value())
    {
        auto fill = path;
        const auto bounds = path.getBounds();
        fill.lineTo (bounds.getRight(), *fillTo);
        fill.lineTo (bounds.getX(), *fillTo);
        fill.closeSubPath();
        g.setGradientFill (juce::ColourGradient::vertical (colour.withAlpha (0.38f), bounds.getY(), colour.withAlpha (0.02f), *fillTo));
        g.fillPath (fill);
    }

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    g.setColour (colour.withAlpha (0.12f));
    g.strokePath (path, juce::PathStrokeType (thickness * 5.0f, joint, juce::PathStrokeType::rounded));
    g.setColour (colour.withAlpha (0.25f));
    g.strokePath (path, juce::PathStrokeType (thickness * 2.2f, joint, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, joint, juce::PathStrokeType::rounded));
}

juce::Path Kit::smooth (const std::vector<Point>& points)
{
    juce::Path p;
    if (points.empty())
        return p;

    p.startNewSubPath (points.front());

    // Catmull-Rom through the points, written as cubic segments.
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto p0 = points[i == 0 ? 0 : i - 1];
        const auto p1 = points[i];
        const auto p2 = points[i + 1];
        const auto p3 = points[juce::jmin (i + 2, points.size() - 1)];
        p.cubicTo (p1 + (p2 - p0) / 6.0f, p2 - (p3 - p1) / 6.0f, p2);
    }

    return p;
}

juce::Path Kit::spectrum (Area area, float tilt, float roughness)
{
    std::vector<Point> points;
    constexpr int count = 90;

    struct Bump { float at, width, height; };
    std::vector<Bump> bumps;
    for (int i = 0; i < 5; ++i)
        bumps.push_back ({ 0.05f + random.nextFloat() * 0.85f, 0.03f + random.nextFloat() * 0.1f, 0.05f + random.nextFloat() * 0.18f });

    for (int i = 0; i <= count; ++i)
    {
        const auto t = (float) i / (float) count;
        auto level = 0.62f - tilt * t - 0.5f * std::pow (juce::jmax (0.0f, t - 0.82f) * 5.0f, 2.0f) * 0.3f;
        level -= 0.25f * std::pow (juce::jmax (0.0f, 0.08f - t) * 12.0f, 2.0f);

        for (auto& b : bumps)
            level += b.height * std::exp (-std::pow ((t - b.at) / b.width, 2.0f));

        level += (random.nextFloat() - 0.5f) * roughness;
        points.push_back ({ area.getX() + area.getWidth() * t, area.getBottom() - area.getHeight() * juce::jlimit (0.02f, 0.98f, level) });
    }

    return smooth (points);
}

} // namespace artgen
