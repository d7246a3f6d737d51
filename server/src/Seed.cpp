#include "Store.h"
#include "Catalog.h"
#include "Archives.h"

#include <cstdio>
#include <filesystem>

// The demo seeded into a new database: accounts without a password (the
// first-access flow then prints its code on the console), their licences
// and subscriptions, a Linux build of every plugin and a Windows build of
// every plugin whose Windows module the Windows plugin folder holds, all
// signed with the demo key.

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

    // The Windows modules come from the Windows build, which a machine may not have.
    std::error_code ec;
    auto windowsBuilds = 0;

    for (auto& p : pluginCatalog())
    {
        auto module = std::filesystem::path (settings.windowsPluginFolder) / moduleFileName (p, "windows");

        if (settings.windowsPluginFolder.empty() || ! std::filesystem::is_regular_file (module, ec))
            continue;

        if (auto error = publish (p.id, "windows", p.demoVersion, {}, &key); ! error.empty())
            return error;

        ++windowsBuilds;
    }

    if (windowsBuilds == 0)
        std::fprintf (stderr, "no Windows demo plugins in \"%s\": the demo has Linux builds only\n", settings.windowsPluginFolder.c_str());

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
