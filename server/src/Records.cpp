#include "Store.h"
#include "Catalog.h"

#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <map>
#include <set>

// The plugin, account and showcase records.

namespace kestrune
{

namespace
{
    struct Subscription
    {
        std::string state;
        std::optional<std::int64_t> nextCharge, ends;
    };

    // An "ending" subscription whose end has passed is no subscription.
    Subscription readSubscription (Connection& db, std::int64_t account, std::int64_t now)
    {
        auto& q = db.prepare ("SELECT subscription, next_charge, ends FROM accounts WHERE id = ?");
        q.bind (1, (std::int64_t) account);
        Subscription s { "none", {}, {} };

        if (! q.executeStep())
            return s;

        s.state = q.getColumn (0).getString();

        if (! q.getColumn (1).isNull())
            s.nextCharge = q.getColumn (1).getInt64();

        if (! q.getColumn (2).isNull())
            s.ends = q.getColumn (2).getInt64();

        if (s.state == "ending" && (! s.ends.has_value() || *s.ends <= now))
            s.state = "none";

        if (s.state == "active" && ! s.nextCharge.has_value())
            s.state = "none";

        if (s.state != "active" && s.state != "ending")
            s = { "none", {}, {} };

        return s;
    }

    const std::string& describe (const PluginEntry& p, const std::string& language)
    {
        return language == "pt" ? p.descriptionPt : p.descriptionEn;
    }

    /** The fixed part of each plugin's record in a language, serialised once:
        everything up to the value of "state", whose text follows, then the
        version. */
    const std::vector<std::string>& pluginRecords (const std::string& language)
    {
        static const auto build = [] (const char* language)
        {
            std::vector<std::string> records;

            for (auto& p : pluginCatalog())
            {
                auto head = nlohmann::json ({
                    { "description", describe (p, language) },
                    { "id", p.id },
                    { "line", p.line },
                    { "line_name", findLine (p.line)->name },
                    { "name", p.name },
                }).dump();
                head.pop_back();   // the closing brace
                records.push_back (head + R"(,"state":")");
            }

            return records;
        };

        static const auto english = build ("en"), portuguese = build ("pt");
        return language == "pt" ? portuguese : english;
    }

    Outcome databaseFailure (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
        return Outcome::fail (500, "server_error");
    }
}

bool Store::subscriptionCovers (Connection& db, std::int64_t account)
{
    return readSubscription (db, account, now()).state != "none";
}

Outcome Store::pluginsOf (const std::string& token, const std::string& language)
{
    try
    {
        auto db = pool.lease();
        ReadTransaction reading (*db);
        auto account = sessionAccount (*db, token);

        if (! account.has_value())
            return Outcome::fail (401, "unauthorized");

        return readPlugins (*db, *account, language);
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

Outcome Store::readPlugins (Connection& db, std::int64_t account, const std::string& language)
{
    std::set<std::string> purchased, courtesy;
    std::map<std::string, std::string> linuxVersion, otherVersion;

    {
        auto& q = db.prepare ("SELECT plugin, kind FROM licences WHERE account_id = ?");
        q.bind (1, (std::int64_t) account);

        while (q.executeStep())
            (q.getColumn (1).getString() == "purchase" ? purchased : courtesy).insert (q.getColumn (0).getString());
    }

    {
        // The version offered is the Linux build's; this is the Linux edition.
        auto& q = db.prepare ("SELECT plugin, platform, version FROM builds ORDER BY published_at DESC");

        while (q.executeStep())
        {
            auto plugin = q.getColumn (0).getString();

            if (q.getColumn (1).getString() == "linux")
                linuxVersion.emplace (plugin, q.getColumn (2).getString());
            else
                otherVersion.emplace (plugin, q.getColumn (2).getString());
        }
    }

    bool subscribed = subscriptionCovers (db, account);
    auto& records = pluginRecords (language);
    std::string text = R"({"plugins":[)";
    text.reserve (2048);
    bool first = true;

    for (std::size_t i = 0; i < pluginCatalog().size(); ++i)
    {
        auto& p = pluginCatalog()[i];
        const char* state = purchased.count (p.id) ? "owned"
                          : courtesy.count (p.id)  ? "courtesy"
                          : subscribed             ? "subscription"
                                                   : nullptr;
        if (state == nullptr)
            continue;

        auto version = linuxVersion.count (p.id) ? linuxVersion[p.id] : otherVersion[p.id];

        if (! first)
            text += ',';

        first = false;
        text += records[i];
        text += state;
        text += R"(","version":)";
        text += nlohmann::json (version).dump();
        text += '}';
    }

    text += "]}";
    return Outcome::okText (std::move (text));
}

Outcome Store::account (std::int64_t account)
{
    try
    {
        auto db = pool.lease();
        nlohmann::json record;

        {
            auto& q = db->prepare ("SELECT email, password_changed_at FROM accounts WHERE id = ?");
            q.bind (1, (std::int64_t) account);

            if (! q.executeStep())
                return Outcome::fail (401, "unauthorized");

            record["email"] = q.getColumn (0).getString();
            auto changed = q.getColumn (1);
            record["subscription"] = nullptr;
            record["password_changed_at"] = changed.isNull() ? nlohmann::json() : nlohmann::json (changed.getInt64());
        }

        auto s = readSubscription (*db, account, now());
        nlohmann::json subscription { { "state", s.state } };

        if (s.state == "active")
            subscription["next_charge"] = *s.nextCharge;

        if (s.state == "ending")
            subscription["ends"] = *s.ends;

        record["subscription"] = subscription;

        auto purchases = nlohmann::json::array();
        auto& q = db->prepare ("SELECT plugin, at FROM licences WHERE account_id = ? AND kind = 'purchase' ORDER BY at DESC, plugin");
        q.bind (1, (std::int64_t) account);

        while (q.executeStep())
        {
            auto* p = findPlugin (q.getColumn (0).getString());

            if (p != nullptr)
                purchases.push_back ({ { "id", p->id }, { "name", p->name }, { "bought_at", q.getColumn (1).getInt64() } });
        }

        record["purchases"] = purchases;
        return Outcome::ok (record);
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

Outcome Store::showcase (const std::string& language)
{
    auto list = nlohmann::json::array();

    for (auto& p : pluginCatalog())
        list.push_back ({ { "id", p.id }, { "name", p.name }, { "description", describe (p, language) } });

    return Outcome::ok ({ { "plugins", list } });
}

} // namespace kestrune
