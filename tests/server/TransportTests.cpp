#include "TestServer.h"

#include <chrono>

using namespace kestrune;
using namespace kestrune::test;

// Hostile and unlucky HTTP on real sockets: connections that are held open,
// bodies and heads past the limits, pipelined requests.

namespace
{
    const std::string showcase = "GET /v1/showcase HTTP/1.1\r\nHost: 127.0.0.1\r\n";

    std::string chunk (const std::string& data)
    {
        char size[16];
        std::snprintf (size, sizeof (size), "%zx\r\n", data.size());
        return size + data + "\r\n";
    }

    std::string errorIn (const RawConnection::Answer& answer)
    {
        auto body = json::parse (answer.body, nullptr, false);
        return body.is_object() && body.contains ("error") ? body["error"].get<std::string>() : "";
    }
}

TEST (ServerTransport, IdleAndSlowConnectionsDoNotHoldBackOtherClients)
{
    TestServer s;
    std::vector<RawConnection> idle, slow;

    // Kept-alive connections that asked once and now wait, and connections
    // that have sent only part of their head.
    for (int i = 0; i < 200; ++i)
    {
        idle.emplace_back (s.port());
        ASSERT_TRUE (idle.back().send (showcase + "\r\n"));
        ASSERT_EQ (idle.back().read().status, 200) << i;
    }

    for (int i = 0; i < 200; ++i)
    {
        slow.emplace_back (s.port());
        ASSERT_TRUE (slow.back().send (showcase + "X-Slow: "));
    }

    httplib::Client client ("127.0.0.1", s.port());
    client.set_connection_timeout (5);
    client.set_read_timeout (5);

    for (int i = 0; i < 5; ++i)
    {
        auto r = client.Get ("/v1/showcase");
        ASSERT_TRUE (r) << httplib::to_string (r.error());
        EXPECT_EQ (r->status, 200);
    }

    // The waiting connections still work.
    ASSERT_TRUE (idle.front().send (showcase + "\r\n"));
    EXPECT_EQ (idle.front().read().status, 200);
}

TEST (ServerTransport, AHeadSentByteByByteIsCutOff)
{
    TestServer s;
    RawConnection c (s.port());
    ASSERT_TRUE (c.send ("GET /v1/showcase HTTP/1.1\r\n"));
    auto start = std::chrono::steady_clock::now();
    bool closed = false;

    // One more byte of a header every 200 ms, for at most 20 s: each byte
    // would renew an idle time-out, not the deadline of the head.
    for (int i = 0; i < 100 && ! closed; ++i)
        closed = ! c.send ("X") || c.closedWithin (200);

    auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE (closed) << "still open after " << seconds << " s";

    // The head's own deadline (5 s), well before the idle time-out (10 s).
    EXPECT_LT (seconds, 8.0) << "cut off only at the idle time-out";
}

TEST (ServerTransport, BodiesPastTheLimitAreRefusedHoweverFramed)
{
    TestServer s;
    s.addAccount ("ana@example.com", "a long enough passphrase");
    const std::string start = "POST /v1/auth/start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    const std::string small = R"({"email":"ana@example.com"})";
    const std::string kib (1024, ' ');
    std::string manyChunks;

    for (int i = 0; i < 40; ++i)
        manyChunks += chunk (kib);

    // A gzip stream of a small JSON body (what `gzip -c` gives for it).
    const std::string gzipped ("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\xcd\x4d\xcc\xcc\x51\xb2\x52\x4a\xcc\x4b\x74\x48"
                               "\xad\x48\xcc\x2d\xc8\x49\xd5\x4b\xce\xcf\x55\xaa\x05\x00\xce\x5c\x5f\xd6\x1b\x00\x00\x00", 47);

    struct Case
    {
        const char* what;
        std::string request;
        int status;
        const char* error;
    };

    const Case cases[] {
        // 40 KiB of chunks, the last chunk never sent: refused without waiting for the end.
        { "chunked", start + "Transfer-Encoding: chunked\r\n\r\n" + manyChunks, 413, "too_large" },
        { "declared length", start + "Content-Length: 10485760\r\n\r\n" + std::string (40 * 1024, ' '), 413, "too_large" },
        { "gzip", start + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string (gzipped.size()) + "\r\n\r\n" + gzipped, 415, "unsupported_encoding" },
        { "gzip, chunked", start + "Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk (gzipped) + "0\r\n\r\n", 415, "unsupported_encoding" },
        { "deflate", start + "Content-Encoding: deflate\r\nContent-Length: 2\r\n\r\n{}", 415, "unsupported_encoding" },
        { "gzip transfer coding", start + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunk (gzipped) + "0\r\n\r\n", 415, "unsupported_encoding" },
        // Within the limit every framing is read as usual.
        { "small chunked", start + "Transfer-Encoding: chunked\r\n\r\n" + chunk (small.substr (0, 10)) + chunk (small.substr (10)) + "0\r\n\r\n", 204, "" },
        { "small with a length", start + "Content-Length: " + std::to_string (small.size()) + "\r\n\r\n" + small, 204, "" },
        { "identity", start + "Content-Encoding: identity\r\nContent-Length: " + std::to_string (small.size()) + "\r\n\r\n" + small, 204, "" },
    };

    for (auto& c : cases)
    {
        RawConnection connection (s.port());
        ASSERT_TRUE (connection.send (c.request)) << c.what;
        auto answer = connection.read();
        EXPECT_EQ (answer.status, c.status) << c.what;
        EXPECT_EQ (errorIn (answer), c.error) << c.what;

        if (c.status >= 400)
        {
            EXPECT_TRUE (connection.closedWithin (5000)) << c.what;
        }

        s.advance (2 * minuteMs);   // one code mail per minute
    }
}

TEST (ServerTransport, HeadsPastTheLimitsAreRefused)
{
    TestServer s;
    std::string manyHeaders, oneHugeHeader = "X-Huge: " + std::string (64 * 1024, 'a') + "\r\n";

    for (int i = 0; i < 500; ++i)
        manyHeaders += "X-Field-" + std::to_string (i) + ": v\r\n";

    for (auto* headers : { &manyHeaders, &oneHugeHeader })
    {
        RawConnection c (s.port());
        c.send (showcase + *headers + "\r\n");
        auto answer = c.read();
        EXPECT_EQ (answer.status, 431) << headers->size();
        EXPECT_EQ (errorIn (answer), "too_large");
        EXPECT_TRUE (c.closedWithin (5000));
    }

    // 100 MB of headers: the server stops reading early and answers.
    RawConnection endless (s.port());
    endless.send (showcase);
    const std::string line = "X-Pad: " + std::string (1000, 'p') + "\r\n";
    std::string block;

    for (int i = 0; i < 100; ++i)
        block += line;

    for (int i = 0; i < 1000 && endless.send (block); ++i) {}

    EXPECT_EQ (endless.read().status, 431);

    // A long path is refused too.
    RawConnection longPath (s.port());
    longPath.send ("GET /v1/showcase?" + std::string (20000, 'x') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ (longPath.read().status, 414);

    // Forty ordinary headers are fine.
    std::string forty;

    for (int i = 0; i < 40; ++i)
        forty += "X-Field-" + std::to_string (i) + ": v\r\n";

    RawConnection fine (s.port());
    fine.send (showcase + forty + "\r\n");
    EXPECT_EQ (fine.read().status, 200);
}

TEST (ServerTransport, PipelinedRequestsAreAnsweredInOrder)
{
    TestServer s;
    s.addAccount ("ana@example.com", "a long enough passphrase");
    const std::string login = R"({"email":"ana@example.com","password":"wrong password"})";

    RawConnection c (s.port());
    ASSERT_TRUE (c.send (showcase + "Accept-Language: pt\r\n\r\n"
                         + "POST /v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
                             + std::to_string (login.size()) + "\r\n\r\n" + login
                         + showcase + "Accept-Language: en\r\n\r\n"
                         + "GET /v1/nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));

    auto pt = c.read(), wrong = c.read(), en = c.read(), missing = c.read();
    ASSERT_EQ (pt.status, 200);
    EXPECT_EQ (json::parse (pt.body)["plugins"][0]["description"], bodyOf (s.get ("/v1/showcase", {}, "pt"))["plugins"][0]["description"]);
    EXPECT_EQ (wrong.status, 401);
    ASSERT_EQ (en.status, 200);
    EXPECT_EQ (json::parse (en.body)["plugins"][0]["description"], bodyOf (s.get ("/v1/showcase", {}, "en"))["plugins"][0]["description"]);
    EXPECT_EQ (missing.status, 404);

    // The connection goes on afterwards.
    ASSERT_TRUE (c.send (showcase + "\r\n"));
    EXPECT_EQ (c.read().status, 200);
}
