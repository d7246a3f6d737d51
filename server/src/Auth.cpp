#include "Store.h"
#include "Mailer.h"
#include "Text.h"

#include <SQLiteCpp/Statement.h>

#include <cstdio>

// Signing in, the six-digit code flow, reset tokens and sessions.

namespace kestrune
{

namespace
{
    bool looksLikeToken (const std::string& token)
    {
        if (token.size() != 64)
            return false;

        for (auto c : token)
            if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;

        return true;
    }

    Outcome databaseFailure (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
        return Outcome::fail (500, "server_error");
    }
}

std::string Store::newSession (SQLite::Database& db, std::int64_t account)
{
    auto token = randomHex (32);
    SQLite::Statement q (db, "INSERT INTO sessions (token_hash, account_id, created_at) VALUES (?, ?, ?)");
    q.bind (1, sha256Hex (token));
    q.bind (2, (std::int64_t) account);
    q.bind (3, (std::int64_t) now());
    q.exec();
    return token;
}

Outcome Store::login (const std::string& rawEmail, const std::string& password, const std::string& client)
{
    auto email = normaliseEmail (rawEmail);
    auto& limits = settings.limits;

    try
    {
        auto db = pool.lease();

        if (countFailures (*db, "login-address", email) >= limits.loginFailuresPerAddress
            || countFailures (*db, "login-client", client) >= limits.loginFailuresPerClient)
            return Outcome::fail (429, "too_many_attempts");

        std::optional<std::int64_t> account;
        std::string hash;

        {
            SQLite::Statement q (*db, "SELECT id, password_hash FROM accounts WHERE email = ?");
            q.bind (1, email);

            if (q.executeStep())
            {
                account = q.getColumn (0).getInt64();
                hash = q.getColumn (1).getString();
            }
        }

        // Unknown addresses and accounts without a password cost the same work.
        bool matches = password.size() <= PasswordPolicy::maximumBytes
                    && verifyPassword (password, hash.empty() ? decoyHash : hash)
                    && ! hash.empty();

        WriteTransaction tx (*db);

        if (! matches)
        {
            addFailure (*db, "login-address", email);
            addFailure (*db, "login-client", client);
            tx.commit();
            return Outcome::fail (401, "wrong_email_or_password");
        }

        SQLite::Statement clear (*db, "DELETE FROM failures WHERE kind = 'login-address' AND key = ?");
        clear.bind (1, email);
        clear.exec();
        auto token = newSession (*db, *account);
        tx.commit();
        return Outcome::ok ({ { "token", token } });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

Outcome Store::startCode (const std::string& rawEmail, const std::string& language, Mailer& mailer)
{
    auto email = normaliseEmail (rawEmail);

    if (! isValidEmail (email))
        return Outcome::fail (400, "invalid_email");

    try
    {
        auto db = pool.lease();
        WriteTransaction tx (*db);

        // The answer is the same with or without an account, and the mail
        // leaves from another thread, so neither content nor time tells.
        if (! accountByEmail (*db, email).has_value())
            return Outcome::noContent();

        {
            SQLite::Statement last (*db, "SELECT sent_at FROM codes WHERE email = ?");
            last.bind (1, email);

            if (last.executeStep() && now() - last.getColumn (0).getInt64() < settings.limits.codeIntervalMs)
                return Outcome::noContent();
        }

        auto code = sixDigitCode();
        SQLite::Statement q (*db, "INSERT OR REPLACE INTO codes (email, code_hash, sent_at, expires_at, attempts_left) VALUES (?, ?, ?, ?, ?)");
        q.bind (1, email);
        q.bind (2, hmacSha256Hex (codeKey, email + "\n" + code));
        q.bind (3, (std::int64_t) now());
        q.bind (4, (std::int64_t) (now() + settings.limits.codeLifetimeMs));
        q.bind (5, settings.limits.codeAttempts);
        q.exec();
        tx.commit();

        mailer.sendCode (email, code, language);
        return Outcome::noContent();
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

Outcome Store::verifyCode (const std::string& rawEmail, const std::string& code, const std::string& client)
{
    auto email = normaliseEmail (rawEmail);
    auto& limits = settings.limits;

    try
    {
        auto db = pool.lease();

        if (countFailures (*db, "verify-address", email) >= limits.verifyFailuresPerAddress
            || countFailures (*db, "verify-client", client) >= limits.verifyFailuresPerClient)
            return Outcome::fail (429, "too_many_attempts");

        WriteTransaction tx (*db);
        SQLite::Statement q (*db, "SELECT code_hash, expires_at, attempts_left FROM codes WHERE email = ?");
        q.bind (1, email);
        bool found = q.executeStep();
        bool usable = found && q.getColumn (1).getInt64() > now() && q.getColumn (2).getInt() > 0;
        bool matches = usable && code.size() <= 16 && constantTimeEquals (q.getColumn (0).getString(), hmacSha256Hex (codeKey, email + "\n" + code));
        q.reset();

        if (! matches)
        {
            if (found)
            {
                SQLite::Statement spend (*db, usable ? "UPDATE codes SET attempts_left = attempts_left - 1 WHERE email = ?"
                                                     : "DELETE FROM codes WHERE email = ?");
                spend.bind (1, email);
                spend.exec();
            }

            addFailure (*db, "verify-address", email);
            addFailure (*db, "verify-client", client);
            tx.commit();
            return Outcome::fail (400, "invalid_code");
        }

        SQLite::Statement used (*db, "DELETE FROM codes WHERE email = ?");
        used.bind (1, email);
        used.exec();

        auto account = accountByEmail (*db, email);

        if (! account.has_value())
        {
            tx.commit();
            return Outcome::fail (400, "invalid_code");
        }

        auto reset = randomHex (32);
        SQLite::Statement insert (*db, "INSERT INTO reset_tokens (token_hash, account_id, expires_at) VALUES (?, ?, ?)");
        insert.bind (1, sha256Hex (reset));
        insert.bind (2, (std::int64_t) *account);
        insert.bind (3, (std::int64_t) (now() + limits.resetTokenLifetimeMs));
        insert.exec();
        tx.commit();
        return Outcome::ok ({ { "reset_token", reset } });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

Outcome Store::setPassword (const std::string& resetToken, const std::string& password)
{
    if (! looksLikeToken (resetToken))
        return Outcome::fail (400, "invalid_token");

    auto tokenHash = sha256Hex (resetToken);

    try
    {
        auto db = pool.lease();

        {
            SQLite::Statement q (*db, "SELECT 1 FROM reset_tokens WHERE token_hash = ? AND expires_at > ?");
            q.bind (1, tokenHash);
            q.bind (2, (std::int64_t) now());

            if (! q.executeStep())
                return Outcome::fail (400, "invalid_token");
        }

        // A refused password keeps the token, so the person can try another.
        if (auto problem = policy.check (password); ! problem.empty())
            return Outcome::fail (400, problem);

        auto hash = hashPassword (password, settings.hashCost);

        if (hash.empty())
            return Outcome::fail (500, "server_error");

        WriteTransaction tx (*db);
        SQLite::Statement take (*db, "DELETE FROM reset_tokens WHERE token_hash = ? AND expires_at > ? RETURNING account_id");
        take.bind (1, tokenHash);
        take.bind (2, (std::int64_t) now());

        if (! take.executeStep())
            return Outcome::fail (400, "invalid_token");

        auto account = take.getColumn (0).getInt64();
        take.reset();

        SQLite::Statement update (*db, "UPDATE accounts SET password_hash = ?, password_changed_at = ? WHERE id = ?");
        update.bind (1, hash);
        update.bind (2, (std::int64_t) now());
        update.bind (3, (std::int64_t) account);
        update.exec();

        // A new password ends every earlier session and every other reset token.
        for (auto* sql : { "DELETE FROM sessions WHERE account_id = ?", "DELETE FROM reset_tokens WHERE account_id = ?",
                           "DELETE FROM failures WHERE kind = 'login-address' AND key = (SELECT email FROM accounts WHERE id = ?)" })
        {
            SQLite::Statement q (*db, sql);
            q.bind (1, (std::int64_t) account);
            q.exec();
        }

        auto token = newSession (*db, account);
        tx.commit();
        return Outcome::ok ({ { "token", token } });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

std::optional<std::int64_t> Store::sessionAccount (Connection& db, const std::string& token)
{
    if (! looksLikeToken (token))
        return std::nullopt;

    auto& q = db.prepare ("SELECT account_id FROM sessions WHERE token_hash = ? AND created_at > ?");
    q.bind (1, sha256Hex (token));
    q.bind (2, (std::int64_t) (now() - settings.limits.sessionLifetimeMs));

    if (! q.executeStep())
        return std::nullopt;

    return q.getColumn (0).getInt64();
}

std::optional<std::int64_t> Store::accountOf (const std::string& token)
{
    if (! looksLikeToken (token))
        return std::nullopt;

    try
    {
        auto db = pool.lease();
        return sessionAccount (*db, token);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
        return std::nullopt;
    }
}

void Store::logout (const std::string& token)
{
    try
    {
        auto db = pool.lease();
        SQLite::Statement q (*db, "DELETE FROM sessions WHERE token_hash = ?");
        q.bind (1, sha256Hex (token));
        q.exec();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
    }
}

Outcome Store::changePassword (std::int64_t account, const std::string& token,
                               const std::string& current, const std::string& password)
{
    auto key = std::to_string (account);

    try
    {
        auto db = pool.lease();

        if (countFailures (*db, "password-change", key) >= settings.limits.passwordChangeFailures)
            return Outcome::fail (429, "too_many_attempts");

        std::string hash;

        {
            SQLite::Statement q (*db, "SELECT password_hash FROM accounts WHERE id = ?");
            q.bind (1, (std::int64_t) account);

            if (q.executeStep())
                hash = q.getColumn (0).getString();
        }

        if (current.size() > PasswordPolicy::maximumBytes || ! verifyPassword (current, hash))
        {
            WriteTransaction tx (*db);
            addFailure (*db, "password-change", key);
            tx.commit();
            return Outcome::fail (403, "wrong_password");
        }

        if (auto problem = policy.check (password); ! problem.empty())
            return Outcome::fail (400, problem);

        auto newHash = hashPassword (password, settings.hashCost);

        if (newHash.empty())
            return Outcome::fail (500, "server_error");

        WriteTransaction tx (*db);
        SQLite::Statement update (*db, "UPDATE accounts SET password_hash = ?, password_changed_at = ? WHERE id = ?");
        update.bind (1, newHash);
        update.bind (2, (std::int64_t) now());
        update.bind (3, (std::int64_t) account);
        update.exec();

        // Other computers signed in with the old password are signed out.
        SQLite::Statement others (*db, "DELETE FROM sessions WHERE account_id = ? AND token_hash <> ?");
        others.bind (1, (std::int64_t) account);
        others.bind (2, sha256Hex (token));
        others.exec();
        tx.commit();
        return Outcome::noContent();
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

} // namespace kestrune
