#include "Platform.h"
#include "windows_text.h"

#include <thread>

// A file is locked with LockFileEx over its whole length. Windows locks no
// folder that way, so a folder (the machine-wide place's "Common Files") is
// locked by a named mutex in the global namespace, named after the folder's
// path: every user can open it, and a holder that dies abandons it, which the
// next taker gets. A mutex belongs to a thread, so each held one has a thread
// of its own that takes it and lets it go.
namespace platform
{
    namespace
    {
        struct FolderLock
        {
            HANDLE mutex = nullptr, release = nullptr, done = nullptr;
            std::thread owner;
            bool taken = false;

            ~FolderLock()
            {
                if (owner.joinable())
                {
                    SetEvent (release);
                    owner.join();
                }

                for (auto h : { mutex, release, done })
                    if (h != nullptr)
                        CloseHandle (h);
            }
        };

        std::wstring mutexNameFor (const juce::File& folder)
        {
            auto path = folder.getFullPathName().toLowerCase();
            return L"Global\\kestrune-access-lock-" + wide (juce::String::toHexString (path.hashCode64()));
        }

        // Waits (or not) for the folder's mutex on a thread that then holds it until released.
        FolderLock* lockFolder (const juce::File& folder, bool wait, bool& busy)
        {
            auto lock = std::make_unique<FolderLock>();
            lock->mutex = CreateMutexW (nullptr, FALSE, mutexNameFor (folder).c_str());
            lock->release = CreateEventW (nullptr, TRUE, FALSE, nullptr);
            lock->done = CreateEventW (nullptr, TRUE, FALSE, nullptr);
            busy = false;

            if (lock->mutex == nullptr || lock->release == nullptr || lock->done == nullptr)
                return nullptr;

            auto* raw = lock.get();
            raw->owner = std::thread ([raw, wait]
            {
                auto got = WaitForSingleObject (raw->mutex, wait ? INFINITE : 0);
                raw->taken = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
                SetEvent (raw->done);

                if (raw->taken)
                {
                    WaitForSingleObject (raw->release, INFINITE);
                    ReleaseMutex (raw->mutex);
                }
            });

            WaitForSingleObject (raw->done, INFINITE);

            if (! raw->taken)
            {
                busy = true;
                return nullptr;
            }

            return lock.release();
        }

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

    // A held folder lock is kept as its FolderLock's address with the lowest
    // bit set (handles and addresses both have it clear).
    static bool isFolderLock (std::intptr_t handle)         { return handle != -1 && (handle & 1) != 0; }
    static std::intptr_t asHandle (FolderLock* lock)         { return lock != nullptr ? ((std::intptr_t) lock | 1) : -1; }
    static FolderLock* asFolderLock (std::intptr_t handle)   { return reinterpret_cast<FolderLock*> (handle & ~(std::intptr_t) 1); }

    FileLock::~FileLock()
    {
        if (isFolderLock (handle))
            delete asFolderLock (handle);
        else if (handle != -1)
            CloseHandle ((HANDLE) handle);
    }

    FileLock::Outcome FileLock::tryTake()
    {
        if (isFolderLock (handle))
            return Outcome::taken;

        if (handle == -1 && file.isDirectory())
        {
            bool busy = false;
            handle = asHandle (lockFolder (file, false, busy));
            return handle != -1 ? Outcome::taken : busy ? Outcome::busy : Outcome::unusable;
        }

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
        if (isFolderLock (handle))
            return true;

        if (handle == -1 && file.isDirectory())
        {
            bool busy = false;
            handle = asHandle (lockFolder (file, true, busy));
            return handle != -1;
        }

        if (handle == -1)
            handle = (std::intptr_t) openLockFile (file, mayCreate);

        DWORD error = 0;
        return handle != -1 && lock ((HANDLE) handle, true, error);
    }

    bool FileLock::isHeldElsewhere (const juce::File& file)
    {
        if (file.isDirectory())
        {
            bool busy = false;
            delete lockFolder (file, false, busy);
            return busy;
        }

        auto handle = openLockFile (file, false);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        DWORD error = 0;
        auto busy = ! lock (handle, false, error) && error == ERROR_LOCK_VIOLATION;
        CloseHandle (handle);
        return busy;
    }
}
