#pragma once

#include <juce_core/juce_core.h>

/** The installer's folder record. Copied by value into every background job. */
struct Folders
{
    enum Layout { macLayout = 0, helperLayout = 1 };

    int platform = helperLayout;            // 1: machine-wide install through the elevated helper
    juce::File dataFolder;                  // per-user data: language, session, manuals, downloads, staging
    juce::File componentFolder;             // macOS layout only
    juce::File vst3Folder;                  // macOS layout only
    juce::File commonComponentFolder;       // macOS layout only
    juce::File commonVst3Folder;            // installed bundles
    juce::File stagingFolder;               // machine-wide run folders and trash (helper layout)
};

/** Builds the record from the platform's folders. Creates nothing. */
Folders makeFolders();
