// The Kestrune line: mastering, dynamic EQ, channel strip and compressor.

#include "Catalog.h"

namespace artgen
{

namespace
{
    // Draws the vertical lines of a frequency axis and the labels below them. The positions are
    // fractions of the width on a logarithmic axis of three decades, close to log10(f / 20) / 3:
    // for 1k that is log10(50) / 3 = 0.566.
    void frequencyScale (Kit& kit, Area area)
    {
        static constexpr std::pair<float, const char*> marks[] = { { 0.0f, "20" }, { 0.136f, "50" }, { 0.233f, "100" }, { 0.333f, "200" },
                                                                   { 0.466f, "500" }, { 0.566f, "1k" }, { 0.666f, "2k" }, { 0.8f, "5k" },
                                                                   { 0.9f, "10k" }, { 1.0f, "20k" } };
        for (auto [at, label] : marks)
        {
            const auto x = area.getX() + area.getWidth() * at;
            kit.g.setColour (kit.theme.legend.withAlpha (0.07f));
            // The line ends 22 px above the bottom, where the label begins. Callers trim 26 px off
            // their curve area, which keeps 4 px between curves and labels.
            kit.g.fillRect (x, area.getY(), 1.0f, area.getHeight() - 22.0f);
            kit.text (label, { x - 30.0f, area.getBottom() - 22.0f, 60.0f, 18.0f }, 12.0f, false, kit.theme.dim);
        }
    }
}

// Only the window follows bounds. The panels use fixed design coordinates, so bounds must start at
// 0, 0 and measure 1400 by 860 for them to line up. window() has to come first because it paints
// the whole background over whatever is there.
void drawSummit (Kit& kit, Area bounds)
{
    kit.window (bounds, "Summit", "Loud & Open Master");
    const auto& t = kit.theme;

    // Spectrum with four processing bands.
    auto screen = kit.display ({ 30.0f, 100.0f, 930.0f, 440.0f }, 12, 8);
    // display() returns its area less 2 px on each side, so the plot becomes x 48, y 114, 894 wide
    // and 412 high.
    auto plot = screen.reduced (16.0f, 12.0f);
    frequencyScale (kit, plot);
    // The 60 px at the top hold the band names, gains and bars, which end 54 px below the plot's
    // top.
    auto curveArea = plot.withTrimmedTop (60.0f).withTrimmedBottom (26.0f);

    kit.trace (kit.spectrum (curveArea, 0.35f, 0.05f), t.dim.withAlpha (0.6f), 1.2f, curveArea.getBottom());
    // The negative trim raises the top edge by 30 px and leaves the bottom in place, so this area
    // is 356 px high instead of 326. It is drawn second to lie over the dim trace.
    kit.trace (kit.spectrum (curveArea.withTrimmedTop (-30.0f), 0.3f, 0.03f), t.accent, 2.2f, curveArea.getBottom());

    static constexpr std::tuple<const char*, const char*, float> bands[] = { { "LOW", "-1.8 dB", 0.45f }, { "LOW MID", "-0.6 dB", 0.2f },
                                                                             { "HIGH MID", "-2.4 dB", 0.6f }, { "HIGH", "-1.1 dB", 0.3f } };
    for (int i = 0; i < 4; ++i)
    {
        // The bands are equal quarters of the plot, 223.5 px each, and are not derived from the
        // frequency marks.
        const auto band = Area (plot.getX() + plot.getWidth() * (float) i / 4.0f, plot.getY(), plot.getWidth() / 4.0f, plot.getHeight());
        if (i > 0)
        {
            // The divider is a column of 5 px dashes, one every 10 px, that stops above the
            // frequency labels. The first band has none, as its left side is the edge of the plot.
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
        // The reduction is a share of the 80 px groove, so 0.45 fills 36 px. It must stay between
        // 0 and 1 or the bar leaves the groove.
        kit.g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * reduction), 3.0f);
    }

    // Loudness.
    auto loud = Area (990.0f, 100.0f, 380.0f, 440.0f);
    kit.inset (loud, 10.0f);
    auto inside = loud.reduced (22.0f, 18.0f);
    // The heading gives up 90 px on the right so that its rule ends before the 64 px meter column.
    kit.heading (inside.removeFromTop (20.0f).withTrimmedRight (90.0f), "LOUDNESS");
    // The heading has already taken 20 px off the top of inside; the negative trim gives them
    // back, so the meters start level with the heading.
    auto meters = inside.removeFromRight (64.0f).withTrimmedTop (-20.0f);
    kit.meter (meters.removeFromLeft (26.0f), 0.82f, 0.9f, 30);
    meters.removeFromLeft (10.0f);
    kit.meter (meters.removeFromLeft (26.0f), 0.79f, 0.88f, 30);

    // From here each removeFromTop moves the next item down. The gaps, the big number, its caption
    // and four rows of 40 px use 298 of the 384 px left, so there is room for two more rows.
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
    // The recess is drawn from the full rectangle, before removeFromRight shrinks controls to the
    // part left for the knobs.
    kit.inset (controls, 12.0f);
    auto buttons = controls.removeFromRight (180.0f).reduced (28.0f, 40.0f);
    const char* names[] = { "LIMIT", "DITHER", "M / S" };
    // A step of 64 px with 44 px buttons leaves gaps of 20 px. Only the first button is lit.
    for (int i = 0; i < 3; ++i)
        kit.button (buttons.withHeight (44.0f).translated (0.0f, (float) i * 64.0f), names[i], i == 0);

    kit.knobRow (controls.reduced (20.0f, 22.0f), 48.0f, { { "Input", 0.62f, "+2.5 dB" }, { "Tone", 0.56f, "Warm +1.2" }, { "Width", 0.6f, "112 %" },
                      { "Glue", 0.4f, "2.0 : 1" }, { "Ceiling", 0.9f, "-1.0 dBTP" }, { "Output", 0.5f, "0.0 dB" } });
}

void drawTilt (Kit& kit, Area bounds)
{
    kit.window (bounds, "Tilt", "Vocal Presence Rider");
    const auto& t = kit.theme;

    // at and width are fractions of the plot's width; gain and dynamic are in dB. dynamic is an
    // offset added to gain for the dashed curve, and zero means the band does not move.
    struct Band { float at, width, gain, dynamic; int shape; juce::Colour colour; };   // shape: 0 bell, -1 low shelf, 1 high shelf
    const Band bands[] = { { 0.12f, 0.06f, 3.5f, 0.0f, -1, juce::Colour (0xffe0625a) },
                           { 0.34f, 0.07f, -4.0f, -4.5f, 0, juce::Colour (0xffeb9a4a) },
                           { 0.55f, 0.09f, 2.0f, 0.0f, 0, juce::Colour (0xffe6cf6e) },
                           { 0.73f, 0.05f, 6.0f, -3.5f, 0, juce::Colour (0xff58c2b4) },
                           { 0.9f, 0.05f, 2.0f, 0.0f, 1, juce::Colour (0xffa98be0) } };

    // Gives one band's share in dB at position x. A bell has its full gain at its centre and about
    // 37 % of it one width away. A shelf is a logistic step that passes half its gain at b.at: the
    // first band, with 3.5 dB, gives 1.75 dB at 0.12. A low shelf uses the mirrored step.
    auto response = [] (const Band& b, float x, float gain)
    {
        if (b.shape == 0)
            return gain * std::exp (-std::pow ((x - b.at) / b.width, 2.0f));

        const auto s = 1.0f / (1.0f + std::exp (-(x - b.at) / (b.width * 0.5f)));
        return gain * (b.shape > 0 ? s : 1.0f - s);
    };

    auto screen = kit.display ({ 30.0f, 100.0f, 1340.0f, 480.0f }, 10, 6);
    // The 40 px taken off the right make room for the dB labels, which start 6 px beyond the curve
    // area.
    auto plot = screen.reduced (20.0f, 14.0f).withTrimmedRight (40.0f);
    frequencyScale (kit, plot);
    auto curveArea = plot.withTrimmedBottom (26.0f);
    const auto zero = curveArea.getCentreY();
    // Maps 14 dB to half the height, with positive gain upwards. The area is 422 px high, so 6 dB
    // lies about 90 px above the zero line.
    const auto dbToY = [&] (float db) { return zero - db / 14.0f * curveArea.getHeight() * 0.5f; };

    for (int db = -12; db <= 12; db += 6)
    {
        kit.g.setColour (t.legend.withAlpha (db == 0 ? 0.16f : 0.06f));
        kit.g.fillRect (curveArea.getX(), dbToY ((float) db), curveArea.getWidth(), 1.0f);
        kit.text ((db > 0 ? "+" : "") + juce::String (db), { curveArea.getRight() + 6.0f, dbToY ((float) db) - 9.0f, 40.0f, 18.0f },
                  12.0f, false, t.dim, juce::Justification::centredLeft);
    }

    kit.trace (kit.spectrum (curveArea.withTrimmedTop (curveArea.getHeight() * 0.3f), 0.4f, 0.06f), t.dim.withAlpha (0.35f), 1.0f, curveArea.getBottom());

    // Builds the total curve from 161 samples. The bands are added in dB, as filters in series
    // would be, and gainOf chooses which gain each band contributes, so the static and the moved
    // curve share this code.
    auto curveOf = [&] (auto gainOf)
    {
        std::vector<Point> points;
        for (int i = 0; i <= 160; ++i)
        {
            const auto x = (float) i / 160.0f;
            auto db = 0.0f;
            for (auto& b : bands)
                db += response (b, x, gainOf (b));
            points.push_back ({ curveArea.getX() + curveArea.getWidth() * x, dbToY (db) });
        }
        return Kit::smooth (points);
    };

    // Each band's own shape, tinted; the dynamic bands show how far they move.
    for (auto& b : bands)
    {
        std::vector<Point> points;
        for (int i = 0; i <= 120; ++i)
        {
            const auto x = (float) i / 120.0f;
            points.push_back ({ curveArea.getX() + curveArea.getWidth() * x, dbToY (response (b, x, b.gain)) });
        }
        auto shape = Kit::smooth (points);
        // The fill is a copy closed along the zero line. shape itself stays open, otherwise its
        // stroke would also draw that base line.
        auto fill = shape;
        fill.lineTo (curveArea.getRight(), zero);
        fill.lineTo (curveArea.getX(), zero);
        fill.closeSubPath();
        kit.g.setColour (b.colour.withAlpha (0.13f));
        kit.g.fillPath (fill);
        kit.g.setColour (b.colour.withAlpha (0.45f));
        kit.g.strokePath (shape, juce::PathStrokeType (1.2f));
    }

    // The curve with the dynamic offsets applied: the second band goes from -4 to -8.5 dB and the
    // fourth from 6 to 2.5 dB, while the others keep their gain.
    const auto moving = curveOf ([] (const Band& b) { return b.gain + b.dynamic; });
    float dashes[] = { 6.0f, 5.0f };
    juce::Path dashed;
    // createDashedStroke produces the outline of the finished dashes, so the result is filled and
    // not stroked again. The array holds pairs of dash and gap, here 6 and 5 px, and its length
    // must be even.
    juce::PathStrokeType (1.6f).createDashedStroke (dashed, moving, dashes, 2);
    kit.g.setColour (t.legend.withAlpha (0.55f));
    kit.g.fillPath (dashed);
    kit.trace (curveOf ([] (const Band& b) { return b.gain; }), t.legend, 2.6f);

    for (int i = 0; i < 5; ++i)
    {
        auto& b = bands[i];
        // A bell's node sits on its peak. A shelf has no peak, so its node moves 0.03 outwards to
        // the raised side and takes 80 % of the gain, near the roughly 73 and 77 % that the two
        // shelves reach there.
        const Point node (curveArea.getX() + curveArea.getWidth() * (b.shape == 0 ? b.at : b.at + (float) b.shape * 0.03f),
                          dbToY (b.gain * (b.shape == 0 ? 1.0f : 0.8f)));
        // Index 3 is the selected band, shown as number 4. The same index lights its button in the
        // selector below, so both must change together.
        if (i == 3)
        {
            kit.g.setColour (b.colour.withAlpha (0.25f));
            kit.g.fillEllipse (Area (64.0f, 64.0f).withCentre (node));
            kit.g.setColour (b.colour);
            kit.g.drawEllipse (Area (46.0f, 46.0f).withCentre (node), 2.0f);
            // The line starts just outside the ring of radius 23 and runs down to the moved gain.
            // Here 3.5 dB is about 53 px; a cut of less than about 1.6 dB would end inside the
            // ring.
            kit.g.drawLine (node.x, node.y + 24.0f, node.x, dbToY (b.gain + b.dynamic), 1.5f);
        }
        kit.g.setColour (b.colour);
        kit.g.fillEllipse (Area (30.0f, 30.0f).withCentre (node));
        kit.text (juce::String (i + 1), Area (30.0f, 30.0f).withCentre (node), 16.0f, true, juce::Colour (0xff141416));
    }

    // The selected band's controls.
    auto controls = Area (30.0f, 604.0f, 1340.0f, 228.0f);
    kit.inset (controls, 12.0f);
    auto selector = controls.removeFromLeft (190.0f).reduced (26.0f, 30.0f);
    kit.heading (selector.removeFromTop (20.0f), "BAND");
    selector.removeFromTop (14.0f);
    for (int i = 0; i < 5; ++i)
    {
        // Cells fill a grid of three columns row by row: the fifth button, i = 4, lands in column
        // 1 of row 1, offset by 46 and 56 px.
        auto cell = Area (selector.getX() + (float) (i % 3) * 46.0f, selector.getY() + (float) (i / 3) * 56.0f, 38.0f, 42.0f);
        kit.button (cell, juce::String (i + 1), i == 3);
        kit.g.setColour (bands[i].colour);
        kit.g.fillRect (cell.getX() + 8.0f, cell.getBottom() - 6.0f, cell.getWidth() - 16.0f, 3.0f);
    }

    // Only the top edge and width of this area matter, as each button sets its own height and
    // offset. The last one ends 172 px below that top, still inside the recess.
    auto toggles = controls.removeFromRight (190.0f).reduced (26.0f, 44.0f);
    kit.button (toggles.withHeight (44.0f), "DYNAMIC", true);
    kit.button (toggles.withHeight (44.0f).translated (0.0f, 64.0f), "SOLO", false);
    kit.button (toggles.withHeight (44.0f).translated (0.0f, 128.0f), "BYPASS", false);

    // These texts are separate literals that repeat the selected band: +6.0 dB is the gain of
    // bands[3], and 3.2 kHz lies near its position of 0.73 on the frequency axis. Selecting
    // another band means changing them too.
    kit.knobRow (controls.reduced (0.0f, 20.0f), 40.0f, { { "Freq", 0.68f, "3.2 kHz" }, { "Gain", 0.7f, "+6.0 dB", true }, { "Q", 0.45f, "1.40" },
                                                          { "Threshold", 0.42f, "-24 dB" }, { "Ratio", 0.3f, "2.5 : 1" },
                                                          { "Attack", 0.25f, "8 ms" }, { "Release", 0.5f, "120 ms" } });
}

void drawLane (Kit& kit, Area bounds)
{
    kit.window (bounds, "Lane", "Punchy Drum Bus");
    const auto& t = kit.theme;
    // The modules stretch to 28 px above the lower edge of bounds, but their columns and the
    // offsets inside them are fixed.
    const auto top = 100.0f, bottom = bounds.getBottom() - 28.0f;

    // Draws a module's recess and heading and returns the area left for its content, 16 px in from
    // the sides and 52 px below the top. With bounds 860 px high, the content runs from y 152 to
    // 816.
    auto module = [&] (float x, float w, const char* name)
    {
        auto area = Area (x, top, w, bottom - top);
        kit.inset (area, 12.0f);
        kit.heading (area.reduced (20.0f, 16.0f).withHeight (20.0f), name);
        return area.reduced (16.0f).withTrimmedTop (36.0f);
    };

    // Gate.
    auto gate = module (30.0f, 220.0f, "GATE");
    kit.knob ({ gate.getCentreX(), gate.getY() + 70.0f }, 38.0f, 0.35f, "Threshold", "-42 dB");
    kit.knob ({ gate.getCentreX(), gate.getY() + 270.0f }, 38.0f, 0.6f, "Range", "-18 dB");
    kit.led ({ gate.getCentreX() - 40.0f, gate.getY() + 440.0f }, 7.0f, true, juce::Colour (0xff6fd37a));
    kit.text ("OPEN", { gate.getCentreX() - 26.0f, gate.getY() + 430.0f, 80.0f, 20.0f }, 13.0f, true, t.legend, juce::Justification::centredLeft, 0.12f);
    kit.button ({ gate.getX() + 24.0f, gate.getY() + 490.0f, gate.getWidth() - 48.0f, 40.0f }, "KEY", false);
    kit.button ({ gate.getX() + 24.0f, gate.getY() + 546.0f, gate.getWidth() - 48.0f, 40.0f }, "FAST", true);

    // Four-band equaliser with its curve.
    auto eq = module (266.0f, 520.0f, "EQUALISER");
    // removeFromTop also moves the top of eq down by 150 px, so the knob offsets below count from
    // under the display.
    auto curve = kit.display (eq.removeFromTop (150.0f), 8, 4).reduced (8.0f);
    std::vector<Point> points;
    for (int i = 0; i <= 100; ++i)
    {
        const auto x = (float) i / 100.0f;
        // Sums a low shelf, a dip, a peak and a high shelf in dB. Their heights of 3, -2.5, 3.5
        // and 2 match gainText below, but nothing links the two, so an edit to one needs the same
        // edit to the other.
        const auto db = 3.0f / (1.0f + std::exp ((x - 0.15f) / 0.04f)) - 2.5f * std::exp (-std::pow ((x - 0.4f) / 0.08f, 2.0f))
                      + 3.5f * std::exp (-std::pow ((x - 0.7f) / 0.06f, 2.0f)) + 2.0f / (1.0f + std::exp (-(x - 0.88f) / 0.03f));
        // The full height stands for 16 dB around the centre line. At 130 px that is about 8 px
        // per dB, so the 3.5 dB peak rises about 28 px.
        points.push_back ({ curve.getX() + curve.getWidth() * x, curve.getCentreY() - db * curve.getHeight() / 16.0f });
    }
    kit.trace (Kit::smooth (points), t.accent, 2.0f, curve.getBottom());

    const char* eqBands[] = { "LF", "LMF", "HMF", "HF" };
    const float gains[] = { 0.68f, 0.38f, 0.72f, 0.62f };
    const char* gainText[] = { "+3.0 dB", "-2.5 dB", "+3.5 dB", "+2.0 dB" };
    const char* freqText[] = { "80 Hz", "420 Hz", "3.5 kHz", "12 kHz" };
    for (int i = 0; i < 4; ++i)
    {
        // Centres each band in its quarter of the width: for i = 0 that is 488 * 0.125 = 61 px
        // from the left.
        const auto x = eq.getX() + eq.getWidth() * ((float) i + 0.5f) / 4.0f;
        kit.text (eqBands[i], { x - 40.0f, eq.getY() + 14.0f, 80.0f, 20.0f }, 15.0f, true, t.accentAlt, juce::Justification::centred, 0.1f);
        kit.knob ({ x, eq.getY() + 100.0f }, 34.0f, gains[i], "Gain", gainText[i], true);
        kit.knob ({ x, eq.getY() + 270.0f }, 28.0f, 0.2f + 0.2f * (float) i, "Freq", freqText[i], false, t.accentAlt);
        // The two middle bands get a Q knob; the outer two have a button in its place, lit only
        // for the last band.
        if (i == 1 || i == 2)
            kit.knob ({ x, eq.getY() + 420.0f }, 22.0f, 0.5f, "Q", i == 1 ? "1.2" : "0.8", false, t.dim);
        else
            kit.button ({ x - 40.0f, eq.getY() + 400.0f, 80.0f, 36.0f }, i == 0 ? "BELL" : "SHELF", i == 3);
    }

    // Compressor with a gain-reduction needle.
    auto comp = module (802.0f, 340.0f, "COMPRESSOR");
    kit.vuMeter (comp.removeFromTop (150.0f).reduced (14.0f, 6.0f), 0.62f, "GR", false);
    // The columns lie at 27 and 73 % of the width, equally far from the middle.
    const auto cx = comp.getX() + comp.getWidth() * 0.27f, cx2 = comp.getX() + comp.getWidth() * 0.73f;
    kit.knob ({ cx, comp.getY() + 100.0f }, 38.0f, 0.4f, "Threshold", "-18 dB");
    kit.knob ({ cx2, comp.getY() + 100.0f }, 38.0f, 0.3f, "Ratio", "4 : 1");
    kit.knob ({ cx, comp.getY() + 290.0f }, 38.0f, 0.2f, "Attack", "3 ms");
    kit.knob ({ cx2, comp.getY() + 290.0f }, 38.0f, 0.55f, "Release", "Auto");
    kit.button ({ comp.getX() + 24.0f, comp.getY() + 420.0f, comp.getWidth() - 48.0f, 40.0f }, "PARALLEL 60 %", true);

    // Output fader and meters.
    auto out = module (1158.0f, 212.0f, "OUTPUT");
    // The fader takes its strip off out first, and what remains goes to the meters.
    kit.fader (out.removeFromLeft (110.0f).withTrimmedTop (10.0f), 0.7f, "Level");
    out.removeFromLeft (14.0f);
    auto meters = out.withTrimmedTop (30.0f).withTrimmedBottom (48.0f);
    kit.meter (meters.removeFromLeft (26.0f), 0.78f, 0.86f, 34);
    meters.removeFromLeft (8.0f);
    kit.meter (meters.removeFromLeft (26.0f), 0.74f, 0.84f, 34);
}

void drawPress (Kit& kit, Area bounds)
{
    kit.window (bounds, "Press", "Smooth Leveller");
    const auto& t = kit.theme;

    kit.vuMeter ({ 70.0f, 124.0f, 600.0f, 370.0f }, 0.52f, "GAIN REDUCTION", true);

    // Big input and output controls with engraved rings.
    auto big = Area (720.0f, 108.0f, 650.0f, 410.0f);
    kit.inset (big, 14.0f, 0.7f);
    kit.knob ({ 880.0f, 290.0f }, 84.0f, 0.58f, "Input", "+6.0 dB");
    kit.knob ({ 1210.0f, 290.0f }, 84.0f, 0.47f, "Output", "-1.5 dB");
    kit.led ({ 1045.0f, 170.0f }, 8.0f, true, t.accent);
    kit.text ("ON", { 1005.0f, 186.0f, 80.0f, 20.0f }, 13.0f, true, t.dim, juce::Justification::centred, 0.14f);

    auto controls = Area (30.0f, 548.0f, 1340.0f, 284.0f);
    kit.inset (controls, 12.0f);
    // The ratio block takes 330 px on the left and the meters 150 px on the right, which leaves
    // 860 px for the knob row at the end.
    auto ratio = controls.removeFromLeft (330.0f).reduced (30.0f, 30.0f);
    kit.heading (ratio.removeFromTop (20.0f), "RATIO");
    ratio.removeFromTop (18.0f);
    const char* ratios[] = { "2", "4", "8", "12", "20", "ALL" };
    // Two rows of three buttons, with only index 1, the "4", lit. Three columns span 2 * 92 + 80 =
    // 264 px, which is also the width of the button below them.
    for (int i = 0; i < 6; ++i)
        kit.button ({ ratio.getX() + (float) (i % 3) * 92.0f, ratio.getY() + (float) (i / 3) * 64.0f, 80.0f, 48.0f }, ratios[i], i == 1);
    kit.button ({ ratio.getX(), ratio.getY() + 140.0f, 264.0f, 40.0f }, "AUTO RELEASE", true);

    // Reducing by 40 px on each side leaves 70 px, which two bars of 28 px and a gap of 14 px fill
    // exactly. removeFromLeft never takes more than is left, so a wider gap would narrow the
    // second bar.
    auto meterArea = controls.removeFromRight (150.0f).reduced (40.0f, 30.0f);
    kit.heading (meterArea.removeFromTop (20.0f), "GR");
    meterArea.removeFromTop (10.0f);
    kit.meter (meterArea.removeFromLeft (28.0f), 0.46f, 0.6f, 24);
    meterArea.removeFromLeft (14.0f);
    kit.meter (meterArea.removeFromLeft (28.0f), 0.44f, 0.58f, 24);

    kit.knobRow (controls.reduced (0.0f, 28.0f), 54.0f, { { "Attack", 0.3f, "10 ms" }, { "Release", 0.55f, "250 ms" },
                                                          { "Knee", 0.5f, "6 dB" }, { "Mix", 0.85f, "85 %" } });
}

} // namespace artgen
