#include "Platform.h"
#include "windows_text.h"

// A bundle is in use when a file in it cannot be opened for deletion without
// sharing: some process holds it open (a host that loaded the plugin's DLL, or
// read its files). Windows would refuse to replace it then.
namespace platform
{
    static bool isFileHeld (const juce::File& file)
    {
        auto handle = CreateFileW (wide (file).c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (handle != INVALID_HANDLE_VALUE)
        {
            CloseHandle (handle);
            return false;
        }

        auto error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
    }

    bool isFolderInUse (const juce::File& folder)
    {
        if (folder.existsAsFile())
            return isFileHeld (folder);

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (isFileHeld (entry.getFile()))
                return true;

        return false;
    }

    // Each question opens the bundle's files: there is no process table to read once.
    ProcessScanOnce::ProcessScanOnce() = default;
    ProcessScanOnce::~ProcessScanOnce() = default;
}
