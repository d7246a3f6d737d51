/*
 * Copies a tree by calling itself for each folder entry, down to single files, and gives up at the
 * first failure, leaving what was already made.
 */
#include "CopyTree.h"
#include "../platform/Platform.h"

namespace
{
    bool copyFile (const juce::File& source, const juce::File& destination, int permissions)
    {
        auto in = platform::openForReading (source, false);

        if (in < 0)
            return false;

        auto out = platform::createNewFile (destination, permissions);
        auto ok = out >= 0 && platform::readWhole (in, [out] (const void* data, size_t size) { return platform::writeAll (out, data, size); });

        // Closing can report a write error that came late, so a failed close fails the copy even
        // after every write succeeded.
        if (out >= 0 && ! platform::closeFile (out))
            ok = false;

        platform::closeFile (in);
        return ok;
    }
}

bool copyTree (const juce::File& source, const juce::File& destination)
{
    int permissions = 0;
    auto kind = platform::entryKind (source, permissions);

    if (kind == platform::EntryKind::file)
        return copyFile (source, destination, permissions);

    // The folder must exist before its entries are copied into it; any other kind of entry ends
    // the copy here.
    if (kind != platform::EntryKind::folder || ! platform::createFolder (destination, permissions))
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        if (! copyTree (entry.getFile(), destination.getChildFile (entry.getFile().getFileName())))
            return false;

    return true;
}
