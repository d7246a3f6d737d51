#pragma once

#include "InstallJob.h"

/** Checks the archive's entries against the plugin's bundles and extracts it. */
juce::String extractBundles (const Folders& folders, const JobItem& item, const juce::File& extractionFolder);

/** Moves every extracted bundle of the plugin into its install folder. With a
    keep folder, each bundle replaced goes there (one per name, the one before
    it discarded) instead of being discarded. */
juce::String installBundles (const Folders& folders, const juce::String& pluginId, const juce::File& extractionFolder,
                             const juce::File& keepFolder = {});

/** Replaces one installed bundle, keeping the old one in the trash until the
    new one is in place; then the old one is discarded, or kept in the keep
    folder when one is given. */
juce::String replaceBundle (const Folders& folders, const juce::File& target, const juce::File& source, const juce::File& trashFolder,
                            const juce::File& keepFolder = {});
