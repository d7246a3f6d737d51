/*
 * Writes licences, subscriptions and builds through the server's store and checks what the HTTP
 * routes then report about plugins and accounts. Tests sign in for a token first and send it with
 * the requests that follow, so a later store change also has to reach a session that is already
 * open. Expected bodies are compared as whole JSON values or as ordered lists, which makes order
 * and extra fields count as much as the values. Times are milliseconds, taken from the server's
 * own clock where a result depends on the present.
 */
#include "CatalogChanges.h"
#include "TestServer.h"
#include "Catalog.h"

using namespace kestrune;
using namespace kestrune::test;

namespace
{
    const std::string password = "a long enough passphrase";

    // Keeps the server's order, so comparing two results checks the order of the list as well as
    // its content.
    std::vector<std::string> idsAndStates (const json& plugins)
    {
        std::vector<std::string> out;

        for (auto& p : plugins)
            out.push_back (p["id"].get<std::string>() + ":" + p["state"].get<std::string>());

        return out;
    }
}

TEST (ServerRecords, PluginStatesFollowLicencesAndSubscription)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    auto& store = s.store();
    ASSERT_EQ (store.addLicence ("ana@example.com", "bolvar-hall", "purchase", s.now() - dayMs), "");
    ASSERT_EQ (store.addLicence ("ana@example.com", "quillon-stack", "courtesy", s.now()), "");
    // A second licence for a plugin already bought, and a later one. The store accepts it, and the
    // plugin must still be listed once, as owned: the purchase outranks the courtesy.
    ASSERT_EQ (store.addLicence ("ana@example.com", "bolvar-hall", "courtesy", s.now()), "");
    auto token = s.signIn ("ana@example.com", password);

    const std::vector<std::string> owned { "bolvar-hall:owned", "quillon-stack:courtesy" };
    std::vector<std::string> all;

    // What a running subscription should give: the whole catalog in catalog order. The two
    // licensed plugins keep the state of their licence, and the rest become "subscription".
    for (auto& p : pluginCatalog())
        all.push_back (p.id + ":" + (p.id == "bolvar-hall" ? "owned" : p.id == "quillon-stack" ? "courtesy" : "subscription"));

    struct Case { const char* state; std::int64_t time; std::vector<std::string> expected; };
    // The cases run in order on one account, each replacing the subscription before it, so they
    // also check the way back: the full list must shrink to the licences once the end has passed.
    // With an end at now - 1 the state is still "ending" in the store, but one millisecond late is
    // enough to lose access.
    const Case cases[] {
        { "none", 0, owned },
        { "active", s.now() + 30 * dayMs, all },
        { "ending", s.now() + dayMs, all },
        { "ending", s.now() - 1, owned },   // the end has passed
        { "none", 0, owned },
    };

    for (auto& c : cases)
    {
        ASSERT_EQ (store.setSubscription ("ana@example.com", c.state, c.time), "");
        auto r = s.get ("/v1/plugins", token);
        ASSERT_EQ (r->status, 200);
        EXPECT_EQ (idsAndStates (bodyOf (r)["plugins"]), c.expected) << c.state;
    }
}

TEST (ServerRecords, PluginRecordCarriesEveryFieldInTheRequestedLanguage)
{
    TestServer s;
    s.addAccount ("ana@example.com", password);
    ASSERT_EQ (s.store().addLicence ("ana@example.com", "kestrune-tilt", "purchase", s.now()), "");
    ASSERT_EQ (s.store().publish ("kestrune-tilt", "linux", "2.1.0", {}), "");
    // Two versions are published for the same platform; the record must carry the later one,
    // 2.2.0.
    ASSERT_EQ (s.store().publish ("kestrune-tilt", "linux", "2.2.0", {}), "");
    auto token = s.signIn ("ana@example.com", password);

    struct Case { const char* header; const char* description; };
    // Only Portuguese changes the text, by its language part and in either case, so "pt-BR" and
    // "PT" both match. The first language decides: "en-US,pt;q=0.8" gives English although
    // Portuguese is also accepted. An empty header or another language falls back to English.
    const Case cases[] { { "pt", "Equalizador dinâmico" }, { "pt-BR", "Equalizador dinâmico" }, { "PT", "Equalizador dinâmico" },
                         { "en", "Dynamic EQ" }, { "en-US,pt;q=0.8", "Dynamic EQ" }, { "", "Dynamic EQ" }, { "es", "Dynamic EQ" } };

    for (auto& c : cases)
    {
        auto plugins = bodyOf (s.get ("/v1/plugins", token, c.header))["plugins"];
        ASSERT_EQ (plugins.size(), 1u);
        // The whole object is compared, so a field added to the server's record fails here until
        // it is added to the expected value.
        EXPECT_EQ (plugins[0], json ({ { "id", "kestrune-tilt" }, { "name", "Kestrune Tilt" }, { "description", c.description },
                                       { "version", "2.2.0" }, { "line", "kestrune" }, { "line_name", "Kestrune" }, { "state", "owned" } }))
            << c.header;
    }
}

TEST (ServerRecords, CatalogChangesReachTheNextRequestOfEveryInstanceOnTheFile)
{
    TestServer a;
    // The second server opens the first one's data folder, so both work on one database file. It
    // is declared second and therefore destroyed first, while the first server still exists.
    TestServer b (false, a.data());
    catalogChangesReachTheNextRequest (a, b);
}

TEST (ServerRecords, AccountRecord)
{
    TestServer s;
    // Created without a password, so the account has to go through the first access: the mailed
    // code is traded for a reset token, and that token together with a password for a session.
    ASSERT_EQ (s.store().createAccount ("ana@example.com", std::nullopt), "");
    s.post ("/v1/auth/start", { { "email", "ana@example.com" } });
    auto code = s.codeFor ("ana@example.com");
    auto reset = bodyOf (s.post ("/v1/auth/verify", { { "email", "ana@example.com" }, { "code", code } }))["reset_token"];
    auto token = bodyOf (s.post ("/v1/auth/password", { { "reset_token", reset }, { "password", password } }))["token"].get<std::string>();
    // Compared exactly with password_changed_at below, so the server's clock must not be moved
    // between setting the password and this line.
    auto changed = s.now();

    auto& store = s.store();
    ASSERT_EQ (store.addLicence ("ana@example.com", "kestrune-summit", "purchase", 1700000000000), "");
    ASSERT_EQ (store.addLicence ("ana@example.com", "bolvar-echo", "purchase", 1750000000000), "");
    ASSERT_EQ (store.addLicence ("ana@example.com", "quillon-stack", "courtesy", 1760000000000), "");

    // The courtesy licence for quillon-stack is left out, since it was not bought, and the list
    // does not follow the order in which the licences were added.
    const json purchases = json::array ({
        { { "id", "bolvar-echo" }, { "name", "Bolvar Echo" }, { "bought_at", 1750000000000 } },
        { { "id", "kestrune-summit" }, { "name", "Kestrune Summit" }, { "bought_at", 1700000000000 } },
    });

    struct Case { const char* state; std::int64_t time; json subscription; };
    // The name of the time field depends on the state: an active subscription has next_charge, an
    // ending one has ends, and none has neither.
    const Case cases[] {
        { "active", 1800000000000, { { "state", "active" }, { "next_charge", 1800000000000 } } },
        { "ending", 1800000000000, { { "state", "ending" }, { "ends", 1800000000000 } } },
        { "none", 0, { { "state", "none" } } },
    };

    for (auto& c : cases)
    {
        ASSERT_EQ (store.setSubscription ("ana@example.com", c.state, c.time), "");
        EXPECT_EQ (bodyOf (s.get ("/v1/account", token)),
                   json ({ { "email", "ana@example.com" }, { "subscription", c.subscription },
                           { "password_changed_at", changed }, { "purchases", purchases } }));
    }

    s.addAccount ("bob@example.com", password);
    auto bob = bodyOf (s.get ("/v1/account", s.signIn ("bob@example.com", password)));
    // An account without purchases gets an empty array, not null or a missing field, so a client
    // can loop over it unchecked.
    EXPECT_EQ (bob["purchases"], json::array());
    EXPECT_EQ (bob["subscription"], json ({ { "state", "none" } }));
}

TEST (ServerRecords, ShowcaseListsTheNinePluginsWithoutSignIn)
{
    TestServer s;

    for (auto* language : { "pt", "en" })
    {
        auto r = s.get ("/v1/showcase", {}, language);
        ASSERT_EQ (r->status, 200);
        auto list = bodyOf (r)["plugins"];
        // Stops the test on a different length, because the loop below uses the list's index to
        // read the catalog.
        ASSERT_EQ (list.size(), pluginCatalog().size());

        for (std::size_t i = 0; i < list.size(); ++i)
        {
            auto& p = pluginCatalog()[i];
            EXPECT_EQ (list[i], json ({ { "id", p.id }, { "name", p.name },
                                        { "description", std::string (language) == "pt" ? p.descriptionPt : p.descriptionEn } }));
        }
    }
}

TEST (ServerRecords, DemoSeedServesEveryScreen)
{
    TestServer s (true);

    // The demo buyer has no password: sign-in fails until the first access.
    EXPECT_EQ (errorOf (s.post ("/v1/auth/login", { { "email", "comprador@example.com" }, { "password", "" } })), "wrong_email_or_password");

    s.post ("/v1/auth/start", { { "email", "comprador@example.com" } });
    auto code = s.codeFor ("comprador@example.com");
    auto reset = bodyOf (s.post ("/v1/auth/verify", { { "email", "comprador@example.com" }, { "code", code } }))["reset_token"];
    auto token = bodyOf (s.post ("/v1/auth/password", { { "reset_token", reset }, { "password", password } }))["token"].get<std::string>();

    auto plugins = bodyOf (s.get ("/v1/plugins", token))["plugins"];
    ASSERT_EQ (plugins.size(), 9u);
    std::set<std::string> states;

    for (auto& p : plugins)
    {
        // Collects the distinct states. The set comparison below then needs each of the three
        // kinds at least once among the demo buyer's plugins, and no other.
        states.insert (p["state"].get<std::string>());
        for (auto* platform : { "linux", "windows" })
            EXPECT_EQ (s.get ("/v1/download/" + p["id"].get<std::string>() + "/" + platform, token)->status, 200) << platform;
    }

    EXPECT_EQ (states, (std::set<std::string> { "owned", "subscription", "courtesy" }));
    auto account = bodyOf (s.get ("/v1/account", token));
    EXPECT_EQ (account["subscription"]["state"], "active");
    EXPECT_EQ (account["purchases"].size(), 2u);

    for (auto* other : { "encerrando@example.com", "avulso@example.com" })
    {
        s.post ("/v1/auth/start", { { "email", other } });
        EXPECT_EQ (s.codeFor (other).size(), 6u) << other;
    }
}
