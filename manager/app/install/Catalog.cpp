/*
 * Answers questions about a fixed plugin table by walking it row by row, so lookups are exact and
 * case-sensitive. Each lookup starts at pluginCatalog, and no setup call is needed first.
 */
#include "Catalog.h"

#include <mutex>
#include "Folders.h"

const std::vector<PluginInfo>& pluginCatalog()
{
    // The first call builds the table, and C++ makes other threads wait until it is complete.
    // Pointers from findPlugin lead into this vector, so they stay usable while the program runs.
    static const std::vector<PluginInfo> catalog {
        { "kestrune-summit", "kestrune", "Kestrune Summit" },
        { "kestrune-tilt",   "kestrune", "Kestrune Tilt" },
        { "kestrune-lane",   "kestrune", "Kestrune Lane" },
        { "kestrune-press",  "kestrune", "Kestrune Press" },
        { "bolvar-chant",    "bolvar",   "Bolvar Chant" },
        { "bolvar-clamp",    "bolvar",   "Bolvar Clamp" },
        { "bolvar-hall",     "bolvar",   "Bolvar Hall" },
        { "bolvar-echo",     "bolvar",   "Bolvar Echo" },
        { "quillon-stack",   "quillon",  "Quillon Stack" },
    };

    return catalog;
}

const PluginInfo* findPlugin (const juce::String& id)
{
    for (auto& row : pluginCatalog())
        if (row.id == id)
            return &row;

    return nullptr;
}

bool isKnownLine (const juce::String& line)
{
    for (auto& row : pluginCatalog())
        if (row.line == line)
            return true;

    return false;
}

juce::StringArray bundleNames (const PluginInfo& plugin, const Folders& folders)
{
    if (folders.platform == Folders::macLayout)
        return { plugin.name + ".component", plugin.name + ".vst3" };

    return { plugin.name + ".vst3" };
}

juce::String randomName()
{
    // Drawn by several install threads at once: the shared generator is not theirs to race on.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard (lock);
    // The unsigned cast keeps negative draws free of a sign: -1 becomes ffffffffffffffff.
    auto value = (juce::uint64) juce::Random::getSystemRandom().nextInt64();
    return juce::String::toHexString (value);
}
