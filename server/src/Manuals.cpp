/*
 * Records path, size and SHA-256 of each product line's PDF, so that find answers from memory
 * without touching the disk.
 */
#include "Manuals.h"
#include "Catalog.h"
#include "Crypto.h"

#include <filesystem>

namespace kestrune
{

std::string Manuals::load (const std::string& folder)
{
    std::string missing;

    for (auto& line : productLines())
    {
        Manual m;
        m.path = (std::filesystem::path (folder) / (line.id + ".pdf")).string();
        m.sha256 = fileSha256Hex (m.path);
        std::error_code ec;
        m.size = (long long) std::filesystem::file_size (m.path, ec);

        // An unreadable file doesn't stop the others: its path joins the returned list, and an
        // empty result means all were loaded.
        if (m.sha256.empty() || ec)
            missing += (missing.empty() ? "" : ", ") + m.path;
        else
            manuals[line.id] = m;
    }

    return missing;
}

const Manuals::Manual* Manuals::find (const std::string& line) const
{
    auto it = manuals.find (line);
    return it == manuals.end() ? nullptr : &it->second;
}

} // namespace kestrune
