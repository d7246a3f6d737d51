#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <map>
#include <optional>

/** File name to embedded bytes and size, filled once from the embedded file table. */
using AssetMap = std::map<juce::String, std::pair<const char*, int>>;

AssetMap makeAssetMap();

/** The MIME type for a file extension (compared in lower case). */
juce::String mimeTypeFor (const juce::String& extension);

/** The resource for a requested path below the resource-provider root, or none. */
std::optional<juce::WebBrowserComponent::Resource> serveAsset (const AssetMap& assets, const juce::String& path);
