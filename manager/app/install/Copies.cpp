/*
 * Looks for each catalog plugin's VST3 bundle in a fixed list of folders and turns the findings
 * into a JSON-ready object. findInstalledCopies fills two lists per plugin, current copies and
 * kept earlier versions, both through copyAt, and copiesPayload then reads them without touching
 * the disk. The order of the searched folders carries meaning, because loaded simply takes the
 * first copy found.
 */
#include "Copies.h"
#include "Catalog.h"
#include "InstalledVersions.h"
#include "../Result.h"

namespace
{
    bool isBundleFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
    }

    std::optional<InstalledCopy> copyAt (const juce::String& place, const juce::File& folder, const juce::String& bundleName)
    {
        // An empty folder in the record finds nothing, not a path below the root.
        if (folder.getFullPathName().isEmpty())
            return std::nullopt;

        auto bundle = folder.getChildFile (bundleName);

        if (! isBundleFolder (bundle))
            return std::nullopt;

        auto version = readModuleInfoVersion (bundle);
        return InstalledCopy { place, bundle, version.isEmpty() ? juce::String ("0") : version };
    }
}

const InstalledCopy* PluginCopies::loaded() const
{
    // The pointer leads into the copies vector, so it must not be used after that vector changes
    // or its owner is gone.
    return copies.empty() ? nullptr : &copies.front();
}

std::vector<PluginCopies> findInstalledCopies (const Folders& folders)
{
    // previousFolderOf works from a record's staging folder, so the user's kept versions are
    // reached through a record redirected to the user place, while the unchanged record gives the
    // system ones.
    const auto user = foldersForUserPlace (folders);
    const std::pair<const char*, juce::File> searched[] {
        { "user", folders.userVst3Folder },
        { "system", folders.commonVst3Folder },
        { "distribution", folders.distributionVst3Folder } };
    const std::pair<const char*, juce::File> kept[] {
        { "user", previousFolderOf (user) },
        { "system", previousFolderOf (folders) } };

    std::vector<PluginCopies> all;

    for (auto& plugin : pluginCatalog())
    {
        PluginCopies entry { plugin.id, {}, {} };
        auto name = plugin.name + ".vst3";

        for (auto& [place, folder] : searched)
            if (auto copy = copyAt (place, folder, name))
                entry.copies.push_back (*copy);

        for (auto& [place, folder] : kept)
            if (auto copy = copyAt (place, folder, name))
                entry.previous.push_back (*copy);

        all.push_back (entry);
    }

    return all;
}

juce::var copiesPayload (const std::vector<PluginCopies>& all)
{
    auto* map = new juce::DynamicObject();

    for (auto& entry : all)
    {
        // Plugins with neither kind of copy get no key at all, so a reader must treat a missing id
        // as not installed.
        if (entry.copies.empty() && entry.previous.empty())
            continue;

        juce::Array<juce::var> installed, previous;

        for (auto& copy : entry.copies)
            installed.add (makeObject ({ { "place", copy.place }, { "path", copy.bundle.getFullPathName() }, { "version", copy.version } }));

        for (auto& copy : entry.previous)
            previous.add (makeObject ({ { "place", copy.place }, { "version", copy.version } }));

        // With only a kept version present, this is nullptr and the property becomes a void value,
        // while "previous" is still filled.
        auto* loaded = entry.loaded();
        map->setProperty (entry.plugin, makeObject ({ { "installed", installed },
                                                      { "loaded", loaded != nullptr ? juce::var (loaded->place) : juce::var() },
                                                      { "previous", previous } }));
    }

    return juce::var (map);
}
