/*
 * Answers two questions from the process's own access token: whether it runs elevated, and its
 * user's SID as text. Each opens the token through processToken, closes it itself, and answers
 * false or an empty string when the token cannot be read.
 */
#include "Platform.h"
#include "windows_text.h"

#include <sddl.h>

#include <vector>

namespace platform
{
    // The caller must close the returned handle; nullptr means the token could not be opened.
    static HANDLE processToken()
    {
        HANDLE token = nullptr;
        return OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token) ? token : nullptr;
    }

    bool isAdministrator()
    {
        auto token = processToken();

        if (token == nullptr)
            return false;

        TOKEN_ELEVATION elevation {};
        DWORD size = 0;
        auto elevated = GetTokenInformation (token, TokenElevation, &elevation, sizeof (elevation), &size) && elevation.TokenIsElevated != 0;
        CloseHandle (token);
        return elevated;
    }

    // Files installed under Program Files inherit that folder's permissions,
    // which let every user read them.
    void letInstalledFilesBeReadByAll() {}

    juce::String currentUserSid()
    {
        auto token = processToken();

        if (token == nullptr)
            return {};

        // A SID varies in length, so this first call, given no buffer, only fetches the size
        // needed; size staying 0 skips the second.
        DWORD size = 0;
        GetTokenInformation (token, TokenUser, nullptr, 0, &size);
        std::vector<unsigned char> buffer (size);
        juce::String sid;
        wchar_t* text = nullptr;

        if (size > 0 && GetTokenInformation (token, TokenUser, buffer.data(), size, &size)
             && ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.data())->User.Sid, &text))
        {
            sid = fromWide (text);
            LocalFree (text);
        }

        CloseHandle (token);
        return sid;
    }
}
