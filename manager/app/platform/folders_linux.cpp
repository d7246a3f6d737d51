#include "Platform.h"

namespace platform
{
    static juce::File configHome()
    {
        // XDG base directories: an unset or relative value falls back to ~/.config.
        auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        if (fromEnvironment.startsWithChar ('/'))
            return juce::File (fromEnvironment);

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    }

    juce::File userDataFolder()         { return configHome().getChildFile ("Kestrune Audio"); }
    juce::File commonVst3Folder()       { return juce::File ("/usr/local/lib/vst3"); }
    juce::File machineStagingFolder()   { return juce::File ("/usr/local/lib/kestrune-audio/staging"); }
    juce::String downloadPlatformName() { return "linux"; }

    bool isAbsolutePathArgument (const juce::String& path)
    {
        return path.startsWithChar ('/');
    }
}
