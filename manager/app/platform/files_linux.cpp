/*
 * Wraps the POSIX file calls behind plain descriptors and reports failure through the return
 * value: -1, false or EntryKind::missing. The three opening functions give the caller a descriptor
 * that it owns, passes to the read, write, truncate and size functions, and ends with closeFile.
 * replaceFileContents goes through that whole cycle itself on a temporary file. The remaining
 * functions work on paths and keep nothing open.
 */
#include "Platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. The type is
    // checked on the open descriptor, not on the path, so what was checked is what gets read.
    int openRegularFile (const juce::File& file)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};

        if (fd >= 0 && (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode)))
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }

    int openForReading (const juce::File& file, bool followLinks)
    {
        auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));

        if (fd >= 0 && followLinks)
            ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);

        return fd;
    }

    // O_EXCL makes this fail when the name is taken, even by a dangling link. The process umask
    // can still clear some of the requested permission bits.
    int createNewFile (const juce::File& file, int permissions)
    {
        return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       (mode_t) (permissions & 0777));
    }

    // Hands over chunks of up to 256 KiB from the current position and returns true only at the
    // end of the file. An empty file gives true without a call to the sink; a read error and a
    // sink that returns false both give false.
    bool readWhole (int fd, const std::function<bool (const void* data, size_t size)>& sink)
    {
        constexpr size_t bufferSize = 1 << 18;
        juce::HeapBlock<unsigned char> buffer (bufferSize);

        for (;;)
        {
            auto got = ::read (fd, buffer.get(), bufferSize);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                return got == 0;

            if (! sink (buffer.get(), (size_t) got))
                return false;
        }
    }

    // A write may accept only part of the data: if 4,096 of 10,000 bytes go out, the next call
    // starts at byte 4,096 with 5,904 left.
    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const unsigned char*> (data);

        for (size_t done = 0; done < size;)
        {
            auto written = ::write (fd, bytes + done, size - done);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            done += (size_t) written;
        }

        return true;
    }

    bool truncateFile (int fd)
    {
        // ftruncate leaves the offset where it was, so without the seek the next write would leave
        // a gap of zeros at the start.
        return ::ftruncate (fd, 0) == 0 && ::lseek (fd, 0, SEEK_SET) == 0;
    }

    juce::int64 fileSize (int fd)
    {
        struct stat info {};
        return ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : -1;
    }

    bool closeFile (int fd)
    {
        return ::close (fd) == 0;
    }

    bool replaceFileContents (const juce::File& target, const void* data, size_t size, int permissions)
    {
        // A fresh, exclusive temporary file (never a path someone else prepared
        // in the folder), then renamed over the target.
        auto pattern = target.getSiblingFile ("." + target.getFileName() + "-XXXXXX").getFullPathName().toStdString();
        // mkostemp replaces the X characters in place, so from here on pattern holds the real name
        // that rename and unlink need.
        auto fd = ::mkostemp (pattern.data(), O_CLOEXEC);

        if (fd < 0)
            return false;

        // mkostemp makes the file private to its owner; fchmod then sets the exact permissions,
        // untouched by the umask. The fsync comes before the rename so that the target's name does
        // not point to data still unwritten.
        auto written = writeAll (fd, data, size) && ::fchmod (fd, (mode_t) (permissions & 0777)) == 0 && ::fsync (fd) == 0;

        // close stands first so that it runs even after a failed write, and the rename is reached
        // only when everything before it worked.
        if (::close (fd) != 0 || ! written || ::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (pattern.c_str());
            return false;
        }

        return true;
    }

    // lstat looks at a link itself, which therefore counts as other. permissions stays untouched
    // when the result is missing.
    EntryKind entryKind (const juce::File& path, int& permissions)
    {
        struct stat info {};

        if (::lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
            return EntryKind::missing;

        permissions = (int) (info.st_mode & 0777);
        return S_ISREG (info.st_mode) ? EntryKind::file : S_ISDIR (info.st_mode) ? EntryKind::folder : EntryKind::other;
    }

    bool createFolder (const juce::File& folder, int permissions)
    {
        return ::mkdir (folder.getFullPathName().toRawUTF8(), (mode_t) (permissions & 0777)) == 0;
    }

    juce::int64 freeSpaceAt (const juce::File& folder)
    {
        auto existing = folder;

        // Climbs to the nearest folder that exists, so a folder still to be created can be asked
        // about; the root is its own parent, which ends the loop.
        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        struct statvfs info {};

        if (::statvfs (existing.getFullPathName().toRawUTF8(), &info) != 0)
            return -1;

        // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1,000 blocks of
        // 4,096 bytes give 4,096,000.
        return (juce::int64) info.f_bavail * (juce::int64) info.f_frsize;
    }
}
