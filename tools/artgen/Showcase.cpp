/*
 * Renders a product's faceplate once at the scale that fits the picture, then composes it over a
 * glowing backdrop with shadows and film grain. The large picture adds a darkened floor, a
 * reflection and a line of light. Layers are painted back to front, and grain comes last so that
 * it covers them all. The product's seed feeds both the kit and the grain, which keeps the grain
 * repeatable.
 */
#include "Showcase.h"
#include "Shadow.h"

namespace artgen
{

namespace
{
    // Largest grain shift in 0..255 channel levels, before rounding: 2.4 gives whole steps from -2
    // to 2.
    constexpr float showcaseGrain = 2.4f;
    constexpr float thumbnailGrain = 2.0f;

    void drawStage (juce::Graphics& g, const Product& product, Area canvas, Point light)
    {
        g.fillAll (product.theme.ground);
        // A radial glow centred on the light that has faded to the ground colour at 0.62 of the
        // canvas width, about 1004 pixels on the large picture.
        g.setGradientFill (juce::ColourGradient (product.theme.glow, light.x, light.y,
                                                 product.theme.ground, light.x + canvas.getWidth() * 0.62f, light.y, true));
        g.fillRect (canvas);
    }

    /** Draws the faceplate, scaled, into a transparent picture of exactly its scaled size. */
    juce::Image renderFaceplate (const Product& product, const Fonts& fonts, float scale)
    {
        const auto w = juce::roundToInt (product.size.getWidth() * scale);
        const auto h = juce::roundToInt (product.size.getHeight() * scale);
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        // The product draws in its own units and the transform scales them, so drawing code needs
        // no knowledge of the output size.
        g.addTransform (juce::AffineTransform::scale (scale));
        Kit kit (g, product.theme, fonts, product.seed);
        product.draw (kit, product.size);
        return image;
    }

    /** Fine, even film grain: it keeps the dark gradients from banding once compressed. */
    void addGrain (juce::Image& image, juce::int64 seed, float amount)
    {
        juce::Random random (seed);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < pixels.height; ++y)
        {
            auto* p = pixels.getLinePointer (y);
            for (int x = 0; x < pixels.width; ++x, p += pixels.pixelStride)
            {
                // One offset is shared by the three colour channels, so the grain changes
                // brightness and adds no colour speckle. One random number is used per pixel in
                // row order; changing that order changes the picture.
                const auto n = juce::roundToInt ((random.nextFloat() - 0.5f) * 2.0f * amount);
                for (int c = 0; c < 3; ++c)
                    p[c] = (juce::uint8) juce::jlimit (0, 255, (int) p[c] + n);
            }
        }
    }

    void drawShadow (juce::Graphics& g, Area panel, float scale)
    {
        juce::Path shape;
        shape.addRoundedRectangle (panel, 16.0f * scale);
        // A wide, low shadow for height and a tight one for contact. All distances follow scale,
        // so both pictures keep the same proportions.
        softShadow (g, shape, juce::Colours::black.withAlpha (0.85f), 90.0f * scale, { 0.0f, 50.0f * scale });
        softShadow (g, shape, juce::Colours::black.withAlpha (0.7f), 18.0f * scale, { 0.0f, 8.0f * scale });
    }

    /** The faceplate mirrored on a glossy floor, fading out within the given depth. */
    void drawReflection (juce::Graphics& g, const juce::Image& faceplate, Point topLeft, int depth, float strength)
    {
        juce::Image mirror (juce::Image::ARGB, faceplate.getWidth(), depth, true, juce::SoftwareImageType());
        {
            juce::Graphics mg (mirror);
            // The flip puts the faceplate's bottom row at the top of the mirror, where it meets
            // the floor. Whatever lies deeper than depth is cut off.
            mg.drawImageTransformed (faceplate, juce::AffineTransform::verticalFlip ((float) faceplate.getHeight()));
        }

        juce::Image::BitmapData pixels (mirror, juce::Image::BitmapData::readWrite);
        for (int y = 0; y < depth; ++y)
        {
            // Starts at full strength and falls quickly: with 0.16 and a depth of 260, row 130
            // keeps about 0.035.
            const auto fade = strength * std::pow (1.0f - (float) y / (float) depth, 2.2f);
            for (int x = 0; x < pixels.width; ++x)
                pixels.setPixelColour (x, y, pixels.getPixelColour (x, y).withMultipliedAlpha (fade));
        }

        g.drawImageAt (mirror, juce::roundToInt (topLeft.x), juce::roundToInt (topLeft.y));
    }
}

juce::Image renderShowcase (const Product& product, const Fonts& fonts)
{
    const Area canvas (0.0f, 0.0f, 1620.0f, 1524.0f);
    juce::Image image (juce::Image::RGB, 1620, 1524, true, juce::SoftwareImageType());
    juce::Graphics g (image);

    // The tighter side decides: a product of 1400 x 1000 gets min (1.0, 0.9) = 0.9 and becomes
    // 1260 x 900. The panel therefore ends at 1050 or higher, which leaves the space below for
    // reflection and caption.
    const auto scale = juce::jmin (1400.0f / product.size.getWidth(), 900.0f / product.size.getHeight());
    const auto faceplate = renderFaceplate (product, fonts, scale);
    const Area panel (((float) image.getWidth() - (float) faceplate.getWidth()) * 0.5f, 150.0f,
                      (float) faceplate.getWidth(), (float) faceplate.getHeight());

    drawStage (g, product, canvas, { panel.getCentreX(), panel.getCentreY() - 80.0f });

    // The floor darkens towards the viewer, where the caption sits.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::transparentBlack, panel.getBottom() - 60.0f,
                                                       juce::Colours::black.withAlpha (0.55f), canvas.getBottom()));
    g.fillRect (canvas);

    drawShadow (g, panel, scale);
    // Starts 4 below the panel, leaving room for the line of light, which covers 2 to 4 below it.
    drawReflection (g, faceplate, { panel.getX(), panel.getBottom() + 4.0f }, 260, 0.16f);
    g.drawImageAt (faceplate, juce::roundToInt (panel.getX()), juce::roundToInt (panel.getY()));

    // A thin line of light along the floor's horizon.
    auto horizon = juce::ColourGradient::horizontal (juce::Colours::transparentWhite, panel.getX() - 100.0f,
                                                     juce::Colours::transparentWhite, panel.getRight() + 100.0f);
    // Both ends are transparent, so the accent fades out 100 pixels beyond each side of the panel.
    horizon.addColour (0.5, product.theme.accent.withAlpha (0.35f));
    g.setGradientFill (horizon);
    g.fillRect (panel.getX() - 100.0f, panel.getBottom() + 2.0f, panel.getWidth() + 200.0f, 2.0f);
    addGrain (image, product.seed, showcaseGrain);
    return image;
}

juce::Image renderThumbnail (const Product& product, const Fonts& fonts)
{
    const Area canvas (0.0f, 0.0f, 480.0f, 320.0f);
    juce::Image image (juce::Image::RGB, 480, 320, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    drawStage (g, product, canvas, canvas.getCentre());

    // Fitting into 450 x 296 leaves margins of at least 15 at the sides and 12 above and below, up
    // to rounding.
    const auto scale = juce::jmin (450.0f / product.size.getWidth(), 296.0f / product.size.getHeight());
    const auto faceplate = renderFaceplate (product, fonts, scale);
    const Area panel (Area ((float) faceplate.getWidth(), (float) faceplate.getHeight()).withCentre (canvas.getCentre()));

    drawShadow (g, panel, scale);
    g.drawImageAt (faceplate, juce::roundToInt (panel.getX()), juce::roundToInt (panel.getY()));
    addGrain (image, product.seed, thumbnailGrain);
    return image;
}

} // namespace artgen
