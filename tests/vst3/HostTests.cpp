/*
 * Installs the seeded demo plugins into a private machine folder and checks them from a host's
 * side: what a scan lists, what the loaded plugin reports, and what it does to known signals.
 * main() takes the mount namespace first; the fixture then mounts fresh folders and seeds the data
 * for each test. From there a test goes from archive to installation, to load() for both
 * descriptions, to run() for the output samples. The table of plugins holds the expected identity
 * and sound of each one, so a change to a demo plugin has to be matched there.
 */
#include "Install.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <cstdlib>
#include <iostream>

// The demo plugins as a user's host sees them: the server's seeded archives,
// installed by the program's elevated helper into /usr/local/lib/vst3 (a fresh
// tmpfs of this process's own mount namespace), scanned, loaded and run by
// JUCE's VST3 host.

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    // Whole blocks only: 48 * 512 = 24576 samples, so sample 24000, the latest one a probe names,
    // is still inside.
    constexpr int probeLength = 48 * blockSize;   // 0.512 s: past the longest echo
    // Stands for the final sample, 24575, where filters and level detectors have had the whole run
    // to settle.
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

    // The id finds the archive, the name finds the installed bundle, and the rest is compared with
    // what the host reports.
    struct Expected
    {
        const char* id;
        const char* name;
        const char* version;
        const char* category;
        const char* cid;
        std::vector<Probe> probes;
    };

    // Class ids are pinned here: a host keys sessions and presets on them.
    const Expected plugins[] {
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

    /** JUCE's uniqueId of a VST3 class: its hash of the class id's four words. */
    int juceUniqueId (const juce::String& cid)
    {
        // Unsigned, so the multiplication may wrap, as a hash needs; each of the four words is 8
        // of the id's 32 hex digits.
        juce::uint32 value = 0;

        for (int word = 0; word < 4; ++word)
            value = value * 31 + (juce::uint32) cid.substring (word * 8, word * 8 + 8).getHexValue64();

        return (int) value;
    }

    juce::File installedBundle (const juce::String& name)
    {
        return juce::File ("/usr/local/lib/vst3").getChildFile (name + ".vst3");
    }

    /** Runs the signal through the plugin from a cleared state, block by block. */
    std::vector<float> run (juce::AudioPluginInstance& plugin, Signal signal, float level)
    {
        // Releasing and preparing again clears what the last probe left behind; otherwise an echo
        // of an earlier impulse could land in this output.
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
                    // The position counts through the whole run, not the block: the impulse comes
                    // once, and the alternating signal keeps its rhythm across block borders.
                    auto n = start + i;
                    auto value = signal == Signal::dc ? level
                               : signal == Signal::nyquist ? (n % 2 == 0 ? level : -level)
                               : (n == 0 ? level : 0.0f);
                    // Filled again for every block, because processBlock writes its output over
                    // the input.
                    buffer.setSample (c, i, value);
                }

            plugin.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                EXPECT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << "both channels get the same treatment";
                // One channel is enough to keep, as the line above has compared it with the other.
                output.push_back (buffer.getSample (0, i));
            }
        }

        return output;
    }

    struct DemoPlugins : public testing::Test
    {
        void SetUp() override
        {
            // Skipping here also skips the test body, but GoogleTest still calls TearDown, so
            // unmounting must cope with nothing having been mounted.
            if (! hasPrivateMounts())
                GTEST_SKIP() << "needs root for a private mount namespace";

            ASSERT_TRUE (mountFreshMachineFolders());
            ASSERT_EQ (seedDemo (data), "");
        }

        void TearDown() override
        {
            // The plugin instances are locals of the test bodies, so they are gone before the
            // folders with their bundles are unmounted.
            unmountMachineFolders();
        }

        /** The host's two views of an installed bundle: the scan (which reads
            moduleinfo.json) and the loaded plugin (which asks its factory). */
        std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& name, juce::PluginDescription& scanned)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, installedBundle (name).getFullPathName());
            EXPECT_EQ (found.size(), 1) << name;

            // ASSERT_* cannot be used in a function that returns a value, so failures are recorded
            // with EXPECT_* and the caller has to check for null. In this case the scanned
            // description is left untouched.
            if (found.isEmpty())
                return {};

            scanned = *found.getFirst();
            juce::String error;
            auto plugin = format.createInstanceFromDescription (scanned, sampleRate, blockSize, error);
            EXPECT_NE (plugin, nullptr) << name << ": " << error;
            return plugin;
        }

        // Declared ahead of the members that use its path: members are initialised in this order
        // and destroyed in reverse, so the folder is deleted after the plugin format is gone.
        struct Scratch
        {
            Scratch()
            {
                // An array rather than a pointer to the literal, because mkdtemp writes the final
                // name into it.
                char pattern[] = "/tmp/kestrune-vst3-XXXXXX";
                folder = juce::File (::mkdtemp (pattern));
            }

            ~Scratch() { folder.deleteRecursively(); }

            juce::File folder;
        } scratch;

        juce::File folder = scratch.folder;
        juce::File data = folder.getChildFile ("data");
        juce::VST3PluginFormat format;
    };
}

TEST_F (DemoPlugins, HostListsLoadsAndRunsEverySeededPlugin)
{
    // All archives are gathered first and go to the helper in a single call, so the loop below
    // also shows that the plugins stand side by side.
    std::vector<std::pair<juce::String, juce::File>> archives;

    for (auto& p : plugins)
    {
        archives.emplace_back (p.id, currentArchive (data, p.id, p.version));
        ASSERT_TRUE (archives.back().second.existsAsFile()) << p.id;
    }

    ASSERT_EQ (installWithHelper (archives, folder), "ok");

    for (auto& p : plugins)
    {
        SCOPED_TRACE (p.name);
        juce::PluginDescription scanned;
        auto plugin = load (p.name, scanned);
        ASSERT_NE (plugin, nullptr);
        auto loaded = plugin->getPluginDescription();

        // Both views must agree with the table, and so with each other: a moduleinfo.json that has
        // drifted from the binary fails on the scanned one.
        for (auto* view : { &scanned, &loaded })
        {
            EXPECT_EQ (view->name, p.name);
            EXPECT_EQ (view->manufacturerName, "Kestrune Audio");
            EXPECT_EQ (view->version, p.version);
            EXPECT_EQ (view->category, p.category);
            EXPECT_EQ (view->uniqueId, juceUniqueId (p.cid));
            EXPECT_FALSE (view->isInstrument);
        }

        EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

        std::cout << "host view: " << loaded.name << " | " << loaded.manufacturerName << " | " << loaded.version
                  << " | " << loaded.category << " | " << p.cid << " (uniqueId "
                  << juce::String::toHexString (loaded.uniqueId) << ")" << std::endl;

        for (auto& probe : p.probes)
        {
            auto output = run (*plugin, probe.signal, probe.level);
            auto at = probe.sample == last ? (int) output.size() - 1 : probe.sample;
            // The final sample has an odd index, where the alternating signal is negative; its
            // magnitude is what the table gives.
            auto value = probe.signal == Signal::nyquist ? std::abs (output[(size_t) at]) : output[(size_t) at];
            EXPECT_NEAR (value, probe.expected, 0.005f) << "signal " << (int) probe.signal << " at " << probe.level << ", sample " << at;
        }
    }
}

TEST_F (DemoPlugins, BypassPassesTheInputThrough)
{
    auto archive = currentArchive (data, "kestrune-summit", "1.4.2");
    ASSERT_EQ (installWithHelper ({ { "kestrune-summit", archive } }, folder), "ok");

    juce::PluginDescription scanned;
    auto plugin = load ("Kestrune Summit", scanned);
    ASSERT_NE (plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);

    // Set before run(), so the parameter also has to survive the release and prepare at its start.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_NEAR (run (*plugin, Signal::dc, 0.8f).back(), 0.8f, 1.0e-6f);
    bypass->setValueNotifyingHost (0.0f);
    // Off again, the gain must return. The tolerance asks for a true half: exactly -6 dB would
    // give 0.8 * 0.5012 = 0.401 and miss it.
    EXPECT_NEAR (run (*plugin, Signal::dc, 0.8f).back(), 0.4f, 1.0e-4f);
}

TEST_F (DemoPlugins, PublishedVersionIsWhatTheFactoryReports)
{
    // The longest version publishing accepts fills the binary's field exactly.
    const juce::String version ("2.0.0-rc.1+build.20261221.a1b2c3");
    ASSERT_EQ (version.length(), 32);
    // The seeded data already has this plugin as 1.2.2, so the new version must reach both the
    // scan and the factory in its place.
    ASSERT_EQ (publishLinux (data, "bolvar-echo", version), "");
    auto archive = currentArchive (data, "bolvar-echo", version);
    ASSERT_TRUE (archive.existsAsFile());
    ASSERT_EQ (installWithHelper ({ { "bolvar-echo", archive } }, folder), "ok");

    juce::PluginDescription scanned;
    auto plugin = load ("Bolvar Echo", scanned);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (scanned.version, version);
    EXPECT_EQ (plugin->getPluginDescription().version, version);
    // Sample 12000 is the echo at 250 ms: the published binary still works as the plugin, beyond
    // its new version.
    EXPECT_NEAR (run (*plugin, Signal::impulse, 1.0f)[12000], 0.5f, 0.005f);
}

// "Only for me": the person's own copy in ~/.vst3, which hosts search first,
// installed without any administrator, is the one the host lists and runs.
TEST_F (DemoPlugins, OnlyForMeIsInstalledWhereHostsLookFirst)
{
    // mkdtemp makes its folder accessible to the owner alone; the wider mode set below lets
    // another account pass through it to this home.
    auto home = folder.getChildFile ("people/nobody");
    home.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    ASSERT_EQ (installForUser (data, "kestrune-summit", home), "ok");
    // This asks about the home of the test process, while the bundle below lies in the made-up
    // one. Together they show that the installer uses the same subfolder that hosts search first.
    EXPECT_EQ (format.getDefaultLocationsToSearch()[0], juce::File ("~/.vst3"));

    auto bundle = home.getChildFile (".vst3/Kestrune Summit.vst3");
    // Scanned by its path and not through load(), which looks only in the machine folder.
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->version, "1.4.2");

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getPluginDescription().name, "Kestrune Summit");
    EXPECT_NEAR (run (*plugin, Signal::dc, 0.8f).back(), 0.4f, 1.0e-4f);
    // A copy in the machine folder would mean the installation had reached beyond this person.
    EXPECT_FALSE (juce::File ("/usr/local/lib/vst3/Kestrune Summit.vst3").exists());
}

int main (int argc, char** argv)
{
    // Before any thread starts: the mount namespace is the whole process's.
    takePrivateMounts();
    // Makes this the message thread, on which the tests create their plugins, and lives until the
    // last test has returned.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
