/*
 * Checks installBundles, which brings the bundles of a staged run folder into the install folders,
 * against real files, mounts and file flags. The tests lay out staged and installed bundles with
 * makeBundle, call it, and compare its answer: an empty string for success, otherwise a code such
 * as plugin_in_use or install_failed. The sample files carry their version, so isCompleteBundle
 * can tell the old bundle from the new one. After a failed replacement the old bundle must still
 * be complete.
 */
#include "Support.h"
#include "install/Replacement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
    const juce::String bundle = "Kestrune Summit.vst3";

    // Install and staging folders share one temporary folder, so they normally lie on one file
    // system and a bundle can be moved by renaming. Tests that need another case mount something
    // over the install folder.
    struct ReplacementTest : public testing::Test
    {
        ReplacementTest()
        {
            folders.commonVst3Folder = temporary.folder.getChildFile ("vst3");
            folders.stagingFolder = temporary.folder.getChildFile ("staging");
        }

        juce::File installed() const { return folders.commonVst3Folder.getChildFile (bundle); }
        juce::File trash() const { return folders.stagingFolder.getChildFile ("trash"); }

        TemporaryFolder temporary;
        Folders folders;
        juce::File run = temporary.folder.getChildFile ("staging/run/kestrune-summit");
    };
}

TEST_F (ReplacementTest, FirstInstallNeedsNoTrash)
{
    makeBundle (run, bundle, "1.0");
    ASSERT_EQ (installBundles (folders, "kestrune-summit", run), "");
    EXPECT_TRUE (isCompleteBundle (installed(), "1.0"));
    // With nothing to displace, the trash folder must not even be created.
    EXPECT_FALSE (trash().exists());
}

TEST_F (ReplacementTest, UpdateLeavesOnlyTheNewBundle)
{
    makeBundle (folders.commonVst3Folder, bundle, "1.0");
    makeBundle (run, bundle, "2.0");

    ASSERT_EQ (installBundles (folders, "kestrune-summit", run), "");
    EXPECT_TRUE (isCompleteBundle (installed(), "2.0"));
    EXPECT_EQ (folders.commonVst3Folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // The trash may remain as a folder but has to be empty. A missing folder counts as 0 too.
    EXPECT_EQ (trash().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (ReplacementTest, MappedOrOpenBundleIsInUseAndUntouched)
{
    makeBundle (folders.commonVst3Folder, bundle, "1.0");
    makeBundle (run, bundle, "2.0");

    auto library = installed().getChildFile ("Contents/x86_64-linux/Kestrune Summit.so");
    auto fd = ::open (library.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (fd, 0);

    // Held open only.
    EXPECT_EQ (installBundles (folders, "kestrune-summit", run), "plugin_in_use");

    // Mapped only, the way a host holds a loaded library.
    auto* mapping = ::mmap (nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE (mapping, MAP_FAILED);
    ::close (fd);
    // A mapping outlives its descriptor, so after the close it alone ties this process to the
    // library, and that must still count as use.
    EXPECT_EQ (installBundles (folders, "kestrune-summit", run), "plugin_in_use");
    EXPECT_TRUE (isCompleteBundle (installed(), "1.0"));
    // The refusal leaves the staged bundle whole, which is why the same run folder can be
    // installed again once the mapping is gone.
    EXPECT_TRUE (isCompleteBundle (run.getChildFile (bundle), "2.0"));

    ::munmap (mapping, 4096);
    EXPECT_EQ (installBundles (folders, "kestrune-summit", run), "");
    EXPECT_TRUE (isCompleteBundle (installed(), "2.0"));
}

TEST_F (ReplacementTest, AcrossFileSystemsTheNewBundleIsCopiedAndSwapped)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    // A tmpfs here puts the install folder on another file system than the staging folder.
    // Renaming across the two fails with EXDEV, so the bundle has to be copied.
    ASSERT_TRUE (mountTmpfs (folders.commonVst3Folder));
    makeBundle (run, bundle, "2.0");
    ASSERT_EQ (installBundles (folders, "kestrune-summit", run), "");
    EXPECT_TRUE (isCompleteBundle (installed(), "2.0"));

    auto next = temporary.folder.getChildFile ("staging/run2/kestrune-summit");
    makeBundle (next, bundle, "3.0");
    ASSERT_EQ (installBundles (folders, "kestrune-summit", next), "");
    EXPECT_TRUE (isCompleteBundle (installed(), "3.0"));
    // Hidden files are counted here as well, so a working copy left beside the bundle would show.
    EXPECT_EQ (folders.commonVst3Folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A full install folder: the copy fails half-way and the old bundle stays.
    unmount (folders.commonVst3Folder);
    // The old bundle has four files of about 20000 bytes and fits in 200k. The new one has four of
    // about 150000, so even one of them does not fit beside the old bundle.
    ASSERT_TRUE (mountTmpfs (folders.commonVst3Folder, "size=200k"));
    makeBundle (folders.commonVst3Folder, bundle, "3.0", 3, 20000);
    auto big = temporary.folder.getChildFile ("staging/run3/kestrune-summit");
    makeBundle (big, bundle, "4.0", 3, 150000);
    EXPECT_EQ (installBundles (folders, "kestrune-summit", big), "install_failed");
    EXPECT_TRUE (isCompleteBundle (installed(), "3.0"));
    EXPECT_EQ (folders.commonVst3Folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    unmount (folders.commonVst3Folder);
}

TEST_F (ReplacementTest, OtherLayoutPlacesEachKindInItsFolder)
{
    folders.platform = Folders::macLayout;
    folders.dataFolder = temporary.folder.getChildFile ("data");
    folders.componentFolder = temporary.folder.getChildFile ("Components");
    folders.vst3Folder = temporary.folder.getChildFile ("VST3");

    // Only the VST3 has an older version in place, so one call covers both an update and a first
    // install, in two different folders.
    makeBundle (folders.vst3Folder, bundle, "1.0");
    makeBundle (run, "Kestrune Summit.component", "2.0");
    makeBundle (run, bundle, "2.0");

    ASSERT_EQ (installBundles (folders, "kestrune-summit", run), "");
    EXPECT_TRUE (isCompleteBundle (folders.componentFolder.getChildFile ("Kestrune Summit.component"), "2.0"));
    EXPECT_TRUE (isCompleteBundle (folders.vst3Folder.getChildFile (bundle), "2.0"));
    EXPECT_EQ (installBundles (folders, "nobody", run), "install_failed");
}

TEST_F (ReplacementTest, WithoutAnExchangeTheOldBundleComesBackWhenTheNewOneCannotLand)
{
    makeBundle (folders.commonVst3Folder, bundle, "1.0");
    auto source = makeBundle (run, bundle, "2.0");

    // An immutable new bundle can be neither exchanged (EPERM, not EXDEV) nor
    // moved, so the replacement goes through the trash; a FIFO inside it makes
    // the copy beside the target fail too.
    ASSERT_EQ (::mkfifo (source.getChildFile ("Contents/pipe").getFullPathName().toRawUTF8(), 0644), 0);

    // runProcess gives -1 when chattr cannot be started and its exit code otherwise, so a missing
    // tool and a refused flag both lead to the skip.
    if (runProcess ({ "chattr", "+i", source.getFullPathName() }) != 0)
        GTEST_SKIP() << "needs a file system and rights for the immutable flag";

    auto error = installBundles (folders, "kestrune-summit", run);
    // Cleared before the checks, because an immutable folder could not be deleted with the
    // temporary folder afterwards.
    runProcess ({ "chattr", "-i", source.getFullPathName() });

    EXPECT_EQ (error, "install_failed");
    EXPECT_TRUE (isCompleteBundle (installed(), "1.0"));
    // One entry means that no partial copy stayed beside the restored bundle; the empty trash
    // below shows that the old one was not left there.
    EXPECT_EQ (folders.commonVst3Folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (trash().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
