#include "Support.h"
#include "services/Download.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String sampleBody = juce::String::repeatedString ("0123456789", 100);   // 1000 bytes

    juce::String digestOf (const juce::String& text)
    {
        TemporaryFolder temporary;
        auto file = temporary.folder.getChildFile ("body");
        file.replaceWithText (text);
        return sha256sumOf (file);
    }

    // One server for the whole table; each path is one behaviour.
    void serveFault (LoopbackServer& self, int socket, const juce::String& path)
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
            juce::StringPairArray headers;
            headers.set ("X-SHA256", "   " + digestOf (sampleBody).toUpperCase() + "  ");
            return LoopbackServer::respond (socket, 200, body, headers);
        }

        if (path.startsWith ("/hop/"))
        {
            auto left = path.fromFirstOccurrenceOf ("/hop/", false, false).getIntValue();

            if (left == 0)
                return LoopbackServer::respond (socket, 200, body);

            juce::StringPairArray headers;
            headers.set ("Location", "/hop/" + juce::String (left - 1));
            return LoopbackServer::respond (socket, 302, {}, headers);
        }

        if (path == "/cut" || path == "/cut-unannounced" || path == "/stall")
        {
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

        if (path == "/big")
            return LoopbackServer::respond (socket, 200, juce::MemoryBlock (512 * 1024, true));

        LoopbackServer::respond (socket, 404, {});
    }

    struct DownloadTest : public testing::Test
    {
        DownloadTest()
            : server ([this] (int socket, const juce::String& path, const juce::String&) { serveFault (server, socket, path); })
        {
        }

        juce::String fetch (const juce::String& address, juce::String& digest)
        {
            return downloadToFile (address, "token-1", target, digest);
        }

        TemporaryFolder temporary;
        juce::File target = temporary.folder.getChildFile ("downloads/plugin-1.0.zip");
        juce::File partial = temporary.folder.getChildFile ("downloads/plugin-1.0.zip.part");
        LoopbackServer server;
    };
}

TEST_F (DownloadTest, FaultTableGivesTheCodeAndLeavesNoPartialFile)
{
    struct Case { juce::String path; juce::String code; juce::String body; bool replacesTarget; };

    const std::vector<Case> cases {
        { "/ok",              "",              sampleBody, true },
        { "/ok-unannounced",  "",              sampleBody, true },
        { "/empty",           "",              "",         true },
        { "/status/401",      "unauthorized",  {},         false },
        { "/status/404",      "not_available", {},         false },
        { "/status/503",      "not_available", {},         false },
        { "/status/500",      "network",       {},         false },
        { "/hop/4",           "",              sampleBody, true },
        { "/hop/5",           "network",       {},         false },
        { "/cut",             "network",       {},         false },
        // Without an announced length a cut body cannot be told from a whole one.
        { "/cut-unannounced", "",              sampleBody.substring (0, 600), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.path.toStdString());
        target.getParentDirectory().createDirectory();
        target.replaceWithText ("earlier");

        juce::String digest = "untouched";
        EXPECT_EQ (fetch (server.address() + c.path, digest), c.code);
        EXPECT_FALSE (partial.exists());

        if (c.replacesTarget)
        {
            EXPECT_EQ (target.loadFileAsString(), c.body);
            EXPECT_EQ (digest, "");
        }
        else
        {
            EXPECT_EQ (target.loadFileAsString(), "earlier");
            EXPECT_EQ (digest, "untouched");
        }
    }
}

TEST_F (DownloadTest, StalledBodyEndsAsNetworkAfterTheTimeOut)
{
    juce::String digest;
    EXPECT_EQ (fetch (server.address() + "/stall", digest), "network");
    EXPECT_FALSE (partial.exists());
    EXPECT_FALSE (target.exists());
}

TEST_F (DownloadTest, NoServerOrNoSecureConnectionIsNetwork)
{
    int closedPort;
    {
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
    EXPECT_EQ (digest, digestOf (sampleBody).toUpperCase());
    EXPECT_TRUE (fileSha256 (target).equalsIgnoreCase (digest));
}

TEST_F (DownloadTest, SendsTheBearerTokenEvenWhenEmpty)
{
    juce::String digest;
    ASSERT_EQ (downloadToFile (server.address() + "/ok", "abc.def", target, digest), "");
    ASSERT_EQ (downloadToFile (server.address() + "/ok", "", target, digest), "");
    ASSERT_EQ (downloadToFile (server.address() + "/ok", "x\r\nX-Injected: 1", target, digest), "");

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
    EXPECT_EQ (downloadToFile (server.address() + "/big", {}, full, digest), "install_failed");
    EXPECT_EQ (small.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 0);

    auto locked = temporary.folder.getChildFile ("locked");
    ASSERT_TRUE (mountTmpfs (locked));
    locked.getChildFile ("manual.pdf").replaceWithText ("earlier");
    ASSERT_TRUE (remountReadOnly (locked));
    EXPECT_EQ (downloadToFile (server.address() + "/ok", {}, locked.getChildFile ("manual.pdf"), digest), "install_failed");
    EXPECT_EQ (locked.getChildFile ("manual.pdf").loadFileAsString(), "earlier");
    EXPECT_FALSE (locked.getChildFile ("manual.pdf.part").exists());

    unmount (locked);
    unmount (small);
}

TEST (Digest, ValidDigestsAndFileHashes)
{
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
        for (int i = 0; i < size; ++i)
            static_cast<char*> (data.getData())[i] = (char) (i * 7 + 3);

        file.replaceWithData (data.getData(), data.getSize());
        if (size == 0)
            file.create();

        EXPECT_EQ (fileSha256 (file), sha256sumOf (file)) << size;
    }

    EXPECT_EQ (fileSha256 (temporary.folder.getChildFile ("missing")), juce::String::repeatedString ("0", 64));
    EXPECT_EQ (fileSha256 (temporary.folder), juce::String::repeatedString ("0", 64));
}
