/*
 * Serves the web page from memory. The embedded file table is turned once into a map from file
 * name to bytes, and each request path is reduced to a bare name, looked up there and answered
 * with a copy of the bytes and a MIME type taken from the extension. An unknown name gives no
 * resource.
 */
#include "Assets.h"
#include "EmbeddedFiles.h"

AssetMap makeAssetMap()
{
    AssetMap assets;

    for (int index = 0; index < embeddedFileCount; ++index)
    {
        int size = 0;
        auto* data = embeddedFileData (embeddedFileIdentifiers[index], size);
        // Keyed by name alone: of two entries with the same name, the later replaces the earlier.
        assets[embeddedFileNames[index]] = { data, size };
    }

    return assets;
}

juce::String mimeTypeFor (const juce::String& extension)
{
    static const std::map<juce::String, juce::String> types {
        { "html",  "text/html; charset=utf-8" },
        { "css",   "text/css; charset=utf-8" },
        { "js",    "text/javascript; charset=utf-8" },
        { "svg",   "image/svg+xml" },
        { "jpg",   "image/jpeg" },
        { "png",   "image/png" },
        { "woff2", "font/woff2" },
    };

    auto found = types.find (extension.toLowerCase());
    return found != types.end() ? found->second : juce::String ("application/octet-stream");
}

std::optional<juce::WebBrowserComponent::Resource> serveAsset (const AssetMap& assets, const juce::String& path)
{
    auto withoutQuery = path.upToFirstOccurrenceOf ("?", false, false);
    // The query goes first, so a slash inside it cannot be taken for a folder: "/a/app.js?v=1/2"
    // gives "app.js", and "/" gives an empty name, which means the index page.
    auto name = withoutQuery.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty())
        name = "index.html";

    auto found = assets.find (name);

    if (found == assets.end())
        return std::nullopt;

    auto [data, size] = found->second;
    auto* bytes = reinterpret_cast<const std::byte*> (data);

    juce::WebBrowserComponent::Resource resource;
    resource.data.assign (bytes, bytes + size);
    auto extension = name.containsChar ('.') ? name.fromLastOccurrenceOf (".", false, false) : juce::String();
    resource.mimeType = mimeTypeFor (extension);
    return resource;
}
