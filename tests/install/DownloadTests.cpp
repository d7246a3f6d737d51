/*
 * Runs `downloadToFile` against a loopback HTTP server and checks the error code, the target file,
 * the ".part" file beside it and the requests that the server saw. The path in the address picks
 * the behaviour, which `serveFault` plays on the server's side. Where a body stalls, the client
 * comes back on the same path, and `serveFault` tells the resumed request from the first by its
 * range or by the number of requests so far. A failed download has to leave an earlier target as
 * it was and no partial file. The last test covers the digest functions without a server.
 */
#include "Support.h"
#include "services/Download.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

namespace
{
    // Plain ASCII, so a character position is also a byte position: `substring (600)` and
    // `toRawUTF8() + 600` mean the same place. The pattern repeats every ten bytes, so a wrong
    // join at a multiple of ten leaves the digits in step and shows only in the length or the
    // digest.
    const juce::String sampleBody = juce::String::repeatedString ("0123456789", 100);   // 1000 bytes

    juce::String digestOf (const juce::String& text)
    {
        // Goes through a real file because `sha256sumOf` takes one. The text should hold no line
        // breaks, as `replaceWithText` may write them in another form and the digest would then be
        // of other bytes.
        TemporaryFolder temporary;
        auto file = temporary.folder.getChildFile ("body");
        file.replaceWithText (text);
        return sha256sumOf (file);
    }

    // The first byte of a "Range: bytes=N-" request, -1 without one.
    juce::int64 rangeStart (const juce::String& head)
    {
        // For "Range: bytes=600-" the part after "=" is "600-", and the part of that before "-" is
        // 600. Header names have no fixed case, so the match ignores it.
        for (auto& line : juce::StringArray::fromLines (head))
            if (line.startsWithIgnoreCase ("range: bytes="))
                return line.fromFirstOccurrenceOf ("=", false, false).upToFirstOccurrenceOf ("-", false, false).getLargeIntValue();

        return -1;
    }

    void stallUntilStopped (LoopbackServer& self)
    {
        // Waits in steps of 50 ms, 60 s at most, so that a stopping server is noticed soon and a
        // test does not hang on its own handler.
        for (int i = 0; i < 1200 && ! self.isStopping(); ++i)
            juce::Thread::sleep (50);
    }

    // One server for the whole table; each path is one behaviour.
    void serveFault (LoopbackServer& self, int socket, const juce::String& path, const juce::String& head)
    {
        auto body = textBlock (sampleBody);
        auto status = path.fromFirstOccurrenceOf ("/status/", false, false).getIntValue();

        if (path.startsWith ("/status/"))
            return LoopbackServer::respond (socket, status, textBlock ("{\"error\":\"x\"}"));

        if (path == "/ok")
            return LoopbackServer::respond (socket, 200, body, {});

        if (path == "/ok-unannounced")
            return LoopbackServer::respond (socket, 200, body, {}, false);

        if (path == "/empty")
            return LoopbackServer::respond (socket, 200, {}, {}, false);

        if (path == "/digest")
        {
            // The header's name and value are in capitals and the value has blanks around it, so
            // that the client's lookup and trimming are both put to the test.
            juce::StringPairArray headers;
            headers.set ("X-SHA256", "   " + digestOf (sampleBody).toUpperCase() + "  ");
            return LoopbackServer::respond (socket, 200, body, headers);
        }

        if (path.startsWith ("/hop/"))
        {
            // The number is how many redirects are still to come: "/hop/4" leads through 3, 2 and
            // 1 to 0, which gives the body after four redirects. The location is a bare path, so
            // the client must resolve it against the server's address.
            auto left = path.fromFirstOccurrenceOf ("/hop/", false, false).getIntValue();

            if (left == 0)
                return LoopbackServer::respond (socket, 200, body);

            juce::StringPairArray headers;
            headers.set ("Location", "/hop/" + juce::String (left - 1));
            return LoopbackServer::respond (socket, 302, {}, headers);
        }

        if (path == "/cut" || path == "/cut-unannounced" || path == "/stall")
        {
            // Three ways to stop after 600 of 1000 bytes. "/cut" announces 1000 and ends early,
            // "/cut-unannounced" ends early without having given a length, and "/stall" announces
            // 1000 and then keeps the connection open in silence.
            auto head = juce::String ("HTTP/1.1 200 OK\r\nConnection: close\r\n");
            if (path != "/cut-unannounced")
                head << "Content-Length: 1000\r\n";
            LoopbackServer::send (socket, head + "\r\n");
            LoopbackServer::send (socket, sampleBody.toRawUTF8(), 600);

            // A stalled body: nothing more, until the client gives up or the server stops.
            for (int i = 0; path == "/stall" && i < 600 && ! self.isStopping(); ++i)
                juce::Thread::sleep (100);

            return;
        }

        // 512 KiB of zeros, eight times what the 64 KiB file system of the full disk test can
        // hold.
        if (path == "/big")
            return LoopbackServer::respond (socket, 200, juce::MemoryBlock (512 * 1024, true));

        // The first request stalls after 600 bytes; a request for the rest gets it.
        if (path == "/resume")
        {
            juce::StringPairArray headers;
            headers.set ("x-sha256", digestOf (sampleBody));

            // The 600 is the number of bytes sent before the stall further down. The two must
            // change together, or the resumed request is taken for a first one and stalls again.
            if (rangeStart (head) == 600)
            {
                headers.set ("Content-Range", "bytes 600-999/1000");
                return LoopbackServer::respond (socket, 206, textBlock (sampleBody.substring (600)), headers);
            }

            LoopbackServer::send (socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\nx-sha256: "
                                          + digestOf (sampleBody) + "\r\n\r\n");
            LoopbackServer::send (socket, sampleBody.toRawUTF8(), 600);
            return stallUntilStopped (self);
        }

        // The first request stalls after 600 bytes; the rest comes from byte 500,
        // with the whole size ("/1000") or without it ("/*").
        if (path.startsWith ("/resume-early"))
        {
            if (rangeStart (head) == 600)
            {
                juce::StringPairArray headers;
                headers.set ("Content-Range", juce::String ("bytes 500-999/") + (path.endsWith ("/unsized") ? "*" : "1000"));
                return LoopbackServer::respond (socket, 206, textBlock (sampleBody.substring (500)), headers);
            }

            LoopbackServer::send (socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n");
            LoopbackServer::send (socket, sampleBody.toRawUTF8(), 600);
            return stallUntilStopped (self);
        }

        // The file changes between the first request and the resumed one: the rest
        // that comes is the new file's, under its own digest; asked again from the
        // start, the new file comes whole.
        if (path == "/changed")
        {
            // The digits have no case, so in effect only each "0" becomes "a". The new file is
            // again 1000 bytes long, so its size cannot give the change away; only the digest can.
            const auto newer = sampleBody.toUpperCase().replace ("0", "a");
            juce::StringPairArray headers;
            headers.set ("x-sha256", digestOf (newer));

            // The range is tested before the request count, because the resumed request is also a
            // later one. In order: the first request gets 600 old bytes and stalls, the second
            // asks from 600 and gets the new file's rest, the third has no such range and gets the
            // new file whole.
            if (rangeStart (head) == 600)
            {
                headers.set ("Content-Range", "bytes 600-999/1000");
                return LoopbackServer::respond (socket, 206, textBlock (newer.substring (600)), headers);
            }

            if (self.requests().size() > 1)
                return LoopbackServer::respond (socket, 200, textBlock (newer), headers);

            LoopbackServer::send (socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\nx-sha256: "
                                          + digestOf (sampleBody) + "\r\n\r\n");
            LoopbackServer::send (socket, sampleBody.toRawUTF8(), 600);
            return stallUntilStopped (self);
        }

        // A slow and steady body: 100 bytes every 150 ms, each piece sooner
        // than the client's stall time, the whole much later.
        if (path == "/hundreds")
        {
            LoopbackServer::send (socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n");

            for (int at = 0; at < 1000 && ! self.isStopping(); at += 100)
            {
                juce::Thread::sleep (150);
                LoopbackServer::send (socket, sampleBody.toRawUTF8() + at, 100);
            }

            return;
        }

        // A resumed request answered with a part that does not start where the bytes held end.
        if (path == "/bad-206")
        {
            if (rangeStart (head) == 600)
            {
                juce::StringPairArray headers;
                headers.set ("Content-Range", "bytes 0-999/1000");
                return LoopbackServer::respond (socket, 206, body, headers);
            }

            LoopbackServer::send (socket, juce::String ("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n"));
            LoopbackServer::send (socket, sampleBody.toRawUTF8(), 600);
            return stallUntilStopped (self);
        }

        // A part that nobody asked for.
        if (path == "/unasked-206")
        {
            juce::StringPairArray headers;
            headers.set ("Content-Range", "bytes 0-999/1000");
            return LoopbackServer::respond (socket, 206, body, headers);
        }

        if (path == "/loop")
        {
            juce::StringPairArray headers;
            // Each answer points back to the same path, so only the client's own limit on
            // redirects can end it.
            headers.set ("Location", "/loop");
            return LoopbackServer::respond (socket, 302, {}, headers);
        }

        // Stalls on the first request; answers every later one whole, ignoring the range.
        if (path == "/stall-once")
        {
            // The request being answered is already in the list, so the first one sees a size of 1
            // and stalls, and the second sees 2 and gets the whole body. This count covers the
            // whole server: two downloads at once on this path would disturb each other.
            if (self.requests().size() > 1)
                return LoopbackServer::respond (socket, 200, body);

            LoopbackServer::send (socket, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n");
            LoopbackServer::send (socket, sampleBody.toRawUTF8(), 600);
            return stallUntilStopped (self);
        }

        // A byte every 100 ms (10 bytes a second), from wherever the range asks.
        if (path == "/trickle" || path == "/steady")
        {
            // Without a range `rangeStart` gives -1, which becomes 0 and a plain 200 with all 1000
            // bytes. From byte 10, say, the answer is a 206 that announces the 990 bytes left.
            auto from = juce::jmax ((juce::int64) 0, rangeStart (head));
            auto status = from > 0 ? juce::String ("206 Partial Content\r\nContent-Range: bytes " + juce::String (from) + "-999/1000")
                                   : juce::String ("200 OK");
            LoopbackServer::send (socket, "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: "
                                          + juce::String (1000 - from) + "\r\n\r\n");

            // Steady: 50 bytes every 100 ms, 500 bytes a second.
            auto piece = path == "/steady" ? 50 : 1;

            for (auto at = from; at < 1000 && ! self.isStopping(); at += piece)
            {
                // `MSG_NOSIGNAL` makes a send to a client that has gone return an error; without
                // it the signal for a broken pipe would end the whole test program. The `jmin`
                // keeps the last piece inside the body when the range did not start at a multiple
                // of the piece.
                if (::send (socket, sampleBody.toRawUTF8() + at, (size_t) juce::jmin ((juce::int64) piece, 1000 - at), MSG_NOSIGNAL) <= 0)
                    return;

                juce::Thread::sleep (100);
            }

            return;
        }

        // No length and no end: 64 KiB pieces until the client goes.
        if (path == "/endless")
        {
            LoopbackServer::send (socket, juce::String ("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
            // The send blocks while the client reads slowly and fails once the client has closed,
            // so the loop needs no pause and no limit of its own.
            std::vector<char> piece (65536, 'x');

            while (! self.isStopping() && ::send (socket, piece.data(), piece.size(), MSG_NOSIGNAL) > 0)
            {
            }

            return;
        }

        // A path that no branch above knows ends here, so a mistyped path in a test shows up as
        // "not_available".
        LoopbackServer::respond (socket, 404, {});
    }

    // The error code, and on success the announced digest.
    juce::String fetchInto (const juce::String& address, const juce::String& token,
                            const juce::File& target, juce::String& digest)
    {
        // `digest` is written on success alone. After an error it keeps the caller's value, which
        // the fault table uses to see that nothing was announced. The default options apply here;
        // tests that need other limits call `downloadToFile` themselves.
        auto result = downloadToFile (address, token, target, DownloadOptions {});

        if (result.error.isEmpty())
            digest = result.announced;

        return result.error;
    }

    // Gives each test its own folder and its own server, so the list of requests starts empty and
    // can be counted exactly.
    struct DownloadTest : public testing::Test
    {
        // The handler reaches `server` through `this` and uses it only when a request comes in, so
        // naming it while it is still being built does no harm.
        DownloadTest()
            : server ([this] (int socket, const juce::String& path, const juce::String& head) { serveFault (server, socket, path, head); })
        {
        }

        juce::String fetch (const juce::String& address, juce::String& digest)
        {
            return fetchInto (address, "token-1", target, digest);
        }

        // The order matters: `target` and `partial` are built from `temporary`, and `server`,
        // declared last, is destroyed first, while the other members still exist.
        TemporaryFolder temporary;
        juce::File target = temporary.folder.getChildFile ("downloads/plugin-1.0.zip");
        juce::File partial = temporary.folder.getChildFile ("downloads/plugin-1.0.zip.part");
        LoopbackServer server;
    };
}

TEST_F (DownloadTest, FaultTableGivesTheCodeAndLeavesNoPartialFile)
{
    struct Case { juce::String path; juce::String code; juce::String body; bool replacesTarget; };

    // The edge of the redirect limit lies between two rows: four redirects are followed, the fifth
    // is too many. An empty body is a success and replaces the target with an empty file. Rows
    // with an error leave `body` empty, as it is not compared for them.
    const std::vector<Case> cases {
        { "/ok",              "",              sampleBody, true },
        { "/ok-unannounced",  "",              sampleBody, true },
        { "/empty",           "",              "",         true },
        { "/status/401",      "unauthorized",  {},         false },
        { "/status/404",      "not_available", {},         false },
        { "/status/503",      "not_available", {},         false },
        { "/status/500",      "network",       {},         false },
        { "/hop/4",           "",              sampleBody, true },
        { "/hop/5",           "too_many_redirects", {},    false },
        { "/loop",            "too_many_redirects", {},    false },
        { "/unasked-206",     "broken_resume", {},         false },
        { "/cut",             "network",       {},         false },
        // Without an announced length a cut body cannot be told from a whole one.
        { "/cut-unannounced", "",              sampleBody.substring (0, 600), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path.toStdString());
        target.getParentDirectory().createDirectory();
        // Both start values are ones that no path delivers, so "replaced" and "left alone" can be
        // told apart, even for "/empty".
        target.replaceWithText ("earlier");

        juce::String digest = "untouched";
        EXPECT_EQ (fetch (server.address() + c.path, digest), c.code);
        EXPECT_FALSE (partial.exists());

        if (c.replacesTarget)
        {
            EXPECT_EQ (target.loadFileAsString(), c.body);
            // None of the paths that succeed in the table sends a digest header, so the announced
            // digest is empty and no longer "untouched".
            EXPECT_EQ (digest, "");
        }
        else
        {
            EXPECT_EQ (target.loadFileAsString(), "earlier");
            EXPECT_EQ (digest, "untouched");
        }
    }
}

TEST_F (DownloadTest, StalledBodyIsResumedFromWhereItStopped)
{
    DownloadOptions options;
    options.stallTimeoutMs = 1000;

    auto result = downloadToFile (server.address() + "/resume", "t", target, options);
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (target.loadFileAsString(), sampleBody);
    EXPECT_EQ (result.sha256, digestOf (sampleBody));
    EXPECT_EQ (result.announced, digestOf (sampleBody));
    // The size counts the whole file, the 600 bytes of the first answer and the 400 of the second,
    // and the digest covers both parts as well.
    EXPECT_EQ (result.size, 1000);
    EXPECT_FALSE (partial.exists());

    auto heads = server.requests();
    ASSERT_EQ (heads.size(), 2);
    EXPECT_EQ (rangeStart (heads[0]), -1);
    EXPECT_EQ (rangeStart (heads[1]), 600);
    // The resumed request is a new one and must carry the token again.
    EXPECT_TRUE (heads[1].contains ("\r\nAuthorization: Bearer t\r\n"));
}

TEST_F (DownloadTest, AResumedBodyThatStartsBeforeTheBytesHeldIsNotAppended)
{
    // Appended, bytes 500-599 would be there twice.
    for (auto* path : { "/resume-early", "/resume-early/unsized" })
    {
        SCOPED_TRACE (path);
        target.deleteFile();
        DownloadOptions options;
        options.stallTimeoutMs = 1000;

        auto result = downloadToFile (server.address() + path, "t", target, options);

        // Two outcomes are accepted: the client may recover and deliver the whole body, or give up
        // and leave no target. What it may not do is deliver a wrong file as a success.
        if (result.error.isEmpty())
            EXPECT_EQ (target.loadFileAsString(), sampleBody);
        else
            EXPECT_FALSE (target.exists());

        // 1100 is what blind appending would give: 600 bytes held plus the 500 that arrive from
        // byte 500.
        EXPECT_NE (result.size, 1100);
        EXPECT_FALSE (partial.exists());
    }
}

TEST_F (DownloadTest, BytesArrivingSlowlyButSteadilyAreNoStall)
{
    // The whole body takes 1.5 s, longer than the stall time.
    DownloadOptions options;
    options.stallTimeoutMs = 1000;

    auto result = downloadToFile (server.address() + "/hundreds", "t", target, options);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (target.loadFileAsString(), sampleBody);
    // One request alone shows that the stall time runs anew with the bytes that arrive and does
    // not limit the whole download; a retry could also end with the right body.
    EXPECT_EQ (server.requests().size(), 1) << "the download was cut while its bytes were arriving";
}

TEST_F (DownloadTest, FileThatChangedDuringAResumeStartsOverAndComesWhole)
{
    const auto newer = sampleBody.toUpperCase().replace ("0", "a");
    DownloadOptions options;
    options.stallTimeoutMs = 1000;

    auto result = downloadToFile (server.address() + "/changed", "t", target, options);
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (target.loadFileAsString(), newer);
    EXPECT_EQ (result.sha256, digestOf (newer));
    EXPECT_EQ (result.announced, digestOf (newer));

    auto heads = server.requests();
    // Three requests: the first stalls, the second asks from 600 and is answered under another
    // digest, the third starts from nothing. The 600 old bytes must not end up in front of new
    // ones.
    ASSERT_EQ (heads.size(), 3);
    EXPECT_EQ (rangeStart (heads[1]), 600);
    EXPECT_EQ (rangeStart (heads[2]), -1);
}

TEST_F (DownloadTest, AResumedPartThatDoesNotFitIsABrokenResume)
{
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("earlier");

    DownloadOptions options;
    options.stallTimeoutMs = 1000;

    // The answer starts at byte 0 although byte 600 was asked for, and this ends the download with
    // its own code, not as "network".
    EXPECT_EQ (downloadToFile (server.address() + "/bad-206", "t", target, options).error, "broken_resume");
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (target.loadFileAsString(), "earlier");
}

TEST_F (DownloadTest, ServerThatIgnoresTheRangeStartsTheFileOver)
{
    DownloadOptions options;
    options.stallTimeoutMs = 1000;

    auto result = downloadToFile (server.address() + "/stall-once", "t", target, options);
    ASSERT_EQ (result.error, "");
    EXPECT_EQ (target.loadFileAsString(), sampleBody);
    EXPECT_EQ (result.sha256, digestOf (sampleBody));
    // The second answer is a 200 with all 1000 bytes. It must replace the 600 held; appended, the
    // file would have 1600.
    EXPECT_EQ (server.requests().size(), 2);
}

TEST_F (DownloadTest, BodyThatKeepsStallingEndsAsNetworkAfterThreeRetries)
{
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("earlier");

    DownloadOptions options;
    options.stallTimeoutMs = 500;

    EXPECT_EQ (downloadToFile (server.address() + "/stall", "t", target, options).error, "network");
    // The first request and three retries. The number of retries is not set here, so this also
    // pins the default of `DownloadOptions`.
    EXPECT_EQ (server.requests().size(), 4);
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (target.loadFileAsString(), "earlier");
}

// Bytes that keep coming, but slower than the floor for long enough: cut like a
// stall and asked for again; a slow body above the floor is never cut.
TEST_F (DownloadTest, BodySlowerThanTheFloorIsCutLikeAStallAndAskedForAgain)
{
    DownloadOptions options;
    // The trickle brings 10 bytes a second against a floor of 100, measured over one second, and
    // one retry is allowed: cut, asked again, cut again, then "network". Bytes keep arriving every
    // 100 ms, so it is the floor that has to act here.
    options.stallRetries = 1;
    options.slowestBytesPerSecond = 100;
    options.slowWindowMs = 1000;

    auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (downloadToFile (server.address() + "/trickle", "t", target, options).error, "network");
    // Left to run, the trickle would need 1000 times 100 ms, or 100 s; 8 s leaves room for two cut
    // attempts on a busy machine.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 8000u);
    EXPECT_EQ (server.requests().size(), 2);
    EXPECT_GT (rangeStart (server.requests()[1]), 0) << "asked again from where it stopped";
    EXPECT_FALSE (partial.exists());

    auto steady = downloadToFile (server.address() + "/steady", "t", target, options);
    EXPECT_EQ (steady.error, "");
    EXPECT_EQ (target.loadFileAsString(), sampleBody);
    // The count runs on from the two requests above, so the steady body, at 500 bytes a second,
    // took exactly one.
    EXPECT_EQ (server.requests().size(), 3);
}

TEST_F (DownloadTest, BodyBeyondTheCapIsRefusedAndLeavesNothing)
{
    target.getParentDirectory().createDirectory();
    target.replaceWithText ("earlier");

    DownloadOptions options;
    // 1 MiB, which the endless body passes after sixteen pieces of 64 KiB.
    options.largestBody = 1 << 20;

    // Without a length the cap ends it; an announced length beyond it is refused before the body.
    EXPECT_EQ (downloadToFile (server.address() + "/endless", "t", target, options).error, "install_failed");
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (target.loadFileAsString(), "earlier");

    // One byte less than the announced 1000. `written` stays 0 if the refusal comes before a byte
    // of the body is reported as received.
    options.largestBody = 999;
    juce::int64 written = 0;
    options.progress = [&written] (juce::int64 received, juce::int64) { written = received; };
    EXPECT_EQ (downloadToFile (server.address() + "/ok", "t", target, options).error, "install_failed");
    EXPECT_EQ (written, 0);
    EXPECT_FALSE (partial.exists());
    EXPECT_EQ (target.loadFileAsString(), "earlier");
}

TEST_F (DownloadTest, StopEndsADownloadWhereverItWaits)
{
    DownloadOptions options;
    options.stallTimeoutMs = 600000;   // only the stop can end it

    // Set by another thread while the download asks for it, hence atomic. It stays true after the
    // first download, which is what the second one relies on.
    std::atomic<bool> stop { false };
    options.shouldStop = [&stop] { return stop.load(); };

    std::thread stopper ([&stop] { juce::Thread::sleep (500); stop = true; });
    EXPECT_EQ (downloadToFile (server.address() + "/stall", "t", target, options).error, "network");
    stopper.join();
    EXPECT_FALSE (partial.exists());
    EXPECT_FALSE (target.exists());

    // Asked already: it ends at once.
    EXPECT_EQ (downloadToFile (server.address() + "/endless", "t", target, options).error, "network");
    EXPECT_FALSE (partial.exists());
}

TEST_F (DownloadTest, SeveralThreadsDownloadAtOnce)
{
    DownloadOptions options;
    options.stallTimeoutMs = 1000;

    constexpr int count = 4;
    // Sized before the threads start and not resized afterwards, so each thread writes to its own
    // element without a lock.
    std::vector<DownloadResult> results (count);
    std::vector<std::thread> threads;

    for (int i = 0; i < count; ++i)
        threads.emplace_back ([&, i]
        {
            // Each thread has its own target and so its own partial file. `i` is captured by value
            // because the loop moves on while the threads run.
            auto file = temporary.folder.getChildFile ("downloads/item-" + juce::String (i) + ".zip");
            // Both paths decide by the request itself and not by the server's request count, so
            // simultaneous downloads do not change each other's answers.
            results[(size_t) i] = downloadToFile (server.address() + (i % 2 == 0 ? "/resume" : "/digest"), "t", file, options);
        });

    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (results[(size_t) i].error, "");
        EXPECT_EQ (results[(size_t) i].sha256, digestOf (sampleBody));
        EXPECT_EQ (temporary.folder.getChildFile ("downloads/item-" + juce::String (i) + ".zip").loadFileAsString(), sampleBody);
    }
}

TEST_F (DownloadTest, NoServerOrNoSecureConnectionIsNetwork)
{
    int closedPort;
    {
        // Takes a port that was just in use and closes it at the end of the block, so that a
        // connection to it is refused.
        LoopbackServer gone ([] (int, const juce::String&, const juce::String&) {});
        closedPort = gone.port();
    }

    juce::String digest;
    EXPECT_EQ (fetch ("http://127.0.0.1:" + juce::String (closedPort) + "/ok", digest), "network");

    // A plain server spoken to over TLS: it answers in clear at once.
    LoopbackServer plain ([] (int socket, const juce::String&, const juce::String&)
                          { LoopbackServer::respond (socket, 200, textBlock ("not a handshake")); }, false);
    EXPECT_EQ (fetch ("https://127.0.0.1:" + juce::String (plain.port()) + "/ok", digest), "network");
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (partial.exists());
}

TEST_F (DownloadTest, DigestHeaderIsFoundInCapitalsAndTrimmed)
{
    juce::String digest;
    ASSERT_EQ (fetch (server.address() + "/digest", digest), "");
    // Blanks are trimmed but the capitals are kept, so whoever compares the announced digest has
    // to ignore case.
    EXPECT_EQ (digest, digestOf (sampleBody).toUpperCase());
    EXPECT_TRUE (fileSha256 (target).equalsIgnoreCase (digest));
}

TEST_F (DownloadTest, SendsTheBearerTokenEvenWhenEmpty)
{
    juce::String digest;
    ASSERT_EQ (fetchInto (server.address() + "/ok", "abc.def", target, digest), "");
    ASSERT_EQ (fetchInto (server.address() + "/ok", "", target, digest), "");
    // A token with a line break in it: the download still goes through, and the part after the
    // break must not arrive as a header line of its own.
    ASSERT_EQ (fetchInto (server.address() + "/ok", "x\r\nX-Injected: 1", target, digest), "");

    auto heads = server.requests();
    ASSERT_EQ (heads.size(), 3);
    EXPECT_TRUE (heads[0].startsWith ("GET /ok HTTP/1.1\r\n"));
    EXPECT_TRUE (heads[0].contains ("\r\nAuthorization: Bearer abc.def\r\n"));
    EXPECT_TRUE (heads[1].contains ("\r\nAuthorization: Bearer \r\n"));
    EXPECT_FALSE (heads[2].containsIgnoreCase ("\r\nX-Injected"));
}

TEST_F (DownloadTest, StalePartialFileIsReplacedNotAppended)
{
    target.getParentDirectory().createDirectory();
    // The text left over is in no way a beginning of the body, so any byte of it that was kept
    // would show in the target.
    partial.replaceWithText ("left over from a run that was stopped");

    juce::String digest;
    ASSERT_EQ (fetch (server.address() + "/ok", digest), "");
    EXPECT_EQ (target.loadFileAsString(), sampleBody);
    EXPECT_FALSE (partial.exists());
}

TEST_F (DownloadTest, FullDiskAndReadOnlyFolderAreInstallFailed)
{
    if (! hasPrivateMounts())
        GTEST_SKIP() << "needs root for a private mount namespace";

    auto small = temporary.folder.getChildFile ("small");
    ASSERT_TRUE (mountTmpfs (small, "size=64k"));

    juce::String digest;
    auto full = small.getChildFile ("big.zip");
    EXPECT_EQ (fetchInto (server.address() + "/big", {}, full, digest), "install_failed");
    // The search is recursive and covers the target and its partial file, so neither may remain on
    // the full disk.
    EXPECT_EQ (small.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);

    // A body without a length that never ends stops short of the free space, whatever the cap.
    DownloadOptions options;
    // With 4 MiB kept free on a file system of 16 MiB, the download has to stop at about 12 MiB.
    // The same folder is mounted again, so `full` still names a file in it.
    options.freeSpaceMargin = 4 << 20;
    unmount (small);
    ASSERT_TRUE (mountTmpfs (small, "size=16m"));
    EXPECT_EQ (downloadToFile (server.address() + "/endless", {}, full, options).error, "install_failed");
    EXPECT_EQ (small.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);

    auto locked = temporary.folder.getChildFile ("locked");
    ASSERT_TRUE (mountTmpfs (locked));
    // Must be written before the folder becomes read-only; its text then shows that the failed
    // download did not touch it.
    locked.getChildFile ("manual.pdf").replaceWithText ("earlier");
    ASSERT_TRUE (remountReadOnly (locked));
    EXPECT_EQ (fetchInto (server.address() + "/ok", {}, locked.getChildFile ("manual.pdf"), digest), "install_failed");
    EXPECT_EQ (locked.getChildFile ("manual.pdf").loadFileAsString(), "earlier");
    EXPECT_FALSE (locked.getChildFile ("manual.pdf.part").exists());

    // The mounts lie inside the temporary folder and have to go before its destructor clears it.
    unmount (locked);
    unmount (small);
}

TEST (Digest, ValidDigestsAndFileHashes)
{
    // 64 digits in mixed case, which is valid. The lines below each break one rule: 63 digits, 65
    // digits, a letter beyond "f", nothing at all.
    const auto hex = juce::String::repeatedString ("a1B2", 16);
    EXPECT_TRUE (isValidDigest (hex));
    EXPECT_FALSE (isValidDigest (hex.dropLastCharacters (1)));
    EXPECT_FALSE (isValidDigest (hex + "0"));
    EXPECT_FALSE (isValidDigest (hex.replaceSection (5, 1, "g")));
    EXPECT_FALSE (isValidDigest ({}));
    // 64 characters, but one of them takes two bytes.
    EXPECT_FALSE (isValidDigest (hex.dropLastCharacters (1) + juce::String::charToString (0xe9)));

    TemporaryFolder temporary;
    auto file = temporary.folder.getChildFile ("data");

    for (auto size : { 0, 1, 65535, 1 << 20 })
    {
        juce::MemoryBlock data ((size_t) size);
        // The step of 7 makes the bytes run through all 256 values before they repeat, zero and
        // values above 127 included.
        for (int i = 0; i < size; ++i)
            static_cast<char*> (data.getData())[i] = (char) (i * 7 + 3);

        file.replaceWithData (data.getData(), data.getSize());
        // Writing no data with `replaceWithData` deletes the file, so the empty file has to be
        // made separately.
        if (size == 0)
            file.create();

        EXPECT_EQ (fileSha256 (file), sha256sumOf (file)) << size;
    }

    // What cannot be read as a file, missing or a folder, gives 64 zeros and not an empty string,
    // so callers cannot detect the failure by testing for emptiness.
    EXPECT_EQ (fileSha256 (temporary.folder.getChildFile ("missing")), juce::String::repeatedString ("0", 64));
    EXPECT_EQ (fileSha256 (temporary.folder), juce::String::repeatedString ("0", 64));
}
