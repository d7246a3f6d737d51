#pragma once

#include "BatchedLookup.h"
#include "Clock.h"
#include "Crypto.h"
#include "Database.h"
#include "Limits.h"
#include "PasswordPolicy.h"
#include "PublishedPlugins.h"
#include "Signing.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune
{

class Mailer;

struct StoreSettings
{
    std::string dataDir;        // this machine's own folder
    std::string database;       // a postgresql:// URL shared by instances; empty: DATA/accounts.sqlite
    std::string archivesDir;    // published archives, where every instance reaches them; empty: DATA/builds
    std::string codeKeyFile;    // the key of the code HMACs, the same file on every machine; see Store::open
    std::string pluginFolder;   // the demo plugin modules the Linux archives carry, <plugin id>.so
    std::string windowsPluginFolder;   // those the Windows archives carry, <plugin id>.dll
    std::string leakedPasswords = "/usr/share/john/password.lst";
    Clock clock = systemClock();
    Limits limits;
    HashCost hashCost = HashCost::interactive();
};

/** The answer of one request: a status, an error code (empty on success)
    and, on success, the body, as JSON or as text already serialised. */
struct Outcome
{
    int status = 200;
    std::string error;
    nlohmann::json body;
    std::string text;

    static Outcome ok (nlohmann::json body) { return { 200, {}, std::move (body), {} }; }
    static Outcome okText (std::string text) { return { 200, {}, nullptr, std::move (text) }; }
    static Outcome noContent() { return { 204, {}, nullptr, {} }; }
    static Outcome fail (int status, std::string code) { return { status, std::move (code), nullptr, {} }; }
};

/** The answer when the database failed: 503 "unavailable" (to be tried
    again shortly) while it cannot be reached or stays contended, otherwise
    500 "server_error". The error goes to the console. */
Outcome databaseFailure (const std::exception& e);

/** A build to stream: the archive file and its digest. */
struct BuildFile
{
    int status = 404;
    std::string path, file, sha256, version;   // file: its name in the archive folder
    std::string error;                         // the database failed: its error code
    std::string signature;                     // the publisher's, over plugin, version, platform and digest
    std::int64_t size = 0;
};

/** A code mail waiting in the outbox. */
struct OutgoingMail
{
    std::int64_t id = 0;
    std::string to, language, code;
};

/** Everything the account server keeps: accounts, licences, builds, sessions,
    codes, reset tokens and the failure counts of the rate limits. Used by the
    HTTP interface and by the administration commands alike. Session tokens,
    reset tokens and codes are kept only as hashes. */
class Store
{
public:
    explicit Store (StoreSettings settings);

    /** Opens (or creates) the database in the data folder; `created` tells
        whether it was new. Returns an error text. */
    std::string open (bool& created);

    std::string seedDemo();

    // Signing in and the code flow.
    Outcome login (const std::string& email, const std::string& password, const std::string& client);
    /** Keeps the code and its mail in one transaction, then wakes the mailer. */
    Outcome startCode (const std::string& email, const std::string& language, Mailer& mailer);
    Outcome verifyCode (const std::string& email, const std::string& code, const std::string& client);
    Outcome setPassword (const std::string& resetToken, const std::string& password);

    /** The account of a session token, or none when the token is refused.
        A database that cannot answer throws: that is no refusal. */
    std::optional<std::int64_t> accountOf (const std::string& token);
    void logout (const std::string& token);

    // Signed-in requests.
    /** The plugins of a session's account: one statement checks the session
        and reads the account's licences, subscription and the catalog
        version (on PostgreSQL one statement for the requests that ask at the
        same time); the published records come from memory, read again once
        the version has moved on. 401 unauthorized for a refused token; a
        session that could not be looked up (the database away) is no
        refusal: it answers as databaseFailure does. */
    Outcome pluginsOf (const std::string& token, const std::string& language);

    /** True when the plugin list is answered later, through the overload
        below: the database is across a network, and the session checks of
        requests at the same time share one statement. */
    bool answersPluginsLater() const { return sessionLookups != nullptr; }

    /** The same, without waiting on the caller's thread: `post` runs a task
        there later, and `done` gets the answer on that thread. */
    void pluginsOf (const std::string& token, const std::string& language,
                    BatchedLookup::Post post, std::function<void (Outcome)> done);
    Outcome account (std::int64_t account);
    Outcome changePassword (std::int64_t account, const std::string& token,
                            const std::string& current, const std::string& password);
    Outcome showcase (const std::string& language);
    BuildFile download (std::int64_t account, const std::string& plugin, const std::string& platform);

    // Administration; each returns an error text, empty on success.
    std::string createAccount (const std::string& email, const std::optional<std::string>& password);
    std::string setSubscription (const std::string& email, const std::string& state, std::int64_t time);
    std::string addLicence (const std::string& email, const std::string& plugin, const std::string& kind, std::int64_t at);
    /** Signed with the key when one is given; a build without a signature is
        refused by the program. */
    std::string publish (const std::string& plugin, const std::string& platform,
                         const std::string& version, const std::string& archive,
                         const SigningKey* key = nullptr);
    std::string markUnavailable (const std::string& plugin, const std::string& platform);

    /** Copies every row into an empty database at a URL (and the archives
        into the archive folder). Returns an error text. */
    std::string copyTo (const std::string& url, const std::string& archivesDir);

    // The outbox: each instance's mailer takes a mail for a while, sends it
    // and removes it; one not sent is tried again later, by any instance.
    std::optional<OutgoingMail> takeMail();
    void mailSent (std::int64_t id);
    void mailFailed (std::int64_t id);

    /** Gives back the mails this instance had taken before a restart. */
    std::string releaseMails();

    const PasswordPolicy& passwordPolicy() const { return policy; }
    const std::string& archiveFolder() const { return archives; }
    std::int64_t now() const { return settings.clock(); }

private:
    int countFailures (Connection& db, const std::string& kind, const std::string& key);
    std::int64_t addFailure (Connection& db, const std::string& kind, const std::string& key);
    std::optional<std::int64_t> accountByEmail (Connection& db, const std::string& email);
    bool subscriptionCovers (Connection& db, std::int64_t account);
    std::optional<std::int64_t> sessionAccount (Connection& db, const std::string& token);
    /** The plugin list from the rows of the session check: a session's start,
        the account's subscription, the catalog version and one licence a row. */
    Outcome pluginsFrom (const sql::Rows& rows, const std::string& language);

    /** The published records, read again when older than the version; valid
        on the calling thread until its next call. */
    const PublishedPlugins& publishedAt (std::int64_t version);
    std::string newSession (Connection& db, std::int64_t account);
    std::string loadCodeKey();

    StoreSettings settings;
    std::string archives;
    std::string instance;    // names this instance (its data folder) in the outbox
    std::unique_ptr<Database> database;
    PasswordPolicy policy;
    std::string decoyHash;
    std::string codeKey;     // the codes are kept as HMACs under this key
    std::string outboxKey;   // and the codes waiting in the outbox sealed under this one
    std::unique_ptr<BatchedLookup> sessionLookups;   // PostgreSQL: the session checks of the plugin list
    std::atomic<std::shared_ptr<const PublishedPlugins>> published;
    const std::uint64_t serial;    // tells this store's records apart from another's on the same thread
    std::mutex publishedReading;   // one reads the builds again while the others wait for it
};

} // namespace kestrune
