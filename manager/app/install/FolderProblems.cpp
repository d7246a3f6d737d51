/*
 * Climbs from the folder to the nearest existing part of its path and tests that for kind, write
 * access and free space, answering the first cause found.
 */
#include "FolderProblems.h"

juce::String folderProblem (const juce::File& folder, juce::int64 bytesNeeded)
{
    if (folder.getFullPathName().isEmpty())
        return {};

    // The folder, or the nearest part of its path that exists.
    auto existing = folder;

    while (! existing.exists() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    if (! existing.isDirectory())
        return "not_a_folder";

    if (! existing.hasWriteAccess())
        return "no_permission";

    constexpr juce::int64 leastRoom = 1 << 20;
    auto free = existing.getBytesFreeOnVolume();

    // With bytesNeeded 0 the floor of 1,048,576 bytes still applies; a negative count skips the
    // test.
    if (free >= 0 && free < juce::jmax (bytesNeeded, leastRoom))
        return "no_space";

    return {};
}
