#pragma once

#include <juce_core/juce_core.h>

/** The installer's folder record. Copied by value into every background job. */
struct Folders
{
    enum Layout { macLayout = 0, helperLayout = 1 };

    int platform = helperLayout;            // 1: machine-wide install through the elevated helper
    juce::File dataFolder;                  // per-user data: language, place, session, manuals, downloads, staging
    juce::File componentFolder;             // macOS layout only
    juce::File vst3Folder;                  // macOS layout only
    juce::File commonComponentFolder;       // macOS layout only
    juce::File commonVst3Folder;            // installed bundles, for everyone
    juce::File stagingFolder;               // machine-wide run folders and trash (helper layout)

    juce::File userVst3Folder;              // the person's own bundles (~/.vst3), searched first by hosts
    juce::File distributionVst3Folder;      // the distribution's packages (/usr/lib/vst3), searched last; never written
    juce::File userWorkFolder;              // the person's run folders, trash and previous versions, outside every search path
    juce::Array<juce::File> flatpakFolders; // Flatpak installations (system-wide, then the person's), for their apps' metadata
};

/** Builds the record from the platform's folders. Creates nothing. */
Folders makeFolders();

/** The record an operation in one place works with: commonVst3Folder and
    stagingFolder are that place's bundle folder and work folder. */
Folders foldersForUserPlace (const Folders& folders);

/** The folder where the versions an update replaced are kept, one per plugin,
    beside the place's staging folder. */
juce::File previousFolderOf (const Folders& placeFolders);
