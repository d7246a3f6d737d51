#include "Platform.h"

#include <unistd.h>

namespace platform
{
    // The two programs stand in the same places relative to each other where
    // they are installed and in the build tree: bin/kestrune-access and
    // lib/kestrune-access/kestrune-access-window.
    static juce::File thisProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    juce::File commandLineProgram()
    {
        const auto self = thisProgram();
        const auto commands = self.getParentDirectory().getChildFile (KESTRUNE_COMMAND_PROGRAM);

        if (self.getFileName() == commands.getFileName())
            return self;

        // A window's program copied somewhere alone still runs its helper (polkit
        // then asks with its generic message).
        return commands.existsAsFile() ? commands : self;
    }

    juce::File windowProgram()
    {
        return thisProgram().getParentDirectory().getChildFile (KESTRUNE_WINDOW_PROGRAM);
    }

    void runInstead (const juce::File& program, const char* const* argv)
    {
        ::execv (program.getFullPathName().toRawUTF8(), const_cast<char* const*> (argv));
    }
}
