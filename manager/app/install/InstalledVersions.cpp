/*
 * Finds which catalog plugins are installed and at what version, and answers a map from id to
 * version text. On the Mac layout it looks in the component and VST3 folders itself and takes the
 * lowest version among a plugin's copies; elsewhere it relies on findInstalledCopies and the copy
 * that hosts load. Versions are read from each bundle's own metadata and compared number by
 * number.
 */
#include "InstalledVersions.h"
#include "Catalog.h"
#include "Copies.h"

#include <map>

namespace
{
    juce::String versionOf (const Folders& folders, const juce::File& bundle)
    {
        auto version = folders.platform == Folders::macLayout ? readPlistVersion (bundle)
                                                              : readModuleInfoVersion (bundle);
        // A bundle without a readable version still counts as installed; "0" ranks below any
        // version with a positive part.
        return version.isEmpty() ? juce::String ("0") : version;
    }

    juce::Array<juce::File> candidateBundles (const Folders& folders, const PluginInfo& plugin)
    {
        juce::Array<juce::File> candidates;

        if (folders.platform == Folders::macLayout)
        {
            candidates.add (folders.componentFolder.getChildFile (plugin.name + ".component"));
            candidates.add (folders.commonComponentFolder.getChildFile (plugin.name + ".component"));
            candidates.add (folders.vst3Folder.getChildFile (plugin.name + ".vst3"));
        }

        candidates.add (folders.commonVst3Folder.getChildFile (plugin.name + ".vst3"));
        return candidates;
    }

    // An empty folder path in the record must find nothing, not the working folder.
    bool isBundleFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory();
    }

    // atoi: leading blanks, an optional sign, digits up to the first other character.
    juce::int64 leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();

        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v')
            ++p;

        bool negative = false;

        // Steps past either sign, but only a minus makes the value negative.
        if (*p == '-' || *p == '+')
            negative = (*p++ == '-');

        juce::int64 value = 0;

        // The cap of 2^40 is applied after every digit, so the next multiplication by ten cannot
        // overflow 64 bits however long the text is. Parts beyond the cap therefore compare as
        // equal.
        for (; *p >= '0' && *p <= '9'; ++p)
            value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), (juce::int64) 1 << 40);

        return negative ? -value : value;
    }
}

namespace
{
    juce::var versionMap (const std::map<juce::String, juce::String>& versions)
    {
        // The returned var takes a counted reference to the object, which frees it with the last
        // one.
        auto* map = new juce::DynamicObject();

        for (auto& [id, version] : versions)
            map->setProperty (id, version);

        return juce::var (map);
    }
}

juce::var installedVersionsOf (const std::vector<PluginCopies>& copies)
{
    std::map<juce::String, juce::String> versions;   // ordered by id, character by character

    // Hosts load the first copy in their search order: that one's version counts.
    for (auto& entry : copies)
        if (auto* loaded = entry.loaded())
            versions[entry.plugin] = loaded->version;

    return versionMap (versions);
}

juce::var readInstalledVersions (const Folders& folders)
{
    if (folders.platform != Folders::macLayout)
        return installedVersionsOf (findInstalledCopies (folders));

    std::map<juce::String, juce::String> versions;

    for (auto& plugin : pluginCatalog())
    {
        juce::String found;
        // Needed because found starts empty and empty text compares like "0": without the flag, a
        // first copy at "1.2" would not count as lower and would never be taken.
        bool counted = false;

        for (auto& candidate : candidateBundles (folders, plugin))
        {
            if (! isBundleFolder (candidate))
                continue;

            auto version = versionOf (folders, candidate);

            // The lowest version wins, so copies at 1.10.0 and 1.2.0 give 1.2.0 and one outdated
            // copy is enough to show.
            if (! counted || compareVersions (version, found) < 0)
                found = version;

            counted = true;
        }

        if (counted)
            versions[plugin.id] = found;
    }

    return versionMap (versions);
}

juce::String readModuleInfoVersion (const juce::File& bundle)
{
    auto text = bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();

    // A plain text search, not a JSON parse: the first "Version" in the file is taken, so the
    // top-level one must come before any nested one. The quotes in the pattern keep longer keys
    // such as "SDKVersion" from matching. A missing file reads as empty text and ends here.
    auto key = text.indexOf ("\"Version\"");
    if (key < 0)
        return {};

    auto colon = text.indexOfChar (key, ':');
    if (colon < 0)
        return {};

    auto open = text.indexOfChar (colon, '"');
    if (open < 0)
        return {};

    auto close = text.indexOfChar (open + 1, '"');
    if (close < 0)
        return {};

    return text.substring (open + 1, close);
}

juce::String readPlistVersion (const juce::File& bundle)
{
    auto document = juce::parseXML (bundle.getChildFile ("Contents/Info.plist"));

    if (document == nullptr)
        return {};

    juce::XmlElement* dict = nullptr;

    for (auto* child : document->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("dict"))
        {
            dict = child;
            break;
        }

    if (dict == nullptr)
        return {};

    // In a plist dict, keys and values are siblings, so the value is the element right after its
    // key. A key that comes last has none and gives an empty text.
    for (auto* element : dict->getChildIterator())
    {
        if (element->getTagName().equalsIgnoreCase ("key")
            && element->getAllSubText().trim() == "CFBundleShortVersionString")
        {
            auto* next = element->getNextElement();
            return next != nullptr ? next->getAllSubText().trim() : juce::String();
        }
    }

    return {};
}

// Compares part by part as numbers, so "1.10" is higher than "1.9". An index past the end of a
// StringArray gives empty text, which counts as 0: "1.2" equals "1.2.0". Text after the digits is
// ignored, so "1.2.0-beta" equals "1.2.0" too.
int compareVersions (const juce::String& a, const juce::String& b)
{
    auto partsA = juce::StringArray::fromTokens (a, ".", {});
    auto partsB = juce::StringArray::fromTokens (b, ".", {});

    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        auto x = leadingInteger (partsA[i]);
        auto y = leadingInteger (partsB[i]);

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}
