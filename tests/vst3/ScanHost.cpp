// The tests' VST3 host as a person's host works: it searches the platform's
// VST3 folders in the order hosts search them (on Windows the person's own
// %LOCALAPPDATA%\Programs\Common\VST3, then Program Files\Common Files\VST3),
// loads every plugin it finds and runs the demo plugins' probe signals through
// it. One JSON object per plugin class found, on its own line:
//   { "folder", "bundle", "name", "vendor", "version", "category", "uid",
//     "inputs", "outputs", "expectedUid", "missed": [ texts ], "error" }
// Exit code 0 when every plugin found loaded and passed its probes.

#include "DemoPlugins.h"

#include <iostream>

namespace
{
    juce::var describe (const juce::File& folder, const juce::File& bundle, const juce::PluginDescription& found,
                        juce::VST3PluginFormat& format, bool& failed)
    {
        auto* line = new juce::DynamicObject();
        line->setProperty ("folder", folder.getFullPathName());
        line->setProperty ("bundle", bundle.getFullPathName());

        juce::String error;
        auto plugin = format.createInstanceFromDescription (found, demo::sampleRate, demo::blockSize, error);

        if (plugin == nullptr)
        {
            line->setProperty ("name", found.name);
            line->setProperty ("error", "not loaded: " + error);
            failed = true;
            return line;
        }

        auto loaded = plugin->getPluginDescription();
        line->setProperty ("name", loaded.name);
        line->setProperty ("vendor", loaded.manufacturerName);
        line->setProperty ("version", loaded.version);
        line->setProperty ("scannedVersion", found.version);
        line->setProperty ("category", loaded.category);
        line->setProperty ("uid", loaded.uniqueId);
        line->setProperty ("inputs", plugin->getTotalNumInputChannels());
        line->setProperty ("outputs", plugin->getTotalNumOutputChannels());

        juce::Array<juce::var> missed;

        if (auto* expected = demo::find (loaded.name))
        {
            line->setProperty ("expectedUid", demo::juceUniqueId (expected->cid));

            for (auto& text : demo::missedProbes (*plugin, *expected))
                missed.add (text);
        }
        else
        {
            missed.add ("not a demo plugin");
        }

        failed = failed || ! missed.isEmpty();
        line->setProperty ("missed", missed);
        return line;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    auto failed = false;
    auto search = format.getDefaultLocationsToSearch();

    for (int i = 0; i < search.getNumPaths(); ++i)
    {
        const auto folder = search[i];
        const juce::FileSearchPath one (folder.getFullPathName());

        for (auto& path : format.searchPathsForPlugins (one, false, false))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, path);

            if (found.isEmpty())
            {
                auto* line = new juce::DynamicObject();
                line->setProperty ("folder", folder.getFullPathName());
                line->setProperty ("bundle", path);
                line->setProperty ("error", "no plugin class found");
                std::cout << juce::JSON::toString (juce::var (line), true) << std::endl;
                failed = true;
                continue;
            }

            for (auto* description : found)
                std::cout << juce::JSON::toString (describe (folder, juce::File (path), *description, format, failed), true)
                          << std::endl;
        }
    }

    return failed ? 1 : 0;
}
