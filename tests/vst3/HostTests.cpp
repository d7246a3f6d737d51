/*
 * Installs the seeded archives the way a user's machine gets them and checks what JUCE then lists,
 * loads and plays. main enters the private mount namespace first; the fixture then gives each test
 * empty machine folders and freshly seeded server data. A test picks its archives from that data,
 * installs them, gets a plugin through load or straight from the format, and sends signals through
 * it with run. That order is binding, as each step reads what the one before it put on disk.
 */
#include "DemoPlugins.h"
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
    using demo::Signal;
    using demo::sampleRate;
    using demo::blockSize;

    juce::File installedBundle (const juce::String& name)
    {
        return juce::File ("/usr/local/lib/vst3").getChildFile (name + ".vst3");
    }

    // Adds the channel check to demo::run, which needs the flag to start as false. EXPECT is used
    // because gtest's ASSERT macros cannot stand in a function that returns a value. Calls with a
    // Signal argument also find demo::run through its namespace; the number of arguments tells the
    // two apart.
    std::vector<float> run (juce::AudioPluginInstance& plugin, Signal signal, float level)
    {
        bool channelsDiffer = false;
        auto output = demo::run (plugin, signal, level, channelsDiffer);
        EXPECT_FALSE (channelsDiffer) << "both channels get the same treatment";
        return output;
    }

    struct DemoPlugins : public testing::Test
    {
        void SetUp() override
        {
            // Skipping here keeps the test body from running, so nothing is installed into the
            // real machine folders. gtest still calls TearDown afterwards, so the unmount there
            // also happens when nothing was mounted.
            if (! hasPrivateMounts())
                GTEST_SKIP() << "needs root for a private mount namespace";

            ASSERT_TRUE (mountFreshMachineFolders());
            ASSERT_EQ (seedDemo (data), "");
        }

        void TearDown() override
        {
            unmountMachineFolders();
        }

        /** The host's two views of an installed bundle: the scan (which reads
            moduleinfo.json) and the loaded plugin (which asks its factory). */
        std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& name, juce::PluginDescription& scanned)
        {
            // A wrong count is reported, but the first entry is still tried so that one run shows
            // more than one fault. With no entry at all, scanned stays as it was and the answer is
            // null, which callers must check before using the plugin.
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, installedBundle (name).getFullPathName());
            EXPECT_EQ (found.size(), 1) << name;

            if (found.isEmpty())
                return {};

            // Copied, because the array owns its descriptions and deletes them when load returns.
            scanned = *found.getFirst();
            juce::String error;
            auto plugin = format.createInstanceFromDescription (scanned, sampleRate, blockSize, error);
            EXPECT_NE (plugin, nullptr) << name << ": " << error;
            return plugin;
        }

        // Declared before folder and data because members are initialised in order and both are
        // derived from it. It is also destroyed after them and after the format, so the files go
        // last.
        struct Scratch
        {
            Scratch()
            {
                // A writable array rather than a literal, since mkdtemp replaces the X's in place.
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
    std::vector<std::pair<juce::String, juce::File>> archives;

    for (auto& p : demo::plugins())
    {
        archives.emplace_back (p.id, currentArchive (data, p.id, p.version));
        // Checked before the install, so that a missing archive is named by its plugin id instead
        // of showing up as a failed installation of all of them.
        ASSERT_TRUE (archives.back().second.existsAsFile()) << p.id;
    }

    ASSERT_EQ (installWithHelper (archives, folder), "ok");

    for (auto& p : demo::plugins())
    {
        SCOPED_TRACE (p.name);
        juce::PluginDescription scanned;
        auto plugin = load (p.name, scanned);
        ASSERT_NE (plugin, nullptr);
        auto loaded = plugin->getPluginDescription();

        // The scan and the loaded plugin draw on different sources, so each is held against the
        // table; comparing them with each other would miss an error they share.
        for (auto* view : { &scanned, &loaded })
        {
            EXPECT_EQ (view->name, p.name);
            EXPECT_EQ (view->manufacturerName, "Kestrune Audio");
            EXPECT_EQ (view->version, p.version);
            EXPECT_EQ (view->category, p.category);
            EXPECT_EQ (view->uniqueId, demo::juceUniqueId (p.cid));
            EXPECT_FALSE (view->isInstrument);
        }

        EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

        std::cout << "host view: " << loaded.name << " | " << loaded.manufacturerName << " | " << loaded.version
                  << " | " << loaded.category << " | " << p.cid << " (uniqueId "
                  << juce::String::toHexString (loaded.uniqueId) << ")" << std::endl;

        // ADD_FAILURE does not end the test, so all missed probes are listed, and the remaining
        // plugins still get their turn.
        for (auto& missed : demo::missedProbes (*plugin, p))
            ADD_FAILURE() << missed;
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

    // Parameter values are normalised: 1 is bypass on, 0 is off. Summit halves its input, so 0.8
    // coming out as 0.8 shows that the effect is skipped, and 0.4 afterwards that it returns on
    // the same instance. The last sample is read, when any fade at the switch has had half a
    // second to end.
    bypass->setValueNotifyingHost (1.0f);
    EXPECT_NEAR (run (*plugin, Signal::dc, 0.8f).back(), 0.8f, 1.0e-6f);
    bypass->setValueNotifyingHost (0.0f);
    EXPECT_NEAR (run (*plugin, Signal::dc, 0.8f).back(), 0.4f, 1.0e-4f);
}

TEST_F (DemoPlugins, PublishedVersionIsWhatTheFactoryReports)
{
    // The longest version publishing accepts fills the binary's field exactly.
    const juce::String version ("2.0.0-rc.1+build.20261221.a1b2c3");
    // Guards the premise of the test: a shorter text would pass without reaching the end of the
    // field.
    ASSERT_EQ (version.length(), 32);
    ASSERT_EQ (publishLinux (data, "bolvar-echo", version), "");
    auto archive = currentArchive (data, "bolvar-echo", version);
    ASSERT_TRUE (archive.existsAsFile());
    ASSERT_EQ (installWithHelper ({ { "bolvar-echo", archive } }, folder), "ok");

    juce::PluginDescription scanned;
    auto plugin = load ("Bolvar Echo", scanned);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (scanned.version, version);
    EXPECT_EQ (plugin->getPluginDescription().version, version);
    // Shows that the binary still processes audio with its version field full: the echo is due
    // after 0.25 s, which is sample 0.25 * 48000 = 12000.
    EXPECT_NEAR (run (*plugin, Signal::impulse, 1.0f)[12000], 0.5f, 0.005f);
}

// "Only for me": the person's own copy in ~/.vst3, which hosts search first,
// installed without any administrator, is the one the host lists and runs.
TEST_F (DemoPlugins, OnlyForMeIsInstalledWhereHostsLookFirst)
{
    auto home = folder.getChildFile ("people/nobody");
    // mkdtemp creates the scratch folder with mode 0700, which shuts out other accounts from
    // everything below it, this home included; 0755 lets them pass through.
    home.createDirectory();
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    ASSERT_EQ (installForUser (data, "kestrune-summit", home), "ok");
    EXPECT_EQ (format.getDefaultLocationsToSearch()[0], juce::File ("~/.vst3"));

    auto bundle = home.getChildFile (".vst3/Kestrune Summit.vst3");
    juce::OwnedArray<juce::PluginDescription> found;
    // Scanned by its full path and not through load, which looks in the machine-wide folder; the ~
    // in the default locations is the home of the test process, not this one.
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->version, "1.4.2");

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getPluginDescription().name, "Kestrune Summit");
    EXPECT_NEAR (run (*plugin, Signal::dc, 0.8f).back(), 0.4f, 1.0e-4f);
    EXPECT_FALSE (juce::File ("/usr/local/lib/vst3/Kestrune Summit.vst3").exists());
}

int main (int argc, char** argv)
{
    // Before any thread starts: the mount namespace is the whole process's.
    takePrivateMounts();
    // Lives until RUN_ALL_TESTS has returned, so JUCE's message manager is there for as long as
    // tests create and destroy plugins.
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
