// kestrune-artgen <img-out-dir> <icon-out-dir> <fonts-dir>
// Draws the logo, the plugin pictures and the window icons. The output depends only on
// the fonts: the same inputs give the same bytes.

#include "Icon.h"
#include "ImageFiles.h"
#include "Logo.h"
#include "Showcase.h"

namespace
{
    // Quality 80: on screen, where the pictures are drawn at half (showcase) or an
    // eighth (thumbnail) of their size, the same as 90 with a third fewer bytes.
    constexpr float thumbnailQuality = 0.8f;
    constexpr float showcaseQuality = 0.8f;

    juce::String makeFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return {};

        if (! folder.createDirectory())
            return "folder_failed: " + folder.getFullPathName();

        return {};
    }

    juce::File argumentFolder (const char* argument)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argument));
    }

    juce::String run (const juce::File& images, const juce::File& icons, const juce::File& fontFolder)
    {
        for (auto& folder : { images, icons })
            if (auto error = makeFolder (folder); error.isNotEmpty())
                return error;

        artgen::Fonts fonts;
        if (auto error = fonts.load (fontFolder); error.isNotEmpty())
            return error;

        if (auto error = artgen::writeText (artgen::makeLogoSvg (fonts), images.getChildFile ("assinatura.svg")); error.isNotEmpty())
            return error;

        for (auto& product : artgen::catalog())
        {
            if (auto error = artgen::writeJpeg (artgen::renderThumbnail (product, fonts),
                                                images.getChildFile ("thumb-" + product.id + ".jpg"), thumbnailQuality); error.isNotEmpty())
                return error;

            if (auto error = artgen::writeJpeg (artgen::renderShowcase (product, fonts),
                                                images.getChildFile ("vitrine-" + product.id + ".jpg"), showcaseQuality); error.isNotEmpty())
                return error;
        }

        for (auto size : { 16, 32, 48, 256 })
            if (auto error = artgen::writePng (artgen::renderIcon (size), icons.getChildFile ("icon-" + juce::String (size) + ".png")); error.isNotEmpty())
                return error;

        return {};
    }
}

int main (int argc, char* argv[])
{
    if (argc != 4)
    {
        std::fputs ("usage: kestrune-artgen <img-out-dir> <icon-out-dir> <fonts-dir>\n", stderr);
        return 2;
    }

    const auto error = run (argumentFolder (argv[1]), argumentFolder (argv[2]), argumentFolder (argv[3]));

    if (error.isNotEmpty())
    {
        std::fprintf (stderr, "kestrune-artgen: %s\n", error.toRawUTF8());
        return 1;
    }

    return 0;
}
