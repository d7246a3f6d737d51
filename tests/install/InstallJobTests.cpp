#include "Support.h"
#include "Signatures.h"
#include "services/PublisherSignature.h"
#include "install/Catalog.h"
#include "install/InstallJob.h"
#include "install/Job.h"
#include "BackgroundCalls.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <thread>

namespace
{
    const juce::File machineLib ("/usr/local/lib");
    const juce::File machineVst3 ("/usr/local/lib/vst3");
    const juce::File machineStaging ("/usr/local/lib/kestrune-audio/staging");
    // Has to agree with the numeric ids given to setpriv in installAsNobody, because files are
    // handed to this id so that the job running under it can use them.
    constexpr int nobody = 65534;

    // The install job against a loopback server, with its helper over the
    // machine-wide folders of this test's own mount namespace.
    struct InstallJobTest : public testing::Test
    {
        void SetUp() override
        {
            // Skipping inside SetUp also skips the test body, so no job can touch the real
            // /usr/local/lib when the mounts are not private. TearDown still runs after a skip,
            // which is why it asks the same question again.
            if (! hasPrivateMounts())
                GTEST_SKIP() << "needs root for a private mount namespace";

            // The mount has to come before the folders are created, since it hides whatever was at
            // that path and starts out empty. Each test therefore begins with no installed
            // bundles.
            ASSERT_TRUE (mountTmpfs (machineLib));
            ASSERT_TRUE (machineVst3.createDirectory() && machineStaging.createDirectory());
            folders.dataFolder = temporary.folder.getChildFile ("user/Kestrune Audio");
            folders.commonVst3Folder = machineVst3;
            folders.stagingFolder = machineStaging;
        }

        void TearDown() override
        {
            if (hasPrivateMounts())
            {
                unmount (juce::File ("/usr/bin/pkexec"));
                unmount (machineLib);
            }
        }

        // Builds a one-bundle archive and serves it at the Linux download path for the id. The
        // announce function may alter the digest the server sends, for instance to shorten it, but
        // the return value is the archive's true digest. Publishing an id again replaces its
        // entry.
        juce::String publish (const juce::String& id, const juce::String& bundle, const juce::String& version,
                              std::function<juce::String (const juce::String&)> announce = {})
        {
            auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { bundle }, version);
            auto digest = sha256sumOf (archive);
            // The archive and digest are finished before the lock is taken, so the server never
            // sees an entry for a half-written archive and is not held up while one is built.
            std::lock_guard<std::mutex> guard (server.entriesLock);
            server.entries["/v1/download/" + id + "/linux"] = { archive, announce ? announce (digest) : digest };
            return digest;
        }

        // Runs the job in this process and gives back one code for all of it, empty on success.
        // Tests that need each item's own error call runJob instead.
        juce::String install (const std::vector<InstallItem>& items)
        {
            return runInstall (folders, server.server.address(), "tok", items, programFile());
        }

        // Lists files at any depth below the data folder, relative to it. Empty directories do not
        // count, so a job may leave its folder structure behind and still pass.
        juce::StringArray userLeftovers() const
        {
            juce::StringArray names;
            for (auto& f : folders.dataFolder.findChildFiles (juce::File::findFiles, true))
                names.add (f.getRelativePathFrom (folders.dataFolder));
            return names;
        }

        // A stand-in for pkexec: a shell script mounted over it for this test only.
        void standInPkexec (const juce::String& script, bool executable = true)
        {
            // The script records its arguments, signal masks and environment before the test's own
            // lines run, so they are there even when those lines exit at once. The loop reads from
            // /proc and not from standard input, which leaves the job's requests unread for the
            // test's lines. Each run overwrites the records, so they describe the latest one.
            auto file = temporary.folder.getChildFile ("pkexec");
            file.replaceWithText ("#!/bin/bash\necho \"$@\" > " + temporary.folder.getChildFile ("pkexec-args").getFullPathName().quoted() + "\n"
                                  "while read -r name value; do case $name in SigBlk:|SigIgn:) echo \"$name $value\";; esac; done < /proc/$$/status > " + temporary.folder.getChildFile ("pkexec-signals").getFullPathName().quoted() + "\n"
                                  "env > " + temporary.folder.getChildFile ("pkexec-environment").getFullPathName().quoted() + "\n"
                                  + script + "\n", false, false, "\n");
            file.setExecutePermission (executable);
            // A failed assertion here returns from this helper only, and the calling test carries
            // on.
            ASSERT_TRUE (bindMount (file, juce::File ("/usr/bin/pkexec")));
        }

        // Runs the job as an unprivileged user, so that it must go through pkexec.
        // Its progress reports land in progressFile, one JSON object a line.
        juce::String installAsNobody (const juce::StringArray& items, const juce::StringArray& options = {})
        {
            progressFile.replaceWithText ({});

            for (auto& f : temporary.folder.findChildFiles (juce::File::findFilesAndDirectories, true))
                ::chown (f.getFullPathName().toRawUTF8(), nobody, nobody);
            ::chown (temporary.folder.getFullPathName().toRawUTF8(), nobody, nobody);

            juce::StringArray command { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                        "env", "LANGUAGE=pt_BR:en", "LANG=pt_BR.UTF-8", "LC_MESSAGES=pt_BR.UTF-8", "LC_ALL=",
                                        jobRunnerFile().getFullPathName(), "--progress", progressFile.getFullPathName() };
            command.addArray (options);
            command.addArray ({ folders.dataFolder.getFullPathName(),
                                        server.server.address(), "tok", programFile().getFullPathName() });
            command.addArray (items);

            juce::String output;
            runProcess (command, &output);
            return output.trim();
        }

        // The phases the last run through installAsNobody reported, each once in a row.
        juce::StringArray phasesReported() const
        {
            juce::StringArray phases;

            for (auto& line : juce::StringArray::fromLines (progressFile.loadFileAsString()))
            {
                auto phase = juce::JSON::parse (line)["phase"].toString();

                // Indexing an empty StringArray yields an empty string, so the first phase is
                // added without a special case. Only neighbours are merged: downloading,
                // downloading, verifying, downloading becomes three entries, not two. A line
                // without a phase is skipped.
                if (phase.isNotEmpty() && phases[phases.size() - 1] != phase)
                    phases.add (phase);
            }

            return phases;
        }

        // Members are initialised in this order, and progressFile is built from the temporary
        // folder, so temporary has to stay ahead of it.
        TemporaryFolder temporary;
        juce::File progressFile = temporary.folder.getChildFile ("progress");
        Folders folders;
        FileServer server;
    };
}

// Covers a replaced bundle and a new one in the same job. The second digest is sent with leading
// spaces and in upper case, and must still be accepted. The requested versions, 1.4.2-beta and an
// empty one, need not equal the version inside the bundle.
TEST_F (InstallJobTest, DownloadsVerifiesInstallsAndCleansUp)
{
    makeBundle (machineVst3, "Kestrune Summit.vst3", "1.0");
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.4.2");
    publish ("quillon-stack", "Quillon Stack.vst3", "2.0", [] (auto d) { return "  " + d.toUpperCase(); });

    EXPECT_EQ (install ({ { "kestrune-summit", "1.4.2-beta" }, { "quillon-stack", "" } }), "");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.4.2"));
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Quillon Stack.vst3"), "2.0"));
    EXPECT_EQ (userLeftovers(), juce::StringArray());

    // The two download side by side, so their requests come in either order.
    auto requests = server.server.requests();
    // Sorting puts kestrune before quillon whatever the order of arrival, which gives the indexes
    // below a fixed meaning.
    requests.sort (false);
    ASSERT_EQ (requests.size(), 2);
    EXPECT_TRUE (requests[0].startsWith ("GET /v1/download/kestrune-summit/linux HTTP/1.1\r\n"));
    EXPECT_TRUE (requests[1].startsWith ("GET /v1/download/quillon-stack/linux HTTP/1.1\r\n"));
    EXPECT_TRUE (requests[0].contains ("\r\nAuthorization: Bearer tok\r\n"));
}

// Items are independent: the one that could not be had is named with its code,
// and the other is installed all the same.
TEST_F (InstallJobTest, AFailedItemIsNamedAndTheOthersAreInstalled)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    publish ("kestrune-tilt", "Kestrune Tilt.vst3", "1.0", [] (auto) { return juce::String(); });
    publish ("kestrune-lane", "Kestrune Lane.vst3", "1.0", [] (auto d) { return d.substring (1); });
    publish ("kestrune-press", "Kestrune Press.vst3", "1.0", [] (auto d) { return d + "0"; });
    publish ("bolvar-chant", "Bolvar Chant.vst3", "1.0", [] (auto d) { return d.replaceSection (3, 1, "g"); });
    // 64 valid hexadecimal digits, so the format is fine and only comparison with the received
    // bytes can reject it.
    publish ("bolvar-clamp", "Bolvar Clamp.vst3", "1.0", [] (auto) { return juce::String::repeatedString ("ab", 32); });
    {
        std::lock_guard<std::mutex> guard (server.entriesLock);
        // The third value is the HTTP status. A 401 is expected to end the job as unauthorized,
        // while the 503 below counts against its own item as not_available.
        server.entries["/v1/download/bolvar-hall/linux"] = { {}, {}, 401 };
        server.entries["/v1/download/bolvar-echo/linux"] = { {}, {}, 503 };
    }

    struct Case { juce::String second; juce::String code; };

    const std::vector<Case> cases {
        { "kestrune-nope",  "install_failed" },
        { "kestrune-tilt",  "corrupt_download" },   // no digest header
        { "kestrune-lane",  "corrupt_download" },   // 63 characters
        { "kestrune-press", "corrupt_download" },   // 65 characters
        { "bolvar-chant",   "corrupt_download" },   // not hexadecimal
        { "bolvar-clamp",   "corrupt_download" },   // another file's digest
        { "bolvar-echo",    "not_available" },
        { "quillon-stack",  "not_available" },      // nothing published
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.second.toStdString());
        // Pairs a good item with the failing one. The job as a whole must carry the failing item's
        // code even though the first item succeeded.
        auto result = runJob (folders, { server.server.address(), "tok", programFile() },
                              { Place::system, { { "kestrune-summit", "1.0" }, { c.second, "1.0" } }, {}, {} });
        EXPECT_EQ (result.error, c.code);
        ASSERT_EQ (result.items.size(), 2u);
        EXPECT_EQ (result.items[0].error, "");
        EXPECT_EQ (result.items[1].plugin, c.second);
        EXPECT_EQ (result.items[1].error, c.code);
        EXPECT_EQ (userLeftovers(), juce::StringArray());
        EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.0"));
        // Exactly one entry means the failed item left nothing beside the good bundle, not even a
        // partial folder.
        EXPECT_EQ (machineVst3.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        // Removed so that the next case has to install it anew and cannot pass on the bundle from
        // this one.
        machineVst3.getChildFile ("Kestrune Summit.vst3").deleteRecursively();
    }

    // A refused token ends the job with it, and leaves nothing behind.
    EXPECT_EQ (install ({ { "bolvar-hall", "1.0" } }), "unauthorized");
    EXPECT_EQ (userLeftovers(), juce::StringArray());

    // Only failures: no helper, the first item's code.
    EXPECT_EQ (install ({ { "bolvar-echo", "1.0" }, { "kestrune-tilt", "1.0" } }), "not_available");

    // An empty list is a success and sends no request, so it adds nothing to the count below.
    EXPECT_EQ (install ({}), "");
    // Eight cases of two items would make 16 requests, but kestrune-nope fails without one,
    // leaving 15. The refused token adds 1 and the last pair of failures 2, so 18 in all. The
    // total also shows that failed downloads are not tried again.
    EXPECT_EQ (server.server.requests().size(), 2 * (int) cases.size() - 1 + 1 + 2);
}

// The server drops the first response after 1000 bytes. The second request must ask for the rest
// from offset 1000, and the joined archive must still match its digest for the install to succeed.
TEST_F (InstallJobTest, ABodyCutShortIsFetchedAgainFromWhereItStopped)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    {
        std::lock_guard<std::mutex> guard (server.entriesLock);
        server.entries["/v1/download/kestrune-summit/linux"].cutOnceAfter = 1000;
    }

    EXPECT_EQ (install ({ { "kestrune-summit", "1.0" } }), "");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.0"));

    auto requests = server.server.requests();
    ASSERT_EQ (requests.size(), 2);
    EXPECT_TRUE (requests[1].contains ("\r\nRange: bytes=1000-\r\n"));
}

// What was verified and handed over is finished; what was still on its way is cancelled.
TEST_F (InstallJobTest, AStopRequestCancelsWhatIsStillDownloadingAndLeavesNothing)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    publish ("kestrune-tilt", "Kestrune Tilt.vst3", "1.0");
    {
        std::lock_guard<std::mutex> guard (server.entriesLock);
        // At 1000 bytes a second this archive is still on its way when the stop comes after one
        // second, while the other has no such limit and should be installed by then.
        server.entries["/v1/download/kestrune-tilt/linux"].bytesPerSecond = 1000;
    }

    auto stop = std::make_shared<StopRequest>();
    // The thread holds its own share of the stop request, so the object outlives the scope even if
    // the job ends before the second is up.
    std::thread canceller ([stop] { juce::Thread::sleep (1000); stop->request(); });
    juce::String answer;
    {
        // The request applies only while this scope lives, so the scope has to enclose the job.
        // The thread is joined after it closes.
        StopScope scope (stop);
        answer = install ({ { "kestrune-summit", "1.0" }, { "kestrune-tilt", "1.0" } });
    }
    canceller.join();

    EXPECT_EQ (answer, "cancelled");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.0"));
    EXPECT_FALSE (machineVst3.getChildFile ("Kestrune Tilt.vst3").exists());
    EXPECT_EQ (userLeftovers(), juce::StringArray());
}

// The same person's job for everyone and job only for them, at once: each has
// downloads of its own, so neither takes, replaces or deletes the other's.
TEST_F (InstallJobTest, TwoJobsOfOnePersonInTwoPlacesKeepTheirDownloadsApart)
{
    folders.userVst3Folder = temporary.folder.getChildFile ("user/.vst3");
    folders.userWorkFolder = temporary.folder.getChildFile ("user/work");
    std::vector<InstallItem> items;

    for (auto& plugin : pluginCatalog())
    {
        auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { plugin.name + ".vst3" }, "1.0");
        std::lock_guard<std::mutex> guard (server.entriesLock);
        server.entries["/v1/download/" + plugin.id + "/linux"] = { archive, sha256sumOf (archive), 200, 10000 };
        items.push_back ({ plugin.id, "1.0" });
    }

    JobResult forEveryone, forMe;
    std::thread everyone ([&] { forEveryone = runJob (folders, { server.server.address(), "tok", programFile() }, { Place::system, items, {}, {} }); });
    forMe = runJob (folders, { server.server.address(), "tok", programFile() }, { Place::user, items, {}, {} });
    everyone.join();

    EXPECT_EQ (forEveryone.error, "");
    EXPECT_EQ (forMe.error, "");

    for (auto& plugin : pluginCatalog())
    {
        EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile (plugin.name + ".vst3"), "1.0")) << plugin.name;
        EXPECT_TRUE (isCompleteBundle (folders.userVst3Folder.getChildFile (plugin.name + ".vst3"), "1.0")) << plugin.name;
    }

    EXPECT_EQ (userLeftovers(), juce::StringArray());
    EXPECT_EQ (folders.dataFolder.getChildFile ("downloads").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Only digits and dots of the version reach the file name: v1.4.2-beta+7 gives 1.4.27, the 7
// joining the 2 once the text between them is gone. A version without digits leaves that part
// empty and is still accepted. The digest is sent in upper case but must come back as publish
// returned it.
TEST_F (InstallJobTest, DownloadPluginNamesTheArchiveByTheDigitsOfTheVersion)
{
    auto digest = publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0", [] (auto d) { return d.toUpperCase(); });

    JobItem item;
    ASSERT_EQ (downloadPlugin (folders, server.server.address(), "tok", { "kestrune-summit", "v1.4.2-beta+7" }, item), "");
    EXPECT_EQ (item.id, "kestrune-summit");
    EXPECT_EQ (item.zip, folders.dataFolder.getChildFile ("downloads/kestrune-summit-1.4.27.zip"));
    EXPECT_EQ (item.sha256, digest);
    EXPECT_TRUE (item.zip.existsAsFile());

    ASSERT_EQ (downloadPlugin (folders, server.server.address(), "tok", { "kestrune-summit", "beta" }, item), "");
    EXPECT_EQ (item.zip.getFileName(), "kestrune-summit-.zip");
}

TEST_F (InstallJobTest, PkexecOutcomes)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    auto answers = [] (const juce::String& error) { return "echo started; read -r request; echo '{\"index\": 0, \"error\": \"" + error + "\"}'"; };

    struct Case { const char* what; juce::String script; bool executable; juce::String answer; bool started; };

    const std::vector<Case> cases {
        { "dismissed",         "echo 'Error executing command as another user: Request dismissed' >&2; exit 126", true, "permission_refused", false },
        { "refused",           "echo 'Error executing command as another user: Not authorized' >&2; exit 127", true, "not_authorized", false },
        { "no agent",          "echo 'Error creating textual authentication agent: Error opening current controlling terminal for the process' >&2; exit 127", true, "no_agent", false },
        { "no agent found",    "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127", true, "no_agent", false },
        { "other failure",     "echo 'Error executing command as another user: Something else' >&2; exit 127", true, "install_failed", false },
        { "cannot start",      "exit 0", false, "install_failed", false },
        { "never started",     "exit 0", true, "install_failed", false },
        { "no answer",         "echo started; exit 0", true, "install_failed", true },
        { "in use",            answers ("plugin_in_use"), true, "plugin_in_use", true },
        { "unknown code",      answers ("odd_code"), true, "odd_code", true },
        { "ok",                answers (""), true, "ok", true },
    };

    // Refused at the prompt, the verified archive waits for the retry (which takes it); otherwise nothing stays.
    const juce::StringArray kept { "downloads/verified/kestrune-summit-1.0.zip", "downloads/verified/kestrune-summit-1.0.zip.verified" };
    const juce::StringArray refusals { "permission_refused", "not_authorized", "no_agent" };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        standInPkexec (c.script, c.executable);
        EXPECT_EQ (installAsNobody ({ "kestrune-summit=1.0" }), c.answer);
        auto left = userLeftovers();
        left.sort (false);
        EXPECT_EQ (left, refusals.contains (c.answer) ? kept : juce::StringArray()) << left.joinIntoString (", ");

        // The prompt comes first, before any download; the work begins only with the helper's own line.
        auto phases = phasesReported();
        EXPECT_EQ (phases[0], "authorizing");
        EXPECT_EQ (phases.contains ("installing"), c.started);
        unmount (juce::File ("/usr/bin/pkexec"));
    }

    // The prompt comes in the person's language: pkexec gets their locale, never LC_ALL=C.
    auto environment = juce::StringArray::fromLines (temporary.folder.getChildFile ("pkexec-environment").loadFileAsString());
    environment.sort (false);
    environment.removeString ("PWD=" + juce::File::getCurrentWorkingDirectory().getFullPathName());
    environment.removeEmptyStrings();
    for (auto& shellOwn : { "SHLVL=", "_=", "PWD=" })
        for (int i = environment.size(); --i >= 0;)
            if (environment[i].startsWith (shellOwn))
                environment.remove (i);
    EXPECT_EQ (environment, juce::StringArray ("LANG=pt_BR.UTF-8", "LANGUAGE=pt_BR:en", "LC_MESSAGES=pt_BR.UTF-8",
                                               "PATH=/usr/sbin:/usr/bin:/sbin:/bin"));

    // pkexec is asked to run this very program in its helper role, requests on its input.
    auto arguments = temporary.folder.getChildFile ("pkexec-args").loadFileAsString().trim();
    EXPECT_EQ (arguments, programFile().getFullPathName() + " --install-system -");

    // Started with default signal handling and nothing blocked, whatever the caller ignores or blocks.
    auto signals = juce::StringArray::fromLines (temporary.folder.getChildFile ("pkexec-signals").loadFileAsString().trim());
    ASSERT_EQ (signals.size(), 2);
    EXPECT_EQ (signals[0], "SigBlk: 0000000000000000");
    EXPECT_EQ (signals[1].fromFirstOccurrenceOf (" ", false, false).getHexValue64() & (1 << (SIGPIPE - 1)), 0);
}

// A wrong administrator password is said as such, and the retry downloads nothing
// again that is still as it was verified: the digest and the publisher's
// signature are both checked again before a kept archive is handed over.
TEST_F (InstallJobTest, AWrongPasswordKeepsTheVerifiedDownloadsForTheRetry)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    publish ("bolvar-echo", "Bolvar Echo.vst3", "1.0");
    publish ("kestrune-tilt", "Kestrune Tilt.vst3", "1.0");
    const juce::StringArray items { "kestrune-summit=1.0", "bolvar-echo=1.0", "kestrune-tilt=1.0" };

    // The refusal comes as a person's would, after the downloads (which begin with
    // the prompt) are through; an instant one can end the job before they are.
    standInPkexec ("sleep 1; echo 'Error executing command as another user: Not authorized' >&2; exit 127");
    EXPECT_EQ (installAsNobody (items), "not_authorized");
    EXPECT_EQ (server.server.requests().size(), 3);
    unmount (juce::File ("/usr/bin/pkexec"));

    // Each kept archive carries what it was verified against: digest, version, signature.
    auto verified = folders.dataFolder.getChildFile ("downloads/verified");
    auto summitNote = juce::JSON::parse (verified.getChildFile ("kestrune-summit-1.0.zip.verified").loadFileAsString());
    auto summitZip = verified.getChildFile ("kestrune-summit-1.0.zip");
    EXPECT_EQ (summitNote["sha256"].toString(), sha256sumOf (summitZip));
    EXPECT_EQ (summitNote["version"].toString(), "1.0");
    EXPECT_EQ (summitNote["signature"].toString(), signArchive (summitZip, "kestrune-summit"));

    // A kept archive that no longer matches its digest is fetched again.
    auto echo = verified.getChildFile ("bolvar-echo-1.0.zip");
    ASSERT_TRUE (echo.existsAsFile());
    echo.appendText ("x");

    // So is one changed together with its digest: the signature no longer fits.
    auto tilt = verified.getChildFile ("kestrune-tilt-1.0.zip");
    auto tiltNote = verified.getChildFile ("kestrune-tilt-1.0.zip.verified");
    auto other = makePluginArchive (temporary.folder.getChildFile ("elsewhere"), { "Kestrune Tilt.vst3" }, "6.6");
    ASSERT_TRUE (tilt.existsAsFile() && tiltNote.existsAsFile() && other.copyFileTo (tilt));
    ASSERT_TRUE (tiltNote.replaceWithText (tiltNote.loadFileAsString().replace (juce::JSON::parse (tiltNote.loadFileAsString())["sha256"].toString(),
                                                                                 sha256sumOf (other))));

    standInPkexec ("\"$@\"");
    ::chown (machineVst3.getFullPathName().toRawUTF8(), nobody, nobody);
    ::chown (machineStaging.getFullPathName().toRawUTF8(), nobody, nobody);
    EXPECT_EQ (installAsNobody (items), "ok");

    auto requests = server.server.requests();
    ASSERT_EQ (requests.size(), 5);
    requests.removeRange (0, 3);
    requests.sort (false);
    EXPECT_TRUE (requests[0].startsWith ("GET /v1/download/bolvar-echo/linux "));
    EXPECT_TRUE (requests[1].startsWith ("GET /v1/download/kestrune-tilt/linux "));
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.0"));
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Bolvar Echo.vst3"), "1.0"));
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Tilt.vst3"), "1.0"));
    EXPECT_EQ (userLeftovers(), juce::StringArray());
}

// Cancel while the administrator is still asked ends the request: the prompt
// goes, and answering it later installs nothing.
TEST_F (InstallJobTest, CancelWhileTheAdministratorIsAskedEndsTheRequest)
{
    publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0");
    auto pid = temporary.folder.getChildFile ("prompt-pid");
    standInPkexec ("echo $$ > " + pid.getFullPathName().quoted() + "; sleep 4 < /dev/null > /dev/null 2>&1; exec \"$@\"");
    ::chown (machineVst3.getFullPathName().toRawUTF8(), nobody, nobody);
    ::chown (machineStaging.getFullPathName().toRawUTF8(), nobody, nobody);

    auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (installAsNobody ({ "kestrune-summit=1.0" }, { "--cancel-after", "1000" }), "cancelled");
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 3500u) << "it did not wait for the prompt's answer";

    juce::Thread::sleep (4000);
    EXPECT_FALSE (machineVst3.getChildFile ("Kestrune Summit.vst3").exists());
    EXPECT_NE (::kill (pid.loadFileAsString().trim().getIntValue(), 0), 0) << "the prompt's request has ended";
    EXPECT_EQ (userLeftovers(), juce::StringArray());
}

TEST_F (InstallJobTest, ThroughPkexecTheHelperGetsEachVerifiedArchiveOnItsInput)
{
    auto digest = publish ("kestrune-summit", "Kestrune Summit.vst3", "1.0", [] (auto d) { return d.toUpperCase(); });
    auto copy = temporary.folder.getChildFile ("requests-copy");

    // Keeps a copy of what the helper is told, then runs the helper for real (as
    // this same user, over machine-wide folders that user may write here).
    standInPkexec ("tee " + copy.getFullPathName().quoted() + " | \"$@\"");
    ::chown (machineVst3.getFullPathName().toRawUTF8(), nobody, nobody);
    ::chown (machineStaging.getFullPathName().toRawUTF8(), nobody, nobody);

    EXPECT_EQ (installAsNobody ({ "kestrune-summit=1.0" }), "ok");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "1.0"));
    EXPECT_EQ (userLeftovers(), juce::StringArray());

    auto phases = phasesReported();
    EXPECT_EQ (phases[0], "authorizing");
    EXPECT_TRUE (phases.contains ("installing") && phases.contains ("verifying"));

    // The archive lies in the job's own folder of downloads.
    auto request = copy.loadFileAsString();
    auto zip = juce::File (juce::JSON::parse (request)["zip"].toString());
    EXPECT_EQ (zip.getFileName(), "kestrune-summit-1.0.zip");
    EXPECT_EQ (zip.getParentDirectory().getParentDirectory(), folders.dataFolder.getChildFile ("downloads"));
    EXPECT_EQ (request, "{\"index\": 0, \"op\": \"install\", \"id\": \"kestrune-summit\", \"zip\": " + juce::JSON::toString (zip.getFullPathName())
                        + ", \"sha256\": \"" + digest.toLowerCase() + "\", \"version\": \"1.0\", \"signature\": \""
                        + TestKey::first().sign (archiveStatement ("kestrune-summit", "1.0", "linux", digest)) + "\"}\n");
}

// With the macOS layout each plugin is two bundles, installed into the user's own folders. Older
// copies in the common folders have to go, or two versions would stay side by side.
TEST_F (InstallJobTest, OtherLayoutInstallsInProcessAndRemovesSharedCopies)
{
    Folders mac;
    mac.platform = Folders::macLayout;
    mac.dataFolder = temporary.folder.getChildFile ("mac/data");
    mac.componentFolder = temporary.folder.getChildFile ("mac/Components");
    mac.vst3Folder = temporary.folder.getChildFile ("mac/VST3");
    mac.commonComponentFolder = temporary.folder.getChildFile ("mac/Library/Components");
    mac.commonVst3Folder = temporary.folder.getChildFile ("mac/Library/VST3");

    // Stored by hand because publish packs a single bundle and always uses the Linux path.
    auto archive = makePluginArchive (temporary.folder, { "Bolvar Chant.component", "Bolvar Chant.vst3" }, "3.0");
    {
        std::lock_guard<std::mutex> guard (server.entriesLock);
        server.entries["/v1/download/bolvar-chant/mac"] = { archive, sha256sumOf (archive) };
    }

    makeBundle (mac.commonComponentFolder, "Bolvar Chant.component", "1.0");
    makeBundle (mac.commonVst3Folder, "Bolvar Chant.vst3", "1.0");
    makeBundle (mac.vst3Folder, "Bolvar Chant.vst3", "2.0");

    // No helper: the executable is never started in this layout.
    ASSERT_EQ (runInstall (mac, server.server.address(), "tok", { { "bolvar-chant", "3.0" } }, juce::File ("/nonexistent")), "");
    EXPECT_TRUE (isCompleteBundle (mac.componentFolder.getChildFile ("Bolvar Chant.component"), "3.0"));
    EXPECT_TRUE (isCompleteBundle (mac.vst3Folder.getChildFile ("Bolvar Chant.vst3"), "3.0"));
    EXPECT_FALSE (mac.commonComponentFolder.getChildFile ("Bolvar Chant.component").exists());
    EXPECT_FALSE (mac.commonVst3Folder.getChildFile ("Bolvar Chant.vst3").exists());

    // Only the (empty) trash may stay behind in the user's staging folder.
    for (auto& f : mac.dataFolder.findChildFiles (juce::File::findFiles, true))
        ADD_FAILURE() << f.getFullPathName();

    // An archive holding only one of the two bundles is refused before anything moves.
    auto half = makePluginArchive (temporary.folder, { "Bolvar Chant.vst3" }, "4.0");
    {
        std::lock_guard<std::mutex> guard (server.entriesLock);
        server.entries["/v1/download/bolvar-chant/mac"] = { half, sha256sumOf (half) };
    }
    EXPECT_EQ (runInstall (mac, server.server.address(), "tok", { { "bolvar-chant", "4.0" } }, {}), "corrupt_download");
    EXPECT_TRUE (isCompleteBundle (mac.vst3Folder.getChildFile ("Bolvar Chant.vst3"), "3.0"));
}

// Both items lead to the same archive name, kestrune-summit-2.0.zip, so neither download nor its
// clean-up may spoil the other.
TEST_F (InstallJobTest, TheSamePluginTwiceInOneJobIsInstalled)
{
    makeBundle (machineVst3, "Kestrune Summit.vst3", "1.0");
    publish ("kestrune-summit", "Kestrune Summit.vst3", "2.0");

    EXPECT_EQ (install ({ { "kestrune-summit", "2.0" }, { "kestrune-summit", "2.0" } }), "");
    EXPECT_TRUE (isCompleteBundle (machineVst3.getChildFile ("Kestrune Summit.vst3"), "2.0"));
    EXPECT_EQ (userLeftovers(), juce::StringArray());
}

// Two archives from a server that sends each at a fixed rate, one with its length
// announced and one without: every step is reported in order, byte counts grow to
// the archive's size, and byte counts come no more often than ten times a second.
TEST_F (InstallJobTest, ReportsEachStepWithGrowingByteCountsAtMostTenTimesASecond)
{
    constexpr int rate = 3 << 20;   // 3 MiB/s: a 2 MiB archive takes about 0.7 s, in 32 reads
    juce::StringArray ids { "kestrune-summit", "quillon-stack" };
    std::vector<juce::int64> sizes;

    for (int i = 0; i < 2; ++i)
    {
        auto bundle = i == 0 ? "Kestrune Summit.vst3" : "Quillon Stack.vst3";
        auto archive = makePluginArchive (temporary.folder.getChildFile ("server"), { bundle }, "2.0", 3, 1000, 2 << 20);
        sizes.push_back (archive.getSize());
        std::lock_guard<std::mutex> guard (server.entriesLock);
        // The values after the digest are the status, the rate in bytes a second and whether the
        // length is announced. Only the first item announces it, so the second has to report a
        // total of -1 while downloading.
        server.entries["/v1/download/" + ids[i] + "/linux"] = { archive, sha256sumOf (archive), 200, rate, i == 0 };
    }

    struct Seen { InstallProgress progress; double at; };
    std::vector<Seen> seen;

    auto error = runInstall (folders, server.server.address(), "tok", { { ids[0], "2.0" }, { ids[1], "2.0" } }, programFile(),
                             [&] (const InstallProgress& p) { seen.push_back ({ p, juce::Time::getMillisecondCounterHiRes() }); });
    ASSERT_EQ (error, "");

    // The items' steps, in order. The elevated part is the whole job's,
    // told once as the last item's: the helper starts with the job, whenever it
    // comes in between the downloads.
    std::vector<std::pair<int, juce::String>> steps;
    int helperStarts = 0;

    for (auto& s : seen)
    {
        EXPECT_EQ (s.progress.count, 2);
        EXPECT_EQ (s.progress.plugin, ids[s.progress.index]);

        // Checked and then left out of the steps, because it belongs to the whole job and may fall
        // between any two of them. With two items the last index is 1, and no byte counts apply.
        if (s.progress.phase == InstallProgress::Phase::installing)
        {
            ++helperStarts;
            EXPECT_EQ (s.progress.index, 1);
            EXPECT_EQ (s.progress.received, 0);
            EXPECT_EQ (s.progress.total, -1);
            continue;
        }

        std::pair<int, juce::String> step { s.progress.index, phaseName (s.progress.phase) };
        if (steps.empty() || steps.back() != step)
            steps.push_back (step);
    }

    // The two download side by side: each item's own steps come in order.
    for (int index = 0; index < 2; ++index)
    {
        // Repeats are merged again after filtering. If item 0 reports downloading, item 1 reports,
        // and item 0 reports downloading once more, the shared list holds two entries for item 0,
        // but its own list holds one.
        std::vector<juce::String> own;

        for (auto& step : steps)
            if (step.first == index && (own.empty() || own.back() != step.second))
                own.push_back (step.second);

        EXPECT_EQ (own, (std::vector<juce::String> { "downloading", "verifying" })) << index;
    }

    EXPECT_EQ (helperStarts, 1);

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (ids[index].toStdString());
        std::vector<Seen> bytes;

        for (auto& s : seen)
            if (s.progress.index == index && s.progress.phase == InstallProgress::Phase::downloading)
                bytes.push_back (s);

        ASSERT_GE (bytes.size(), 2u);
        EXPECT_EQ (bytes.front().progress.received, 0);
        EXPECT_EQ (bytes.back().progress.received, sizes[(size_t) index]);
        EXPECT_EQ (bytes.back().progress.total, index == 0 ? sizes[0] : -1);

        std::set<juce::int64> distinct;

        for (size_t i = 1; i < bytes.size(); ++i)
        {
            EXPECT_GE (bytes[i].progress.received, bytes[i - 1].progress.received);
            distinct.insert (bytes[i].progress.received);

            // Only the final count may follow its predecessor sooner: it goes out when the step ends.
            if (i + 1 < bytes.size())
                EXPECT_GE (bytes[i].at - bytes[i - 1].at, 75.0) << "report " << i;
        }

        // The archive came in 32 reads over about 0.7 s: a few counts in between, far fewer than reads.
        auto lasted = bytes.back().at - bytes.front().at;
        // The opening 0 is not put in the set unless it is repeated, so at least two different
        // counts before the final one are normally needed.
        EXPECT_GE (distinct.size(), 3u);
        // For a download of 700 ms this allows 7 + 3 = 10 reports, well under the 32 reads. The 3
        // makes room for the first and last reports and rounding.
        EXPECT_LE ((double) bytes.size(), lasted / 100.0 + 3.0);

        auto verifying = std::find_if (seen.begin(), seen.end(), [index] (auto& s)
                                       { return s.progress.index == index && s.progress.phase == InstallProgress::Phase::verifying; });
        // Has to stop the test when nothing was found, since the lines below dereference the
        // iterator.
        ASSERT_NE (verifying, seen.end());
        EXPECT_EQ (verifying->progress.received, sizes[(size_t) index]);
        // By this step the size is known from the finished download, so the total is exact even
        // for the item whose length was not announced.
        EXPECT_EQ (verifying->progress.total, sizes[(size_t) index]);
    }

}
