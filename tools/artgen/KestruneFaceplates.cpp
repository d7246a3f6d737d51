// The Kestrune line: mastering, dynamic EQ, channel strip and compressor.

#include "Catalog.h"

namespace artgen
{

namespace
{
    void frequencyScale (Kit& kit, Area area)
    {
        static constexpr std::pair<float, const char*> marks[] = { { 0.0f, "20" }, { 0.136f, "50" }, { 0.233f, "100" }, { 0.333f, "200" },
                                                                   { 0.466f, "500" }, { 0.566f, "1k" }, { 0.666f, "2k" }, { 0.8f, "5k" },
                                                                   { 0.9f, "10k" }, { 1.0f, "20k" } };
        for (auto [at, label] : marks)
        {
            const auto x = area.getX() + area.getWidth() * at;
            kit.g.setColour (kit.theme.legend.withAlpha (0.07f));
            kit.g.fillRect (x, area.getY(), 1.0f, area.getHeight() - 22.0f);
            kit.text (label, { x - 30.0f, area.getBottom() - 22.0f, 60.0f, 18.0f }, 12.0f, false, kit.theme.dim);
        }
    }

    void knobRow (Kit& kit, Area area, float radius, const std::vector<std::tuple<const char*, float, const char*>>& knobs)
    {
        const auto step = area.getWidth() / (float) knobs.size();
        for (size_t i = 0; i < knobs.size(); ++i)
        {
            auto [label, value, readout] = knobs[i];
            kit.knob ({ area.getX() + step * ((float) i + 0.5f), area.getY() + radius * 1.55f }, radius, value, label, readout);
        }
    }
}

void drawSummit (Kit& kit, Area bounds)
{
    kit.window (bounds, "Summit", "Loud & Open Master");
    const auto& t = kit.theme;

    // Spectrum with four processing bands.
    auto screen = kit.display ({ 30.0f, 100.0f, 930.0f, 440.0f }, 12, 8);
    auto plot = screen.reduced (16.0f, 12.0f);
    frequencyScale (kit, plot);
    auto curveArea = plot.withTrimmedTop (60.0f).withTrimmedBottom (26.0f);

    kit.trace (kit.spectrum (curveArea, 0.35f, 0.05f), t.dim.withAlpha (0.6f), 1.2f, curveArea.getBottom());
    kit.trace (kit.spectrum (curveArea.withTrimmedTop (-30.0f), 0.3f, 0.03f), t.accent, 2.2f, curveArea.getBottom());

    static constexpr std::tuple<const char*, const char*, float> bands[] = { { "LOW", "-1.8 dB", 0.45f }, { "LOW MID", "-0.6 dB", 0.2f },
                                                                             { "HIGH MID", "-2.4 dB", 0.6f }, { "HIGH", "-1.1 dB", 0.3f } };
    for (int i = 0; i < 4; ++i)
    {
        const auto band = Area (plot.getX() + plot.getWidth() * (float) i / 4.0f, plot.getY(), plot.getWidth() / 4.0f, plot.getHeight());
        if (i > 0)
        {
            for (float y = band.getY(); y < band.getBottom() - 26.0f; y += 10.0f)
            {
                kit.g.setColour (t.accentAlt.withAlpha (0.45f));
                kit.g.fillRect (band.getX(), y, 1.5f, 5.0f);
            }
        }
        auto [name, gain, reduction] = bands[i];
        kit.text (name, band.withHeight (20.0f).translated (0.0f, 4.0f), 13.0f, true, t.legend.withAlpha (0.85f), juce::Justification::centred, 0.14f);
        kit.text (gain, band.withHeight (20.0f).translated (0.0f, 24.0f), 12.0f, false, t.accentAlt, juce::Justification::centred);
        auto bar = Area (band.getCentreX() - 40.0f, band.getY() + 48.0f, 80.0f, 6.0f);
        kit.g.setColour (juce::Colours::black.withAlpha (0.6f));
        kit.g.fillRoundedRectangle (bar, 3.0f);
        kit.g.setColour (t.accent);
        kit.g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * reduction), 3.0f);
    }

    // Loudness.
    auto loud = Area (990.0f, 100.0f, 380.0f, 440.0f);
    kit.inset (loud, 10.0f);
    auto inside = loud.reduced (22.0f, 18.0f);
    kit.heading (inside.removeFromTop (20.0f).withTrimmedRight (90.0f), "LOUDNESS");
    auto meters = inside.removeFromRight (64.0f).withTrimmedTop (-20.0f);
    kit.meter (meters.removeFromLeft (26.0f), 0.82f, 0.9f, 30);
    meters.removeFromLeft (10.0f);
    kit.meter (meters.removeFromLeft (26.0f), 0.79f, 0.88f, 30);

    inside.removeFromTop (16.0f);
    kit.text ("-9.1", inside.removeFromTop (80.0f), 76.0f, true, t.legend, juce::Justification::centredLeft, -0.02f);
    kit.text ("LUFS INTEGRATED", inside.removeFromTop (22.0f), 13.0f, true, t.accent, juce::Justification::centredLeft, 0.14f);
    inside.removeFromTop (20.0f);

    static constexpr std::pair<const char*, const char*> readings[] = { { "SHORT-TERM", "-8.4 LUFS" }, { "MOMENTARY", "-7.9 LUFS" },
                                                                        { "TRUE PEAK", "-1.0 dBTP" }, { "RANGE", "5.2 LU" } };
    for (auto [name, value] : readings)
    {
        auto row = inside.removeFromTop (40.0f).withTrimmedRight (16.0f);
        kit.text (name, row, 13.0f, true, t.dim, juce::Justification::centredLeft, 0.1f);
        kit.text (value, row, 17.0f, false, t.legend, juce::Justification::centredRight);
        kit.g.setColour (t.dim.withAlpha (0.2f));
        kit.g.fillRect (row.getX(), row.getBottom() - 1.0f, row.getWidth(), 1.0f);
    }

    // Controls.
    auto controls = Area (30.0f, 566.0f, 1340.0f, 266.0f);
    kit.inset (controls, 12.0f);
    auto buttons = controls.removeFromRight (180.0f).reduced (28.0f, 40.0f);
    const char* names[] = { "LIMIT", "DITHER", "M / S" };
    for (int i = 0; i < 3; ++i)
        kit.button (buttons.withHeight (44.0f).translated (0.0f, (float) i * 64.0f), names[i], i == 0);

    knobRow (kit, controls.reduced (20.0f, 22.0f),
             48.0f, { { "Input", 0.62f, "+2.5 dB" }, { "Tone", 0.56f, "Warm +1.2" }, { "Width", 0.6f, "112 %" },
                      { "Glue", 0.4f, "2.0 : 1" }, { "Ceiling", 0.9f, "-1.0 dBTP" }, { "Output", 0.5f, "0.0 dB" } });
}

void drawTilt (Kit& kit, Area bounds) { kit.window (bounds, "Tilt", "Vocal Presence Rider"); }
void drawLane (Kit& kit, Area bounds) { kit.window (bounds, "Lane", "Punchy Drum Bus"); }
void drawPress (Kit& kit, Area bounds) { kit.window (bounds, "Press", "Smooth Leveller"); }

} // namespace artgen
