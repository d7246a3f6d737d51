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
        if (handle >= 0)
            ::close ((int) handle);
    }

    FileLock::Outcome FileLock::tryTake()
    {
        if (handle < 0)
            handle = openLockFile (file, mayCreate);

        if (handle < 0)
            return Outcome::unusable;

        if (::flock ((int) handle, LOCK_EX | LOCK_NB) == 0)
            return Outcome::taken;

        return errno == EWOULDBLOCK ? Outcome::busy : Outcome::unusable;
    }

    bool FileLock::take()
    {
        if (handle < 0)
            handle = openLockFile (file, mayCreate);

        while (handle >= 0)
        {
            if (::flock ((int) handle, LOCK_EX) == 0)
                return true;

            if (errno != EINTR)
                return false;
        }

        return false;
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
