/*
 * Encodes pictures in memory and then replaces the target file with the finished bytes; text skips
 * the encoder and goes straight to the replacement. Both picture writers share one path and differ
 * only in the format object they set up.
 */
#include "ImageFiles.h"

namespace artgen
{

namespace
{
    juce::String writeEncoded (juce::ImageFileFormat& format, const juce::Image& image, const juce::File& file)
    {
        // Encoding finishes before the file is touched, so a failed encode leaves an existing
        // picture as it was.
        juce::MemoryOutputStream encoded;

        if (! format.writeImageToStream (image, encoded))
            return "encode_failed: " + file.getFullPathName();

        // Written beside the target and renamed, so a half-written picture never stays behind.
        if (! file.replaceWithData (encoded.getData(), encoded.getDataSize()))
            return "write_failed: " + file.getFullPathName();

        return {};
    }
}

juce::String writeJpeg (const juce::Image& image, const juce::File& file, float quality)
{
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (quality);
    return writeEncoded (jpeg, image, file);
}

juce::String writePng (const juce::Image& image, const juce::File& file)
{
    juce::PNGImageFormat png;
    return writeEncoded (png, image, file);
}

juce::String writeText (const juce::String& content, const juce::File& file)
{
    const auto utf8 = content.toStdString();

    // The size is passed explicitly, so no terminating zero is written.
    if (! file.replaceWithData (utf8.data(), utf8.size()))
        return "write_failed: " + file.getFullPathName();

    return {};
}

} // namespace artgen
