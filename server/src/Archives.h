#pragma once

#include "Catalog.h"

#include <string>

namespace kestrune
{

/** The VST3 module information of a demo plugin's bundle, with the version as
    its top-level "Version" (before the class entries, which carry it too); the
    classes are the ones the plugin's factory reports. Empty for a plugin that
    has no demo class. */
std::string moduleInfoJson (const PluginEntry& plugin, const std::string& version);

/** Writes the version into a demo plugin binary's version field (the one place
    after its marker), so that its factory reports it. Returns an error text. */
std::string stampVersion (std::string& library, const std::string& version);

/** Writes the Linux archive of a plugin: exactly the folder "<name>.vst3"
    with Contents/Resources/moduleinfo.json and Contents/x86_64-linux/<name>.so,
    a copy of pluginFolder/<id>.so stamped with the version. Returns an error text. */
std::string writeLinuxArchive (const PluginEntry& plugin, const std::string& version,
                               const std::string& pluginFolder, const std::string& zipPath);

/** Checks that a zip holds exactly the plugin's bundle folders for the
    platform, with safe entry names. Returns an error text, empty when fine. */
std::string checkArchive (const std::string& zipPath, const PluginEntry& plugin, const std::string& platform);

} // namespace kestrune
