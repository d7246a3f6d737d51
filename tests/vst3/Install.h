#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** True when this process took a private mount namespace of its own at start
    (root only): the tests then mount a fresh tmpfs over /usr/local/lib. */
bool hasPrivateMounts();
bool takePrivateMounts();
bool mountFreshMachineFolders();
void unmountMachineFolders();

/** Starts the account server on a new data folder, so that it seeds the demo,
    and stops it once it listens. Answers an error text, empty on success. */
juce::String seedDemo (const juce::File& dataFolder);

/** Runs "admin publish ID linux VERSION" on the data folder. */
juce::String publishLinux (const juce::File& dataFolder, const juce::String& pluginId, const juce::String& version);

/** The archive the server currently serves for the plugin's Linux build. */
juce::File currentArchive (const juce::File& dataFolder, const juce::String& pluginId, const juce::String& version);

/** Installs the archives (plugin id, archive) with the program's elevated helper,
    run directly as root, through a job file in the folder; answers its result. */
juce::String installWithHelper (const std::vector<std::pair<juce::String, juce::File>>& archives, const juce::File& folder);

/** Signs a new account that bought the plugin in on the account server of the
    data folder, then installs the plugin "only for me" as a person without any
    rights (nobody, with the given home) through the program's install job.
    Answers the job's output. */
juce::String installForUser (const juce::File& dataFolder, const juce::String& pluginId, const juce::File& home);
