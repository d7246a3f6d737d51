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

/** True for the platforms whose archives the server builds from a demo
    plugin module ("linux" and "windows"). */
bool buildsArchivesFor (const std::string& platform);

/** The demo module of a plugin in the platform's plugin folder: <id>.so for
    Linux, <id>.dll for Windows. */
std::string moduleFileName (const PluginEntry& plugin, const std::string& platform);

/** Checks that a binary is a Windows x86-64 DLL (PE32+), the only kind the
    Windows archives may carry. Returns an error text, empty when fine. */
std::string checkWindowsModule (const std::string& binary);

/** Writes the archive of a plugin for a platform the server builds for:
    exactly the folder "<name>.vst3" with Contents/Resources/moduleinfo.json and
    the module, a copy of pluginFolder/moduleFileName stamped with the version,
    as Contents/x86_64-linux/<name>.so or Contents/x86_64-win/<name>.vst3.
    Returns an error text. */
std::string writeBundleArchive (const PluginEntry& plugin, const std::string& platform, const std::string& version,
                                const std::string& pluginFolder, const std::string& zipPath);

/** Checks that a zip holds exactly the plugin's bundle folders for the
    platform, with safe entry names. Returns an error text, empty when fine. */
std::string checkArchive (const std::string& zipPath, const PluginEntry& plugin, const std::string& platform);

} // namespace kestrune
