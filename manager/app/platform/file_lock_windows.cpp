#include "Platform.h"
#include "windows_text.h"

namespace platform
{
    namespace
    {
        // Opens without following a link, sharing everything (the lock is the
        // byte range, not the opening); a folder is opened as a folder.
        HANDLE openLockFile (const juce::File& file, bool mayCreate)
        {
            auto path = wide (file);
            constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
            constexpr DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

            for (int attempt = 0; attempt < 3; ++attempt)
            {
                auto handle = CreateFileW (path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);

                if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND || ! mayCreate)
                    return handle;

                handle = CreateFileW (path.c_str(), GENERIC_READ, share, nullptr, CREATE_NEW, flags, nullptr);

                if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
                    return handle;
            }

            return INVALID_HANDLE_VALUE;
        }

        bool lock (HANDLE handle, bool wait, DWORD& error)
        {
            OVERLAPPED whole {};
            auto flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);

            if (LockFileEx (handle, flags, 0, MAXDWORD, MAXDWORD, &whole))
                return true;

            error = GetLastError();
            return false;
        }
    }

    FileLock::FileLock (const juce::File& f, bool create) : file (f), mayCreate (create) {}

    FileLock::~FileLock()
    {
        if (handle != -1)
            CloseHandle ((HANDLE) handle);
    }

    FileLock::Outcome FileLock::tryTake()
    {
        if (handle == -1)
            handle = (std::intptr_t) openLockFile (file, mayCreate);

        if (handle == -1)
            return Outcome::unusable;

        DWORD error = 0;

        if (lock ((HANDLE) handle, false, error))
            return Outcome::taken;

        return error == ERROR_LOCK_VIOLATION ? Outcome::busy : Outcome::unusable;
    }

    bool FileLock::take()
    {
        if (handle == -1)
            handle = (std::intptr_t) openLockFile (file, mayCreate);

        DWORD error = 0;
        return handle != -1 && lock ((HANDLE) handle, true, error);
    }

    bool FileLock::isHeldElsewhere (const juce::File& file)
    {
        auto handle = openLockFile (file, false);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        DWORD error = 0;
        auto busy = ! lock (handle, false, error) && error == ERROR_LOCK_VIOLATION;
        CloseHandle (handle);
        return busy;
    }
}
