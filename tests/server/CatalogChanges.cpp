/*
 * Changes builds directly through the stores of two running instances and checks over HTTP that
 * both answer with the change at once. Each list record is flattened into one string, so a single
 * comparison covers version, state and signature. The first check walks a table of changes in
 * which every row starts from the state the row before it left. The second compares list and
 * download before and after one signed publish.
 */
#include "CatalogChanges.h"
#include "Crypto.h"
#include "Signing.h"

namespace kestrune::test
{

namespace
{
    /** The plugin's version and state in the list, and its signature when it has one. */
    std::string listedOf (TestServer& s, const std::string& token, const std::string& plugin, const std::string& language = "en")
    {
        // The body stays in a local because the loop walks a part of it and the fallback text
        // dumps it whole.
        auto body = bodyOf (s.get ("/v1/plugins", token, language));

        for (auto& p : body["plugins"])
            if (p["id"] == plugin)
                return p["version"].get<std::string>() + " " + p["state"].get<std::string>()
                       + (p.contains ("signature") ? " " + p["signature"].get<std::string>() : "");

        // Carrying the whole answer in the result makes a failed comparison print what the server
        // listed instead.
        return "missing from " + body.dump();
    }

    std::string stateOf (TestServer& s, const std::string& token, const std::string& plugin)
    {
        auto body = bodyOf (s.get ("/v1/plugins", token));

        for (auto& p : body["plugins"])
            if (p["id"] == plugin)
                return p["state"];

        return "missing";
    }
}

void catalogChangesReachTheNextRequest (TestServer& a, TestServer& b)
{
    const std::string password = "a long enough passphrase";
    TempDir keys;
    SigningKey key;
    ASSERT_EQ (makeSigningKey ((keys.path / "publisher.key").string(), key), "");

    // The licence is what makes bolvar-hall "owned". This first publish passes no key, so the list
    // shows "1.0.0 owned" with no signature after it.
    a.addAccount ("catalog@example.com", password);
    ASSERT_EQ (a.store().addLicence ("catalog@example.com", "bolvar-hall", "purchase", a.now()), "");
    ASSERT_EQ (a.store().publish ("bolvar-hall", "linux", "1.0.0", {}), "");
    auto token = a.signIn ("catalog@example.com", password);

    // Both instances answer once before anything changes. Without this, an instance that held on
    // to an earlier answer would have none to hold on to, and the rows below would prove less.
    for (auto* s : { &a, &b })
        ASSERT_EQ (listedOf (*s, token, "bolvar-hall"), "1.0.0 owned");

    // The signature listed is the one the download carries, of the Linux build
    // published last; an unsigned publish takes it away.
    struct Case { TestServer* changer; const char* change; const char* version; bool sign; const char* listed; int download; };
    // The order of the rows matters. Marking a build unavailable turns its download into a 503 but
    // leaves it listed, so the third row still expects 1.2.0 from the row above.
    const Case cases[] {
        { &a, "publish", "1.1.0", true, "1.1.0 owned", 200 },
        { &b, "publish", "1.2.0", true, "1.2.0 owned", 200 },
        { &a, "unavailable", "", false, "1.2.0 owned", 503 },
        { &b, "publish", "1.3.0", false, "1.3.0 owned", 200 },   // publishing makes it available again
        { &b, "unavailable", "", false, "1.3.0 owned", 503 },
        { &a, "publish", "2.0.0-beta+1", true, "2.0.0-beta+1 owned", 200 },
    };

    // Both carry over from row to row: an "unavailable" row changes neither, and its list is
    // compared with what the last publish left.
    std::string signature, version = "1.0.0";

    for (auto& c : cases)
    {
        auto& store = c.changer->store();
        bool publish = c.change == std::string ("publish");
        ASSERT_EQ (publish ? store.publish ("bolvar-hall", "linux", c.version, {}, c.sign ? &key : nullptr)
                           : store.markUnavailable ("bolvar-hall", "linux"), "");

        // Taken before the loop over the instances overwrites the signature.
        auto previous = signature;

        if (publish)
            version = c.version;

        for (auto* s : { &a, &b })
        {
            auto which = std::string (s == c.changer ? "the changing" : "the other") + " instance after " + c.change + " " + c.version;
            auto download = s->get ("/v1/download/bolvar-hall/linux", token);
            ASSERT_TRUE (download) << which;
            EXPECT_EQ (download->status, c.download) << which;

            // Only a publish renews the expected signature. A 503 answer is not asked for one,
            // because the list goes on carrying that of the last publish.
            if (publish)
            {
                signature = download->get_header_value ("x-signature");
                EXPECT_EQ (signature.empty(), ! c.sign) << which;

                if (c.sign)
                {
                    // The statement is rebuilt from the bytes received, so a signature made for
                    // another version or another archive does not pass.
                    EXPECT_TRUE (verifyStatement (key.publicHex, archiveStatement ("bolvar-hall", c.version, "linux", sha256Hex (download->body)),
                                                  signature)) << which;
                }
            }

            auto listed = std::string (c.listed) + (signature.empty() ? "" : " " + signature);
            EXPECT_EQ (listedOf (*s, token, "bolvar-hall"), listed) << which;
            // The same record is expected in a second language: version, state and signature do
            // not depend on it.
            EXPECT_EQ (listedOf (*s, token, "bolvar-hall", "pt"), listed) << which;

            // Placed as the list has always placed it: after the version, closing the record.
            auto tail = R"("version":")" + version + R"(","signature":")" + signature + R"("})";

            // Looked for in the raw text, because the parsed record says nothing about the order
            // the fields were sent in.
            if (! signature.empty())
            {
                EXPECT_NE (s->get ("/v1/plugins", token)->body.find (tail), std::string::npos) << which;
            }
        }

        // Holds for the 1.2.0 row alone: 1.1.0 has no signature before it, and 2.0.0-beta+1
        // follows the unsigned 1.3.0, which emptied it.
        if (publish && c.sign && ! previous.empty())
        {
            EXPECT_NE (signature, previous) << "another version, another signature";
        }
    }

    // A licence and a subscription are the account's own: read at every request too.
    ASSERT_EQ (a.store().setSubscription ("catalog@example.com", "active", a.now() + dayMs), "");

    // The licence still decides for bolvar-hall, which stays "owned", while bolvar-echo, with no
    // licence added here, is reached through the subscription.
    for (auto* s : { &a, &b })
    {
        EXPECT_EQ (bodyOf (s->get ("/v1/plugins", token))["plugins"].size(), 9u);
        EXPECT_EQ (listedOf (*s, token, "bolvar-hall"), "2.0.0-beta+1 owned " + signature);
        EXPECT_EQ (stateOf (*s, token, "bolvar-echo"), "subscription");
    }
}

void anUpgradedDatabaseListsItsBuilds (TestServer& s, const std::string& token, const std::string& kept)
{
    auto download = s.get ("/v1/download/bolvar-hall/linux", token);
    ASSERT_TRUE (download && download->status == 200);
    EXPECT_EQ (download->get_header_value ("x-signature"), kept);
    // The expected version comes from the download itself, so the caller need not say which build
    // its database held.
    EXPECT_EQ (listedOf (s, token, "bolvar-hall"), download->get_header_value ("x-version") + " owned" + (kept.empty() ? "" : " " + kept));

    TempDir keys;
    SigningKey key;
    ASSERT_EQ (makeSigningKey ((keys.path / "publisher.key").string(), key), "");
    ASSERT_EQ (s.store().publish ("bolvar-hall", "linux", "9.0.0", {}, &key), "");
    download = s.get ("/v1/download/bolvar-hall/linux", token);
    ASSERT_TRUE (download && download->status == 200);
    auto signature = download->get_header_value ("x-signature");
    EXPECT_TRUE (verifyStatement (key.publicHex, archiveStatement ("bolvar-hall", "9.0.0", "linux", sha256Hex (download->body)), signature));
    EXPECT_EQ (listedOf (s, token, "bolvar-hall"), "9.0.0 owned " + signature);
}

} // namespace kestrune::test
