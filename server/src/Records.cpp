#include "Store.h"
#include "Catalog.h"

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
        auto rows = db.query ("SELECT subscription, next_charge, ends FROM accounts WHERE id = ?", { account });
        Subscription s { "none", {}, {} };

        if (rows.empty())
            return s;

        auto& row = rows[0];
        s.state = row.text (0);

        if (! row.isNull (1))
            s.nextCharge = row.integer (1);

        if (! row.isNull (2))
            s.ends = row.integer (2);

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
}

bool Store::subscriptionCovers (Connection& db, std::int64_t account)
{
    return readSubscription (db, account, now()).state != "none";
}

Outcome Store::pluginsOf (const std::string& token, const std::string& language)
{
    try
    {
        return database->read ([&] (Connection& db)
        {
            auto account = sessionAccount (db, token);

            if (! account.has_value())
                return Outcome::fail (401, "unauthorized");

            return readPlugins (db, *account, language);
        });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

Outcome Store::readPlugins (Connection& db, std::int64_t account, const std::string& language)
{
    std::set<std::string> purchased, courtesy;
    std::map<std::string, std::string> linuxVersion, otherVersion, linuxSignature;

    for (auto& row : db.query ("SELECT plugin, kind FROM licences WHERE account_id = ?", { account }))
        (row.text (1) == "purchase" ? purchased : courtesy).insert (row.text (0));

    // The version offered is the Linux build's; this is the Linux edition.
    for (auto& row : db.query ("SELECT plugin, platform, version, signature FROM builds ORDER BY published_at DESC"))
    {
        if (row.text (1) == "linux")
        {
            linuxVersion.emplace (row.text (0), row.text (2));
            linuxSignature.emplace (row.text (0), row.text (3));
        }
        else
            otherVersion.emplace (row.text (0), row.text (2));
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

        // The publisher's signature of the Linux build offered, as the download carries it.
        if (auto signature = linuxSignature.find (p.id); signature != linuxSignature.end() && ! signature->second.empty())
            text += R"(,"signature":")" + signature->second + '"';

        text += '}';
    }

    text += "]}";
    return Outcome::okText (std::move (text));
}

Outcome Store::account (std::int64_t account)
{
    try
    {
        return database->read ([&] (Connection& db)
        {
            auto rows = db.query ("SELECT email, password_changed_at FROM accounts WHERE id = ?", { account });

            if (rows.empty())
                return Outcome::fail (401, "unauthorized");

            nlohmann::json record;
            record["email"] = rows[0].text (0);
            record["subscription"] = nullptr;
            record["password_changed_at"] = rows[0].isNull (1) ? nlohmann::json() : nlohmann::json (rows[0].integer (1));

            auto s = readSubscription (db, account, now());
            nlohmann::json subscription { { "state", s.state } };

            if (s.state == "active")
                subscription["next_charge"] = *s.nextCharge;

            if (s.state == "ending")
                subscription["ends"] = *s.ends;

            record["subscription"] = subscription;

            auto purchases = nlohmann::json::array();

            for (auto& row : db.query ("SELECT plugin, at FROM licences WHERE account_id = ? AND kind = 'purchase' ORDER BY at DESC, plugin", { account }))
                if (auto* p = findPlugin (row.text (0)))
                    purchases.push_back ({ { "id", p->id }, { "name", p->name }, { "bought_at", row.integer (1) } });

            record["purchases"] = purchases;
            return Outcome::ok (record);
        });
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
