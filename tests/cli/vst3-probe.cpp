// The tests' VST3 host for installed bundles: loads each bundle given, as a
// host would, and prints one line per plugin class it found:
//   <bundle path>\t<name>\t<version>
// Exit code 0 when every bundle gave a plugin that could be instantiated.

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    auto failures = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto bundle = juce::String::fromUTF8 (argv[i]);
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle);

        juce::String error;
        auto plugin = found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found.getFirst(), 48000.0, 512, error);

        if (plugin == nullptr)
        {
            std::cerr << bundle << ": no plugin could be loaded " << error << "\n";
            ++failures;
            continue;
        }

        auto loaded = plugin->getPluginDescription();
        std::cout << bundle << "\t" << loaded.name << "\t" << loaded.version << "\n";
    }

    return failures == 0 ? 0 : 1;
}
