#include "Platform.h"
#include "windows_text.h"

#include <shlobj.h>

namespace platform
{
    static juce::File specialFolder (int csidl)
    {
        wchar_t path[MAX_PATH + 1] = {};

        if (! SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
            return {};

        return juce::File (fromWide (path));
    }

    // Folders of the program and of its maker, as the program has always had them.
    static constexpr const char* makerFolderName = "Kestrune Audio";

    juce::File userDataFolder()         { return specialFolder (CSIDL_APPDATA).getChildFile (makerFolderName); }
    juce::File userWorkFolder()         { return specialFolder (CSIDL_LOCAL_APPDATA).getChildFile (makerFolderName); }
    juce::File commonVst3Folder()       { return specialFolder (CSIDL_PROGRAM_FILES).getChildFile ("Common Files\\VST3"); }

    // FOLDERID_UserProgramFilesCommon, which hosts search before the machine-wide folder.
    juce::File userVst3Folder()         { return specialFolder (CSIDL_LOCAL_APPDATA).getChildFile ("Programs\\Common\\VST3"); }

    juce::String userVst3FolderAsWritten() { return "%LOCALAPPDATA%\\Programs\\Common\\VST3"; }

    // Windows has no distribution folder: hosts search the two above.
    juce::File distributionVst3Folder() { return {}; }

    juce::File machineStagingFolder()   { return specialFolder (CSIDL_COMMON_APPDATA).getChildFile (makerFolderName).getChildFile ("staging"); }
    juce::String downloadPlatformName() { return "windows"; }

    juce::Array<juce::File> flatpakInstallations() { return {}; }

    bool isAbsolutePathArgument (const juce::String& path)
    {
        // "C:\..." only: no relative, drive-relative ("C:x"), network or device path.
        return path.length() > 3 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':'
            && (path[2] == '\\' || path[2] == '/') && ! path.startsWith ("\\\\");
    }

    bool createPrivateFolder (const juce::File& folder)
    {
        // The per-user folders lie in the person's profile, which only they,
        // the system and the administrators may open: they inherit that.
        return folder.createDirectory().wasOk() && folder.isDirectory();
    }

    void settlePerUserFolders() {}
}
