#pragma once

#include "Fonts.h"
#include "Theme.h"

namespace artgen
{

using Area = juce::Rectangle<float>;
using Point = juce::Point<float>;

/** The drawing kit for plugin faceplates: panels, displays, knobs, meters and legends.
    Everything is drawn in the caller's units; the Graphics transform scales it. */
class Kit
{
public:
    Kit (juce::Graphics&, const Theme&, const Fonts&, juce::int64 seed);

    juce::Graphics& g;
    const Theme& theme;
    const Fonts& fonts;
    juce::Random random;

    /** The plugin window: body, brushed grain, bevel, header with brand, product name and preset box. */
    void window (Area bounds, const juce::String& product, const juce::String& preset);
    /** A raised metal plate, as for a rack module, with optional brushed grain. */
    void plate (Area bounds, juce::Colour top, juce::Colour bottom, float grain);
    /** A recessed area, as for a module or a group of controls. */
    void inset (Area bounds, float corner = 10.0f, float depth = 1.0f);
    /** A display: dark glass with a faint grid of the given cells; returns the inner area. */
    Area display (Area bounds, int columns, int rows);
    /** A small group heading printed on the panel. */
    void heading (Area bounds, const juce::String& text, juce::Justification = juce::Justification::centredLeft);

    void text (const juce::String&, Area, float height, bool bold, juce::Colour,
               juce::Justification = juce::Justification::centred, float tracking = 0.0f);

    /** A rotary control; value 0..1. The label sits below it, the readout under the label. */
    void knob (Point centre, float radius, float value, const juce::String& label,
               const juce::String& readout = {}, bool bipolar = false, juce::Colour arc = {});

    struct KnobSpec
    {
        const char* label;
        float value;
        const char* readout;
        bool bipolar = false;
    };

    /** Knobs of one size spread evenly across area, centred a little below its top. */
    void knobRow (Area, float radius, std::initializer_list<KnobSpec>);

    /** A vertical or horizontal bar meter made of segments; level and peak 0..1. */
    void meter (Area bounds, float level, float peak, int segments = 0);
    /** A needle meter with a lit scale; needle 0..1 across the scale. */
    void vuMeter (Area bounds, float needle, const juce::String& caption, bool warm = true);
    void led (Point centre, float radius, bool on, juce::Colour);
    void button (Area bounds, const juce::String& label, bool on);
    void screw (Point centre, float radius);
    /** A vertical fader with a scale; value 0..1. */
    void fader (Area bounds, float value, const juce::String& label);

    /** Strokes a trace with a soft glow; fills under it with a fading tint when fillTo is given. */
    void trace (const juce::Path&, juce::Colour, float thickness, std::optional<float> fillTo = {});

    /** A smooth path through points (x, y) made of cubic segments. */
    static juce::Path smooth (const std::vector<Point>&);
    /** A spectrum-like outline across area, varying with the seed. */
    juce::Path spectrum (Area, float tilt, float roughness);

private:
    void brush (Area bounds, float corner, float strength);
};

} // namespace artgen
