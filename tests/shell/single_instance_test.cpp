/*
 * Tries the single-instance claim and the hand-over of a second start with real processes, sockets
 * and folders. For the hand-over the test program runs its own executable again as a client, under
 * another user id if asked; the client prints what it got back, and the test compares that with
 * what the listener heard. Messages must keep running in the parent meanwhile. The other test
 * offers unsuitable runtime folders and expects the claim to move to the fallback folder. Both
 * tests skip themselves without root.
 */
#include "platform/Platform.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
    // Serves as user id and group id alike; it has to differ from root, which runs these tests.
    constexpr int nobody = 65534;

    juce::File runtimeFolder()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));
    }

    /** The hand-over as a client process of the given user sees it: "connected"
        once the socket took the connection, then what the instance answered. */
    juce::String handOverAs (int user, const juce::File& socket, const juce::String& commandLine)
    {
        juce::StringArray command;

        // Only a change of user needs setpriv; --clear-groups drops the caller's extra groups,
        // which would otherwise stay with the client.
        if (user != (int) ::getuid())
            command.addArray ({ "setpriv", "--reuid=" + juce::String (user), "--regid=" + juce::String (user), "--clear-groups" });

        command.addArray ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                            "--hand-over", socket.getFullPathName(), commandLine });

        juce::ChildProcess client;

        if (! client.start (command))
            return "<not started>";

        // The client's output arrives while this thread keeps delivering messages.
        juce::String output;
        // Ten seconds outlast the client's own three-second wait for an answer. The output is a
        // few bytes, so it fits in the pipe and can be read after the client has ended.
        runMessagesUntil ([&] { return ! client.isRunning(); }, 10000);
        output = client.readAllProcessOutput();
        return output.trim();
    }
}

// "--hand-over SOCKET TEXT": connects, sends the text and prints what comes back.
int handOverClient (const char* socketPath, const char* text)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so the path stays terminated; a
    // longer path would be cut.
    std::strncpy (address.sun_path, socketPath, sizeof (address.sun_path) - 1);

    auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0 || ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        return 1;

    // Flushed before the write: if the instance has already closed the connection, the write can
    // raise SIGPIPE and end the client with its output still buffered.
    std::printf ("connected ");
    std::fflush (stdout);
    [[maybe_unused]] auto written = ::write (fd, text, std::strlen (text));
    ::shutdown (fd, SHUT_WR);

    // The last byte is never read into, so the text stays terminated. On a timeout or a close
    // without an answer it is empty, and only "connected" is printed.
    char answer[16] {};
    pollfd entry { fd, POLLIN, 0 };

    if (::poll (&entry, 1, 3000) > 0)
        [[maybe_unused]] auto received = ::read (fd, answer, sizeof (answer) - 1);

    std::printf ("%s\n", answer);
    ::close (fd);
    return 0;
}

TEST (SingleInstance, OnlyTheSameUsersStartsAreHandedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a client as another user";

    platform::SingleInstance instance;
    ASSERT_TRUE (instance.claim ("first"));

    juce::StringArray heard;
    instance.setListener ([&] (const juce::String& commandLine) { heard.add (commandLine); });

    // Let the other user reach the socket at all, so that only the check of
    // the peer's user id stands in the way.
    auto socket = runtimeFolder().getChildFile ("kestrune-access.socket");
    ASSERT_TRUE (socket.exists());
    // 0711 lets others pass through the folder without listing it; connecting also needs write
    // permission on the socket, which the next line gives.
    ASSERT_EQ (::chmod (runtimeFolder().getFullPathName().toRawUTF8(), 0711), 0);
    ASSERT_EQ (::chmod (socket.getFullPathName().toRawUTF8(), 0777), 0);

    // The kernel completes the connection before the instance looks at the peer, so a refusal
    // shows as a missing "ok", not as a failed connect.
    EXPECT_EQ (handOverAs (nobody, socket, "from someone else"), "connected");
    runMessagesUntil ([] { return false; }, 500);
    EXPECT_EQ (heard, juce::StringArray());

    EXPECT_EQ (handOverAs ((int) ::getuid(), socket, "--second start"), "connected ok");
    // The client may have its answer before the listener has run on this thread, hence the wait.
    EXPECT_TRUE (runMessagesUntil ([&] { return heard.size() == 1; }));
    EXPECT_EQ (heard, juce::StringArray ("--second start"));

    ::chmod (runtimeFolder().getFullPathName().toRawUTF8(), 0700);
}

TEST (SingleInstance, ARuntimeFolderOthersCouldTouchIsNotUsed)
{
    // The fallback lies in the machine's /tmp: a fresh one of this test's own.
    if (::geteuid() != 0 || ::unshare (CLONE_NEWNS) != 0
        || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0)
        GTEST_SKIP() << "needs root for a private /tmp";

    const juce::File folder ("/tmp/runtime");
    const auto oldRuntime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const juce::File fallback ("/tmp/kestrune-access-" + juce::String ((int) ::getuid()));

    // An owner of -1 leaves the folder with the user running the test; link puts the real folder
    // at /tmp/private and only a link at /tmp/runtime.
    struct Case { const char* what; int mode; int owner; bool link; };

    // Each case breaks one condition only: the linked folder, for example, has mode 0700 and the
    // right owner, so the link alone must rule it out.
    for (auto& c : { Case { "others may write", 0703, -1, false },
                     Case { "others may read", 0704, -1, false },
                     Case { "the group may write", 0730, -1, false },
                     Case { "another user's", 0700, nobody, false },
                     Case { "a link to a private folder", 0700, -1, true } })
    {
        SCOPED_TRACE (c.what);
        auto target = c.link ? juce::File ("/tmp/private") : folder;
        ASSERT_TRUE (target.createDirectory());
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), (mode_t) c.mode), 0);

        if (c.owner >= 0)
            ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) c.owner, (gid_t) c.owner), 0);

        if (c.link)
            ASSERT_TRUE (target.createSymbolicLink (folder, true));

        setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);

        {
            platform::SingleInstance first, second;
            EXPECT_TRUE (first.claim ("first"));
            // Counted in the target, so a file written through the link would show as well.
            EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            EXPECT_TRUE (fallback.getChildFile ("kestrune-access.lock").existsAsFile());

            // The lock in the fallback folder still keeps a second start out.
            EXPECT_FALSE (second.claim ("second"));
        }

        // Both are removed so that the next case can create its folder or link afresh; without a
        // link, target is the same folder and already gone.
        folder.deleteRecursively();
        target.deleteRecursively();
        fallback.deleteRecursively();
    }

    setenv ("XDG_RUNTIME_DIR", oldRuntime.toRawUTF8(), 1);
    ::umount2 ("/tmp", MNT_DETACH);
}
