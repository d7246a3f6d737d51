#pragma once

#include <string>
#include <vector>

namespace kestrune
{

struct PluginEntry
{
    std::string id, line, name, descriptionPt, descriptionEn, demoVersion;
};

struct LineEntry
{
    std::string id, name;
};

/** The nine plugins, in the order every list is answered in. */
const std::vector<PluginEntry>& pluginCatalog();
const std::vector<LineEntry>& productLines();

const PluginEntry* findPlugin (const std::string& id);
const LineEntry* findLine (const std::string& id);

/** Download platforms the server knows: "linux", "windows", "mac". */
bool isKnownPlatform (const std::string& platform);

/** The top-level folders an archive for the platform must hold exactly. */
std::vector<std::string> bundleNames (const PluginEntry& plugin, const std::string& platform);

} // namespace kestrune
