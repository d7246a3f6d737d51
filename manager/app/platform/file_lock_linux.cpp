#include "Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        // Opens without following a link: an existing folder or file as it is
        // (reading is all a lock needs, so a folder of another user's will do),
        // else a new empty file, never created over one that appeared meanwhile.
        int openLockFile (const juce::File& file, bool mayCreate)
        {
            auto path = file.getFullPathName();

            for (int attempt = 0; attempt < 3; ++attempt)
            {
                auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);

                if (fd >= 0 || errno != ENOENT || ! mayCreate)
                    return fd;

                fd = ::open (path.toRawUTF8(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

                if (fd >= 0 || errno != EEXIST)
                    return fd;
            }

            return -1;
        }
    }

    FileLock::FileLock (const juce::File& f, bool create) : file (f), mayCreate (create) {}

    FileLock::~FileLock()
    {
        if (fd >= 0)
            ::close (fd);
    }

    FileLock::Outcome FileLock::tryTake()
    {
        if (fd < 0)
            fd = openLockFile (file, mayCreate);

        if (fd < 0)
            return Outcome::unusable;

        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return Outcome::taken;

        return errno == EWOULDBLOCK ? Outcome::busy : Outcome::unusable;
    }

    bool FileLock::isHeldElsewhere (const juce::File& file)
    {
        auto fd = openLockFile (file, false);

        if (fd < 0)
            return false;

        auto busy = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close (fd);
        return busy;
    }
}
