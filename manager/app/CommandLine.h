#pragma once

#include <juce_core/juce_core.h>

/** Which of the program's three roles a command line asks for. */
struct CommandLineRole
{
    enum Kind { pluginManager, installSystem, installFile };

    Kind kind = pluginManager;
    juce::String path;       // job file or archive, surrounding quotes removed
    juce::String pluginId;   // installFile only
};

/** Reads the switches: whole arguments, matched exactly; --install-system wins;
    the argument after the first occurrence counts; a missing one reads as empty. */
CommandLineRole parseCommandLine (const juce::StringArray& arguments);

/** Drops a leading double or single quote, and then a trailing one. */
juce::String stripSurroundingQuotes (const juce::String& argument);
