/*
 * Keeps unpacking within bounds of size and disk space. checkExtractionBudget() judges the
 * declared sizes before anything is written; extractFileEntry() then holds each entry to its
 * declared size while writing.
 */
#include "ExtractionLimits.h"
#include "../platform/Platform.h"

namespace
{
    constexpr int pieceSize = 1 << 16;
    constexpr juce::int64 freeSpaceCheckEvery = 16 << 20;
}

juce::int64 freeSpaceFor (const juce::File& folder)
{
    return platform::freeSpaceAt (folder);
}

juce::String checkExtractionBudget (const std::vector<ArchiveEntry>& entries, juce::int64 archiveBytes,
                                    const juce::File& folder, const ExtractionLimits& limits)
{
    juce::int64 total = 0;

    // Negative sizes count as zero, so they cannot lower the total.
    for (auto& entry : entries)
        total += juce::jmax<juce::int64> (0, entry.uncompressedSize);

    if (total > limits.largestTotal)
        return "install_failed";

    // Small totals are exempt from the ratio. With a largestRatio of 100, a 1,000-byte archive may
    // declare up to 100,000 bytes.
    if (total > limits.ratioFreeBelow && total > juce::jmax<juce::int64> (1, archiveBytes) * limits.largestRatio)
        return "install_failed";

    auto free = freeSpaceFor (folder);

    // A negative answer means the free space is unknown, and the check is then skipped.
    if (free >= 0 && total + limits.freeSpaceMargin > free)
        return "install_failed";

    return {};
}

bool extractFileEntry (juce::ZipFile& zip, int index, const ArchiveEntry& declared,
                       const juce::File& folder, const ExtractionLimits& limits)
{
    auto target = folder.getChildFile (declared.name);

    // Tested before any folder is created, so a name such as "../x" leaves nothing outside the
    // target folder.
    if (! target.isAChildOf (folder) || ! target.getParentDirectory().createDirectory())
        return false;

    std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

    if (in == nullptr)
        return false;

    target.deleteFile();
    auto fd = platform::createNewFile (target, 0644);

    if (fd < 0)
        return false;

    juce::HeapBlock<char> piece (pieceSize);
    juce::int64 written = 0, sinceCheck = 0;
    auto ok = true;

    for (;;)
    {
        auto got = in->read (piece.get(), pieceSize);

        if (got <= 0)
            break;

        written += got;
        sinceCheck += got;

        // An entry that inflates beyond what it declared is a bomb, not a plugin.
        if (written > declared.uncompressedSize || ! platform::writeAll (fd, piece.get(), (size_t) got))
        {
            ok = false;
            break;
        }

        // Other extractions may be filling the same file system at the same time.
        if (sinceCheck >= freeSpaceCheckEvery)
        {
            // Counts from zero again, so the disk is asked about once per 16 MiB written, not for
            // each 64 KiB piece.
            sinceCheck = 0;
            auto free = freeSpaceFor (folder);

            if (free >= 0 && free < limits.freeSpaceMargin)
            {
                ok = false;
                break;
            }
        }
    }

    if (! platform::closeFile (fd))
        ok = false;

    // An entry that ends short, also through a read error, fails here.
    return ok && written == declared.uncompressedSize;
}
