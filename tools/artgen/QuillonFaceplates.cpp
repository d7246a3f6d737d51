// The Quillon line: a rack of compressors ending in a clipper.

#include "Catalog.h"

namespace artgen
{

namespace
{
    // What sets one rack unit apart. The strings are held by pointer and must outlive the struct,
    // as literals do.
    struct Module
    {
        const char* name;
        const char* kind;
        juce::Colour top, bottom;
        float grain;
    };

    /** A rack unit: its plate, its name plate on the left, screws in the corners; returns the free face. */
    Area rackUnit (Kit& kit, Area area, const Module& m)
    {
        kit.plate (area, m.top, m.bottom, m.grain);
        // Screw centres sit 18 in from the sides, within the 40 that the face gives up there, so
        // controls placed in the face stay clear of them.
        for (auto x : { area.getX() + 18.0f, area.getRight() - 18.0f })
            for (auto y : { area.getY() + 20.0f, area.getBottom() - 20.0f })
                kit.screw ({ x, y }, 7.0f);

        // A unit 200 high leaves a face 168 high. removeFromLeft shortens face in place, so the
        // returned area starts 240 from the unit's left edge.
        auto face = area.reduced (40.0f, 16.0f);
        auto plate = face.removeFromLeft (200.0f);
        // The name sits at the bottom of the upper 58 % and the kind at the top of the lower 40 %,
        // which leaves a narrow gap: 97.4 to 100.8 on a plate 168 high.
        kit.text (m.name, plate.withTrimmedBottom (plate.getHeight() * 0.42f), 38.0f, true, kit.theme.legend, juce::Justification::bottomLeft, 0.02f);
        kit.text (m.kind, plate.withTrimmedTop (plate.getHeight() * 0.6f), 12.0f, true, kit.theme.accent, juce::Justification::topLeft, 0.16f);
        return face;
    }

    // Splits area into equal slots, one per label, and lights the one whose index equals lit; an
    // index outside the list lights none. An empty list draws nothing.
    void stepButtons (Kit& kit, Area area, std::initializer_list<const char*> labels, int lit)
    {
        const auto w = area.getWidth() / (float) labels.size();
        int i = 0;
        for (auto* label : labels)
        {
            // Taking 3 off both sides leaves 6 between neighbours: two labels in 220 give slots of
            // 110 and buttons of 104, at offsets 3 and 113.
            kit.button ({ area.getX() + w * (float) i + 3.0f, area.getY(), w - 6.0f, area.getHeight() }, label, i == lit);
            ++i;
        }
    }
}

// Paints back to front: window, rails, then the four units from top to bottom. Each unit gets its
// free face from rackUnit and places its controls relative to it, so they move with the unit. Knob
// values and readouts are separate fixed samples: changing one does not update the other.
void drawStack (Kit& kit, Area bounds)
{
    kit.window (bounds, "Stack", "Parallel Drum Smash");
    const auto& t = kit.theme;

    // Rack rails down both sides.
    for (auto x : { 24.0f, bounds.getRight() - 56.0f })
    {
        // The fixed 24 and 92 assume that bounds starts at 0, 0. Both rails then sit 24 in from
        // the window's sides and end 8 short of the units.
        auto rail = Area (x, 92.0f, 32.0f, bounds.getBottom() - 112.0f);
        kit.g.setGradientFill (juce::ColourGradient::horizontal (juce::Colour (0xff2c2c2e), rail.getX(), juce::Colour (0xff141415), rail.getRight()));
        kit.g.fillRect (rail);
        for (float y = rail.getY() + 14.0f; y < rail.getBottom(); y += 24.0f)
        {
            kit.g.setColour (juce::Colours::black);
            kit.g.fillRoundedRectangle (rail.getCentreX() - 6.0f, y, 12.0f, 8.0f, 2.0f);
        }
    }

    const Module modules[] = { { "OPT", "OPTICAL LEVELLER", juce::Colour (0xff4a4b4e), juce::Colour (0xff2e2f31), 0.9f },
                               { "FET", "FAST PEAK COMPRESSOR", juce::Colour (0xff232325), juce::Colour (0xff141415), 0.3f },
                               { "VCA", "BUS COMPRESSOR", juce::Colour (0xff2e3640), juce::Colour (0xff1c2229), 0.5f },
                               { "CLIP", "SOFT CLIPPER", juce::Colour (0xff3b2a20), juce::Colour (0xff231812), 0.5f } };
    const auto unitHeight = 200.0f, gap = 10.0f;
    // Units repeat every 210, with tops at 96, 306, 516 and 726. The last ends at 926, so bounds
    // must be taller than that.
    auto unitArea = [&] (int i) { return Area (64.0f, 96.0f + (float) i * (unitHeight + gap), bounds.getWidth() - 128.0f, unitHeight); };

    // Optical: a lit needle meter, two big controls, a mode switch.
    {
        auto face = rackUnit (kit, unitArea (0), modules[0]);
        // Removing the meter and then a gap of 30 moves face.getX() by 330; the offsets of the
        // knobs and the switch count from there.
        kit.vuMeter (face.removeFromLeft (300.0f).reduced (10.0f, 14.0f), 0.58f, "GAIN REDUCTION", true);
        face.removeFromLeft (30.0f);
        kit.knob ({ face.getX() + 110.0f, face.getY() + 72.0f }, 46.0f, 0.55f, "Peak Reduction", "55");
        kit.knob ({ face.getX() + 300.0f, face.getY() + 72.0f }, 46.0f, 0.42f, "Gain", "42");
        auto mode = Area (face.getX() + 410.0f, face.getY() + 40.0f, 220.0f, 44.0f);
        stepButtons (kit, mode, { "COMPRESS", "LIMIT" }, 0);
        kit.led ({ face.getRight() - 10.0f, face.getY() + 50.0f }, 7.0f, true, t.accent);
        kit.text ("POWER", { face.getRight() - 50.0f, face.getY() + 66.0f, 80.0f, 18.0f }, 11.0f, true, t.dim, juce::Justification::centred, 0.14f);
        kit.text ("PARALLEL  40 %", { mode.getX(), mode.getBottom() + 24.0f, mode.getWidth(), 20.0f }, 14.0f, true, t.legend, juce::Justification::centred, 0.12f);
    }

    // FET: four controls, ratio buttons, a segment meter.
    {
        auto face = rackUnit (kit, unitArea (1), modules[1]);
        const char* labels[] = { "Input", "Output", "Attack", "Release" };
        const float values[] = { 0.72f, 0.48f, 0.2f, 0.6f };
        const char* readouts[] = { "36", "24", "3", "6" };
        for (int i = 0; i < 4; ++i)
            kit.knob ({ face.getX() + 70.0f + (float) i * 150.0f, face.getY() + 68.0f }, 40.0f, values[i], labels[i], readouts[i], false, t.accentAlt);
        // This works on a copy, so face itself is unchanged. The column is 168 - 32 = 136 high and
        // the strips taken from it add up to 134, so there is almost no room for a taller one.
        auto right = face.withTrimmedLeft (620.0f).reduced (10.0f, 16.0f);
        kit.heading (right.removeFromTop (18.0f), "RATIO");
        right.removeFromTop (10.0f);
        stepButtons (kit, right.removeFromTop (40.0f), { "4", "8", "12", "20", "ALL" }, 4);
        right.removeFromTop (22.0f);
        kit.meter (right.removeFromTop (18.0f), 0.72f, 0.8f, 28);
        kit.text ("GR  -12 dB", right.removeFromTop (26.0f), 12.0f, true, t.dim, juce::Justification::centredRight, 0.12f);
    }

    // VCA: threshold, ratio, attack, make-up and a gain-reduction needle.
    {
        auto face = rackUnit (kit, unitArea (2), modules[2]);
        // The meter and its gap come off the right first, so that face.getRight() puts the two
        // buttons beside the meter and not under it.
        kit.vuMeter (face.removeFromRight (250.0f).reduced (10.0f, 16.0f), 0.66f, "GR", false);
        face.removeFromRight (20.0f);
        const char* labels[] = { "Threshold", "Ratio", "Attack", "Make-up" };
        const float values[] = { 0.38f, 0.3f, 0.45f, 0.6f };
        const char* readouts[] = { "-14 dB", "4 : 1", "10 ms", "+4 dB" };
        for (int i = 0; i < 4; ++i)
            kit.knob ({ face.getX() + 70.0f + (float) i * 140.0f, face.getY() + 68.0f }, 40.0f, values[i], labels[i], readouts[i]);
        kit.button ({ face.getRight() - 130.0f, face.getY() + 30.0f, 120.0f, 40.0f }, "AUTO", true);
        kit.button ({ face.getRight() - 130.0f, face.getY() + 86.0f, 120.0f, 40.0f }, "SC HPF", false);
    }

    // Clipper: a scope of the clipped wave, ceiling and shape, the clip light.
    {
        auto face = rackUnit (kit, unitArea (3), modules[3]);
        auto scope = kit.display (face.removeFromLeft (360.0f).reduced (6.0f, 8.0f), 8, 4).reduced (10.0f);
        std::vector<Point> raw, clipped;
        // 201 points cover two sine cycles. The raw peak of 1.3 reaches 1.3 * 0.36 = 0.468 of the
        // scope's height from the centre, just inside the available half.
        for (int i = 0; i <= 200; ++i)
        {
            const auto x = (float) i / 200.0f;
            const auto v = std::sin (x * juce::MathConstants<float>::twoPi * 2.0f) * 1.3f;
            raw.push_back ({ scope.getX() + scope.getWidth() * x, scope.getCentreY() - v * scope.getHeight() * 0.36f });
            // tanh flattens the peaks: 1.3 * 1.6 = 2.08 gives 0.969, which ends at 0.279 of the
            // height. The limit is 0.8 * 0.36 = 0.288, so the curve stays within the ceiling lines
            // at 0.29; change these factors and the lines together.
            clipped.push_back ({ scope.getX() + scope.getWidth() * x, scope.getCentreY() - std::tanh (v * 1.6f) * 0.8f * scope.getHeight() * 0.36f });
        }
        kit.g.setColour (t.legend.withAlpha (0.3f));
        kit.g.strokePath (Kit::smooth (raw), juce::PathStrokeType (1.2f));
        kit.trace (Kit::smooth (clipped), t.accent, 2.2f);
        for (auto y : { scope.getCentreY() - scope.getHeight() * 0.29f, scope.getCentreY() + scope.getHeight() * 0.29f })
        {
            kit.g.setColour (t.accentAlt.withAlpha (0.5f));
            kit.g.fillRect (scope.getX(), y, scope.getWidth(), 1.0f);
        }

        face.removeFromLeft (30.0f);
        kit.knob ({ face.getX() + 80.0f, face.getY() + 68.0f }, 44.0f, 0.8f, "Ceiling", "-0.3 dB", false, t.accentAlt);
        kit.knob ({ face.getX() + 240.0f, face.getY() + 68.0f }, 44.0f, 0.35f, "Shape", "Soft");
        kit.knob ({ face.getX() + 400.0f, face.getY() + 68.0f }, 44.0f, 0.5f, "Drive", "+5 dB");
        kit.led ({ face.getRight() - 60.0f, face.getY() + 44.0f }, 10.0f, true, juce::Colour (0xffff4a3a));
        kit.text ("CLIP", { face.getRight() - 110.0f, face.getY() + 64.0f, 100.0f, 20.0f }, 13.0f, true, t.legend, juce::Justification::centred, 0.16f);
        kit.button ({ face.getRight() - 110.0f, face.getY() + 104.0f, 100.0f, 38.0f }, "OVERSAMPLE", true);
    }
}

} // namespace artgen
