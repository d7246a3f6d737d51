/*
 * Settles which process is the running instance and carries a later start's command line to it.
 * claim() finds a private folder and tries the lock: the winner opens the socket and starts a
 * thread, the loser connects as a client. The thread takes one connection at a time, checks and
 * reads it in serve(), then queues the text for the message thread. The listener sits in a shared,
 * locked slot, because queued messages can run while it is replaced or after the object is gone.
 */
#include "Platform.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// One plugin manager per user: the first process holds an flock on a file in a
// private runtime folder and listens on a Unix socket beside it. A later start
// finds the lock taken, hands its command line over the socket and leaves.
namespace platform
{
    static constexpr int handOverMilliseconds = 900;

    // lstat does not follow links, so a symbolic link fails the folder test. Mode 0700 passes;
    // 0750 leaves 0050 under the mask and fails.
    static bool isPrivateFolder (const juce::File& folder)
    {
        struct stat info {};
        auto path = folder.getFullPathName();

        return lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && info.st_uid == getuid() && (info.st_mode & 0077) == 0;
    }

    static juce::File runtimeFolder()
    {
        auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

        if (fromEnvironment.startsWithChar ('/') && isPrivateFolder (juce::File (fromEnvironment)))
            return juce::File (fromEnvironment);

        juce::File fallback ("/tmp/kestrune-access-" + juce::String ((int) getuid()));
        // The result is ignored because the folder may exist already; the check below decides
        // either way. An empty File tells claim() that neither place will do.
        mkdir (fallback.getFullPathName().toRawUTF8(), 0700);
        return isPrivateFolder (fallback) ? fallback : juce::File();
    }

    static bool fillAddress (sockaddr_un& address, const juce::File& socketFile)
    {
        auto path = socketFile.getFullPathName().toStdString();
        address = {};
        address.sun_family = AF_UNIX;

        // Room is kept for the closing zero, which the cleared address supplies: sun_path has 108
        // bytes on Linux, so 107 fit and 108 are refused.
        if (path.size() >= sizeof (address.sun_path))
            return false;

        std::copy (path.begin(), path.end(), address.sun_path);
        return true;
    }

    // True also for a hang-up or an error, so the read that follows may get nothing. A timeout and
    // a failed poll both give false.
    static bool waitFor (int fd, short events, int milliseconds)
    {
        pollfd entry { fd, events, 0 };
        return poll (&entry, 1, milliseconds) > 0;
    }

    struct SingleInstance::Impl final : private juce::Thread
    {
        Impl() : Thread ("Instance") {}

        ~Impl() override
        {
            // The thread uses listener, so it is stopped before the descriptor closes. The socket
            // file goes while the lock is still held: once that is free, another process may have
            // bound a new socket at the same path.
            signalThreadShouldExit();
            stopThread (2000);

            if (listener >= 0)
            {
                close (listener);
                unlink (socketFile.getFullPathName().toRawUTF8());
            }

            if (lockFd >= 0)
                close (lockFd);
        }

        bool claim (const juce::String& commandLine)
        {
            auto folder = runtimeFolder();

            // Without a private folder there is no safe way to coordinate: run.
            if (folder == juce::File())
                return true;

            socketFile = folder.getChildFile ("kestrune-access.socket");
            auto lockPath = folder.getChildFile ("kestrune-access.lock").getFullPathName();
            // The kernel drops the lock when its last descriptor closes, crash included, so a
            // leftover lock file blocks nobody. O_CLOEXEC keeps started programs from inheriting
            // the descriptor and holding the lock on.
            lockFd = open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

            if (lockFd >= 0 && flock (lockFd, LOCK_EX | LOCK_NB) == 0)
                return listen();

            handOver (commandLine);
            return false;
        }

        // Needs the lock held. Returns true even without a working socket: this process is still
        // the one instance, but later starts cannot reach it.
        bool listen()
        {
            sockaddr_un address;

            if (! fillAddress (address, socketFile))
                return true;

            // bind fails on an existing path, and a crashed process leaves its socket file behind.
            // Holding the lock means no running instance is using it.
            unlink (socketFile.getFullPathName().toRawUTF8());
            listener = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

            if (listener < 0
                || bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
                || ::listen (listener, 8) != 0)
            {
                if (listener >= 0)
                    close (listener);

                listener = -1;
                return true;
            }

            startThread();
            return true;
        }

        void handOver (const juce::String& commandLine)
        {
            sockaddr_un address;

            if (! fillAddress (address, socketFile))
                return;

            auto deadline = juce::Time::getMillisecondCounter() + handOverMilliseconds;

            // The first process may still be starting up: try again for a moment.
            while (juce::Time::getMillisecondCounter() < deadline)
            {
                auto fd = socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

                if (fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0)
                {
                    auto text = commandLine.toStdString();
                    [[maybe_unused]] auto written = write (fd, text.data(), text.size());
                    // serve() reads until the end of input, so closing the sending side marks the
                    // end of the text while the answer can still come back.
                    shutdown (fd, SHUT_WR);

                    // Wait for the first process to take the hand-over.
                    if (waitFor (fd, POLLIN, (int) (deadline - juce::Time::getMillisecondCounter())))
                    {
                        char answer[4];
                        [[maybe_unused]] auto received = read (fd, answer, sizeof (answer));
                    }

                    close (fd);
                    return;
                }

                if (fd >= 0)
                    close (fd);

                juce::Thread::sleep (50);
            }
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                // The short timeout lets the loop notice a stop request when nobody connects.
                if (! waitFor (listener, POLLIN, 100))
                    continue;

                auto connection = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

                if (connection >= 0)
                {
                    serve (connection);
                    close (connection);
                }
            }
        }

        void serve (int connection)
        {
            // Only this user's processes may bring the window forward.
            ucred peer {};
            socklen_t length = sizeof (peer);

            if (getsockopt (connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid())
                return;

            juce::MemoryOutputStream received;
            char buffer[4096];

            // The size is tested before each read, so at most 65535 + 4096 = 69631 bytes are kept.
            // A pause of 500 ms ends the text just as an end of input does.
            while (received.getDataSize() < 65536 && waitFor (connection, POLLIN, 500))
            {
                auto count = read (connection, buffer, sizeof (buffer));

                if (count <= 0)
                    break;

                received.write (buffer, (size_t) count);
            }

            auto commandLine = received.toUTF8();

            juce::MessageManager::callAsync ([slot = slot, commandLine]
            {
                // Held during the call, so setListener() on another thread waits until a running
                // listener has returned. With the listener cleared, the text is dropped.
                const juce::ScopedLock lock (slot->lock);

                if (slot->listener)
                    slot->listener (commandLine);
            });

            [[maybe_unused]] auto written = write (connection, "ok", 2);
        }

        juce::File socketFile;
        int lockFd = -1;
        int listener = -1;

        // Shared with messages still in flight, which may outlive this object.
        struct Slot
        {
            juce::CriticalSection lock;
            SingleInstance::Listener listener;
        };

        std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    };

    SingleInstance::SingleInstance() : impl (std::make_unique<Impl>()) {}
    SingleInstance::~SingleInstance()
    {
        // Comes before impl is destroyed, so messages already queued, or still to be queued by the
        // thread, find an empty listener.
        setListener (nullptr);
    }

    bool SingleInstance::claim (const juce::String& commandLine)
    {
        return impl->claim (commandLine);
    }

    void SingleInstance::setListener (Listener newListener)
    {
        const juce::ScopedLock lock (impl->slot->lock);
        impl->slot->listener = std::move (newListener);
    }
}
