#pragma once

#include "services/TokenStore.h"

#include <gtest/gtest.h>

#include <optional>

namespace tokentest
{
    /** The desktop the test binary runs in, as set by isolated.sh:
        "keyring", "emptybus" or "nobus". */
    juce::String desktop();
    bool hasKeyring();

    /** A fresh folder below the temporary HOME, removed with the object. */
    struct TempFolder
    {
        TempFolder();
        ~TempFolder();

        juce::File folder;
    };

    Folders foldersWithData (const juce::File& dataFolder);

    juce::File home();
    juce::File keyFileBelow (const juce::File& dataHome);

    struct Outcome
    {
        int exitCode = -1;
        juce::String output;
    };

    /** Runs a process to its end (at most a minute) and gathers its output. */
    Outcome run (const juce::StringArray& arguments);

    /** token-store-probe with the arguments, in this process's environment. */
    juce::StringArray probe (const juce::StringArray& arguments);

    /** The command run by another person, with a home and a desktop of their own. */
    juce::StringArray asAnotherPerson (const juce::StringArray& command);

    juce::MemoryBlock randomKey();
    juce::MemoryBlock sealWith (const juce::MemoryBlock& key, const juce::MemoryBlock& plain);
    std::optional<juce::MemoryBlock> openWith (const juce::MemoryBlock& key, const juce::MemoryBlock& sealed);

    juce::MemoryBlock utf8 (const juce::String& text);

    /** Every regular file below the folder whose bytes contain the needle. */
    juce::StringArray filesContaining (const juce::File& folder, const juce::MemoryBlock& needle);

    int modeOf (const juce::File& file);
    void writeFile (const juce::File& file, const juce::MemoryBlock& bytes, int mode);
}
