#pragma once

#include "Folders.h"
#include "InstallProgress.h"

/** One element of the list the page sends to install. */
struct InstallItem
{
    juce::String plugin;
    juce::String version;
    bool olderAllowed = false;   // a version older than the installed one was asked for
};

/** One downloaded and verified plugin. */
struct JobItem
{
    juce::String id;
    juce::File zip;
    juce::String sha256;   // lower case
    juce::String version;     // the version the publisher signed it as
    juce::String signature;   // the publisher's signature (PublisherSignature.h)
};

/** The items of install's first argument; anything but an array gives none. */
std::vector<InstallItem> parseInstallItems (const juce::var& argument);

/** Downloads, verifies and installs the list. Answers an error code, empty on success.
    Reports each step to the progress sink, on this thread, byte counts no more
    often than ten times a second per item. */
juce::String runInstall (const Folders& folders, const juce::String& serverAddress,
                         const juce::String& token, const std::vector<InstallItem>& items,
                         const juce::File& executable, const InstallProgressSink& progress = {});

/** The name of an item's archive: the id and the digits of its version. */
juce::String archiveNameFor (const InstallItem& item);

/** Told the step one item's download is in: downloading with the bytes so far,
    then verifying with the archive's size as both counts. */
using ItemProgress = std::function<void (InstallProgress::Phase phase, juce::int64 received, juce::int64 total)>;

/** Downloads one item into the downloads folder (or the job's own folder,
    when given) and checks its digest. */
juce::String downloadPlugin (const Folders& folders, const juce::String& serverAddress,
                             const juce::String& token, const InstallItem& item, JobItem& result,
                             const ItemProgress& progress = {}, const juce::File& downloadsFolder = {});
