#pragma once

#include "InstallJob.h"

/** Checks the archive's entries against the plugin's bundles and extracts it. */
juce::String extractBundles (const Folders& folders, const JobItem& item, const juce::File& extractionFolder);

/** Moves every extracted bundle of the plugin into its install folder. */
juce::String installBundles (const Folders& folders, const juce::String& pluginId, const juce::File& extractionFolder);

/** Replaces one installed bundle, keeping the old one in the trash until the new one is in place. */
juce::String replaceBundle (const Folders& folders, const juce::File& target, const juce::File& source, const juce::File& trashFolder);
