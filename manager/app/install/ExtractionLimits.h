#pragma once

#include "ArchiveEntries.h"

/** How much an archive may put on disk. The sizes an archive declares are
    checked before anything is written, and no entry may inflate beyond its own. */
struct ExtractionLimits
{
    juce::int64 largestTotal = juce::int64 (2) << 30;      // every entry together
    juce::int64 largestRatio = 100;                         // declared bytes per archive byte...
    juce::int64 ratioFreeBelow = juce::int64 (64) << 20;    // ...once the total is beyond this
    juce::int64 freeSpaceMargin = juce::int64 (256) << 20;  // left free on the file system, always
};

/** Empty when the entries' declared sizes fit the limits for an archive of
    archiveBytes and leave the margin free where folder lies; else "install_failed". */
juce::String checkExtractionBudget (const std::vector<ArchiveEntry>& entries, juce::int64 archiveBytes,
                                    const juce::File& folder, const ExtractionLimits& limits = {});

/** Free bytes for an ordinary user on the file system of the folder, or of its
    nearest existing parent; -1 when that cannot be told. */
juce::int64 freeSpaceFor (const juce::File& folder);

/** Extracts file entry index into folder, writing no more than the size it
    declares and stopping short of the free-space margin. False on any failure;
    a file it began stays for the caller to remove with its run folder. */
bool extractFileEntry (juce::ZipFile& zip, int index, const ArchiveEntry& declared,
                       const juce::File& folder, const ExtractionLimits& limits = {});
