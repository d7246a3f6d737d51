/*
 * Copies a tree by recursion: copyTree decides what each path is, makes a folder or hands a
 * regular file to copyFile, and stops at the first failure. Whatever was already created stays in
 * place.
 */
#include "CopyTree.h"
#include "../services/FileStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool copyFile (const juce::File& source, const juce::File& destination, mode_t mode)
    {
        auto in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

        if (in < 0)
            return false;

        // O_EXCL refuses an existing destination instead of overwriting it. The mask keeps only
        // the permission bits, dropping set-user-id and the like, and the umask can narrow them
        // further.
        auto out = ::open (destination.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
        auto ok = out >= 0 && readWhole (in, [out] (const void* data, size_t size) { return writeAll (out, data, size); });

        if (out >= 0 && ::close (out) != 0)
            ok = false;

        ::close (in);
        return ok;
    }
}

bool copyTree (const juce::File& source, const juce::File& destination)
{
    struct stat info {};

    // lstat describes a link itself, so a symbolic link matches neither kind below and fails the
    // copy.
    if (::lstat (source.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    if (S_ISREG (info.st_mode))
        return copyFile (source, destination, info.st_mode);

    if (! S_ISDIR (info.st_mode) || ::mkdir (destination.getFullPathName().toRawUTF8(), info.st_mode & 0777) != 0)
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        if (! copyTree (entry.getFile(), destination.getChildFile (entry.getFile().getFileName())))
            return false;

    return true;
}
