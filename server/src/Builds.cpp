#include "Store.h"
#include "Archives.h"
#include "Catalog.h"

#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <filesystem>

// Published plugin builds: one current archive per plugin and platform.

namespace kestrune
{

namespace fs = std::filesystem;

namespace
{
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

std::string Store::publish (const std::string& pluginId, const std::string& platform,
                            const std::string& version, const std::string& archive)
{
    auto* plugin = findPlugin (pluginId);

    if (plugin == nullptr)
        return "unknown plugin id: " + pluginId;

    if (! isKnownPlatform (platform))
        return "unknown platform: " + platform + " (linux, windows or mac)";

    if (! isValidVersion (version))
        return "not a version: " + version + " (letters, digits, \".\", \"-\" and \"+\", at most 32)";

    auto folder = fs::path (settings.dataDir) / "builds";
    auto name = pluginId + "-" + platform + "-" + version + "-" + randomHex (4) + ".zip";
    auto target = folder / name;
    auto partial = folder / ("." + name + ".part");
    std::error_code ec;
    fs::create_directories (folder, ec);

    if (archive.empty())
    {
        if (platform != "linux")
            return "the server builds archives for linux only; give --archive for " + platform;

        if (auto error = writeLinuxArchive (*plugin, version, settings.pluginFolder, partial.string()); ! error.empty())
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

    fs::rename (partial, target, ec);

    if (ec)
    {
        fs::remove (partial, ec);
        return "cannot store the archive: " + ec.message();
    }

    auto digest = fileSha256Hex (target.string());
    auto size = (std::int64_t) fs::file_size (target, ec);

    if (digest.empty() || ec)
    {
        fs::remove (target, ec);
        return "cannot read the stored archive";
    }

    std::string previous;

    try
    {
        auto db = pool.lease();
        WriteTransaction tx (*db);

        {
            SQLite::Statement old (*db, "SELECT file FROM builds WHERE plugin = ? AND platform = ?");
            old.bind (1, pluginId);
            old.bind (2, platform);

            if (old.executeStep())
                previous = old.getColumn (0).getString();
        }

        SQLite::Statement q (*db, "INSERT OR REPLACE INTO builds (plugin, platform, version, file, sha256, size, available, published_at) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 1, ?)");
        q.bind (1, pluginId);
        q.bind (2, platform);
        q.bind (3, version);
        q.bind (4, name);
        q.bind (5, digest);
        q.bind (6, (std::int64_t) size);
        q.bind (7, (std::int64_t) now());
        q.exec();
        tx.commit();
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

std::string Store::markUnavailable (const std::string& pluginId, const std::string& platform)
{
    if (findPlugin (pluginId) == nullptr)
        return "unknown plugin id: " + pluginId;

    if (! isKnownPlatform (platform))
        return "unknown platform: " + platform + " (linux, windows or mac)";

    try
    {
        auto db = pool.lease();
        SQLite::Statement q (*db, "UPDATE builds SET available = 0 WHERE plugin = ? AND platform = ?");
        q.bind (1, pluginId);
        q.bind (2, platform);

        if (q.exec() == 0)
            return "no build of " + pluginId + " for " + platform + " has been published";

        return {};
    }
    catch (const std::exception& e)
    {
        return std::string ("database error: ") + e.what();
    }
}

BuildFile Store::download (std::int64_t account, const std::string& pluginId, const std::string& platform)
{
    BuildFile build;

    if (findPlugin (pluginId) == nullptr || ! isKnownPlatform (platform))
        return build;

    try
    {
        auto db = pool.lease();

        {
            SQLite::Statement q (*db, "SELECT 1 FROM licences WHERE account_id = ? AND plugin = ?");
            q.bind (1, (std::int64_t) account);
            q.bind (2, pluginId);

            if (! q.executeStep() && ! subscriptionCovers (*db, account))
                return build;
        }

        SQLite::Statement q (*db, "SELECT version, file, sha256, size, available FROM builds WHERE plugin = ? AND platform = ?");
        q.bind (1, pluginId);
        q.bind (2, platform);

        if (! q.executeStep())
            return build;

        build.version = q.getColumn (0).getString();
        build.path = (fs::path (settings.dataDir) / "builds" / q.getColumn (1).getString()).string();
        build.sha256 = q.getColumn (2).getString();
        build.size = q.getColumn (3).getInt64();
        build.status = q.getColumn (4).getInt() != 0 ? 200 : 503;
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "database error: %s\n", e.what());
        build.status = 500;
        return build;
    }

    std::error_code ec;

    if (build.status == 200 && (std::int64_t) fs::file_size (build.path, ec) != build.size)
    {
        std::fprintf (stderr, "build file %s is missing or changed\n", build.path.c_str());
        build.status = 503;
    }

    return build;
}

} // namespace kestrune
