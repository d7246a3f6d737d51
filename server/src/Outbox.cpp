#include "Store.h"

#include <cstdio>

// The outbox of code mails. A mail is kept in the same transaction as its
// code; an instance's mailer takes it for a while (so that no other instance
// sends it at the same time), sends it and removes it. A mail that could not
// be sent, or whose sender ended, is taken again later, by any instance,
// until its code has expired.

namespace kestrune
{

namespace
{
    constexpr std::int64_t holdMs = 90 * 1000;   // longer than one delivery may take
    constexpr std::int64_t retryMs = 5 * 1000;
}

std::optional<OutgoingMail> Store::takeMail()
{
    try
    {
        auto taken = database->write ([&] (Connection& db) -> std::optional<OutgoingMail>
        {
            db.execute ("DELETE FROM outbox WHERE expires_at <= ?", { now() });
            auto rows = db.query ("UPDATE outbox SET next_try = ?, attempts = attempts + 1, claimed_by = ? "
                                  "WHERE id = (SELECT id FROM outbox WHERE next_try <= ? ORDER BY id LIMIT 1) "
                                  "RETURNING id, recipient, language, sealed",
                                  { now() + holdMs, instance, now() });

            if (rows.empty())
                return std::nullopt;

            OutgoingMail mail;
            mail.id = rows[0].integer (0);
            mail.to = rows[0].text (1);
            mail.language = rows[0].text (2);
            mail.code = rows[0].text (3);
            return mail;
        });

        if (taken.has_value() && ! openSealed (outboxKey, taken->code, taken->code))
        {
            // Sealed under another key (a changed key setting): it can never be sent.
            std::fprintf (stderr, "mail to %s cannot be read with this code key; dropped\n", taken->to.c_str());
            mailSent (taken->id);
            return takeMail();
        }

        return taken;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
        return std::nullopt;
    }
}

void Store::mailSent (std::int64_t id)
{
    try
    {
        database->write ([&] (Connection& db) { db.execute ("DELETE FROM outbox WHERE id = ?", { id }); });
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
    }
}

void Store::mailFailed (std::int64_t id)
{
    try
    {
        database->write ([&] (Connection& db)
        {
            db.execute ("UPDATE outbox SET next_try = ?, claimed_by = NULL WHERE id = ?", { now() + retryMs, id });
        });
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
    }
}

std::string Store::releaseMails()
{
    // The mails this instance had taken before it last ended are sent again now.
    try
    {
        database->write ([&] (Connection& db)
        {
            db.execute ("UPDATE outbox SET next_try = ?, claimed_by = NULL WHERE claimed_by = ?", { now(), instance });
        });
        return {};
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

} // namespace kestrune
