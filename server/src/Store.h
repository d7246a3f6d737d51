#pragma once

#include "Clock.h"
#include "Crypto.h"
#include "Database.h"
#include "Limits.h"
#include "PasswordPolicy.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kestrune
{

class Mailer;

struct StoreSettings
{
    std::string dataDir;
    std::string pluginFolder;   // the demo plugin modules the Linux archives carry, <plugin id>.so
    std::string leakedPasswords = "/usr/share/john/password.lst";
    Clock clock = systemClock();
    Limits limits;
    HashCost hashCost = HashCost::interactive();
};

/** The answer of one request: a status, an error code (empty on success)
    and, on success, the body. */
struct Outcome
{
    int status = 200;
    std::string error;
    nlohmann::json body;

    static Outcome ok (nlohmann::json body) { return { 200, {}, std::move (body) }; }
    static Outcome noContent() { return { 204, {}, nullptr }; }
    static Outcome fail (int status, std::string code) { return { status, std::move (code), nullptr }; }
};

/** A build to stream: the archive file and its digest. */
struct BuildFile
{
    int status = 404;
    std::string path, sha256, version;
    std::int64_t size = 0;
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
    Outcome startCode (const std::string& email, const std::string& language, Mailer& mailer);
    Outcome verifyCode (const std::string& email, const std::string& code, const std::string& client);
    Outcome setPassword (const std::string& resetToken, const std::string& password);

    /** The account of a session token, or none when the token is refused. */
    std::optional<std::int64_t> accountOf (const std::string& token);
    void logout (const std::string& token);

    // Signed-in requests.
    Outcome plugins (std::int64_t account, const std::string& language);
    Outcome account (std::int64_t account);
    Outcome changePassword (std::int64_t account, const std::string& token,
                            const std::string& current, const std::string& password);
    Outcome showcase (const std::string& language);
    BuildFile download (std::int64_t account, const std::string& plugin, const std::string& platform);

    // Administration; each returns an error text, empty on success.
    std::string createAccount (const std::string& email, const std::optional<std::string>& password);
    std::string setSubscription (const std::string& email, const std::string& state, std::int64_t time);
    std::string addLicence (const std::string& email, const std::string& plugin, const std::string& kind, std::int64_t at);
    std::string publish (const std::string& plugin, const std::string& platform,
                         const std::string& version, const std::string& archive);
    std::string markUnavailable (const std::string& plugin, const std::string& platform);

    const PasswordPolicy& passwordPolicy() const { return policy; }
    std::int64_t now() const { return settings.clock(); }

private:
    int countFailures (SQLite::Database& db, const std::string& kind, const std::string& key);
    void addFailure (SQLite::Database& db, const std::string& kind, const std::string& key);
    std::optional<std::int64_t> accountByEmail (SQLite::Database& db, const std::string& email);
    bool subscriptionCovers (SQLite::Database& db, std::int64_t account);
    std::string newSession (SQLite::Database& db, std::int64_t account);

    StoreSettings settings;
    DatabasePool pool;
    PasswordPolicy policy;
    std::string decoyHash;
};

} // namespace kestrune
