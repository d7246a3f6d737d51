/*
 * Works out which known hosts are installed as Flatpak apps and whether their file permissions let
 * them read the user's VST3 folder. For each host, findFlatpakHosts gathers permission entries
 * from the app metadata first and the override files second. granted then replays that list in
 * order, so the gathering order decides the outcome. The result becomes a JSON-ready array in
 * flatpakHostsPayload.
 */
#include "FlatpakHosts.h"
#include "../Result.h"

namespace
{
    struct KnownHost { const char* appId; const char* name; };

    // VST3 hosts published on Flathub.
    const KnownHost knownHosts[] {
        { "com.bitwig.BitwigStudio", "Bitwig Studio" },
        { "org.ardour.Ardour",       "Ardour" },
        { "fm.reaper.Reaper",        "REAPER" },
        { "org.zrythm.Zrythm",       "Zrythm" },
        { "studio.kx.carla",         "Carla" },
        { "org.rncbc.qtractor",      "Qtractor" },
    };

    constexpr juce::int64 largestMetadata = 1 << 16;

    // The entries of "filesystems=" in the [Context] group of a key file, in order.
    juce::StringArray filesystemsOf (const juce::File& keyFile)
    {
        // A missing or oversized file (over 64 KiB) counts as granting nothing. Override files are
        // often absent, so this is a normal path.
        if (! keyFile.existsAsFile() || keyFile.getSize() > largestMetadata)
            return {};

        juce::StringArray entries;
        bool inContext = false;

        for (auto& raw : juce::StringArray::fromLines (keyFile.loadFileAsString()))
        {
            auto line = raw.trim();

            // Each group header switches collection on or off, so a "filesystems" key under
            // another group, or before the first header, is ignored. Repeated keys within the
            // group add to the list.
            if (line.startsWithChar ('['))
                inContext = line == "[Context]";
            else if (inContext && line.upToFirstOccurrenceOf ("=", false, false).trim() == "filesystems")
                entries.addTokens (line.fromFirstOccurrenceOf ("=", false, false), ";", {});
        }

        entries.trim();
        entries.removeEmptyStrings();
        return entries;
    }

    // Later entries win; "!name" takes an earlier grant back. Access suffixes
    // (":ro", ":rw", ":create") do not matter for reading.
    juce::StringArray granted (const juce::StringArray& entries)
    {
        // For "home;~/.vst3/:ro;!home" the list grows to "home" and "~/.vst3", then loses "home",
        // leaving "~/.vst3".
        juce::StringArray result;

        for (auto& entry : entries)
        {
            auto negated = entry.startsWithChar ('!');
            auto name = negated ? entry.substring (1) : entry;

            for (auto* suffix : { ":ro", ":rw", ":create" })
                if (name.endsWith (suffix))
                    name = name.dropLastCharacters ((int) strlen (suffix));

            // This must follow the suffix removal: in "~/.vst3/:ro" the slash is not at the end
            // until ":ro" is gone. Without it, the exact comparisons in filesystemsReachUserVst3
            // would miss the entry.
            name = name.trimCharactersAtEnd ("/");

            if (negated)
                result.removeString (name);
            else
                result.addIfNotAlreadyThere (name);
        }

        return result;
    }
}

bool filesystemsReachUserVst3 (const juce::StringArray& filesystems)
{
    // Names must match whole, so a grant for another folder such as "~/Music" does not count.
    for (auto& name : granted (filesystems))
        if (name == "home" || name == "host" || name == "~" || name == "~/.vst3")
            return true;

    return false;
}

std::vector<FlatpakHost> findFlatpakHosts (const Folders& folders)
{
    std::vector<FlatpakHost> hosts;

    for (auto& known : knownHosts)
    {
        // One list is shared by all installations, so an app present in two of them yields a
        // single host with both sets of entries. If its metadata says "home" and a later override
        // says "!home", the user place ends up unseen.
        juce::StringArray filesystems;
        bool installed = false;

        for (auto& installation : folders.flatpakFolders)
        {
            auto metadata = installation.getChildFile ("app").getChildFile (known.appId).getChildFile ("current/active/metadata");

            // An unset installation folder is skipped, so it cannot lead to a path that was never
            // configured.
            if (installation.getFullPathName().isNotEmpty() && metadata.existsAsFile())
            {
                installed = true;
                filesystems.addArray (filesystemsOf (metadata));
            }
        }

        if (! installed)
            continue;

        // Overrides (flatpak override), system-wide then the person's, come after the app's own.
        for (auto& installation : folders.flatpakFolders)
            if (installation.getFullPathName().isNotEmpty())
                filesystems.addArray (filesystemsOf (installation.getChildFile ("overrides").getChildFile (known.appId)));

        // Flatpak never shows an app the host's /usr: the machine-wide folder is out of every app's sight.
        hosts.push_back ({ known.appId, known.name, filesystemsReachUserVst3 (filesystems), false });
    }

    return hosts;
}

juce::var flatpakHostsPayload (const std::vector<FlatpakHost>& hosts)
{
    juce::Array<juce::var> list;

    for (auto& host : hosts)
        list.add (makeObject ({ { "id", host.appId }, { "name", host.name },
                                { "user", host.seesUserPlace }, { "system", host.seesSystemPlace } }));

    return list;
}
