/*
 * Holds the table of what a host must see of the demo plugins and measures a loaded plugin against
 * it. missedProbes takes the probes of one table entry, has run send each signal through the
 * plugin from a fresh start, and compares one output sample with the expected one. Results go back
 * as values and texts, without gtest, so a host program that has no test framework can use them
 * too.
 */
#include "DemoPlugins.h"

#include <cmath>

namespace demo
{

const std::vector<Expected>& plugins()
{
    // The compressor figures follow from threshold and ratio. Press gets 1.0 (0 dB), 20 dB over
    // its threshold, of which 4:1 leaves 5: -15 dB, or 0.1778. Clamp keeps 10 / 8 = 1.25 dB over
    // -10: -8.75 dB, or 0.3652. The 0.05 probes (-26 dB) lie below both thresholds and must come
    // out unchanged. The table is static, so pointers from find stay valid.
    static const std::vector<Expected> all {
        { "kestrune-summit", "Kestrune Summit", "1.4.2", "Fx|Mastering", "6584D935CB122D84C4D46640B0EB3AC9",
          { { Signal::dc, 0.8f, 0, 0.4f }, { Signal::dc, 0.8f, last, 0.4f } } },                          // -6 dB
        { "kestrune-tilt", "Kestrune Tilt", "2.1.0", "Fx|EQ", "375D5AB67CA24337EE5BFD9FF62713C4",
          { { Signal::dc, 0.4f, last, 0.2f }, { Signal::nyquist, 0.2f, last, 0.4f } } },                  // lows down, highs up
        { "kestrune-lane", "Kestrune Lane", "1.0.3", "Fx|Channel Strip", "DF40B4BA4981866E0805ED5D0297B2A9",
          { { Signal::dc, 0.4f, last, 0.4f }, { Signal::nyquist, 0.2f, last, 0.0f } } },                  // high cut
        { "kestrune-press", "Kestrune Press", "3.2.1", "Fx|Dynamics", "5E8CEA54F0FEB54AE7D8E2F6829487BA",
          { { Signal::dc, 1.0f, last, 0.1778f }, { Signal::dc, 0.05f, last, 0.05f } } },                  // -20 dB, 4:1
        { "bolvar-chant", "Bolvar Chant", "1.1.0", "Fx|Vocals", "211930E9E31EEE010487B80E9390A273",
          { { Signal::dc, 0.4f, last, 0.0f }, { Signal::nyquist, 0.2f, last, 0.2f } } },                  // low cut
        { "bolvar-clamp", "Bolvar Clamp", "2.0.4", "Fx|Dynamics", "FE868DCE10F5587FB0F7F41F95B483CB",
          { { Signal::dc, 1.0f, last, 0.3652f }, { Signal::dc, 0.05f, last, 0.05f } } },                  // -10 dB, 8:1
        { "bolvar-hall", "Bolvar Hall", "1.6.0", "Fx|Reverb", "056113C1F6C6150828B14F6C8AB94EFE",
          { { Signal::impulse, 1.0f, 0, 1.0f }, { Signal::impulse, 1.0f, 1200, 0.0f },
            { Signal::impulse, 1.0f, 2400, 0.5f }, { Signal::impulse, 1.0f, 4800, 0.25f } } },           // 50 ms comb
        { "bolvar-echo", "Bolvar Echo", "1.2.2", "Fx|Delay", "78DF8A1117F2DF5DEA4E508E3DF80CD5",
          { { Signal::impulse, 1.0f, 0, 1.0f }, { Signal::impulse, 1.0f, 12000, 0.5f },
            { Signal::impulse, 1.0f, 24000, 0.0f } } },                                                  // one echo at 250 ms
        { "quillon-stack", "Quillon Stack", "1.0.0", "Fx|Dynamics|Distortion", "18E9B0CEF309A5AA9387CE238FC8CCAB",
          { { Signal::dc, 0.9f, last, 0.5f }, { Signal::dc, 0.3f, last, 0.3f } } },                       // clips at half scale
    };
    return all;
}

const Expected* find (const juce::String& name)
{
    for (auto& p : plugins())
        if (name == p.name)
            return &p;

    return nullptr;
}

int juceUniqueId (const juce::String& cid)
{
    juce::uint32 value = 0;

    // Eight hex digits make one word. The sum is unsigned because it overflows as a matter of
    // course and must wrap; words 0, 0, 1, 2 would give 1 * 31 + 2 = 33. The final cast makes
    // large values negative, as JUCE's int ids are.
    for (int word = 0; word < 4; ++word)
        value = value * 31 + (juce::uint32) cid.substring (word * 8, word * 8 + 8).getHexValue64();

    return (int) value;
}

std::vector<float> run (juce::AudioPluginInstance& plugin, Signal signal, float level, bool& channelsDiffer)
{
    // JUCE's VST3 host returns early from prepareToPlay when the plugin is already active at the
    // same rate and block size, so without the release an echo of the previous probe could ring
    // into this one.
    plugin.releaseResources();
    plugin.prepareToPlay (sampleRate, blockSize);

    std::vector<float> output;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < probeLength; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                // Counted over the whole run, not the block, so the impulse sounds once and not at
                // the start of each block.
                auto n = start + i;
                auto value = signal == Signal::dc ? level
                           : signal == Signal::nyquist ? (n % 2 == 0 ? level : -level)
                           : (n == 0 ? level : 0.0f);
                buffer.setSample (c, i, value);
            }

        plugin.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            // The flag is raised here but never cleared, so the caller must pass it in as false.
            channelsDiffer = channelsDiffer || buffer.getSample (0, i) != buffer.getSample (1, i);
            output.push_back (buffer.getSample (0, i));
        }
    }

    return output;
}

juce::StringArray missedProbes (juce::AudioPluginInstance& plugin, const Expected& expected)
{
    juce::StringArray missed;

    for (auto& probe : expected.probes)
    {
        bool channelsDiffer = false;
        auto output = run (plugin, probe.signal, probe.level, channelsDiffer);
        auto at = probe.sample == last ? (int) output.size() - 1 : probe.sample;
        // The alternating signal is negative at odd samples such as the last one, 24575, and a
        // filter may shift its phase, so its size alone is compared.
        auto value = probe.signal == Signal::nyquist ? std::abs (output[(size_t) at]) : output[(size_t) at];
        auto what = "signal " + juce::String ((int) probe.signal) + " at " + juce::String (probe.level) + ", sample " + juce::String (at);

        if (std::abs (value - probe.expected) > 0.005f)
            missed.add (what + ": " + juce::String (value) + " where " + juce::String (probe.expected) + " was expected");

        if (channelsDiffer)
            missed.add (what + ": the two channels came out differently");
    }

    return missed;
}

} // namespace demo
