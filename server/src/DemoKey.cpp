#include "Signing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// The key of a demo or development server, which has no offline publisher:
// kept in its data folder, and printed like the codes it "mails".

namespace kestrune
{

namespace
{
    std::string demoKeyPath (const std::string& dataDir)
    {
        if (auto* given = std::getenv ("KESTRUNE_DEMO_PUBLISHER_KEY"); given != nullptr && *given != 0)
            return given;

        return (std::filesystem::path (dataDir) / "demo-publisher.key").string();
    }
}

std::string demoSigningKey (const std::string& dataDir, SigningKey& key)
{
    auto path = demoKeyPath (dataDir);
    std::error_code ec;
    bool made = false;

    if (! std::filesystem::exists (path, ec))
    {
        if (auto error = makeSigningKey (path, key); ! error.empty())
            return error;

        made = true;
    }
    else if (auto error = readSigningKey (path, key); ! error.empty())
    {
        return error;
    }

    std::fprintf (stderr, "demo publisher key %s: %s (public key %s in %s; scripts/run.sh builds the program with it)\n",
                  made ? "made" : "used", path.c_str(), key.publicHex.c_str(), publicKeyPathFor (path).c_str());
    return {};
}

bool findDemoSigningKey (const std::string& dataDir, SigningKey& key)
{
    auto path = demoKeyPath (dataDir);
    std::error_code ec;
    return std::filesystem::exists (path, ec) && readSigningKey (path, key).empty();
}

} // namespace kestrune
