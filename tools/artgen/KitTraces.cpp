// The kit's traces: glowing curves, smooth paths through points, spectrum shapes.

#include "Kit.h"

namespace artgen
{

// Strokes the same path three times, widest and faintest first: a thickness of 2 gives widths of
// 10, 4.4 and 2. A fill goes underneath all of them.
void Kit::trace (const juce::Path& path, juce::Colour colour, float thickness, std::optional<float> fillTo)
{
    if (fillTo.has_value())
    {
        // The closing edges go into a copy, otherwise they would be stroked too. They lead from
        // the path's end to the right and back to the left, so the path should be one open line
        // running left to right.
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
        // At either end the missing neighbour is replaced by the end point itself. For (0, 0), (6,
        // 6), (12, 0) the first segment gets the control points (1, 1) and (4, 6).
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
    // Each bump takes a place, a width and a height from the shared random. The braces fix the
    // order of the three calls.
    for (int i = 0; i < 5; ++i)
        bumps.push_back ({ 0.05f + random.nextFloat() * 0.85f, 0.03f + random.nextFloat() * 0.1f, 0.05f + random.nextFloat() * 0.18f });

    for (int i = 0; i <= count; ++i)
    {
        const auto t = (float) i / (float) count;
        // The level falls by tilt across the width, with an extra drop above 0.82 and, on the next
        // line, below 0.08.
        auto level = 0.62f - tilt * t - 0.5f * std::pow (juce::jmax (0.0f, t - 0.82f) * 5.0f, 2.0f) * 0.3f;
        level -= 0.25f * std::pow (juce::jmax (0.0f, 0.08f - t) * 12.0f, 2.0f);

        for (auto& b : bumps)
            level += b.height * std::exp (-std::pow ((t - b.at) / b.width, 2.0f));

        level += (random.nextFloat() - 0.5f) * roughness;
        // The limits hold the points off the area's top and bottom edges, whatever tilt and
        // roughness are.
        points.push_back ({ area.getX() + area.getWidth() * t, area.getBottom() - area.getHeight() * juce::jlimit (0.02f, 0.98f, level) });
    }

    return smooth (points);
}

} // namespace artgen
