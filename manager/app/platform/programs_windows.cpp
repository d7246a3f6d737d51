#include "Platform.h"

namespace platform
{
    // One program is the window, the commands and the helper: a GUI-subsystem
    // program that attaches to the console it was started from.
    juce::File commandLineProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    juce::File windowProgram()
    {
        return commandLineProgram();
    }

    void runInstead (const juce::File&, const char* const*)
    {
        // Never asked: the program that would ask is the Linux edition's alone.
    }
}
