#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// What a host must see of each of the nine demo plugins, and the signals that
// show each one's effect: shared by the Linux host tests and the tests' host
// for Windows.

namespace demo
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int probeLength = 48 * blockSize;   // 0.512 s: past the longest echo
    constexpr int last = -1;

    enum class Signal { dc, nyquist, impulse };

    /** One probe: a signal at a level on both channels, and the output expected
        at one sample (the magnitude, for the alternating signal). */
    struct Probe
    {
        Signal signal;
        float level;
        int sample;
        float expected;
    };

    struct Expected
    {
        const char* id;
        const char* name;
        const char* version;    // the demo's published version
        const char* category;
        const char* cid;
        std::vector<Probe> probes;
    };

    /** The nine, in catalog order. Class ids are pinned here: a host keys
        sessions and presets on them. */
    const std::vector<Expected>& plugins();

    const Expected* find (const juce::String& name);

    /** JUCE's uniqueId of a VST3 class: its hash of the class id's four words. */
    int juceUniqueId (const juce::String& cid);

    /** The left channel's output of the signal run through the plugin from a
        cleared state, block by block. channelsDiffer is set when the right
        channel got other samples than the left. */
    std::vector<float> run (juce::AudioPluginInstance& plugin, Signal signal, float level, bool& channelsDiffer);

    /** Runs every probe of the plugin; answers one text per probe that missed. */
    juce::StringArray missedProbes (juce::AudioPluginInstance& plugin, const Expected& expected);
}
