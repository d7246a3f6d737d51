#pragma once

#include "Folders.h"

/** One element of the list the page sends to install. */
struct InstallItem
{
    juce::String plugin;
    juce::String version;
};

/** One downloaded and verified plugin. */
struct JobItem
{
    juce::String id;
    juce::File zip;
    juce::String sha256;   // lower case
};

/** The items of install's first argument; anything but an array gives none. */
std::vector<InstallItem> parseInstallItems (const juce::var& argument);

/** Downloads, verifies and installs the list. Answers an error code, empty on success. */
juce::String runInstall (const Folders& folders, const juce::String& serverAddress,
                         const juce::String& token, const std::vector<InstallItem>& items,
                         const juce::File& executable);

/** Downloads one item into the downloads folder and checks its digest. */
juce::String downloadPlugin (const Folders& folders, const juce::String& serverAddress,
                             const juce::String& token, const InstallItem& item, JobItem& result);
