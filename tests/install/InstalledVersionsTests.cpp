/*
 * Checks how installed versions are read from bundles on disk and how two version strings are
 * ordered. Two helpers write bundles into a temporary folder, one with a moduleinfo.json and one
 * with an Info.plist, because the two layouts take the version from different files. The scan
 * tests compare the compact JSON of readInstalledVersions with an exact string, so key order and
 * spacing count as well as the versions.
 */
#include "Support.h"
#include "install/InstalledVersions.h"

#include <gtest/gtest.h>

namespace
{
    // The Resources folder is made even for an empty moduleInfo, which gives a bundle that is
    // present but tells no version.
    juce::File bundleWith (const juce::File& folder, const juce::String& name, const juce::String& moduleInfo)
    {
        auto bundle = folder.getChildFile (name);
        bundle.getChildFile ("Contents/Resources").createDirectory();

        if (moduleInfo.isNotEmpty())
            bundle.getChildFile ("Contents/Resources/moduleinfo.json").replaceWithText (moduleInfo);

        return bundle;
    }

    // The upper-case DICT, the blanks inside the key and the line break before the version are
    // part of the test: the reader has to accept them and return the version trimmed.
    juce::File plistBundle (const juce::File& folder, const juce::String& name, const juce::String& version)
    {
        auto bundle = folder.getChildFile (name);
        bundle.getChildFile ("Contents").createDirectory();
        bundle.getChildFile ("Contents/Info.plist").replaceWithText (
            "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><DICT><key>CFBundleName</key><string>x</string>"
            "<key> CFBundleShortVersionString </key><string>\n " + version + " </string></DICT></plist>\n");
        return bundle;
    }
}

TEST (InstalledVersions, ModuleInfoVersionIsTheFirstQuotedVersionKey)
{
    struct Case { juce::String text; juce::String version; };

    const std::vector<Case> cases {
        { moduleInfoText ("1.3.0"), "1.3.0" },
        { "{ \"Version\" : \"2.0-beta \\u0041\" }", "2.0-beta \\u0041" },
        { "{ \"ModuleVersion\": \"7\", \"Version\": \"1.1\" }", "1.1" },
        { "{ \"Version\": \"1.2 }", "" },
        { "{ \"Version\" 12 }", "" },
        { "{ \"version\": \"1.0\" }", "" },
        { "", "" },
    };

    TemporaryFolder temporary;

    for (auto& c : cases)
    {
        // The same bundle serves every case, and bundleWith writes no file for an empty text, so a
        // blank is written instead to replace the previous case's moduleinfo.json.
        auto bundle = bundleWith (temporary.folder, "B.vst3", c.text.isEmpty() ? " " : c.text);
        EXPECT_EQ (readModuleInfoVersion (bundle), c.version) << c.text;
    }

    EXPECT_EQ (readModuleInfoVersion (temporary.folder.getChildFile ("missing.vst3")), "");
}

TEST (InstalledVersions, ScanReportsCatalogBundlesInIdOrder)
{
    TemporaryFolder temporary;
    Folders folders;
    folders.commonVst3Folder = temporary.folder.getChildFile ("vst3");

    // The folder does not exist yet, which counts as nothing installed and not as an error.
    EXPECT_EQ (juce::JSON::toString (readInstalledVersions (folders), true), "{}");

    bundleWith (folders.commonVst3Folder, "Quillon Stack.vst3", moduleInfoText ("1.0.0"));
    bundleWith (folders.commonVst3Folder, "Kestrune Summit.vst3", moduleInfoText ("1.4.2"));
    bundleWith (folders.commonVst3Folder, "Bolvar Hall.vst3", {});                       // no version: "0"
    bundleWith (folders.commonVst3Folder, "Stranger.vst3", moduleInfoText ("5.0"));
    folders.commonVst3Folder.getChildFile ("Bolvar Echo.vst3").replaceWithText ("a plain file");

    EXPECT_EQ (juce::JSON::toString (readInstalledVersions (folders), true),
               "{\"bolvar-hall\": \"0\", \"kestrune-summit\": \"1.4.2\", \"quillon-stack\": \"1.0.0\"}");

    // An empty folder path finds nothing, even with bundles in the working folder.
    folders.commonVst3Folder.setAsCurrentWorkingDirectory();
    EXPECT_EQ (juce::JSON::toString (readInstalledVersions (Folders {}), true), "{}");
    // The working folder belongs to the whole process, so later tests would otherwise start inside
    // this test's temporary folder.
    juce::File ("/").setAsCurrentWorkingDirectory();
}

TEST (InstalledVersions, OtherLayoutKeepsTheLowestCopy)
{
    TemporaryFolder temporary;
    Folders folders;
    folders.platform = Folders::macLayout;
    folders.componentFolder = temporary.folder.getChildFile ("component");
    folders.commonComponentFolder = temporary.folder.getChildFile ("common-component");
    folders.vst3Folder = temporary.folder.getChildFile ("vst3");
    folders.commonVst3Folder = temporary.folder.getChildFile ("common-vst3");

    // Parts compare as numbers: 10 is above 2, so 1.2.0 is the lowest copy here, though as text
    // "1.10.0" would sort first.
    plistBundle (folders.componentFolder, "Kestrune Tilt.component", "1.10.0");
    plistBundle (folders.commonVst3Folder, "Kestrune Tilt.vst3", "1.2.0");
    plistBundle (folders.vst3Folder, "Bolvar Clamp.vst3", "1.2");
    // 1.2 and 1.2.0 are equal, and on a tie the text from vst3Folder is the one reported.
    plistBundle (folders.commonVst3Folder, "Bolvar Clamp.vst3", "1.2.0");
    bundleWith (folders.vst3Folder, "Quillon Stack.vst3", moduleInfoText ("4.0"));   // no property list

    EXPECT_EQ (juce::JSON::toString (readInstalledVersions (folders), true),
               "{\"bolvar-clamp\": \"1.2\", \"kestrune-tilt\": \"1.2.0\", \"quillon-stack\": \"0\"}");
}

TEST (InstalledVersions, CompareVersionsReadsPartsLikeAtoi)
{
    struct Case { const char* a; const char* b; int sign; };

    const std::vector<Case> cases {
        { "1.2", "1.2.0", 0 }, { "1.10", "1.9", 1 }, { "2.0-beta", "2.0", 0 }, { "1.2.3", "1.2.4", -1 },
        { " 3", "3", 0 }, { "-1", "0", -1 }, { "+2", "2", 0 }, { "", "0.0", 0 }, { "x", "0", 0 },
        { "1..2", "1.0.2", 0 }, { "99999999999999999999", "1", 1 },
    };

    for (auto& c : cases)
    {
        auto result = compareVersions (c.a, c.b);
        // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1. Swapping the
        // arguments must give the opposite sign.
        EXPECT_EQ ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ ((compareVersions (c.b, c.a) > 0) - (compareVersions (c.b, c.a) < 0), -c.sign);
    }
}
