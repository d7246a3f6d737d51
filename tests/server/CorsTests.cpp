/*
 * Checks which browser origins may call the server. A helper builds the headers of a preflight,
 * and each test sends requests to a TestServer it creates. The first two tests cover preflights
 * answered with 204 or 403; the last covers ordinary requests, where the allowed origin must
 * appear on errors as well.
 */
#include "TestServer.h"

using namespace kestrune;
using namespace kestrune::test;

namespace
{
    // The defaults make a request that passes once the origin is allowed, so a test can vary one
    // argument and know what caused a refusal.
    httplib::Headers preflight (const std::string& origin, const std::string& method = "POST",
                                const std::string& headers = "content-type, accept-language, authorization")
    {
        return { { "Origin", origin }, { "Access-Control-Request-Method", method }, { "Access-Control-Request-Headers", headers } };
    }
}

TEST (ServerCors, PreflightIsAnsweredForAllowedOrigins)
{
    TestServer s;

    // No preflight here carries a token, yet /v1/plugins must answer 204, though a plain GET of it
    // without one gets 401.
    for (auto* origin : { "juce://juce.backend", "https://juce.backend", "http://127.0.0.1", "http://127.0.0.1:5173", "http://localhost:8080",
                          "http://localhost", "https://localhost:8443" })
        for (auto* path : { "/v1/auth/login", "/v1/plugins", "/v1/download/kestrune-summit/linux" })
        {
            auto r = s.send ("OPTIONS", path, preflight (origin));
            ASSERT_TRUE (r);
            EXPECT_EQ (r->status, 204) << origin << " " << path;
            EXPECT_EQ (r->get_header_value ("Access-Control-Allow-Origin"), origin);
            EXPECT_EQ (r->get_header_value ("Access-Control-Allow-Headers"), "content-type, accept-language, authorization");
            EXPECT_NE (r->get_header_value ("Access-Control-Allow-Methods").find ("POST"), std::string::npos);
        }

    // Header names match whatever their case, and the list needs no space after a comma.
    auto mixedCase = s.send ("OPTIONS", "/v1/plugins", preflight ("juce://juce.backend", "GET", "Authorization,Content-Type"));
    EXPECT_EQ (mixedCase->status, 204);
}

TEST (ServerCors, OtherOriginsMethodsAndHeadersAreRefused)
{
    TestServer s;

    // The first ten vary only the origin, such as an allowed host used as the start of a longer
    // one, or a port that is not a number. The last two keep an allowed origin, so the method or
    // the extra header alone must cause the 403.
    const httplib::Headers refused[] {
        preflight ("http://evil.example"),
        preflight ("http://127.0.0.1.evil.example"),
        preflight ("http://localhost.evil.example:80"),
        preflight ("http://127.0.0.2:8080"),
        preflight ("juce://juce.backend.evil"),
        preflight ("https://juce.backend.evil.example"),
        preflight ("http://juce.backend"),
        preflight ("null"),
        preflight ("http://localhost:abc"),
        preflight (""),
        preflight ("juce://juce.backend", "DELETE"),
        preflight ("juce://juce.backend", "POST", "content-type, x-custom"),
    };

    for (auto& headers : refused)
    {
        auto r = s.send ("OPTIONS", "/v1/auth/login", headers);
        ASSERT_TRUE (r);
        EXPECT_EQ (r->status, 403) << headers.find ("Origin")->second;
        EXPECT_FALSE (r->has_header ("Access-Control-Allow-Origin"));
    }

    // An ordinary request from a foreign page is refused too, so it can spend no attempt.
    auto foreign = s.send ("POST", "/v1/auth/start", { { "Origin", "http://evil.example" }, { "Content-Type", "application/json" } },
                           R"({"email":"ana@example.com"})");
    EXPECT_EQ (foreign->status, 403);
    EXPECT_FALSE (foreign->has_header ("Access-Control-Allow-Origin"));
}

TEST (ServerCors, AnswersCarryTheAllowedOriginAndExposeTheDigest)
{
    TestServer s;
    s.addAccount ("ana@example.com", "a long enough passphrase");
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "bolvar-hall", "purchase", s.now()), "");
    ASSERT_EQ (s.store().publish ("bolvar-hall", "linux", "1.0.0", {}), "");
    auto token = s.signIn ("ana@example.com", "a long enough passphrase");

    auto headers = [&] (const char* origin) -> httplib::Headers
    {
        return { { "Origin", origin }, { "Authorization", "Bearer " + token }, { "Content-Type", "application/json" } };
    };

    // The last path names an unknown plugin, so an error answer must carry the same headers.
    for (auto* path : { "/v1/plugins", "/v1/download/bolvar-hall/linux", "/v1/manual/bolvar", "/v1/download/nope/linux" })
    {
        auto r = s.send ("GET", path, headers ("juce://juce.backend"));
        EXPECT_EQ (r->get_header_value ("Access-Control-Allow-Origin"), "juce://juce.backend") << path;
        // A page's script can read x-sha256 on a cross-origin answer only when this list names it.
        EXPECT_NE (r->get_header_value ("Access-Control-Expose-Headers").find ("x-sha256"), std::string::npos);
    }

    auto refused = s.send ("GET", "/v1/plugins", { { "Origin", "http://localhost:1" } });
    EXPECT_EQ (refused->status, 401);
    EXPECT_EQ (refused->get_header_value ("Access-Control-Allow-Origin"), "http://localhost:1")
        << "the page must be able to read a 401 to end the session";

    auto none = s.get ("/v1/showcase");
    EXPECT_FALSE (none->has_header ("Access-Control-Allow-Origin"));
}
