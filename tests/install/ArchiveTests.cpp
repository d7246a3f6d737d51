/*
 * Tests what extractBundles and checkExtractionBudget accept and refuse, using archives built
 * entry by entry with ZipWriter or made by the system's zip tool. Success is an empty text; a bad
 * archive gives "corrupt_download", while an unknown plugin id or too large an extraction gives
 * "install_failed". Folders are laid out below a temporary folder, so the tests can look there for
 * anything left behind. Most refusal cases start from the same good bundle, which leaves the added
 * entry as the difference under test.
 */
#include "Support.h"
#include "install/Catalog.h"
#include "install/ExtractionLimits.h"
#include "install/Folders.h"
#include "install/Replacement.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    const juce::String bundle = "Kestrune Summit.vst3";

    // Only names the folders and creates none of them, so a test that expects an empty temporary
    // folder can hold.
    Folders helperFolders (const juce::File& root)
    {
        Folders folders;
        folders.platform = Folders::helperLayout;
        folders.dataFolder = root.getChildFile ("data");
        folders.commonVst3Folder = root.getChildFile ("vst3");
        folders.stagingFolder = root.getChildFile ("staging");
        return folders;
    }

    // The literal is split because E is a hex digit: written in one piece, the escape would
    // swallow it. The four bytes 0x7f, E, L, F open every ELF file.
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
        // Folders are listed as well as files, so even an empty folder left behind makes the
        // comparison with an empty list fail. Hidden files are not seen.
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

    // Each function adds its entries after the good ones, so a refusal that comes only on reaching
    // the bad entry would already have left files. The fifo case differs from a regular file in
    // its mode: 010644 carries the fifo type bits, 0100644 those of a plain file.
    const std::vector<Case> cases {
        { "parent part",         [] (ZipWriter& z) { z.addFile (bundle + "/../escape.txt", textBlock ("x")); } },
        { "leading parent",      [] (ZipWriter& z) { z.addFile ("../escape.txt", textBlock ("x")); } },
        { "absolute",            [] (ZipWriter& z) { z.addFile ("/tmp/escape.txt", textBlock ("x")); } },
        { "backslash",           [] (ZipWriter& z) { z.addFile (bundle + "\\..\\escape.txt", textBlock ("x")); } },
        { "drive letter",        [] (ZipWriter& z) { z.addFile ("C:/escape.txt", textBlock ("x")); } },
        { "colon inside",        [] (ZipWriter& z) { z.addFile (bundle + "/a:b", textBlock ("x")); } },
        { "symlink",             [] (ZipWriter& z) { z.addSymlink (bundle + "/Contents/link", "/etc/passwd"); } },
        { "folder symlink",      [] (ZipWriter& z) { z.addSymlink (bundle + "/Contents/out", "/tmp");
                                                     // If the link were created, this entry would be
                                                     // written through it and land in /tmp/escape.txt,
                                                     // which the loop below looks for, as it does for the
                                                     // absolute path.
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
        // A new folder for each case, so what one case leaves behind cannot make the next one
        // fail.
        TemporaryFolder temporary;
        auto folders = helperFolders (temporary.folder);
        auto archive = temporary.folder.getChildFile ("plugin.zip");

        auto zip = goodBundle();
        c.add (zip);
        ASSERT_TRUE (zip.writeTo (archive));

        // The parent "run" does not exist yet either, so a refusal that created it and removed
        // only the inner folder would still show up in writtenFiles.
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
    // Captures by reference, so the later changes to folders.platform and to the archive's content
    // take effect in the next call.
    auto extract = [&] (const juce::String& id) { return extractBundles (folders, { id, archive, {} }, run); };

    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "missing file";

    archive.replaceWithText ("this is a text file, not an archive\n");
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "text file";

    ASSERT_TRUE (ZipWriter().writeTo (archive));
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "empty archive";

    ASSERT_TRUE (goodBundle().writeTo (archive));
    EXPECT_EQ (extract ("kestrune-tilt"), "corrupt_download") << "another plugin's archive";
    // Differs from the real id only in the capital K: ids are matched by exact case. The error
    // differs as well, since the request is at fault here and not the download.
    EXPECT_EQ (extract ("Kestrune-summit"), "install_failed") << "unknown id";

    // Both bundles are needed in the other layout.
    folders.platform = Folders::macLayout;
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "component missing";
    // Covers all the refusals so far, since they share one run folder.
    EXPECT_FALSE (run.exists());

    // A plain file named like the bundle passes the name checks but is no bundle.
    folders.platform = Folders::helperLayout;
    ZipWriter plain;
    plain.addFile (bundle, textBlock ("not a folder"));
    ASSERT_TRUE (plain.writeTo (archive));
    EXPECT_EQ (extract ("kestrune-summit"), "corrupt_download") << "plain file";
}

// Needs sh and a zip tool built with bzip2 support on the machine that runs the tests.
TEST (Archive, ArchivesOfTheSystemZipToolAreTakenOrRefused)
{
    TemporaryFolder temporary;
    auto folders = helperFolders (temporary.folder);
    auto tree = temporary.folder.getChildFile ("tree");
    makeBundle (tree, bundle, "2.0.1");

    auto zipped = [&] (const juce::String& name, const juce::StringArray& options)
    {
        auto archive = temporary.folder.getChildFile (name);
        // The paths go in as $0, $1 and $2, not pasted into the script, so the space in the
        // bundle's name does no harm. Changing into the tree first makes the entry names start
        // with the bundle's name.
        juce::StringArray command { "sh", "-c", "cd \"$0\" && zip -q -r " + options.joinIntoString (" ") + " \"$1\" \"$2\"",
                                    tree.getFullPathName(), archive.getFullPathName(), bundle };
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // file.
        EXPECT_EQ (runProcess (command), 0);
        return archive;
    };

    auto plain = zipped ("plain.zip", {});
    auto run = temporary.folder.getChildFile ("run/kestrune-summit");
    ASSERT_EQ (extractBundles (folders, { "kestrune-summit", plain, {} }, run), "");
    EXPECT_TRUE (isCompleteBundle (run.getChildFile (bundle), "2.0.1"));
    // Clears the good extraction, so that the final check on run speaks only of the two refused
    // archives.
    run.getParentDirectory().deleteRecursively();

    auto bzip2 = zipped ("bzip2.zip", { "-Z", "bzip2" });
    EXPECT_EQ (extractBundles (folders, { "kestrune-summit", bzip2, {} }, run), "corrupt_download");

    // Added after the first two archives were made, so they don't contain it. The -y option stores
    // the link itself; without it, zip would follow the link and pack what lies in /etc.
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
        // The expected names come from the catalogue for each layout, so the archive holds just
        // the bundles that the layout asks for.
        auto names = bundleNames (*findPlugin ("bolvar-hall"), folders);
        auto archive = makePluginArchive (temporary.folder, names, "3.1");
        // Both layouts share the temporary folder, so the second pass needs a run folder name that
        // the first has not used.
        auto run = temporary.folder.getNonexistentChildFile ("run", {}, false).getChildFile ("bolvar-hall");

        ASSERT_EQ (extractBundles (folders, { "bolvar-hall", archive, {} }, run), "");

        for (auto& name : names)
            EXPECT_TRUE (isCompleteBundle (run.getChildFile (name), "3.1")) << name;
    }
}

TEST (Archive, BombsAreRefusedAndLeaveNothing)
{
    constexpr juce::uint64 mebibyte = 1 << 20;

    // zeros is what the entry really inflates to and declared is the size the archive states; they
    // differ only in the lying entry.
    struct Case { const char* what; juce::uint64 zeros; juce::uint64 declared; int copies; };

    const std::vector<Case> cases {
        // 200 MiB from about 200 kB: far beyond any plugin's ratio.
        { "ratio",            200 * mebibyte,  200 * mebibyte, 1 },
        // The size of the one seen: 4.5 GiB declared, in two entries of a 4.6 MB archive.
        { "absolute size",    2304 * mebibyte, 2304 * mebibyte, 2 },
        // An entry that inflates far beyond the size it declares.
        { "lying entry",      64 * mebibyte,   1000, 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder temporary;
        auto folders = helperFolders (temporary.folder);
        auto archive = temporary.folder.getChildFile ("plugin.zip");
        auto run = temporary.folder.getChildFile ("run/kestrune-summit");

        auto zip = goodBundle();
        // The index keeps the names apart. Two copies of 2304 MiB make 4608 MiB, which is 4.5 GiB.
        for (int i = 0; i < c.copies; ++i)
            zip.addZeros (bundle + "/Contents/Resources/pad" + juce::String (i) + ".bin", c.zeros, c.declared);
        ASSERT_TRUE (zip.writeTo (archive));

        EXPECT_EQ (extractBundles (folders, { "kestrune-summit", archive, {} }, run), "install_failed");

        // Declared sizes refuse before anything is written; a lying entry stops at what it declared.
        for (auto& f : run.findChildFiles (juce::File::findFiles, true))
            EXPECT_LE (f.getSize(), (juce::int64) c.declared) << f.getFullPathName();

        // The lying entry declares exactly 1000 and is left out here, since its size shows only
        // while it is being inflated and part of it may be on disk. The loop above then measures
        // goodBundle's own files too, so they must stay within 1000 bytes.
        if (c.declared > 1000)
            EXPECT_FALSE (run.exists());
    }
}

TEST (Archive, ExtractionBudgetOfDeclaredSizes)
{
    constexpr juce::int64 MB = 1000 * 1000;
    TemporaryFolder temporary;

    // Splits the total over two entries without losing a byte, 5 into 2 and 3, so the check has to
    // add the entries up.
    auto entries = [] (juce::int64 total)
    {
        std::vector<ArchiveEntry> list (2);
        list[0].uncompressedSize = total / 2;
        list[1].uncompressedSize = total - total / 2;
        return list;
    };

    struct Case { const char* what; juce::int64 archive; juce::int64 declared; bool fits; };

    // The ratios are 2, 600, 150, about 983 and about 1.5. The second passes in spite of its 600,
    // so a small total is not held to the ratio, and the last cannot be refused for its ratio. The
    // accepted cases also need that much free space on the test machine.
    const std::vector<Case> cases {
        { "a real plugin",            105 * MB,  210 * MB,            true },
        { "small and compressible",   100 * 1000, 60 * MB,            true },
        { "ratio beyond 100",         2 * MB,    300 * MB,            false },
        { "the bomb that was seen",   4800 * 1000, juce::int64 (4500) << 20, false },
        { "beyond the absolute cap",  1500 * MB, 2200 * MB,           false },
    };

    for (auto& c : cases)
        EXPECT_EQ (checkExtractionBudget (entries (c.declared), c.archive, temporary.folder).isEmpty(), c.fits) << c.what;

    // What the file system has left, less the margin, bounds any archive.
    ExtractionLimits roomy;
    // With these limits and an archive size equal to the free space, neither the total nor the
    // ratio can be the reason for a refusal, which leaves only the free space.
    roomy.largestTotal = std::numeric_limits<juce::int64>::max() / 4;
    roomy.largestRatio = 1;
    auto free = freeSpaceFor (temporary.folder);
    ASSERT_GT (free, roomy.freeSpaceMargin);
    // With 10 units free and a margin of 2, at most 8 may be used: 9 is refused here and 6 is
    // accepted below. Keeping half a margin or more away from the limit absorbs small changes in
    // free space between the two measurements.
    EXPECT_EQ (checkExtractionBudget (entries (free - roomy.freeSpaceMargin / 2), free, temporary.folder, roomy), "install_failed");
    EXPECT_EQ (checkExtractionBudget (entries (free - 2 * roomy.freeSpaceMargin), free, temporary.folder, roomy), "");
}
