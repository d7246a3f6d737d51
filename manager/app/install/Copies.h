#pragma once

#include "Folders.h"

/** Every copy of the catalog's plugins in the folders VST3 hosts search, in
    their search order: ~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3. Hosts load
    the first copy they find. */

/** One installed bundle. */
struct InstalledCopy
{
    juce::String place;      // "user" (~/.vst3), "system" (/usr/local/lib/vst3) or "distribution" (/usr/lib/vst3)
    juce::File bundle;
    juce::String version;    // "0" when the bundle declares none
};

/** What is installed of one catalog plugin. */
struct PluginCopies
{
    juce::String plugin;                   // catalog id
    std::vector<InstalledCopy> copies;     // in the hosts' search order
    std::vector<InstalledCopy> previous;   // the versions kept to go back to, per place ("user", "system")

    /** The copy hosts load (the first in their order), or nullptr when none is installed. */
    const InstalledCopy* loaded() const;
};

/** One entry per catalog plugin, in catalog order (also those with no copy). */
std::vector<PluginCopies> findInstalledCopies (const Folders& folders);

/** { id: { installed: [ { place, path, version } ], loaded: place or null,
    previous: [ { place, version } ] } } for every catalog plugin with a copy or
    a kept previous version. */
juce::var copiesPayload (const std::vector<PluginCopies>& copies);
