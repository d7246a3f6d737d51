/*
 * Stores each published archive under a fresh name, points the row of its plugin and platform at
 * it, and looks that row up again for downloads. Publishing writes a partial file, renames it,
 * hashes the stored bytes and then writes the row, so that the row names a finished file; the
 * archive it replaces is deleted last. Marking a build unavailable touches only the row, which
 * download turns into status 503. Database exceptions are caught here and become an error text or
 * a status.
 */
#include "Store.h"
#include "Archives.h"
#include "Catalog.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

// Published plugin builds: one current archive per plugin and platform.

namespace kestrune
{

namespace fs = std::filesystem;

namespace
{
    // The version becomes part of a file name, so separators, spaces and a leading dot are
    // refused: "1.2.0-beta+3" passes, ".5" and "1/2" do not. The casts keep isalnum defined for
    // bytes above 127.
    bool isValidVersion (const std::string& version)
    {
        if (version.empty() || version.size() > 32 || ! std::isalnum ((unsigned char) version[0]))
            return false;

        for (auto c : version)
            if (! (std::isalnum ((unsigned char) c) || c == '.' || c == '-' || c == '+'))
                return false;

        return true;
    }
}

// Returns an empty text on success, otherwise the reason. An empty `archive` makes the server
// build the bundle itself from its module folder; a given one is checked and copied. Without a key
// the build is stored with an empty signature.
std::string Store::publish (const std::string& pluginId, const std::string& platform,
                            const std::string& version, const std::string& archive, const SigningKey* key)
{
    auto* plugin = findPlugin (pluginId);

    if (plugin == nullptr)
        return "unknown plugin id: " + pluginId;

    if (! isKnownPlatform (platform))
        return "unknown platform: " + platform + " (linux, windows or mac)";

    if (! isValidVersion (version))
        return "not a version: " + version + " (letters, digits, \".\", \"-\" and \"+\", at most 32)";

    auto folder = fs::path (archives);
    // The random part keeps a second publication of the same version from overwriting the file the
    // current row still names.
    auto name = pluginId + "-" + platform + "-" + version + "-" + randomHex (4) + ".zip";
    auto target = folder / name;
    // The partial file lies in the same folder as the target, so the rename stays within one file
    // system and the final name appears in one step.
    auto partial = folder / ("." + name + ".part");
    std::error_code ec;
    fs::create_directories (folder, ec);

    if (archive.empty())
    {
        if (! buildsArchivesFor (platform))
            return "the server builds archives for linux and windows only; give --archive for " + platform;

        auto& modules = platform == "windows" ? settings.windowsPluginFolder : settings.pluginFolder;

        if (auto error = writeBundleArchive (*plugin, platform, version, modules, partial.string()); ! error.empty())
            return error;
    }
    else
    {
        if (auto problem = checkArchive (archive, *plugin, platform); ! problem.empty())
            return "archive refused: " + problem;

        fs::copy_file (archive, partial, fs::copy_options::overwrite_existing, ec);

        if (ec)
            return "cannot copy " + archive + ": " + ec.message();
    }

    // The archives are the server's alone in its data folder; in a shared
    // folder the web server that hands them out reads them through its group.
    ::chmod (partial.c_str(), settings.archivesDir.empty() ? 0600 : 0640);
    fs::rename (partial, target, ec);

    if (ec)
    {
        fs::remove (partial, ec);
        return "cannot store the archive: " + ec.message();
    }

    // Digest and size come from the stored file, not from the source, so the row and the signature
    // describe the bytes a download will read.
    auto digest = fileSha256Hex (target.string());
    auto size = (std::int64_t) fs::file_size (target, ec);

    if (digest.empty() || ec)
    {
        fs::remove (target, ec);
        return "cannot read the stored archive";
    }

    auto signature = key != nullptr ? signStatement (*key, archiveStatement (pluginId, version, platform, digest)) : std::string();
    std::string previous;

    try
    {
        previous = database->write ([&] (Connection& db)
        {
            // Reading the old file name in the transaction that replaces the row ties the two
            // together. It is empty for a first publication; otherwise the conflict clause updates
            // the one row of this plugin and platform.
            auto old = db.query ("SELECT file FROM builds WHERE plugin = ? AND platform = ?", { pluginId, platform });
            db.execute ("INSERT INTO builds (plugin, platform, version, file, sha256, size, available, published_at, signature) "
                        "VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?) ON CONFLICT (plugin, platform) DO UPDATE SET "
                        "version = excluded.version, file = excluded.file, sha256 = excluded.sha256, size = excluded.size, "
                        "available = 1, published_at = excluded.published_at, signature = excluded.signature",
                        { pluginId, platform, version, name, digest, size, now(), signature });
            catalogChanged (db);
            return old.empty() ? std::string() : old[0].text (0);
        });
    }
    catch (const std::exception& e)
    {
        fs::remove (target, ec);
        return std::string ("database error: ") + e.what();
    }

    // A download still reading the old archive keeps its open file.
    if (! previous.empty() && previous != name)
        fs::remove (folder / previous, ec);

    return {};
}

// Keeps the row and the archive file; a later publish for the same pair sets `available` back to
// 1.
std::string Store::markUnavailable (const std::string& pluginId, const std::string& platform)
{
    if (findPlugin (pluginId) == nullptr)
        return "unknown plugin id: " + pluginId;

    if (! isKnownPlatform (platform))
        return "unknown platform: " + platform + " (linux, windows or mac)";

    try
    {
        auto changed = database->write ([&] (Connection& db)
        {
            // A build that is already unavailable still matches, so repeating the call succeeds.
            // Zero means that no row exists for the pair, which becomes an error after the
            // transaction.
            auto marked = db.execute ("UPDATE builds SET available = 0 WHERE plugin = ? AND platform = ?", { pluginId, platform });
            catalogChanged (db);
            return marked;
        });

        if (changed == 0)
            return "no build of " + pluginId + " for " + platform + " has been published";

        return {};
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

// An unknown plugin or platform, an account without a right to the plugin and a build never
// published all give the same default BuildFile, so the caller cannot tell them apart.
BuildFile Store::download (std::int64_t account, const std::string& pluginId, const std::string& platform)
{
    BuildFile build;

    if (findPlugin (pluginId) == nullptr || ! isKnownPlatform (platform))
        return build;

    try
    {
        build = database->read ([&] (Connection& db)
        {
            BuildFile found;

            // A licence for this plugin or a covering subscription is enough; the subscription is
            // looked up only when there is no licence.
            if (db.query ("SELECT 1 FROM licences WHERE account_id = ? AND plugin = ?", { account, pluginId }).empty()
                && ! subscriptionCovers (db, account))
                return found;

            auto rows = db.query ("SELECT version, file, sha256, size, available, signature FROM builds WHERE plugin = ? AND platform = ?",
                                  { pluginId, platform });

            if (rows.empty())
                return found;

            auto& row = rows[0];
            found.version = row.text (0);
            found.file = row.text (1);
            // The row holds a bare file name, joined here with the archives folder in use, so the
            // folder can differ between servers that share the rows.
            found.path = (fs::path (archives) / found.file).string();
            found.sha256 = row.text (2);
            found.size = row.integer (3);
            found.status = row.integer (4) != 0 ? 200 : 503;
            found.signature = row.text (5);
            return found;
        });
    }
    catch (const std::exception& e)
    {
        auto failure = databaseFailure (e);
        build.status = failure.status;
        build.error = failure.error;
        return build;
    }

    std::error_code ec;

    // For a missing file file_size returns its error value, which becomes -1 in the cast and
    // differs from the recorded size. The digest is not computed again here.
    if (build.status == 200 && (std::int64_t) fs::file_size (build.path, ec) != build.size)
    {
        std::fprintf (stderr, "build file %s is missing or changed\n", build.path.c_str());
        build.status = 503;
    }

    return build;
}

} // namespace kestrune
