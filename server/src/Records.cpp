/*
 * Builds the JSON answers for a session's plugin list, an account's details and the showcase. For
 * the plugin list, both pluginsOf() overloads hash the token and fetch the session's rows, one
 * directly and one through a batched look-up; pluginsFrom() then combines those rows with records
 * serialised in advance for the catalog version they name. Threads keep their own copies of rows
 * and records, checked against the write count and the catalog version before reuse. Database
 * errors become failure outcomes through databaseFailure().
 */
#include "Store.h"
#include "Catalog.h"
#include "Text.h"

#include <unordered_map>

// The plugin, account and showcase records.

namespace kestrune
{

namespace
{
    /** How many sessions' rows each thread keeps at most (then it starts afresh). */
    constexpr std::size_t keptSessionsPerThread = 1024;

    // As subscriptionOf() returns it, the state is one of three: "active" with nextCharge set,
    // "ending" with ends set and still ahead, or "none" with neither date.
    struct Subscription
    {
        std::string state;
        std::optional<std::int64_t> nextCharge, ends;
    };

    // An "ending" subscription whose end has passed is no subscription.
    // The row's cells from `first` on: subscription, next_charge, ends.
    Subscription subscriptionOf (const sql::Row& row, std::size_t first, std::int64_t now)
    {
        Subscription s { row.text (first), {}, {} };

        if (! row.isNull (first + 1))
            s.nextCharge = row.integer (first + 1);

        if (! row.isNull (first + 2))
            s.ends = row.integer (first + 2);

        // The end itself is already outside: with ends at 1000, the subscription counts at 999 and
        // is "none" at 1000.
        if (s.state == "ending" && (! s.ends.has_value() || *s.ends <= now))
            s.state = "none";

        if (s.state == "active" && ! s.nextCharge.has_value())
            s.state = "none";

        // Turns an unknown state into "none" and drops dates left over from the steps above.
        if (s.state != "active" && s.state != "ending")
            s = { "none", {}, {} };

        return s;
    }

    // An account that does not exist reads as having no subscription, not as an error.
    Subscription readSubscription (Connection& db, std::int64_t account, std::int64_t now)
    {
        auto rows = db.query ("SELECT subscription, next_charge, ends FROM accounts WHERE id = ?", { account });
        return rows.empty() ? Subscription { "none", {}, {} } : subscriptionOf (rows[0], 0, now);
    }

    const std::string& describe (const PluginEntry& p, const std::string& language)
    {
        return language == "pt" ? p.descriptionPt : p.descriptionEn;
    }
}

bool Store::subscriptionCovers (Connection& db, std::int64_t account)
{
    // Reads through the caller's connection, so the answer belongs to the transaction the caller
    // has open.
    return readSubscription (db, account, now()).state != "none";
}

Outcome Store::pluginsOf (const std::string& token, const std::string& language)
{
    // Text that cannot be a token is refused before any hashing or database work.
    if (! looksLikeToken (token))
        return Outcome::fail (401, "unauthorized");

    try
    {
        auto hash = sha256Hex (token);

        // Each thread keeps the rows of the sessions it answered for as long as
        // no write transaction on the database has ended since they were read,
        // in this process or any other on the file: a sign-out, a password
        // change, a new subscription or licence (every write, in fact) makes it
        // read them all again. The count is read before the statement, so rows
        // kept are never older than it; a session's age is checked at every answer.
        thread_local struct { std::uint64_t store = 0, writes = 0; std::unordered_map<std::string, sql::Rows> rows; } kept;
        auto writes = database->writesEnded();

        if (writes.has_value())
        {
            // The thread's rows outlive a single call and may come from another Store, so the
            // serial must match as well as the write count.
            if (kept.store != serial || kept.writes != *writes)
            {
                kept.rows.clear();
                kept.store = serial;
                kept.writes = *writes;
            }

            if (auto it = kept.rows.find (hash); it != kept.rows.end())
                return pluginsFrom (it->second, language);
        }

        // One row per licence (one with none when the account has none).
        auto rows = database->statement ([&] (Connection& db)
        {
            // pluginsFrom() reads these cells by position: 1 is the session's creation, 2 to 4 the
            // subscription, 5 the catalog version, 6 and 7 the licence. An unknown token gives no
            // row at all, because only the licences are joined with LEFT JOIN.
            return db.query ("SELECT s.token_hash, s.created_at, a.subscription, a.next_charge, a.ends, v.version, l.plugin, l.kind "
                             "FROM sessions s JOIN accounts a ON a.id = s.account_id CROSS JOIN catalog_version v "
                             "LEFT JOIN licences l ON l.account_id = s.account_id "
                             "WHERE s.token_hash = ?", { hash });
        });

        // Without a write count nothing could tell when kept rows go stale, so they are not kept.
        // Empty answers are not kept either, so unknown tokens take no room in the map.
        if (! writes.has_value() || rows.empty())
            return pluginsFrom (rows, language);

        if (kept.rows.size() >= keptSessionsPerThread)
            kept.rows.clear();

        return pluginsFrom (kept.rows[std::move (hash)] = std::move (rows), language);
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

// The same answer without waiting for the database: the result goes to done. A malformed token
// calls done before this method returns. The callback holds a plain pointer to the Store, which
// must outlive the look-up.
void Store::pluginsOf (const std::string& token, const std::string& language,
                       BatchedLookup::Post post, std::function<void (Outcome)> done)
{
    if (! looksLikeToken (token))
        return done (Outcome::fail (401, "unauthorized"));

    sessionLookups->find (sha256Hex (token), std::move (post),
                          [this, language, done = std::move (done)] (sql::Rows rows, std::exception_ptr error)
    {
        try
        {
            // Rethrown so that a failed look-up and a failure inside pluginsFrom() end in the same
            // handler.
            if (error != nullptr)
                std::rethrow_exception (error);

            done (pluginsFrom (rows, language));
        }
        catch (const std::exception& e)
        {
            done (databaseFailure (e));
        }
    });
}

Outcome Store::pluginsFrom (const sql::Rows& rows, const std::string& language)
{
    // Session and account cells repeat on every row, so the first is enough. With a lifetime of
    // 100 and the time at 1000, a session created at 900 is refused and one created at 901 is
    // accepted.
    if (rows.empty() || rows[0].integer (1) <= now() - settings.limits.sessionLifetimeMs)
        return Outcome::fail (401, "unauthorized");

    bool subscribed = subscriptionOf (rows[0], 2, now()).state != "none";
    auto& current = publishedAt (rows[0].integer (5));
    auto& catalog = pluginCatalog();
    std::vector<bool> owned (catalog.size()), courtesy (catalog.size());

    // Marks licences by catalog position. A null plugin cell (no licence) skips the search, a
    // plugin no longer in the catalog matches nothing, and any kind but "purchase" counts as
    // courtesy.
    for (auto& row : rows)
        for (std::size_t i = 0; i < catalog.size() && ! row.isNull (6); ++i)
            if (catalog[i].id == row.text (6))
                (row.text (7) == "purchase" ? owned : courtesy)[i] = true;

    auto& records = current.records (language);
    std::string text;
    text.reserve (current.listSize (language));
    text = R"({"plugins":[)";
    bool first = true;

    for (std::size_t i = 0; i < catalog.size(); ++i)
    {
        // The strongest right wins: a plugin both bought and covered by a subscription is "owned".
        // One with no right at all is left out of the list.
        const char* state = owned[i]    ? "owned"
                          : courtesy[i] ? "courtesy"
                          : subscribed  ? "subscription"
                                        : nullptr;
        if (state == nullptr)
            continue;

        if (! first)
            text += ',';

        first = false;
        // The two halves already hold the quotes around the state, and i is valid for both lists
        // because the records follow catalog order.
        text += records[i].beforeState;
        text += state;
        text += records[i].afterState;
    }

    text += "]}";
    return Outcome::okText (std::move (text));
}

// Returns records at least as new as the version asked for. The reference holds until this
// thread's next call, which may replace what it points to.
const PublishedPlugins& Store::publishedAt (std::int64_t version)
{
    // Each thread keeps the records it answered with last, so that an answer
    // touches nothing the other threads write while the catalog stays the same.
    thread_local struct { std::uint64_t store = 0; std::shared_ptr<const PublishedPlugins> records; } mine;

    // Newer records also serve: with version 7 kept, a request for 5 or 7 is answered here, and
    // one for 8 goes on.
    if (mine.store == serial && mine.records != nullptr && mine.records->version >= version)
        return *mine.records;

    auto current = published.load();

    if (current == nullptr || current->version < version)
    {
        std::lock_guard<std::mutex> guard (publishedReading);
        // Looked at again under the lock: another thread may have read the new version while this
        // one waited, and then a second read is not needed.
        current = published.load();

        if (current == nullptr || current->version < version)
        {
            current = std::make_shared<const PublishedPlugins> (database->read ([] (Connection& db) { return PublishedPlugins::read (db); }));
            published.store (current);
        }
    }

    // Sharing ownership keeps these records alive for this thread even after another thread
    // publishes newer ones.
    mine = { serial, std::move (current) };
    return *mine.records;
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

            // The dates can be dereferenced without a test because subscriptionOf() never returns
            // "active" or "ending" without its date.
            if (s.state == "active")
                subscription["next_charge"] = *s.nextCharge;

            if (s.state == "ending")
                subscription["ends"] = *s.ends;

            record["subscription"] = subscription;

            auto purchases = nlohmann::json::array();

            // Only purchases, newest first, with the plugin id settling equal times. A licence
            // whose plugin has left the catalog is passed over.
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

// Built from the catalog alone, so it needs neither a session nor the database.
Outcome Store::showcase (const std::string& language)
{
    auto list = nlohmann::json::array();

    for (auto& p : pluginCatalog())
        list.push_back ({ { "id", p.id }, { "name", p.name }, { "description", describe (p, language) } });

    return Outcome::ok ({ { "plugins", list } });
}

} // namespace kestrune
