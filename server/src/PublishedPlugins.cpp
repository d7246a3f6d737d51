#include "PublishedPlugins.h"
#include "Catalog.h"

#include <nlohmann/json.hpp>

#include <map>

namespace kestrune
{

namespace
{
    /** Stands in for the state while a record is serialised; no field holds it. */
    const char* const stateMark = "\x01state\x01";

    PublishedPlugins::Record splitAtState (const nlohmann::json& record)
    {
        auto text = record.dump();
        auto mark = nlohmann::json (stateMark).dump();
        auto at = text.find (mark);
        PublishedPlugins::Record split;
        split.beforeState.assign (text, 0, at);
        split.beforeState += '"';
        split.afterState = '"';
        split.afterState.append (text, at + mark.size());
        return split;
    }
}

PublishedPlugins PublishedPlugins::read (Connection& db)
{
    PublishedPlugins published;
    published.version = db.query ("SELECT version FROM catalog_version").at (0).integer (0);

    // The version offered is the Linux build's; this is the Linux edition.
    std::map<std::string, std::string> linuxVersion, otherVersion, linuxSignature;

    for (auto& row : db.query ("SELECT plugin, platform, version, signature FROM builds ORDER BY published_at DESC"))
    {
        if (row.text (1) == "linux")
        {
            linuxVersion.emplace (row.text (0), row.text (2));
            linuxSignature.emplace (row.text (0), row.text (3));
        }
        else
            otherVersion.emplace (row.text (0), row.text (2));
    }

    for (auto& p : pluginCatalog())
    {
        auto version = linuxVersion.count (p.id) ? linuxVersion[p.id] : otherVersion[p.id];

        for (auto* language : { "en", "pt" })
        {
            nlohmann::json record {
                { "description", language == std::string ("pt") ? p.descriptionPt : p.descriptionEn },
                { "id", p.id },
                { "line", p.line },
                { "line_name", findLine (p.line)->name },
                { "name", p.name },
                { "state", stateMark },
                { "version", version },
            };

            auto split = splitAtState (record);

            // The publisher's signature of the Linux build offered, as the download
            // carries it, after the version; none for a build published unsigned.
            if (auto& signature = linuxSignature[p.id]; ! signature.empty())
            {
                split.afterState.pop_back();   // the closing brace
                split.afterState += R"(,"signature":)" + nlohmann::json (signature).dump() + '}';
            }

            (language == std::string ("pt") ? published.portuguese : published.english).push_back (std::move (split));
        }
    }

    // Room for the brackets, the commas and the longest state.
    for (auto [records, size] : { std::pair (&published.english, &published.englishSize), std::pair (&published.portuguese, &published.portugueseSize) })
    {
        *size = 32;

        for (auto& r : *records)
            *size += r.beforeState.size() + r.afterState.size() + 16;
    }

    return published;
}

void catalogChanged (Connection& db)
{
    db.execute ("UPDATE catalog_version SET version = version + 1");
}

} // namespace kestrune
