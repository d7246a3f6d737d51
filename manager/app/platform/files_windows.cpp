/*
 * Does file work through Win32 handles, which descriptorFor turns into C runtime descriptors for
 * the callers. The opening functions choose sharing and link handling at CreateFileW, and the
 * resulting descriptor then goes to the read, write, truncate and size functions until closeFile
 * ends it. replaceFileContents builds on createNewFile, writeAll and closeFile, and swaps the
 * finished temporary file in by path. The permissions parameters have no effect on what is created
 * here.
 */
#include "Platform.h"
#include "windows_text.h"

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

namespace platform
{
    namespace
    {
        // Lets other processes read, write, rename or delete the file while it is open here.
        constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

        // Takes over the handle: on success closing the descriptor closes it too, and on failure
        // it is closed here, so callers must not close it themselves. Binary mode stops the
        // runtime from translating line ends.
        int descriptorFor (HANDLE handle, int flags)
        {
            if (handle == INVALID_HANDLE_VALUE)
                return -1;

            auto fd = _open_osfhandle ((intptr_t) handle, flags | _O_BINARY | _O_NOINHERIT);

            if (fd < 0)
                CloseHandle (handle);

            return fd;
        }

        // A handle whose information cannot be read counts as a reparse point, so the callers
        // refuse it.
        bool isReparsePoint (HANDLE handle)
        {
            BY_HANDLE_FILE_INFORMATION info {};
            return ! GetFileInformationByHandle (handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }

        // Eight bytes become 16 hex digits; the group size of 0 keeps spaces out of the file name.
        juce::String randomSuffix()
        {
            unsigned char bytes[8] = {};
            BCryptGenRandom (nullptr, bytes, sizeof (bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
            return juce::String::toHexString (bytes, sizeof (bytes), 0);
        }
    }

    int openRegularFile (const juce::File& file)
    {
        // A link (a reparse point) is opened as itself, then refused.
        auto handle = CreateFileW (wide (file).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);

        // The disk check turns away pipes and devices. Folders fail earlier, because CreateFileW
        // opens them only with FILE_FLAG_BACKUP_SEMANTICS.
        if (handle != INVALID_HANDLE_VALUE && (GetFileType (handle) != FILE_TYPE_DISK || isReparsePoint (handle)))
        {
            CloseHandle (handle);
            return -1;
        }

        return descriptorFor (handle, _O_RDONLY);
    }

    // With followLinks, Windows resolves the link and the target is opened. Without it the link
    // itself is opened, recognised by its attribute and refused.
    int openForReading (const juce::File& file, bool followLinks)
    {
        auto handle = CreateFileW (wide (file).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);

        if (handle != INVALID_HANDLE_VALUE && ! followLinks && isReparsePoint (handle))
        {
            CloseHandle (handle);
            return -1;
        }

        return descriptorFor (handle, _O_RDONLY);
    }

    // CREATE_NEW fails when the name is already taken. While the descriptor is open others may
    // read the file, but not write, rename or delete it.
    int createNewFile (const juce::File& file, int)
    {
        // Permissions come from the folder the file is made in.
        auto handle = CreateFileW (wide (file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return descriptorFor (handle, _O_WRONLY);
    }

    // Returns true only at the end of the file, so an empty file succeeds without a call to the
    // sink. False means either a read error or a sink that stopped the reading.
    bool readWhole (int fd, const std::function<bool (const void* data, size_t size)>& sink)
    {
        constexpr unsigned int bufferSize = 1 << 18;
        juce::HeapBlock<unsigned char> buffer (bufferSize);

        for (;;)
        {
            auto got = _read (fd, buffer.get(), bufferSize);

            if (got <= 0)
                return got == 0;

            if (! sink (buffer.get(), (size_t) got))
                return false;
        }
    }

    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const unsigned char*> (data);

        for (size_t done = 0; done < size;)
        {
            // _write returns an int, so each call is held to 1 GiB, which keeps the count
            // positive. A block of 2.5 GiB goes out in at least three calls.
            auto written = _write (fd, bytes + done, (unsigned int) juce::jmin<size_t> (size - done, 1u << 30));

            if (written <= 0)
                return false;

            done += (size_t) written;
        }

        return true;
    }

    bool truncateFile (int fd)
    {
        // The seek makes the next write start at the beginning, wherever the position was before.
        return _chsize_s (fd, 0) == 0 && _lseeki64 (fd, 0, SEEK_SET) == 0;
    }

    juce::int64 fileSize (int fd)
    {
        return _filelengthi64 (fd);
    }

    bool closeFile (int fd)
    {
        return _close (fd) == 0;
    }

    bool replaceFileContents (const juce::File& target, const void* data, size_t size, int permissions)
    {
        auto temporary = target.getSiblingFile ("." + target.getFileName() + "-" + randomSuffix());
        auto fd = createNewFile (temporary, permissions);

        if (fd < 0)
            return false;

        // _commit has the system write its buffers to disk before the file takes over the target's
        // name.
        auto written = writeAll (fd, data, size) && _commit (fd) == 0;

        // closeFile comes first so that it runs even after a failed write. The open file does not
        // share deletion, so neither the DeleteFileW here nor the swap below would work before it
        // is closed.
        if (! closeFile (fd) || ! written)
        {
            DeleteFileW (wide (temporary).c_str());
            return false;
        }

        // ReplaceFileW keeps the target whole whatever happens; a target that
        // does not exist yet simply takes the new file's name.
        auto to = wide (target), from = wide (temporary);
        // ReplaceFileW carries the target's attributes and access list over to the new contents,
        // but needs an existing target. MoveFileExW is tried after any failure of it, not just for
        // a missing target.
        auto replaced = ReplaceFileW (to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                     || MoveFileExW (from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);

        if (! replaced)
            DeleteFileW (from.c_str());

        return replaced;
    }

    // permissions is set only for a file or a folder, and to fixed values rather than ones read
    // from the disk.
    EntryKind entryKind (const juce::File& path, int& permissions)
    {
        auto attributes = GetFileAttributesW (wide (path).c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return EntryKind::missing;

        // This test must precede the folder test, because a link to a folder carries the directory
        // attribute as well.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return EntryKind::other;

        permissions = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0755 : 0644;
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::folder : EntryKind::file;
    }

    bool createFolder (const juce::File& folder, int)
    {
        // Makes one level only: a missing parent or an existing folder gives false.
        return CreateDirectoryW (wide (folder).c_str(), nullptr) != 0;
    }

    juce::int64 freeSpaceAt (const juce::File& folder)
    {
        auto existing = folder;

        // Goes up to the nearest existing folder, since the one asked about may not have been made
        // yet; a drive's root is its own parent and ends the loop.
        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        // This figure is what the calling user may still use, so a disk quota can make it smaller
        // than the free space of the volume.
        ULARGE_INTEGER freeToCaller {};

        if (! GetDiskFreeSpaceExW (wide (existing).c_str(), &freeToCaller, nullptr, nullptr))
            return -1;

        return (juce::int64) freeToCaller.QuadPart;
    }
}
