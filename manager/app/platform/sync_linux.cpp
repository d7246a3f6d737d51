/*
 * Flushes a folder tree to disk with fsync, carrying on past failures and returning true only if
 * every entry and folder succeeded.
 */
#include "Platform.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform
{
    static bool syncPath (const juce::File& path, bool isFolder)
    {
        // With O_NOFOLLOW a symbolic link fails to open, which counts as a failure.
        auto fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (isFolder ? O_DIRECTORY : 0));

        if (fd < 0)
            return false;

        auto synced = ::fsync (fd) == 0;
        return ::close (fd) == 0 && synced;
    }

    bool syncTree (const juce::File& root)
    {
        auto ok = true;

        // Depth first, so each folder is synced after what it names.
        for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
        {
            // The sync stands left of && so that an earlier failure does not skip this entry.
            ok = (entry.isDirectory() ? syncTree (entry.getFile()) : syncPath (entry.getFile(), false)) && ok;
        }

        return syncPath (root, true) && ok;
    }
}
