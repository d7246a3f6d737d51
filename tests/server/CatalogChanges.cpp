#include "CatalogChanges.h"

namespace kestrune::test
{

namespace
{
    std::string versionOf (TestServer& s, const std::string& token, const std::string& plugin, const std::string& language = "en")
    {
        auto body = bodyOf (s.get ("/v1/plugins", token, language));

        for (auto& p : body["plugins"])
            if (p["id"] == plugin)
                return p["version"].get<std::string>() + " " + p["state"].get<std::string>();

        return "missing from " + body.dump();
    }
}

void catalogChangesReachTheNextRequest (TestServer& a, TestServer& b)
{
    const std::string password = "a long enough passphrase";
    a.addAccount ("catalog@example.com", password);
    ASSERT_EQ (a.store().addLicence ("catalog@example.com", "bolvar-hall", "purchase", a.now()), "");
    ASSERT_EQ (a.store().publish ("bolvar-hall", "linux", "1.0.0", {}), "");
    auto token = a.signIn ("catalog@example.com", password);

    for (auto* s : { &a, &b })
        ASSERT_EQ (versionOf (*s, token, "bolvar-hall"), "1.0.0 owned");

    struct Case { TestServer* changer; const char* change; const char* version; const char* listed; int download; };
    const Case cases[] {
        { &a, "publish", "1.1.0", "1.1.0 owned", 200 },
        { &b, "publish", "1.2.0", "1.2.0 owned", 200 },
        { &a, "unavailable", "", "1.2.0 owned", 503 },
        { &b, "publish", "1.3.0", "1.3.0 owned", 200 },   // publishing makes it available again
        { &b, "unavailable", "", "1.3.0 owned", 503 },
        { &a, "publish", "2.0.0-beta+1", "2.0.0-beta+1 owned", 200 },
    };

    for (auto& c : cases)
    {
        auto& store = c.changer->store();
        ASSERT_EQ (c.change == std::string ("publish") ? store.publish ("bolvar-hall", "linux", c.version, {})
                                                       : store.markUnavailable ("bolvar-hall", "linux"), "");

        for (auto* s : { &a, &b })
        {
            auto which = std::string (s == c.changer ? "the changing" : "the other") + " instance after " + c.change + " " + c.version;
            EXPECT_EQ (versionOf (*s, token, "bolvar-hall"), c.listed) << which;
            EXPECT_EQ (s->get ("/v1/download/bolvar-hall/linux", token)->status, c.download) << which;
            EXPECT_EQ (versionOf (*s, token, "bolvar-hall", "pt"), c.listed) << which;
        }
    }

    // A licence and a subscription are the account's own: read at every request too.
    ASSERT_EQ (a.store().setSubscription ("catalog@example.com", "active", a.now() + dayMs), "");

    for (auto* s : { &a, &b })
    {
        EXPECT_EQ (bodyOf (s->get ("/v1/plugins", token))["plugins"].size(), 9u);
        EXPECT_EQ (versionOf (*s, token, "bolvar-hall"), "2.0.0-beta+1 owned");
        EXPECT_TRUE (versionOf (*s, token, "bolvar-echo").ends_with (" subscription"));
    }
}

} // namespace kestrune::test
