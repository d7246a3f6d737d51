#include "Platform.h"
#include "windows_text.h"

namespace platform
{
    static bool flushFile (const juce::File& file)
    {
        auto handle = CreateFileW (wide (file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        auto flushed = FlushFileBuffers (handle) != 0;
        return CloseHandle (handle) != 0 && flushed;
    }

    // Windows writes a folder's entries with the files' metadata (NTFS journals
    // them); only the files' own data needs flushing.
    bool syncTree (const juce::File& root)
    {
        auto ok = true;

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
            ok = flushFile (entry.getFile()) && ok;

        return root.isDirectory() && ok;
    }
}
