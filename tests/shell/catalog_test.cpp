/*
 * Pins the plugin catalogue and the folder layout that installs are built on. Catalogue rows are
 * looked up by id, and a row together with a Folders value decides the bundle names to install.
 * The folder tests call makeFolders, which reads the environment on each call, so the last test
 * can change XDG_CONFIG_HOME between calls.
 */
#include "install/Catalog.h"
#include "install/Folders.h"

#include <gtest/gtest.h>

TEST (Catalog, FindsIdsExactly)
{
    struct Case { const char* id; const char* expectedName; };

    // An id must match in full: other case, a trailing space or only the first part finds nothing.
    // A null expectedName stands for "no row".
    for (auto [id, expectedName] : { Case { "kestrune-summit", "Kestrune Summit" },
                                     Case { "quillon-stack", "Quillon Stack" },
                                     Case { "Kestrune-summit", nullptr },
                                     Case { "kestrune-summit ", nullptr },
                                     Case { "", nullptr },
                                     Case { "kestrune", nullptr } })
    {
        auto* row = findPlugin (id);

        // A missing row is compared as an empty name, so the test reports a failure and does not
        // follow a null pointer.
        if (expectedName == nullptr)
            EXPECT_EQ (row, nullptr) << id;
        else
            EXPECT_EQ (row != nullptr ? row->name : juce::String(), juce::String (expectedName)) << id;
    }
}

TEST (Catalog, HasNineRowsInThreeLines)
{
    auto& catalog = pluginCatalog();
    ASSERT_EQ (catalog.size(), 9u);
    // The order of the rows is fixed too: the first and the last one are checked by place.
    EXPECT_EQ (catalog.front().id, "kestrune-summit");
    EXPECT_EQ (catalog.back().line, "quillon");

    EXPECT_TRUE (isKnownLine ("kestrune"));
    EXPECT_TRUE (isKnownLine ("bolvar"));
    EXPECT_TRUE (isKnownLine ("quillon"));
    EXPECT_FALSE (isKnownLine ("x"));
    EXPECT_FALSE (isKnownLine ("Kestrune"));
    EXPECT_FALSE (isKnownLine (""));

    auto quillonRows = std::count_if (catalog.begin(), catalog.end(), [] (auto& row) { return row.line == "quillon"; });
    EXPECT_EQ (quillonRows, 1);
}

TEST (Catalog, BundleNamesFollowTheLayout)
{
    auto& lane = *findPlugin ("kestrune-lane");

    Folders helper;
    // Only the platform is set, as the names depend on the layout and not on where the folders
    // are.
    helper.platform = Folders::helperLayout;
    EXPECT_EQ (bundleNames (lane, helper), juce::StringArray ("Kestrune Lane.vst3"));

    Folders mac;
    mac.platform = Folders::macLayout;
    // The mac layout has two bundles for each plugin, the component first; the helper layout above
    // has the VST3 alone.
    EXPECT_EQ (bundleNames (lane, mac), juce::StringArray ("Kestrune Lane.component", "Kestrune Lane.vst3"));
}

TEST (Catalog, RandomNamesAreLowerHexWithoutLeadingZeros)
{
    juce::StringArray names;

    for (int i = 0; i < 200; ++i)
    {
        auto name = randomName();
        // Sixteen hex digits are the most a 64-bit value can need; smaller values give shorter
        // names, since they are not padded.
        EXPECT_TRUE (name.length() >= 1 && name.length() <= 16) << name;
        EXPECT_TRUE (name.containsOnly ("0123456789abcdef")) << name;
        EXPECT_TRUE (name == "0" || ! name.startsWithChar ('0')) << name;
        names.addIfNotAlreadyThere (name);
    }

    // Repeated names were not added, so 200 entries mean that no two of the 200 draws were equal.
    EXPECT_EQ (names.size(), 200);
}

TEST (Folders, LinuxLayout)
{
    auto folders = makeFolders();
    EXPECT_EQ (folders.platform, Folders::helperLayout);
    EXPECT_EQ (folders.dataFolder.getFileName(), "kestrune-access");
    EXPECT_EQ (folders.userWorkFolder.getFileName(), "kestrune-access");
    EXPECT_EQ (folders.commonVst3Folder.getFullPathName(), "/usr/local/lib/vst3");
    EXPECT_EQ (folders.userVst3Folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"));
    EXPECT_EQ (folders.distributionVst3Folder.getFullPathName(), "/usr/lib/vst3");
    EXPECT_EQ (folders.flatpakFolders[0].getFullPathName(), "/var/lib/flatpak");
    EXPECT_EQ (folders.stagingFolder.getFullPathName(), "/usr/local/lib/kestrune-audio/staging");
    // The folders of the mac layout stay empty files here, so code must look at the platform
    // before it uses them.
    EXPECT_EQ (folders.componentFolder, juce::File());
    EXPECT_EQ (folders.vst3Folder, juce::File());
    EXPECT_EQ (folders.commonComponentFolder, juce::File());
}

TEST (Folders, DataFolderFollowsXdgConfigHome)
{
    struct Case { const char* configHome; juce::String expected; };
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // An absolute value is used as given. A relative one counts as unset, so "relative/cfg" leads
    // to .config in the home folder, just like no value at all.
    for (auto& [configHome, expected] : { Case { "/tmp/cfg", "/tmp/cfg/kestrune-access" },
                                          Case { "relative/cfg", home.getChildFile (".config/kestrune-access").getFullPathName() },
                                          Case { nullptr, home.getChildFile (".config/kestrune-access").getFullPathName() } })
    {
        if (configHome != nullptr)
            setenv ("XDG_CONFIG_HOME", configHome, 1);
        else
            unsetenv ("XDG_CONFIG_HOME");

        EXPECT_EQ (makeFolders().dataFolder.getFullPathName(), expected);
    }

    // The environment belongs to the whole process: tests that run later get the .config fallback
    // from makeFolders.
    unsetenv ("XDG_CONFIG_HOME");
}
