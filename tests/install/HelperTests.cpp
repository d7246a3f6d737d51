/*
 * Starts the helper as a real process and judges it from outside, by its exit code, its answers
 * and what it leaves in the plugin and staging folders. A test describes its work as items, which
 * become a job file with version and signature filled in. The fixture writes that file, runs the
 * helper on it and hands back the result file's text. Two tests also feed requests through the
 * helper's input and compare the answer lines. The machine-wide folders lie on a tmpfs mounted
 * before a test body runs and dropped after it, so a test sees only the bundles it planted or had
 * installed.
 */
#include "Support.h"
#include "Signatures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Both folders must stay under /usr/local/lib, the one path SetUp covers with a tmpfs. A path
    // outside it would make the tests change the real machine.
    const juce::File machineVst3 ("/usr/local/lib/vst3");
    const juce::File machineStaging ("/usr/local/lib/kestrune-audio/staging");

    // Signed as the publisher signs, for its plugin and its archive's version,
    // unless a version or signature is given.
    struct Item { juce::String id; juce::String zip; juce::String sha256; juce::String version = {}; juce::String signature = {}; };

    // Declared ahead because versionFor and signatureFor both depend on it.
    bool isPlainFile (const juce::String& path);

    // A version given in the item wins, even a false one. Otherwise it is read from the archive,
    // and when the path is no plain file it stays empty, so an item with a missing archive still
    // yields a job the helper can be asked to refuse.
    juce::String versionFor (const Item& item)
    {
        return item.version.isNotEmpty() || ! isPlainFile (item.zip) ? item.version : archiveVersion (juce::File (item.zip));
    }

    // Only a regular file is read: the cases with a FIFO or a device stay unread here.
    bool isPlainFile (const juce::String& path)
    {
        // lstat looks at the link itself, so a link to /dev/zero counts as a link and not as its
        // target. The absolute check comes first, because a relative name would be looked up in
        // the test's own working folder.
        struct stat info {};
        return juce::File::isAbsolutePath (path) && ::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    // A given signature is passed on untouched, so a case can send a wrong one such as "00". A
    // generated one covers the item's own id and the same version that jobText writes, so the two
    // agree unless a case sets them apart.
    juce::String signatureFor (const Item& item)
    {
        if (item.signature.isNotEmpty() || ! isPlainFile (item.zip))
            return item.signature;

        return signArchive (juce::File (item.zip), item.id, "linux", versionFor (item));
    }

    // The helper as a real process, over machine-wide folders that are a fresh
    // tmpfs of this test's own mount namespace.
    struct HelperTest : public testing::Test
    {
        // The order matters: the folders are created only after the tmpfs is mounted, and a failed
        // ASSERT_TRUE leaves SetUp before anything is written to the real /usr/local/lib.
        // GoogleTest then skips the test body as well.
        void SetUp() override
        {
            if (! hasPrivateMounts())
                GTEST_SKIP() << "needs root for a private mount namespace";

            ASSERT_TRUE (mountTmpfs (juce::File ("/usr/local/lib")));
            ASSERT_TRUE (machineVst3.createDirectory());
            ASSERT_TRUE (machineStaging.createDirectory());
        }

        // GoogleTest calls this even after SetUp skipped the test, so the question is asked again
        // and nothing is unmounted where nothing was mounted.
        void TearDown() override
        {
            if (hasPrivateMounts())
                unmount (juce::File ("/usr/local/lib"));
        }

        juce::File archive (const juce::String& bundle, const juce::String& version)
        {
            return makePluginArchive (temporary.folder, { bundle }, version);
        }

        // Versions and signatures are worked out while the text is built, so an archive has to
        // exist at this moment to get them. One that was deleted before goes out with both empty.
        // Strings pass through JSON::toString, which adds the quotes and escapes.
        static juce::String jobText (const std::vector<Item>& items)
        {
            juce::String text = "{\n  \"items\": [";

            for (size_t i = 0; i < items.size(); ++i)
                text << (i > 0 ? "," : "") << "\n    { \"id\": " << juce::JSON::toString (items[i].id)
                     << ", \"zip\": " << juce::JSON::toString (items[i].zip)
                     << ", \"sha256\": " << juce::JSON::toString (items[i].sha256)
                     << ", \"version\": " << juce::JSON::toString (versionFor (items[i]))
                     << ", \"signature\": " << juce::JSON::toString (signatureFor (items[i])) << " }";

            return text + "\n  ]\n}\n";
        }

        // The plant, when given, puts something odd where the job file was written.
        // The helper runs with a bounded address space and time: a helper that
        // reads a device to its end, or waits on a FIFO, fails instead of taking
        // the machine with it.
        int runHelper (const juce::String& text, juce::String& result,
                       const std::function<void (const juce::File&)>& plant = {})
        {
            // The fixture only names the staging folder of the job, so it is created here. The
            // text is written as UTF-8 without a header and with plain line feeds, where JUCE
            // would otherwise write CR LF.
            jobFile.getParentDirectory().createDirectory();
            jobFile.replaceWithText (text, false, false, "\n");

            // The plant runs after the job file is written, because plants rely on it being there:
            // some delete it first and one mounts a device over it.
            if (plant)
                plant (jobFile);

            // prlimit sets the limit, here 2000000000 bytes of address space, and then becomes the
            // helper, so the exit code is the helper's own.
            auto exitCode = runProcess ({ "prlimit", "--as=2000000000", programFile().getFullPathName(),
                                          "--install-system", jobFile.getFullPathName() }, nullptr, 30000);
            result = resultFile.existsAsFile() ? resultFile.loadFileAsString() : juce::String ("<none>");
            resultFile.deleteFile();
            return exitCode;
        }

        // Lists only the top level and leaves out the trash as a whole, so a test that expects an
        // empty trash has to count its children separately.
        juce::StringArray stagingLeftovers() const
        {
            juce::StringArray names;
            for (auto& f : machineStaging.findChildFiles (juce::File::findFilesAndDirectories, false))
                if (f.getFileName() != "trash" && f.getFileName() != ".lock" && f.getFileName() != ".lock.holder")   // the place's turn, kept
                    names.add (f.getFileName());
            return names;
        }

        // Must be declared before the two files below, which are initialised from its folder in
        // the order of declaration.
        TemporaryFolder temporary;
        // The helper answers beside the job, in a file with the job's full name plus ".result".
        // Both names must change together.
        juce::File jobFile = temporary.folder.getChildFile ("staging/job-1f.json");
        juce::File resultFile = temporary.folder.getChildFile ("staging/job-1f.json.result");
    };
}

TEST_F (HelperTest, InstallsEveryItemAndAnswersOk)
{
    // With 1.0 already there, the first item replaces a bundle while the second is a first
    // install, so one job covers both paths.
    makeBundle (machineVst3, "Kestrune Summit.vst3", "1.0");
    auto summit = archive ("Kestrune Summit.vst3", "2.0");
    auto tilt = archive ("Kestrune Tilt.vst3", "1.5");

    juce::String result;
    // The second digest is sent in upper case: its hex digits must compare equal whatever their
    // case.
    EXPECT_EQ (runHelper (jobText ({ { "kestrune-summit", summit.getFullPathName(), sha256sumOf (summit) },
                                     { "kestrune-tilt", tilt.getFullPathName(), sha256sumOf (tilt).toUpperCase() } }), result), 0);
    EXPECT_EQ (result, "ok");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "2.0"));
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Tilt.vst3"), "1.5"));
    // Hidden entries are counted too, so a leftover such as ".Name.vst3-77.incoming" would make
    // this more than 2.
    EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ (stagingLeftovers(), juce::StringArray());
    EXPECT_EQ (machineStaging.getChildFile ("trash").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Installed files are readable by everyone, and the archives stay for the job to delete.
    EXPECT_TRUE (machineVst3.getChildFile ("Kestrune Tilt.vst3/Contents/Resources/moduleinfo.json").hasReadAccess());
    EXPECT_TRUE (summit.existsAsFile() && tilt.existsAsFile());
}

// Runs the helper once per row over a place that already holds version 1.0. Whatever is wrong with
// the job, the helper must exit with 1, give the row's code, leave 1.0 complete and keep no
// working files in staging.
TEST_F (HelperTest, FailureRowsAnswerTheirCode)
{
    auto good = archive ("Kestrune Summit.vst3", "2.0");
    auto goodDigest = sha256sumOf (good);
    auto stray = archive ("Kestrune Tilt.vst3", "2.0");   // another plugin's bundle

    // Odd files where a job file or an archive should be: a FIFO (opening it
    // would wait for a writer that never comes), links and a device.
    auto fifo = temporary.folder.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    auto linkToZero = temporary.folder.getChildFile ("zero");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (linkToZero, true));
    auto linkToGood = temporary.folder.getChildFile ("good-link.zip");
    ASSERT_TRUE (good.createSymbolicLink (linkToGood, true));
    // This job would install 2.0 if it were read, so when a link to it is refused, the link is the
    // reason and not the content.
    auto goodJob = temporary.folder.getChildFile ("good-job.json");
    goodJob.replaceWithText (jobText ({ { "kestrune-summit", good.getFullPathName(), goodDigest } }));

    using Plant = std::function<void (const juce::File&)>;
    // Turns a function that makes an odd file into a plant. The job file just written is deleted
    // first, since mkfifo and a symbolic link both fail on a name already taken. The function is
    // captured by value because the plant is used long after this call returns.
    auto replacedBy = [] (std::function<bool (const juce::File&)> make) -> Plant
    {
        return [make] (const juce::File& job) { ASSERT_TRUE (job.deleteFile()); ASSERT_TRUE (make (job)); };
    };

    const Plant jobIsFifo = replacedBy ([] (auto& job) { return ::mkfifo (job.getFullPathName().toRawUTF8(), 0644) == 0; });
    const Plant jobLinksToZero = replacedBy ([] (auto& job) { return juce::File ("/dev/zero").createSymbolicLink (job, true); });
    const Plant jobLinksToAGoodJob = replacedBy ([goodJob] (auto& job) { return goodJob.createSymbolicLink (job, true); });
    // The device is mounted over the job file instead of replacing it, so here the file must stay:
    // a bind mount needs an existing target.
    const Plant jobIsADevice = [] (const juce::File& job) { ASSERT_TRUE (bindMount (juce::File ("/dev/zero"), job)); };

    struct Case { const char* what; juce::String job; juce::String result; Plant plant = {}; };

    // Each row is meant to differ from a good job in one respect. Dropping the first character
    // leaves 63 hex digits where SHA-256 has 64. The unusable archive carries its own matching
    // digest and a signature made for kestrune-summit, so what remains wrong is that it holds the
    // bundle of kestrune-tilt. Rows whose archive is no plain file go out with empty version and
    // signature. Rows with a plant have an empty job text, as the plant takes the file's place.
    const std::vector<Case> cases {
        { "not JSON",            "{ items: nope",                          "install_failed" },
        { "not an object",       "[1, 2]",                                 "install_failed" },
        { "no items",            "{ \"other\": [] }",                      "install_failed" },
        { "empty items",         "{ \"items\": [] }",                      "install_failed" },
        { "items not an array",  "{ \"items\": \"x\" }",                   "install_failed" },
        { "too deep",            "{ \"items\": " + juce::String::repeatedString ("[", 30000) + "}", "install_failed" },
        { "unknown id",          jobText ({ { "kestrune-nope", good.getFullPathName(), goodDigest } }), "install_failed" },
        { "element not object",  "{ \"items\": [ 5 ] }",                   "install_failed" },
        { "archive missing",     jobText ({ { "kestrune-summit", good.getFullPathName() + ".gone", goodDigest } }), "install_failed" },
        { "archive is a folder", jobText ({ { "kestrune-summit", temporary.folder.getFullPathName(), goodDigest } }), "install_failed" },
        { "relative archive",    jobText ({ { "kestrune-summit", good.getFileName(), goodDigest } }), "install_failed" },
        { "malformed digest",    jobText ({ { "kestrune-summit", good.getFullPathName(), goodDigest.substring (1) } }), "corrupt_download" },
        { "other digest",        jobText ({ { "kestrune-summit", good.getFullPathName(), sha256sumOf (stray) } }), "corrupt_download" },
        { "unusable archive",    jobText ({ { "kestrune-summit", stray.getFullPathName(), sha256sumOf (stray) } }), "corrupt_download" },
        { "archive is a FIFO",   jobText ({ { "kestrune-summit", fifo.getFullPathName(), goodDigest } }), "install_failed" },
        { "archive is a link to /dev/zero", jobText ({ { "kestrune-summit", linkToZero.getFullPathName(), goodDigest } }), "install_failed" },
        { "archive is a link",   jobText ({ { "kestrune-summit", linkToGood.getFullPathName(), goodDigest } }), "install_failed" },
        { "job is a FIFO",       {}, "install_failed", jobIsFifo },
        { "job is a link to /dev/zero", {}, "install_failed", jobLinksToZero },
        { "job is a device",     {}, "install_failed", jobIsADevice },
        { "job is a link",       {}, "install_failed", jobLinksToAGoodJob },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Planted anew for each row, since a job that gets as far as an item may clear the trash.
        // create() also makes the missing parent folders.
        machineStaging.getChildFile ("trash/Kestrune Summit.vst3-1/keep").create();
        makeBundle (machineVst3, "Kestrune Summit.vst3", "1.0");

        juce::String result;
        EXPECT_EQ (runHelper (c.job, result, c.plant), 1);
        EXPECT_EQ (result, c.result);
        EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.0"));
        EXPECT_EQ (stagingLeftovers(), juce::StringArray());

        if (c.plant)
        {
            // Unmounting has to come first, because a file that is a mount point cannot be
            // deleted. Removing the odd file lets the next row start from an ordinary job file.
            unmount (jobFile);
            jobFile.deleteFile();
        }

        // A job without items never reaches the trash.
        if (c.job.contains ("\"items\": [ 5 ]") || c.job.contains ("\"id\""))
            continue;

        // Rows that get here were refused before their first item, such as text that is not JSON,
        // an empty list or a planted job. They must not have touched the trash, because it can
        // hold the only copy of a bundle.
        if (c.result == "install_failed")
            EXPECT_TRUE (machineStaging.getChildFile ("trash/Kestrune Summit.vst3-1/keep").exists());
    }
}

// A job is not all or nothing: items run in order, and a failure does not undo those already done.
// The result then holds the code of the failed item and does not say that others went in.
TEST_F (HelperTest, ItemsBeforeAFailureStayInstalled)
{
    auto summit = archive ("Kestrune Summit.vst3", "2.0");
    auto lane = archive ("Kestrune Lane.vst3", "2.0");
    // The digest needs the file, so it is taken before the archive is deleted. jobText runs after
    // that and leaves version and signature empty for this item.
    auto laneDigest = sha256sumOf (lane);
    lane.deleteFile();

    juce::String result;
    EXPECT_EQ (runHelper (jobText ({ { "kestrune-summit", summit.getFullPathName(), sha256sumOf (summit) },
                                     { "kestrune-lane", lane.getFullPathName(), laneDigest } }), result), 1);
    EXPECT_EQ (result, "install_failed");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "2.0"));
    EXPECT_FALSE (machineVst3.getChildFile ("Kestrune Lane.vst3").exists());
    EXPECT_EQ (stagingLeftovers(), juce::StringArray());
}

TEST_F (HelperTest, ABombWhoseDigestMatchesIsRefusedAndLeavesNothing)
{
    // 200 MiB of zeros in about 200 kB, inside an otherwise proper bundle.
    const juce::String bundle = "Kestrune Summit.vst3";
    // The archive is built by hand, with the usual library and module info, so that the large
    // entry is what sets it apart.
    ZipWriter zip;
    zip.addFolder (bundle);
    zip.addFile (bundle + "/Contents/x86_64-linux/Kestrune Summit.so", textBlock ("\x7f" "ELF"));
    zip.addFile (bundle + "/Contents/Resources/moduleinfo.json", textBlock (moduleInfoText ("9.9.9")), false);
    // 200 << 20 is 209715200 bytes, or 200 MiB.
    zip.addZeros (bundle + "/Contents/Resources/samples.bin", 200 << 20, 200 << 20);
    auto bomb = temporary.folder.getChildFile ("bomb.zip");
    ASSERT_TRUE (zip.writeTo (bomb));

    juce::String result;
    // Digest and signature are both made from this very file, so neither of them is the reason for
    // the refusal. That is why the answer is install_failed and not corrupt_download or
    // not_from_publisher.
    EXPECT_EQ (runHelper (jobText ({ { "kestrune-summit", bomb.getFullPathName(), sha256sumOf (bomb) } }), result), 1);
    EXPECT_EQ (result, "install_failed");
    // Zero entries, hidden ones included, means that no partly unpacked bundle was left in the
    // plugin folder either.
    EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (stagingLeftovers(), juce::StringArray());
}

TEST_F (HelperTest, MissingOrRelativeJobPathEndsWithoutResult)
{
    // The relative path leads to the job from the helper's working folder.
    for (auto arguments : { juce::StringArray { "--install-system" },
                            juce::StringArray { "--install-system", "staging/job-1f.json" },
                            juce::StringArray { "--install-system", "./staging/job-1f.json" } })
    {
        // The job file is there and readable. Had the helper opened it, the empty list would have
        // been answered with install_failed in a result file, so a missing result shows that the
        // path itself was refused.
        jobFile.getParentDirectory().createDirectory();
        jobFile.replaceWithText ("{ \"items\": [] }");
        // Each insert goes to the front, so the parts are added in reverse. The command ends up as
        // env --chdir, the temporary folder, the program, then --install-system and the path if
        // there is one.
        arguments.insert (0, programFile().getFullPathName());
        arguments.insert (0, temporary.folder.getFullPathName());
        arguments.insert (0, "--chdir");
        arguments.insert (0, "env");
        EXPECT_EQ (runProcess (arguments), 1);
        EXPECT_FALSE (resultFile.exists());
    }
}

TEST_F (HelperTest, TheSamePluginTwiceIsInstalledTwiceInOrder)
{
    makeBundle (machineVst3, "Kestrune Summit.vst3", "1.0");
    auto second = archive ("Kestrune Summit.vst3", "2.0");
    auto third = archive ("Kestrune Summit.vst3", "3.0");

    juce::String result;
    // Starting from 1.0, the items lead to 2.0 and then 3.0. Run the other way round they would
    // end at 2.0, so the version in place proves the order.
    EXPECT_EQ (runHelper (jobText ({ { "kestrune-summit", second.getFullPathName(), sha256sumOf (second) },
                                     { "kestrune-summit", third.getFullPathName(), sha256sumOf (third) } }), result), 0);
    EXPECT_EQ (result, "ok");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "3.0"));
    EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_EQ (stagingLeftovers(), juce::StringArray());
    EXPECT_EQ (machineStaging.getChildFile ("trash").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (HelperTest, BundleMappedByAnotherProcessIsInUse)
{
    makeBundle (machineVst3, "Bolvar Echo.vst3", "1.0");
    auto echo = archive ("Bolvar Echo.vst3", "2.0");

    // A process that maps the installed library, the way a host does.
    auto library = machineVst3.getChildFile ("Bolvar Echo.vst3/Contents/x86_64-linux/Bolvar Echo.so");
    juce::ChildProcess host;
    ASSERT_TRUE (host.start (holdMappedCommand (library)));
    // Reading six bytes blocks until the host process has written them, so the helper is not
    // started before the host has reported. The seventh byte stays zero and ends the string.
    char ready[7] {};
    ASSERT_EQ (host.readProcessOutput (ready, 6), 6);

    juce::String result;
    EXPECT_EQ (runHelper (jobText ({ { "bolvar-echo", echo.getFullPathName(), sha256sumOf (echo) } }), result), 1);
    EXPECT_EQ (result, "plugin_in_use");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Bolvar Echo.vst3"), "1.0"));
    // The mapping ends with the process, so the test waits for it to be gone. The same job then
    // succeeds, which shows that the mapping alone caused the refusal.
    host.kill();
    host.waitForProcessToFinish (5000);

    EXPECT_EQ (runHelper (jobText ({ { "bolvar-echo", echo.getFullPathName(), sha256sumOf (echo) } }), result), 0);
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Bolvar Echo.vst3"), "2.0"));
}

TEST_F (HelperTest, BackupOfAnInterruptedRunIsPutBackBeforeTheTrashIsCleared)
{
    // What a run killed between moving the old bundle aside and moving the new one in leaves.
    makeBundle (machineStaging.getChildFile ("trash"), "Quillon Stack.vst3", "1.0")
        .moveFileTo (machineStaging.getChildFile ("trash/Quillon Stack.vst3-3fa9"));
    // A half-moved bundle under its hidden temporary name. Its version 9.9 differs from the
    // archive's 1.0, so the check below can tell which of them ended up in place.
    makeBundle (machineVst3, ".Bolvar Hall.vst3-77.incoming", "9.9");
    machineStaging.getChildFile ("c0ffee/quillon-stack").createDirectory();

    auto hall = archive ("Bolvar Hall.vst3", "1.0");
    juce::String result;
    // The job names only Bolvar Hall, yet the run must first bring back Quillon Stack from the
    // trash. If the trash were cleared before that, the only copy of that bundle would be lost.
    EXPECT_EQ (runHelper (jobText ({ { "bolvar-hall", hall.getFullPathName(), sha256sumOf (hall) } }), result), 0);
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Quillon Stack.vst3"), "1.0"));
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Bolvar Hall.vst3"), "1.0"));
    // The two are the bundle put back and the one just installed. A remaining ".incoming" folder
    // would be counted as a third.
    EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_EQ (stagingLeftovers(), juce::StringArray());
}

// The helper as the install job starts it: requests one line at a time on its
// input, each answered on its output as it is done, whatever the others do.
TEST_F (HelperTest, RequestsOnItsInputAreAnsweredEachInTurn)
{
    makeBundle (machineVst3, "Kestrune Summit.vst3", "1.0");
    auto summit = archive ("Kestrune Summit.vst3", "2.0");
    auto tilt = archive ("Kestrune Tilt.vst3", "2.0");

    // Builds one request line. Without an archive, as for "back" and "remove", it carries only the
    // index, the operation and the id.
    auto request = [] (int index, const juce::String& op, const juce::String& id, const juce::File& zip = {}, const juce::String& digest = {})
    {
        auto text = "{\"index\": " + juce::String (index) + ", \"op\": \"" + op + "\", \"id\": \"" + id + "\"";

        if (zip != juce::File())
            text << ", \"zip\": " << juce::JSON::toString (zip.getFullPathName()) << ", \"sha256\": \"" << digest << "\""
                 << ", \"version\": \"" << archiveVersion (zip) << "\", \"signature\": \"" << signArchive (zip, id) << "\"";

        return text + "}\n";
    };

    auto requests = temporary.folder.getChildFile ("requests");
    // The requests for Kestrune Summit go from 1.0 to 2.0 by the install, back to 1.0 by request 4
    // and to 2.0 again by request 6. Request 2 sends the digest of another archive, and request 5
    // removes a plugin that is not there. The plain text line and the request whose id is an
    // object cannot be accepted as requests, so both are answered with index -1, even though the
    // second one names index 3.
    requests.replaceWithText (request (0, "install", "kestrune-summit", summit, sha256sumOf (summit))
                              + "not a request\n"
                              + request (2, "install", "kestrune-tilt", tilt, sha256sumOf (summit))
                              + "{\"index\": 3, \"op\": \"install\", \"id\": {\"nested\": [1]}}\n"
                              + request (4, "back", "kestrune-summit")
                              + request (5, "remove", "bolvar-echo")
                              + request (6, "back", "kestrune-summit"), false, false, "\n");

    // Requests for different plugins run side by side, so answers come in any
    // order; those for one plugin run in the order given (the end state shows it).
    juce::String output;
    // The argument "-" makes the helper read its input. Program and file reach the shell as $0 and
    // $1, so their paths need no quoting inside the command. The exit code is 1 as soon as some
    // requests fail, even though others were done.
    EXPECT_EQ (runProcess ({ "sh", "-c", "exec \"$0\" --install-system - < \"$1\"", programFile().getFullPathName(),
                             requests.getFullPathName() }, &output, 30000), 1);
    auto answers = juce::StringArray::fromLines (output.trim());
    // "started" comes before any answer, so it is checked and removed before the rest is sorted.
    // In the sorted list -1 comes first, because "-" precedes the digits.
    EXPECT_EQ (answers[0], "started");
    answers.remove (0);
    answers.sort (false);
    EXPECT_EQ (answers,
               juce::StringArray ({
                                    "{\"index\": -1, \"error\": \"install_failed\"}",
                                    "{\"index\": -1, \"error\": \"install_failed\"}",
                                    "{\"index\": 0, \"error\": \"\"}",
                                    "{\"index\": 2, \"error\": \"corrupt_download\"}",
                                    "{\"index\": 4, \"error\": \"\"}",
                                    "{\"index\": 5, \"error\": \"not_installed\"}",
                                    "{\"index\": 6, \"error\": \"\"}" }));

    // Back twice is back where it was: 2.0 in place, 1.0 kept beside the staging folder.
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "2.0"));
    EXPECT_TRUE (isCompleteBundle (machineStaging.getSiblingFile ("previous/Kestrune Summit.vst3"), "1.0"));
    EXPECT_FALSE (machineVst3.getChildFile ("Kestrune Tilt.vst3").exists());
    EXPECT_EQ (stagingLeftovers(), juce::StringArray());

    // An input without line ends, or without end, is refused, never read whole:
    // a line is at most 64 KiB and a run takes at most 1000 requests.
    for (auto* input : { "/dev/zero", "/dev/urandom" })
    {
        // The two inputs press on different limits. /dev/zero never ends its first line, while
        // about one random byte in 256 is a line feed, so /dev/urandom gives many short lines and
        // runs into the limit on requests.
        SCOPED_TRACE (input);
        EXPECT_EQ (runProcess ({ "prlimit", "--as=2000000000", "sh", "-c", "exec \"$0\" --install-system - < \"$1\"",
                                 programFile().getFullPathName(), input }, &output, 30000), 1);
        auto lines = juce::StringArray::fromLines (output.trim());
        EXPECT_EQ (lines[0], "started");
        // 1001 is the "started" line plus one answer for each of at most 1000 requests.
        EXPECT_LE (lines.size(), 1001);

        for (int i = 1; i < lines.size(); ++i)
            EXPECT_EQ (lines[i], "{\"index\": -1, \"error\": \"install_failed\"}");
    }
}

// The helper trusts no digest it is told: a changed archive whose digest was
// made to match, or a build signed for something else, is refused before
// anything is extracted, whichever way the helper is fed.
TEST_F (HelperTest, OnlyThePublishersOwnArchivesAreInstalledFedEitherWay)
{
    auto summit = archive ("Kestrune Summit.vst3", "2.0");
    auto tilt = archive ("Kestrune Tilt.vst3", "2.0");
    juce::MemoryBlock bytes;
    summit.loadFileAsData (bytes);
    // XOR with a value other than zero always changes the byte, so the archive differs in one
    // place while its size stays the same.
    static_cast<char*> (bytes.getData())[bytes.getSize() / 3] ^= 0x55;
    auto tampered = temporary.folder.getChildFile ("tampered.zip");
    tampered.replaceWithData (bytes.getData(), bytes.getSize());
    const auto summitSignature = signArchive (summit, "kestrune-summit");

    struct Case { const char* what; Item item; };
    // Every digest here matches the archive it is sent with, so the refusal has to come from the
    // signature. It is bound to the content, the plugin id and the version: the replayed row sends
    // an unchanged archive with its genuine signature and only claims 2.1 where 2.0 was signed.
    const std::vector<Case> refused {
        { "tampered, digest matching",   { "kestrune-summit", tampered.getFullPathName(), sha256sumOf (tampered), "2.0", summitSignature } },
        { "unsigned",                    { "kestrune-summit", summit.getFullPathName(), sha256sumOf (summit), "2.0", "00" } },
        { "another plugin's signature",  { "kestrune-summit", tilt.getFullPathName(), sha256sumOf (tilt), "2.0", signArchive (tilt, "kestrune-tilt") } },
        { "replayed as a newer version", { "kestrune-summit", summit.getFullPathName(), sha256sumOf (summit), "2.1", summitSignature } },
        { "an unknown key",              { "kestrune-summit", summit.getFullPathName(), sha256sumOf (summit), "2.0",
                                           signArchive (summit, "kestrune-summit", "linux", {}, TestKey::unknown()) } },
    };

    for (auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        juce::String result;
        EXPECT_EQ (runHelper (jobText ({ c.item }), result), 1);
        EXPECT_EQ (result, "not_from_publisher");
        EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (stagingLeftovers(), juce::StringArray());
    }

    // On its input: each refused request answered, the one signed with the second key done.
    auto line = [] (int index, const Item& item)
    {
        return "{\"index\": " + juce::String (index) + ", \"op\": \"install\", \"id\": \"" + item.id + "\", \"zip\": "
               + juce::JSON::toString (item.zip) + ", \"sha256\": \"" + item.sha256 + "\", \"version\": \"" + item.version
               + "\", \"signature\": \"" + item.signature + "\"}\n";
    };

    juce::String lines;

    for (size_t i = 0; i < refused.size(); ++i)
        lines << line ((int) i, refused[i].item);

    // The one good request is signed with the second key, so this also shows that the helper
    // accepts more than one key. It comes last, so the refusals before it must not end the run.
    lines << line (9, { "kestrune-tilt", tilt.getFullPathName(), sha256sumOf (tilt), "2.0",
                        signArchive (tilt, "kestrune-tilt", "linux", {}, TestKey::second()) });

    auto requests = temporary.folder.getChildFile ("requests");
    requests.replaceWithText (lines, false, false, "\n");
    juce::String output;
    EXPECT_EQ (runProcess ({ "sh", "-c", "exec \"$0\" --install-system - < \"$1\"", programFile().getFullPathName(),
                             requests.getFullPathName() }, &output, 30000), 1);

    auto answers = juce::StringArray::fromLines (output.trim());
    EXPECT_EQ (answers[0], "started");
    answers.remove (0);
    answers.sort (false);
    juce::StringArray expected;

    for (size_t i = 0; i < refused.size(); ++i)
        expected.add ("{\"index\": " + juce::String ((int) i) + ", \"error\": \"not_from_publisher\"}");

    expected.add ("{\"index\": 9, \"error\": \"\"}");
    // Sorted as text in the same way as the answers. With more rows, index 10 would sort between 1
    // and 2 in both lists, and they would still match.
    expected.sort (false);
    EXPECT_EQ (answers, expected);
    EXPECT_FALSE (machineVst3.getChildFile ("Kestrune Summit.vst3").exists());
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Tilt.vst3"), "2.0"));
}

// The result goes into the folder the job was named in when the helper started,
// whatever that path names by the end: a folder link swapped meanwhile leads
// nowhere else.
TEST_F (HelperTest, TheResultGoesWhereTheJobWasWhenItStarted)
{
    auto real = temporary.folder.getChildFile ("real");
    auto other = temporary.folder.getChildFile ("other");
    auto link = temporary.folder.getChildFile ("link");
    ASSERT_TRUE (real.createDirectory() && other.createDirectory() && real.createSymbolicLink (link, true));

    auto zip = archive ("Kestrune Summit.vst3", "1.0");
    real.getChildFile ("job-2a.json").replaceWithText (jobText ({ { "kestrune-summit", zip.getFullPathName(), sha256sumOf (zip) } }));

    // The place's turn is held here, so the helper waits after its start while the link changes.
    machineStaging.getChildFile (".lock").create();
    // The lock belongs to this open file. O_CLOEXEC keeps the helper from inheriting it; with a
    // copy of its own, the helper would keep the lock held after the test closes it, and wait for
    // itself.
    auto turn = ::open (machineStaging.getChildFile (".lock").getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ (::flock (turn, LOCK_EX), 0);

    juce::ChildProcess helper;
    ASSERT_TRUE (helper.start ({ programFile().getFullPathName(), "--install-system", link.getChildFile ("job-2a.json").getFullPathName() }, 0));
    // Half a second gives the helper time to find its job through the link and reach the lock. If
    // it looked only after the swap, it would be led to a folder without a job.
    juce::Thread::sleep (500);
    // The link has to change while the lock is still held, because closing the file releases it
    // and lets the helper go on to its result.
    ASSERT_TRUE (link.deleteFile() && other.createSymbolicLink (link, true));
    ::close (turn);

    ASSERT_TRUE (helper.waitForProcessToFinish (30000));
    EXPECT_EQ (helper.getExitCode(), 0u);
    EXPECT_EQ (real.getChildFile ("job-2a.json.result").loadFileAsString(), "ok");
    EXPECT_EQ (other.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Started through pkexec, the helper writes only into a folder of the person who asked.
TEST_F (HelperTest, AJobInAFolderOfSomeoneElseIsRefused)
{
    auto zip = archive ("Kestrune Summit.vst3", "1.0");
    jobFile.getParentDirectory().createDirectory();
    jobFile.replaceWithText (jobText ({ { "kestrune-summit", zip.getFullPathName(), sha256sumOf (zip) } }));

    // pkexec sets PKEXEC_UID to the user who called it. Setting it by hand gives the helper that
    // caller while it still runs as root.
    auto asNobody = [&] { return runProcess ({ "env", "PKEXEC_UID=65534", programFile().getFullPathName(), "--install-system", jobFile.getFullPathName() }); };

    // The job folder still belongs to the user running the test, not to 65534. No result is
    // expected, since writing one would already be a write into that folder.
    EXPECT_EQ (asNobody(), 1);
    EXPECT_FALSE (resultFile.exists());
    EXPECT_FALSE (machineVst3.getChildFile ("Kestrune Summit.vst3").exists());

    ::chown (jobFile.getParentDirectory().getFullPathName().toRawUTF8(), 65534, 65534);
    // Only the owner of the folder has changed. The job file and the archive still belong to the
    // test's user, so the folder's owner is what decides.
    EXPECT_EQ (asNobody(), 0);
    EXPECT_EQ (resultFile.loadFileAsString(), "ok");
}

// A machine-wide plugin folder that is a link leads root's writes elsewhere: refused.
TEST_F (HelperTest, ALinkInPlaceOfThePluginFolderIsRefused)
{
    auto elsewhere = juce::File ("/usr/local/lib/elsewhere");
    // The real folder must be gone before the link can take its name. The target lies under
    // /usr/local/lib as well, so it disappears with the tmpfs.
    ASSERT_TRUE (elsewhere.createDirectory() && machineVst3.deleteRecursively() && elsewhere.createSymbolicLink (machineVst3, true));

    auto zip = archive ("Kestrune Summit.vst3", "1.0");
    juce::String result;
    EXPECT_EQ (runHelper (jobText ({ { "kestrune-summit", zip.getFullPathName(), sha256sumOf (zip) } }), result), 1);
    EXPECT_EQ (result, "install_failed");
    // An empty target shows that nothing was written through the link. The next check shows that
    // the helper did not replace the link with a folder of its own either.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (machineVst3.isSymbolicLink());
}
