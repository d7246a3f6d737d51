#pragma once

#include <juce_core/juce_core.h>

/** Which of the program's roles a command line asks for. */
struct CommandLineRole
{
    enum Kind { pluginManager, installSystem, installFile, command };

    Kind kind = pluginManager;
    juce::String path;       // job file or archive, surrounding quotes removed
    juce::String pluginId;   // installFile only
};

/** Reads the switches: whole arguments, matched exactly; --install-system wins;
    the argument after the first occurrence counts; a missing one reads as empty.
    Without either, a first argument that names a command (sign-in, list,
    install..., --help, --version) asks for the command line. */
CommandLineRole parseCommandLine (const juce::StringArray& arguments);

/** Drops a leading double or single quote, and then a trailing one. */
juce::String stripSurroundingQuotes (const juce::String& argument);
