#include "CopyTree.h"

#include <cerrno>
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

        auto out = ::open (destination.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777);
        bool ok = out >= 0;

        constexpr size_t bufferSize = 1 << 17;
        juce::HeapBlock<char> buffer (bufferSize);

        while (ok)
        {
            auto got = ::read (in, buffer.get(), bufferSize);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                ok = (got == 0);
                break;
            }

            for (ssize_t done = 0; ok && done < got;)
            {
                auto written = ::write (out, buffer.get() + done, (size_t) (got - done));

                if (written < 0 && errno == EINTR)
                    continue;

                ok = written > 0;
                done += juce::jmax<ssize_t> (written, 0);
            }
        }

        if (out >= 0 && ::close (out) != 0)
            ok = false;

        ::close (in);
        return ok;
    }
}

bool copyTree (const juce::File& source, const juce::File& destination)
{
    struct stat info {};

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
