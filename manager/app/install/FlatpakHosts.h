#pragma once

#include "Folders.h"

/** A VST3 host installed as a Flatpak app, and which install places it can
    see. Flatpak never shows an app the host's /usr, so the machine-wide folder
    is invisible to every one of them; ~/.vst3 only with home access. */
struct FlatpakHost
{
    juce::String appId;      // "com.bitwig.BitwigStudio"
    juce::String name;       // "Bitwig Studio"
    bool seesUserPlace = false;
    bool seesSystemPlace = false;
};

/** The known DAWs among the Flatpak apps installed (read from their metadata
    files, not by running flatpak), each once, in the order of the known list. */
std::vector<FlatpakHost> findFlatpakHosts (const Folders& folders);

/** Whether an app with these [Context] filesystems= entries can read ~/.vst3. */
bool filesystemsReachUserVst3 (const juce::StringArray& filesystems);

/** [ { id, name, user, system } ] */
juce::var flatpakHostsPayload (const std::vector<FlatpakHost>& hosts);
