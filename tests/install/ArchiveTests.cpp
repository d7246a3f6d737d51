#include "Support.h"
#include "install/Catalog.h"
#include "install/Folders.h"
#include "install/Replacement.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    const juce::String bundle = "Kestrune Summit.vst3";

    Folders helperFolders (const juce::File& root)
    {
        Folders folders;
        folders.platform = Folders::helperLayout;
        folders.dataFolder = root.getChildFile ("data");
        folders.commonVst3Folder = root.getChildFile ("vst3");
        folders.stagingFolder = root.getChildFile ("staging");
        return folders;
    }

    juce::MemoryBlock library() { return textBlock ("\x7f" "ELF library"); }

    // A well-formed bundle of the first plugin, plus whatever the case adds.
    ZipWriter goodBundle()
    {
        ZipWriter zip;
        zip.addFolder (bundle);
        zip.addFolder (bundle + "/Contents/x86_64-linux");
        zip.addFile (bundle + "/Contents/x86_64-linux/Kestrune Summit.so", library());
        zip.addFile (bundle + "/Contents/Resources/moduleinfo.json", textBlock (moduleInfoText ("1.4.2")), false);
        return zip;
    }

    // Everything below the temporary folder except the archive itself.
    juce::StringArray writtenFiles (const juce::File& root, const juce::File& archive)
    {
        juce::StringArray names;

        for (auto& f : root.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, true))
            if (f != archive)
                names.add (f.getRelativePathFrom (root));

        return names;
    }
}

TEST (Archive, RefusedArchivesWriteNothing)
{
    struct Case { const char* what; std::function<void (ZipWriter&)> add; };

    const std::vector<Case> cases {
        { "parent part",         [] (ZipWriter& z) { z.addFile (bundle + "/../escape.txt", textBlock ("x")); } },
        { "leading parent",      [] (ZipWriter& z) { z.addFile ("../escape.txt", textBlock ("x")); } },
        { "absolute",            [] (ZipWriter& z) { z.addFile ("/tmp/escape.txt", textBlock ("x")); } },
        { "backslash",           [] (ZipWriter& z) { z.addFile (bundle + "\\..\\escape.txt", textBlock ("x")); } },
        { "drive letter",        [] (ZipWriter& z) { z.addFile ("C:/escape.txt", textBlock ("x")); } },
        { "colon inside",        [] (ZipWriter& z) { z.addFile (bundle + "/a:b", textBlock ("x")); } },
        { "symlink",             [] (ZipWriter& z) { z.addSymlink (bundle + "/Contents/link", "/etc/passwd"); } },
        { "folder symlink",      [] (ZipWriter& z) { z.addSymlink (bundle + "/Contents/out", "/tmp");
                                                     z.addFile (bundle + "/Contents/out/escape.txt", textBlock ("x")); } },
        { "device entry",        [] (ZipWriter& z) { z.addRaw (bundle + "/fifo", {}, 0, 010644); } },
        { "bzip2 entry",         [] (ZipWriter& z) { z.addRaw (bundle + "/Contents/data.bin", textBlock ("BZh91AY&SY"), 12, 0100644); } },
        { "lzma entry",          [] (ZipWriter& z) { z.addRaw (bundle + "/Contents/data.bin", textBlock ("]\0\0\x80\0"), 14, 0100644); } },
        { "extra top-level file",   [] (ZipWriter& z) { z.addFile ("README.txt", textBlock ("hello")); } },
        { "extra top-level folder", [] (ZipWriter& z) { z.addFolder ("__MACOSX"); } },
        { "other plugin's bundle",  [] (ZipWriter& z) { z.addFolder ("Kestrune Tilt.vst3"); } },
        { "bundle name case",       [] (ZipWriter& z) { z.addFolder ("kestrune summit.vst3"); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder temporary;
        auto folders = helperFolders (temporary.folder);
        auto archive = temporary.folder.getChildFile ("plugin.zip");

        auto zip = goodBundle();
        c.add (zip);
        ASSERT_TRUE (zip.writeTo (archive));

        auto run = temporary.folder.getChildFile ("run/kestrune-summit");
        EXPECT_EQ (extractBundles (folders, { "kestrune-summit", archive, {} }, run), "corrupt_download");
        EXPECT_EQ (writtenFiles (temporary.folder, archive), juce::StringArray());
        EXPECT_FALSE (juce::File ("/tmp/escape.txt").exists());
    }
}

TEST (Archive, UnusableFilesAndMissingBundles)
{
    TemporaryFolder temporary;
    auto folders = helperFolders (temporary.folder);
    auto archive = temporary.folder.getChildFile ("plugin.zip");
    auto run = temporary.folder.getChildFile ("run/x");
    auto extract = [&] (const juce::String& id) { return extractBundles (folders, { id, archive, {} }, run); };

    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "missing file";

    archive.replaceWithText ("this is a text file, not an archive\n");
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "text file";

    ASSERT_TRUE (ZipWriter().writeTo (archive));
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "empty archive";

    ASSERT_TRUE (goodBundle().writeTo (archive));
    EXPECT_EQ (extract ("kestrune-tilt"), "corrupt_download") << "another plugin's archive";
    EXPECT_EQ (extract ("Kestrune-summit"), "install_failed") << "unknown id";

    // Both bundles are needed in the other layout.
    folders.platform = Folders::macLayout;
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "component missing";
    EXPECT_FALSE (run.exists());

    // A plain file named like the bundle passes the name checks but is no bundle.
    folders.platform = Folders::helperLayout;
    ZipWriter plain;
    plain.addFile (bundle, textBlock ("not a folder"));
    ASSERT_TRUE (plain.writeTo (archive));
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "plain file";
}

TEST (Archive, ArchivesOfTheSystemZipToolAreTakenOrRefused)
{
    TemporaryFolder temporary;
    auto folders = helperFolders (temporary.folder);
    auto tree = temporary.folder.getChildFile ("tree");
    makeBundle (tree, bundle, "2.0.1");

    auto zipped = [&] (const juce::String& name, const juce::StringArray& options)
    {
        auto archive = temporary.folder.getChildFile (name);
        juce::StringArray command { "sh", "-c", "cd \"$0\" && zip -q -r " + options.joinIntoString (" ") + " \"$1\" \"$2\"",
                                    tree.getFullPathName(), archive.getFullPathName(), bundle };
        EXPECT_EQ (runProcess (command), 0);
        return archive;
    };

    auto plain = zipped ("plain.zip", {});
    auto run = temporary.folder.getChildFile ("run/kestrune-summit");
    ASSERT_EQ (extractBundles (folders, { "kestrune-summit", plain, {} }, run), "");
    EXPECT_TRUE (isCompleteBundle (run.getChildFile (bundle), "2.0.1"));
    run.getParentDirectory().deleteRecursively();

    auto bzip2 = zipped ("bzip2.zip", { "-Z", "bzip2" });
    EXPECT_EQ (extractBundles (folders, { "kestrune-summit", bzip2, {} }, run), "corrupt_download");

    ASSERT_EQ (::symlink ("/etc", tree.getChildFile (bundle + "/Contents/escape").getFullPathName().toRawUTF8()), 0);
    auto linked = zipped ("linked.zip", { "-y" });
    EXPECT_EQ (extractBundles (folders, { "kestrune-summit", linked, {} }, run), "corrupt_download");
    EXPECT_FALSE (run.exists());
}

TEST (Archive, BothLayoutsExtractEveryBundle)
{
    TemporaryFolder temporary;

    for (auto layout : { Folders::helperLayout, Folders::macLayout })
    {
        auto folders = helperFolders (temporary.folder);
        folders.platform = layout;
        auto names = bundleNames (*findPlugin ("bolvar-hall"), folders);
        auto archive = makePluginArchive (temporary.folder, names, "3.1");
        auto run = temporary.folder.getNonexistentChildFile ("run", {}, false).getChildFile ("bolvar-hall");

        ASSERT_EQ (extractBundles (folders, { "bolvar-hall", archive, {} }, run), "");

        for (auto& name : names)
            EXPECT_TRUE (isCompleteBundle (run.getChildFile (name), "3.1")) << name;
    }
}
