#include "Store.h"
#include "Catalog.h"

#include <cstdio>

// The demo seeded into a new database: accounts without a password (the
// first-access flow then prints its code on the console), their licences
// and subscriptions, and a Linux build of every plugin, signed with the demo key.

namespace kestrune
{

std::string Store::seedDemo()
{
    // The demo has no offline publisher: its builds are signed with a key of its own.
    SigningKey key;

    if (auto error = demoSigningKey (settings.dataDir, key); ! error.empty())
        return error;

    for (auto& p : pluginCatalog())
        if (auto error = publish (p.id, "linux", p.demoVersion, {}, &key); ! error.empty())
            return error;

    auto t = now();

    struct Licence { const char* email; const char* plugin; const char* kind; std::int64_t at; };
    const char* buyer = "comprador@example.com";
    const char* ending = "encerrando@example.com";
    const char* single = "avulso@example.com";

    for (auto* email : { buyer, ending, single })
        if (auto error = createAccount (email, std::nullopt); ! error.empty())
            return error;

    const Licence licences[] {
        { buyer, "kestrune-summit", "purchase", t - 400 * dayMs },
        { buyer, "bolvar-hall", "purchase", t - 95 * dayMs },
        { buyer, "quillon-stack", "courtesy", t - 30 * dayMs },
        { ending, "bolvar-echo", "purchase", t - 200 * dayMs },
        { single, "kestrune-press", "purchase", t - 12 * dayMs },
        { single, "bolvar-chant", "courtesy", t - 5 * dayMs },
    };

    for (auto& l : licences)
        if (auto error = addLicence (l.email, l.plugin, l.kind, l.at); ! error.empty())
            return error;

    if (auto error = setSubscription (buyer, "active", t + 23 * dayMs); ! error.empty())
        return error;

    if (auto error = setSubscription (ending, "ending", t + 10 * dayMs); ! error.empty())
        return error;

    std::fprintf (stderr, "demo accounts (no password yet, use first access): %s, %s, %s\n", buyer, ending, single);
    return {};
}

} // namespace kestrune
