#include "Platform.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    // One name for every per-user folder of the program, in the XDG base folders.
    static constexpr const char* programFolderName = "kestrune-access";

    // XDG base directories: an unset or relative value falls back to the default below the home folder.
    static juce::File baseFolder (const char* variable, const char* fallback)
    {
        auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (variable, {});

        if (fromEnvironment.startsWithChar ('/'))
            return juce::File (fromEnvironment);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallback);
    }

    static juce::File configHome() { return baseFolder ("XDG_CONFIG_HOME", ".config"); }
    static juce::File dataHome()   { return baseFolder ("XDG_DATA_HOME", ".local/share"); }

    juce::File userDataFolder()         { return configHome().getChildFile (programFolderName); }
    juce::File userWorkFolder()         { return dataHome().getChildFile (programFolderName); }
    juce::File commonVst3Folder()       { return juce::File ("/usr/local/lib/vst3"); }
    juce::File userVst3Folder()         { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"); }
    juce::String userVst3FolderAsWritten() { return "~/.vst3"; }
    juce::File distributionVst3Folder() { return juce::File ("/usr/lib/vst3"); }
    juce::File machineStagingFolder()   { return juce::File ("/usr/local/lib/kestrune-audio/staging"); }
    juce::String downloadPlatformName() { return "linux"; }

    juce::Array<juce::File> flatpakInstallations()
    {
        return { juce::File ("/var/lib/flatpak"), dataHome().getChildFile ("flatpak") };
    }

    bool isAbsolutePathArgument (const juce::String& path)
    {
        return path.startsWithChar ('/');
    }

    // A folder of the person's own, never through a link, made 0700.
    static void makePrivate (const juce::File& folder)
    {
        struct stat info {};

        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }

    bool createPrivateFolder (const juce::File& folder)
    {
        auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        auto below = folder.isAChildOf (home);

        if (folder.isDirectory())
        {
            // The program's own folders below the home folder are private, whoever made them first.
            if (below && (folder == userDataFolder() || folder == userWorkFolder() || folder.isAChildOf (userWorkFolder())
                          || folder.isAChildOf (userDataFolder())))
                makePrivate (folder);

            return true;
        }

        auto parent = folder.getParentDirectory();

        if (parent == folder || ! createPrivateFolder (parent))
            return false;

        ::mkdir (folder.getFullPathName().toRawUTF8(), below ? 0700 : 0755);
        return folder.isDirectory();
    }

    // An older version's folder takes the new name when the new one does not exist yet.
    static void moveOlder (const juce::File& older, const juce::File& current)
    {
        if (older.isDirectory() && ! older.isSymbolicLink() && ! current.exists() && ! current.isSymbolicLink())
        {
            current.getParentDirectory().createDirectory();
            older.moveFileTo (current);
        }
    }

    void settlePerUserFolders()
    {
        moveOlder (configHome().getChildFile ("Kestrune Audio"), userDataFolder());
        moveOlder (dataHome().getChildFile ("kestrune-audio"), userWorkFolder());

        for (auto& folder : { userDataFolder(), userWorkFolder() })
            makePrivate (folder);
    }
}
