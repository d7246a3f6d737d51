/*
 * Draws the path into a small single-channel mask, blurs it there and stretches it back over the
 * target as the alpha of one colour. Rows and columns go through the same box pass with the two
 * strides swapped.
 */
#include "Shadow.h"

namespace artgen
{

namespace
{
    // One running-sum box pass along rows (step 1) or columns (step lineStride).
    void boxPass (juce::uint8* data, int count, int length, int stride, int step, int radius, std::vector<int>& line)
    {
        line.resize ((size_t) length);
        const auto window = 2 * radius + 1;

        for (int n = 0; n < count; ++n)
        {
            auto* start = data + n * stride;
            // The row is copied first because writing results in place would destroy values that
            // still have to leave the sum.
            for (int i = 0; i < length; ++i)
                line[(size_t) i] = start[i * step];

            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += line[(size_t) juce::jlimit (0, length - 1, i)];

            for (int i = 0; i < length; ++i)
            {
                start[i * step] = (juce::uint8) (sum / window);
                // The window slides by one, repeating the edge values outside the row: with radius
                // 1, 0 0 255 becomes 0 85 170.
                sum += line[(size_t) juce::jmin (length - 1, i + radius + 1)] - line[(size_t) juce::jmax (0, i - radius)];
            }
        }
    }
}

void softShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float radius, juce::Point<float> offset)
{
    const auto step = juce::jmax (1.0f, radius / 6.0f);   // units per mask pixel
    // From radius 6 up, the box radius is 3, so three passes spread 9 mask pixels, which is 1.5 *
    // radius; the extra step is spare.
    const auto area = path.getBounds().translated (offset.x, offset.y).expanded (radius * 1.5f + step);
    const auto w = (int) std::ceil (area.getWidth() / step);
    const auto h = (int) std::ceil (area.getHeight() / step);

    if (w < 2 || h < 2)
        return;

    juce::Image mask (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        mg.fillPath (path, juce::AffineTransform::translation (offset.x - area.getX(), offset.y - area.getY()).scaled (1.0f / step));
    }

    // Three box passes each way approach a gaussian.
    const auto box = juce::jmax (1, juce::roundToInt (radius / step / 2.0f));
    {
        juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readWrite);
        std::vector<int> line;
        for (int pass = 0; pass < 3; ++pass)
        {
            boxPass (pixels.data, h, w, pixels.lineStride, pixels.pixelStride, box, line);
            boxPass (pixels.data, w, h, pixels.pixelStride, pixels.lineStride, box, line);
        }
    }

    juce::Graphics::ScopedSaveState save (g);
    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.setColour (colour);
    // Uses w * step, not the area's width, because ceil may have made the mask slightly larger.
    g.drawImage (mask, { area.getX(), area.getY(), (float) w * step, (float) h * step }, juce::RectanglePlacement::stretchToFit, true);
}

} // namespace artgen
