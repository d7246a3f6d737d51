// The kit's controls: knobs, buttons, faders, lights and screws.

#include "Kit.h"
#include "KitGeometry.h"
#include "Shadow.h"

namespace artgen
{

using namespace geometry;

// Maps value linearly to an angle from knobStart to knobEnd, then paints from back to front, so
// later shapes cover earlier ones. All sizes except line widths and text are fractions of radius.
// The value is not clamped here: above 1 the arc and pointer run past the last tick.
void Kit::knob (Point centre, float radius, float value, const juce::String& label,
                const juce::String& readout, bool bipolar, juce::Colour arcColour)
{
    const auto colour = arcColour.isTransparent() ? theme.accent : arcColour;
    // Zero radians points straight up, so 0.5 gives 0 and 0.25 gives -2.4 + 4.8 * 0.25 = -1.2,
    // left of the top.
    const auto angle = knobStart + (knobEnd - knobStart) * value;

    // Scale ticks.
    for (int i = 0; i <= 40; ++i)
    {
        const auto a = knobStart + (knobEnd - knobStart) * (float) i / 40.0f;
        // Every fourth tick is long, which puts the 11 long ones at steps of 0.1 in value.
        const auto major = i % 4 == 0;
        g.setColour (theme.dim.withAlpha (major ? 0.9f : 0.4f));
        g.drawLine (juce::Line<float> (onCircle (centre, radius * 1.30f, a), onCircle (centre, radius * (major ? 1.44f : 1.37f), a)),
                    major ? 1.6f : 1.0f);
    }

    // Track and value arc with a soft glow.
    const auto arcRadius = radius * 1.17f;
    // A bipolar arc grows from twelve o'clock, the angle of value 0.5, to either side.
    const auto from = bipolar ? 0.0f : knobStart;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (arc (centre, arcRadius, knobStart, knobEnd), juce::PathStrokeType (radius * 0.09f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // The two angles are put in rising order because a bipolar value below 0.5 lies left of the
    // start: at 0.25 the arc runs from -1.2 to 0.
    auto valueArc = arc (centre, arcRadius, juce::jmin (from, angle), juce::jmax (from, angle));
    g.setColour (colour.withAlpha (0.22f));
    // At this width the glow reaches from 1.04 to 1.30 radii, so it ends where the ticks begin. A
    // wider stroke would tint them.
    g.strokePath (valueArc, juce::PathStrokeType (radius * 0.26f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colour);
    g.strokePath (valueArc, juce::PathStrokeType (radius * 0.09f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Body: a shadow, a knurled skirt and a domed cap lit from the upper left.
    juce::Path shadow;
    shadow.addEllipse (Area (radius * 2.0f, radius * 2.0f).withCentre (centre.translated (0.0f, radius * 0.18f)));
    // The shadow has to come before the skirt, which hides all but its lower rim.
    softShadow (g, shadow, juce::Colours::black.withAlpha (0.75f), radius * 0.35f, {});

    const auto skirt = Area (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (theme.knobBody.brighter (0.5f), skirt.getX(), skirt.getY(),
                                             theme.knobBody.darker (0.6f), skirt.getRight(), skirt.getBottom(), false));
    g.fillEllipse (skirt);

    for (int i = 0; i < 48; ++i)
    {
        const auto a = juce::MathConstants<float>::twoPi * (float) i / 48.0f;
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        // The notches stay between 0.86 and 0.99 radii, just outside the cap, whose edge lies at
        // 0.84.
        g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.86f, a), onCircle (centre, radius * 0.99f, a)), 1.0f);
    }

    const auto cap = skirt.reduced (radius * 0.16f);
    // The gradient is radial with its centre up and to the left inside the cap, which makes the
    // flat circle look domed.
    g.setGradientFill (juce::ColourGradient (theme.knobCap.brighter (0.55f), cap.getX() + cap.getWidth() * 0.3f, cap.getY() + cap.getHeight() * 0.2f,
                                             theme.knobCap.darker (0.5f), cap.getRight(), cap.getBottom(), true));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (cap.reduced (0.5f), 1.0f);

    // Pointer, dark on a light cap.
    g.setColour (theme.knobCap.getPerceivedBrightness() > 0.5f ? juce::Colour (0xff15191b) : theme.legend);
    // Both ends of the pointer lie within the cap's 0.84 radii, and it uses the same angle as the
    // value arc, so the two agree.
    g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.25f, angle), onCircle (centre, radius * 0.78f, angle)), juce::jmax (2.0f, radius * 0.07f));

    if (label.isNotEmpty())
    {
        // The label starts just below 1.44 radii, the reach of the long ticks. Its letters are 12
        // units high for a radius of 40 and stop growing at 16.
        const auto top = centre.y + radius * 1.48f;
        const auto h = juce::jlimit (11.0f, 16.0f, radius * 0.3f);
        text (label.toUpperCase(), { centre.x - 110.0f, top, 220.0f, h + 6.0f }, h, true, theme.legend.withAlpha (0.9f), juce::Justification::centred, 0.12f);

        if (readout.isNotEmpty())
            text (readout, { centre.x - 110.0f, top + h + 6.0f, 220.0f, h + 6.0f }, h, false, colour.interpolatedWith (theme.legend, 0.3f), juce::Justification::centred);
    }
}

// Divides the width into equal columns and puts a knob in the middle of each: 400 units and four
// knobs give centres at 50, 150, 250 and 350 from the left. Only the area's width and top edge
// count, not its height. The knobs take the accent colour, as no arc colour is passed on.
void Kit::knobRow (Area area, float radius, std::initializer_list<KnobSpec> knobs)
{
    const auto step = area.getWidth() / (float) knobs.size();
    auto x = area.getX() + step * 0.5f;

    for (auto& k : knobs)
    {
        // Long ticks reach 1.44 radii above the centre, so an offset of 1.55 keeps them inside the
        // area's top edge.
        knob ({ x, area.getY() + radius * 1.55f }, radius, k.value, k.label, k.readout, k.bipolar);
        x += step;
    }
}

void Kit::button (Area bounds, const juce::String& label, bool on)
{
    // Corner and text size follow the height up to a limit: 15 units high gives a corner of 4.5,
    // and from 20 upwards it stays at 6.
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

// The lowest 30 units are kept for the label and the slot is centred in the rest, 20 units from
// each end. With bounds 200 high the slot is 130 high, and that is the full travel of value.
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
        // Long and short marks both end 10 units from the slot, so their inner ends line up. The
        // right side mirrors this.
        g.fillRect (slot.getX() - (major ? 26.0f : 18.0f), y, major ? 16.0f : 8.0f, 1.0f);
        g.fillRect (slot.getRight() + 10.0f, y, major ? 16.0f : 8.0f, 1.0f);
    }

    // Since y grows downwards, the travel is subtracted from the bottom: 0 puts the cap's centre
    // at the slot's lower end, 1 at its top.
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
    // This bright line covers the middle one of the five grip lines and marks the value on the
    // scale.
    g.fillRect (cap.getX() + 2.0f, cap.getCentreY() - 1.0f, cap.getWidth() - 4.0f, 2.5f);

    text (label.toUpperCase(), bounds.withTop (bounds.getBottom() - 24.0f), 13.0f, true, theme.legend.withAlpha (0.9f), juce::Justification::centred, 0.12f);
}

void Kit::led (Point centre, float radius, bool on, juce::Colour colour)
{
    if (on)
    {
        // The halo fades to nothing at 3.5 radii, exactly the edge of the ellipse filled next, so
        // no rim shows.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.45f), centre.x, centre.y, colour.withAlpha (0.0f), centre.x + radius * 3.5f, centre.y, true));
        g.fillEllipse (Area (radius * 7.0f, radius * 7.0f).withCentre (centre));
    }

    const auto body = Area (radius * 2.0f, radius * 2.0f).withCentre (centre);
    // An unlit lamp keeps its hue, darkened and greyed, so its colour can still be told.
    const auto base = on ? colour : colour.darker (2.5f).withSaturation (0.3f);
    g.setGradientFill (juce::ColourGradient (base.brighter (on ? 0.9f : 0.3f), centre.x - radius * 0.3f, centre.y - radius * 0.4f,
                                             base.darker (0.4f), body.getRight(), body.getBottom(), true));
    g.fillEllipse (body);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (body, 1.0f);
}

void Kit::screw (Point centre, float radius)
{
    const auto body = Area (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (body.expanded (1.5f).translated (0.0f, 1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd6d6d6), body.getX(), body.getY(), juce::Colour (0xff5a5a5e), body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);
    // The turn of the slots comes from the kit's shared random, so adding, removing or moving a
    // screw call changes the screws and spectrum shapes drawn after it by the same kit.
    const auto a = random.nextFloat() * juce::MathConstants<float>::pi;
    g.setColour (juce::Colour (0xff2a2a2c));
    g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.7f, a), onCircle (centre, radius * 0.7f, a + juce::MathConstants<float>::pi)), radius * 0.3f);
    // The offsets are a quarter and three quarters of a turn, which sets this slot at right angles
    // to the first.
    g.drawLine (juce::Line<float> (onCircle (centre, radius * 0.7f, a + 1.5708f), onCircle (centre, radius * 0.7f, a + 4.7124f)), radius * 0.3f);
}

} // namespace artgen
