/*
 * Holds the fixed tables of plugins and product lines and answers lookups in them. Each table is
 * built on the first call and lives until the program ends, so the references and pointers handed
 * out can be kept. An id that is not found gives nullptr, which callers must test.
 */
#include "Catalog.h"

namespace kestrune
{

const std::vector<PluginEntry>& pluginCatalog()
{
    // The second field must be an id from productLines. Ids are also used in database rows and
    // archive names, so changing one cuts off existing licences and builds.
    static const std::vector<PluginEntry> plugins {
        { "kestrune-summit", "kestrune", "Kestrune Summit", "Masterização", "Mastering", "1.4.2" },
        { "kestrune-tilt", "kestrune", "Kestrune Tilt", "Equalizador dinâmico", "Dynamic EQ", "2.1.0" },
        { "kestrune-lane", "kestrune", "Kestrune Lane", "Channel strip", "Channel strip", "1.0.3" },
        { "kestrune-press", "kestrune", "Kestrune Press", "Compressor", "Compressor", "3.2.1" },
        { "bolvar-chant", "bolvar", "Bolvar Chant", "Cadeia vocal completa", "Complete vocal chain", "1.1.0" },
        { "bolvar-clamp", "bolvar", "Bolvar Clamp", "Compressor com sidechain", "Sidechain compressor", "2.0.4" },
        { "bolvar-hall", "bolvar", "Bolvar Hall", "Reverb", "Reverb", "1.6.0" },
        { "bolvar-echo", "bolvar", "Bolvar Echo", "Delay", "Delay", "1.2.2" },
        { "quillon-stack", "quillon", "Quillon Stack", "Rack de compressão com clipper", "Compression rack with clipper", "1.0.0" },
    };
    return plugins;
}

const std::vector<LineEntry>& productLines()
{
    static const std::vector<LineEntry> lines {
        { "kestrune", "Kestrune" },
        { "bolvar", "Bolvar" },
        { "quillon", "Quillon" },
    };
    return lines;
}

const PluginEntry* findPlugin (const std::string& id)
{
    for (auto& p : pluginCatalog())
        if (p.id == id)
            return &p;

    return nullptr;
}

const LineEntry* findLine (const std::string& id)
{
    for (auto& l : productLines())
        if (l.id == id)
            return &l;

    return nullptr;
}

bool isKnownPlatform (const std::string& platform)
{
    return platform == "linux" || platform == "windows" || platform == "mac";
}

// A mac archive needs both an Audio Unit and a VST3 bundle; Kestrune Tilt gives "Kestrune
// Tilt.component" and "Kestrune Tilt.vst3". Other values get the VST3 alone, without a check of
// the platform.
std::vector<std::string> bundleNames (const PluginEntry& plugin, const std::string& platform)
{
    if (platform == "mac")
        return { plugin.name + ".component", plugin.name + ".vst3" };

    return { plugin.name + ".vst3" };
}

} // namespace kestrune
