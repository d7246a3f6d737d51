#pragma once

#include <juce_core/juce_core.h>

/** One entry of a zip archive's central directory, as stored. */
struct ArchiveEntry
{
    juce::String name;
    int method = 0;                     // 0 stored, 8 deflate
    int flags = 0;
    int hostSystem = 0;                 // upper byte of "version made by": 3 is Unix
    juce::uint32 externalAttributes = 0;
    juce::int64 uncompressedSize = 0;
};

/** Reads the central directory. False when the file is not a zip archive this
    reader can take whole (zip64 and multi-disk archives included). */
bool readArchiveEntries (const juce::File& archive, std::vector<ArchiveEntry>& entries);

/** Empty when an entry can be extracted as what it claims to be: a regular file or a
    folder, stored or deflated, not encrypted. Otherwise a short reason. */
juce::String checkArchiveEntry (const ArchiveEntry& entry);
