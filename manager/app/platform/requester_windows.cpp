#include "Platform.h"
#include "windows_text.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

// The elevated helper runs as the person who agreed to the prompt, so the one
// a job is for is always this process's own user.
namespace platform
{
    juce::String requesterName()
    {
        wchar_t name[257] {};
        DWORD size = (DWORD) std::size (name);
        return GetUserNameW (name, &size) ? fromWide (name) : juce::String ("unknown");
    }

    // Opened without FILE_SHARE_DELETE: while it is open the folder cannot be
    // renamed, removed or replaced by a link, so its path keeps naming it.
    OpenedFolder::OpenedFolder (const juce::File& folder)
    {
        auto opened = CreateFileW (wide (folder).c_str(), FILE_LIST_DIRECTORY | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (opened != INVALID_HANDLE_VALUE)
            handle = (std::intptr_t) opened;
    }

    OpenedFolder::~OpenedFolder()
    {
        if (handle != -1)
            CloseHandle ((HANDLE) handle);
    }

    bool OpenedFolder::belongsToRequester() const
    {
        if (handle == -1)
            return false;

        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;

        if (GetSecurityInfo ((HANDLE) handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                             &descriptor) != ERROR_SUCCESS)
            return false;

        wchar_t* text = nullptr;
        auto same = owner != nullptr && ConvertSidToStringSidW (owner, &text) && fromWide (text) == currentUserSid();

        if (text != nullptr)
            LocalFree (text);

        LocalFree (descriptor);
        return same;
    }

    bool OpenedFolder::replaceFile (const juce::String& name, const juce::String& text) const
    {
        if (handle == -1 || name.isEmpty() || name.containsAnyOf ("/\\:"))
            return false;

        // The path the open folder has now.
        std::vector<wchar_t> path (32768);
        auto length = GetFinalPathNameByHandleW ((HANDLE) handle, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);

        if (length == 0 || length >= path.size())
            return false;

        auto folder = std::wstring (path.data(), length);
        auto target = folder + L"\\" + wide (name);
        auto temporary = folder + L"\\." + wide (name) + L"-" + wide (juce::String::toHexString (juce::Random().nextInt64()));

        // A fresh, exclusive file of our own, then renamed over the name.
        auto out = CreateFileW (temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (out == INVALID_HANDLE_VALUE)
            return false;

        auto utf8 = text.toStdString();
        DWORD written = 0;
        auto ok = WriteFile (out, utf8.data(), (DWORD) utf8.size(), &written, nullptr) && written == utf8.size();
        ok = CloseHandle (out) && ok;

        if (ok && MoveFileExW (temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;

        DeleteFileW (temporary.c_str());
        return false;
    }
}
