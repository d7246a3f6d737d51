#pragma once

#include "Signing.h"

#include <map>
#include <string>

namespace kestrune
{

/** The PDF manual of every product line, "<line>.pdf" in one folder, with
    each file's digest taken once at start and the publisher's signature from
    "<line>.pdf.sig" beside it (see signManuals). */
class Manuals
{
public:
    struct Manual
    {
        std::string path, sha256, signature;
        long long size = 0;
    };

    /** Returns the lines whose manual is missing, as a text for the console.
        A manual without a signature file is signed with the demo key when one
        is given (a demo server's), else handed out unsigned, which the program
        refuses. */
    std::string load (const std::string& folder, const SigningKey* demoKey = nullptr);

    const Manual* find (const std::string& line) const;

    /** Writes "<line>.pdf.sig" beside every manual of the folder. Returns an error text. */
    static std::string signManuals (const std::string& folder, const SigningKey& key);

private:
    std::map<std::string, Manual> manuals;
};

} // namespace kestrune
