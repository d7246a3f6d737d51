/*
 * Keeps path, digest, size and signature of each product line's PDF in a map that load() fills and
 * find() reads. Signing and loading build the same statement from line id and digest, so a
 * signature file belongs to one exact content and must be written again when its PDF changes.
 */
#include "Manuals.h"
#include "Catalog.h"
#include "Crypto.h"

#include <filesystem>
#include <fstream>

namespace kestrune
{

namespace
{
    std::string readSignature (const std::string& path)
    {
        std::ifstream in (path);
        std::string line;
        std::getline (in, line);
        // A missing file gives an empty line, which is treated like one of the wrong length: no
        // signature.
        return line.size() == 128 ? line : std::string();
    }
}

std::string Manuals::load (const std::string& folder, const SigningKey* demoKey)
{
    std::string missing;

    for (auto& line : productLines())
    {
        Manual m;
        m.path = (std::filesystem::path (folder) / (line.id + ".pdf")).string();
        m.sha256 = fileSha256Hex (m.path);
        std::error_code ec;
        m.size = (long long) std::filesystem::file_size (m.path, ec);

        if (m.sha256.empty() || ec)
        {
            missing += (missing.empty() ? "" : ", ") + m.path;
            continue;
        }

        m.signature = readSignature (m.path + ".sig");

        // A signature file takes precedence; the demo key only fills the gap.
        if (m.signature.empty() && demoKey != nullptr)
            m.signature = signStatement (*demoKey, manualStatement (line.id, m.sha256));

        manuals[line.id] = m;
    }

    return missing;
}

std::string Manuals::signManuals (const std::string& folder, const SigningKey& key)
{
    for (auto& line : productLines())
    {
        auto path = (std::filesystem::path (folder) / (line.id + ".pdf")).string();
        auto digest = fileSha256Hex (path);

        if (digest.empty())
            return "cannot read " + path;

        std::ofstream out (path + ".sig", std::ios::trunc);
        out << signStatement (key, manualStatement (line.id, digest)) << "\n";

        // Flushing here brings a write error to light while it can still be returned.
        if (! out.flush())
            return "cannot write " + path + ".sig";
    }

    return {};
}

const Manuals::Manual* Manuals::find (const std::string& line) const
{
    auto it = manuals.find (line);
    return it == manuals.end() ? nullptr : &it->second;
}

} // namespace kestrune
