#include "Store.h"
#include "Mailer.h"
#include "Text.h"

#include <cstdio>

// Signing in, the six-digit code flow, reset tokens and sessions. A password
// is checked outside any transaction (it takes a while); the transaction
// that acts on the check then makes sure that the password is still the one
// checked and that the limits still allow an answer, so that neither a
// change nor other attempts in between are overlooked.

namespace kestrune
{

// Runs inside the caller's transaction, so the session appears together with the change that
// earned it. The returned token is the only plain copy: the row keeps its hash, and a lost token
// cannot be read back.
std::string Store::newSession (Connection& db, std::int64_t account)
{
    auto token = randomHex (32);
    db.execute ("INSERT INTO sessions (token_hash, account_id, created_at) VALUES (?, ?, ?)", { sha256Hex (token), account, now() });
    return token;
}

// Works in three steps: a read fetches the hash, the slow check runs with no transaction open, and
// a write records the failure or creates the session. Unknown address, missing password and wrong
// password all give the same 401.
Outcome Store::login (const std::string& rawEmail, const std::string& password, const std::string& client)
{
    auto email = normaliseEmail (rawEmail);
    auto& limits = settings.limits;

    // What the first read brings back. An unknown address leaves id unset and hash empty; an
    // account without a password has an id but also an empty hash.
    struct Account
    {
        bool refused = false;
        std::optional<std::int64_t> id;
        std::string hash;
    };

    // The limits are looked at before the password is checked, and again in
    // the transaction that answers: attempts that were checked at the same
    // time are answered one after the other, and those past the limit are
    // refused whatever the check said.
    auto overLimit = [&] (Connection& db)
    {
        // Either count is enough to refuse. With a limit of 5, the fifth failure is still answered
        // with 401 and the next attempt gets 429, even with the right password.
        return countFailures (db, "login-address", email) >= limits.loginFailuresPerAddress
            || countFailures (db, "login-client", client) >= limits.loginFailuresPerClient;
    };

    try
    {
        auto account = database->read ([&] (Connection& db)
        {
            Account a;
            a.refused = overLimit (db);
            auto rows = db.query ("SELECT id, password_hash FROM accounts WHERE email = ?", { email });

            if (! rows.empty())
            {
                a.id = rows[0].integer (0);
                a.hash = rows[0].text (1);
            }

            return a;
        });

        // Refusing here spares the cost of a password check for callers already past the limit.
        if (account.refused)
            return Outcome::fail (429, "too_many_attempts");

        // Normally runs once. It repeats only when the password matched a hash that was replaced
        // during the check, and then checks the same password against the replacement.
        for (;;)
        {
            // Unknown addresses and accounts without a password cost the same work.
            bool matches = password.size() <= PasswordPolicy::maximumBytes
                        && verifyPassword (password, account.hash.empty() ? decoyHash : account.hash)
                        && ! account.hash.empty();

            std::optional<std::string> changed;

            auto outcome = database->write ([&] (Connection& db)
            {
                // Starts the lambda from a clean state: a value left from an earlier run of it
                // would make the code below throw away a final answer.
                changed.reset();

                if (overLimit (db))
                    return Outcome::fail (429, "too_many_attempts");

                // Past this block the hash was not empty, which means the first read found a row,
                // so dereferencing account.id below is valid.
                if (! matches)
                {
                    addFailure (db, "login-address", email);
                    addFailure (db, "login-client", client);
                    return Outcome::fail (401, "wrong_email_or_password");
                }

                // The password checked must still be the account's.
                auto rows = db.query ("SELECT password_hash FROM accounts WHERE id = ?", { *account.id });

                if (rows.empty() || rows[0].text (0) != account.hash)
                {
                    // A deleted account becomes an empty hash. The next round then checks against
                    // decoyHash, cannot match, and ends as an ordinary 401. The noContent below is
                    // a placeholder that the loop discards.
                    changed = rows.empty() ? std::string() : rows[0].text (0);
                    return Outcome::noContent();
                }

                // Only the address count is cleared. The client's count stays, so signing in to
                // one account does not reset its failures on others.
                db.execute ("DELETE FROM failures WHERE kind = 'login-address' AND key = ?", { email });
                return Outcome::ok ({ { "token", newSession (db, *account.id) } });
            });

            if (! changed.has_value())
                return outcome;

            // The password changed while it was being checked: check the new one.
            account.hash = *changed;
        }
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

// Answers 204 whether a code was queued, the address has no account or the last code is too
// recent. Only a malformed address and a database error are told apart.
Outcome Store::startCode (const std::string& rawEmail, const std::string& language, Mailer& mailer)
{
    auto email = normaliseEmail (rawEmail);

    if (! isValidEmail (email))
        return Outcome::fail (400, "invalid_email");

    try
    {
        // The code and its mail are kept together: an answered request leads
        // to a mail, also when this process ends right after answering.
        bool queued = database->write ([&] (Connection& db)
        {
            // The answer is the same with or without an account, and the mail
            // leaves from another thread, so neither content nor time tells.
            if (! accountByEmail (db, email).has_value())
                return false;

            auto last = db.query ("SELECT sent_at FROM codes WHERE email = ?", { email });

            // Within the interval the earlier code stays valid and no second mail is queued. With
            // an interval of 60000 ms, a request 59999 ms after the last one is ignored and one at
            // 60000 ms gets a new code.
            if (! last.empty() && now() - last[0].integer (0) < settings.limits.codeIntervalMs)
                return false;

            auto code = sixDigitCode();
            auto expires = now() + settings.limits.codeLifetimeMs;
            // There is one row per address, so a new code replaces the old one and restores the
            // full number of attempts. The keyed hash includes the address, which ties a code to
            // the address it was made for.
            db.execute ("INSERT INTO codes (email, code_hash, sent_at, expires_at, attempts_left) VALUES (?, ?, ?, ?, ?) "
                        "ON CONFLICT (email) DO UPDATE SET code_hash = excluded.code_hash, sent_at = excluded.sent_at, "
                        "expires_at = excluded.expires_at, attempts_left = excluded.attempts_left",
                        { email, hmacSha256Hex (codeKey, email + "\n" + code), now(), expires, (std::int64_t) settings.limits.codeAttempts });
            // The codes table holds only a hash, but the mail needs the digits themselves, so they
            // are kept here sealed with outboxKey. The row shares the code's expiry and is due at
            // once.
            db.execute ("INSERT INTO outbox (recipient, language, sealed, expires_at, next_try) VALUES (?, ?, ?, ?, ?)",
                        { email, language, sealText (outboxKey, code), expires, now() });
            return true;
        });

        // Comes after the transaction, so that the mailer finds the committed row when it wakes.
        if (queued)
            mailer.wake();

        return Outcome::noContent();
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

// Everything happens in one write transaction, so two requests cannot both use the same code or
// the same last attempt. Failures are returned rather than thrown because the counters written
// before them have to be kept.
Outcome Store::verifyCode (const std::string& rawEmail, const std::string& code, const std::string& client)
{
    auto email = normaliseEmail (rawEmail);
    auto& limits = settings.limits;

    try
    {
        return database->write ([&] (Connection& db)
        {
            if (countFailures (db, "verify-address", email) >= limits.verifyFailuresPerAddress
                || countFailures (db, "verify-client", client) >= limits.verifyFailuresPerClient)
                return Outcome::fail (429, "too_many_attempts");

            auto rows = db.query ("SELECT code_hash, expires_at, attempts_left FROM codes WHERE email = ?", { email });
            bool found = ! rows.empty();
            // A code expires at the very millisecond of expires_at. With no attempts left it is
            // refused even when the digits are right.
            bool usable = found && rows[0].integer (1) > now() && rows[0].integer (2) > 0;
            bool matches = usable && code.size() <= 16
                        && constantTimeEquals (rows[0].text (0), hmacSha256Hex (codeKey, email + "\n" + code));

            if (! matches)
            {
                // A wrong guess costs one attempt; an expired or exhausted code is removed
                // instead. With 1 attempt left, a wrong guess leaves 0, and the next try deletes
                // the row whatever it contains.
                if (found && usable)
                    db.execute ("UPDATE codes SET attempts_left = attempts_left - 1 WHERE email = ?", { email });
                else if (found)
                    db.execute ("DELETE FROM codes WHERE email = ?", { email });

                addFailure (db, "verify-address", email);
                addFailure (db, "verify-client", client);
                return Outcome::fail (400, "invalid_code");
            }

            // The code is used up before the account is looked up, so it works once, even if the
            // account is gone by now.
            db.execute ("DELETE FROM codes WHERE email = ?", { email });
            auto account = accountByEmail (db, email);

            if (! account.has_value())
                return Outcome::fail (400, "invalid_code");

            // The plain token exists only in this answer. It permits setting a password but is not
            // a session.
            auto reset = randomHex (32);
            db.execute ("INSERT INTO reset_tokens (token_hash, account_id, expires_at) VALUES (?, ?, ?)",
                        { sha256Hex (reset), *account, now() + limits.resetTokenLifetimeMs });
            return Outcome::ok ({ { "reset_token", reset } });
        });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

// The token is looked at twice: a cheap read keeps bad tokens from costing a password hash, and
// the final write takes the token and changes the password together.
Outcome Store::setPassword (const std::string& resetToken, const std::string& password)
{
    if (! looksLikeToken (resetToken))
        return Outcome::fail (400, "invalid_token");

    auto tokenHash = sha256Hex (resetToken);

    try
    {
        bool valid = database->read ([&] (Connection& db)
        {
            return ! db.query ("SELECT 1 FROM reset_tokens WHERE token_hash = ? AND expires_at > ?", { tokenHash, now() }).empty();
        });

        if (! valid)
            return Outcome::fail (400, "invalid_token");

        // A refused password keeps the token, so the person can try another.
        if (auto problem = policy.check (password); ! problem.empty())
            return Outcome::fail (400, problem);

        // Done between the two transactions because hashing is slow by design; an empty result
        // means it failed, and the token is still unused.
        auto hash = hashPassword (password, settings.hashCost);

        if (hash.empty())
            return Outcome::fail (500, "server_error");

        return database->write ([&] (Connection& db)
        {
            // Deleting with RETURNING checks and claims the token in one statement. Of two
            // requests with the same token, one gets the account id and the other finds no row.
            // Expiry is tested again since time passed while hashing.
            auto taken = db.query ("DELETE FROM reset_tokens WHERE token_hash = ? AND expires_at > ? RETURNING account_id", { tokenHash, now() });

            if (taken.empty())
                return Outcome::fail (400, "invalid_token");

            auto account = taken[0].integer (0);
            db.execute ("UPDATE accounts SET password_hash = ?, password_changed_at = ? WHERE id = ?", { hash, now(), account });

            // A new password ends every earlier session and every other reset token.
            db.execute ("DELETE FROM sessions WHERE account_id = ?", { account });
            db.execute ("DELETE FROM reset_tokens WHERE account_id = ?", { account });
            db.execute ("DELETE FROM failures WHERE kind = 'login-address' AND key = (SELECT email FROM accounts WHERE id = ?)", { account });
            // Must follow the deletion of the account's sessions, or the new one would be removed
            // with them.
            auto token = newSession (db, account);
            return Outcome::ok ({ { "token", token } });
        });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

// A session's age counts from its creation and is not extended by use. With a lifetime of 500 ms,
// one created at 1000 is valid at 1499 and over at 1500. Needs a connection, so callers can
// combine it with other queries in one transaction.
std::optional<std::int64_t> Store::sessionAccount (Connection& db, const std::string& token)
{
    if (! looksLikeToken (token))
        return std::nullopt;

    auto rows = db.query ("SELECT account_id FROM sessions WHERE token_hash = ? AND created_at > ?",
                          { sha256Hex (token), now() - settings.limits.sessionLifetimeMs });

    if (rows.empty())
        return std::nullopt;

    return rows[0].integer (0);
}

std::optional<std::int64_t> Store::accountOf (const std::string& token)
{
    if (! looksLikeToken (token))
        return std::nullopt;

    return database->read ([&] (Connection& db) { return sessionAccount (db, token); });
}

// Deleting an unknown or already ended session changes nothing, so repeating it is harmless.
// Errors are logged but not reported to the caller.
void Store::logout (const std::string& token)
{
    try
    {
        database->write ([&] (Connection& db) { db.execute ("DELETE FROM sessions WHERE token_hash = ?", { sha256Hex (token) }); });
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
    }
}

// The caller supplies the account and the session token it came from. That session survives the
// change, while the account's others end.
Outcome Store::changePassword (std::int64_t account, const std::string& token,
                               const std::string& current, const std::string& password)
{
    auto key = std::to_string (account);
    auto tokenHash = sha256Hex (token);

    // As with signing in, the limit is looked at again when answering.
    auto overLimit = [&] (Connection& db)
    {
        return countFailures (db, "password-change", key) >= settings.limits.passwordChangeFailures;
    };

    try
    {
        // No value means the limit was reached; an empty string means the account has no row. The
        // two must stay distinct, because only the first is answered with 429.
        std::optional<std::string> hash = database->read ([&] (Connection& db) -> std::optional<std::string>
        {
            if (overLimit (db))
                return std::nullopt;

            auto rows = db.query ("SELECT password_hash FROM accounts WHERE id = ?", { account });
            return rows.empty() ? std::string() : rows[0].text (0);
        });

        if (! hash.has_value())
            return Outcome::fail (429, "too_many_attempts");

        if (current.size() > PasswordPolicy::maximumBytes || ! verifyPassword (current, *hash))
        {
            return database->write ([&] (Connection& db)
            {
                // Attempts checked in parallel arrive here one by one, and those beyond the limit
                // are no longer counted or told whether the password was wrong.
                if (overLimit (db))
                    return Outcome::fail (429, "too_many_attempts");

                addFailure (db, "password-change", key);
                return Outcome::fail (403, "wrong_password");
            });
        }

        // Comes after the check of the current password, so the policy's answer is given only to
        // someone who knows it. A refusal here does not count as a failure.
        if (auto problem = policy.check (password); ! problem.empty())
            return Outcome::fail (400, problem);

        auto newHash = hashPassword (password, settings.hashCost);

        if (newHash.empty())
            return Outcome::fail (500, "server_error");

        return database->write ([&] (Connection& db)
        {
            if (overLimit (db))
                return Outcome::fail (429, "too_many_attempts");

            // A change elsewhere meanwhile ended this session, or made the
            // password checked above no longer the current one.
            if (db.query ("SELECT 1 FROM sessions WHERE token_hash = ?", { tokenHash }).empty())
                return Outcome::fail (401, "unauthorized");

            // The old hash in the condition makes this a compare and swap: if another change came
            // first, no row matches and that newer password is kept.
            if (db.execute ("UPDATE accounts SET password_hash = ?, password_changed_at = ? WHERE id = ? AND password_hash = ?",
                            { newHash, now(), account, *hash }) == 0)
                return Outcome::fail (403, "wrong_password");

            // Other computers signed in with the old password are signed out.
            db.execute ("DELETE FROM sessions WHERE account_id = ? AND token_hash <> ?", { account, tokenHash });
            return Outcome::noContent();
        });
    }
    catch (const std::exception& e)
    {
        return databaseFailure (e);
    }
}

} // namespace kestrune
