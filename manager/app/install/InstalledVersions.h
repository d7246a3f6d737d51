#pragma once

#include "Folders.h"

struct PluginCopies;

/** Map from catalog plugin id to the installed version text; absent when not installed. */
juce::var readInstalledVersions (const Folders& folders);

/** The same map from copies already found: the version of the copy hosts load. */
juce::var installedVersionsOf (const std::vector<PluginCopies>& copies);

/** The top-level "Version" of Contents/Resources/moduleinfo.json, or empty. */
juce::String readModuleInfoVersion (const juce::File& bundle);

/** CFBundleShortVersionString of Contents/Info.plist, or empty. */
juce::String readPlistVersion (const juce::File& bundle);

/** Negative when a is lower than b, 0 when equal, positive when higher. */
int compareVersions (const juce::String& a, const juce::String& b);
