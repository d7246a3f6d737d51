#include "TestProcess.h"
#include "TestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>

using namespace kestrune;
using namespace kestrune::test;

// Faults met in trials against the real program: running out of file
// descriptors, killed processes.

namespace
{
    const std::string showcase = "GET /v1/showcase HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

TEST (ServerFaults, AcceptingGoesOnAfterTheDescriptorsRanOut)
{
    // Room for this side's thousand sockets.
    rlimit files {};
    ::getrlimit (RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit (RLIMIT_NOFILE, &files);
    ASSERT_GE (files.rlim_cur, 1200u);

    TempDir dir;
    auto data = (dir.path / "data").string();

    // 64 descriptors for 15 I/O threads: a thread that would first start its
    // event machinery once the descriptors have run out must not end accepting.
    Process server ({ "--data", data, "--port", "0", "--no-demo", "--threads", "15" }, {},
                    { "prlimit", "--nofile=64:64", "--" });
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.errText;

    RawConnection early (port);
    ASSERT_TRUE (early.send (showcase));
    ASSERT_EQ (early.read().status, 200);

    std::vector<RawConnection> crowd;

    for (int i = 0; i < 1000; ++i)
    {
        crowd.emplace_back (port);
        ASSERT_TRUE (crowd.back().isOpen()) << i;
    }

    // A few of the crowd get in and are answered; the rest wait in the queue.
    for (int i = 0; i < 20; ++i)
        crowd[(std::size_t) i].send (showcase);

    std::this_thread::sleep_for (std::chrono::seconds (1));
    ASSERT_TRUE (early.send (showcase));
    EXPECT_EQ (early.read().status, 200) << "a connected client stopped working";

    crowd.clear();

    // Once the crowd has gone, a newcomer is answered. While the server still
    // closes what the crowd left, it may shed a waiting connection to keep going
    // (closed at once, no answer): a client then tries again, as any would.
    // A server that no longer accepts answers none of the tries.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    int status = 0;

    while (status != 200 && std::chrono::steady_clock::now() < deadline)
    {
        RawConnection late (port);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (late.send (showcase))
            status = late.read ((int) std::max<long long> (left, 1)).status;

        if (status != 200)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    EXPECT_EQ (status, 200) << "no connection is accepted any more";

    ::kill (server.pid, SIGTERM);
    EXPECT_EQ (server.wait(), 0) << server.errText;
}

TEST (ServerFaults, EachTimeTheDescriptorsRunOutAWaitingClientIsTurnedAway)
{
    rlimit files {};
    ::getrlimit (RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit (RLIMIT_NOFILE, &files);

    TempDir dir;
    Process server ({ "--data", (dir.path / "data").string(), "--port", "0", "--no-demo", "--threads", "4" }, {},
                    { "prlimit", "--nofile=64:64", "--" });
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.errText;

    // More clients than the server has descriptors, none asking anything: the
    // accepted ones are kept until their idle time is up (10 s), the rest
    // wait in the queue. The server closes the reserve descriptor to take one
    // waiting client and close it at once, over and over with a pause; a
    // reserve that was not taken again turns nobody away the second time.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::vector<RawConnection> crowd;

        for (int i = 0; i < 100; ++i)
        {
            crowd.emplace_back (port);
            ASSERT_TRUE (crowd.back().isOpen()) << i;
        }

        int turnedAway = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds (4);

        while (turnedAway == 0 && std::chrono::steady_clock::now() < until)
            for (auto& c : crowd)
                turnedAway += c.closedWithin (0);

        EXPECT_GT (turnedAway, 0) << "no waiting client was turned away while the descriptors had run out";

        // Once the crowd has gone, the server serves again before the next round.
        crowd.clear();
        int status = 0;

        for (int i = 0; i < 100 && status != 200; ++i)
        {
            RawConnection next (port);

            if (next.send (showcase))
                status = next.read (2000).status;

            if (status != 200)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        ASSERT_EQ (status, 200);
    }

    ::kill (server.pid, SIGTERM);
    EXPECT_EQ (server.wait(), 0) << server.errText;
}

TEST (ServerFaults, ACodeMailAnsweredBeforeAKillIsSentAfterTheRestart)
{
    // A relay that takes the connection and never greets: the mail is still
    // on its way when the server is killed.
    int relay = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (relay, (sockaddr*) &address, sizeof (address)), 0);
    ASSERT_EQ (::listen (relay, 16), 0);
    ASSERT_EQ (::getsockname (relay, (sockaddr*) &address, &length), 0);
    auto smtp = "smtp://127.0.0.1:" + std::to_string (ntohs (address.sin_port));

    TempDir dir;
    auto data = dir.path / "data";
    const std::string email = "comprador@example.com";

    {
        Process server ({ "--data", data.string(), "--port", "0", "--smtp", smtp });
        auto port = portOf (server.firstLine());
        ASSERT_GT (port, 0) << server.errText;
        httplib::Client client ("127.0.0.1", port);
        auto r = client.Post ("/v1/auth/start", json ({ { "email", email } }).dump(), "application/json");
        ASSERT_TRUE (r && r->status == 204);
        ::kill (server.pid, SIGKILL);
        EXPECT_EQ (server.wait(), 128 + SIGKILL);
    }

    ::close (relay);

    // Started again (with the development delivery, to read the mail), it
    // sends what it had answered for; the person's retry within the minute
    // then sends nothing more.
    Process server ({ "--data", data.string(), "--port", "0" });
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.errText;

    auto mailsTo = [&]
    {
        int count = 0;
        std::error_code ec;

        for (auto& e : std::filesystem::directory_iterator (data / "outbox", ec))
        {
            std::ifstream in (e.path());
            std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            count += text.find ("To: <" + email + ">") != std::string::npos;
        }

        return count;
    };

    for (int i = 0; i < 200 && mailsTo() == 0; ++i)
        server.pump (100);

    EXPECT_EQ (mailsTo(), 1) << "the mail answered before the kill was lost";

    httplib::Client client ("127.0.0.1", port);
    EXPECT_EQ (client.Post ("/v1/auth/start", json ({ { "email", email } }).dump(), "application/json")->status, 204);
    server.pump (1000);
    EXPECT_EQ (mailsTo(), 1);
}

TEST (ServerFaults, AFullDiskLeavesNoPartialMailAndTheMailFollowsOnceThereIsRoom)
{
    // The outbox folder on a small file system of its own, full, seen by the
    // server alone (a private mount namespace); this side reads it through
    // the server's /proc/PID/root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";

    TempDir dir;
    auto outbox = dir.path / "outbox";
    std::filesystem::create_directories (outbox);
    auto server = Process::command ({ "unshare", "--mount", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs -o size=64k tmpfs \"$0\" && (head -c 1048576 /dev/zero > \"$0/fill\" 2>/dev/null; true) && exec \"$@\"",
        outbox.string(), KESTRUNE_TEST_SERVER_EXE, "--data", (dir.path / "data").string(), "--port", "0", "--outbox", outbox.string() });
    auto port = portOf (server.firstLine());
    ASSERT_GT (port, 0) << server.errText;
    auto seen = std::filesystem::path ("/proc/" + std::to_string (server.pid) + "/root") / outbox.relative_path();

    auto files = [&]
    {
        std::vector<std::string> names;
        std::error_code ec;

        for (auto& e : std::filesystem::directory_iterator (seen, ec))
            names.push_back (e.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    };

    ASSERT_EQ (files(), std::vector<std::string> { "fill" });
    httplib::Client client ("127.0.0.1", port);
    ASSERT_EQ (client.Post ("/v1/auth/start", json ({ { "email", "comprador@example.com" } }).dump(), "application/json")->status, 204);

    for (int i = 0; i < 100 && server.errText.find ("not sent") == std::string::npos; ++i)
        server.pump (100);

    EXPECT_NE (server.errText.find ("not sent"), std::string::npos);
    EXPECT_EQ (files(), std::vector<std::string> { "fill" }) << "a partial mail was left";

    std::filesystem::remove (seen / "fill");
    std::vector<std::string> now;

    // Only a finished mail counts: one being written has a hidden name.
    auto finished = [&]
    {
        auto names = files();
        names.erase (std::remove_if (names.begin(), names.end(), [] (auto& n) { return n.front() == '.'; }), names.end());
        return names;
    };

    for (int i = 0; i < 200 && (now = finished()).empty(); ++i)
        server.pump (100);

    ASSERT_EQ (now.size(), 1u);
    std::ifstream in (seen / now[0]);
    std::string mail ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    EXPECT_NE (mail.find ("To: <comprador@example.com>"), std::string::npos);
    EXPECT_TRUE (std::regex_search (mail, std::regex (" [0-9]{6}\\.")));
}
