#pragma once

#include <juce_core/juce_core.h>

/** One command of the command line, as its arguments ask for it. */
struct Command
{
    enum Kind { none, help, version, signIn, signOut, list, install, update, remove, back };

    Kind kind = none;        // none: no command, the window starts
    bool forMe = false;      // --for-me: the person's own plugin folder
    bool all = false;        // --all
    bool json = false;       // list --json
    juce::String email;      // sign-in
    juce::StringArray plugins;

    /** Not empty when the arguments are not a valid form of the command: the
        argument not understood, or the one that is missing. */
    juce::String usageProblem;
    bool problemIsMissing = false;   // the argument is missing, rather than not understood
    bool problemIsCommand = false;   // the first word is no command (a typing slip, say)
    juce::String nearest;            // then the command it is closest to, if any is close
};

/** True when the first argument names a command, --help or --version, or is
    a plain word that is none of them (which is then bad usage, not a window):
    anything that looks like a path, an address or an option is left to the
    window. */
bool isCommand (const juce::StringArray& arguments);

/** Reads a command line whose first argument names a command. Options may come
    in any order after the command; --help anywhere asks for the help; plugin
    ids are checked against the catalog and kept once each, in order. */
Command parseCommand (const juce::StringArray& arguments);
