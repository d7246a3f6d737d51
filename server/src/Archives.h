#pragma once

#include "Catalog.h"

#include <string>

namespace kestrune
{

/** The VST3 module information of a bundle, with the version as its
    top-level "Version" (before the class entries, which carry their own). */
std::string moduleInfoJson (const PluginEntry& plugin, const std::string& version);

/** Writes the Linux archive of a plugin: exactly the folder "<name>.vst3"
    with Contents/Resources/moduleinfo.json and Contents/x86_64-linux/<name>.so
    (a copy of the shared object at sharedObject). Returns an error text. */
std::string writeLinuxArchive (const PluginEntry& plugin, const std::string& version,
                               const std::string& sharedObject, const std::string& zipPath);

/** Checks that a zip holds exactly the plugin's bundle folders for the
    platform, with safe entry names. Returns an error text, empty when fine. */
std::string checkArchive (const std::string& zipPath, const PluginEntry& plugin, const std::string& platform);

} // namespace kestrune
