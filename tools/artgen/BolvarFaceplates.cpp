// The Bolvar line: vocal chain, sidechain compressor, reverb and delay.

#include "Catalog.h"

namespace artgen
{

namespace
{
    /** A waveform drawn as a filled shape mirrored about the area's centre line. */
    juce::Path mirrored (Area area, int count, const std::function<float (float)>& envelope, juce::Random& random)
    {
        // count must be above zero, as x divides by it. There are count + 1 samples, so both edges
        // are included. Each sample takes one number from random, so adding, removing or
        // reordering calls changes whatever is drawn later from the same generator.
        std::vector<Point> upper, lower;
        for (int i = 0; i <= count; ++i)
        {
            const auto x = (float) i / (float) count;
            // The random factor lies between 0.55 and 1, and the limit keeps the shape inside the
            // area. An envelope of 0.8 with a random 0.5 gives 0.8 * 0.775 = 0.62, which in an
            // area 200 high reaches 62 above and 62 below the centre.
            const auto a = juce::jlimit (0.0f, 1.0f, envelope (x) * (0.55f + 0.45f * random.nextFloat()));
            upper.push_back ({ area.getX() + area.getWidth() * x, area.getCentreY() - a * area.getHeight() * 0.5f });
            lower.push_back ({ area.getX() + area.getWidth() * x, area.getCentreY() + a * area.getHeight() * 0.5f });
        }

        juce::Path p;
        p.startNewSubPath (upper.front());
        for (auto& pt : upper)
            p.lineTo (pt);
        // The lower edge is walked backwards, from right to left, so that the outline goes round
        // once instead of crossing itself.
        for (auto it = lower.rbegin(); it != lower.rend(); ++it)
            p.lineTo (*it);
        p.closeSubPath();
        return p;
    }

    // Sums one bell curve per centre; width is the distance at which a bell has dropped to about
    // 0.37 of its height. Neighbours add up: with Chant's phrase, x = 0.13 gets 0.26 from the
    // burst at 0.08 and 0.13 from the one at 0.2, so 0.39. The sum may pass 1, which mirrored
    // limits.
    float bursts (float x, std::initializer_list<std::pair<float, float>> centres, float width)
    {
        auto sum = 0.0f;
        for (auto [at, height] : centres)
            sum += height * std::exp (-std::pow ((x - at) / width, 2.0f));
        return sum;
    }

    // Draws divisions + 1 lines, both edges included, so divisions must be above zero and label is
    // also asked for the last index. The lines stop 20 short of the bottom to leave room for the
    // labels, and callers trim their own drawing by a little more than that.
    void timeAxis (Kit& kit, Area plot, int divisions, const std::function<juce::String (int)>& label)
    {
        for (int i = 0; i <= divisions; ++i)
        {
            const auto x = plot.getX() + plot.getWidth() * (float) i / (float) divisions;
            kit.g.setColour (kit.theme.legend.withAlpha (0.07f));
            kit.g.fillRect (x, plot.getY(), 1.0f, plot.getHeight() - 20.0f);
            kit.text (label (i), { x - 40.0f, plot.getBottom() - 18.0f, 80.0f, 18.0f }, 12.0f, false, kit.theme.dim);
        }
    }
}

// Bounds goes to kit.window alone; the panels have fixed coordinates, from 30 to 1370 across and
// down to 832. The phrase display comes first, then six stage tiles that span the same width.
void drawChant (Kit& kit, Area bounds)
{
    kit.window (bounds, "Chant", "Lead Vocal, Modern Pop");
    const auto& t = kit.theme;

    // The phrase: input and processed output, with the pitch line over note lanes.
    auto screen = kit.display ({ 30.0f, 100.0f, 1340.0f, 330.0f }, 16, 6);
    // This cuts the keyboard off screen itself, so the wave, the notes and the captions below are
    // all placed in what remains to its right.
    auto keys = screen.removeFromLeft (46.0f);
    kit.g.setColour (t.legend.withAlpha (0.78f));
    kit.g.fillRect (keys.reduced (2.0f, 2.0f).withTrimmedRight (4.0f));
    for (int i = 0; i < 12; ++i)
    {
        const auto h = (keys.getHeight() - 4.0f) / 12.0f;
        const auto y = keys.getY() + 2.0f + h * (float) i;
        kit.g.setColour (juce::Colour (0xff0b1216));
        // The rows run from the top down, so an octave from B at the top to C at the bottom has
        // its black keys in rows 1, 3, 5, 8 and 10. The other rows get a thin dividing line,
        // except row 0, which starts at the edge.
        if (i == 1 || i == 3 || i == 5 || i == 8 || i == 10)
            kit.g.fillRect (keys.getX() + 2.0f, y + h * 0.15f, 24.0f, h * 0.7f);
        else if (i != 0)
            kit.g.fillRect (keys.getX() + 2.0f, y, 40.0f, 1.0f);
    }

    auto wave = screen.reduced (14.0f, 18.0f);
    const auto phrase = [] (float x) { return bursts (x, { { 0.08f, 0.7f }, { 0.2f, 0.95f }, { 0.31f, 0.6f }, { 0.45f, 1.0f }, { 0.58f, 0.8f },
                                                           { 0.7f, 0.9f }, { 0.86f, 0.75f } }, 0.05f); };
    kit.g.setColour (t.accentAlt.withAlpha (0.25f));
    kit.g.fillPath (mirrored (wave, 420, phrase, kit.random));
    // The output goes over the input and is evened out: quiet parts are raised by 1.1 and peaks
    // are held at 0.85. Trimming 18 % at the top and the bottom leaves 64 % of the height, so a
    // peak of 1.0 reaches at most 0.85 * 0.64 = 0.54 of the input's half height.
    kit.g.setColour (t.accent.withAlpha (0.8f));
    kit.g.fillPath (mirrored (wave.reduced (0.0f, wave.getHeight() * 0.18f), 420, [&] (float x) { return juce::jmin (0.85f, phrase (x) * 1.1f); }, kit.random));

    // Lane rows counted from the top, so a larger number is a lower note. Row 7 is centred at 7.5
    // / 12 = 0.625 of the screen height.
    const float notes[] = { 7, 7, 5, 4, 4, 2, 4, 5 };
    for (int i = 0; i < 8; ++i)
    {
        // Notes start 0.12 apart and are 0.1 long, which leaves gaps of 0.02. The eighth ends at
        // 0.03 + 0.84 + 0.1 = 0.97, still inside the wave.
        const auto x0 = wave.getX() + wave.getWidth() * (0.03f + (float) i * 0.12f);
        const auto y = screen.getY() + screen.getHeight() * (notes[i] + 0.5f) / 12.0f;
        kit.g.setColour (t.legend.withAlpha (0.14f));
        kit.g.fillRoundedRectangle (x0, y - 9.0f, wave.getWidth() * 0.1f, 18.0f, 4.0f);
        std::vector<Point> pitch;
        // The wobble starts with a swing of up to 6 and fades to under 1 at k = 12, so the line
        // stays inside its bar, which reaches 9 to either side. Adding i shifts the phase, so that
        // no two notes look alike.
        for (int k = 0; k <= 12; ++k)
            pitch.push_back ({ x0 + wave.getWidth() * 0.1f * (float) k / 12.0f, y + std::sin ((float) k * 0.9f + (float) i) * 6.0f * (1.0f - (float) k / 14.0f) });
        kit.trace (Kit::smooth (pitch), t.legend, 2.0f);
    }
    kit.text ("KEY  C MINOR", { screen.getRight() - 220.0f, screen.getY() + 12.0f, 200.0f, 20.0f }, 13.0f, true, t.legend, juce::Justification::centredRight, 0.14f);
    kit.text ("INPUT", { screen.getX() + 14.0f, screen.getBottom() - 30.0f, 100.0f, 20.0f }, 12.0f, true, t.accentAlt, juce::Justification::centredLeft, 0.14f);
    kit.text ("OUTPUT", { screen.getX() + 90.0f, screen.getBottom() - 30.0f, 100.0f, 20.0f }, 12.0f, true, t.accent, juce::Justification::centredLeft, 0.14f);

    // The chain of six stages.
    const char* stages[] = { "PITCH", "DE-ESS", "EQ", "COMPRESS", "SATURATE", "SPACE" };
    // These arrays, the stage names above and the switch below share one index, so a stage that
    // moves has to move in all of them. The readouts are plain text and do not follow from the
    // values.
    const char* knobs[] = { "Speed", "Amount", "Presence", "Level", "Drive", "Mix" };
    const char* readouts[] = { "18 ms", "-6 dB", "+3.5 dB", "-4.2 dB", "32 %", "24 %" };
    const float values[] = { 0.3f, 0.55f, 0.7f, 0.5f, 0.32f, 0.24f };
    // Six tiles and five gaps make 6 * 206 + 5 * 20.8 = 1340, the width of the display above. A
    // change to one number needs a matching change to the other.
    const auto tileWidth = 206.0f, gap = 20.8f;

    for (int i = 0; i < 6; ++i)
    {
        auto tile = Area (30.0f + (float) i * (tileWidth + gap), 456.0f, tileWidth, 376.0f);
        kit.inset (tile, 12.0f);
        // The arrow sits in the gap to the left of its tile, so the first tile has none.
        if (i > 0)
        {
            juce::Path arrow;
            const auto y = tile.getY() + 40.0f;
            arrow.addArrow ({ tile.getX() - gap + 3.0f, y, tile.getX() - 3.0f, y }, 2.0f, 10.0f, 8.0f);
            kit.g.setColour (t.accent.withAlpha (0.8f));
            kit.g.fillPath (arrow);
        }

        auto inside = tile.reduced (16.0f);
        auto head = inside.removeFromTop (26.0f);
        kit.led ({ head.getRight() - 8.0f, head.getCentreY() }, 6.0f, true, t.accent);
        kit.text (stages[i], head, 14.0f, true, t.legend, juce::Justification::centredLeft, 0.14f);

        // The cuts from inside build on one another: 26 for the heading, then 78 for the display,
        // of which 8 is spacing. The knob further down is placed from what is left.
        auto mini = kit.display (inside.removeFromTop (78.0f).withTrimmedTop (8.0f), 4, 2).reduced (8.0f);
        std::vector<Point> pts;
        for (int k = 0; k <= 40; ++k)
        {
            const auto x = (float) k / 40.0f;
            float y = 0.5f;
            // y runs downwards here, 0 at the top of the small display and 1 at the bottom, so a
            // term that is subtracted raises the curve.
            switch (i)
            {
                // Rounding the doubled sine gives steps of one half, like a pitch snapped to
                // notes. At x = 0.25 the sine is nearly 1, so y = 0.5 - 0.3 = 0.2.
                case 0: y = 0.5f - 0.3f * std::round (std::sin (x * 6.0f) * 2.0f) / 2.0f; break;
                case 1: y = 0.35f + 0.4f * std::exp (-std::pow ((x - 0.75f) / 0.08f, 2.0f)); break;
                case 2: y = 0.55f - 0.12f * std::exp (-std::pow ((x - 0.3f) / 0.1f, 2.0f)) - 0.28f * std::exp (-std::pow ((x - 0.7f) / 0.09f, 2.0f)); break;
                // Both branches give 0.185 at x = 0.55, so the line bends there without a jump and
                // climbs on at 0.35 instead of 1.3. Moving the bend means changing 0.55 in all its
                // places.
                case 3: y = x < 0.55f ? 0.9f - x * 1.3f : 0.9f - 0.55f * 1.3f - (x - 0.55f) * 0.35f; break;
                case 4: y = 0.5f - 0.38f * std::tanh ((x - 0.5f) * 5.0f); break;
                default: y = 0.2f + 0.7f * (1.0f - std::exp (-x * 4.0f)); break;
            }
            pts.push_back ({ mini.getX() + mini.getWidth() * x, mini.getY() + mini.getHeight() * y });
        }
        kit.trace (Kit::smooth (pts), i % 2 == 0 ? t.accent : t.accentAlt, 1.6f, mini.getBottom());

        kit.knob ({ inside.getCentreX(), inside.getY() + 104.0f }, 52.0f, values[i], knobs[i], readouts[i]);
    }
}

// The output wave and the reduction line both come from duck, and duck and the kick lane both come
// from beat, so the three stay aligned in time. A change of rhythm belongs in beat.
void drawClamp (Kit& kit, Area bounds)
{
    kit.window (bounds, "Clamp", "Kick Ducks Bass");
    const auto& t = kit.theme;

    auto screen = kit.display ({ 30.0f, 100.0f, 960.0f, 440.0f }, 16, 8);
    auto plot = screen.reduced (16.0f, 12.0f);
    timeAxis (kit, plot, 4, [] (int i) { return i < 4 ? juce::String (i + 1) : juce::String(); });

    // The lane is cut off before main is taken, so the two do not overlap. The 22 trimmed here
    // keeps the kick clear of the axis labels.
    auto lane = plot.removeFromBottom (110.0f).withTrimmedBottom (22.0f);
    auto main = plot.withTrimmedBottom (8.0f);
    // Eight beats across the plot, each running from 0 up to 1. For example, x = 0.3 gives 2.4 and
    // so a phase of 0.4.
    const auto beat = [] (float x) { const auto phase = std::fmod (x * 8.0f, 1.0f); return phase; };
    // The gain falls within the first 2 % of a beat and then recovers. It is lowest at p = 0.02,
    // with 1 - 0.62 * 0.87 = 0.46, and back at 0.98 by p = 0.5. Without the short ramp the curve
    // would jump straight down at the start of a beat.
    const auto duck = [&] (float x) { const auto p = beat (x); return 1.0f - 0.62f * std::exp (-p * 7.0f) * (p < 0.02f ? p / 0.02f : 1.0f); };

    // Bass in, bass out, and the gain reduction hanging from the top.
    kit.g.setColour (t.accentAlt.withAlpha (0.2f));
    kit.g.fillPath (mirrored (main, 500, [] (float) { return 0.78f; }, kit.random));
    kit.g.setColour (t.accent.withAlpha (0.85f));
    kit.g.fillPath (mirrored (main, 500, [&] (float x) { return 0.78f * duck (x); }, kit.random));

    std::vector<Point> reduction;
    // 400 steps over eight beats are 50 a beat, or 0.02 of phase, so a sample falls on the lowest
    // point of the dip.
    for (int i = 0; i <= 400; ++i)
    {
        const auto x = (float) i / 400.0f;
        // One minus the gain is the reduction, drawn downwards over half the height. The deepest
        // dip, 0.54, hangs 0.27 of the height below the start of the line.
        reduction.push_back ({ main.getX() + main.getWidth() * x, main.getY() + 6.0f + (1.0f - duck (x)) * main.getHeight() * 0.5f });
    }
    kit.trace (Kit::smooth (reduction), t.legend, 2.2f);

    // Sidechain key: the kick drum.
    kit.g.setColour (t.legend.withAlpha (0.05f));
    kit.g.fillRect (lane);
    kit.g.setColour (t.accentAlt);
    // The kick fades twice as fast as the ducking, 14 against 7: at p = 0.1 it is down to 0.25
    // while the ducking still has half its depth.
    kit.g.fillPath (mirrored (lane.reduced (0.0f, 4.0f), 500, [&] (float x) { return std::exp (-beat (x) * 14.0f); }, kit.random));
    kit.text ("SIDECHAIN  KICK", lane.reduced (10.0f, 6.0f), 12.0f, true, t.accentAlt, juce::Justification::topLeft, 0.14f);

    // Transfer curve and reduction readout.
    auto side = Area (1010.0f, 100.0f, 360.0f, 440.0f);
    kit.inset (side, 12.0f);
    auto inner = side.reduced (22.0f, 18.0f);
    kit.heading (inner.removeFromTop (20.0f), "TRANSFER");
    inner.removeFromTop (12.0f);
    auto graph = kit.display (inner.removeFromTop (260.0f), 6, 6).reduced (10.0f);
    juce::Path transfer;
    transfer.startNewSubPath (graph.getBottomLeft());
    // Up to 0.55 the curve lies on the diagonal, where output equals input. The control point at
    // 0.65 is on the diagonal too, so the knee leaves it smoothly. Past 0.75 the output rises by
    // just 0.06 over the last 0.25 of input, a slope of 0.24.
    transfer.lineTo (graph.getX() + graph.getWidth() * 0.55f, graph.getBottom() - graph.getHeight() * 0.55f);
    transfer.quadraticTo (graph.getX() + graph.getWidth() * 0.65f, graph.getBottom() - graph.getHeight() * 0.65f,
                          graph.getX() + graph.getWidth() * 0.75f, graph.getBottom() - graph.getHeight() * 0.68f);
    transfer.lineTo (graph.getRight(), graph.getBottom() - graph.getHeight() * 0.74f);
    kit.g.setColour (t.legend.withAlpha (0.15f));
    kit.g.drawLine ({ graph.getBottomLeft(), graph.getTopRight() }, 1.0f);
    kit.trace (transfer, t.accent, 2.4f);
    kit.led ({ graph.getX() + graph.getWidth() * 0.86f, graph.getBottom() - graph.getHeight() * 0.715f }, 6.0f, true, t.legend);

    inner.removeFromTop (18.0f);
    kit.text ("GAIN REDUCTION", inner.removeFromTop (20.0f), 13.0f, true, t.dim, juce::Justification::centredLeft, 0.12f);
    auto row = inner.removeFromTop (34.0f);
    kit.text ("-8.5 dB", row.removeFromRight (110.0f), 22.0f, true, t.legend, juce::Justification::centredRight);
    kit.meter (row.reduced (0.0f, 8.0f).withTrimmedRight (14.0f), 0.62f, 0.7f, 24);

    auto controls = Area (30.0f, 566.0f, 1340.0f, 266.0f);
    kit.inset (controls, 12.0f);
    // The inset is drawn for the whole panel first; then the buttons are cut off its right side,
    // and the knob row gets the rest.
    auto buttons = controls.removeFromRight (220.0f).reduced (30.0f, 38.0f);
    const char* names[] = { "EXT SIDECHAIN", "SC HPF 120 Hz", "LOOKAHEAD" };
    for (int i = 0; i < 3; ++i)
        kit.button (buttons.withHeight (44.0f).translated (0.0f, (float) i * 64.0f), names[i], i < 2);

    // Each entry has a name, a number and a readout. The readout is written out by hand, so a
    // changed number needs its text changed as well.
    kit.knobRow (controls.reduced (20.0f, 22.0f), 48.0f, { { "Threshold", 0.35f, "-22 dB" }, { "Ratio", 0.7f, "8 : 1" }, { "Attack", 0.12f, "0.5 ms" },
                                                           { "Release", 0.45f, "160 ms" }, { "Hold", 0.2f, "12 ms" }, { "Mix", 1.0f, "100 %" } });
}

// The impulse response uses x as a fraction of the plot width, which the axis labels as 0 to 3 s.
// Reflections and tail both take numbers from kit.random, so their order decides the picture.
void drawHall (Kit& kit, Area bounds)
{
    kit.window (bounds, "Hall", "Large Concert Hall");
    const auto& t = kit.theme;

    // Impulse response: early reflections, then the dense tail under its decay curve.
    auto screen = kit.display ({ 30.0f, 100.0f, 900.0f, 440.0f }, 12, 8);
    auto plot = screen.reduced (16.0f, 14.0f);
    timeAxis (kit, plot, 6, [] (int i) { return juce::String (i * 0.5f, 1) + " s"; });
    // Keeps the bars clear of the axis labels at the bottom and of the two captions at the top.
    auto area = plot.withTrimmedBottom (24.0f).withTrimmedTop (40.0f);
    const auto preDelay = 0.035f;

    kit.g.setColour (t.accentAlt.withAlpha (0.08f));
    kit.g.fillRect (area.withWidth (area.getWidth() * preDelay));

    for (int i = 0; i < 22; ++i)
    {
        // Reflections fall between 0.035 and 0.125, so the last ones mix with the tail, which
        // starts at 0.09. The position is drawn before the height, in two statements that fix the
        // order of the random numbers.
        const auto x = preDelay + kit.random.nextFloat() * 0.09f;
        const auto h = (0.45f + 0.5f * kit.random.nextFloat()) * std::exp (-x * 6.0f);
        kit.g.setColour (t.accentAlt);
        kit.g.fillRect (area.getX() + area.getWidth() * x, area.getBottom() - area.getHeight() * h, 2.0f, area.getHeight() * h);
    }

    // Starts at 0.8 where the tail begins and ends near 0.06 at the right edge. The bars and the
    // traced curve both use it.
    const auto decay = [] (float x) { return 0.8f * std::exp (-(x - 0.09f) * 2.9f); };
    for (int i = 0; i < 1100; ++i)
    {
        const auto x = 0.09f + 0.91f * (float) i / 1100.0f;
        // A bar has between 20 % and 100 % of the decay at its place, so none rises above the
        // curve traced over them.
        const auto h = decay (x) * (0.2f + 0.8f * kit.random.nextFloat());
        kit.g.setColour (t.accent.withAlpha (0.55f));
        kit.g.fillRect (area.getX() + area.getWidth() * x, area.getBottom() - area.getHeight() * h, 0.9f, area.getHeight() * h);
    }

    std::vector<Point> envelope;
    for (int i = 0; i <= 60; ++i)
    {
        const auto x = 0.09f + 0.91f * (float) i / 60.0f;
        envelope.push_back ({ area.getX() + area.getWidth() * x, area.getBottom() - area.getHeight() * decay (x) });
    }
    kit.trace (Kit::smooth (envelope), t.legend, 2.2f);
    kit.text ("PRE-DELAY  24 ms", { plot.getX() + 10.0f, plot.getY() + 6.0f, 260.0f, 20.0f }, 13.0f, true, t.accentAlt, juce::Justification::centredLeft, 0.12f);
    kit.text ("DECAY  3.2 s", { plot.getRight() - 270.0f, plot.getY() + 6.0f, 260.0f, 20.0f }, 13.0f, true, t.accent, juce::Justification::centredRight, 0.12f);

    // Space selection, with a sketch of the room.
    auto side = Area (950.0f, 100.0f, 420.0f, 440.0f);
    kit.inset (side, 12.0f);
    auto inner = side.reduced (24.0f, 18.0f);
    kit.heading (inner.removeFromTop (20.0f), "SPACE");
    inner.removeFromTop (10.0f);

    auto room = kit.display (inner.removeFromTop (130.0f), 1, 1).reduced (14.0f);
    juce::Path hall;
    // The back wall is 40 % as wide and 50 % as high as the room, moved up by a tenth of the
    // height so that more floor than ceiling shows.
    const auto back = room.reduced (room.getWidth() * 0.3f, room.getHeight() * 0.25f).translated (0.0f, -room.getHeight() * 0.1f);
    hall.addRectangle (back);
    for (auto [a, b] : { std::pair { back.getTopLeft(), room.getTopLeft() }, { back.getTopRight(), room.getTopRight() },
                         { back.getBottomLeft(), room.getBottomLeft() }, { back.getBottomRight(), room.getBottomRight() } })
    {
        hall.startNewSubPath (a);
        hall.lineTo (b);
    }
    // Floor lines at 0.2, 0.4, 0.6 and 0.8 of the way from the back wall to the front. It starts
    // at 1 because 0 would repeat the wall's bottom edge.
    for (int i = 1; i < 5; ++i)
    {
        const auto f = (float) i / 5.0f;
        hall.startNewSubPath (back.getBottomLeft() + (room.getBottomLeft() - back.getBottomLeft()) * f);
        hall.lineTo (back.getBottomRight() + (room.getBottomRight() - back.getBottomRight()) * f);
    }
    kit.g.setColour (t.accentAlt.withAlpha (0.7f));
    kit.g.strokePath (hall, juce::PathStrokeType (1.2f));
    kit.led (back.getCentre().translated (0.0f, back.getHeight() * 0.2f), 4.0f, true, t.accent);

    inner.removeFromTop (12.0f);
    const char* spaces[] = { "Concert Hall", "Chamber", "Cathedral", "Vintage Plate", "Scoring Stage" };
    for (int i = 0; i < 5; ++i)
    {
        auto row = inner.removeFromTop (44.0f);
        if (i == 0)
        {
            kit.g.setColour (t.accent.withAlpha (0.16f));
            kit.g.fillRoundedRectangle (row.reduced (0.0f, 3.0f), 6.0f);
            kit.g.setColour (t.accent);
            kit.g.fillRoundedRectangle (row.getX(), row.getY() + 8.0f, 4.0f, row.getHeight() - 16.0f, 2.0f);
        }
        kit.text (spaces[i], row.withTrimmedLeft (16.0f), 17.0f, i == 0, i == 0 ? t.legend : t.dim, juce::Justification::centredLeft);
        // Multiplying by 3 modulo 5 shuffles the steps without a repeat: 0, 3, 1, 4, 2 give 1.2,
        // 3.3, 1.9, 4.0 and 2.6 s.
        kit.text (juce::String (1.2f + 0.7f * (float) ((i * 3) % 5), 1) + " s", row.withTrimmedRight (12.0f), 14.0f, false, t.dim, juce::Justification::centredRight);
    }

    auto controls = Area (30.0f, 566.0f, 1340.0f, 266.0f);
    kit.inset (controls, 12.0f);
    auto buttons = controls.removeFromRight (190.0f).reduced (30.0f, 50.0f);
    kit.button (buttons.withHeight (44.0f), "EARLY", true);
    kit.button (buttons.withHeight (44.0f).translated (0.0f, 64.0f), "FREEZE", false);
    kit.button (buttons.withHeight (44.0f).translated (0.0f, 128.0f), "DUCK", false);

    kit.knobRow (controls.reduced (20.0f, 22.0f), 48.0f, { { "Size", 0.78f, "88 %" }, { "Decay", 0.6f, "3.2 s" }, { "Pre-delay", 0.3f, "24 ms" },
                                                           { "Damping", 0.45f, "6.5 kHz" }, { "Width", 0.9f, "140 %" }, { "Mix", 0.26f, "26 %" } });
}

// Grid and taps share one time scale, eight beats over the width right of the lane letters. That
// holds as long as both leave the same 60 free on the left.
void drawEcho (Kit& kit, Area bounds)
{
    kit.window (bounds, "Echo", "Dotted Eighth Ping-Pong");
    const auto& t = kit.theme;

    // Delay taps alternating left and right, on a grid of sixteenths.
    auto screen = kit.display ({ 30.0f, 100.0f, 1340.0f, 410.0f }, 1, 1);
    auto plot = screen.reduced (20.0f, 16.0f);
    for (int i = 0; i <= 32; ++i)
    {
        const auto x = plot.getX() + 60.0f + (plot.getWidth() - 60.0f) * (float) i / 32.0f;
        kit.g.setColour (t.legend.withAlpha (i % 4 == 0 ? 0.13f : 0.04f));
        kit.g.fillRect (x, plot.getY() + 30.0f, 1.0f, plot.getHeight() - 30.0f);
        // Labels are bar and beat: i = 20 gives 20 / 16 + 1 = 2 and 5 % 4 + 1 = 2, so 2.2. The
        // line at 32 would start a third bar past the edge and gets no label.
        if (i % 4 == 0 && i < 32)
            kit.text (juce::String (i / 16 + 1) + "." + juce::String ((i / 4) % 4 + 1), { x + 4.0f, plot.getY() + 4.0f, 60.0f, 20.0f }, 12.0f, false, t.dim, juce::Justification::centredLeft);
    }

    auto lanes = plot.withTrimmedTop (34.0f).withTrimmedLeft (60.0f);
    const auto centre = lanes.getCentreY();
    kit.g.setColour (t.legend.withAlpha (0.2f));
    kit.g.fillRect (lanes.getX(), centre, lanes.getWidth(), 1.0f);
    kit.text ("L", { plot.getX(), lanes.getY() + 20.0f, 40.0f, 30.0f }, 22.0f, true, t.accent);
    kit.text ("R", { plot.getX(), lanes.getBottom() - 50.0f, 40.0f, 30.0f }, 22.0f, true, t.accentAlt);

    std::vector<Point> upper, lower;
    for (int k = 0; k < 11; ++k)
    {
        // A tap comes every 0.75 beats, three sixteenths, so each one lands on a grid line. At 120
        // BPM that is the 375 ms shown in the readout. The eleventh tap is at 0.94 of the width; a
        // twelfth would be at 1.03, outside the lanes.
        const auto at = 0.75f * (float) k / 8.0f;
        const auto x = lanes.getX() + lanes.getWidth() * at;
        // Each tap has 78 % of the height of the one before. The factor 0.46 keeps even the first
        // below half the lanes, so it does not touch their edge.
        const auto h = std::pow (0.78f, (float) k) * lanes.getHeight() * 0.46f;
        const auto up = k % 2 == 0;
        const auto colour = k == 0 ? t.legend : (up ? t.accent : t.accentAlt);
        auto bar = up ? Area (x - 5.0f, centre - h, 10.0f, h) : Area (x - 5.0f, centre, 10.0f, h);
        kit.g.setColour (colour.withAlpha (0.2f));
        kit.g.fillRoundedRectangle (bar.expanded (6.0f, 0.0f), 5.0f);
        // The gradient runs from the tip, full colour, to the centre line, faded. The tip is the
        // top of a bar that goes up and the bottom of one that goes down.
        kit.g.setGradientFill (juce::ColourGradient::vertical (colour, up ? bar.getY() : bar.getBottom(), colour.withAlpha (0.3f), centre));
        kit.g.fillRoundedRectangle (bar, 4.0f);
        const Point tip (x, up ? centre - h : centre + h);
        kit.led (tip, 7.0f, true, colour);
        (up ? upper : lower).push_back (tip);
    }

    float dashes[] = { 8.0f, 6.0f };
    for (auto* line : { &upper, &lower })
    {
        juce::Path p, d;
        p = Kit::smooth (*line);
        // The lengths are 8 drawn and 6 skipped, and 2 is the number of entries in dashes. The
        // result is an outline already, so d is filled rather than stroked.
        juce::PathStrokeType (1.4f).createDashedStroke (d, p, dashes, 2);
        kit.g.setColour (t.legend.withAlpha (0.4f));
        kit.g.fillPath (d);
    }

    kit.text ("1/8 D", { screen.getRight() - 300.0f, screen.getY() + 44.0f, 270.0f, 56.0f }, 50.0f, true, t.legend, juce::Justification::centredRight);
    kit.text (juce::String::fromUTF8 ("375 ms  \xc2\xb7  120 BPM"), { screen.getRight() - 400.0f, screen.getY() + 100.0f, 370.0f, 24.0f }, 15.0f, false, t.dim, juce::Justification::centredRight, 0.06f);

    // Division, character and the main controls.
    auto controls = Area (30.0f, 536.0f, 1340.0f, 296.0f);
    kit.inset (controls, 12.0f);
    // Left and right columns are cut off before the knob row at the end takes what remains, 1340 -
    // 300 - 180 = 860 across.
    auto division = controls.removeFromLeft (300.0f).reduced (28.0f, 30.0f);
    kit.heading (division.removeFromTop (20.0f), "DIVISION");
    division.removeFromTop (16.0f);
    const char* notes[] = { "1/4", "1/8", "1/8 D", "1/8 T", "1/16", "1/16 D" };
    // Two rows of three: i = 5 is column 2, row 1. The lit button, i = 2, is the dotted eighth,
    // which the big readout and the tap spacing show too, so they change together.
    for (int i = 0; i < 6; ++i)
        kit.button ({ division.getX() + (float) (i % 3) * 82.0f, division.getY() + (float) (i / 3) * 58.0f, 72.0f, 44.0f }, notes[i], i == 2);
    kit.button ({ division.getX(), division.getY() + 130.0f, 110.0f, 40.0f }, "SYNC", true);
    kit.button ({ division.getX() + 124.0f, division.getY() + 130.0f, 116.0f, 40.0f }, "PING-PONG", true);

    auto character = controls.removeFromRight (180.0f).reduced (26.0f, 30.0f);
    kit.heading (character.removeFromTop (20.0f), "CHARACTER");
    character.removeFromTop (16.0f);
    const char* modes[] = { "DIGITAL", "TAPE", "BBD" };
    for (int i = 0; i < 3; ++i)
        kit.button (character.withHeight (42.0f).translated (0.0f, (float) i * 58.0f), modes[i], i == 1);

    kit.knobRow (controls.reduced (0.0f, 34.0f), 46.0f, { { "Time", 0.5f, "1/8 D" }, { "Feedback", 0.62f, "62 %" }, { "Tone", 0.4f, "4.8 kHz" },
                                                          { "Mod", 0.25f, "25 %" }, { "Drive", 0.35f, "+3 dB" }, { "Mix", 0.3f, "30 %" } });
}

} // namespace artgen
