#pragma once

#include "Database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune
{

/** The part of the plugin list that is the same for every account: each
    plugin's record with its published build (the version offered and the
    Linux build's signature), serialised once per language,
    with a gap where the account's own "state" goes. Read from the database
    as a whole and never changed; a newer catalog version replaces it. */
class PublishedPlugins
{
public:
    /** Reads the builds and the catalog version in one transaction. */
    static PublishedPlugins read (Connection& db);

    /** The catalog version the records were read at. */
    std::int64_t version = 0;

    struct Record
    {
        std::string beforeState, afterState;   // the serialised record around the state's text
    };

    /** The records in catalog order (one per catalog plugin) in a language. */
    const std::vector<Record>& records (const std::string& language) const
    {
        return language == "pt" ? portuguese : english;
    }

    /** At least the length of a whole list in the language, every record in it. */
    std::size_t listSize (const std::string& language) const
    {
        return language == "pt" ? portugueseSize : englishSize;
    }

private:
    std::vector<Record> english, portuguese;
    std::size_t englishSize = 0, portugueseSize = 0;
};

/** Moves the catalog version on, in the transaction that changes the builds:
    every instance's next plugin list reads the builds again. */
void catalogChanged (Connection& db);

} // namespace kestrune
