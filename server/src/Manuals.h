#pragma once

#include <map>
#include <string>

namespace kestrune
{

/** The PDF manual of every product line, "<line>.pdf" in one folder, with
    each file's digest taken once at start. */
class Manuals
{
public:
    struct Manual
    {
        std::string path, sha256;
        long long size = 0;
    };

    /** Returns the lines whose manual is missing, as a text for the console. */
    std::string load (const std::string& folder);

    const Manual* find (const std::string& line) const;

private:
    std::map<std::string, Manual> manuals;
};

} // namespace kestrune
