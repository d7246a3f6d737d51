#pragma once

#include <juce_core/juce_core.h>

struct Folders;

/** One plugin of the maker's catalog. */
struct PluginInfo
{
    juce::String id;    // "kestrune-summit": key of every installer operation
    juce::String line;  // product line id: "kestrune", "bolvar" or "quillon"
    juce::String name;  // display name, also the base name of the plugin's bundles
};

/** The nine plugins, in scan order. Built once, never changed. */
const std::vector<PluginInfo>& pluginCatalog();

/** The row whose id equals the text exactly, or nullptr. */
const PluginInfo* findPlugin (const juce::String& id);

/** True when some row carries exactly this product line id. */
bool isKnownLine (const juce::String& line);

/** The bundle folder names a plugin installs as under the record's layout. */
juce::StringArray bundleNames (const PluginInfo& plugin, const Folders& folders);

/** A fresh random 64-bit value in lower-case hexadecimal without leading zeros. */
juce::String randomName();
